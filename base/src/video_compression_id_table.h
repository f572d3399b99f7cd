// The VcID ranges of each compression family, both ends included; the
// family predicates read them and nothing else.
#pragma once

#include <platform/wintypes.h>

#include <span>

namespace kestral::vcid {

struct Range {
    ULONG first;
    ULONG last;
};

inline constexpr Range kUncompressed[] = {{1, 1}, {151, 152}, {170, 173}, {2121, 2130}, {2150, 2154}, {2160, 2164}};
inline constexpr Range kYUVPacked[] = {{2000, 2024}};
inline constexpr Range kAlphaPacked[] = {{2007, 2013}};
inline constexpr Range kRGBPacked[] = {{2500, 2588}};
inline constexpr Range kVornHD[] = {{1235, 1253}};
inline constexpr Range kVornHDX[] = {{1235, 1235}, {1241, 1241}, {1250, 1250}};
inline constexpr Range kVornHDInterlaced[] = {{1241, 1244}};
inline constexpr Range kVornHDTR[] = {{1244, 1244}};
inline constexpr Range kDV25[] = {{140, 141}, {143, 144}};
inline constexpr Range kDV50[] = {{142, 142}, {147, 147}};
inline constexpr Range kDV100[] = {{2400, 2403}};
inline constexpr Range kJFIF[] = {{75, 80}, {82, 82}, {97, 98}, {102, 104}, {110, 113}};
inline constexpr Range kMPEGIMX[] = {{160, 162}};
inline constexpr Range kMPEG4[] = {{1500, 1501}};
inline constexpr Range kAVCIntra[] = {{3400, 3419}};
inline constexpr Range kSablonRLE[] = {{3000, 3013}};
inline constexpr Range kBrevantRLE[] = {{3014, 3049}};
inline constexpr Range kAlphaOnlyRLE[] = {{3028, 3041}};
inline constexpr Range kRLE16Bit[] = {{3021, 3027}, {3035, 3041}, {3046, 3049}};

constexpr bool InRanges(std::span<const Range> ranges, ULONG v)
{
    for (const Range& r : ranges)
        if (v >= r.first && v <= r.last)
            return true;
    return false;
}

} // namespace kestral::vcid
