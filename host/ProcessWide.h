// The one idiom for process-wide objects (registries, caches, the font catalogue): made on the
// first call, thread-safely, and never destroyed, so they outlive every instance and every other
// static while the library is unloaded. Caches among them are emptied, not destroyed, when the
// library is unloaded with no instance alive (brand::releaseFontCaches).
#pragma once

template <class T>
T& processWide() {
    static T* const object = new T();
    return *object;
}
