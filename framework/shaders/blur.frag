#version 410 core
// Separable field blur. Pass 0 (horizontal) blurs r into g (sigma 2) and b (sigma 12, stride 3);
// pass 1 (vertical) blurs those g and b further. Every tap is a texel of the source (clamped to
// the edge), so it is fetched, not filtered.
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;  // one texel along the blur: (1, 0) or (0, 1)
uniform float passIndex;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 step = ivec2(dir);
    ivec2 top = textureSize(src, 0) - 1;
    vec4 ctr = texelFetch(src, p, 0);
    bool second = passIndex > 0.5;
    float small = 0.0, smallW = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 t = texelFetch(src, clamp(p + step * i, ivec2(0), top), 0);
        small += w * (second ? t.g : t.r);
        smallW += w;
    }
    float large = 0.0, largeW = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 t = texelFetch(src, clamp(p + step * (3 * i), ivec2(0), top), 0);
        large += w * (second ? t.b : t.r);
        largeW += w;
    }
    fragColor = vec4(ctr.r, small / smallW, large / largeW, ctr.a);
}
