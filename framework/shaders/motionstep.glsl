// The motion field's step at this field texel from Lc, the mean luma of the texel's four input
// samples: r = diffusing history, g = this frame's motion, b = luma (the reference of the next
// frame). Spliced into the motion pass and into the mask pass that draws the step with the mask.
uniform sampler2D prevTex;
uniform float sens;
uniform float decay;
uniform float warm;

//@include lum.glsl

vec4 motionStep(float Lc) {
    // This texel of last frame's field and its four neighbours (clamped to the edge), fetched.
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 top = textureSize(prevTex, 0) - 1;
    vec4 prev = texelFetch(prevTex, p, 0);
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(Lc - prev.b)) * warm;
    ivec2 dx = ivec2(1, 0), dy = ivec2(0, 1);
    float nb = 0.25 * (texelFetch(prevTex, min(p + dx, top), 0).r + texelFetch(prevTex, max(p - dx, 0), 0).r +
                       texelFetch(prevTex, min(p + dy, top), 0).r + texelFetch(prevTex, max(p - dy, 0), 0).r);
    float hist = max(raw, mix(prev.r, nb, 0.5) * decay);
    return vec4(hist, raw, Lc, 1.0);
}
