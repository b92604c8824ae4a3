/*
 * Keeps the ten debris materials as one constant table and turns a control value into a row of it.
 * The functions fit end to end: a float is rounded to an option, the option is mapped to a row
 * index, and the index selects the record. Rows are filled by position, so their order must follow
 * the preset indices and their columns the field order of the struct.
 */
#include "framework/debris/MaterialPreset.h"

#include <algorithm>
#include <cmath>

namespace fx {
namespace {

// clang-format off
//                                    mG    mTau  mInh mPop  mSpin mFlA  mFlW mStr  mExp mTw  mAdd mLife mSzMin mSzMax mSpn mDrip mQ mTurb sh mSzBy mRest mFric mCol
constexpr MaterialPreset kPresets[kMaterialPresetCount] = {
    /* Fragment   */ {0.03f, 0.3f,  2.0f, 0.13f, 3.5f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 1.8f, 0.012f, 0.034f, 1.0f, 0.0f, 0.0f, 0.0f,  0, 0.3f,  0.25f, 0.4f,  1.0f},
    /* Solid      */ {4.9f,  2.5f,  1.2f, 0.35f, 6.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 2.2f, 0.012f, 0.03f,  1.0f, 0.0f, 0.0f, 0.0f,  1, 1.0f,  0.45f, 0.3f,  1.0f},
    /* Leaf Paper */ {4.9f,  0.09f, 1.4f, 0.2f,  1.5f, 0.28f, 5.0f, 0.0f,  0.0f, 0.0f, 0.0f, 3.0f, 0.016f, 0.032f, 1.0f, 0.0f, 0.0f, 0.0f,  2, 0.5f,  0.1f,  0.6f,  1.0f},
    /* Water      */ {4.9f,  1.5f,  1.3f, 0.45f, 0.0f, 0.0f,  0.0f, 0.12f, 0.0f, 0.0f, 0.0f, 1.4f, 0.004f, 0.012f, 2.2f, 1.0f, 0.0f, 0.0f,  3, -1.0f, 0.05f, 0.25f, 1.0f},
    /* Viscous    */ {4.9f,  0.9f,  0.9f, 0.15f, 0.0f, 0.0f,  0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 1.6f, 0.008f, 0.022f, 1.0f, 1.0f, 0.0f, 0.0f,  3, -0.5f, 0.0f,  0.9f,  1.0f},
    /* Gas Fire   */ {-0.9f, 0.45f, 0.8f, 0.1f,  0.8f, 0.0f,  0.0f, 0.0f,  2.2f, 0.0f, 0.5f, 2.0f, 0.02f,  0.045f, 1.2f, 0.0f, 0.0f, 0.25f, 4, 1.0f,  0.0f,  0.05f, 1.0f},
    /* Light      */ {0.0f,  0.35f, 0.7f, 0.08f, 0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 1.0f, 1.0f, 1.0f, 0.006f, 0.016f, 1.6f, 0.0f, 0.0f, 0.05f, 5, 0.0f,  0.0f,  0.0f,  0.0f},
    /* Sparks     */ {2.2f,  0.7f,  1.6f, 0.3f,  0.0f, 0.0f,  0.0f, 0.35f, 0.0f, 0.3f, 1.0f, 0.9f, 0.004f, 0.01f,  2.0f, 0.0f, 0.0f, 0.0f,  6, -0.3f, 0.5f,  0.2f,  1.0f},
    /* Sand Dust  */ {4.9f,  0.22f, 1.1f, 0.15f, 0.0f, 0.0f,  0.0f, 0.05f, 0.0f, 0.0f, 0.0f, 1.6f, 0.003f, 0.007f, 3.0f, 0.0f, 0.0f, 0.02f, 7, 0.0f,  0.2f,  0.5f,  1.0f},
    /* Digital    */ {3.0f,  0.6f,  1.0f, 0.12f, 0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 1.2f, 0.008f, 0.02f,  1.2f, 0.0f, 1.0f, 0.0f,  8, 0.5f,  0.3f,  0.3f,  1.0f},
};
// clang-format on

}  // namespace

// An index out of range gives the nearest end row: -1 gives row 0, 12 gives row 9. The reference
// points into static storage, so it stays valid after the call.
const MaterialPreset& materialPreset(int index) { return kPresets[std::clamp(index, 0, kMaterialPresetCount - 1)]; }

// NaN and both infinities give 0. The clamp to one million either way keeps the rounded value
// within int; 2.5 becomes 3.
int materialOption(float value) {
    return std::isfinite(value) ? int(std::lround(std::clamp(value, -1e6f, 1e6f))) : 0;
}

int presetIndexForOption(int option, int autoMaterial) {
    // Options 2 to 11 select rows 0 to 9. Option 0 also falls through to autoMaterial, so a caller
    // has to test for "None" itself.
    const int index = option > 1 ? option - 2 : autoMaterial;
    // Bounds both sources: option 12 yields 10 and ends at 9, an autoMaterial of -1 ends at 0.
    return std::clamp(index, 0, kMaterialPresetCount - 1);
}

}  // namespace fx
