/* The plugin binds its imports when it loads: without taichi_unity in the process it does not
 * load at all; once the engine has loaded taichi_unity it loads and exports its five functions. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static const char* const exports[] = {
    "pmx_create_world_async_unity", "pmx_destory_world_async_unity", "pmx_step_async_unity",
    "pmx_manipulate_particles_in_trigger_async_unity", "pm_remove_particles_in_trigger_async"};

int main(void) {
  void* plugin = dlopen(PLUMO_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  void* standin;
  const char* error;
  size_t i;
  if (plugin != NULL) {
    printf("the plugin loaded without taichi_unity\n");
    return 1;
  }
  error = dlerror();
  if (error == NULL || strstr(error, "tix_enqueue_task_async_unity") == NULL) {
    printf("unexpected load error: %s\n", error ? error : "(none)");
    return 1;
  }
  standin = dlopen(PLUMO_TEST_TAICHI_UNITY_PATH, RTLD_NOW | RTLD_GLOBAL);
  plugin = standin ? dlopen(PLUMO_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL) : NULL;
  if (plugin == NULL) {
    printf("the plugin did not load beside taichi_unity: %s\n", dlerror());
    return 1;
  }
  for (i = 0; i < sizeof(exports) / sizeof(exports[0]); ++i) {
    if (dlsym(plugin, exports[i]) == NULL) {
      printf("missing export %s\n", exports[i]);
      return 1;
    }
  }
  return 0;
}
