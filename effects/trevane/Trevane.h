// Trevane: the effect this library registers. A line of text (and optionally the user's logo)
// repeated along the rows of a perspective floor that scrolls towards the viewer, over a chosen
// background, with the keyed person in front.
#pragma once

#include "brand/Brand.h"
#include "framework/FXBase.h"

class Trevane : public Branded<FXBase> {
public:
    Trevane();
    // One line: the "Text" value (or the default) with bars and line breaks turned into blanks.
    void brandTextLines(std::vector<std::string>& lines) override;
    // The floor's beats (the framework's beats elapsed) for "Scroll_Sync" Beat and "Beat_Pulse".
    void setEffectUniforms() override;

    static constexpr const char* kDefaultText = "ZUNO PELK";

protected:
    void OnProgramLinked(const ffglex::FFGLShader& program, int variant) override;

private:
    GLint beatsLoc_[ffglqs::kMaxMainVariants];  // "floorBeats" per main variant, looked up at link
};
