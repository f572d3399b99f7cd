// The key number and the timecode that a data extractor cuts from a clip's name,
// read as the clip and the stereo pair both take them.
#pragma once

#include <quaymark/variant.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace Quaymark {

class QZOutputPreset;

// The property and the value that keyword id (1 key number, 2 timecode, 3 project,
// 4 scene, 5 tape name, 6 comment) makes of an extracted text; property null for
// any other keyword. A key number must be fourteen characters without a sign, read
// as "AAAAAAAA-0000+FF" of the film type (and put through the film-time check when
// asked); a timecode has at least eight characters, the first eight read as
// "HH:MM:SS:FF" in the time format of the preset. False, the reason appended to
// errorText, for a value that cannot be read.
bool ExtractedProperty(int id, const std::wstring& text, int filmType, const boost::shared_ptr<QZOutputPreset>& preset,
                       bool validateFilmTime, const std::wstring*& property, QZVariant& value, std::wstring& errorText);

} // namespace Quaymark
