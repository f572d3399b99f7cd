// The library's process-wide settings (transcode thread counts, how RED clips get
// their tape name, RED colour-science version) and its small free helpers: film-type
// names, edge-code normalisation, timecode text, and file tests.
#pragma once

#include <quaymark/output_preset.h>

#include <kestral/time_value.h>
#include <tessel/edgecode.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Quaymark {

enum RED_TAPENAME_STYLE : std::int32_t {
    RED_TAPENAME_FILENAME = 0,
    RED_TAPENAME_REEL_CAMERA_DATE = 1,
    RED_TAPENAME_REEL = 2,
    RED_TAPENAME_REEL_CAMERA = 3,
};

// One entry of the film-type list offered to users.
struct tagDisplayFilmType {
    EDGECODE_FILM_TYPE filmType;
    wchar_t name[30]; // zero-terminated
};

// Minimum 2, maximum 8, default local 2, default remote: processors + 1, at most 8.
void GetMinimumMaximumProcessors(int& minimum, int& maximum, int& defaultLocal, int& defaultRemote);
// The counts a transcode asks for; an unset count first takes its default.
void GetLocalAndRemoteProcessors(int& local, int& remote);
// Stores each count that lies within the bounds; the others are ignored.
void SetLocalAndRemoteProcessors(int local, int remote);

RED_TAPENAME_STYLE GetREDTapenameStyle();
void SetREDTapenameStyle(RED_TAPENAME_STYLE style);
RED_TAPENAME_STYLE GetDefaultREDTapenameStyle();
bool GetREDForceMinimumColorVersion();
void SetREDForceMinimumColorVersion(bool force);

// The name of a film type; false with an empty name for a code outside 1 to 14.
bool GetFilmType(EDGECODE_FILM_TYPE filmType, std::wstring& name);
// Replaces list by the 14 film types offered to users.
void GetDisplayableFilmTypeList(std::vector<tagDisplayFilmType>& list);
// A copy of in with its frames carried into the feet for its film type.
bool ValidateFilmTime(const tagEDGECODE& in, tagEDGECODE& out);

// Whether path could be written, leaving no file behind; false when that cannot be
// told (an empty or over-long path, a failed clean-up).
bool CanWriteToFile(const std::wstring& path, bool& canWrite);
// True for a regular file that can be opened for reading.
bool FileExists(const std::wstring& path);

// Reads a timecode text such as "01:00:00:00" or "01.00.00.00" in a time format.
// Separators may be any non-digit; a text of digits alone is read in pairs from
// the right ("1234" is 00:00:12:34). A text with more than four digit groups, or
// a group of more than two digits, is refused, so no digit is ever dropped; out
// is then unchanged.
bool GetKQTimeFromString(tagKQTIME& out, const tagKQTIMEFORMAT& format, const std::wstring& text);
// The same in the time format of an output preset's video format, counting drop
// frame when asked or the text marks it (";" before the frames, "02:01:00;02")
// and the preset's rate has a drop-frame count.
bool GetKQTimeFromString(tagKQTIME& out, boost::shared_ptr<QZOutputPreset> preset, const std::wstring& text,
                         bool dropFrame = false);
// The same, and each field the text spells must lie in its domain at that rate:
// hours 0 to 23, minutes and seconds 0 to 59, frames below the rate, so that a
// label such as "25:61:00:00" is refused rather than carried into another time;
// a drop-frame label is refused at a rate without a drop-frame count, and so is
// a label that drop frame skips ("00:01:00;00").
bool GetTimecodeInDomain(tagKQTIME& out, boost::shared_ptr<QZOutputPreset> preset, const std::wstring& text,
                         bool dropFrame = false);

} // namespace Quaymark
