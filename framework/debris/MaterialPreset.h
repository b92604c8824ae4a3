// Debris materials: how pieces look and move. Ten fixed records, picked by the "Material" control.
#pragma once

#include <cstdint>

namespace fx {

// One material, in field order; every field 32 bits wide.
struct MaterialPreset {
    float mG;        // gravity (frame heights / s^2); 0 <= mG < 0.5 gives a random weak gravity
    float mTau;      // drag time (s) of a piece of middle size
    float mInherit;  // share of the body's velocity taken along at birth
    float mPop;      // outward and depth kick at birth
    float mSpin;     // spin and tumble rate at birth
    float mFlutA;    // flutter amplitude
    float mFlutW;    // flutter angular frequency
    float mStretch;  // stretch along the direction of travel with speed
    float mExpand;   // growth over the life
    float mTwinkle;  // share of brightness flicker
    float mAdditive; // glow share of a cloud
    float mLife;     // lifetime (s)
    float mSizeMin;  // smallest radius (frame heights)
    float mSizeMax;  // largest radius
    float mSpawn;    // birth-rate factor
    float mDrip;     // above 0: drips from the undersides of a body at rest
    float mQuant;    // above 0.5: snapped to a grid of the piece's size
    float mTurb;     // random velocity jitter
    int32_t mShape;  // 0 fragment, 1 cut polygon, 2 leaf, 3 drop, 4 cloud, 5 light, 6 spark, 7 grain, else pixel
    float mSizeBy;   // violence of the move sets the size (towards mSizeMax above 0, mSizeMin below)
    float mRest;     // restitution
    float mFric;     // friction
    float mCollide;  // collision strength; 0: no body, floor or side collisions
};
static_assert(sizeof(MaterialPreset) == 23 * 4, "23 fields of 32 bits");

constexpr int kMaterialPresetCount = 10;

// Preset 0 ... 9 (clamped): Fragment, Solid, Leaf Paper, Water, Viscous, Gas Fire, Light, Sparks,
// Sand Dust, Digital.
const MaterialPreset& materialPreset(int index);

// The "Material" control's value as an option index (rounded half away from zero).
int materialOption(float value);

// Preset index for a "Material" option: option - 2 above 1, autoMaterial for "Auto", clamped to 0 ... 9.
// Option 0 ("None") has no preset; debris is off then.
int presetIndexForOption(int option, int autoMaterial);

}  // namespace fx
