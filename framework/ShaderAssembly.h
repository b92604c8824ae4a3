// Turning an effect's fragment source into the complete effect program text.
#pragma once

#include <string>

namespace fx {

// Replaces every call of `name` (a name not preceded by a letter, digit, '.' or '_', followed by
// '(' after optional blanks or tabs on the same line) by `guard`.
std::string replaceCalls(const std::string& text, const std::string& name, const std::string& guard);

// The seven rewrites of the guarded math built-ins, in order.
std::string guardMathCalls(const std::string& text);

// The effect body: the first "void main()" renamed to fxMainQorvix, every "i_uv" made "fxUV".
std::string prepareEffectBody(const std::string& source);

struct FeatureSwitches {
    bool genericInertia = false;
    bool make3D = false;
    bool motionReveal = false;
    bool brand = false;
    bool brandLogo = true;  // false: the brand kit is compiled with no logo to draw
    // The sky: for the rows no displaced floor reaches, with the effect's FX_SKY blocks and the
    // generic inertia compiled out.
    bool sky = false;
    // The effect's FX_EXTRAS blocks (looks its controls switch on) compiled in.
    bool extras = true;
    // The effect's FX_LETTERS blocks compiled in.
    bool letters = true;
    // The effect's FX_SCRAMBLE blocks compiled in.
    bool scramble = true;
};

// The thirteen header lines (feature switches and the wrapper's globals).
std::string effectHeader(const FeatureSwitches& f);

// The common library with the brand kit in its place (after hudOver).
std::string commonLibrary();

// `text` with `lines` (each ending in a line break) inserted after its first line (the version line).
std::string withLines(const std::string& text, const std::string& lines);
// `text` with "#define NAME" inserted after its first line.
std::string withDefine(const char* text, const char* name);

// header + guards + guardMathCalls(common + body + main wrapper).
std::string assembleEffectShader(const std::string& source, const FeatureSwitches& f);

}  // namespace fx
