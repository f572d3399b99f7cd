// The key number and the timecode that a data extractor cuts from a clip's name,
// read as the clip and the stereo pair both take them.
#pragma once

#include <kestral/time_value.h>
#include <tessel/edgecode.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace Quaymark {

class QZOutputPreset;

inline const std::wstring kBadExtractedKeyNumber = L"Extracted KN Start must be in format AAAAAAAA0000FF";
inline const std::wstring kBadExtractedTimecode = L"Extracted TC Start must be in format HHMMSSFF";

// Fourteen characters without a sign, read as "AAAAAAAA-0000+FF" of the film type.
bool ParseExtractedKeyNumber(const std::wstring& text, int filmType, tagEDGECODE& out);
// At least eight characters whose first eight are read as "HH:MM:SS:FF" in the time
// format of the preset.
bool ParseExtractedTimecode(const std::wstring& text, const boost::shared_ptr<QZOutputPreset>& preset,
                            tagKQTIME& out);

} // namespace Quaymark
