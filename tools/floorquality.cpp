// floorquality: how close the floor's text comes to the same floor rendered at 4 x the size and
// box-downsampled (16 samples a pixel). The floor alone ("Background" Black, no person, scrolling):
// for each font, the mean |difference| (0..255, colour channels) in the far floor (the fifth of the
// floor below the horizon) and the near floor (the fifth at the bottom), and, over a run of frames,
// the mean frame-to-frame change of the far floor beside the reference's, and how far the two
// changes differ, and the mean level of the reference's far floor (what an error compares with).
// With a logo file, the logo is drawn "With Text". Pictures of the far floor (3 x zoomed) and of the
// whole frame on request.
#include "brand/FontCatalogue.h"
#include "brand/Logo.h"
#include "brand/RowWorker.h"
#include "effects/trevane/Trevane.h"
#include "tools/EffectSettings.h"
#include "tools/HeadlessGL.h"
#include "tools/HostSession.h"
#include "tools/ImageIO.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kScale = 4;
constexpr float kHorizon = 0.42f;

// One Trevane instance rendering the floor alone into its own w x h target.
class FloorRender {
public:
    FloorRender(int w, int h, int font, const std::string& logo, const std::vector<fxhost::Setting>& settings)
        : w_(w), h_(h) {
        ok_ = target_.create(w, h) && input_.create(w, h);
        if (!ok_) return;
        brand::setRowWaitForTests(true);  // the text on the first frame, as the reference has it
        std::vector<uint8_t> clear(size_t(w) * size_t(h) * 4, 0);  // transparent: no person
        input_.upload(clear.data());
        effect_.GetParam("Font")->SetValue(float(font));
        effect_.GetParam("Background")->SetValue(0.0f);
        effect_.GetParam("Horizon")->SetValue(kHorizon);
        effect_.GetParam("Inertia")->SetValue(0.0f);
        if (!logo.empty()) {  // after each copy of the text, from the first frame on
            brand::setLogoWaitForTests(true);
            effect_.GetParamText("Logo")->text = logo;
            effect_.GetParam("Logo_Place")->SetValue(1.0f);
        }
        fxhost::applySettings(effect_, settings);
        glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo());
        glViewport(0, 0, w, h);
        FFGLViewportStruct vp{0, 0, uint32_t(w), uint32_t(h)};
        ok_ = effect_.InitGL(&vp) == FF_SUCCESS;
    }
    ~FloorRender() {
        if (ok_) effect_.DeInitGL();
    }
    FloorRender(const FloorRender&) = delete;
    FloorRender& operator=(const FloorRender&) = delete;
    bool ok() const { return ok_; }

    // RGBA8, rows bottom-up.
    std::vector<uint8_t> frame(double time) {
        effect_.SetHostTime(time);
        FFGLTextureStruct tex = input_.desc();
        FFGLTextureStruct* list[1] = {&tex};
        ProcessOpenGLStruct p{1, list, target_.fbo()};
        glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo());
        glViewport(0, 0, w_, h_);
        effect_.ProcessOpenGL(&p);
        return target_.read();
    }

private:
    int w_, h_;
    bool ok_ = false;
    fxhost::HostTarget target_;
    fxhost::InputTexture input_;
    Trevane effect_;
};

// The k x k box mean of a (w k) x (h k) picture, in floats.
std::vector<float> boxDown(const std::vector<uint8_t>& big, int w, int h, int k) {
    std::vector<float> out(size_t(w) * size_t(h) * 4, 0.0f);
    const int bw = w * k;
    for (int y = 0; y < h * k; ++y)
        for (int x = 0; x < bw; ++x)
            for (int c = 0; c < 4; ++c)
                out[(size_t(y / k) * size_t(w) + size_t(x / k)) * 4 + size_t(c)] +=
                    big[(size_t(y) * size_t(bw) + size_t(x)) * 4 + size_t(c)] / float(k * k);
    return out;
}

std::vector<float> toFloat(const std::vector<uint8_t>& px) { return std::vector<float>(px.begin(), px.end()); }

// Rows [y0, y1) of the floor, counted from the bottom: the far fifth under the horizon or the near
// fifth at the bottom.
struct Band {
    int y0, y1;
};
Band farBand(int h) {
    const float top = kHorizon * float(h);
    return {int(std::ceil(top * 0.8f - 0.5f)), int(std::ceil(top - 0.5f))};
}
Band nearBand(int h) { return {0, int(std::ceil(kHorizon * float(h) * 0.2f - 0.5f))}; }

// Mean of f(i) over the colour channels of a band, i the index of a channel in a w-wide picture.
template <class F>
double bandMean(int w, Band band, F&& f) {
    double sum = 0.0;
    long n = 0;
    for (int y = band.y0; y < band.y1; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c, ++n) sum += f((size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c));
    return n ? sum / double(n) : 0.0;
}

// Mean |a - b| over the colour channels of a band.
double meanDiff(const std::vector<float>& a, const std::vector<float>& b, int w, Band band) {
    return bandMean(w, band, [&](size_t i) { return std::fabs(double(a[i]) - double(b[i])); });
}

// Mean |(a1 - a0) - (b1 - b0)| over the colour channels of a band: how differently two sequences change.
double changeDiff(const std::vector<float>& a0, const std::vector<float>& a1, const std::vector<float>& b0,
                  const std::vector<float>& b1, int w, Band band) {
    return bandMean(w, band, [&](size_t i) { return std::fabs(double(a1[i] - a0[i]) - double(b1[i] - b0[i])); });
}

// Rows [band.y0 - 2, band.y1 + 2) of a picture, zoomed z x (nearest), as a PNG.
bool writeZoom(const std::string& path, const std::vector<float>& px, int w, int h, Band band, int z) {
    const int y0 = std::max(0, band.y0 - 2);
    const int bh = std::min(h, band.y1 + 2) - y0;
    fxhost::Image img;
    img.width = w * z;
    img.height = bh * z;
    img.rgba.assign(size_t(img.width) * size_t(img.height) * 4, 0);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const int sy = std::min(h - 1, y0 + y / z);
            for (int c = 0; c < 4; ++c)
                img.rgba[(size_t(y) * size_t(img.width) + size_t(x)) * 4 + size_t(c)] = uint8_t(
                    std::lround(std::clamp(px[(size_t(sy) * size_t(w) + size_t(x / z)) * 4 + size_t(c)], 0.0f, 255.0f)));
        }
    return fxhost::writePng(path, img);
}

int fontIndex(const std::string& name) {
    const auto& cat = brand::fontCatalogue();
    for (size_t i = 0; i < cat.size(); ++i)
        if (cat[i].name == name) return int(i);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    int w = 320, h = 180, frames = 12;
    double time = 1.0, fps = 30.0;
    std::string pictures, logo;
    std::vector<std::string> fonts = {brand::kPixelFontName, "Anton (Qorvix)", "DejaVu Sans"};
    std::vector<std::pair<std::string, std::string>> setArgs;  // Control=value as written
    std::string argError;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size") && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &w, &h);
        else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::max(2, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--time") && i + 1 < argc) time = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--pictures") && i + 1 < argc) pictures = argv[++i];
        else if (!std::strcmp(argv[i], "--logo") && i + 1 < argc) logo = argv[++i];
        else if (!std::strcmp(argv[i], "--fonts") && i + 1 < argc) {
            fonts.clear();
            std::string list = argv[++i];
            for (size_t start = 0; start <= list.size();) {
                size_t end = list.find(',', start);
                if (end == std::string::npos) end = list.size();
                if (end > start) fonts.push_back(list.substr(start, end - start));
                start = end + 1;
            }
        } else if (!std::strcmp(argv[i], "--set") && i + 1 < argc) {
            std::string name, value;
            if (fxhost::splitSetting(argv[++i], name, value, argError)) setArgs.emplace_back(name, value);
        } else {
            std::fprintf(stderr, "usage: floorquality [--size WxH] [--frames N] [--time S] [--fonts A,B,...] "
                                 "[--pictures DIR] [--logo FILE] [--set Control=value]...\n");
            return 2;
        }
    }
    if (w < 8 || h < 8) return 2;
    // Read as fxhost reads them: an unknown control, label or a value out of range stops the run.
    std::vector<fxhost::Setting> settings;
    if (argError.empty()) {
        const Trevane probe;
        fxhost::readSettings(probe, setArgs, settings, argError);
    }
    if (!argError.empty()) {
        std::fprintf(stderr, "floorquality: %s\n", argError.c_str());
        return 2;
    }
    // The shaders' clock follows the host time, so both sizes draw the same moment.
#if defined(_WIN32)
    _putenv_s("FX_DEMO_CLOCK", "1");
#else
    setenv("FX_DEMO_CLOCK", "1", 1);
#endif
    std::string err;
    auto gl = fxhost::HeadlessGL::create(err);
    if (!gl) {
        std::fprintf(stderr, "floorquality: %s\n", err.c_str());
        return 1;
    }
    std::printf("floor at %dx%d against %dx%d box-downsampled, %d frames at %g fps from t = %g; mean |difference| "
                "/255\n",
                w, h, w * kScale, h * kScale, frames, fps, time);
    std::printf("%-26s %9s %9s %12s %12s %12s %9s\n", "font", "far", "near", "far change", "ref change", "change diff",
                "far mean");
    const Band far = farBand(h), near = nearBand(h);
    for (const std::string& name : fonts) {
        const int font = fontIndex(name);
        if (font < 0) {
            std::printf("%-26s not in the catalogue\n", name.c_str());
            continue;
        }
        FloorRender small(w, h, font, logo, settings), big(w * kScale, h * kScale, font, logo, settings);
        if (!small.ok() || !big.ok()) {
            std::fprintf(stderr, "floorquality: cannot render %s\n", name.c_str());
            return 1;
        }
        double farErr = 0.0, nearErr = 0.0, change = 0.0, refChange = 0.0, changeErr = 0.0, farMean = 0.0;
        std::vector<float> prev, prevRef;
        for (int k = 0; k < frames; ++k) {
            const double t = time + k / fps;
            const std::vector<float> s = toFloat(small.frame(t));
            const std::vector<float> r = boxDown(big.frame(t), w, h, kScale);
            farErr += meanDiff(s, r, w, far) / frames;
            farMean += bandMean(w, far, [&](size_t i) { return double(r[i]); }) / frames;
            nearErr += meanDiff(s, r, w, near) / frames;
            if (k > 0) {
                change += meanDiff(s, prev, w, far) / (frames - 1);
                refChange += meanDiff(r, prevRef, w, far) / (frames - 1);
                changeErr += changeDiff(prev, s, prevRef, r, w, far) / (frames - 1);
            }
            if (k == 0 && !pictures.empty()) {
                std::string stem = pictures + "/far_" + std::to_string(w) + "x" + std::to_string(h) + "_" + name;
                std::replace(stem.begin(), stem.end(), ' ', '_');
                if (!writeZoom(stem + ".png", s, w, h, far, 3) || !writeZoom(stem + "_ref.png", r, w, h, far, 3) ||
                    !writeZoom(stem + "_whole.png", s, w, h, {0, h}, 1) ||
                    !writeZoom(stem + "_whole_ref.png", r, w, h, {0, h}, 1))
                    std::fprintf(stderr, "floorquality: cannot write %s\n", stem.c_str());
            }
            prev = s;
            prevRef = r;
        }
        std::printf("%-26s %9.3f %9.3f %12.3f %12.3f %12.3f %9.3f\n", name.c_str(), farErr, nearErr, change, refChange,
                    changeErr, farMean);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 0;
}
