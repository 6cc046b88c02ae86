/* Sanitizer builds only (see the top-level CMakeLists.txt): libraries stay loaded until the
 * process ends, so that LeakSanitizer can name the Vulkan drivers whose leaks it suppresses. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
