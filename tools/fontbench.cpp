// fontbench: how long the font catalogue takes to build over a folder of many fonts, and how long
// a 40-character line takes to rasterize the first time (cold glyphs) and again (cached glyphs).
#include "brand/EmbeddedFonts.h"
#include "brand/FontCatalogue.h"
#include "brand/TextRaster.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Reads the steady clock, which never runs backwards, so an interval can't come out negative; the
// double keeps fractions of a millisecond.
static double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

int main(int argc, char** argv) {
    // Text that isn't a number gives 0 from atoi and is raised to 1, so at least one copy of each
    // font is written.
    int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    size_t n = 0;
    const brand::EmbeddedFont* fonts = brand::embeddedFonts(n);

    // A folder of copies of the embedded fonts, spread over subfolders as installers do.
    fs::path dir = fs::temp_directory_path() / ("qvx-fontbench-" + std::to_string(std::rand()));
    fs::create_directories(dir);
    for (int c = 0; c < copies; ++c) {
        // Copy 23 goes to family3; the file name carries both c and i, so copies sharing a
        // subfolder don't overwrite each other.
        fs::path sub = dir / ("family" + std::to_string(c % 10));
        fs::create_directories(sub);
        // Each stream is a temporary destroyed at the end of its statement, so the file is closed
        // before the scan starts.
        for (size_t i = 0; i < n; ++i)
            std::ofstream(sub / ("font" + std::to_string(c) + "_" + std::to_string(i) + ".ttf"), std::ios::binary)
                .write(reinterpret_cast<const char*>(fonts[i].data), std::streamsize(fonts[i].size));
    }
    // Started only after the files are written, which keeps the copying out of the scan time.
    auto t0 = std::chrono::steady_clock::now();
    auto catalogue = brand::buildCatalogue({dir.string()});
    const double scanMs = msSince(t0);
    std::printf("catalogue over %d font files: %.1f ms (%.3f ms per file), %zu entries\n", copies * int(n), scanMs,
                scanMs / (copies * int(n)), catalogue.size());
    fs::remove_all(dir);

    const std::string line = "QORVIX TREVANE live floor text 0123456789";  // 40 characters
    brand::FontEntry anton = brand::builtInFonts()[1];
    brand::LineBitmap bmp;
    t0 = std::chrono::steady_clock::now();
    // Timed on its own before any rasterizing, so the cold figure below doesn't include this call.
    brand::loadFont(anton);
    const double loadMs = msSince(t0);
    t0 = std::chrono::steady_clock::now();
    brand::rasterizeLine(anton, line, 52, bmp);
    const double coldMs = msSince(t0);
    std::vector<double> warm;
    // Same font, text and size as the cold call; timing every pass separately is what makes a
    // median possible.
    for (int i = 0; i < 20; ++i) {
        t0 = std::chrono::steady_clock::now();
        brand::rasterizeLine(anton, line, 52, bmp);
        warm.push_back(msSince(t0));
    }
    // With 20 sorted times, index 20 / 2 = 10 picks the upper of the two middle values, so one
    // slow pass hardly moves the result.
    std::sort(warm.begin(), warm.end());
    std::printf("40-character line in %s at 52 px (%dx%d): font load %.2f ms, cold glyphs %.2f ms, cached %.3f ms (median of 20)\n",
                anton.name.c_str(), bmp.width, bmp.height, loadMs, coldMs, warm[warm.size() / 2]);
    // This is a single call, not a median, and it reuses bmp, whose earlier size has already been
    // printed.
    t0 = std::chrono::steady_clock::now();
    brand::rasterizePixelLine(line, 64, bmp);
    std::printf("the same line in the pixel font: %.3f ms\n", msSince(t0));
    return 0;
}
