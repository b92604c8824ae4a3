#version 410 core
// Piece lists of the debris composite, per 16 x 16 tile of the viewport: output 0 the pieces whose
// reach can touch a pixel of the tile, output 1 those whose floor shadow can; bit i of a list is
// piece i, 24 bits per channel. Supersets of what the composite's own tests keep, so the picture
// is the same. Drawn a quad per piece over the tiles it may touch (debris_tiles.vert), each tile
// deciding that piece and adding its bit: the pass adds up what every piece writes (the lists are
// cleared first; sums of distinct powers of two below 2^24 are exact in floats, in any order).
flat in int piece;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 shadowList;
uniform float mFlutW;
uniform int mShape;
uniform vec2 viewSize;
//@include debris_reach.glsl

// Whether the box lo ... hi meets the rectangle around c with half sides a along the unit vector e
// and b across it (separating axes; grown by a small margin so that rounding keeps it a superset).
bool boxMeetsRect(vec2 lo, vec2 hi, vec2 c, vec2 e, float a, float b) {
    vec2 h = (hi - lo) * 0.5;
    vec2 d = c - (lo + hi) * 0.5;
    vec2 n = vec2(-e.y, e.x);
    a = a * 1.01 + 1e-6;
    b = b * 1.01 + 1e-6;
    return abs(d.x) <= h.x + a * abs(e.x) + b * abs(n.x) && abs(d.y) <= h.y + a * abs(e.y) + b * abs(n.y) &&
           abs(dot(d, e)) <= a + h.x * abs(e.x) + h.y * abs(e.y) && abs(dot(d, n)) <= b + h.x * abs(n.x) + h.y * abs(n.y);
}

// A spark is a thin streak behind its head: it can only cover pixels within 1.08 of its size across
// its path and from len sizes behind to 0.3 len ahead; near its end it melts into a round blob of
// radius 2.1 sizes. Flutter moves it sideways by at most the flutter's reach.
bool sparkMeetsBox(vec2 lo, vec2 hi, vec2 cp, vec2 vP, float spd, float sz0, float life, float persp) {
    float endB = life < 0.51 ? 1.0 : 0.0;
    float sz = sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
    float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
    float len = 1.0 + mStretch * spd * 14.0 + blurLen;
    vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
    float blob = 2.1 * endB;
    float behind = max(len, blob), ahead = max(0.3 * len, blob);
    float shift = abs(mFlutA / max(mFlutW, 1e-3)) * persp;
    vec2 c = cp + e * (sz * (ahead - behind) * 0.5);
    return boxMeetsRect(lo - shift, hi + shift, c, e, sz * (ahead + behind) * 0.5, sz * max(1.08, blob));
}

// Whether a piece's floor shadow (centre x cx, radius sz0) can darken a pixel between x lo and hi.
// The shadow falls off as exp(-dx * dx / (2 sz0 * sz0)) across: from 120 on, that is below the
// smallest float there is, so the composite's shadow comes out exactly 0 for the pixel and the piece
// need not be listed.
bool shadowCanReach(float lo, float hi, float cx, float sz0) {
    float dx = max(max(lo - cx, cx - hi), 0.0);
    return dx * dx <= 120.0 * max(sz0 * sz0 * 2.0, 1e-6);
}

void main() {
    int idx = piece;
    ivec2 tc = ivec2(idx, 0);
    if (texelFetch(s1Tex, tc, 0).r <= 0.0) discard;  // dead: neither drawn nor shadowing
    vec2 t = floor(gl_FragCoord.xy);
    vec2 lo = t * 16.0 / viewSize;
    vec2 hi = (t * 16.0 + 16.0) / viewSize;
    vec2 Plo = vec2(lo.x * aspect, lo.y);
    vec2 Phi = vec2(hi.x * aspect, hi.y);
    vec2 ctr = vec2(aspect * 0.5, 0.5);
    bool shadowRows = lo.y < 0.08;
    PieceReach pr = pieceReach(tc, ctr);
    vec2 d = max(max(Plo - pr.cp, pr.cp - Phi), vec2(0.0));
    bool reach = !(dot(d, d) > pr.ext * pr.ext * 1.001 + 1e-7);
    if (reach && mShape == 6) reach = sparkMeetsBox(Plo, Phi, pr.cp, pr.vP, pr.spd, pr.sz0, texelFetch(s1Tex, tc, 0).r, pr.persp);
    bool shadow = shadowRows && pr.S0.g - 0.03 < 0.2 && shadowCanReach(Plo.x, Phi.x, pr.cp.x, pr.sz0);
    if (!reach && !shadow) discard;
    int w = idx / 24;
    vec4 word = vec4(equal(ivec4(0, 1, 2, 3), ivec4(w))) * exp2(float(idx - w * 24));
    fragColor = reach ? word : vec4(0.0);
    shadowList = shadow ? word : vec4(0.0);
}
