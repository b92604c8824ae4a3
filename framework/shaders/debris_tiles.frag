#version 410 core
// Piece lists of the debris composite: per 16 x 16 tile of the viewport, the pieces whose reach
// can touch a pixel of the tile, or whose floor shadow can; bit i of the list is piece i, 24 bits
// per channel. A superset of what the composite's own reach test keeps, so the picture is the same.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float lastDt;
uniform float aspect;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;
uniform vec2 viewSize;

void main() {
    vec2 t = floor(gl_FragCoord.xy);
    vec2 lo = t * 16.0 / viewSize;
    vec2 hi = (t * 16.0 + 16.0) / viewSize;
    vec2 Plo = vec2(lo.x * aspect, lo.y);
    vec2 Phi = vec2(hi.x * aspect, hi.y);
    vec2 ctr = vec2(aspect * 0.5, 0.5);
    const float DCAM = 2.0;
    bool shadowRows = lo.y < 0.08;
    vec4 words = vec4(0.0);
    for (int idx = 0; idx < 96; ++idx) {
        ivec2 tc = ivec2(idx, 0);
        if (texelFetch(s1Tex, tc, 0).r <= 0.0) continue;  // dead: neither drawn nor shadowing
        vec4 S0 = texelFetch(s0Tex, tc, 0);
        vec4 S2 = texelFetch(s2Tex, tc, 0);
        vec4 S3 = texelFetch(s3Tex, tc, 0);
        float persp = DCAM / max(DCAM + S3.r, 0.35);
        vec2 cp = ctr + (vec2(S0.r * aspect, S0.g) - ctr) * persp;
        vec2 vP = vec2(S0.b * aspect, S0.a) * persp;
        float spd = length(vP);
        float sz0 = S2.r * persp;
        float ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + spd * lastDt * 1.5;
        vec2 d = max(max(Plo - cp, cp - Phi), vec2(0.0));
        bool take = !(dot(d, d) > ext * ext * 1.001 + 1e-7) || (shadowRows && S0.g - 0.03 < 0.2);
        if (take) {
            int w = idx / 24;
            words[w] += exp2(float(idx - w * 24));
        }
    }
    fragColor = words;
}
