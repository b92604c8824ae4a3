// Trevane: the effect this library registers. Lines of text (and optionally the user's logo)
// along the rows of a perspective floor that scrolls towards the viewer, over a chosen
// background, with the keyed person in front. The lines come from the "Text" control or, live,
// from a text file ("Text_File"); "Lines" shows one on every row, one per row, or one after another.
#pragma once

#include "brand/Brand.h"
#include "brand/TextFeed.h"
#include "framework/AudioBands.h"
#include "framework/FXBase.h"

class Trevane : public Branded<FXBase> {
public:
    Trevane();
    // One line: the "Text" value (or the default) with bars and line breaks turned into blanks.
    void brandTextLines(std::vector<std::string>& lines) override;
    // The floor's beats (the framework's beats elapsed) for "Scroll_Sync" Beat and "Beat_Pulse";
    // the audio pulse.
    void setEffectUniforms() override;
    // The rows the floor shows this frame: "Same Line" and "Cycle" one, "Row by Row" the list's
    // lines in view (all of them when the list fits kFloorRows).
    void brandAtlasLines(std::vector<std::string>& rows) override;
    int brandAtlasRows() const override;
    int brandFirstRow() const override { return firstRow_; }
    // "Scramble" above 0: its letters flip through the font's alphabet.
    bool brandAlphabet() const override;
    // The floor lies below "Horizon"; the body's displacement moves it up by at most 0.02 × "Inertia".
    float skyFrom() const override;
    bool extrasInUse() const override;
    bool lettersInUse() const override;
    // scrambling(), for the rows as the frame made them.
    bool scrambleInUse() const override;

    // The list the floor shows: the file's lines, else the "Text" control's (tests, diagnostics).
    const std::vector<std::string>& textList();
    const brand::TextFileFeed& textFeed() const { return feed_; }
    // The analysis of the host's spectrum ("FFT"), as of this frame (tests, diagnostics).
    const fx::AudioBands& audioBands() const { return audio_; }
    // The audio pulse the frame draws with, 0 ... 1 (what the shader's `audioPulse` gets), and the
    // same over the last beat (`audioPulseAgo`: the letters take it in turn).
    float audioPulse();
    const fx::PulseHistory& audioPulseHistory() const { return pulseHistory_; }
    // Beats a second of the floor's own clock ("Scroll_Sync" Free): the host's tempo when it sends
    // beat information, else the 120 BPM the effect counts without (`floorTempo`).
    float floorTempo() const;
    // Whether a letter may scramble this frame: "Scramble" above 0 and a row's line shown less than
    // "Scramble" beats ago (the last letter settles then), or "Row by Row" scrolling (its rows
    // come in all the time). The shader reads the alphabet only then (`scrambling`).
    bool scrambling() const;

    static constexpr const char* kDefaultText = "ZUNO PELK";
    static constexpr int kLogoPlace = 1;  // "With Text"
    // Trevane's own controls as data, one row per TrevaneControl (those from TextFile on follow the
    // branding layer's and the framework's); every control in the host's order; the features.
    enum class TrevaneControl {
        Text, Font, Background, Hue, Saturation, Size, Horizon, Scroll, Stagger, Fade, Mix, TextFile, Lines, LineHold,
        ScrollSync, BeatPulse, Outline, OutlineColor, Fft, AudioPulse, AudioBand, WriteOn, LetterOrder, LetterWave,
        Scramble, Count
    };
    static std::vector<ffglqs::ControlSpec> effectControls();
    static std::vector<ffglqs::ControlSpec> controlTable();
    static fx::EffectFeatures features();
    enum LinesMode { kSameLine = 0, kRowByRow = 1, kCycle = 2 };
    // Atlas rows for "Row by Row": every floor row in view at the smallest "Size" (74), one on each
    // side for a footprint or a displaced pixel crossing into the next, and a few to spare.
    static constexpr int kFloorRows = 80;
    // Bins of the "FFT" buffer: what the host that fills such buffers was measured filling (64 of
    // 375 Hz at 48 kHz); the kick, bass, mid and high bands each get at least one.
    static constexpr uint32_t kFftBins = 64;

protected:
    void PrepareFrame() override;

private:
    int linesMode() const;
    // The first floor row that may be in view this frame (the one nearest the viewer, less one).
    long long nearestFloorRow() const;

    const ffglqs::ParamText *text_ = nullptr, *file_ = nullptr;
    const ffglqs::Param *lines_ = nullptr, *hold_ = nullptr, *size_ = nullptr, *scroll_ = nullptr, *sync_ = nullptr;
    const ffglqs::Param *horizon_ = nullptr, *inertia_ = nullptr, *pulse_ = nullptr, *outline_ = nullptr;
    std::vector<const ffglqs::Param*> letterControls_;  // "Write_On", "Letter_Wave", "Scramble"
    float scrambleAmount() const;  // "Scramble", 0 without the control
    brand::TextFileFeed feed_;
    std::vector<std::string> textList_;
    std::string textSource_;
    bool textListMade_ = false;
    int firstRow_ = 0;
    const ffglqs::MainBinding floorBeats_;  // the floor's beats, a row of the main program's binding table
    const ffglqs::MainBinding audioPulse_;  // the audio pulse, likewise
    const ffglqs::MainBinding audioPulseAgo_, floorTempo_, scrambling_;  // its last beat; the tempo; scrambling()
    fx::PulseHistory pulseHistory_;
    const ffglqs::ParamBuffer* fft_ = nullptr;
    const ffglqs::Param *audioAmount_ = nullptr, *audioBand_ = nullptr;
    fx::AudioBands audio_;
    uint64_t onsetsSeen_ = 0;
    bool onsetPending_ = false, haveOnset_ = false;
    double onsetBeats_ = 0.0;  // the beats at the last onset
};
