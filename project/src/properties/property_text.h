// A text property into a fixed wide-character field of a record.
#pragma once

#include <quaymark/property_set.h>

#include <kestral/time_value.h>

#include <cstddef>
#include <string>

namespace Quaymark {

// The clip texts that records hold in fixed fields, with the element names
// the batch and project files give them.
struct ClipTextField {
    const std::wstring* property;
    const std::wstring* element;
};
extern const ClipTextField kClipTextFields[5];

// Copies the text of property `name` into a field of `fieldChars` characters
// (a count of characters, never bytes). A missing property empties the field;
// a text that does not fit with its terminator is refused: the field is
// emptied and the answer is false.
bool CopyPropertyText(const QZPropertySet& set, const std::wstring& name, wchar_t* field, std::size_t fieldChars);
template <std::size_t N> bool CopyPropertyText(const QZPropertySet& set, const std::wstring& name, wchar_t (&field)[N])
{
    return CopyPropertyText(set, name, field, N);
}

// The first clip text of the set too long for a field of `fieldChars`
// characters, as "<element> (<length> characters, at most <fieldChars - 1>)";
// empty when all fit.
std::wstring ClipTextTooLong(const QZPropertySet& set, std::size_t fieldChars);

// The set's "TC Start" as its text reads at the rate of the set's "Output Preset":
// the start the user sees and a batch file carries, whatever rate the time was
// held at when the preset changed; a drop-frame time stays drop frame. A set
// without a preset, or a text that reads as no timecode, gives the time held.
tagKQTIME StartAtPresetRate(const QZPropertySet& set, bool dropFrame = false);
// The same for any timecode property of the set ("Edge Timecode").
tagKQTIME TimeAtPresetRate(const QZPropertySet& set, const std::wstring& name, bool dropFrame = false);
// A time held, with its text, as it reads at the rate of the set's "Output Preset".
tagKQTIME TimeAtPresetRate(const QZPropertySet& set, const tagKQTIME& held, const std::wstring& text,
                           bool dropFrame = false);

} // namespace Quaymark
