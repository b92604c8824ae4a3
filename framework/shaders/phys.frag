#version 410 core
// Body physics: optical flow of the soft mask (Lucas-Kanade, 5 x 5 window) drives a damped spring.
// Stage 0 writes (spring velocity, this frame's signal); stage 1 writes (flow velocity, displacement).
// The window's weights are separable, so its sums are made row by row: along x, then the rows
// along y. By default one draw sums the window in place and writes the stage `stage` asks for.
// In three steps instead:
//   FX_PHYS_TERMS: the window's terms once per point of the half-texel grid, the four points
//                  of a texel (one of each parity: even or odd along x, then along y) in one
//                  fragment, to four outputs,
//   FX_PHYS_ROWS:  those summed along x (two outputs), one draw for each parity of the row,
//   FX_PHYS_SUMS:  the rows summed along y; writes both stages, 0 to output 0, 1 to output 1.
//   FX_PHYS_RING:  before those, the two fields the sums' ring of eight points filters, in one
//                  texture (ringTex: the field's g, last frame's flow velocity in g, b): one
//                  filtered read a point in place of two, with the same weights and the same bits.
// The grid point (X, Y) (six half-texels of margin: X = h.x + 6) is the texel (X / 2, Y / 2) of the
// terms target of its parity (X & 1, Y & 1): the window's points lie 1.5 texels (3 half-texels)
// apart, so each of its reads knows the parity of the point it reads, and the points of one texel
// share the texels they lie between.
// Both ways do the same float operations in the same order, kept "precise" so that no draw fuses
// a multiply and an add where another does not: the same bits.
in vec2 uv;
#if defined(FX_PHYS_TERMS)
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 fragColor1;
layout(location = 2) out vec4 fragColor2;
layout(location = 3) out vec4 fragColor3;
#elif defined(FX_PHYS_SUMS) || defined(FX_PHYS_ROWS)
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
uniform sampler2D termsTex;     // the rows': the row's points at even X
uniform sampler2D termsOddTex;  // and at odd X
uniform sampler2D rowsTex;      // the sums': rows at even Y (two targets)
uniform sampler2D rowsTex1;
uniform sampler2D rowsOddTex;   // and at odd Y
uniform sampler2D rowsOddTex1;
uniform sampler2D ringTex;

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

// Six half-texels of margin, since the window reaches three texels beyond the field's edge.
// Window points lie 1.5 texels apart: 3 steps of the grid.
const int kMargin = 6;

#if defined(FX_PHYS_TERMS)
// windowTerms for the four points of texel q, one of each parity P, with the texels their reads of
// the field share fetched once. The point h = 2 q - kMargin + P lies at lo = h / 2 (rounded down)
// = q - kMargin / 2, between columns lo and lo + P; its five reads take the columns lo - 1 + i,
// i = 0 .. 2 + P (clamped as they clamp them), and the same rows: together, the 4 x 4 block at
// lo - 1 but its corners. t[i + 4 * j]: column lo - 1 + i, row lo - 1 + j.
// The field at the point of parity (px, py) between column lo - 1 + i and row lo - 1 + j (and the
// next ones where the parity is odd).
vec4 meanAt(vec4 t[16], int i, int j, int px, int py) {
    return mean4(t[i + 4 * j], t[i + px + 4 * j], t[i + 4 * (j + py)], t[i + px + 4 * (j + py)]);
}
// v: last frame's field at lo, (lo + 1, lo), (lo, lo + 1), lo + 1, clamped.
vec4 termsAt(vec4 t[16], vec4 v[4], int px, int py) {
    vec4 last = mean4(v[0], v[px], v[2 * py], v[px + 2 * py]);
    return vec4(terms(meanAt(t, 1, 1, px, py), meanAt(t, 2, 1, px, py), meanAt(t, 0, 1, px, py),
                      meanAt(t, 1, 2, px, py), meanAt(t, 1, 0, px, py), last, fieldTexel),
                0.0);
}
void main() {
    ivec2 lo = ivec2(gl_FragCoord.xy) - kMargin / 2;
    ivec2 top = textureSize(fieldTex, 0) - 1;
    ivec4 X = clamp(lo.x + ivec4(-1, 0, 1, 2), ivec4(0), ivec4(top.x));
    ivec4 Y = clamp(lo.y + ivec4(-1, 0, 1, 2), ivec4(0), ivec4(top.y));
    vec4 t[4 * 4];
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            bool corner = (i == 0 || i == 3) && (j == 0 || j == 3);
            if (!corner) t[i + 4 * j] = texelFetch(fieldTex, ivec2(X[i], Y[j]), 0);
        }
    }
    ivec2 topV = textureSize(physVTex, 0) - 1;
    ivec2 vlo = clamp(lo, ivec2(0), topV), vhi = clamp(lo + 1, ivec2(0), topV);
    vec4 v[4] = vec4[4](texelFetch(physVTex, vlo, 0), texelFetch(physVTex, ivec2(vhi.x, vlo.y), 0),
                        texelFetch(physVTex, ivec2(vlo.x, vhi.y), 0), texelFetch(physVTex, vhi, 0));
    fragColor = termsAt(t, v, 0, 0);
    fragColor1 = termsAt(t, v, 1, 0);
    fragColor2 = termsAt(t, v, 0, 1);
    fragColor3 = termsAt(t, v, 1, 1);
}
#elif defined(FX_PHYS_RING)
// Stored as read: both fields and this target are half floats of the same size.
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    fragColor = vec4(texelFetch(fieldTex, p, 0).g, texelFetch(physTex, p, 0).rg, 0.0);
}
#elif defined(FX_PHYS_ROWS)
// Field column x, a grid row of one parity: the five points of the window's row, at X = 2 x + 3 i
// + kMargin, i = -2 .. 2: even, odd, even, odd, even, texels x, x + 1, x + 3, x + 4, x + 6 of the
// row's two terms targets.
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 a = vec4(0.0);
    float b = 0.0;
    addTerms(a, b, texelFetch(termsTex, p, 0).xyz, weight(-2));
    addTerms(a, b, texelFetch(termsOddTex, p + ivec2(1, 0), 0).xyz, weight(-1));
    addTerms(a, b, texelFetch(termsTex, p + ivec2(3, 0), 0).xyz, weight(0));
    addTerms(a, b, texelFetch(termsOddTex, p + ivec2(4, 0), 0).xyz, weight(1));
    addTerms(a, b, texelFetch(termsTex, p + ivec2(6, 0), 0).xyz, weight(2));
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
        // The row Y = 2 y + 3 j + kMargin: even for even j, texel Y / 2 of its parity's targets.
        ivec2 r = ivec2(p.x, (2 * p.y + 3 * j + kMargin) >> 1);
        bool odd = (j & 1) != 0;
        vec4 a = odd ? texelFetch(rowsOddTex, r, 0) : texelFetch(rowsTex, r, 0);
        float b = odd ? texelFetch(rowsOddTex1, r, 0).x : texelFetch(rowsTex1, r, 0).x;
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
#ifdef FX_PHYS_SUMS
        vec4 both = texture(ringTex, q);
        float m = 0.3 + both.r;
        nbr += m * both.gb;
#else
        float m = 0.3 + texture(fieldTex, q).g;
        nbr += m * texture(physTex, q).rg;
#endif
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
