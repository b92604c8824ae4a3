// Messages for the host's log: through the callback the host registered with SetLogCallback,
// else to the debugger output (Windows) or standard error.
#pragma once

#include "host/FFGL.h"

#include <string>

namespace ffglex {

void SetLogCallback(PFNLog callback);
void LogToHost(const std::string& message);

}  // namespace ffglex
