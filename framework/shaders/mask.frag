#version 410 core
// Mask pass: per field texel, four samples of the input. r = share of samples on the subject,
// a = luma of the premultiplied input.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;  // 0 alpha, 1 luma key, 2 full frame
uniform float lumaKey;

//@include coverage.glsl

void main() {
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        vec4 col = texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV);
        vec3 s = col.a > 1e-4 ? col.rgb / col.a : vec3(0.0);
        float y = (0.299 * s.r + 0.587 * s.g + 0.114 * s.b) * col.a;  // over black
        m += coverageOf(col, y, mode, lumaKey);
        l += y;
    }
    fragColor = vec4(m * 0.25, 0.0, 0.0, l * 0.25);
}
