// The performer's coverage: how much of an input pixel is the person. The one key of the system,
// spliced at build time into the mask pass, the common library (maskAt) and the debris composite.
// mode: 0 the pixel's alpha, 1 a soft key on its luma over black (a nearly transparent pixel keys
// like black), 2 the whole frame. c is premultiplied.
float coverageOf(vec4 c, float lumaOverBlack, int mode, float key) {
    if (mode == 2) return 1.0;
    if (mode == 1) return smoothstep(key - 0.04, key + 0.04, lumaOverBlack) * step(1e-4, c.a);
    return c.a;
}
// The coverage at p (uv) of the input: inputTexture, of which maxUV is used.
float coverageAt(vec2 p, int mode, float key) {
    if (mode == 2) return 1.0;
    vec4 c = texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV);
    return coverageOf(c, dot(c.rgb, vec3(0.299, 0.587, 0.114)), mode, key);
}
