// The registration record: what the host learns about the plug-in before any instance exists,
// and the factory that creates instances.
#pragma once

#include "host/FFGL.h"

class CFFGLPlugin;

typedef uint32_t (*FPCREATEINSTANCEGL)(CFFGLPlugin** instance);

class CFFGLPluginInfo {
public:
    CFFGLPluginInfo(FPCREATEINSTANCEGL factory, const char* uniqueId, const char* name,
                    uint32_t apiMajor, uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor,
                    uint32_t pluginType, const char* description, const char* about);

    const PluginInfoStruct* GetPluginInfo() const { return &info_; }
    const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &extended_; }
    FPCREATEINSTANCEGL GetFactory() const { return factory_; }

    // The record of this library (nullptr when none was built).
    static CFFGLPluginInfo* Registered();

private:
    FPCREATEINSTANCEGL factory_;
    PluginInfoStruct info_;
    PluginExtendedInfoStruct extended_;
};

// Factory helper: creates a T and reports success.
template <class T>
uint32_t CreateInstance(CFFGLPlugin** instance) {
    *instance = new T();
    return FF_SUCCESS;
}

namespace ffglqs {
// Instances made through plugMain and not yet deinstantiated. Safe to call from static destructors.
int LiveInstanceCount();
// Called when the host deinitialises the library with no instance alive: the library's own worker
// threads end there, on the host's thread, and not only at unload (on Windows a thread cannot be
// waited for while the system unloads a library: its loader lock is held).
void SetDeinitialiseHook(void (*hook)());
}  // namespace ffglqs
