
// Main wrapper: body inertia around the effect's own main, then relief, motion reveal and the
// screen-anchored logo.

void main() {
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;
#if FX_GENERIC_INERTIA && !FX_SKY
    if (Inertia > 0.0) {
        // The body's displacement, low-passed once a frame at the field's resolution (BodyPhysics).
        vec2 Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        float dl = length(Dm);
        if (dl > 0.02) Dm = Dm * 0.02 / dl;
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif
    fxMainQorvix();
#if FX_MAKE_3D
    if (Studio_3D > 0.001)
        // The relief's saturation boost extrapolates: a colour near black can come out a hair below 0,
        // a saturated bright one above its alpha.
        fragColor = safePM(make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7));
#endif
#if FX_MOTION_REVEAL
    if (Motion_Mode > 0.5 && Motion > 0.001) {
        float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
        fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, clamp(Motion, 0.0, 1.0)));
    }
#endif
#if FX_BRAND
    fragColor = brandScreen(fragColor, uv0);
#endif
}
