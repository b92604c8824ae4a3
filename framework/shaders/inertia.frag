#version 410 core
// Inertia field: the spring displacement low-passed with a Gaussian (deviation kSigma of the
// field's height, round on screen), in two draws at half the field's size: along x (stage 0:
// physTex is the body field), then along y (stage 1: physTex is that result). The spring's state
// is one spring per texel, each kicked by the flow its own texel saw: where a noisy matte
// flickers, neighbouring texels swing apart. Read as it is, that field folds the floor's text;
// this one changes across a letter by far less than the letter's size.
// Stage 0's taps step two texels of the body field and lie between two columns and two rows of
// it: the linear filter averages the four. Stage 1's step one texel of its own (two of the body
// field's rows).
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;
uniform float aspYX;  // the output's height / width
uniform float stage;

const float kSigma = 0.03;

void main() {
    bool across = stage < 0.5;
    vec2 size = vec2(textureSize(physTex, 0));
    vec2 step = across ? vec2(2.0 / size.x, 0.0) : vec2(0.0, 1.0 / size.y);
    // The deviation in taps: kSigma of the height, times height / width along x.
    float sigma = across ? kSigma * aspYX / step.x : kSigma / step.y;
    int reach = int(ceil(3.0 * sigma));
    vec2 sum = vec2(0.0);
    float total = 0.0;
    for (int k = -reach; k <= reach; ++k) {
        float w = exp(-0.5 * float(k * k) / (sigma * sigma));
        vec4 t = texture(physTex, clamp(uv + step * float(k), 0.0, 1.0));
        sum += w * (across ? t.ba : t.rg);
        total += w;
    }
    fragColor = vec4(sum / total, 0.0, 1.0);
}
