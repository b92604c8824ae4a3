// Branded<Base>: the layer between the effect framework and an effect that shows text. Declares
// the logo controls, turns the text into atlas rows each frame (with "{TIME}" and "{DATE}"),
// keeps the logo current and hands the brand kit its textures and uniforms.
#pragma once

#include "brand/BrandAtlas.h"
#include "brand/BrandText.h"
#include "brand/FontCatalogue.h"
#include "brand/Logo.h"
#include "framework/TextureUnits.h"
#include "host/Params.h"
#include "host/Plugin.h"
#include "platform/Platform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

template <class Base>
class Branded : public Base {
public:
    Branded()
        : brand_{this->DeclareMain("brandTex", ffglqs::BindingKind::Sampler, int(fx::unit::kBrandAtlas)),
                 this->DeclareMain("brandLogo", ffglqs::BindingKind::Sampler, int(fx::unit::kBrandLogo)),
                 this->DeclareMain("brandRow", ffglqs::BindingKind::Vec4Array),
                 this->DeclareMain("brandLines", ffglqs::BindingKind::Int),
                 this->DeclareMain("brandLogoInfo", ffglqs::BindingKind::Vec4),
                 this->DeclareMain("brandLogoPos", ffglqs::BindingKind::Vec4),
                 this->DeclareMain("brandLetters", ffglqs::BindingKind::Vec4Array, -1, true),
                 this->DeclareMain("brandAlphabetTex", ffglqs::BindingKind::Sampler, int(fx::unit::kBrandAlphabet), true),
                 this->DeclareMain("brandExtents", ffglqs::BindingKind::Sampler, int(fx::unit::kBrandExtents), true),
                 this->DeclareMain("brandAlphabet", ffglqs::BindingKind::Vec4, -1, true)} {}
    // Supplies the lines of brand text (appended to `lines`). Default: the text control split at
    // line breaks and bars.
    virtual void brandTextLines(std::vector<std::string>& lines) {
        static const std::string kNone;
        brand::splitLines(c_.text ? c_.text->text : kNone, lines);
    }
    // Supplies the text of each atlas row, in row order, at most brandAtlasRows(). `rows` keeps its
    // strings from frame to frame: an override that assigns them in place allocates nothing while
    // the text stays. Default: the lines of brandTextLines.
    virtual void brandAtlasLines(std::vector<std::string>& rows) {
        rows.clear();
        brandTextLines(rows);
    }
    // The atlas rows this frame (kMaxLines up to kMaxAtlasRows), and the row asked for first when
    // rows changed (the others follow in order, wrapping; the worker draws them in that order, and a
    // row shows what it held until its new line is uploaded; waiting, kRowsDrawnPerFrame are drawn a
    // frame in that order).
    virtual int brandAtlasRows() const { return brand::kMaxLines; }
    virtual int brandFirstRow() const { return 0; }
    // Whether the font's alphabet (kAlphabet, the characters of it the font has) is drawn as a row
    // of its own beside the atlas, for letters that flip through the font's characters. Default: no.
    virtual bool brandAlphabet() const { return false; }
    static constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

    void setBrandUniforms(int program) override;
    // The frame's rows, made before the main pass chooses its variant again (a row's new line may
    // ask for the scramble).
    void prepareMainPass() override { makeRows(); }
    // The logo is kept current before the frame picks its main variant: the variant depends on
    // whether a logo is drawn.
    void PrepareFrame() override {
        Base::PrepareFrame();
        static const std::string kNoLogo;
        brand::updateLogo(logo_, c_.logo ? c_.logo->text : kNoLogo, platform::monotonicSeconds());
    }
    // "Off" (and what rounds to it) draws none; anything else may, so it keeps the logo's code.
    bool drawsLogo() const override { return logo_.hasLogo && !(std::fabs(value(c_.place, 0.0f)) < 0.5f); }
    bool bindsLogo() const override { return logo_.logo != nullptr; }
    bool logoArriving() const override {
        return brand::logoArriving(logo_) && !(logo_.pending == warmedLogo_ && logo_.pending->texture == warmedTexture_) &&
               !(std::fabs(value(c_.place, 0.0f)) < 0.5f);
    }
    void logoDrawnAhead() override {
        warmedLogo_ = logo_.pending;
        warmedTexture_ = logo_.pending ? logo_.pending->texture : 0;
    }
    void Clean() override {
        atlas_.release();
        brand::releaseLogo(logo_);
        logo_.hasLogo = false;
        logo_.logoPath.clear();
        logo_.logoStamp = -1;
        logo_.nextLogoCheck = 0.0;
        Base::Clean();
    }

    // What the last frame handed the shader (for tests and diagnostics).
    const brand::BrandAtlas& atlas() const { return atlas_; }
    const brand::LogoState& logoState() const { return logo_; }
    int brandLineCount() const { return lineCount_; }
    const std::array<float, 4 * brand::kMaxAtlasRows>& brandRows() const { return rows_; }
    // Per atlas row: the beats since its line showed (drawn into the atlas), its letter count.
    const std::array<float, 4 * brand::kMaxAtlasRows>& brandLetterRows() const { return letters_; }
    // The alphabet row: x its u width, y its letter count, w its width in line heights (z 0).
    std::array<float, 4> brandAlphabetRow() const { return alphabetRow_; }
    std::array<float, 4> brandLogoInfo() const { return logoInfo_; }
    std::array<float, 4> brandLogoPos() const { return logoPos_; }
    const std::vector<std::string>& brandLines() const { return lines_; }

    // The branding layer's controls as data, one row per BrandControl in the host's order: the
    // text and the font (rows present only for an effect that leaves them to this layer), then the logo's.
    enum class BrandControl { Text, Font, Logo, Place, Size, X, Y, Opacity, Count };
    static std::vector<ffglqs::ControlSpec> brandControls(const char* textName, const char* defaultText, bool withFont,
                                                          int placeDefault, int fontDefault) {
        using C = ffglqs::ControlSpec;
        std::vector<std::string> fonts;
        for (const auto& e : brand::fontCatalogue()) fonts.push_back(e.name);
        const int last = int(fonts.size()) - 1;
        std::vector<C> rows = {
            C::textual(textName ? textName : "", defaultText ? defaultText : ""),
            C::option("Font", fonts, std::max(0, std::min(fontDefault, last))),
            C::file("Logo", {"png", "jpg", "jpeg", "bmp", "tga", "gif"}, "Logo"),
            C::option("Logo_Place", {"Off", "With Text", "Top Left", "Top Right", "Bottom Left", "Bottom Right", "Center"},
                      placeDefault, "Logo"),
            C::range("Logo_Size", 1.0f, {0.1f, 4.0f}, "Logo"),
            C::range("Logo_X", 0.0f, {-0.5f, 0.5f}, "Logo"),
            C::range("Logo_Y", 0.0f, {-0.5f, 0.5f}, "Logo"),
            C::range("Logo_Opacity", 1.0f, {0.0f, 1.0f}, "Logo"),
        };
        rows[size_t(BrandControl::Text)].present = textName && *textName;
        rows[size_t(BrandControl::Font)].present = withFont;
        return rows;
    }

protected:
    // Declares the branding layer's controls (the text and the font only when `textName` and
    // `withFont` ask for them and the effect has not declared them; read in any case).
    void setupBranding(const char* textName, const char* defaultText, bool withFont, int placeDefault, int fontDefault);

private:
    // Controls read every frame: handles from the table, taken once.
    struct Controls {
        const ffglqs::Param *font = nullptr, *place = nullptr, *opacity = nullptr, *x = nullptr, *y = nullptr,
                            *size = nullptr;
        const ffglqs::ParamText *logo = nullptr, *text = nullptr;
    } c_;
    static float value(const ffglqs::Param* p, float fallback) { return p ? p->GetValue() : fallback; }
    void makeRows();

    brand::BrandAtlas atlas_;
    brand::LogoState logo_;
    // The logo on its way that the main variant showing it was drawn with (FXBase::buildAhead).
    const brand::LogoImage* warmedLogo_ = nullptr;
    GLuint warmedTexture_ = 0;
    std::vector<std::string> lines_;
    std::array<float, 4 * brand::kMaxAtlasRows> rows_{}, letters_{};
    // The beat at which each row's line showed (the frame that uploaded it), and its request.
    std::array<float, brand::kMaxAtlasRows> shownAt_{};
    std::array<uint64_t, brand::kMaxAtlasRows> shownRequest_{};
    int lineCount_ = 0;
    std::array<float, 4> logoInfo_{}, logoPos_{}, alphabetRow_{};
    // The brand kit's rows of the main program's binding table.
    struct BrandRows {
        ffglqs::MainBinding tex, logo, row, lines, info, pos, letters, alphabetTex, extents, alphabet;
    };
    const BrandRows brand_;
};

template <class Base>
void Branded<Base>::setupBranding(const char* textName, const char* defaultText, bool withFont, int placeDefault,
                                  int fontDefault) {
    this->hasBrand = true;
    std::vector<ffglqs::ControlSpec> rows = brandControls(textName, defaultText, withFont, placeDefault, fontDefault);
    // The effect's own text and font, when it declared them, are the ones read (taken once, here).
    const ffglqs::Param* ownText = textName && *textName ? this->GetParam(textName).get() : nullptr;
    const ffglqs::Param* ownFont = this->GetParam("Font").get();
    rows[size_t(BrandControl::Text)].present = rows[size_t(BrandControl::Text)].present && !ownText;
    rows[size_t(BrandControl::Font)].present = rows[size_t(BrandControl::Font)].present && !ownFont;
    const std::vector<const ffglqs::Param*> h = this->AddControls(rows);
    const auto handle = [&](BrandControl c) { return h[size_t(c)]; };
    const auto textual = [](const ffglqs::Param* p) {
        return p && p->IsTextual() ? static_cast<const ffglqs::ParamText*>(p) : nullptr;
    };
    c_.text = textual(ownText ? ownText : handle(BrandControl::Text));
    c_.font = ownFont ? ownFont : handle(BrandControl::Font);
    c_.logo = textual(handle(BrandControl::Logo));
    c_.place = handle(BrandControl::Place);
    c_.size = handle(BrandControl::Size);
    c_.x = handle(BrandControl::X);
    c_.y = handle(BrandControl::Y);
    c_.opacity = handle(BrandControl::Opacity);
}

// Lines: the hook's, one per atlas row, placeholders expanded; changed rows drawn into the atlas.
template <class Base>
void Branded<Base>::makeRows() {
    const int atlasRows = std::max(brand::kMaxLines, std::min(brandAtlasRows(), brand::kMaxAtlasRows));
    brandAtlasLines(lines_);
    if (lines_.size() > size_t(atlasRows)) lines_.resize(size_t(atlasRows));
    const brand::ClockTexts clock = brand::localClockTexts();
    for (auto& line : lines_) brand::expandPlaceholders(line, clock);

    const auto& catalogue = brand::fontCatalogue();
    const brand::FontEntry& font = catalogue[brand::fontIndexFor(value(c_.font, 0.0f), catalogue.size())];

    atlas_.ensure(brand::kAtlasWidth, brand::kRowHeight, atlasRows);
    rows_.fill(0.0f);
    letters_.fill(0.0f);
    const float now = this->beatsNow();
    lineCount_ = int(lines_.size());
    // Changed rows from the first row on: asked of the row worker (uploaded as they are finished),
    // or, waiting, drawn here, as many as a frame draws.
    const bool wait = brand::rowWaitForTests();
    int budget = brand::kRowsDrawnPerFrame;
    const int first = lineCount_ > 0 ? std::min(std::max(brandFirstRow(), 0), lineCount_ - 1) : 0;
    for (int k = 0; k < lineCount_; ++k) {
        const int i = (first + k) % lineCount_;
        if (!wait) {
            atlas_.ask(i, font, lines_[size_t(i)]);
        } else if (budget > 0) {
            const int before = atlas_.uploads();
            atlas_.renderRow(i, font, lines_[size_t(i)]);
            budget -= atlas_.uploads() - before;
        }
    }
    static const std::string kAlphabetText(kAlphabet);
    if (brandAlphabet()) {
        if (wait) atlas_.renderAlphabet(font, kAlphabetText);
        else atlas_.askAlphabet(font, kAlphabetText);
    }
    if (!wait) {
        atlas_.post();
        atlas_.uploadFinished();
    }
    const float alphabetW = atlas_.alphabetWidth();
    alphabetRow_ = {std::max(alphabetW, 1.0f) / float(brand::kAtlasWidth), float(atlas_.alphabetLetters()), 0.0f,
                    alphabetW / float(brand::kRowHeight)};
    for (int i = 0; i < lineCount_; ++i) {
        const size_t at = size_t(i);
        if (at >= shownAt_.size()) break;  // lines_ holds at most kMaxAtlasRows
        const auto m = brand::rowMetrics(i, atlas_.rowWidth(i), atlasRows);
        std::copy(m.begin(), m.end(), rows_.begin() + 4 * at);
        // A row shows a new line from the frame its texels are uploaded; a clock that went back (the
        // host's transport moved) leaves the line as it stands.
        if (atlas_.shownRequest(i) != shownRequest_[at]) {
            shownRequest_[at] = atlas_.shownRequest(i);
            shownAt_[at] = now;
        }
        if (!(now >= shownAt_[at])) shownAt_[at] = now - 1e6f;
        letters_[4 * at] = now - shownAt_[at];
        letters_[4 * at + 1] = float(atlas_.letterCount(i));
    }
}

template <class Base>
void Branded<Base>::setBrandUniforms(int program) {
    // The frame's rows were made before its main pass (prepareMainPass); every draw of the frame,
    // and one that only warms a program up, reuses them.
    (void)program;  // the main program, bound; its locations were looked up when it was linked
    glActiveTexture(GL_TEXTURE0 + this->MainUnit(brand_.tex));
    glBindTexture(GL_TEXTURE_2D, atlas_.texture());
    this->SetMainSampler(brand_.tex);
    glActiveTexture(GL_TEXTURE0 + this->MainUnit(brand_.logo));
    // The draw that warms the logo's variant up for a logo on its way binds that logo.
    const brand::LogoImage* bound = this->warmingUpLogo() && brand::logoArriving(logo_) ? logo_.pending : logo_.logo;
    glBindTexture(GL_TEXTURE_2D, bound ? bound->texture : 0);
    this->SetMainSampler(brand_.logo);
    glActiveTexture(GL_TEXTURE0 + this->MainUnit(brand_.alphabetTex));
    glBindTexture(GL_TEXTURE_2D, atlas_.alphabetTexture());
    this->SetMainSampler(brand_.alphabetTex);
    glActiveTexture(GL_TEXTURE0 + this->MainUnit(brand_.extents));
    glBindTexture(GL_TEXTURE_2D, atlas_.extentsTexture());
    this->SetMainSampler(brand_.extents);
    glActiveTexture(GL_TEXTURE0 + fx::unit::kResting);

    logoInfo_ = {logo_.hasLogo ? 1.0f : 0.0f, logo_.logoAspect, std::round(value(c_.place, 0.0f)),
                 value(c_.opacity, 1.0f)};
    logoPos_ = {value(c_.x, 0.0f), value(c_.y, 0.0f), value(c_.size, 1.0f), float(logo_.logoHeight)};
    this->SetMain4(brand_.row, brand::kMaxAtlasRows, rows_.data());
    this->SetMain(brand_.lines, lineCount_);
    this->SetMain4(brand_.letters, brand::kMaxAtlasRows, letters_.data());
    this->SetMain4(brand_.alphabet, alphabetRow_.data());
    this->SetMain4(brand_.info, logoInfo_.data());
    this->SetMain4(brand_.pos, logoPos_.data());
}
