// Every texture unit the system binds. The analysis passes and the blit use units 0, 1, ... for
// their first, second, ... sampler (the physics sums eight); the main pass binds its fields on the
// units below; the branding layer owns 11 to 14 and leaves unit 1 active after its steps. The debris passes bind their
// samplers on units 0, 1, ... in the order of their sampler lists; the composite's two tile lists
// follow its seven samplers.
#pragma once

#include "host/GL.h"

namespace fx::unit {

enum : GLuint {
    kPassFirst = 0, kPassSecond = 1, kPassThird = 2, kPassFourth = 3, kPassFifth = 4, kPassSixth = 5, kPassSeventh = 6,
    kPassEighth = 7
};

enum : GLuint { kInput = 0, kMaskField = 1, kHostInput = 2, kMotionField = 3, kPhysField = 5, kRevealField = 6, kInertiaField = 15 };

enum : GLuint { kDebrisFirst = 0, kDebrisTiles = 7, kDebrisShadowTiles = 8 };

enum : GLuint { kBrandExtents = 11, kBrandAlphabet = 12, kBrandLogo = 13, kBrandAtlas = 14, kResting = 1 };

}  // namespace fx::unit
