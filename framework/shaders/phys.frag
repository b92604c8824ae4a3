#version 410 core
// Body physics: optical flow of the soft mask (Lucas-Kanade, 5 x 5 window) drives a damped spring.
// Stage 0 writes (spring velocity, this frame's signal); stage 1 writes (flow velocity, displacement).
// With FX_PHYS_BOTH one draw writes both: stage 0 to output 0, stage 1 to output 1.
// With FX_PHYS_SUMS (which writes both too) the window's sums are not made here: they are read
// from the rows pass (phys_rows.frag, over the terms of phys_terms.frag) and summed along y.
#ifdef FX_PHYS_SUMS
#define FX_PHYS_BOTH
#endif
in vec2 uv;
#ifdef FX_PHYS_BOTH
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 fragColor1;
#else
out vec4 fragColor;
#endif
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform float stage;
#ifdef FX_PHYS_SUMS
uniform sampler2D rowsTex;
uniform sampler2D rowsTex1;
#endif

float sig(vec2 q) {
    vec4 f = texture(fieldTex, q);
    return 0.75 * f.g + 0.25 * f.a;
}

void main() {
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);

    float Sxx = 0.0, Sxy = 0.0, Syy = 0.0, Sxt = 0.0, Syt = 0.0;
#ifdef FX_PHYS_SUMS
    ivec2 p = ivec2(gl_FragCoord.xy);
    for (int j = -2; j <= 2; ++j) {
        ivec2 r = ivec2(p.x, 2 * p.y + 3 * j + 6);
        float w = exp(-float(j * j) * 0.25);
        vec4 a = texelFetch(rowsTex, r, 0) * w;
        Sxx += a.x;
        Sxy += a.y;
        Syy += a.z;
        Sxt += a.w;
        Syt += texelFetch(rowsTex1, r, 0).x * w;
    }
#else
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec2 g = vec2(sig(q + vec2(e.x, 0.0)) - sig(q - vec2(e.x, 0.0)),
                          sig(q + vec2(0.0, e.y)) - sig(q - vec2(0.0, e.y))) / (2.0 * e);
            vec4 pv = texture(physVTex, q);
            float t = (sig(q) - (0.75 * pv.b + 0.25 * pv.a)) / dt;
            float w = exp(-float(i * i + j * j) * 0.25);
            Sxx += g.x * g.x * w;
            Sxy += g.x * g.y * w;
            Syy += g.y * g.y * w;
            Sxt += g.x * t * w;
            Syt += g.y * t * w;
        }
    }
#endif
    float tr = Sxx + Syy;
    float lambda = 0.02 * tr + 0.001;
    float det = (Sxx + lambda) * (Syy + lambda) - Sxy * Sxy;
    vec2 vn = -vec2((Syy + lambda) * Sxt - Sxy * Syt, (Sxx + lambda) * Syt - Sxy * Sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    vn *= smoothstep(0.03, 0.09, length(vn));
    float conf = smoothstep(20.0, 200.0, tr) * warm;

    vec2 nbr = vec2(0.0);
    float msum = 0.0;
    for (int k = 0; k < 8; ++k) {
        float an = 6.28318530718 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(an), sin(an)) * e * 2.5;
        float m = 0.3 + texture(fieldTex, q).g;
        nbr += m * texture(physTex, q).rg;
        msum += m;
    }
    nbr /= msum;

    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, conf * 0.6) * warm;
    vec2 acc = clamp((vel - Pp.rg) / dt, -6.0, 6.0);

    const float k = 101.0;
    float d = 2.0 * 0.35 * sqrt(k);
    vec2 sv = Vp.rg + (-k * Pp.ba - d * Vp.rg - acc * 3.0 * inertia) * dt;
    vec2 D = clamp(Pp.ba + sv * dt, -0.08, 0.08);
#ifdef FX_PHYS_BOTH
    fragColor = vec4(sv * warm, F.g, F.a);
    fragColor1 = vec4(vel, D * warm);
#else
    fragColor = stage < 0.5 ? vec4(sv * warm, F.g, F.a) : vec4(vel, D * warm);
#endif
}
