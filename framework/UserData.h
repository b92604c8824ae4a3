// The user data folder: candidate folders under the user's documents, in priority order, where
// the user drops files for the plug-in (logo pictures), and the stamp that tells whether a file
// is there and whether it changed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fx {

// The process-wide candidate list (each entry ends with the path separator). Built on first use;
// rebuilt on a later call only while it is empty.
const std::vector<std::string>& userDataFolders();

// The candidates for Windows, from the shell's documents folder and the environment.
using EnvLookup = std::function<bool(const char* name, std::string& value)>;
std::vector<std::string> windowsUserDataCandidates(const std::string& shellDocuments, const EnvLookup& env);
// The candidate elsewhere: the documents folder followed by "Qorvix/".
std::vector<std::string> posixUserDataCandidates(const std::string& documents);

// -1 when the path's status cannot be read, else modified-seconds * 1000003 + size (wrapping).
int64_t fileStamp(const std::string& utf8Path);
int64_t stampOf(int64_t modifiedSeconds, uint64_t size);

}  // namespace fx
