// The five timed sections of a frame, in the order they run.
#pragma once

namespace fx {
enum class Section : int { Stab, Fields, Main, Blit, Debris };
constexpr int kSectionCount = 5;

inline const char* sectionLabel(Section section) {
    static const char* const kLabels[kSectionCount] = {"stab", "fields", "main", "blit", "debris"};
    return kLabels[static_cast<int>(section)];
}
}  // namespace fx
