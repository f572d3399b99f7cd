// The editing system's resolution identifiers of CDCI and RGBA pictures, from
// what their descriptors record: the recorded identifier, the stored raster,
// the compression label, the frame layout, the component depths, the rate.
#pragma once

#include "tessel/aaf/binding.h"
#include "tessel/timecode.h"

#include <optional>
#include <vector>

namespace KA {

// Frame layouts as the descriptors report them: 1 full frame (progressive),
// 2 separate fields, 4 segmented frame.
struct PictureFacts {
    std::optional<LONG> recordedID; // the "ResolutionID" property, when present
    LONG storedWidth = 0;
    LONG storedHeight = 0;
    std::optional<Label> compression; // absent for uncompressed pictures
    LONG frameLayout = 0;
    LONG componentWidth = 0; // CDCI
    HJ::Rational sampleRate;
    std::optional<Label> containerFormat;           // for the rule that the container decides
    std::vector<std::pair<char, LONG>> pixelLayout; // RGBA: the first components
    std::vector<LONG> videoLineMap;                 // RGBA fields
};

// S_OK with the identifier; E_FAIL for a label that is not known or a rate
// that cannot be read, E_NOTIMPL for a depth without an identifier,
// E_UNEXPECTED for a picture that no rule covers.
HRESULT CDCIResolutionID(const PictureFacts& picture, LONG* out);
HRESULT RGBAResolutionID(const PictureFacts& picture, LONG* out);

} // namespace KA
