// The registration record of this library: identifier, name, kind, versions and factory.
#include "effects/trevane/Trevane.h"
#include "brand/FontCache.h"
#include "brand/LogoDecoder.h"
#include "brand/RowWorker.h"
#include "host/FFGLPluginInfo.h"

static CFFGLPluginInfo gPluginInfo(CreateInstance<Trevane>, "K9VR", "Qorvix Trevane",
                                   2, 1,  // FFGL API 2.1
                                   1, 0,  // plug-in version 1.0
                                   FF_EFFECT, "", "");

// Hosts that rescan their plug-in folders load and unload the library many times: give the
// process-wide font and glyph caches back when it is unloaded and no instance still renders, and
// end the logo decode worker (its code goes with the library) whatever it was doing.
// The decode worker also ends when the host deinitialises the library with no instance left, so
// that a host which does so before unloading (as hosts do) never has it waited for during unload.
// The atlas row worker ends the same way, waited for at most 200 ms (it ends after the row it
// draws); at unload on Windows, under the loader lock, it is never joined.
static void endWorkers() {
    brand::stopLogoDecoder();
    brand::stopRowWorker();
}

static struct ReleaseCachesOnUnload {
    ReleaseCachesOnUnload() { ffglqs::SetDeinitialiseHook(&endWorkers); }
    ~ReleaseCachesOnUnload() {
        brand::stopLogoDecoder();
#ifdef _WIN32
        const bool rowsEnded = brand::stopRowWorker(200, false);
#else
        const bool rowsEnded = brand::stopRowWorker();
#endif
        // The row worker reads the loaded fonts and the glyph cache while it draws.
        if (rowsEnded && ffglqs::LiveInstanceCount() == 0) brand::releaseFontCaches();
    }
} gReleaseCachesOnUnload;
