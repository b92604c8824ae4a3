#include "host/Log.h"

#include "platform/Platform.h"

#include <atomic>
#include <vector>

namespace ffglex {

static std::atomic<PFNLog> gLogCallback{nullptr};

void SetLogCallback(PFNLog callback) { gLogCallback.store(callback); }

void LogToHost(const std::string& message) {
    PFNLog cb = gLogCallback.load();
    if (!cb) {
        platform::debugOutput(message.c_str());
        return;
    }
    // The callback takes a mutable string; hand it a copy it may scribble on.
    std::vector<char> buf(message.begin(), message.end());
    buf.push_back('\0');
    cb(buf.data());
}

}  // namespace ffglex
