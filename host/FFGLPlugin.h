// One plug-in instance as the host drives it: GL lifetime, frames, parameter values, time.
#pragma once

#include "host/FFGL.h"
#include "host/FFGLPluginManager.h"

#include <string>

class CFFGLPlugin : public CFFGLPluginManager {
public:
    CFFGLPlugin() = default;
    ~CFFGLPlugin() override = default;

    virtual uint32_t InitGL(const FFGLViewportStruct* viewport) = 0;
    virtual uint32_t DeInitGL() = 0;
    virtual uint32_t ProcessOpenGL(ProcessOpenGLStruct* pGL) = 0;

    // Values in plug-in units. False when the index or the kind does not fit.
    bool SetFloatParameter(uint32_t index, float value);
    bool SetTextParameter(uint32_t index, const char* text);
    bool GetFloatParameter(uint32_t index, float& value) const;
    const char* GetTextParameter(uint32_t index) const;
    // Short text for the host's value display (at most 15 characters).
    const char* GetParameterDisplay(uint32_t index);

    void SetHostTime(double seconds) { hostTime_ = seconds; }
    void SetBeatInfo(float bpm, float barPhase);
    void Resize(const FFGLViewportStruct& viewport) { currentViewport_ = viewport; }

    double GetHostTime() const { return hostTime_; }
    float GetBpm() const { return bpm_; }
    float GetBarPhase() const { return barPhase_; }
    const FFGLViewportStruct& GetViewport() const { return currentViewport_; }

protected:
    FFGLViewportStruct currentViewport_ = {0, 0, 0, 0};
    double hostTime_ = 0.0;
    float bpm_ = 120.0f;
    float barPhase_ = 0.0f;

private:
    char display_[16] = {0};
};
