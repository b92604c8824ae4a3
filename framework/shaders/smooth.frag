#version 410 core
// Temporal smoothing of the mask field: large changes pass at once, flicker is low-passed.
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);  // the same texel of both
    vec4 cur = texelFetch(curTex, p, 0);
    vec4 prev = texelFetch(prevTex, p, 0);
    vec4 k = clamp(amin + smoothstep(0.06, 0.35, abs(cur - prev)), 0.0, 1.0);
    fragColor = warm > 0.5 ? mix(prev, cur, k) : cur;
}
