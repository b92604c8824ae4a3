#version 410 core
// Vertex stage of the tile pass: one quad per piece (the instance), over the tiles its reach or its
// floor shadow may touch, a tile more on every side; a dead piece's quad is empty. The fragment
// stage decides each tile exactly, so the quad only has to hold every tile it can list. A piece
// whose values are not numbers covers every tile, as the test it fails then lists it everywhere.
uniform vec2 viewSize;
flat out int piece;
//@include debris_reach.glsl

void main() {
    int idx = gl_InstanceID;
    piece = idx;
    ivec2 tc = ivec2(idx, 0);
    // The quad's corner: two triangles (0,0) (1,0) (1,1), (0,0) (1,1) (0,1).
    int v = gl_VertexID;
    vec2 corner = vec2(v == 1 || v == 2 || v == 4 ? 1.0 : 0.0, v == 2 || v == 4 || v == 5 ? 1.0 : 0.0);
    if (texelFetch(s1Tex, tc, 0).r <= 0.0) {
        gl_Position = vec4(2.0, 2.0, 0.0, 1.0);  // every corner outside: nothing drawn
        return;
    }
    PieceReach pr = pieceReach(tc, vec2(aspect * 0.5, 0.5));
    float reach = sqrt(pr.ext * pr.ext * 1.001 + 1e-7) * 1.01 + 1e-5;
    vec2 lo = pr.cp - reach, hi = pr.cp + reach;
    if (pr.S0.g - 0.03 < 0.2) {  // its floor shadow, on the bottom rows
        float across = sqrt(120.0 * max(pr.sz0 * pr.sz0 * 2.0, 1e-6)) * 1.01 + 1e-5;
        lo = min(lo, vec2(pr.cp.x - across, 0.0));
        hi = max(hi, vec2(pr.cp.x + across, 0.08));
    }
    // In tiles: x = P.x / aspect * width / 16, y = P.y * height / 16.
    vec2 tiles = ceil(viewSize / 16.0);
    vec2 scale = vec2(viewSize.x / (16.0 * aspect), viewSize.y / 16.0);
    vec2 t0 = floor(lo * scale) - 1.0, t1 = floor(hi * scale) + 2.0;
    if (!(t0.x <= t1.x && t0.y <= t1.y)) {  // not numbers
        t0 = vec2(0.0);
        t1 = tiles;
    }
    vec2 t = clamp(mix(t0, t1, corner), vec2(0.0), tiles);
    gl_Position = vec4(t / tiles * 2.0 - 1.0, 0.0, 1.0);
}
