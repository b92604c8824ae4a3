// What an effect of the family owns and what it leaves to the framework, declared once in its
// constructor and handed to FXBase::setupEffect. The framework's controls, pass programs and
// main-program variants follow from this value alone, never from the effect's text or controls.
#pragma once

namespace fx {

// The performer's coverage of the input: its alpha, a soft luma key over black, or the whole frame.
// The values are those the mask uniforms carry ("maskMode").
enum class Coverage { InputAlpha = 0, LumaKey = 1, FullFrame = 2 };

struct EffectFeatures {
    // The body's inertia: the framework's generic one (the effect's picture displaced by the
    // low-passed body motion, with the inertia pass and field), or the effect's own (it reads
    // bodyVel or the physics field itself and gets neither).
    enum class Inertia { Generic, Own } inertia = Inertia::Generic;
    // Motion reveal: the framework declares the motion controls, runs the motion field and the
    // reveal history and compiles the reveal block; false when the effect handles motion itself.
    bool motionReveal = true;
    // Relief: the "Studio_3D" control and the relief block of the main wrapper.
    bool relief = false;
    // The material preset "Material" Auto stands for (0 Fragment ... 9 Digital).
    int autoMaterial = 0;
    // The default coverage: "Scope" Full Frame, or "Scope" Person with that "Mask_Source".
    Coverage maskDefault = Coverage::InputAlpha;
    // Sky twins: the effect's text has FX_SKY blocks (work only the rows under FXBase::skyFrom()
    // need), and each main variant gets a twin with them and the generic inertia compiled out.
    bool sky = false;
    // Extras: the effect's text has FX_EXTRAS blocks, looks its own controls switch on (Trevane: the
    // outline, the beat's pulse, row by row). Each main variant and sky twin gets a twin with them
    // compiled out, drawn on the frames FXBase::extrasInUse says use none of them.
    bool extras = false;
    // Letters: the effect's text has FX_LETTERS blocks (Trevane: the letters that move), compiled in
    // only on the frames FXBase::lettersInUse says use them, as the extras are.
    bool letters = false;
    // Scramble: inside its FX_LETTERS blocks the effect's text has FX_SCRAMBLE blocks (Trevane: the
    // letters flipping through the font's alphabet), compiled in only on the frames
    // FXBase::scrambleInUse says a letter may scramble.
    bool scramble = false;
};

}  // namespace fx
