// A piece where the debris passes that ask where it can be see it, from its state at tc: its
// perspective, its centre and velocity on screen, its speed and size there, and its reach — the
// composite draws nothing of it farther than `ext` from its centre. The composite tests a pixel
// against these values, the tile pass a tile (grown a little, so that its lists hold every piece
// the composite draws there), from the same operations in the same order.
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float lastDt;
uniform float aspect;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;

struct PieceReach {
    vec4 S0, S2, S3;
    float persp;
    vec2 cp, vP;
    float spd, sz0, ext;
};

// ctr: the screen's centre, (aspect / 2, 1 / 2).
PieceReach pieceReach(ivec2 tc, vec2 ctr) {
    const float DCAM = 2.0;
    PieceReach r;
    r.S0 = texelFetch(s0Tex, tc, 0);
    r.S2 = texelFetch(s2Tex, tc, 0);
    r.S3 = texelFetch(s3Tex, tc, 0);
    r.persp = DCAM / max(DCAM + r.S3.r, 0.35);
    r.cp = ctr + (vec2(r.S0.r * aspect, r.S0.g) - ctr) * r.persp;
    r.vP = vec2(r.S0.b * aspect, r.S0.a) * r.persp;
    r.spd = length(r.vP);
    r.sz0 = r.S2.r * r.persp;
    r.ext = r.sz0 * (1.0 + mStretch * r.spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + r.spd * lastDt * 1.5;
    return r;
}
