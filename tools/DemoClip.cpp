#include "tools/DemoClip.h"

#include <algorithm>
#include <cmath>

namespace fxhost {
namespace {

double smooth(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Signed distance to a capsule from a to b with radius r.
double capsule(double px, double py, double ax, double ay, double bx, double by, double r) {
    double pax = px - ax, pay = py - ay, bax = bx - ax, bay = by - ay;
    double h = std::clamp((pax * bax + pay * bay) / (bax * bax + bay * bay + 1e-12), 0.0, 1.0);
    double dx = pax - bax * h, dy = pay - bay * h;
    return std::sqrt(dx * dx + dy * dy) - r;
}

}  // namespace

void renderDemoFrame(int index, double fps, int width, int height, Image& out) {
    out.width = width;
    out.height = height;
    out.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    const double t = index / (fps > 0 ? fps : 30.0);
    const double aspect = double(width) / double(std::max(height, 1));
    // Figure in units of the picture height; y up, 0 at the bottom.
    const double cx = aspect * 0.5 + std::sin(t * 0.7) * aspect * 0.22;
    const double sway = std::sin(t * 2.1) * 0.04;
    const double step = std::sin(t * 4.2) * 0.07;
    const double soft = 4.0 / double(std::max(height, 1)) + 0.006;
    // Only the pixels near the figure: every shape lies within its reach of these points (arms and
    // legs swing by at most `step`), and beyond `soft` of every shape the picture is clear.
    const double reach = 0.085 + std::fabs(sway) + std::fabs(step) + 0.17 + soft;
    const int x0 = std::max(0, int(std::floor((cx - reach) * height)) - 1);
    const int x1 = std::min(width, int(std::ceil((cx + reach) * height)) + 1);
    const int y1 = std::min(height, int(std::ceil((0.80 + 0.085 + soft) * height)) + 1);
    for (int y = 0; y < y1; ++y) {
        const double py = (y + 0.5) / height;
        for (int x = x0; x < x1; ++x) {
            const double px = (x + 0.5) / height;
            double d = std::hypot(px - (cx + sway), py - 0.80) - 0.085;                          // head
            d = std::min(d, capsule(px, py, cx + sway, 0.68, cx, 0.38, 0.075));                // body
            d = std::min(d, capsule(px, py, cx, 0.38, cx - 0.06 + step, 0.05, 0.04));          // legs
            d = std::min(d, capsule(px, py, cx, 0.38, cx + 0.06 - step, 0.05, 0.04));
            d = std::min(d, capsule(px, py, cx + sway, 0.62, cx - 0.17, 0.45 + step, 0.03));   // arms
            d = std::min(d, capsule(px, py, cx + sway, 0.62, cx + 0.17, 0.45 - step, 0.03));
            const double a = 1.0 - smooth(-soft, soft, d);
            if (a <= 0.0) continue;
            // Texture inside: warm skin-like base with moving stripes and a checker of fabric.
            const double stripes = 0.5 + 0.5 * std::sin((px * 40.0 + py * 25.0) - t * 3.0);
            const double checker = ((int(std::floor(px * 30.0)) + int(std::floor(py * 30.0))) & 1) ? 0.15 : 0.0;
            double r = 0.85 - 0.25 * stripes, g = 0.55 + 0.2 * stripes - checker, b = 0.35 + 0.35 * checker;
            const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
            auto put = [&](double v) { return uint8_t(std::lround(std::clamp(v * a, 0.0, 1.0) * 255.0)); };
            out.rgba[i + 0] = put(r);
            out.rgba[i + 1] = put(g);
            out.rgba[i + 2] = put(b);
            out.rgba[i + 3] = put(1.0);
        }
    }
}

}  // namespace fxhost
