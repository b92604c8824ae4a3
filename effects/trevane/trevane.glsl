
// ---------------------------------------------------------------- IMAG helpers
// uv rides the body (lag and overshoot); uv0 is where the camera saw the pixel. The picture itself, the
// person in it, is read at uv0: read at the displaced uv, a real matte whose displacement varies
// across the body from frame to frame would tear the person apart.
#define SETUP vec2 uv = i_uv / maxUV; vec2 uv0 = fxUV0 / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv0); float a = s4.a; vec3 s = s4.a > 1e-4 ? s4.rgb / s4.a : vec3(0.0); float L = luma(s);

vec3 S(vec2 p) { return srcRGB(p); }
float LU(vec2 p) { return luma(srcRGB(p)); }
float tick(float r) { return floor(time * r); }
float grain(float amt) { return (hash21(gl_FragCoord.xy + fract(time * 13.7) * 97.0) - 0.5) * amt; }
vec3 rgb2hsv(vec3 c) {
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}
vec3 hsv2rgb(vec3 c) {
    vec3 p = abs(fract(c.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}
vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }
float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }
float edgeMag(vec2 uv, float r) {
    vec2 o = r / resolution;
    float tl = LU(uv + vec2(-o.x, o.y)), tc = LU(uv + vec2(0.0, o.y)), tr = LU(uv + vec2(o.x, o.y));
    float ml = LU(uv + vec2(-o.x, 0.0)), mr = LU(uv + vec2(o.x, 0.0));
    float bl = LU(uv + vec2(-o.x, -o.y)), bc = LU(uv + vec2(0.0, -o.y)), br = LU(uv + vec2(o.x, -o.y));
    float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
    return length(vec2(gx, gy));
}
vec3 blurR(vec2 uv, float r) {
    vec3 sum = S(uv) * 2.0;
    float weight = 2.0;
    for (int i = 0; i < 8; ++i) {
        float an = float(i) * 0.785398 + 0.39;
        vec2 d = vec2(cos(an), sin(an)) / resolution;
        sum += S(uv + d * r) + S(uv + d * r * 0.5) * 1.5;
        weight += 2.5;
    }
    return sum / weight;
}
vec2 vor(vec2 q) {
    vec2 c0 = floor(q);
    float d1 = 9.0, d2 = 9.0;
    for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            vec2 id = c0 + vec2(float(ox), float(oy));
            float d = length(q - id - hash22(id));
            if (d < d1) {
                d2 = d1;
                d1 = d;
            } else if (d < d2) {
                d2 = d;
            }
        }
    }
    return vec2(d1, d2);
}
// The result mixed by "Mix" with the host's input as it came (not its steadied copy): at 0 the input itself.
vec4 finish(vec3 col, float alpha, vec2 uv) {
    float aa = clamp(alpha, 0.0, 1.0);
    return safePM(mix(fxHostPM(uv), vec4(clamp(col, 0.0, 1.0) * aa, aa), Mix));
}
// ---------------------------------------------------------------- end IMAG helpers

// Lays a straight colour with coverage cov over a straight colour with coverage alpha, in place:
// premultiplied "over"; over full coverage it is the plain mix.
void layOver(inout vec3 col, inout float alpha, vec3 top, float cov) {
    float na = alpha + cov * (1.0 - alpha);
    if (na > 1e-4) col = mix(col * alpha, top, cov) / na;
    alpha = na;
}

// The most samples along a pixel's footprint on the floor's text.
const int kFloorSamples = 8;

// Beats elapsed: the host's beat clock × 4, or the effect's time at 120 BPM without beat information.
uniform float floorBeats;

// The audio pulse, 0 ... 1: "Audio_Pulse" times the kick's release or the band's level
// (Trevane::audioPulse); 0 when the control is 0 or no spectrum arrives. In every variant: the
// extras would cost a pulsing frame far more than the pulse itself.
uniform float audioPulse;

// The audio pulse over the last beat (Trevane's PulseHistory): 16 values from now to a beat ago, four a
// vec4; and the beats a second of the floor's own clock ("Scroll_Sync" Free): the host's tempo, else
// 120 BPM. Read by the letters only.
uniform vec4 audioPulseAgo[4];
uniform float floorTempo;
// Whether a letter may scramble this frame (Trevane::scrambling): the alphabet is read only then.
// The scramble's FX_SCRAMBLE blocks, inside the letters' ones, are compiled out (FX_SCRAMBLE 0) for
// the frames on which it is false (Trevane::scrambleInUse): a uniform if still costs on llvmpipe.
uniform bool scrambling;
float audioPulseBack(float beats) {
    float x = clamp(beats, 0.0, 1.0) * 15.0;
    int i = int(min(floor(x), 14.0));
    return mix(audioPulseAgo[i >> 2][i & 3], audioPulseAgo[(i + 1) >> 2][(i + 1) & 3], x - float(i));
}

// The FX_EXTRAS blocks: "Beat_Pulse", "Outline" and "Lines" Row by Row; compiled out (FX_EXTRAS 0)
// for the frames that use none of them (Trevane::extrasInUse), where they would read as 0, 0 and
// false.
// "Beat_Pulse": full at the start of every beat, then an exponential release, under 1 % by the next
// beat (exp(-5 x) over the beat's fraction x). 0 when the control is 0. With the audio pulse the
// larger of the two. "Outline": its width.
#if FX_EXTRAS
float beatPulse() {
    return max(Beat_Pulse > 0.0 ? Beat_Pulse * exp(-5.0 * fract(floorBeats)) : 0.0, audioPulse);
}
float outlineWidth() { return Outline; }
#else
float beatPulse() { return audioPulse; }
float outlineWidth() { return 0.0; }
#endif
// At the pulse's peak the text moves this far towards white and grows by this much.
const float kPulseBright = 0.5;
const float kPulseSwell = 0.12;

// "Lines" "Row by Row": floor row `line` shows atlas row line mod brandLines (the branding layer
// keeps the lines of the rows in view there); otherwise every row shows row 0.
#if FX_EXTRAS
bool floorByRow() { return int(Lines + 0.5) == 1 && brandLines > 0; }
#else
bool floorByRow() { return false; }
#endif
int floorRowSlot(float line) {
    float m = float(brandLines);
    return clamp(int(line - m * floor(line / m)), 0, brandLines - 1);
}

// The letters' controls ("Write_On", "Letter_Order", "Letter_Wave", "Scramble"), FX_LETTERS blocks
// (Trevane::lettersInUse): off, the floor reads no letter.
#if FX_LETTERS
bool lettersMove() { return Write_On > 0.0 || Letter_Wave > 0.0 || Scramble > 0.0; }
#else
bool lettersMove() { return false; }
#endif
// A letter fades in over this many beats (at most the whole "Write_On"); a crest of "Letter_Wave"
// lifts a letter by this much of a row at most; a scrambling letter flips this often a beat.
const float kLetterFade = 0.25;
const float kWaveLift = 0.3;
const float kFlipsPerBeat = 12.0;

// With "Letter_Wave" a letter lifts into the gap above its row: the gap is this row's as far as its
// lifted tops reach (the next row's lowest outline still fits below it), and is read without an
// outline too. Otherwise the nearer row's (half way) and only for the outline.
bool lettersLift() { return lettersMove() && Letter_Wave > 0.0; }
float gapSplit() { return lettersLift() ? max(1.7, 1.4 + 1.4 * kWaveLift * Letter_Wave) : 1.7; }

// A letter's turn in "Letter_Order" (0 first, 1 last) from its place along the line ((i + 0.5) / n);
// "Random" scatters the places by the golden ratio (no two letters of a line of 255 or fewer share a turn).
float letterTurn(float place) {
    int o = int(Letter_Order + 0.5);
    if (o == 1) return 1.0 - place;
    if (o == 2) return abs(2.0 * place - 1.0);
    if (o == 3) return fract(floor(place * 255.0 + 0.5) * 0.618034);
    return place;
}

// Beats since floor row `line` (atlas row k) showed its line: since the row was drawn with it (the
// next line of "Cycle", a changed file line or "Text"); in "Row by Row" also since the row came in
// over the far end of the floor (the near end when it scrolls away), in the floor clock's beats
// ("Scroll_Sync" Beat: the host's; Free: the effect's seconds at the host's tempo, floorTempo).
float letterAge(int k, float line) {
    float age = brandLetters[k].x;
    if (floorByRow() && Scroll != 0.0) {
        bool onBeat = Scroll_Sync > 0.5;
        float edgeZ = Scroll > 0.0 ? 1.0 / 0.03 : 1.0 / 1.03;
        float wzEdge = edgeZ * 0.9 / Size + (onBeat ? floorBeats : time) * Scroll;
        float since = Scroll > 0.0 ? wzEdge - 2.0 * line : 2.0 * line + 1.4 - wzEdge;
        age = min(age, since / abs(Scroll) * (onBeat ? 1.0 : floorTempo));
    }
    return age;
}

// What the letters do at a pixel, taken once from its footprint's first sample (floorLetters): the
// place read there at the footprint's level is the mean place of the letters under it, so the far
// floor's letters move as its footprint filters them.
struct LetterState {
    float shown;  // how much of the letter shows
    float glow;   // how much it brightens
    vec2 shift;   // where its ink is read from, relative to the sample (x: in the alphabet)
    float other;  // 1 while it shows a character of the alphabet in its place (scrambling), else -1
    vec2 cut;     // that character's span along the line (its cell and the letter's, overlapped)
    BrandLineRead glyphs;  // the alphabet, read at the pixel's level
    vec2 centre;  // the letter's centre, which it grows about by
    float grow;   // the share its pulse swells it by: a sample reads grow / (1 + grow) of the way to the centre
};
LetterState noLetters() {
    return LetterState(1.0, 0.0, vec2(0.0), -1.0, vec2(0.0), BrandLineRead(vec4(0.0, 0.0, 0.0, -1.0), 0.0, vec2(0.0)),
                       vec2(0.0), 0.0);
}

// "Write_On": the letters come in one after another in their turn over "Write_On" beats, each
// fading in over kLetterFade. "Letter_Wave": one crest a beat runs along the line in the letters'
// order, lifting each letter in turn off the floor and brightening it; the pulses run the same way,
// each letter brightened and grown about its own centre by its own: "Beat_Pulse" its turn later in
// the beat, the audio pulse as it was its turn (that share of a beat) ago. "Scramble": after a change a share ("Scramble") of the letters show characters of the font's
// alphabet, a new one kFlipsPerBeat times a beat, each centred in the letter's own pen cell and cut
// to it, each settling on its own at its turn, the last by "Scramble" beats. The letter at a sample
// is the one whose pen cell holds it (the place in alpha); its cell comes from the extents.
LetterState letterState(BrandLineRead text, vec2 q, int k, float line) {
    LetterState s = noLetters();
    float place = brandLinePlace(text, q);
    float turn = letterTurn(place);
    float age = letterAge(k, line);
    if (Write_On > 0.0) {
        float f = min(kLetterFade, Write_On);
        s.shown = clamp((age - turn * (Write_On - f)) / f, 0.0, 1.0);
    }
    if (Letter_Wave > 0.0) {
        float d = fract(floorBeats - turn);
        float crest = smoothstep(0.0, 1.0, 1.0 - 4.0 * min(d, 1.0 - d));
        s.shift.y = -kWaveLift * Letter_Wave * crest;
        float pulse = max(Beat_Pulse > 0.0 ? Beat_Pulse * exp(-5.0 * d) : 0.0, audioPulseBack(turn));
        s.glow = Letter_Wave * crest + pulse;
        float g = kPulseSwell * pulse;
        s.grow = g / (1.0 + g);
    }
    float n = brandLetters[k].y;
    float i = floor(place * n);
    bool hasCell = i < float(textureSize(brandExtents, 0).x);
    vec2 cell = brandLetterCell(k, int(i));  // the wave's and the scramble's both
    if (Letter_Wave > 0.0) s.centre = vec2(hasCell ? 0.5 * (cell.x + cell.y) : q.x, 0.5);
#if FX_SCRAMBLE
    float m = brandAlphabet.y;
    if (scrambling && Scramble > 0.0 && n > 0.5 && m > 0.5 && hasCell) {
        if (age < Scramble * (0.25 + 0.75 * turn) && fract((i + 1.0) * 0.618034 + float(k) * 0.414214) < Scramble) {
            float flip = fract((i + 1.0) * 0.754878 + floor(age * kFlipsPerBeat) * 0.569840);
            vec2 glyph = brandLetterCell(-1, int(min(floor(flip * m), m - 1.0)));
            float dx = 0.5 * (glyph.x + glyph.y - cell.x - cell.y);
            s.shift.x = dx;
            s.cut = vec2(max(cell.x, glyph.x - dx), min(cell.y, glyph.y - dx));
            s.other = 1.0;
            s.glyphs = brandAlphabetAt(text.lod);
        }
    }
#endif
    return s;
}

// Where picture point p lies on the floor's rows: the row (line), the point on its text (qx along
// the line, qy up it, 0..1 over the glyphs) and whether it lies between rows (gap); false where no
// text is (past the horizon, a gap unless gaps, a row without text). Row by row it reads the row's
// own line, kept in text, tw, period and row as floorInk says. swell and lgW as there.
bool floorPlace(vec2 p, inout BrandLineRead text, float lod, inout float tw, inout float period, inout int row, float lgW,
                float swell, bool gaps, out float line, out float qx, out float qy, out bool gap) {
    line = 0.0;
    qx = 0.0;
    qy = 0.0;
    gap = false;
    float depth = (Horizon - p.y) / Horizon;
    if (depth <= 0.0) return false;
    float z = 1.0 / (depth + 0.03);
    float wx = (p.x - 0.5) * z * 6.0 / Size;
    // "Scroll" counts per second, or per beat with "Scroll_Sync" Beat: locked to the host's beats,
    // a row crosses a given line at the same point of every beat whatever the tempo.
    float wz = z * 0.9 / Size + (Scroll_Sync > 0.5 ? floorBeats : time) * Scroll;
    float lf = wz / 2.0;
    line = floor(lf);
    float lz = fract(lf) * 2.0;
    if (swell > 0.0) {
        // The beat's swell: each row grows by 1 + swell about its middle (lz 0.7), into the gap
        // before and after it; the row whose middle is nearest is the one read.
        line = floor(lf + 0.15);
        lz = 0.7 + (lf - line - 0.35) * 2.0 / (1.0 + swell);
        gap = lz < 0.0 || lz >= 1.4;
        if (gap && !gaps) return false;
    } else {
        // Between rows only the outline (and a lifted letter) shows: past the glyphs' tops of this
        // row, or short of the bottoms of the next, whichever is nearer (gapSplit).
        gap = lz >= 1.4;
        if (gap) {
            if (!gaps) return false;
            if (lz >= gapSplit()) {
                line += 1.0;
                lz -= 2.0;
            }
        }
    }
    if (floorByRow()) {
        int k = floorRowSlot(line);
        if (k != row) {
            row = k;
            tw = brandW(k);
            period = tw + 0.9 + lgW;
            text = brandLineAt(k, lod);
        }
        if (tw <= 0.0) return false;
    }
    float xh = wx / 1.19 + period * 0.5 + line * 2.5 * Stagger;
    qx = mod(xh, period);
    if (swell > 0.0) {
        // Along the row it grows about the middle of the text (and of a logo drawn with it).
        float cx = 0.5 * (lgW > 0.0 ? tw + lgW - 0.15 : tw);
        qx = cx + (mod(xh - cx + 0.5 * period, period) - 0.5 * period) / (1.0 + swell);
    }
    qy = lz / 1.4;
    return true;
}

// Past the line's end the outline comes from the nearer of that end and the next copy's start.
vec2 floorTextPoint(float qx, float qy, float tw, float period, float outline) {
    return vec2(outline > 0.0 && qx > tw && period - qx < qx - tw ? qx - period : qx, qy);
}

// The floor's text ink at a sample whose place on its row floorPlace found (qx, qy, gap), read as
// text says, and with an outline (width above 0, see brandLineInkOutline) the outline's coverage (y).
// Moves the letters as `letters` says (floorLetters), adding their brightening, times their ink, to
// glow. Adds the "With Text" logo (width lgW, 0 for none) at level logoLod to logo, its box's edges
// covered as far as a sample's footprint (foot line heights wide) reaches in.
vec2 floorInkAt(BrandLineRead text, float qx, float qy, bool gap, float tw, float period, float lgW, float foot,
                float logoLod, float outline, inout vec4 logo, inout float glow, LetterState letters) {
    if (lgW > 0.0 && !gap) {
        float lh = 1.25 * brandLogoPos.z;
        vec2 box = vec2(lh * brandLogoAsp(), lh);
        vec2 lq = vec2(qx - tw - 0.45, qy - (1.0 - lh) * 0.5) / box;
        vec2 cover = clamp(min(lq, 1.0 - lq) * box / foot + 0.5, 0.0, 1.0);
        logo += brandLogoPML(clamp(lq, 0.0, 1.0), logoLod) * (cover.x * cover.y);
    }
    vec2 q = floorTextPoint(qx, qy, tw, period, outline);
#if FX_LETTERS
    // The letters' form in every sample of their variant: with the letters still (noLetters, or
    // their controls at 0) it gives the plain form's values bit for bit, and a branch between the
    // two would cost both on llvmpipe.
    q += (letters.centre - q) * letters.grow;
    q.y += letters.shift.y;
    vec4 t = brandLineTexel(text, q);
    BrandLineRead from = text;
    vec2 at = q;
#if FX_SCRAMBLE
    if (scrambling) {
        // A scrambling letter shows the alphabet's character, only within its span.
        bool flips = letters.other >= 0.0;
        vec2 g = q + vec2(letters.shift.x, 0.0);
        vec4 a = brandAlphabetTexel(letters.glyphs, g);
        t = flips ? a : t;
        from = flips ? letters.glyphs : text;
        at = flips ? g : q;
    }
#endif
    bool inLine = at.y >= 0.0 && at.y <= 1.0 && at.x >= 0.0 && at.x <= from.row.w;
    vec2 ink = outline > 0.0 ? brandInkOutlineOf(from, at, t.rgb, outline, foot) : vec2(inLine ? t.r : 0.0, 0.0);
#if FX_SCRAMBLE
    if (letters.other >= 0.0 && (q.x < letters.cut.x || q.x >= letters.cut.y)) ink = vec2(0.0);
#endif
    ink *= letters.shown;
    glow += ink.x * letters.glow;
    return ink;
#else
    if (outline > 0.0) return brandLineInkOutline(text, q, outline, foot);
    return vec2(brandLineInk(text, q), 0.0);
#endif
}

// The floor's text ink at picture coordinate p as floorInkAt says there, read row by row from the
// row's own line at level lod, its width and period in place of tw and period, kept with the row's
// slot in row for the pixel's next sample; swell grows the row about its middle (the beat's pulse).
// Each sample finds its own row, stagger and repeat, so a footprint may cross rows, gaps and the
// horizon.
vec2 floorInk(vec2 p, inout BrandLineRead text, float lod, inout float tw, inout float period, inout int row, float lgW,
              float foot, float logoLod, float swell, float outline, inout vec4 logo, inout float glow,
              LetterState letters) {
    float line, qx, qy;
    bool gap;
    if (!floorPlace(p, text, lod, tw, period, row, lgW, swell, outline > 0.0 || lettersLift(), line, qx, qy, gap))
        return vec2(0.0);
    return floorInkAt(text, qx, qy, gap, tw, period, lgW, foot, logoLod, outline, logo, glow, letters);
}

// A pixel's first sample on the floor (at p) as floorInk, and the letters' state for all its samples
// from the letter there (between rows: the nearer row), worked out once before the others (a branch
// in the sample loop costs every sample on llvmpipe, which runs both sides for a block of pixels).
// The place is found once for both. Without text there the letters stay still.
vec2 floorLetters(vec2 p, inout BrandLineRead text, float lod, inout float tw, inout float period, inout int row,
                  float lgW, float foot, float logoLod, float swell, float outline, inout vec4 logo, inout float glow,
                  out LetterState letters) {
    float line, qx, qy;
    bool gap;
    bool found = floorPlace(p, text, lod, tw, period, row, lgW, swell, true, line, qx, qy, gap);
    letters = found ? letterState(text, floorTextPoint(qx, qy, tw, period, outline), floorByRow() ? row : 0, line)
                    : noLetters();
    // Between rows only the outline and lifted letters show (floorInk finds no place there without them).
    if (!found || (gap && outline <= 0.0 && !lettersLift())) return vec2(0.0);
    return floorInkAt(text, qx, qy, gap, tw, period, lgW, foot, logoLod, outline, logo, glow, letters);
}

// The floor: the text line repeated along the rows of a perspective floor that scrolls towards
// the viewer, staggered and faded with depth, over the background, with the person in front.
void main() {
    SETUP
    // The person, the picture behind the floor and the mix with the input stay where the camera saw
    // them (uv0); the floor with its text and logo rides the body (uv).
    float m = maskAt(uv0);
    // What the source covers behind the person: all of an opaque pixel, nothing where the alpha is
    // the person. "Source" shows that part over black, "Transparent" keeps it as black.
    float rest = clamp(1.0 - (1.0 - a) / max(1.0 - m, 1e-4), 0.0, 1.0);
    int bgm = int(Background + 0.5);
    vec3 bg = bgm == 1 ? vec3(0.97) : (bgm == 2 ? s * rest : vec3(0.0));
    float aa = bgm == 3 ? rest : 1.0;
    vec3 tc = hsv2rgb(vec3(Hue, Saturation, 1.0));
    float pulse = beatPulse();
    // With "Letter_Wave" the pulses' flash and swell run through the letters (letterState) instead.
    bool throughLetters = lettersLift();
    float flash = throughLetters ? 0.0 : pulse;
    float swell = throughLetters ? 0.0 : kPulseSwell * pulse;
    if (flash > 0.0) tc = mix(tc, vec3(1.0), kPulseBright * flash);
    float on = 0.0, ol = 0.0, glow = 0.0;
    vec4 lg = vec4(0.0);
    float tw = brandW(0);
#if !FX_SKY  // the sky's rows: no floor reaches them (FXBase::skyFrom)
    if (uv.y < Horizon && (tw > 0.0 || floorByRow())) {
        float depth = (Horizon - uv.y) / Horizon;
        float z = 1.0 / (depth + 0.03);
        float lgW = brandWithText() ? 1.25 * brandLogoPos.z * brandLogoAsp() + 0.6 : 0.0;
        float period = tw + 0.9 + lgW;
        // The pixel's footprint on the text, in line heights per pixel: a step across the picture
        // runs along the line, a step up it runs into the depth and, off centre, along the line too.
        float zy = z * z / (Horizon * resolution.y);
        vec2 ex = vec2(z * 6.0 / (Size * 1.19 * resolution.x), 0.0);
        vec2 ey = vec2((uv.x - 0.5) * 6.0 / (Size * 1.19) * zy, 0.9 / (Size * 1.4) * zy);
        float lx = length(ex), ly = length(ey);
        float major = max(lx, ly), minor = ex.x * ey.y / max(major, 1e-9);
        // Samples spread along the longer side, each filtered over the shorter one (or over its share
        // of the longer one when more samples would be needed).
        float texel = 1.0 / max(brandLineTexels(0), 1.0);
        float fade = smoothstep(0.0, 0.25, depth) * (1.0 - Fade * (1.0 - depth));
        // Where the floor is faded, its text shows that much less: fewer samples do. A logo's hard box
        // edges keep every sample (fewer make them shimmer).
        float most = lgW > 0.0 ? float(kFloorSamples) : max(1.0, ceil(float(kFloorSamples) * fade));
        int n = int(clamp(ceil(major / max(minor, texel)), 1.0, most));
        // Levels a step finer than the footprint: the levels' own blending widens it.
        float foot = max(minor, major / float(n));
        float level = log2(foot) - 1.0;
        float lod = level - log2(texel);
        BrandLineRead text = brandLineAt(0, lod);
        float logoLod = lgW > 0.0 ? max(0.0, level + log2(max(brandLogoPos.w, 1.0) / (1.25 * brandLogoPos.z))) : 0.0;
        vec2 stride = lx >= ly ? vec2(1.0 / resolution.x, 0.0) : vec2(0.0, 1.0 / resolution.y);
        int row = -1;
        // The samples in their order, the first one apart with the letters (their state from it).
#if FX_LETTERS
        LetterState letters;
        vec2 first = floorLetters(uv + stride * (0.5 / float(n) - 0.5), text, lod, tw, period, row, lgW, foot, logoLod,
                                  swell, outlineWidth(), lg, glow, letters);
        on += first.x;
        ol += first.y;
        for (int i = 1; i < n; ++i) {
#else
        LetterState letters = noLetters();
        for (int i = 0; i < n; ++i) {
#endif
            vec2 ink = floorInk(uv + stride * ((float(i) + 0.5) / float(n) - 0.5), text, lod, tw, period, row, lgW, foot,
                                logoLod, swell, outlineWidth(), lg, glow, letters);
            on += ink.x;
            ol += ink.y;
        }
        on *= fade / float(n);
        glow *= fade / float(n);
        ol *= fade / float(n);
        lg *= fade / float(n);
        if (pulse > 0.0) lg.rgb = mix(lg.rgb, vec3(lg.a), kPulseBright * pulse);  // premultiplied: white is alpha
    }
#endif
    vec3 col = bg;
    // The outline lies under the ink, over the background: black, white, or the text's hue turned
    // half way round.
    if (outlineWidth() > 0.0) {
        int oc = int(Outline_Color + 0.5);
        layOver(col, aa, oc == 1 ? vec3(1.0) : (oc == 2 ? hsv2rgb(vec3(fract(Hue + 0.5), Saturation, 1.0)) : vec3(0.0)), ol);
    }
    // The moving letters brighten towards white by their share of the ink.
    if (lettersMove() && glow > 0.0) tc = mix(tc, vec3(1.0), kPulseBright * clamp(glow / max(on, 1e-4), 0.0, 1.0));
    layOver(col, aa, tc, on);
    hudOver(col, aa, lg);
    layOver(col, aa, s, m);
    fragColor = finish(col, aa, uv0);
}
