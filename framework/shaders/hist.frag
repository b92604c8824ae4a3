#version 410 core
// Motion history: r = fading, spreading trail of moving pixels, g = this frame's motion.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform sampler2D histTex;
uniform vec2 texel;
uniform float thr;
uniform float decay;
uniform float warm;

//@include lum.glsl

float moving(vec2 q) {
    vec4 c = texture(curTex, q);
    vec4 p = texture(prevTex, q);
    return max(abs(lum(c.rgb) - lum(p.rgb)), abs(c.a - p.a) * 0.8) >= thr ? 1.0 : 0.0;
}

void main() {
    float n = 0.0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) n += moving(uv + vec2(float(i), float(j)) * texel);
    float raw = smoothstep(2.5, 5.0, n) * warm;
    vec2 dx = vec2(2.0 * texel.x, 0.0);
    vec2 dy = vec2(0.0, 2.0 * texel.y);
    float spread = 0.5 * texture(histTex, uv).r +
                   0.125 * (texture(histTex, uv + dx).r + texture(histTex, uv - dx).r +
                            texture(histTex, uv + dy).r + texture(histTex, uv - dy).r);
    // The trail is stored in 8 bits: x * decay rounds back to x wherever x * (1 - decay) is below
    // half a step (below 50/255 at a decay of 0.99), so every trail would stick there for good. It
    // falls by at least one step a frame instead, and reaches 0.
    float trail = max(raw, min(spread * decay, spread - 1.0 / 255.0));
    fragColor = vec4(trail, raw, 0.0, 1.0);
}
