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
// The atlas row worker's thread is such a job: told to end first (it ends after the row it
// draws), then waited for with the others. It reads the loaded fonts and the glyph cache, so those
// are given back only once it has ended.
static void endWorkers() {
    brand::stopRowWorker(0);
    brand::stopFileWorkers();
}

static struct ReleaseCachesOnUnload {
    ReleaseCachesOnUnload() { ffglqs::SetDeinitialiseHook(&endWorkers); }
    ~ReleaseCachesOnUnload() {
        brand::abandonFileJobs();
        const bool rowsEnded = brand::stopRowWorker(0);
        if (rowsEnded && ffglqs::LiveInstanceCount() == 0) brand::releaseFontCaches();
    }
} gReleaseCachesOnUnload;
