// A small effect that exercises the host interface: one parameter of each kind the plug-ins
// declare, and a shader whose output shows the parameters and the standard uniforms.
#include "host/FFGLPluginInfo.h"
#include "host/Plugin.h"

#include <new>
#include <stdexcept>
#include <string>

namespace {

#if defined(QVX_TEST_BROKEN_SHADER)
const char* kSource = R"GLSL(
void main() {
    fragColor = vec4(1.0) +    // deliberately incomplete
}
)GLSL";
#else
// Show 0: the input times Gain, channels overridden by Tint.
// Show 1: (time / 8, deltaTime * 4, frame / 8, 1).  Show 2: (bpm / 240, phase, resolution.x / 256, 1).
// Show 3: (i_uv, 0, 1).
const char* kSource = R"GLSL(
void main() {
    if (Show > 2.5) { fragColor = vec4(i_uv, 0.0, 1.0); return; }
    if (Show > 1.5) { fragColor = vec4(bpm / 240.0, phase, resolution.x / 256.0, 1.0); return; }
    if (Show > 0.5) { fragColor = vec4(time / 8.0, deltaTime * 4.0, float(frame) / 8.0, 1.0); return; }
    vec4 c = texture(inputTexture, i_uv);
    c.rgb *= Gain;
    if (Tint > 0.5 && Tint < 1.5) c.r = 1.0;
    if (Tint > 1.5) c.g = 1.0;
    fragColor = c;
}
)GLSL";
#endif

class TestEffect : public ffglqs::Effect {
public:
    TestEffect() {
        AddParam(ffglqs::ParamRange::Create("Gain", 1.0f, {0.0f, 2.0f}));
        AddParam(ffglqs::ParamOption::Create("Tint", {"None", "Red", "Green"}, 2));
        AddParam(ffglqs::ParamText::Create("Label", "hello"));
        AddParam(ffglqs::ParamFile::Create("Image_File", {"png", "jpg"}));
        AddParam(ffglqs::ParamOption::Create("Show", {"Image", "Time", "Host", "Coordinates"}, 0));
        AddParam(ffglqs::Param::Create("Flag", FF_TYPE_BOOLEAN, 1.0f));
        SetParamGroup("Image_File", "Files");
        SetParamDisplayName(3, "Image File");
        SetFragmentShader(kSource);
    }

    // Stands in for a plug-in that cannot draw a size: frames a thousand times taller than wide
    // are refused, so a host's handling of a refused frame can be tested. And for one whose frame
    // throws, halfway through (the main program bound, the input on unit 0): "Label" "throw
    // bad_alloc", "throw error" or "throw int".
    uint32_t Render(ProcessOpenGLStruct* pGL) override {
        const FFGLViewportStruct& v = GetViewport();
        if (uint64_t(v.height) > uint64_t(v.width) * 1000u) return FF_FAIL;
        const std::string& label = GetParamText("Label")->text;
        if (label == "throw bad_alloc") throw std::bad_alloc();
        if (label == "throw error") throw std::runtime_error("the test effect's error");
        if (label == "throw int") throw 7;
        return Effect::Render(pGL);
    }
};

#if defined(QVX_TEST_BROKEN_SHADER)
CFFGLPluginInfo gInfo(CreateInstance<TestEffect>, "TQ02", "Broken Effect", 2, 1, 0, 1, FF_EFFECT, "", "");
#else
CFFGLPluginInfo gInfo(CreateInstance<TestEffect>, "TQ01", "Test Effect", 2, 1, 0, 1, FF_EFFECT,
                      "Exercises the host interface", "tests");
#endif

}  // namespace
