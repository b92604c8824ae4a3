#version 410 core
// Vertex stage of every analysis pass: the full-screen quad, uv passed through.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main() {
    gl_Position = vPosition;
    uv = vUV;
}
