// The product library driven from several threads at once, as some hosts do: a UI thread setting
// values while a frame renders, instances rendering on two threads with two contexts. Run in
// every build and under ThreadSanitizer, where a data race fails the test.
#include "tests/support/FontFixtures.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/Images.h"
#include "tools/HeadlessGL.h"
#include "tools/HostSession.h"
#include "tools/PluginLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <dirent.h>
#include <dlfcn.h>
#endif

using namespace fxhost;

namespace {

constexpr int W = 24, H = 14;

// Contexts are made on the test thread and left free for the thread that uses them; the last one
// made stays current here so none of the others is.
std::vector<std::unique_ptr<HeadlessGL>> makeContexts(int n) {
    std::vector<std::unique_ptr<HeadlessGL>> out;
    for (int i = 0; i <= n; ++i) {
        std::string err;
        out.push_back(HeadlessGL::create(err));
        if (!out.back()) return {};
    }
    return out;
}

// Threads of this process (Linux; 0 elsewhere).
#if defined(__linux__)
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}
#endif

// The threads of this process that nobody named: the library's worker keeps the name it is
// started with, the process's own. The GL driver names its threads ("llvmpipe-0", "disk$0", ...)
// and may start one whenever it likes (its shader cache adds a writer when many programs are new).
int threadCount() {
    int n = 0;
#if defined(__linux__)
    const std::string own = firstLine("/proc/self/comm");
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') n += firstLine(std::string("/proc/self/task/") + e->d_name + "/comm") == own;
        closedir(d);
    }
#endif
    return n;
}

uint32_t indexOf(const std::vector<ParamDesc>& params, const std::string& name) {
    for (const auto& p : params)
        if (p.name == name) return p.index;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

// One host thread's GL objects and its instances on one context.
struct RenderThread {
    HostTarget target;
    InputTexture input;
    std::vector<void*> instances;
    int frames = 0, failures = 0, glErrors = 0;

    bool setUp(const HostSession& host, int count) {
        if (!target.create(W, H) || !input.create(W, H)) return false;
        std::vector<uint8_t> px(size_t(W) * H * 4, 0);
        for (int y = 3; y < H - 3; ++y)
            for (int x = 6; x < W - 6; ++x) {
                uint8_t* p = &px[(size_t(y) * W + size_t(x)) * 4];
                p[0] = 120, p[1] = 80, p[2] = 40, p[3] = 255;
            }
        input.upload(px.data());
        for (int i = 0; i < count; ++i) instances.push_back(host.instantiate(W, H));
        for (void* inst : instances)
            if (!inst) return false;
        return true;
    }
    void frame(const HostSession& host, void* inst, double t) {
        host.setTime(inst, t);
        if (!host.process(inst, target, &input)) ++failures;
        if (glGetError() != GL_NO_ERROR) ++glErrors;
        ++frames;
    }
    void tearDown(const HostSession& host) {
        for (void* inst : instances)
            if (inst) host.deinstantiate(inst);
        instances.clear();
        target.release();
        input.release();
    }
};

class Threads : public ::testing::Test {
protected:
    void SetUp() override {
        qvxtest::setEnv("FX_DEMO_CLOCK", "1");
        contexts = makeContexts(2);
        ASSERT_FALSE(contexts.empty()) << "no GL contexts";
    }
    void load() {
        std::string err;
        ASSERT_TRUE(lib.load(qvxtest::pluginPath("Qorvix_Trevane"), err)) << err;
        host = std::make_unique<HostSession>(lib.plugMain());
        ASSERT_TRUE(host->initialise());
        params = host->describeParams();
    }
    void TearDown() override {
        if (host) host->deinitialise();
        host.reset();
        lib.unload();
    }
    std::vector<std::unique_ptr<HeadlessGL>> contexts;
    PluginLibrary lib;
    std::unique_ptr<HostSession> host;
    std::vector<ParamDesc> params;
};

TEST_F(Threads, ValuesSetFromAnotherThreadWhileFramesRender) {
    load();
    if (HasFatalFailure()) return;
    qvxtest::TempFolder dir;
    const std::string logo = dir.write("logo.png", qvxtest::pngBytes(8, 4, qvxtest::solidRGBA(8, 4, 250, 250, 250, 255)));
    const uint32_t text = indexOf(params, "Text"), logoPath = indexOf(params, "Logo");
    const uint32_t place = indexOf(params, "Logo_Place"), size = indexOf(params, "Logo_Size");
    const uint32_t scale = indexOf(params, "Render_Scale"), studio = indexOf(params, "Studio_3D");
    const uint32_t fft = indexOf(params, "FFT"), pulse = indexOf(params, "Audio_Pulse");
    RenderThread r;
    std::atomic<bool> done{false};
    std::atomic<void*> shared{nullptr};
    int sets = 0;
    std::thread renderer([&] {
        if (!contexts[0]->makeCurrent() || !r.setUp(*host, 1)) {
            ++r.failures;
            done = true;
            return;
        }
        shared = r.instances[0];
        for (int i = 0; i < 12; ++i) r.frame(*host, r.instances[0], i / 60.0);
        done = true;
        while (shared.load() != nullptr) std::this_thread::yield();  // the setter has stopped
        r.tearDown(*host);
    });
    // The UI thread: numbers, options, long and growing texts, logo paths, and the music's spectrum
    // and sample rate (as from a host's audio thread), as fast as it can.
    while (!shared.load() && !done.load()) std::this_thread::yield();
    void* inst = shared.load();
    std::string grow;
    for (int i = 0; inst && !done.load(); ++i, ++sets) {
        grow.append(i % 7 == 0 ? "|" : "WX\xC3\xAB");
        if (grow.size() > 3000) grow.clear();
        host->setText(inst, text, grow.c_str());
        host->setText(inst, logoPath, i % 3 == 0 ? logo.c_str() : (i % 3 == 1 ? "" : "/no/such/logo.png"));
        host->setFloat(inst, place, float(i % 7));
        host->setFloat(inst, size, 0.1f + float(i % 40) * 0.1f);
        host->setFloat(inst, scale, float(i % 4));
        host->setFloat(inst, studio, float(i % 2));
        host->setFloat(inst, pulse, 1.0f);
        for (uint32_t e = 0; e < 64; ++e) host->setElement(inst, fft, e, float((i + int(e)) % 9) * 0.02f);
        host->setSampleRate(inst, i % 2 ? 44100u : 48000u);
        (void)host->call(FF_GET_PARAMETER, ffUInt(text), inst);
        (void)host->call(FF_GET_PARAMETER_DISPLAY, ffUInt(place), inst);
    }
    shared = nullptr;
    renderer.join();
    EXPECT_EQ(r.frames, 12);
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.glErrors, 0);
    EXPECT_GT(sets, 0);
}

TEST_F(Threads, TwoContextsOnTwoThreadsWithScaleChangesAndADeinstantiation) {
    load();
    if (HasFatalFailure()) return;
    const uint32_t scale = indexOf(params, "Render_Scale"), motion = indexOf(params, "Motion_Mode");
    RenderThread r[2];
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k) {
        threads.emplace_back([&, k] {
            if (!contexts[size_t(k)]->makeCurrent() || !r[k].setUp(*host, 2)) {
                ++r[k].failures;
                return;
            }
            for (int i = 0; i < 8; ++i) {
                for (size_t n = 0; n < r[k].instances.size(); ++n) {
                    void* inst = r[k].instances[n];
                    host->setFloat(inst, scale, float((i + int(n) + k) % 4));
                    host->setFloat(inst, motion, float(i % 2));
                    r[k].frame(*host, inst, i / 60.0);
                }
                if (i == 3) {  // one instance closes mid-run; the other keeps the shared target
                    host->deinstantiate(r[k].instances.back());
                    r[k].instances.pop_back();
                }
            }
            r[k].tearDown(*host);
        });
    }
    for (auto& t : threads) t.join();
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(r[k].frames, 8 * 2 - 4) << "thread " << k;
        EXPECT_EQ(r[k].failures, 0) << "thread " << k;
        EXPECT_EQ(r[k].glErrors, 0) << "thread " << k;
    }
}

TEST_F(Threads, TwoInstancesWithAnEmptyLogoAndNoDocumentsFolder) {
    // Both look for the user data folder at once, and find none.
    qvxtest::setEnv("XDG_DOCUMENTS_DIR", "");
    qvxtest::setEnv("HOME", "");
    load();
    if (HasFatalFailure()) return;
    RenderThread r[2];
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k) {
        threads.emplace_back([&, k] {
            if (!contexts[size_t(k)]->makeCurrent() || !r[k].setUp(*host, 1)) {
                ++r[k].failures;
                return;
            }
            host->setText(r[k].instances[0], indexOf(params, "Logo"), "");
            for (int i = 0; i < 3; ++i) r[k].frame(*host, r[k].instances[0], 3.0 * i);  // past every re-check
            r[k].tearDown(*host);
        });
    }
    for (auto& t : threads) t.join();
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(r[k].frames, 3);
        EXPECT_EQ(r[k].failures, 0);
        EXPECT_EQ(r[k].glErrors, 0);
    }
}

// The logo decodes on the library's worker while frames render; the library unloaded in the middle
// of a decode ends the worker first and leaves no thread behind.
TEST_F(Threads, UnloadingWhileALogoDecodesLeavesNoThread) {
    ASSERT_TRUE(contexts[0]->makeCurrent());
    std::thread([] {}).join();  // a sanitizer's runtime starts a thread of its own with the first one made
    const int threadsBefore = threadCount();
    load();
    if (HasFatalFailure()) return;
    qvxtest::TempFolder dir;
    std::vector<uint8_t> px(size_t(3000) * 2000 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 2654435761u >> 24);
    const std::string logo = dir.write("big.png", qvxtest::pngBytes(3000, 2000, px));
    RenderThread r;
    ASSERT_TRUE(r.setUp(*host, 1));
    host->setText(r.instances[0], indexOf(params, "Logo"), logo.c_str());
    for (int i = 0; i < 2; ++i) r.frame(*host, r.instances[0], i / 60.0);
    r.tearDown(*host);
    host->deinitialise();
#if defined(__linux__)
    // Deinitialising with no instance left ends the worker, on the host's thread: unloading does
    // not have to wait for it (on Windows it could not, under the loader lock).
    EXPECT_EQ(threadCount(), threadsBefore) << "after deinitialise";
#endif
    host.reset();
    lib.unload();
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.glErrors, 0);
#if defined(__linux__)
    // Sanitizer runs keep every library loaded (tests/support/KeepModulesLoaded.c): nothing was
    // unloaded, and the worker ends when idle instead.
    void* still = dlopen(qvxtest::pluginPath("Qorvix_Trevane").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!still) EXPECT_EQ(threadCount(), threadsBefore);
    else dlclose(still);
#else
    (void)threadsBefore;
#endif
}

}  // namespace
