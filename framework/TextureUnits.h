// Every texture unit the system binds. The analysis passes use units 0..2; the main pass binds its
// fields on the units below; the branding layer owns 13 and 14 and leaves unit 1 active between
// its steps.
#pragma once

#include "host/GL.h"

namespace fx::unit {

// Main pass.
constexpr GLuint kInput = 0;
constexpr GLuint kMaskField = 1;
constexpr GLuint kMotionField = 3;
constexpr GLuint kPhysField = 5;
constexpr GLuint kRevealField = 6;
constexpr GLuint kInertiaField = 15;

// Analysis passes and the blit: their first, second and third sampler.
constexpr GLuint kPassFirst = 0;
constexpr GLuint kPassSecond = 1;
constexpr GLuint kPassThird = 2;

// Branding layer.
constexpr GLuint kBrandLogo = 13;
constexpr GLuint kBrandAtlas = 14;
// The unit the branding layer leaves active after its steps.
constexpr GLuint kResting = 1;

}  // namespace fx::unit
