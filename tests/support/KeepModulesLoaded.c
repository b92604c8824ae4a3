/* Preloaded into sanitizer runs only: libraries are never unloaded, so that LeakSanitizer can name
 * the module an allocation came from (the GL driver unloads its pieces at eglTerminate, and leaks
 * it keeps would otherwise show up as "<unknown module>" and could not be told from ours). */
__attribute__((visibility("default"))) int dlclose(void* handle) {
    (void)handle;
    return 0;
}
