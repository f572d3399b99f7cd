// Helpers shared by the transcode item's sources: the fixed text fields of its record.
#pragma once

#include <quaymark/transcode_item.h>

#include <kestral/time_value.h>

#include <string>

namespace Quaymark {

// Copies text into a record field of 260 characters; false, the field unchanged,
// when it does not fit with its terminator or holds a zero character.
bool CopyRecordText(const std::wstring& text, wchar_t* field);
// The text of a record field, up to its terminator.
std::wstring RecordText(const wchar_t* field);
// Moves the time on by a count of frames of its own format; a timecode runs
// round at midnight.
void AdvanceByFrames(CKQTime& time, int frames);
// A sound file's clip has no pictures: its side audio is its whole output.
inline bool IsSoundOnly(const tagTranscodeInfo& info)
{
    return info.width == 0 && info.height == 0;
}

} // namespace Quaymark
