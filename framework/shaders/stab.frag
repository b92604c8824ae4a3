#version 410 core
// Input stabilisation: steadies the alpha matte over time; keeps the last colour under a fading alpha.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main() {
    vec4 cur = texture(inputTexture, uv);
    vec4 prev = texture(prevTex, uv);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(cur.a - prev.a)), 0.0, 1.0);
    float alpha = warm > 0.5 ? mix(prev.a, cur.a, k) : cur.a;
    vec3 colour = cur.a > 0.02 ? cur.rgb / cur.a : (prev.a > 0.001 ? prev.rgb / prev.a : vec3(0.0));
    fragColor = vec4(colour * alpha, alpha);
}
