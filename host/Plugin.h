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
constexpr int kMaxMainVariants = 128;

// The main program's bindings as data: one table of the uniforms the main program binds, to which
// every layer adds its rows in its constructor (name, kind, the unit of a sampler, optional or
// not), looked up once per variant at its link, and set through one setter (Plugin::SetMain). A
// row a variant's program lacks gets -1 (GL ignores it); a required row that the variant with every
// feature lacks is listed by Plugin::UnresolvedUniforms, which a product test requires to be empty;
// a value set with a kind its row does not have is counted as an undeclared use
// (ffglex::UndeclaredUniformUses), which the tests require to be none.
enum class BindingKind { Float, Bool, Int, Vec2, Vec4, Vec4Array, Sampler };
using MainBinding = int;  // a row of the table; -1 for none

class MainBindings {
public:
    struct Row {
        std::string name;
        BindingKind kind;
        int unit;       // a sampler's texture unit, -1 for the other kinds
        bool optional;  // offered to every effect, which may not read it
    };
    // A row, or the one of that name already declared (required when either declaration is).
    MainBinding declare(const std::string& name, BindingKind kind, int unit = -1, bool optional = false);
    const Row& row(MainBinding b) const { return rows_[size_t(b)]; }
    int size() const { return int(rows_.size()); }
    // Every row's location in `variant`'s linked program (-1 for those it lacks).
    void lookUp(const ffglex::FFGLShader& program, int variant);
    void forget(int variant) { locations_[variant].clear(); }
    GLint location(int variant, MainBinding b) const {
        const std::vector<GLint>& l = locations_[variant];
        return b >= 0 && size_t(b) < l.size() ? l[size_t(b)] : -1;
    }
    // The required rows `variant`'s program lacks, separated by spaces.
    std::string unresolved(int variant) const;

private:
    std::vector<Row> rows_;
    std::vector<GLint> locations_[kMaxMainVariants];
};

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
    // Appends the controls of one layer's table in its order, those present; returns one handle
    // per row (nullptr for a row left out). The one way the product's layers declare controls.
    std::vector<const Param*> AddControls(const std::vector<ControlSpec>& table);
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
    // The required bindings (every layer's rows of the table) variant `variant`'s linked program
    // lacks, in the order they were declared, separated by spaces ("" when every one resolves).
    // Variant 0 has every feature.
    std::string UnresolvedUniforms(int variant) const {
        return variant >= 0 && variant < variantCount_ ? bindings_.unresolved(variant) : std::string();
    }
    const MainBindings& GetMainBindings() const { return bindings_; }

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
    // A row of the main program's binding table (see MainBindings); declared in a constructor.
    MainBinding DeclareMain(const std::string& name, BindingKind kind, int unit = -1, bool optional = false) {
        return bindings_.declare(name, kind, unit, optional);
    }
    // The one setter of the main program's bindings, into the current variant (bound). A sampler's
    // row gets its unit (the caller binds the texture there: MainUnit).
    void SetMain(MainBinding b, float x) const { glUniform1f(mainLocation(b, BindingKind::Float), x); }
    void SetMain(MainBinding b, bool on) const { glUniform1i(mainLocation(b, BindingKind::Bool), on ? 1 : 0); }
    void SetMain(MainBinding b, int x) const { glUniform1i(mainLocation(b, BindingKind::Int), x); }
    void SetMain(MainBinding b, float x, float y) const { glUniform2f(mainLocation(b, BindingKind::Vec2), x, y); }
    void SetMain4(MainBinding b, const float* xyzw) const { glUniform4fv(mainLocation(b, BindingKind::Vec4), 1, xyzw); }
    void SetMain4(MainBinding b, int count, const float* xyzw) const {
        glUniform4fv(mainLocation(b, BindingKind::Vec4Array), count, xyzw);
    }
    void SetMainSampler(MainBinding b) const { glUniform1i(mainLocation(b, BindingKind::Sampler), GLint(MainUnit(b))); }
    GLuint MainUnit(MainBinding b) const { return GLuint(bindings_.row(b).unit); }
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
    // The standard rows every layer may set again (e.g. "resolution" for a target of its own).
    MainBinding resolutionBinding() const { return std_[0]; }

private:
    // The row's location in the current variant; -1, counted as an undeclared use, for a value of
    // another kind than the row's.
    GLint mainLocation(MainBinding b, BindingKind kind) const;
    void ReleasePrograms();

    std::string fragmentShaderCode_[kMaxMainVariants];
    int variantCount_ = 1;
    int variant_ = 0;
    ffglex::FFGLShader shaders_[kMaxMainVariants];
    bool variantFailed_[kMaxMainVariants] = {};
    TimeSource clock_;
    int frame_ = 0;
    bool glReady_ = false;

    MainBindings bindings_;
    // resolution, time, deltaTime, frame, bpm, phase: offered to every effect, which may not read them.
    MainBinding std_[6];
    std::vector<MainBinding> paramBindings_;  // each control's row (-1: a control no shader names)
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

    // The input's rows: its sampler (unit 0) and the used part of its texture.
    const MainBinding inputTexture_, maxUV_;
};

// True for names the GLSL compiler accepts as a uniform name.
bool IsShaderIdentifier(const std::string& name);

}  // namespace ffglqs
