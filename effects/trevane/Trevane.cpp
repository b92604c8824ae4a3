#include "effects/trevane/Trevane.h"

// Until the floor effect lands, the registered effect shows its input through the framework
// (mask, inertia, relief and motion reveal apply as set).
static const char* kTrevaneSource = R"GLSL(
void main() {
    fragColor = safePM(srcPM(i_uv / maxUV));
}
)GLSL";

Trevane::Trevane() { setupEffect(kTrevaneSource, true, 6, 0); }
