#version 410 core
// Body physics, second step of the windowed sums: the window's five points along x, weighted by
// exp(-i * i * 0.25), for every field column and every row of the half-texel grid. The window's
// weights exp(-(i * i + j * j) * 0.25) are the product of this and the same along y.
// Outputs: (sum gx gx, sum gx gy, sum gy gy, sum gx t) and (sum gy t, 0, 0, 0).
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 fragColor1;
uniform sampler2D termsTex;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 a = vec4(0.0);
    float b = 0.0;
    for (int i = -2; i <= 2; ++i) {
        vec3 g = texelFetch(termsTex, ivec2(2 * p.x + 3 * i + 6, p.y), 0).xyz;
        float w = exp(-float(i * i) * 0.25);
        a += vec4(g.x * g.x, g.x * g.y, g.y * g.y, g.x * g.z) * w;
        b += g.y * g.z * w;
    }
    fragColor = a;
    fragColor1 = vec4(b, 0.0, 0.0, 0.0);
}
