#include "framework/UserData.h"

#include "platform/Platform.h"

#include <atomic>
#include <mutex>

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
    // Instances on several threads may ask at once: a list, once found, is published and never
    // changes again; while none is found every call looks again and gets the empty list.
    static std::atomic<const std::vector<std::string>*> published{nullptr};
    static std::mutex building;
    static const std::vector<std::string> kNone;
    if (const auto* list = published.load(std::memory_order_acquire)) return *list;
    std::lock_guard<std::mutex> lock(building);
    if (const auto* list = published.load(std::memory_order_acquire)) return *list;
#if defined(_WIN32)
    std::vector<std::string> folders = windowsUserDataCandidates(
        platform::documentsFolder(), [](const char* n, std::string& v) { return platform::getEnv(n, v); });
#else
    std::vector<std::string> folders = posixUserDataCandidates(platform::documentsFolder());
#endif
    if (folders.empty()) return kNone;
    const auto* list = new std::vector<std::string>(std::move(folders));  // lives as long as the process
    published.store(list, std::memory_order_release);
    return *list;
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
