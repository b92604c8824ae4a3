#version 410 core
// Body physics: optical flow of the soft mask (Lucas-Kanade, 5 x 5 window) drives a damped spring.
// Stage 0 writes (spring velocity, this frame's signal); stage 1 writes (flow velocity, displacement).
// The window's weights are separable, so its sums are made row by row: along x, then the rows
// along y. By default one draw sums the window in place and writes the stage `stage` asks for.
// In three steps instead:
//   FX_PHYS_TERMS: the window's terms once per point of the half-texel grid,
//   FX_PHYS_ROWS:  those summed along x (two outputs),
//   FX_PHYS_SUMS:  the rows summed along y; writes both stages, 0 to output 0, 1 to output 1.
// Both ways do the same float operations in the same order, kept "precise" so that no draw fuses
// a multiply and an add where another does not: the same bits.
in vec2 uv;
#if defined(FX_PHYS_SUMS) || defined(FX_PHYS_ROWS)
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 fragColor1;
#else
out vec4 fragColor;
#endif
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform float stage;
uniform sampler2D termsTex;
uniform sampler2D rowsTex;
uniform sampler2D rowsTex1;

// A field at a point of the half-texel grid (h / 2 in texel indices): the texel, or the mean of the
// two or four texels it lies between, as a linear filter reads it there (clamped to the edge).
// Fetched and averaged here rather than filtered, so that every draw that needs the point gets
// the same bits: the window is summed in place in one form and in steps in the other.
// mean4 takes the texels in the order (low x, low y), (high x, low y), (low x, high y), (high x, high y).
vec4 mean4(vec4 a, vec4 b, vec4 c, vec4 d) {
    precise vec4 mean = ((a + b) * 0.5 + (c + d) * 0.5) * 0.5;
    return mean;
}

vec4 fieldAt(sampler2D s, ivec2 h) {
    ivec2 top = textureSize(s, 0) - 1;
    ivec2 lo = h >> 1;
    ivec2 hi = clamp(lo + (h & 1), ivec2(0), top);
    lo = clamp(lo, ivec2(0), top);
    return mean4(texelFetch(s, lo, 0), texelFetch(s, ivec2(hi.x, lo.y), 0), texelFetch(s, ivec2(lo.x, hi.y), 0),
                 texelFetch(s, hi, 0));
}

float signal(vec4 f) {
    precise float v = 0.75 * f.g + 0.25 * f.a;
    return v;
}

// The window's terms at a point from the field there (c), a texel to either side along x and y
// (xp, xm, yp, ym) and last frame's field there (physVTex keeps it in b, a): the signal's
// gradient and its change since the last frame.
vec3 terms(vec4 c, vec4 xp, vec4 xm, vec4 yp, vec4 ym, vec4 last, vec2 e) {
    precise vec2 g = vec2(signal(xp) - signal(xm), signal(yp) - signal(ym)) / (2.0 * e);
    precise float t = (signal(c) - (0.75 * last.b + 0.25 * last.a)) / dt;
    return vec3(g, t);
}

vec3 windowTerms(ivec2 h, vec2 e) {
    return terms(fieldAt(fieldTex, h), fieldAt(fieldTex, h + ivec2(2, 0)), fieldAt(fieldTex, h - ivec2(2, 0)),
                 fieldAt(fieldTex, h + ivec2(0, 2)), fieldAt(fieldTex, h - ivec2(0, 2)), fieldAt(physVTex, h), e);
}

// The window's weight exp(-(i * i + j * j) * 0.25) is weight(i) * weight(j). Constants, folded when
// compiled, whether or not a loop is unrolled.
const float kWeights[5] = float[5](exp(-1.0), exp(-0.25), 1.0, exp(-0.25), exp(-1.0));
float weight(int i) { return kWeights[i + 2]; }

// Adds a point's terms, weighted, to a row's sums (gx gx, gx gy, gy gy, gx t) and (gy t).
void addTerms(inout vec4 a, inout float b, vec3 g, float w) {
    precise vec4 na = a + vec4(g.x * g.x, g.x * g.y, g.y * g.y, g.x * g.z) * w;
    precise float nb = b + g.y * g.z * w;
    a = na;
    b = nb;
}

// The terms target's texel (X, Y) holds the point (X - 6, Y - 6) of the half-texel grid: six
// half-texels of margin, since the window reaches three texels beyond the field's edge. Window
// points lie 1.5 texels apart: 3 steps of the grid.
const int kMargin = 6;

#if defined(FX_PHYS_TERMS)
// windowTerms with the texels its five reads of the field share fetched once: with lo = h / 2
// (rounded down) and p = h & 1, the reads take columns lo - 1, lo, lo + p, lo + p + 1 (X) and the
// same rows (Y), as they clamp them: the 4 x 4 block but its corners.
void main() {
    ivec2 h = ivec2(gl_FragCoord.xy) - kMargin;
    ivec2 top = textureSize(fieldTex, 0) - 1;
    ivec2 lo = h >> 1;
    bvec2 odd = equal(h & 1, ivec2(1));
    ivec2 p = h & 1;
    ivec4 X = clamp(ivec4(lo.x - 1, lo.x, lo.x + p.x, lo.x + p.x + 1), ivec4(0), ivec4(top.x));
    ivec4 Y = clamp(ivec4(lo.y - 1, lo.y, lo.y + p.y, lo.y + p.y + 1), ivec4(0), ivec4(top.y));
    vec4 r1[4], r2[4];  // rows Y.y and Y.z, every column
    for (int k = 0; k < 4; ++k) {
        r1[k] = texelFetch(fieldTex, ivec2(X[k], Y.y), 0);
        r2[k] = texelFetch(fieldTex, ivec2(X[k], Y.z), 0);
    }
    vec4 c0 = texelFetch(fieldTex, ivec2(X.y, Y.x), 0), c1 = texelFetch(fieldTex, ivec2(X.z, Y.x), 0);
    vec4 c2 = texelFetch(fieldTex, ivec2(X.y, Y.w), 0), c3 = texelFetch(fieldTex, ivec2(X.z, Y.w), 0);
    vec4 c = mean4(r1[1], r1[2], r2[1], r2[2]);
    // One texel on (h + 2): columns lo + 1 and lo + p + 1; one back (h - 2): lo - 1 and lo - 1 + p.
    vec4 xp = mean4(odd.x ? r1[2] : r1[3], r1[3], odd.x ? r2[2] : r2[3], r2[3]);
    vec4 xm = mean4(r1[0], odd.x ? r1[1] : r1[0], r2[0], odd.x ? r2[1] : r2[0]);
    vec4 yp = mean4(odd.y ? r2[1] : c2, odd.y ? r2[2] : c3, c2, c3);
    vec4 ym = mean4(c0, c1, odd.y ? r1[1] : c0, odd.y ? r1[2] : c1);
    fragColor = vec4(terms(c, xp, xm, yp, ym, fieldAt(physVTex, h), fieldTexel), 0.0);
}
#elif defined(FX_PHYS_ROWS)
// Field column x, grid row Y: the five points of the window's row.
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 a = vec4(0.0);
    float b = 0.0;
    for (int i = -2; i <= 2; ++i) {
        addTerms(a, b, texelFetch(termsTex, ivec2(2 * p.x + 3 * i + kMargin, p.y), 0).xyz, weight(i));
    }
    fragColor = a;
    fragColor1 = vec4(b, 0.0, 0.0, 0.0);
}
#else

void main() {
    vec2 e = fieldTexel;
    ivec2 p = ivec2(gl_FragCoord.xy);  // this texel of the fields
    vec4 F = texelFetch(fieldTex, p, 0);
    vec4 Pp = texelFetch(physTex, p, 0);
    vec4 Vp = texelFetch(physVTex, p, 0);

    // (sum gx gx, sum gx gy, sum gy gy, sum gx t) and sum gy t over the window.
    vec4 S = vec4(0.0);
    float Syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
#ifdef FX_PHYS_SUMS
        ivec2 r = ivec2(p.x, 2 * p.y + 3 * j + kMargin);
        vec4 a = texelFetch(rowsTex, r, 0);
        float b = texelFetch(rowsTex1, r, 0).x;
#else
        vec4 a = vec4(0.0);
        float b = 0.0;
        for (int i = -2; i <= 2; ++i) addTerms(a, b, windowTerms(2 * p + 3 * ivec2(i, j), e), weight(i));
#endif
        precise vec4 nS = S + a * weight(j);
        precise float nSyt = Syt + b * weight(j);
        S = nS;
        Syt = nSyt;
    }
    float Sxx = S.x, Sxy = S.y, Syy = S.z, Sxt = S.w;
    float tr = Sxx + Syy;
    float lambda = 0.02 * tr + 0.001;
    float det = (Sxx + lambda) * (Syy + lambda) - Sxy * Sxy;
    vec2 vn = -vec2((Syy + lambda) * Sxt - Sxy * Syt, (Sxx + lambda) * Syt - Sxy * Sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    vn *= smoothstep(0.03, 0.09, length(vn));
    float conf = smoothstep(20.0, 200.0, tr) * warm;

    vec2 nbr = vec2(0.0);
    float msum = 0.0;
    for (int k = 0; k < 8; ++k) {
        float an = 6.28318530718 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(an), sin(an)) * e * 2.5;
        float m = 0.3 + texture(fieldTex, q).g;
        nbr += m * texture(physTex, q).rg;
        msum += m;
    }
    nbr /= msum;

    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, conf * 0.6) * warm;
    vec2 acc = clamp((vel - Pp.rg) / dt, -6.0, 6.0);

    const float k = 101.0;
    float d = 2.0 * 0.35 * sqrt(k);
    vec2 sv = Vp.rg + (-k * Pp.ba - d * Vp.rg - acc * 3.0 * inertia) * dt;
    vec2 D = clamp(Pp.ba + sv * dt, -0.08, 0.08);
#ifdef FX_PHYS_SUMS
    fragColor = vec4(sv * warm, F.g, F.a);
    fragColor1 = vec4(vel, D * warm);
#else
    fragColor = stage < 0.5 ? vec4(sv * warm, F.g, F.a) : vec4(vel, D * warm);
#endif
}
#endif
