#version 410 core
// Body physics, first step of the windowed sums: the signal's gradient and its change since the
// last frame, once per point of the half-texel grid on which the 5 x 5 window's points lie
// (window points are 1.5 field texels apart, so every one of them is such a point). Texel (X, Y)
// of this target holds the point ((X - 6) / 2 + 0.5, (Y - 6) / 2 + 0.5) in field texels: six
// half-texels of margin, since the window reaches three texels beyond the field's edge.
// Output: (gradient x, gradient y, temporal change, 0).
out vec4 fragColor;
uniform sampler2D fieldTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;

float sig(vec2 q) {
    vec4 f = texture(fieldTex, q);
    return 0.75 * f.g + 0.25 * f.a;
}

void main() {
    vec2 e = fieldTexel;
    vec2 q = ((gl_FragCoord.xy - 6.5) * 0.5 + 0.5) * e;
    vec2 g = vec2(sig(q + vec2(e.x, 0.0)) - sig(q - vec2(e.x, 0.0)),
                  sig(q + vec2(0.0, e.y)) - sig(q - vec2(0.0, e.y))) / (2.0 * e);
    vec4 pv = texture(physVTex, q);
    float t = (sig(q) - (0.75 * pv.b + 0.25 * pv.a)) / dt;
    fragColor = vec4(g, t, 0.0);
}
