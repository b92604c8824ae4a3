// File helpers of the host: whole-file reads and the temporary names outputs are written under.
#pragma once

#include <cstddef>
#include <string>

namespace fxhost {

// Reads at most `limit` bytes; a longer file is an error.
bool readWholeFile(const std::string& path, size_t limit, std::string& out, std::string& error);

// A hidden name in the folder of `path` for writing before the rename into place.
std::string temporaryBeside(const std::string& path);

// Writes `contents` under a temporary name beside `path` and renames it into place.
bool writeFileAtomically(const std::string& path, const std::string& contents, std::string& error);

// "No such file or directory" and the like for the last failed call.
std::string systemError();

}  // namespace fxhost
