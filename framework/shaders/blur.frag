#version 410 core
// Separable field blur. Pass 0 (horizontal) blurs r into g (sigma 2) and b (sigma 12, stride 3);
// pass 1 (vertical) blurs those g and b further.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;

void main() {
    vec4 ctr = texture(src, uv);
    bool second = passIndex > 0.5;
    float small = 0.0, smallW = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 t = texture(src, uv + dir * float(i));
        small += w * (second ? t.g : t.r);
        smallW += w;
    }
    float large = 0.0, largeW = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 t = texture(src, uv + dir * float(i) * 3.0);
        large += w * (second ? t.b : t.r);
        largeW += w;
    }
    fragColor = vec4(ctr.r, small / smallW, large / largeW, ctr.a);
}
