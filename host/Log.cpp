#include "host/Log.h"

#include "host/Utf8.h"
#include "platform/Platform.h"

#include <atomic>
#include <vector>

namespace ffglex {

static std::atomic<PFNLog> gLogCallback{nullptr};

void SetLogCallback(PFNLog callback) { gLogCallback.store(callback); }

std::string escapedForLog(const std::string& message) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(message.size());
    const auto* s = reinterpret_cast<const unsigned char*>(message.data());
    for (size_t i = 0, n = message.size(); i < n;) {
        const unsigned c = s[i];
        const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
        const size_t len = control ? 0 : utf8CharacterLength(s + i, n - i);
        if (len == 0) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            ++i;
        } else {
            out.append(message, i, len);
            i += len;
        }
    }
    return out;
}

void LogToHost(const std::string& message) {
    // Paths and names reach the log as the host or the file system gave them: hosts show the log
    // as UTF-8, so a byte that is not (or a control character) is written as \xNN.
    const std::string text = escapedForLog(message);
    PFNLog cb = gLogCallback.load();
    if (!cb) {
        platform::debugOutput(text.c_str());
        return;
    }
    // The callback takes a mutable string; hand it a copy it may scribble on.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    cb(buf.data());
}

}  // namespace ffglex
