#version 410 core
// Input stabilisation: steadies the alpha matte over time; keeps the last colour under a fading alpha.
// The target is 8-bit. FX_STAB_TEXELS: the form for a target of the input's own size.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main() {
#ifdef FX_STAB_TEXELS
    // The target is the input's size: each pixel is a texel of both textures, read as it is (a
    // filter at the texel's centre reads the same texel).
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 cur = texelFetch(inputTexture, p, 0);
    vec4 prev = texelFetch(prevTex, p, 0);
#else
    vec4 cur = texture(inputTexture, uv);
    vec4 prev = texture(prevTex, uv);
#endif
    float d = cur.a - prev.a;
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(d)), 0.0, 1.0);
    // At least one 8-bit step towards the current alpha: rounding never holds a fading matte still.
    float alpha = warm > 0.5 ? prev.a + sign(d) * max(k * abs(d), min(abs(d), 1.0 / 255.0)) : cur.a;
    // The current colour where its alpha carries one, else the kept colour; a faint pixel's colour
    // only ever under an alpha no larger than its own (no colour blown up from a few 1/255).
    vec4 keep = cur.a > 0.02 || cur.a >= prev.a ? cur : prev;
    vec3 colour = keep.a > 0.0 ? keep.rgb / keep.a : vec3(0.0);
    fragColor = vec4(colour * alpha, alpha);
}
