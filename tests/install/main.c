/* Uses the installed C interface: create, step, read back, destroy. */
#include <plumo/plumo.h>
#include <stdio.h>

/* Builds a world on a Vulkan runtime, steps it once and exits 0 only if the grid reads back 32
   wide, destroying the world before the runtime it uses. */
int main(void) {
  TiRuntime runtime = ti_create_runtime(TI_ARCH_VULKAN, 0);
  PmWorldConfig c = {1000,       10, 10, 10, 32,    {0, 0}, {1, 1}, 1e-4f,
                     {0, -9.8f}, 0,  0,  0,  1e-6f, 0.1f,   0.1f,   2};
  PmWorld world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  int grid;
  pm_step(world, 1e-3f);
  grid = pm_get_world_grid_resolution(world).x;
  printf("grid %d\n", grid);
  pm_destroy_world(world);
  ti_destroy_runtime(runtime);
  return grid == 32 ? 0 : 1;
}
