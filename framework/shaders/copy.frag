#version 410 core
// Upscale blit of the offscreen main pass.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
void main() { fragColor = texture(src, uv); }
