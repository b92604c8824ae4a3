// The registration record of this library: identifier, name, kind, versions and factory.
#include "effects/trevane/Trevane.h"
#include "host/FFGLPluginInfo.h"

static CFFGLPluginInfo gPluginInfo(CreateInstance<Trevane>, "K9VR", "Qorvix Trevane",
                                   2, 1,  // FFGL API 2.1
                                   1, 0,  // plug-in version 1.0
                                   FF_EFFECT, "", "");
