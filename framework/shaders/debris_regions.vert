#version 410 core
// Vertex stage of the region-drawn debris composite: the full-screen quad, handed unchanged to the
// geometry stage (which passes uv on to the composite).
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 quadUv;
void main() {
    gl_Position = vPosition;
    quadUv = vUV;
}
