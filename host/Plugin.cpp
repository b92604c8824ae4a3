/*
 * Assembles a main GLSL program from a standard prefix, the declared controls and an effect text,
 * then draws a screen quad with it for each host frame. Constructors and AddParam fill one table
 * of bindings; InitGL compiles the variants and looks up their rows' locations, so rows must be
 * declared before it. ProcessOpenGL picks a variant, makes it current, sets its uniforms and hands
 * over to Update and Render. The index variant_ ties these steps together, because every SetMain
 * resolves its location against it. Effect adds one input texture by overriding the vertex text,
 * the prefix, the input check and BindInputs.
 */
#include "host/Plugin.h"

#include "host/Log.h"

namespace ffglqs {

Plugin::Plugin() : clock_(TimeSource::DemoClockRequested()) {
    // The order matters: SetStandardUniforms and resolutionBinding address std_ by position, and
    // kinds must match this list entry by entry.
    static const char* const kStandard[6] = {"resolution", "time", "deltaTime", "frame", "bpm", "phase"};
    const BindingKind kinds[6] = {BindingKind::Vec2, BindingKind::Float, BindingKind::Float,
                                  BindingKind::Int,  BindingKind::Float, BindingKind::Float};
    for (int i = 0; i < 6; ++i) std_[i] = DeclareMain(kStandard[i], kinds[i], -1, true);
}

// Row indices are handed out as lasting handles, so rows are only appended, never removed or
// reordered. The same name with another kind gets a row of its own.
MainBinding MainBindings::declare(const std::string& name, BindingKind kind, int unit, bool optional) {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].name == name && rows_[i].kind == kind && rows_[i].unit == unit) {
            // Required wins: true && false gives false, and a later optional declaration cannot
            // turn it back.
            rows_[i].optional = rows_[i].optional && optional;
            return MainBinding(i);
        }
    rows_.push_back({name, kind, kind == BindingKind::Sampler ? unit : -1, optional});
    return MainBinding(rows_.size() - 1);
}

// Sizes the list to the rows known now; a row declared afterwards reads as -1 until the next
// lookup.
void MainBindings::lookUp(const ffglex::FFGLShader& program, int variant) {
    std::vector<GLint>& l = locations_[variant];
    l.resize(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) l[i] = program.FindUniform(rows_[i].name.c_str());
}

std::string MainBindings::unresolved(int variant) const {
    std::string out;
    const std::vector<GLint>& l = locations_[variant];
    // The size test also covers a variant that was never looked up or was forgotten: its list is
    // empty, so every required row is reported.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (!rows_[i].optional && (i >= l.size() || l[i] < 0)) out += (out.empty() ? "" : " ") + rows_[i].name;
    return out;
}

GLint Plugin::mainLocation(MainBinding b, BindingKind kind) const {
    // Only a bad handle or a wrong kind is counted. A correct row the program simply lacks passes
    // this test and yields -1 quietly from the table.
    if (b < 0 || b >= bindings_.size() || bindings_.row(b).kind != kind) {
        ffglex::NoteUndeclaredUniform();
        return -1;
    }
    return bindings_.location(variant_, b);
}

Plugin::~Plugin() = default;

void Plugin::AddParam(std::shared_ptr<Param> param) {
    if (!param) return;
    // Every control reaches the main program as a uniform of its own name (see
    // BuildFragmentShaderText), which an effect may not read.
    const uint32_t t = param->GetType();
    const bool named = t != FF_TYPE_BUFFER && IsShaderIdentifier(param->GetName());
    const BindingKind kind = t == FF_TYPE_BOOLEAN || t == FF_TYPE_EVENT ? BindingKind::Bool : BindingKind::Float;
    // One entry is pushed per control, even when it is -1, because SetStandardUniforms pairs
    // paramBindings_ with params() by index. The early return for null keeps both lists in step.
    paramBindings_.push_back(named ? DeclareMain(param->GetName(), kind, -1, true) : -1);
    AppendParam(std::move(param));
}

std::vector<const Param*> Plugin::AddControls(const std::vector<ControlSpec>& table) {
    std::vector<const Param*> handles;
    for (const ControlSpec& row : table) {
        std::shared_ptr<Param> p = row.present ? row.make() : nullptr;
        // The raw pointer is read before the move, which empties p. A row left out gives a null
        // handle, so handles still line up with the table.
        handles.push_back(p.get());
        AddParam(std::move(p));
    }
    return handles;
}

std::shared_ptr<Param> Plugin::GetParam(const std::string& name) const {
    for (const auto& p : params())
        if (p->GetName() == name) return p;
    return nullptr;
}

std::shared_ptr<ParamText> Plugin::GetParamText(const std::string& name) const {
    auto p = GetParam(name);
    if (!p || !p->IsTextual()) return nullptr;
    // The static cast relies on the IsTextual test above.
    return std::static_pointer_cast<ParamText>(p);
}

void Plugin::SetParamDisplayName(uint32_t index, const std::string& displayName, bool) {
    if (Param* p = GetParamInfo(index)) p->SetDisplayName(displayName);
}

void Plugin::SetParamGroup(const std::string& name, const std::string& group) {
    if (auto p = GetParam(name)) p->SetGroup(group);
}

bool IsShaderIdentifier(const std::string& name) {
    // Names starting with gl_ are reserved in GLSL. By the loop below "x2" passes, while "2x" and
    // "my param" fail.
    if (name.empty() || name.size() > 64 || name.compare(0, 3, "gl_") == 0) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!(alpha || (digit && i > 0))) return false;
    }
    return true;
}

void Plugin::SetFragmentShader(std::string text) {
    fragmentShaderCode_[0] = std::move(text);
    for (int v = 1; v < kMaxMainVariants; ++v) fragmentShaderCode_[v].clear();
    variantCount_ = 1;
}

int Plugin::AddFragmentShaderVariant(std::string text) {
    if (variantCount_ >= kMaxMainVariants) return -1;
    fragmentShaderCode_[variantCount_] = std::move(text);
    return variantCount_++;
}

std::string Plugin::BuildFragmentShaderText(int variant) const {
    std::string s =
        "#version 410 core\n"
        "out vec4 fragColor;\n"
        "uniform vec2 resolution;\n"
        "uniform float time;\n"
        "uniform float deltaTime;\n"
        "uniform int frame;\n"
        "uniform float bpm;\n"
        "uniform float phase;\n";
    s += ExtraFragmentPrefix();
    for (const auto& p : params()) {
        uint32_t t = p->GetType();
        // This filter and the bool/float choice below must agree with AddParam, or a control's row
        // would not match its declaration in the shader.
        if (t == FF_TYPE_BUFFER || !IsShaderIdentifier(p->GetName())) continue;
        const char* decl = (t == FF_TYPE_BOOLEAN || t == FF_TYPE_EVENT) ? "uniform bool " : "uniform float ";
        s += decl + p->GetName() + ";\n";
    }
    // The effect text comes last because GLSL needs names declared before use. An index out of
    // range falls back to variant 0's text.
    s += fragmentShaderCode_[variant >= 0 && variant < variantCount_ ? variant : 0];
    return s;
}

std::string Plugin::GetVertexShaderText() const {
    return "#version 410 core\n"
           "layout(location = 0) in vec4 vPosition;\n"
           "layout(location = 1) in vec2 vUV;\n"
           "out vec2 i_uv;\n"
           "void main() {\n"
           "    gl_Position = vPosition;\n"
           "    i_uv = vUV;\n"
           "}\n";
}

uint32_t Plugin::InitGL(const FFGLViewportStruct* viewport) {
    if (!viewport) return FF_FAIL;
    currentViewport_ = *viewport;
    if (glReady_) DeInitGL();
    if (!ffglex::EnsureGLLoaded()) return FF_FAIL;
    const ffglex::ScopedHostState hostState;  // the quad and the programs are made with the host's context
    // Variant 0 and those the subclass names are built here, before any frame can select them.
    bool built = quad_.Initialise();
    const std::string vertex = GetVertexShaderText();
    // The first failed compile ends the loop and fails InitGL as a whole, unlike EnsureVariant,
    // where a failure costs only that variant.
    for (int v = 0; built && v < variantCount_; ++v)
        if (v == 0 || BuildVariantAtInit(v)) built = shaders_[v].Compile(vertex, BuildFragmentShaderText(v));
    if (!built) {
        ReleasePrograms();
        quad_.Release();
        return FF_FAIL;
    }
    for (int v = 0; v < variantCount_; ++v)
        if (VariantBuilt(v)) bindings_.lookUp(shaders_[v], v);
    variant_ = 0;
    // Set before Init, since EnsureVariant refuses to build and DeInitGL returns without releasing
    // anything while this is false.
    glReady_ = true;
    if (Init() != FF_SUCCESS) {
        DeInitGL();
        return FF_FAIL;
    }
    return FF_SUCCESS;
}

uint32_t Plugin::DeInitGL() {
    if (!glReady_) return FF_SUCCESS;
    const ffglex::ScopedHostState hostState;
    ReleasePrograms();
    quad_.Release();
    Clean();
    glReady_ = false;
    return FF_SUCCESS;
}

// The main program's variants are all released here (and their locations forgotten).
void Plugin::ReleasePrograms() {
    for (int v = 0; v < kMaxMainVariants; ++v) {
        shaders_[v].FreeGLResources();
        bindings_.forget(v);
        variantFailed_[v] = false;
    }
    variant_ = 0;
}

// A failed build is remembered so that it is not compiled again on each frame; ReleasePrograms
// clears the mark.
bool Plugin::EnsureVariant(int variant) {
    if (variant < 0 || variant >= variantCount_ || !glReady_ || variantFailed_[variant]) return false;
    if (VariantBuilt(variant)) return true;
    if (!shaders_[variant].Compile(GetVertexShaderText(), BuildFragmentShaderText(variant))) {
        variantFailed_[variant] = true;
        return false;
    }
    bindings_.lookUp(shaders_[variant], variant);
    return true;
}

void Plugin::SetStandardUniforms() {
    SetMain(std_[0], float(currentViewport_.width), float(currentViewport_.height));
    SetMain(std_[1], clock_.time());
    SetMain(std_[2], clock_.deltaTime());
    SetMain(std_[3], frame_);
    SetMain(std_[4], bpm_);
    SetMain(std_[5], barPhase_);
    const auto& ps = params();
    for (size_t i = 0; i < ps.size() && i < paramBindings_.size(); ++i) {
        const MainBinding b = paramBindings_[i];
        // Skips controls without a row and those the current variant does not read.
        if (b < 0 || bindings_.location(variant_, b) < 0) continue;
        // The threshold is strict: 0.5 gives false, 0.51 gives true.
        if (bindings_.row(b).kind == BindingKind::Bool)
            SetMain(b, ps[i]->GetValue() > 0.5f);
        else
            SetMain(b, ps[i]->GetValue());
    }
}

bool Plugin::HasRequiredInputs(const ProcessOpenGLStruct* pGL) const { return pGL != nullptr; }

uint32_t Plugin::ProcessOpenGL(ProcessOpenGLStruct* pGL) {
    TakeHostValues();
    if (!glReady_ || !HasRequiredInputs(pGL)) return FF_FAIL;
    // Every binding the frame changes outside its passes is the host's again when it returns.
    const ffglex::ScopedHostState hostState;
    clock_.Update(HasHostTime() ? hostTime_ : TimeSource::kNoTime);
    PrepareFrame();
    const int wanted = SelectMainVariant();
    // Must be settled before the uniforms are set, and the program bound too, because glUniform
    // calls act on the program in use. A variant that cannot be built falls back to 0.
    variant_ = wanted > 0 && EnsureVariant(wanted) ? wanted : 0;
    glUseProgram(shaders_[variant_].GetGLID());
    SetStandardUniforms();
    BindInputs(pGL);
    Update();
    uint32_t rc = Render(pGL);
    // Counted after drawing, so the first frame sees 0. Refused frames do not advance it.
    ++frame_;
    return rc;
}

uint32_t Plugin::Render(ProcessOpenGLStruct*) {
    quad_.Draw();
    return FF_SUCCESS;
}

// Plugin's constructor has already taken rows 0 to 5, so these become rows 6 and 7. Both are
// required.
Effect::Effect()
    : inputTexture_(DeclareMain("inputTexture", BindingKind::Sampler, 0)), maxUV_(DeclareMain("maxUV", BindingKind::Vec2)) {
    SetMinInputs(1);
    SetMaxInputs(1);
}

std::string Effect::GetVertexShaderText() const {
    return "#version 410 core\n"
           "layout(location = 0) in vec4 vPosition;\n"
           "layout(location = 1) in vec2 vUV;\n"
           "uniform vec2 maxUV;\n"
           "out vec2 i_uv;\n"
           "void main() {\n"
           "    gl_Position = vPosition;\n"
           "    i_uv = vUV * maxUV;\n"
           "}\n";
}

std::string Effect::ExtraFragmentPrefix() const {
    return "in vec2 i_uv;\n"
           "uniform sampler2D inputTexture;\n";
}

// BindInputs dereferences the first texture unchecked and depends on this test having passed.
bool Effect::HasRequiredInputs(const ProcessOpenGLStruct* pGL) const {
    return pGL && pGL->numInputTextures >= 1 && pGL->inputTextures && pGL->inputTextures[0] &&
           pGL->inputTextures[0]->Handle != 0;
}

void Effect::BindInputs(const ProcessOpenGLStruct* pGL) {
    const FFGLTextureStruct& in = *pGL->inputTextures[0];
    // The image may fill only part of its texture: 1920 used of 2048 gives 0.9375, which scales
    // i_uv to stay inside it. A hardware size of 0 gives 1 and avoids the division.
    float mx = in.HardwareWidth ? float(in.Width) / float(in.HardwareWidth) : 1.0f;
    float my = in.HardwareHeight ? float(in.Height) / float(in.HardwareHeight) : 1.0f;
    SetMain(maxUV_, mx, my);
    SetMainSampler(inputTexture_);
    glActiveTexture(GL_TEXTURE0 + MainUnit(inputTexture_));
    glBindTexture(GL_TEXTURE_2D, in.Handle);
}

}  // namespace ffglqs
