#include "effects/trevane/Trevane.h"

// Until the floor effect lands, the registered effect passes its input through unchanged.
static const char* kTrevaneSource = R"GLSL(
void main() {
    fragColor = texture(inputTexture, i_uv);
}
)GLSL";

Trevane::Trevane() { SetFragmentShader(kTrevaneSource); }
