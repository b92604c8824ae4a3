#include "framework/UserData.h"

#include "platform/Platform.h"

namespace fx {

std::vector<std::string> windowsUserDataCandidates(const std::string& shellDocuments, const EnvLookup& env) {
    std::vector<std::string> out;
    if (!shellDocuments.empty()) out.push_back(shellDocuments + "\\Qorvix\\");
    std::string v;
    for (const char* name : {"OneDrive", "USERPROFILE", "PUBLIC"})
        if (env(name, v)) out.push_back(v + "\\Documents\\Qorvix\\");
    return out;
}

std::vector<std::string> posixUserDataCandidates(const std::string& documents) {
    if (documents.empty()) return {};
    return {documents + "/Qorvix/"};
}

const std::vector<std::string>& userDataFolders() {
    static std::vector<std::string> folders;
    if (!folders.empty()) return folders;
#if defined(_WIN32)
    folders = windowsUserDataCandidates(platform::documentsFolder(), [](const char* n, std::string& v) {
        return platform::getEnv(n, v);
    });
#else
    folders = posixUserDataCandidates(platform::documentsFolder());
#endif
    return folders;
}

int64_t stampOf(int64_t modifiedSeconds, uint64_t size) {
    return int64_t(uint64_t(modifiedSeconds) * 1000003ull + size);
}

int64_t fileStamp(const std::string& path) {
    int64_t modified = 0;
    uint64_t size = 0;
    if (!platform::fileStatus(path, modified, size)) return -1;
    return stampOf(modified, size);
}

}  // namespace fx
