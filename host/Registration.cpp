// The registration record of this library: identifier, name, kind, versions and factory.
#include "effects/trevane/Trevane.h"
#include "brand/FontCache.h"
#include "brand/FileJobs.h"
#include "brand/RowWorker.h"
#include "host/FFGLPluginInfo.h"

static CFFGLPluginInfo gPluginInfo(CreateInstance<Trevane>, "K9VR", "Qorvix Trevane",
                                   2, 1,  // FFGL API 2.1
                                   1, 0,  // plug-in version 1.0
                                   FF_EFFECT, "", "");

// Hosts that rescan their plug-in folders load and unload the library many times: give the
// process-wide font and glyph caches back when it is unloaded and no instance still renders.
// The file jobs ("Text_File", "Logo") are waited for, within a bound, when the host deinitialises
// the library with no instance left; at unload they are only cancelled, never waited for (on
// Windows this runs under the loader lock): a job's thread holds the library loaded, so the
// library is unloaded only once none runs, or when the process ends.
// The atlas row worker ends the same way, waited for at most 200 ms (it ends after the row it
// draws); at unload on Windows, under the loader lock, it is never joined. It reads the loaded
// fonts and the glyph cache, so those are given back only once it has ended.
static void endWorkers() {
    brand::stopFileWorkers();
    brand::stopRowWorker();
}

static struct ReleaseCachesOnUnload {
    ReleaseCachesOnUnload() { ffglqs::SetDeinitialiseHook(&endWorkers); }
    ~ReleaseCachesOnUnload() {
        brand::abandonFileJobs();
#ifdef _WIN32
        const bool rowsEnded = brand::stopRowWorker(200, false);
#else
        const bool rowsEnded = brand::stopRowWorker();
#endif
        if (rowsEnded && ffglqs::LiveInstanceCount() == 0) brand::releaseFontCaches();
    }
} gReleaseCachesOnUnload;
