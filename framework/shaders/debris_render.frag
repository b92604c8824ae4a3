#version 410 core
// Debris composite: the effect's output with all 96 pieces drawn over it (or behind the performer),
// lit, in depth, with glow and a contact shadow on the floor. Premultiplied output.
// FX_TILE_LIST: each pixel visits only the pieces listed for its tile (same pixels, less work);
// FX_FIXED_SHAPE: the material's shape is a constant, so the other shapes compile away. (Its
// float values stay uniforms: as constants the compiler would regroup their products and round
// differently.)
// FX_EFFECT_ONLY: no piece at all, what the composite gives where no piece is listed (the effect's
// output, clamped as below), for the regions the tiled composite does not draw.
// FX_SHADOW_ONLY (with FX_TILE_LIST): floor shadows only, what the composite gives where no piece
// is listed as reaching the tile, for the regions that list shadows only.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D atlasTex;
uniform float ptime;
uniform float mLife;
uniform float mTwinkle;
uniform float mAdditive;
uniform float mQuant;
uniform float mFlutW;
//@include debris_reach.glsl
uniform sampler2D inputTexture;  // the effect's input, read for the performer's coverage
uniform vec2 maxUV;              // used part of the input texture
uniform float maskMode;          // 0 alpha, 1 luma key, 2 full frame
uniform float lumaKey;
#ifndef FX_FIXED_SHAPE
uniform int mShape;
#endif  // else the material's shape is a constant declared before this text
#ifdef FX_TILE_LIST
uniform sampler2D tileTex;        // per 16 x 16 tile: the pieces that may touch it, 24 bits per channel
uniform sampler2D shadowTileTex;  // per tile: the pieces whose floor shadow may fall on it
uniform vec2 tileOrigin;          // the viewport's origin in window pixels
#endif

//@include coverage.glsl
// The performer's coverage at p (uv, undisplaced): the effect's own mask (`maskAt` of the common
// library), the one that keeps the person in front of the floor.
float performerAt(vec2 p) { return coverageAt(p, int(maskMode + 0.5), lumaKey); }

//@include h21.glsl

// Un-premultiply, with a default where there is no coverage.
vec3 unpm(vec4 v, vec3 d) { return v.a > 1e-3 ? v.rgb / v.a : d; }

// atan defined everywhere.
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

vec4 atlasAt(vec2 tile, vec2 t) { return texture(atlasTex, (tile + t) / vec2(12.0, 8.0)); }

#ifdef FX_TILE_LIST
// Walks a piece list in index order: `bits` holds the word being walked (pieces base ... base + 23),
// `rest` the words not yet reached. False when the list is done. A software rasterizer runs a loop's
// body at least once for every block of pixels, even when each pixel's list is empty: one loop over
// the whole list pays that once, where a loop per word paid it four times.
bool nextListed(inout uint bits, inout int base, inout uvec3 rest, out int idx) {
    if (bits == 0u) {
        if (rest == uvec3(0u)) {
            idx = 0;
            return false;
        }
        for (int k = 0; k < 2 && rest.x == 0u; ++k) {
            rest = uvec3(rest.yz, 0u);
            base += 24;
        }
        bits = rest.x;
        rest = uvec3(rest.yz, 0u);
        base += 24;
    }
    idx = base + findLSB(bits);
    bits &= bits - 1u;
    return true;
}
#endif

// The darkest contact shadow so far at P on the floor, with that of the piece at tc (centre cp on
// screen, radius sz0, height y).
float withContactShadow(float floorShadow, vec2 P, vec2 cp, float sz0, float y, ivec2 tc) {
    float hgt = y - 0.03;
    if (hgt < 0.2 && uv.y < 0.08) {
        float lifeNow = texelFetch(s1Tex, tc, 0).r;
        vec2 sp = vec2(P.x - cp.x, (P.y - 0.03) * 5.0);
        floorShadow = max(floorShadow, exp(-dot(sp, sp) / max(sz0 * sz0 * 2.0, 1e-6)) *
                                           exp(-max(hgt, 0.0) * 12.0) * step(0.001, lifeNow) * 0.5);
    }
    return floorShadow;
}

void main() {
    vec4 f = texture(fxTex, uv);
    vec2 P = vec2(uv.x * aspect, uv.y);
    vec2 ctr = vec2(aspect * 0.5, 0.5);
    const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);
    vec4 front = vec4(0.0);
    vec4 back = vec4(0.0);
    float floorShadow = 0.0;
    vec3 glowF = vec3(0.0);
    vec3 glowB = vec3(0.0);
    bool shiny = mShape == 1 || mShape == 3 || mShape == 8;
    // Light bounced from the effect around the pixel: the same for every piece, read on first need.
    vec3 env = vec3(0.0);
    bool envRead = false;

#ifndef FX_EFFECT_ONLY
#ifdef FX_TILE_LIST
    ivec2 tileAt = ivec2(gl_FragCoord.xy - tileOrigin) / 16;
    // Floor shadows first, from their own list: a piece listed only for its shadow costs no more
    // than that (the darkest shadow wins, so the order does not matter).
    uvec4 list = uvec4(texelFetch(shadowTileTex, tileAt, 0));
    uint bits = list.x;
    uvec3 rest = list.yzw;
    int base = 0, idx;
    while (nextListed(bits, base, rest, idx)) {
        ivec2 tc = ivec2(idx, 0);
        PieceReach pr = pieceReach(tc, ctr);
        floorShadow = withContactShadow(floorShadow, P, pr.cp, pr.sz0, pr.S0.g, tc);
    }
#endif
#ifndef FX_SHADOW_ONLY
#ifdef FX_TILE_LIST
    // Then only the pieces the tile pass listed as reaching this pixel's 16 x 16 tile, in index order.
    list = uvec4(texelFetch(tileTex, tileAt, 0));
    bits = list.x;
    rest = list.yzw;
    base = 0;
    while (nextListed(bits, base, rest, idx)) {
#else
    for (int idx = 0; idx < 96; ++idx) {
#endif
        ivec2 tc = ivec2(idx, 0);
        float i = float(idx);
        PieceReach pr = pieceReach(tc, ctr);
        vec4 S0 = pr.S0, S2 = pr.S2, S3 = pr.S3;
        float persp = pr.persp, spd = pr.spd, sz0 = pr.sz0;
        vec2 cp = pr.cp, vP = pr.vP;
        vec2 dp0 = P - cp;

#ifndef FX_TILE_LIST
        floorShadow = withContactShadow(floorShadow, P, cp, sz0, S0.g, tc);
#endif

        // Reach: nothing further for a piece that cannot touch this pixel.
        if (dot(dp0, dp0) > pr.ext * pr.ext) continue;
        vec4 S1 = texelFetch(s1Tex, tc, 0);
        if (S1.r <= 0.0) continue;

        float age = (1.0 - S1.r) * mLife;
        float ph = S2.g;
        float endB = 1.0 - smoothstep(0.0, 0.5, S1.r);
        float sz = sz0 * (1.0 + mExpand * (1.0 - S1.r)) * (1.0 + 0.35 * endB);

        // Flutter.
        vec2 dp = dp0 - vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * persp;

        // Motion blur over one frame of shutter.
        float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
        if (spd > 1e-4 && mShape != 3 && mShape != 6) {
            vec2 e = vP / spd;
            dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
        }

        // Snap to a grid of the piece's own size.
        if (mQuant > 0.5) {
            float q = max(sz, 0.004);
            dp = P - (floor(cp / q) + 0.5) * q;
        }

        float ang = S1.b + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * age + ph * 1.3) : 0.0);
        float tilt = S3.b + (mFlutW > 0.0 ? 0.9 * sin(mFlutW * 0.7 * age + ph) : 0.0);
        float ct = cos(tilt);
        float fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);
        float ca = cos(ang);
        float sa = sin(ang);
        vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
        vec2 lf = vec2(l.x / fore, l.y);

        vec3 n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
        float dif = abs(dot(n, Lk));
        float backside = ct < 0.0 ? 0.62 : 1.0;

        if (!envRead) {
            vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0)) +
                        texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
            env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
            envRead = true;
        }

        float m = 0.0;
        float emissive = 0.0;
        float thick = 0.0;
        vec2 tile = vec2(float(idx % 12), float(idx / 12));
        vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
        vec4 pc;
        if (mShape == 0) {
            // Irregular fragment.
            float th = satan(lf.y, lf.x);
            float rr = 0.72 + 0.14 * sin(th * 3.0 + ph) + 0.08 * sin(th * 5.0 + ph * 1.7);
            float r = length(lf);
            m = 1.0 - smoothstep(rr - 0.06, rr, r);
            thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
            pc = atlasAt(tile, tuv);
        } else if (mShape == 1) {
            // Cut polygon of 3 to 5 sides.
            float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
            float th = satan(lf.y, lf.x) + ph;
            float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
            float r = length(lf);
            m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
            thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
            pc = atlasAt(tile, tuv);
            pc.rgb += 0.3 * thick * pc.a;
        } else if (mShape == 2) {
            // Leaf.
            float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
            m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * step(abs(lf.y), 1.0);
            thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
            pc = atlasAt(tile, tuv);
            pc.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
            pc.rgb += vec3(0.12, 0.14, 0.05) * exp(-lf.x * lf.x * 90.0) * pc.a;
        } else if (mShape == 3) {
            // Drop: a small clear sphere, stretched along its path.
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
            float r = length(q);
            m = 1.0 - smoothstep(0.85, 1.0, r);
            pc = atlasAt(tile, vec2(0.5));
            vec3 body = unpm(pc, vec3(0.6));
            vec3 nd = vec3(q * 0.9, sqrt(max(1.0 - dot(q, q) * 0.81, 0.0)));
            float fr = pow(1.0 - nd.z, 3.0);
            vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr);
            col += vec3(1.0) * pow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) * 1.6;
            pc = vec4(col, 0.85 + 0.15 * fr);
            n = nd;
            dif = 1.0;
            backside = 1.0;
        } else if (mShape == 4) {
            // Cloud of three soft lobes rolling around each other.
            float rot = age * (0.6 + 0.4 * fract(ph));
            vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
            vec2 o2 = vec2(cos(ph * 1.7 - rot), sin(ph * 1.7 - rot)) * 0.4;
            float r = length(l);
            m = (exp(-r * r * 2.2) + 0.7 * exp(-dot(l - o1, l - o1) * 3.0) + 0.6 * exp(-dot(l - o2, l - o2) * 3.5)) * 0.32;
            pc = atlasAt(tile, clamp(l * 0.15 + 0.5, 0.02, 0.98));
            pc = vec4(unpm(pc, vec3(0.5)), 1.0);
            emissive = mAdditive;
        } else if (mShape == 5) {
            // Point of light: a core with a four-point star.
            float r = length(l);
            float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + ph * 5.0);
            m = (exp(-r * r * 14.0) +
                 (exp(-abs(l.x) * 22.0) * exp(-l.y * l.y * 1.5) + exp(-abs(l.y) * 22.0) * exp(-l.x * l.x * 1.5)) * 0.5) *
                mix(1.0, tw, mTwinkle);
            pc = atlasAt(tile, vec2(0.5));
            pc = vec4(mix(unpm(pc, vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
            emissive = 1.0;
        } else if (mShape == 6) {
            // Spark streak: white, then orange, then red as it cools.
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            float len = 1.0 + mStretch * spd * 14.0 + blurLen;
            float along = clamp(q.x / len, -1.0, 0.3);
            m = exp(-q.y * q.y * 6.0) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len));
            m *= mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + ph * 7.0), mTwinkle);
            pc = atlasAt(tile, vec2(0.5));
            float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
            pc = vec4(mix(mix(unpm(pc, vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8, vec3(1.0, 0.35, 0.08),
                          cool * 0.6),
                      1.0);
            emissive = 1.0;
        } else if (mShape == 7) {
            // Grain.
            m = 1.0 - smoothstep(0.7, 1.0, length(l));
            pc = atlasAt(tile, vec2(0.5));
            pc = vec4(unpm(pc, vec3(0.7)) * (0.8 + 0.4 * h21(vec2(i, 3.0))), 1.0);
        } else {
            // Square pixel, flickering 15 times a second.
            if (h21(vec2(i, floor(ptime * 15.0))) < 0.18) continue;
            vec2 lq = dp / sz;
            m = step(max(abs(lq.x), abs(lq.y)), 0.7);
            thick = step(0.55, max(abs(lq.x), abs(lq.y))) * 0.4;
            pc = atlasAt(tile, clamp(lq * 0.5 + 0.5, 0.02, 0.98));
        }

        // Lighting.
        if (emissive < 0.5 && mShape != 3) {
            vec3 alb = unpm(pc, vec3(0.5));
            float nearFloor = exp(-max(S0.g - 0.03, 0.0) * 10.0);
            vec3 floorBounce = unpm(texture(fxTex, vec2(uv.x, 0.04)), env) * 0.25 * nearFloor;
            vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
            col = mix(col, col * 0.55, thick);
            if (shiny) col += vec3(1.0) * pow(max(dot(reflect(-Lk, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8;
            pc = vec4(min(col, vec3(1.0)) * pc.a, pc.a);
        }

        // Variety.
        pc.rgb *= 0.72 + 0.56 * fract(ph * 3.17);

        if (mShape == 4) {
            float grow = 1.0 + mExpand * (1.0 - S1.r);
            m /= grow * grow;
        } else if (mShape == 5) {
            m += 0.18 / (1.0 + dot(l, l) * 10.0);
        }

        // End of life: the edges melt into a blur, then fade.
        float rb = length(lf);
        float blob = exp(-rb * rb * 1.6) * 0.85;
        m = mix(m, min(m, blob) + blob * 0.35, endB) * (1.0 - 0.85 * endB);

        // Depth.
        float dz = S3.r;
        float dof = clamp(abs(dz) * 0.35, 0.0, 0.6);
        m *= 1.0 - dof * 0.35;
        if (dz > 0.0) pc.rgb *= 1.0 - clamp(dz * 0.18, 0.0, 0.45);
        m *= smoothstep(0.0, 0.3, S1.r) / (1.0 + blurLen * 0.3);

        if (m <= 0.001) continue;

        bool inFront = dz < -0.05;
        if (emissive > 0.0) {
            if (inFront) glowF += pc.rgb * m * emissive;
            else glowB += pc.rgb * m * emissive;
            pc *= 1.0 - emissive;
        }
        pc *= m;
        if (inFront) front = pc + front * (1.0 - pc.a);
        else back = pc + back * (1.0 - pc.a);
    }
#endif  // FX_SHADOW_ONLY
#endif  // FX_EFFECT_ONLY

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind = behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    // Behind the performer: hidden by its coverage alone; elsewhere over the floor, the text and
    // the background, whatever their alpha.
    if (behind != vec4(0.0)) behind *= 1.0 - performerAt(uv);
    vec4 res = behind + f * (1.0 - behind.a);
    vec4 infront = front + gF * (1.0 - front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    o.a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}
