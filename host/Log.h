// Messages for the host's log: through the callback the host registered with SetLogCallback,
// else to the debugger output (Windows) or standard error.
#pragma once

#include "host/FFGL.h"

#include <string>

namespace ffglex {

void SetLogCallback(PFNLog callback);
// The message as UTF-8 text: every byte that does not belong to a well-formed UTF-8 character, and
// every control character but tab, line feed and carriage return, written as \xNN.
std::string escapedForLog(const std::string& message);
// Sends the message, escaped as above.
void LogToHost(const std::string& message);

}  // namespace ffglex
