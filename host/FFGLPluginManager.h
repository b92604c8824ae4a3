// The parameter list of a plug-in as the host queries it: declaration order is host order.
#pragma once

#include "host/Params.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFFGLPluginManager {
public:
    CFFGLPluginManager() = default;
    virtual ~CFFGLPluginManager() = default;
    CFFGLPluginManager(const CFFGLPluginManager&) = delete;
    CFFGLPluginManager& operator=(const CFFGLPluginManager&) = delete;

    uint32_t GetNumParams() const { return uint32_t(params_.size()); }
    // nullptr for an index out of range.
    ffglqs::Param* GetParamInfo(uint32_t index) const {
        return index < params_.size() ? params_[index].get() : nullptr;
    }
    uint32_t GetMinInputs() const { return minInputs_; }
    uint32_t GetMaxInputs() const { return maxInputs_; }

protected:
    void SetMinInputs(uint32_t n) { minInputs_ = n; }
    void SetMaxInputs(uint32_t n) { maxInputs_ = n; }
    void AppendParam(std::shared_ptr<ffglqs::Param> p) { params_.push_back(std::move(p)); }
    const std::vector<std::shared_ptr<ffglqs::Param>>& params() const { return params_; }

private:
    std::vector<std::shared_ptr<ffglqs::Param>> params_;
    uint32_t minInputs_ = 0;
    uint32_t maxInputs_ = 0;
};
