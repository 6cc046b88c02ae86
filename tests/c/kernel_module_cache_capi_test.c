/* The kernel module cache of the C interface, from a C99 program, on the real runtime. */
#include "support/c_test.h"

/* Anonymous resident memory of this process in MiB: heap, and device memory on a CPU device. */
static double resident_mib(void) {
  long pages_total = 0, pages_resident = 0, pages_shared = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == NULL) return 0.0;
  if (fscanf(statm, "%ld %ld %ld", &pages_total, &pages_resident, &pages_shared) != 3) return 0.0;
  fclose(statm);
  return (double)(pages_resident - pages_shared) * 4096.0 / (1024.0 * 1024.0);
}

/* Creates, steps once and destroys a small world. */
static void world_comes_and_goes(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorld world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  pm_step(world, 1e-3f);
  pm_destroy_world(world);
}

static void test_null_runtime_gives_null_cache(void) {
  CHECK(pm_create_kernel_module_cache(TI_ARCH_VULKAN, TI_NULL_HANDLE) == NULL);
  pm_destroy_kernel_module_cache(NULL);
}

static void test_second_cache_of_a_runtime_is_refused(TiRuntime runtime) {
  PmKernelModuleCache first = pm_create_kernel_module_cache(TI_ARCH_VULKAN, runtime);
  PmKernelModuleCache second;
  const char* printed;
  CHECK(first != NULL);
  begin_capture();
  second = pm_create_kernel_module_cache(TI_ARCH_VULKAN, runtime);
  printed = end_capture();
  CHECK(second == NULL);
  CHECK(strcmp(printed,
               "\x1b[31mWarning: a kernel module cache already exists for this runtime; the new "
               "one is not used.\x1b[0m\n") == 0);
  pm_destroy_kernel_module_cache(first);
  /* The runtime can have a cache again. */
  first = pm_create_kernel_module_cache(TI_ARCH_VULKAN, runtime);
  CHECK(first != NULL);
  pm_destroy_kernel_module_cache(first);
}

/* With a cache, worlds created one after another load the modules once. */
static void test_worlds_one_after_another_keep_memory_flat(TiRuntime runtime) {
  PmKernelModuleCache cache = pm_create_kernel_module_cache(TI_ARCH_VULKAN, runtime);
  double before, growth;
  int i;
  world_comes_and_goes(runtime);
  ti_wait(runtime);
  before = resident_mib();
  for (i = 0; i < 4; ++i) world_comes_and_goes(runtime);
  ti_wait(runtime);
  growth = resident_mib() - before;
  printf("four more worlds with a cache: %+.1f MiB\n", growth);
#if !defined(PLUMO_TEST_ADDRESS_SANITIZER)
  CHECK(growth < 8.0); /* without the cache each world adds its modules again, about 9 MiB here */
#endif
  pm_destroy_kernel_module_cache(cache);
}

int main(void) {
  TiRuntime runtime = create_test_runtime();
  test_null_runtime_gives_null_cache();
  test_second_cache_of_a_runtime_is_refused(runtime);
  test_worlds_one_after_another_keep_memory_flat(runtime);
  ti_destroy_runtime(runtime);
  return report();
}
