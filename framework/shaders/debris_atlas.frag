#version 410 core
// Piece atlas: 12 x 8 tiles of 32 x 32 pixels, one per piece. A piece born this frame takes the
// effect's image around its birth point; every other tile keeps its picture.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;
uniform sampler2D s2Tex;
uniform float aspect;

void main() {
    vec2 t = floor(uv * vec2(12.0, 8.0));
    int i = int(t.y) * 12 + int(t.x);
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (S2.b < 0.5) {
        fragColor = texture(prevAtlas, uv);
        return;
    }
    vec2 loc = fract(uv * vec2(12.0, 8.0)) * 2.0 - 1.0;
    vec2 birth = texelFetch(s0Tex, ivec2(i, 0), 0).rg;
    fragColor = texture(fxTex, birth + loc * S2.r * vec2(1.0 / aspect, 1.0));
}
