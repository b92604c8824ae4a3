#include "effects/trevane/Trevane.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cmath>

namespace trevaneshaders {
extern const char* const kTrevaneFS;  // trevane.glsl: image helpers and the floor
}

namespace {
// r mod m in 0 .. m - 1 (m > 0).
size_t wrapIndex(long long r, size_t m) {
    const long long k = r % (long long)m;
    return size_t(k < 0 ? k + (long long)m : k);
}
bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }
}  // namespace

// Trevane's controls as data, one row per TrevaneControl: its own, then (in the host's order, after
// the branding layer's and the framework's) the live text, the beat and the outline groups.
std::vector<ffglqs::ControlSpec> Trevane::effectControls() {
    using C = ffglqs::ControlSpec;
    std::vector<std::string> fonts;
    for (const auto& e : brand::fontCatalogue()) fonts.push_back(e.name);
    return {
        C::textual("Text", kDefaultText),
        C::option("Font", fonts, 0),
        C::option("Background", {"Black", "White", "Source", "Transparent"}, 3),
        C::range("Hue", 0.0f, {0.0f, 1.0f}),
        C::range("Saturation", 0.95f, {0.0f, 1.0f}),
        C::range("Size", 1.0f, {0.2f, 4.0f}),
        C::range("Horizon", 0.42f, {0.1f, 0.9f}),
        C::range("Scroll", 0.6f, {-3.0f, 3.0f}),
        C::range("Stagger", 0.3f, {0.0f, 1.0f}),
        C::range("Fade", 0.3f, {0.0f, 1.0f}),
        C::range("Mix", 1.0f, {0.0f, 1.0f}),
        // Live text: the lines from a file, and how the floor shows the list.
        C::file("Text_File", {"txt"}, "Live Text"),
        C::option("Lines", {"Same Line", "Row by Row", "Cycle"}, kSameLine, "Live Text"),
        C::range("Line_Hold", 4.0f, {0.25f, 32.0f}, "Live Text"),
        // Beat: the floor's scroll counted in the host's beats instead of seconds, and a pulse on each beat.
        C::option("Scroll_Sync", {"Free", "Beat"}, 0, "Beat"),
        C::range("Beat_Pulse", 0.0f, {0.0f, 1.0f}, "Beat"),
        // Outline: a ring around the glyphs, under the ink, that keeps the text readable over any picture.
        C::range("Outline", 0.0f, {0.0f, 1.0f}, "Outline"),
        C::option("Outline_Color", {"Black", "White", "Complement"}, 0, "Outline"),
        // Audio: the host's spectrum (an FFT buffer of kFftBins bins) drives the beat pulse's flash
        // and swell, on each kick or with a band's level.
        C::buffer("FFT", kFftBins, FF_USAGE_FFT, "Audio"),
        C::range("Audio_Pulse", 0.0f, {0.0f, 1.0f}, "Audio"),
        C::option("Audio_Band", {"Kick", "Bass", "Mid", "High", "Level"}, 0, "Audio"),
        // Letters: each letter of a line on its own, in an order — written on, waved, scrambled.
        C::range("Write_On", 0.0f, {0.0f, 8.0f}, "Letters"),
        C::option("Letter_Order", {"Left to Right", "Right to Left", "Center Out", "Random"}, 0, "Letters"),
        C::range("Letter_Wave", 0.0f, {0.0f, 1.0f}, "Letters"),
        C::range("Scramble", 0.0f, {0.0f, 1.0f}, "Letters"),
    };
}

fx::EffectFeatures Trevane::features() {
    // The framework's inertia, motion reveal and alpha coverage; relief; "Auto" debris is Light.
    fx::EffectFeatures f;
    f.relief = true;
    f.autoMaterial = 6;
    f.sky = true;     // the floor: trevane.glsl's FX_SKY blocks, under skyFrom()
    f.extras = true;   // the outline, the beat's pulse, row by row: trevane.glsl's FX_EXTRAS blocks
    f.letters = true;  // the letters that move: its FX_LETTERS blocks
    f.scramble = true;  // the letters' scramble: its FX_SCRAMBLE blocks
    return f;
}

std::vector<ffglqs::ControlSpec> Trevane::controlTable() {
    const std::vector<ffglqs::ControlSpec> own = effectControls();
    const auto firstAppended = own.begin() + int(TrevaneControl::TextFile);
    std::vector<ffglqs::ControlSpec> all(own.begin(), firstAppended);
    std::vector<ffglqs::ControlSpec> brandRows = brandControls("Text", kDefaultText, false, kLogoPlace, 0);
    brandRows[size_t(BrandControl::Text)].present = false;  // Trevane's own, above
    for (auto rows : {brandRows, frameworkControls(features())})
        for (auto& r : rows)
            if (r.present) all.push_back(std::move(r));
    all.insert(all.end(), firstAppended, own.end());
    return all;
}

Trevane::Trevane()
    : floorBeats_(DeclareMain("floorBeats", ffglqs::BindingKind::Float)),
      audioPulse_(DeclareMain("audioPulse", ffglqs::BindingKind::Float)),
      audioPulseAgo_(DeclareMain("audioPulseAgo", ffglqs::BindingKind::Vec4Array, -1, true)),
      floorTempo_(DeclareMain("floorTempo", ffglqs::BindingKind::Float, -1, true)),
      scrambling_(DeclareMain("scrambling", ffglqs::BindingKind::Bool, -1, true)) {
    const std::vector<ffglqs::ControlSpec> own = effectControls();
    const auto firstAppended = own.begin() + int(TrevaneControl::TextFile);
    std::vector<const ffglqs::Param*> h = AddControls({own.begin(), firstAppended});
    setupBranding("Text", kDefaultText, false, kLogoPlace, 0);
    setupEffect(trevaneshaders::kTrevaneFS, features());
    const std::vector<const ffglqs::Param*> appended = AddControls({firstAppended, own.end()});
    h.insert(h.end(), appended.begin(), appended.end());

    // The parameter list is fixed from here on.
    const auto handle = [&](TrevaneControl c) { return h[size_t(c)]; };
    text_ = static_cast<const ffglqs::ParamText*>(handle(TrevaneControl::Text));
    file_ = static_cast<const ffglqs::ParamText*>(handle(TrevaneControl::TextFile));
    lines_ = handle(TrevaneControl::Lines);
    hold_ = handle(TrevaneControl::LineHold);
    size_ = handle(TrevaneControl::Size);
    horizon_ = handle(TrevaneControl::Horizon);
    inertia_ = frameworkControl(FxControl::Inertia);
    scroll_ = handle(TrevaneControl::Scroll);
    sync_ = handle(TrevaneControl::ScrollSync);
    pulse_ = handle(TrevaneControl::BeatPulse);
    outline_ = handle(TrevaneControl::Outline);
    fft_ = static_cast<const ffglqs::ParamBuffer*>(handle(TrevaneControl::Fft));
    audioAmount_ = handle(TrevaneControl::AudioPulse);
    audioBand_ = handle(TrevaneControl::AudioBand);
    for (TrevaneControl c : {TrevaneControl::WriteOn, TrevaneControl::LetterWave, TrevaneControl::Scramble})
        letterControls_.push_back(handle(c));
}

// The host's latest spectrum, once a frame (the analysis runs whether or not the pulse is on, so
// its gain has settled when the pulse is switched on).
void Trevane::PrepareFrame() {
    Branded<FXBase>::PrepareFrame();
    if (fft_) audio_.update(fft_->elements.data(), fft_->GetElementCount(), fft_->updates, GetSampleRate(),
                            GetTimeSource().deltaTime());
    if (audio_.onsets() != onsetsSeen_) {
        onsetsSeen_ = audio_.onsets();
        onsetPending_ = true;
    }
}

// "Kick": full on the frame of an onset, then the beat pulse's release (exp(-5 x) over the beats
// since); the other bands: their level. Times "Audio_Pulse"; 0 with no spectrum from the host.
// The same value however often a frame asks.
float Trevane::audioPulse() {
    if (onsetPending_) {  // the beats are the frame's from the main section on
        onsetBeats_ = beatsNow();
        haveOnset_ = true;
        onsetPending_ = false;
    }
    const float amount = audioAmount_ ? audioAmount_->GetValue() : 0.0f;
    if (!(amount > 0.0f)) return 0.0f;
    const int band = audioBand_ ? int(audioBand_->GetValue() + 0.5f) : 0;
    if (band != int(fx::AudioBand::Kick)) return amount * audio_.level(fx::AudioBand(std::clamp(band, 0, 4)));
    const double since = beatsNow() - onsetBeats_;
    if (!haveOnset_ || !(since >= 0.0) || since > 8.0) return 0.0f;  // none yet, long ago, or the host's beats jumped back
    return amount * float(std::exp(-5.0 * since));
}

float Trevane::skyFrom() const {
    if (!horizon_ || !inertia_) return 2.0f;
    // The shader's displacement is at most 0.02 long (a hair more after its rounding: the caller
    // adds a row), times "Inertia".
    return horizon_->GetValue() + 0.02f * std::fabs(inertia_->GetValue());
}

// The shader's own conditions on the same values its uniforms get: "Outline" above 0, "Beat_Pulse"
// above 0, "Lines" Row by Row. (The audio pulse is in every variant.)
// above 0, "Lines" Row by Row; for the letters "Write_On", "Letter_Wave" or "Scramble" above 0.
bool Trevane::extrasInUse() const {
    return !outline_ || !pulse_ || !lines_ || outline_->GetValue() > 0.0f || pulse_->GetValue() > 0.0f ||
           int(lines_->GetValue() + 0.5f) == kRowByRow;
}
bool Trevane::lettersInUse() const {
    return std::any_of(letterControls_.begin(), letterControls_.end(),
                       [](const ffglqs::Param* p) { return !p || p->GetValue() > 0.0f; });
}

bool Trevane::scrambleInUse() const { return scrambling(); }

float Trevane::scrambleAmount() const { return letterControls_.size() == 3 ? letterControls_[2]->GetValue() : 0.0f; }

bool Trevane::brandAlphabet() const { return scrambleAmount() > 0.0f; }

float Trevane::floorTempo() const {
    const float bpm = GetBpm();
    return HasBeatInfo() && std::isfinite(bpm) && bpm > 0.0f ? std::clamp(bpm, 1.0f, 1000.0f) / 60.0f : 2.0f;
}

bool Trevane::scrambling() const {
    const float scramble = scrambleAmount();
    if (!(scramble > 0.0f)) return false;
    if (linesMode() == kRowByRow && scroll_ && scroll_->GetValue() != 0.0f) return true;
    const auto& rows = brandLetterRows();
    for (int k = 0; k < std::min(brandLineCount(), brand::kMaxAtlasRows); ++k)
        if (!(rows[size_t(4 * k)] >= scramble)) return true;
    return false;
}

void Trevane::setEffectUniforms() {
    SetMain(floorBeats_, beatsForShader());
    const float pulse = audioPulse();
    pulseHistory_.record(beatsNow(), pulse);
    SetMain(audioPulse_, pulse);
    SetMain4(audioPulseAgo_, fx::PulseHistory::kSteps / 4, pulseHistory_.steps().data());
    SetMain(floorTempo_, floorTempo());
    SetMain(scrambling_, scrambling());  // after the brand's uniforms: this frame's rows
}

void Trevane::brandTextLines(std::vector<std::string>& lines) {
    lines.emplace_back(text_ && !text_->text.empty() ? text_->text : std::string(kDefaultText));
    for (char& c : lines.back())
        if (c == '|' || c == '\n' || c == '\r') c = ' ';
}

int Trevane::linesMode() const {
    const float v = lines_ ? lines_->GetValue() : 0.0f;
    return v >= 0.5f && v < 1.5f ? kRowByRow : (v >= 1.5f ? kCycle : kSameLine);
}

int Trevane::brandAtlasRows() const { return linesMode() == kRowByRow ? kFloorRows : brand::kMaxLines; }

const std::vector<std::string>& Trevane::textList() {
    static const std::string kDefault(kDefaultText);
    const std::string& source = text_ && !text_->text.empty() ? text_->text : kDefault;
    if (!textListMade_ || source != textSource_) {  // split again only when the text changed
        textSource_ = source;
        textList_.clear();
        brand::splitLines(textSource_, textList_);
        textList_.erase(std::remove_if(textList_.begin(), textList_.end(), blank), textList_.end());
        if (textList_.empty()) textList_.emplace_back();
        textListMade_ = true;
    }
    return feed_.lines().empty() ? textList_ : feed_.lines();
}

// The floor's row at a picture point is floor(wz / 2), wz = z * 0.9 / Size + time * Scroll (beats
// in place of time with "Scroll_Sync" Beat), with
// z = 1 / (depth + 0.03): the horizon (depth 0) holds the farthest row. Rows are taken from depth 2
// (a pixel the body moved below the picture) on.
long long Trevane::nearestFloorRow() const {
    const double size = std::max(0.2, double(size_ ? size_->GetValue() : 1.0f));
    const bool onBeat = sync_ && sync_->GetValue() > 0.5f;  // "Scroll_Sync" Beat: the rows move with the beats
    // The beats as the shader has them (floorBeats).
    const double shift = double(onBeat ? beatsForShader() : GetTimeSource().time()) * double(scroll_ ? scroll_->GetValue() : 0.0f);
    const double wz = (1.0 / 2.03) * 0.9 / size + shift;
    if (!std::isfinite(wz) || std::fabs(wz) > 1e15) return 0;
    return (long long)std::floor(wz / 2.0) - 1;
}

void Trevane::brandAtlasLines(std::vector<std::string>& rows) {
    firstRow_ = 0;
    static const std::string kNoFile;
    feed_.update(file_ ? file_->text : kNoFile, platform::monotonicSeconds());
    const int mode = linesMode();
    if (mode == kSameLine && feed_.lines().empty()) {  // the picture without a list: the whole text on every row
        rows.resize(1);
        if (text_ && !text_->text.empty()) rows[0] = text_->text;
        else rows[0] = kDefaultText;
        for (char& c : rows[0])
            if (c == '|' || c == '\n' || c == '\r') c = ' ';
        return;
    }
    const std::vector<std::string>& list = textList();
    if (mode != kRowByRow) {
        size_t index = 0;
        if (mode == kCycle) {
            const double hold = std::max(0.25, double(hold_ ? hold_->GetValue() : 4.0f));
            const double step = std::floor(beatsNow() / hold);
            index = std::isfinite(step) && std::fabs(step) < 1e15 ? wrapIndex((long long)step, list.size()) : 0;
        }
        rows.resize(1);
        rows[0] = list[index];
        return;
    }
    // Floor row r shows line r mod L of the list, from atlas row r mod M: with the whole list in
    // the atlas (M = L), each line has its own row; a longer list goes round kFloorRows rows, which
    // hold the rows in view from the nearest on.
    const size_t count = list.size(), slots = std::min(count, size_t(kFloorRows));
    rows.resize(slots);
    const long long nearest = nearestFloorRow();
    for (size_t k = 0; k < slots; ++k) {
        const long long r = nearest + (long long)k;
        rows[wrapIndex(r, slots)] = list[wrapIndex(r, count)];
    }
    firstRow_ = int(wrapIndex(nearest, slots));
}
