#version 410 core
// Motion field at field resolution (motionstep.glsl): four samples of the input per texel.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;

//@include motionstep.glsl

void main() {
    vec2 o = fieldTexel * 0.25;
    float Lc = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        Lc += lum(texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV).rgb);
    }
    Lc *= 0.25;
    fragColor = motionStep(Lc);
}
