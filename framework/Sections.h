// The eight timed sections of a frame, in the order they run.
#pragma once

namespace fx {
enum class Section : int { Stab, Fields, Hist, Pre, State, Main, Blit, Debris };
constexpr int kSectionCount = 8;

inline const char* sectionLabel(Section section) {
    static const char* const kLabels[kSectionCount] = {"stab", "fields", "hist", "pre",
                                                       "state", "main", "blit", "debris"};
    return kLabels[static_cast<int>(section)];
}
}  // namespace fx
