#version 410 core
// Region-drawn debris composite: the full-screen quad, unchanged, once into each of this draw's 16
// viewport slots whose region (a square of tiles, the slot's scissor box) lists what `regionKind`
// asks for. Every copy keeps the quad's own vertices, so every pixel interpolates exactly as in one
// full-screen draw; a region not asked for is not drawn at all (a software rasterizer runs a loop's
// body once per block of pixels even when the list is empty: in such a region it never runs).
layout(triangles, invocations = 16) in;
layout(triangle_strip, max_vertices = 3) out;
in vec2 quadUv[];
out vec2 uv;
uniform sampler2D tileTex;        // per tile: the pieces that may touch it
uniform sampler2D shadowTileTex;  // per tile: the pieces whose floor shadow may fall on it
uniform ivec2 regionGrid;         // regions across and down
uniform int regionTiles;          // tiles along a region's side
uniform int firstRegion;          // the region of slot 0 in this draw
uniform int regionKind;           // draw regions that list: 0 anything, 1 a reaching piece, 2 shadows only

void main() {
    int region = firstRegion + gl_InvocationID;
    if (region >= regionGrid.x * regionGrid.y) return;
    ivec2 t0 = ivec2(region % regionGrid.x, region / regionGrid.x) * regionTiles;
    ivec2 t1 = min(t0 + ivec2(regionTiles), textureSize(tileTex, 0));
    bool reach = false, shadow = false;
    for (int y = t0.y; y < t1.y; ++y) {
        for (int x = t0.x; x < t1.x; ++x) {
            reach = reach || texelFetch(tileTex, ivec2(x, y), 0) != vec4(0.0);
            shadow = shadow || texelFetch(shadowTileTex, ivec2(x, y), 0) != vec4(0.0);
        }
    }
    if (!(regionKind == 1 ? reach : regionKind == 2 ? shadow && !reach : reach || shadow)) return;
    for (int k = 0; k < 3; ++k) {
        gl_Position = gl_in[k].gl_Position;
        uv = quadUv[k];
        gl_ViewportIndex = gl_InvocationID;
        EmitVertex();
    }
    EndPrimitive();
}
