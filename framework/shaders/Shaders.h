// The framework's GLSL texts (the files beside this header, compiled into the library).
#pragma once

namespace fxshaders {

// Pieces of the assembled effect program.
extern const char* const kCommonFS;   // common library (common.glsl)
extern const char* const kGuardFS;    // math guards (guards.glsl)
extern const char* const kMainWrapFS; // main wrapper (mainwrap.glsl)
extern const char* const kBrandKitFS; // brand kit, spliced into the common library (brand/brandkit.glsl)

// Analysis and output passes: one vertex stage, one fragment stage each.
extern const char* const kPassVS;
extern const char* const kMaskFS;
extern const char* const kBlurFS;
extern const char* const kSmoothFS;
extern const char* const kStabFS;
extern const char* const kHistFS;
extern const char* const kMotionFS;
extern const char* const kPhysFS;
extern const char* const kInertiaFS;
extern const char* const kCopyFS;

// Debris: piece update, piece atlas capture, composite.
extern const char* const kDebrisStateFS;
extern const char* const kDebrisAtlasFS;
extern const char* const kDebrisRenderFS;
extern const char* const kDebrisTilesFS;  // piece lists per screen tile for the composite
extern const char* const kDebrisTilesVS;  // ... drawn a quad per piece over the tiles it may touch
extern const char* const kDebrisRegionsVS;  // the composite drawn by regions: quad to the geometry stage
extern const char* const kDebrisRegionsGS;  // ... which draws it into the regions with a listed piece

}  // namespace fxshaders
