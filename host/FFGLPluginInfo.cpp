/*
 * Fills both info structs with what a host may ask for before an instance exists, then publishes
 * the record through one file-level pointer.
 */
#include "host/FFGLPluginInfo.h"

#include <cstring>

// Constant-initialised, so it is null before any constructor runs, and a record built as a static
// object elsewhere can set it.
static CFFGLPluginInfo* gRegistered = nullptr;

CFFGLPluginInfo::CFFGLPluginInfo(FPCREATEINSTANCEGL factory, const char* uniqueId, const char* name,
                                 uint32_t apiMajor, uint32_t apiMinor, uint32_t pluginMajor,
                                 uint32_t pluginMinor, uint32_t pluginType, const char* description,
                                 const char* about)
    : factory_(factory) {
    std::memset(&info_, 0, sizeof(info_));
    info_.APIMajorVersion = apiMajor;
    info_.APIMinorVersion = apiMinor;
    // Fixed-size fields without a terminating NUL; shorter names are zero-padded.
    std::memcpy(info_.PluginUniqueID, uniqueId, strnlen(uniqueId, sizeof(info_.PluginUniqueID)));
    std::memcpy(info_.PluginName, name, strnlen(name, sizeof(info_.PluginName)));
    info_.PluginType = pluginType;
    std::memset(&extended_, 0, sizeof(extended_));
    extended_.PluginMajorVersion = pluginMajor;
    extended_.PluginMinorVersion = pluginMinor;
    // Only the pointers are stored, so both texts must outlive the record.
    extended_.Description = description;
    extended_.About = about;
    // A record built later replaces this one.
    gRegistered = this;
}

CFFGLPluginInfo* CFFGLPluginInfo::Registered() { return gRegistered; }
