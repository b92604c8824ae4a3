// Plug-in base with declared parameters, a main fragment program built from an effect text,
// the standard uniforms and the screen quad.
#pragma once

#include "host/FFGLPlugin.h"
#include "host/GLHelpers.h"
#include "host/Params.h"
#include "host/TimeSource.h"

#include <memory>
#include <string>
#include <vector>

namespace ffglqs {

// The most variants of the main program a plug-in may build (see Plugin::AddFragmentShaderVariant).
constexpr int kMaxMainVariants = 64;

class Plugin : public CFFGLPlugin {
public:
    Plugin();
    ~Plugin() override;

    // Runs once after the main program is compiled and the quad exists (GL context current).
    virtual uint32_t Init() { return FF_SUCCESS; }
    // Runs every frame before Render.
    virtual void Update() {}
    // Draws the frame; the main program is bound with its uniforms set.
    virtual uint32_t Render(ProcessOpenGLStruct* pGL);
    // Releases what Init and Render created (GL context current).
    virtual void Clean() {}

    uint32_t InitGL(const FFGLViewportStruct* viewport) override;
    uint32_t DeInitGL() override;
    uint32_t ProcessOpenGL(ProcessOpenGLStruct* pGL) override;

    void AddParam(std::shared_ptr<Param> param);
    // nullptr when no parameter has that name.
    std::shared_ptr<Param> GetParam(const std::string& name) const;
    std::shared_ptr<ParamText> GetParamText(const std::string& name) const;
    // Sets the host-facing label; hosts that listen for events are not told.
    void SetParamDisplayName(uint32_t index, const std::string& displayName, bool notifyHost = false);
    void SetParamGroup(const std::string& name, const std::string& group);

    // The main program's text: variant 0, which carries every feature. Drops the other variants.
    void SetFragmentShader(std::string text);
    const std::string& GetFragmentShader() const { return fragmentShaderCode_[0]; }
    // Another variant of the main program (the same effect with blocks compiled out); each frame
    // draws with the one SelectMainVariant names. InitGL builds those BuildVariantAtInit names (all,
    // unless a subclass says otherwise), the others are built on first need (EnsureVariant). Returns
    // its index, or -1 when kMaxMainVariants are there already.
    int AddFragmentShaderVariant(std::string text);
    int GetMainVariantCount() const { return variantCount_; }
    // Whether a variant's program is built (compiled, linked, its locations looked up).
    bool VariantBuilt(int variant) const {
        return variant >= 0 && variant < variantCount_ && shaders_[variant].GetGLID() != 0;
    }
    // The uniforms variant `variant` declares but its linked program lacks, each layer's after those
    // of the layer below, separated by spaces ("" when every one resolves). Variant 0 has every feature.
    virtual std::string UnresolvedUniforms(int variant) const;

    // The complete texts handed to the compiler.
    std::string BuildFragmentShaderText(int variant = 0) const;
    virtual std::string GetVertexShaderText() const;

    // The variant of the main program the current (or last) frame draws with.
    GLuint GetMainProgram() const { return shaders_[variant_].GetGLID(); }
    int GetMainVariant() const { return variant_; }
    const TimeSource& GetTimeSource() const { return clock_; }
    int GetFrameCount() const { return frame_; }

protected:
    // Lines of the fragment prefix between the standard uniforms and the parameter uniforms.
    virtual std::string ExtraFragmentPrefix() const { return std::string(); }
    // False when the frame cannot be drawn with what the host passed.
    virtual bool HasRequiredInputs(const ProcessOpenGLStruct* pGL) const;
    // Binds what the subclass adds to the main program (the frame's state boundary, ProcessOpenGL,
    // gives the host its bindings back).
    virtual void BindInputs(const ProcessOpenGLStruct*) {}
    // Called after each variant of the main program is linked, to look up the subclass's uniform
    // locations for that variant.
    virtual void OnProgramLinked(const ffglex::FFGLShader& program, int variant) {
        (void)program;
        (void)variant;
    }
    // Work the frame needs before its variant is chosen (after the host's values are taken, with
    // the host's context current): e.g. loading what decides the variant.
    virtual void PrepareFrame() {}
    // The variant the coming frame draws with (asked after PrepareFrame); a variant index below
    // GetMainVariantCount(), else variant 0 is used.
    virtual int SelectMainVariant() const { return 0; }
    // Whether InitGL builds `variant`; variant 0 is always built there.
    virtual bool BuildVariantAtInit(int variant) const {
        (void)variant;
        return true;
    }
    // Builds `variant` now if it is not built yet; false when it is not there or cannot be built (a
    // failure is remembered until the next InitGL). Changes no GL binding.
    bool EnsureVariant(int variant);

    // The variant of the main program the current frame draws with.
    const ffglex::FFGLShader& mainShader() const { return shaders_[variant_]; }
    // For a draw of another variant inside the frame (one that warms it up for a later frame):
    // makes `variant` the one GetMainVariant and GetMainProgram name; returns the one it replaced.
    // The standard uniforms and every control's value, into the current variant (bound): done for
    // the frame's variant before Render; a second program drawn in the frame needs them too.
    void SetStandardUniforms();
    int SwapMainVariant(int variant) {
        const int was = variant_;
        variant_ = VariantBuilt(variant) ? variant : 0;
        return was;
    }
    ffglex::FFGLScreenQuad quad_;

private:
    void LookUpUniforms(int variant);
    void ReleasePrograms();

    std::string fragmentShaderCode_[kMaxMainVariants];
    int variantCount_ = 1;
    int variant_ = 0;
    ffglex::FFGLShader shaders_[kMaxMainVariants];
    bool variantFailed_[kMaxMainVariants] = {};
    TimeSource clock_;
    int frame_ = 0;
    bool glReady_ = false;

    enum class StdUniform { Resolution, Time, DeltaTime, Frame, Bpm, Phase, Count };
    ffglex::UniformLocations<StdUniform, int(StdUniform::Count)> loc_[kMaxMainVariants];
    std::vector<GLint> paramLocations_[kMaxMainVariants];
};

// An effect: one input texture, sampled through `inputTexture` at `i_uv`.
class Effect : public Plugin {
public:
    Effect();
    std::string GetVertexShaderText() const override;

protected:
    std::string ExtraFragmentPrefix() const override;
    bool HasRequiredInputs(const ProcessOpenGLStruct* pGL) const override;
    void BindInputs(const ProcessOpenGLStruct* pGL) override;
    void OnProgramLinked(const ffglex::FFGLShader& program, int variant) override;

public:
    std::string UnresolvedUniforms(int variant) const override;

private:
    enum class InputUniform { InputTexture, MaxUV, Count };
    ffglex::UniformLocations<InputUniform, int(InputUniform::Count)> loc_[kMaxMainVariants];
};

// `a` and `b` (lists of names) as one list separated by spaces.
std::string JoinUniformNames(std::string a, const std::string& b);

// True for names the GLSL compiler accepts as a uniform name.
bool IsShaderIdentifier(const std::string& name);

}  // namespace ffglqs
