// The debris passes' hash: a value in [0, 1) from two numbers (a piece's index, a seed, a time step).
float h21(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}
