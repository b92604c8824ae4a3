// Loads a plug-in library by path and finds its entry points.
#pragma once

#include "host/FFGL.h"

#include <string>

namespace fxhost {

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary() { unload(); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool load(const std::string& path, std::string& error);
    void unload();

    FF_Main_FuncPtr plugMain() const { return main_; }
    FF_SetLogCallback_FuncPtr setLogCallback() const { return setLog_; }

private:
    void* handle_ = nullptr;
    FF_Main_FuncPtr main_ = nullptr;
    FF_SetLogCallback_FuncPtr setLog_ = nullptr;
};

// Which clock plug-ins built on our SDK give their shaders: the host's set-time value (true) or
// their own running clock (false). The library reads FX_DEMO_CLOCK when it makes its first
// instance, so this is called before loading it.
void useHostTime(bool host);
// Whether the library draws changed text rows on the frame that asks for them (true: an offline
// render, the same frames whatever the machine's speed) or has its row worker draw them (a live
// host). It reads FX_WAIT_FOR_TEXT at its first frame, so this is called before loading it.
void waitForText(bool wait);

// Path of a file in the folder of the running executable.
std::string besideExecutable(const std::string& fileName);

}  // namespace fxhost
