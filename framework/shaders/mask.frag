#version 410 core
// Mask pass: per field texel, four samples of the input. r = share of samples on the subject,
// a = luma of the premultiplied input. FX_MASK_MOTION: the motion field's step too, from the same
// four samples, into the second output (the motion pass's values, one draw instead of two).
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;  // 0 alpha, 1 luma key, 2 full frame
uniform float lumaKey;

//@include coverage.glsl
#ifdef FX_MASK_MOTION
layout(location = 1) out vec4 motionColor;
//@include motionstep.glsl
#endif

void main() {
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
#ifdef FX_MASK_MOTION
    float Lc = 0.0;
#endif
    for (int k = 0; k < 4; ++k) {
        vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        vec4 col = texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV);
        vec3 s = col.a > 1e-4 ? col.rgb / col.a : vec3(0.0);
        float y = (0.299 * s.r + 0.587 * s.g + 0.114 * s.b) * col.a;  // over black
        m += coverageOf(col, y, mode, lumaKey);
        l += y;
#ifdef FX_MASK_MOTION
        Lc += lum(col.rgb);
#endif
    }
    fragColor = vec4(m * 0.25, 0.0, 0.0, l * 0.25);
#ifdef FX_MASK_MOTION
    Lc *= 0.25;
    motionColor = motionStep(Lc);
#endif
}
