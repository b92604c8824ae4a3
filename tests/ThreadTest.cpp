// The product library driven from several threads at once, as some hosts do: a UI thread setting
// values while a frame renders, instances rendering on two threads with two contexts. Run in
// every build and under ThreadSanitizer, where a data race fails the test.
#include "tests/support/FontFixtures.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/Images.h"
#include "tools/FrameAhead.h"
#include "tools/HeadlessGL.h"
#include "tools/HostSession.h"
#include "tools/PluginLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#endif
#if defined(_WIN32)
#include <windows.h>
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

// "Text_File" and "Logo" set from the host's UI thread every few frames while another program
// rewrites the files (in place and by renaming over them), with a pipe among them: the looks and
// reads run on the library's own threads beside the frames.
TEST_F(Threads, TextFileAndLogoSetEveryFewFramesWhileTheFilesAreRewritten) {
    load();
    if (HasFatalFailure()) return;
    qvxtest::TempFolder dir;
    const std::string texts[2] = {dir.path() + "/a.txt", dir.path() + "/b.txt"};
    const std::string logos[2] = {dir.path() + "/a.png", dir.path() + "/b.png"};
    std::string pipe = dir.path() + "/pipe";
#if defined(__linux__)
    if (mkfifo(pipe.c_str(), 0600) != 0) pipe = dir.path() + "/none";
#endif
    const auto rewrite = [&](int i) {
        const std::string& t = texts[i % 2];
        if (i % 3 == 0) {
            std::ofstream(t, std::ios::binary) << "LINE " << i << "\nNEXT " << i << "\n";
        } else {
            const std::string tmp = t + ".new";
            std::ofstream(tmp, std::ios::binary) << "RENAMED " << i << "\n";
            std::rename(tmp.c_str(), t.c_str());
        }
        const auto png = qvxtest::pngBytes(4 + i % 5, 4, qvxtest::solidRGBA(4 + i % 5, 4, uint8_t(i), 90, 200, 255));
        const std::string tmp = logos[i % 2] + ".new";
        std::ofstream(tmp, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        std::rename(tmp.c_str(), logos[i % 2].c_str());
    };
    for (int i = 0; i < 4; ++i) rewrite(i);
    const uint32_t textFile = indexOf(params, "Text_File"), logoPath = indexOf(params, "Logo");
    const uint32_t lines = indexOf(params, "Lines");
    RenderThread r;
    std::atomic<bool> done{false};
    std::atomic<int> frame{0};
    std::atomic<void*> shared{nullptr};
    std::thread renderer([&] {
        if (!contexts[0]->makeCurrent() || !r.setUp(*host, 1)) {
            ++r.failures;
            done = true;
            return;
        }
        shared = r.instances[0];
        for (int i = 0; i < 90; ++i) {
            r.frame(*host, r.instances[0], i / 60.0);
            frame = i + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the jobs run meanwhile
        }
        done = true;
        while (shared.load() != nullptr) std::this_thread::yield();  // the setter has stopped
        r.tearDown(*host);
    });
    std::thread writer([&] {
        for (int i = 4; !done.load(); ++i) {
            rewrite(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    while (!shared.load() && !done.load()) std::this_thread::yield();
    void* inst = shared.load();
    int sets = 0;
    for (int last = -1; inst && !done.load();) {
        const int f = frame.load();
        if (f / 3 == last) {
            std::this_thread::yield();
            continue;
        }
        last = f / 3;
        const int k = last % 4;
        host->setText(inst, textFile, k == 3 ? pipe.c_str() : texts[k % 2].c_str());
        host->setText(inst, logoPath, k == 2 ? pipe.c_str() : logos[k % 2].c_str());
        host->setFloat(inst, lines, float(k % 3));
        ++sets;
    }
    shared = nullptr;
    renderer.join();
    writer.join();
    EXPECT_EQ(r.frames, 90);
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.glErrors, 0);
    EXPECT_GT(sets, 10);
}

TEST_F(Threads, TwoContextsOnTwoThreadsWithScaleChangesAndADeinstantiation) {
    load();
    if (HasFatalFailure()) return;
    const uint32_t scale = indexOf(params, "Render_Scale"), motion = indexOf(params, "Motion_Mode");
    const uint32_t text = indexOf(params, "Text"), font = indexOf(params, "Font");
    // Lines both threads shape at once, in fonts that lack some of their letters (the fallback
    // fonts and their character maps are shared), each frame another text.
    const std::string lines[] = {"office Ø³ÙØ§Ù 2024", "×©××× (ab)",
                                 "Tiáº¿ng Viá»t â®" "abc"};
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
                    host->setText(inst, text, lines[size_t(i + k) % 3].c_str());
                    host->setFloat(inst, font, float((i + k) % 3));  // option indices: pixel, Anton, Oswald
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

// Paths that are no readable file, through the library as a host loads it (the DLL under Wine):
// "Text_File" and "Logo" set to each in turn, frames rendered meanwhile (each returns: the test would
// not end otherwise), then DEINITIALISE and unload.
TEST_F(Threads, PathsThatAreNoFileThroughTheLibrary) {
    load();
    if (HasFatalFailure()) return;
#if defined(_WIN32)
    const std::vector<std::string> paths = {"CON", "NUL", "COM1", "C:\\x\\con.txt", "\\\\.\\pipe\\nothing",
                                            "\\\\nohost\\share\\a.txt"};
#else
    qvxtest::TempFolder dir;
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> paths = {fifo, "/dev/zero", "/dev/urandom", dir.path()};
#endif
    ASSERT_TRUE(contexts[0]->makeCurrent());
    RenderThread r;
    ASSERT_TRUE(r.setUp(*host, 1));
    const uint32_t textFile = indexOf(params, "Text_File"), logoPath = indexOf(params, "Logo");
    int f = 0;
    for (const std::string& path : paths) {
        for (uint32_t control : {textFile, logoPath}) {
            host->setText(r.instances[0], control, path.c_str());
            for (int k = 0; k < 20; ++k, ++f) {
                r.frame(*host, r.instances[0], f / 60.0);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            host->setText(r.instances[0], control, "");
        }
    }
    r.tearDown(*host);
    host->deinitialise();
    host.reset();
    lib.unload();
    EXPECT_EQ(r.frames, int(paths.size()) * 40);
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.glErrors, 0);
}

// The library's file jobs while the host deinitialises and unloads: a logo decoding (busy), the
// jobs ended (idle), and a read that does not end (blocked: a share that does not answer). The
// host's calls return whatever the jobs do (DEINITIALISE waits for them within a bound, unloading
// not at all); a job still running keeps the library loaded and, once it ends, unloads it and
// leaves no thread behind.
TEST_F(Threads, DeinitialiseAndUnloadReturnWithTheFileJobsBusyIdleOrBlocked) {
    ASSERT_TRUE(contexts[0]->makeCurrent());
    std::thread([] {}).join();  // a sanitizer's runtime starts a thread of its own with the first one made
    const int threadsBefore = threadCount();
    qvxtest::TempFolder dir;
    std::vector<uint8_t> px(size_t(3000) * 2000 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 2654435761u >> 24);
    const std::string logo = dir.write("big.png", qvxtest::pngBytes(3000, 2000, px));
    const std::string text = dir.write("lines.txt", qvxtest::Bytes{'O', 'N', 'E', '\n'});
    const std::string stall = text + ".stall";
    qvxtest::setEnv("FX_TEST_STALL_READS", "1");
    const auto libraryLoaded = [] {
#if defined(_WIN32)
        return GetModuleHandleA(qvxtest::pluginPath("Qorvix_Trevane").c_str()) != nullptr;
#else
        void* still = dlopen(qvxtest::pluginPath("Qorvix_Trevane").c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (still) dlclose(still);
        return still != nullptr;
#endif
    };
    const auto waitFor = [](auto&& done) {  // a generous watchdog: the jobs end within milliseconds
        for (int k = 0; k < 3000 && !done(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    enum class Jobs { Busy, Idle, Blocked };
    // Each with the host's DEINITIALISE before the unload, and the busy and idle ones without.
    const std::pair<Jobs, bool> rows[] = {{Jobs::Busy, true},  {Jobs::Idle, true}, {Jobs::Blocked, true},
                                          {Jobs::Busy, false}, {Jobs::Idle, false}};
    for (const auto& row : rows) {
        const Jobs jobs = row.first;
        const bool deinitialise = row.second;
        const char* label = jobs == Jobs::Busy ? "busy" : jobs == Jobs::Idle ? "idle" : "blocked";
        SCOPED_TRACE(std::string(label) + (deinitialise ? "" : ", no DEINITIALISE"));
        load();
        if (HasFatalFailure()) return;
        if (jobs == Jobs::Blocked) std::ofstream(stall) << "stall";
        RenderThread r;
        ASSERT_TRUE(r.setUp(*host, 1));
        host->setText(r.instances[0], indexOf(params, "Logo"), logo.c_str());
        host->setText(r.instances[0], indexOf(params, "Text_File"), text.c_str());
        for (int i = 0; i < 2; ++i) r.frame(*host, r.instances[0], i / 60.0);
        if (jobs == Jobs::Idle) {
            // Until every job ended (where threads cannot be counted: two seconds of frames).
            const bool counted = threadsBefore > 0;
            for (int i = 0; i < 3000 && (counted ? threadCount() > threadsBefore : i < 200); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                r.frame(*host, r.instances[0], 0.1);
            }
            ASSERT_EQ(threadCount(), threadsBefore);
        }
        r.tearDown(*host);
        // Returns: the test would not end otherwise. The times are printed for the record only.
        const auto t0 = std::chrono::steady_clock::now();
        if (deinitialise) host->deinitialise();
        const auto t1 = std::chrono::steady_clock::now();
        host.reset();
        lib.unload();
        const auto t2 = std::chrono::steady_clock::now();
        std::printf("  jobs %s: DEINITIALISE %.1f ms%s, unload %.1f ms\n", label,
                    std::chrono::duration<double, std::milli>(t1 - t0).count(), deinitialise ? "" : " (not called)",
                    std::chrono::duration<double, std::milli>(t2 - t1).count());
        EXPECT_EQ(r.failures, 0);
        EXPECT_EQ(r.glErrors, 0);
        if (jobs == Jobs::Blocked) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(libraryLoaded()) << "the blocked job's thread holds the library";
#if defined(__linux__)
            EXPECT_GT(threadCount(), threadsBefore);
#endif
            std::remove(stall.c_str());
        }
#if defined(__linux__)
        EXPECT_TRUE(waitFor([&] { return threadCount() == threadsBefore; })) << "the jobs' threads end on their own";
#endif
        // Sanitizer runs keep every library loaded (tests/support/KeepModulesLoaded.c), so only
        // the thread count tells there.
        if (!std::getenv("LD_PRELOAD")) {
            EXPECT_TRUE(waitFor([&] { return !libraryLoaded(); })) << "unloaded by the last job";
        }
    }
    qvxtest::setEnv("FX_TEST_STALL_READS", nullptr);
}

// The headless host's input made ahead on a thread of its own (tools/FrameAhead): each frame asked
// for is the one made for that index and size, the one the caller holds is never written while the
// worker makes the next, a failure belongs to its frame alone, and stopping waits for the frame
// being made. Here so that the thread sanitizer build checks it too.
TEST(FrameAheadThread, EachFrameIsTheOneAskedForAndTheHeldOneStays) {
    std::atomic<int> makes{0};
    FrameAhead ahead;
    ahead.start([&makes](int index, int width, int height, Image& out, std::string& error) {
        ++makes;
        std::this_thread::sleep_for(std::chrono::milliseconds(index % 3));
        if (index == 23) {
            error = "no frame 23";
            return false;
        }
        out.width = width;
        out.height = height;
        out.rgba.assign(size_t(width) * size_t(height) * 4, uint8_t(index));
        return true;
    });
    struct Step {
        int index, width, height;
        bool ok;
    };
    const Step steps[] = {{0, 4, 2, true},  {1, 4, 2, true},  {2, 4, 2, true}, {3, 4, 2, true},
                          {20, 4, 2, true},                                     // a jump
                          {21, 8, 4, true},                                     // another size
                          {22, 8, 4, true}, {23, 8, 4, false}, {24, 8, 4, true}, // a failure, then on
                          {24, 8, 4, true}};                                    // the same again
    for (const Step& s : steps) {
        const Image* frame = nullptr;
        std::string error;
        ASSERT_EQ(ahead.get(s.index, s.width, s.height, frame, error), s.ok) << s.index << ": " << error;
        if (!s.ok) {
            EXPECT_EQ(error, "no frame 23");
            continue;
        }
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width, s.width);
        EXPECT_EQ(frame->height, s.height);
        ASSERT_EQ(frame->rgba.size(), size_t(s.width) * size_t(s.height) * 4);
        // The next frame is made meanwhile, into the other buffer: this one stays as it was.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (uint8_t v : frame->rgba) ASSERT_EQ(v, uint8_t(s.index)) << s.index;
    }
    // In order, each frame was made once, the next one ahead; a jump or a new size made it anew.
    EXPECT_LE(makes.load(), 16);
    ahead.stop();
    EXPECT_FALSE(ahead.running());
    const Image* frame = nullptr;
    std::string error;
    EXPECT_FALSE(ahead.get(25, 8, 4, frame, error)) << "stopped: nothing is made";
}

}  // namespace
