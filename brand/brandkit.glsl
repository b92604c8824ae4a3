// ---------------------------------------------------------------- brand kit
// Text lines from the brand atlas and the user's logo. Set by the branding layer; in effects
// without it every uniform stays zero, so no line exists and no logo is drawn.
uniform sampler2D brandTex;   // one line per row: coverage, distance to the ink, widest outline
uniform vec4 brandRow[80];    // x used u width, y v top, z v bottom, w width in line heights
uniform int brandLines;
uniform vec4 brandLetters[80];  // x beats since the row's line showed, y its letter count
uniform sampler2D brandLogo;  // premultiplied, mipmapped
uniform vec4 brandLogoInfo;   // x loaded, y aspect, z placement, w opacity
uniform vec4 brandLogoPos;    // x, y offsets, z size, w texture height in texels
// The font's alphabet (Branded::brandAlphabet): a row like the atlas's in a texture of its own, x its u
// width, y its letter count, w its width in line heights. The letters' pen cells of every row, the
// alphabet's on the last line (brandLetterCell).
uniform sampler2D brandAlphabetTex;
uniform vec4 brandAlphabet;
uniform sampler2D brandExtents;

float brandW(int k) { return (k >= 0 && k < brandLines) ? brandRow[k].w : 0.0; }
// Atlas texels per line height (the row height; 0 without the line).
float brandLineTexels(int k) {
    return (k >= 0 && k < brandLines) ? (brandRow[k].z - brandRow[k].y) * float(textureSize(brandTex, 0).y) : 0.0;
}
// Line k read at one level (log2 of the texels a read stands for; 0 and below: the texels
// themselves, magnified bilinearly). Each row has its own reduced levels, down to one texel high; a
// read keeps half a texel of the coarser level it blends inside the row, so it never takes in the
// neighbouring line. Made once, read at many places (brandLineInk).
struct BrandLineRead {
    vec4 row;    // the line's metrics; w < 0 for no line
    float lod;   // clamped to the row's levels
    vec2 v;      // the v range reads keep to
};
BrandLineRead brandReadOf(vec4 r, float texH, float lod) {
    float rowTexels = (r.z - r.y) * texH;
    lod = clamp(lod, 0.0, log2(max(rowTexels, 1.0)));
    float inset = min(0.5 * exp2(ceil(lod)), 0.5 * rowTexels) / texH;
    return BrandLineRead(r, lod, vec2(r.y + inset, r.z - inset));
}
BrandLineRead brandLineAt(int k, float lod) {
    if (k < 0 || k >= brandLines) return BrandLineRead(vec4(0.0, 0.0, 0.0, -1.0), 0.0, vec2(0.0));
    return brandReadOf(brandRow[k], float(textureSize(brandTex, 0).y), lod);
}
// The alphabet read as a line (at most the levels it has).
BrandLineRead brandAlphabetAt(float lod) {
    return brandReadOf(vec4(brandAlphabet.x, 0.0, 1.0, brandAlphabet.w), float(textureSize(brandAlphabetTex, 0).y), lod);
}
// Where letter i's pen cell of line k starts and ends along it (line heights; k < 0: the
// alphabet's); (0, 0) past its letters.
vec2 brandLetterCell(int k, int i) {
    ivec2 size = textureSize(brandExtents, 0);
    return texelFetch(brandExtents, ivec2(clamp(i, 0, size.x - 1), k < 0 ? size.y - 1 : clamp(k, 0, size.y - 1)), 0).rg;
}
vec2 brandRowUV(vec4 r, vec2 q) { return vec2(q.x / max(r.w, 1e-4) * r.x, mix(r.z, r.y, q.y)); }
// Coverage of the line at q (the bounds of brandInk).
float brandLineInk(BrandLineRead b, vec2 q) {
    if (q.y < 0.0 || q.y > 1.0 || q.x < 0.0 || q.x > b.row.w) return 0.0;
    vec2 t = brandRowUV(b.row, q);
    return textureLod(brandTex, vec2(t.x, clamp(t.y, b.v.x, b.v.y)), b.lod).r;
}
// Coverage of the line at q (x) and of its outline (y), width times an eighth of a line height
// wide, read in one fetch over a footprint of foot line heights. Green falls from 1 on the ink to 0
// a quarter of a line height away (beyond the line's ends, top and bottom the distance grows by
// the overshoot);
// blue is the coverage of the widest outline. A footprint a texel or so wide cuts the outline where
// its distance is reached; one wider than the outline takes the share of it the outline covers,
// between the ink's (width 0) and the widest outline's.
// The same from the line's texel at q clamped into the line (brandLineTexel), read by the caller.
vec2 brandInkOutlineOf(BrandLineRead b, vec2 q, vec3 cdg, float width, float foot) {
    const float kReach = 0.25, kWidest = 0.125;
    float over = max(max(-q.x, q.x - b.row.w), 0.0) + max(max(-q.y, q.y - 1.0), 0.0);
    if (over > kWidest + foot || b.row.w < 0.0) return vec2(0.0);
    float ink = over > 0.0 ? 0.0 : cdg.r;
    float sharp = clamp((width * kWidest - (1.0 - cdg.g) * kReach - over) / max(foot, 1e-6) + 0.5, 0.0, 1.0);
    float area = mix(ink, over > 0.0 ? max(cdg.b - over / kWidest, 0.0) : cdg.b, width);
    return vec2(ink, max(ink, mix(sharp, area, clamp(foot * 2.0 / kWidest - 1.0, 0.0, 1.0))));
}
vec2 brandLineInkOutline(BrandLineRead b, vec2 q, float width, float foot) {
    const float kWidest = 0.125;
    float over = max(max(-q.x, q.x - b.row.w), 0.0) + max(max(-q.y, q.y - 1.0), 0.0);
    if (over > kWidest + foot || b.row.w < 0.0) return vec2(0.0);
    vec2 t = brandRowUV(b.row, vec2(clamp(q.x, 0.0, b.row.w), clamp(q.y, 0.0, 1.0)));
    return brandInkOutlineOf(b, q, textureLod(brandTex, vec2(t.x, clamp(t.y, b.v.x, b.v.y)), b.lod).rgb, width, foot);
}
// The line's texel at q (clamped into the line): coverage, distance, widest outline, and in alpha
// the place along the line of the letter there ((i + 0.5) / n, filtered like the rest).
vec2 brandTexelUV(BrandLineRead b, vec2 q) {
    vec2 t = brandRowUV(b.row, vec2(clamp(q.x, 0.0, max(b.row.w, 0.0)), clamp(q.y, 0.0, 1.0)));
    return vec2(t.x, clamp(t.y, b.v.x, b.v.y));
}
vec4 brandLineTexel(BrandLineRead b, vec2 q) { return textureLod(brandTex, brandTexelUV(b, q), b.lod); }
// The place along the line of the letter at q (brandLineTexel's alpha) from one texel: the nearest
// of the nearest level, unfiltered (a quarter of the filtered read's work, for a value that is the
// same down a letter's whole column).
float brandLinePlace(BrandLineRead b, vec2 q) {
    int level = int(b.lod + 0.5);
    ivec2 size = textureSize(brandTex, level);
    ivec2 at = ivec2(brandTexelUV(b, q) * vec2(size));
    return texelFetch(brandTex, clamp(at, ivec2(0), size - 1), level).a;
}
// The same of the alphabet (b from brandAlphabetAt).
vec4 brandAlphabetTexel(BrandLineRead b, vec2 q) { return textureLod(brandAlphabetTex, brandTexelUV(b, q), b.lod); }
float brandInk(int k, vec2 q) {
    if (k < 0 || k >= brandLines) return 0.0;
    return brandLineInk(brandLineAt(k, textureQueryLod(brandTex, brandRowUV(brandRow[k], q)).x), q);
}
// brandInk at an explicit level, for callers that know their footprint: inside per-pixel branches
// implicit derivatives are undefined, and they jump where a pattern wraps.
float brandInkLod(int k, vec2 q, float lod) { return brandLineInk(brandLineAt(k, lod), q); }
float brandText(int k, vec2 P, vec2 org, float h) { return brandInk(k, (P - org) / h); }
float brandL(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org, h); }
float brandR(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org - vec2(brandW(k) * h, 0.0), h); }
float brandC(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org - vec2(brandW(k) * h * 0.5, 0.0), h); }
float brandLB(int k, vec2 P, vec2 org, float h, float b) {
    if (b > 0.0) return max(brandL(k, P, org, h), brandL(k, P - vec2(b * 0.075 * h, 0.0), org, h));
    return brandL(k, P, org, h);
}
float brandRB(int k, vec2 P, vec2 org, float h, float b) {
    if (b > 0.0) return max(brandR(k, P, org, h), brandR(k, P + vec2(b * 0.075 * h, 0.0), org, h));
    return brandR(k, P, org, h);
}

// FX_BRAND_LOGO 0: built for frames that draw no logo (none loaded, or placed "Off").
#if FX_BRAND_LOGO
bool brandHasLogo() { return brandLogoInfo.x > 0.5; }
bool brandWithText() { return brandLogoInfo.x > 0.5 && int(brandLogoInfo.z + 0.5) == 1; }
#else
bool brandHasLogo() { return false; }
bool brandWithText() { return false; }
#endif
float brandLogoAsp() { return max(brandLogoInfo.y, 0.05); }
vec4 brandLogoPML(vec2 q, float lod) {
#if FX_BRAND_LOGO
    if (brandLogoInfo.x < 0.5 || q.x < 0.0 || q.x > 1.0 || q.y < 0.0 || q.y > 1.0) return vec4(0.0);
    return textureLod(brandLogo, vec2(q.x, 1.0 - q.y), lod) * brandLogoInfo.w;
#else
    return vec4(0.0);
#endif
}
float brandLogoLod(float h) { return max(0.0, log2(max(brandLogoPos.w, 1.0) / max(h * resolution.y, 1.0))); }
vec4 brandLogoPM(vec2 q) { return brandLogoPML(q, 0.0); }
vec4 brandLogoAt(vec2 P, vec2 org, float h) {
    return brandLogoPML((P - org) / vec2(h * brandLogoAsp(), h), brandLogoLod(h));
}
float brandLogoGap(float h) {
    return brandWithText() ? h * 1.25 * brandLogoPos.z * brandLogoAsp() + h * 0.35 : 0.0;
}
vec4 brandLogoBeside(vec2 P, vec2 textOrg, float h) {
    if (!brandWithText()) return vec4(0.0);
    float lh = h * 1.25 * brandLogoPos.z;
    vec2 org = vec2(textOrg.x - brandLogoGap(h), textOrg.y + (h - lh) * 0.5) + brandLogoPos.xy * h * 3.0;
    return brandLogoAt(P, org, lh);
}
vec4 brandLogoAfter(vec2 P, vec2 textOrg, float h, float textW) {
    if (!brandWithText()) return vec4(0.0);
    float lh = h * 1.25 * brandLogoPos.z;
    return brandLogoAt(P, vec2(textOrg.x + textW + h * 0.35, textOrg.y + (h - lh) * 0.5) + brandLogoPos.xy * h * 3.0, lh);
}
vec4 brandScreen(vec4 c, vec2 uv) {
#if FX_BRAND_LOGO
    int pl = int(brandLogoInfo.z + 0.5);
    if (brandLogoInfo.x < 0.5 || pl < 2) return c;
    float A = ASPECT();
    float h = 0.16 * brandLogoPos.z;
    float w = h * brandLogoAsp();
    if (w > A * 0.92) {
        h = h * A * 0.92 / w;
        w = A * 0.92;
    }
    const float m = 0.045;
    vec2 org;
    if (pl == 2) org = vec2(m, 1.0 - m - h);
    else if (pl == 3) org = vec2(A - m - w, 1.0 - m - h);
    else if (pl == 4) org = vec2(m, m);
    else if (pl == 5) org = vec2(A - m - w, m);
    else org = vec2((A - w) * 0.5, (1.0 - h) * 0.5);
    org += brandLogoPos.xy * vec2(A, 1.0);
    vec4 l = brandLogoAt(toP(uv), org, h);
    return l + c * (1.0 - l.a);
#else
    return c;
#endif
}
