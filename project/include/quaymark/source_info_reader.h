// Choosing the parser of a media file by its extension and reading what the parser
// knows of the file's source (size, rate, depth, audio layout, timecode, key number,
// tape name, stream identifier and eye) into a CSourceFileInfo.
#pragma once

#include <quaymark/source_file_info.h>

#include <platform/com.h>

#include <string>

namespace Quaymark {

// The parser class for the file at path. Classes are remembered per lower-case
// extension for the life of the process; a failed lookup is not remembered, and a
// name without extension asks the registry every time.
HRESULT FindParserForFile(const wchar_t* path, GUID* clsid);

// Fills info (built in its default state) from the file's parser. 0 on success;
// E_FAIL for a missing file, a file without pictures, no frames or no components;
// otherwise the failing parser call's own result. On failure info is to be dropped.
HRESULT ReadSourceFileInfo(const wchar_t* path, CSourceFileInfo& info);
// The same for a file that a folder walk has just listed: the file is not looked
// up before its parser opens it, so a file gone since the listing fails with the
// parser's own result instead of E_FAIL.
HRESULT ReadListedFileInfo(const wchar_t* path, CSourceFileInfo& info);

// S_OK when the file is no still picture (a file of one picture and no sound),
// or when its picture decodes as far as the scan decodes it:
// the claims of a still's header that only decoding shows (a strip's rows, a
// compressed strip cut short) are held to its data once, as the scan lists its
// clip. On failure the reader's words are left on the calling thread, for
// WhyFileIsLeftOut. Where the reader hands its rows on a band at a time, as to
// a transcode that scales the picture, only the first band is decoded: the run
// shows rows past it that do not decode black, named.
// `knownStill`: the scan's record of the file shows a still, whose header need
// not be read again; a file of no picture is then left to its run.
HRESULT DecodeFirstStillPicture(const wchar_t* path, bool knownStill = false);

// Why the file's record could not be read, in words after "Left out: ": the
// reader's own words, the system's cause of a failed open or read, or what the
// file shows. Asked on the thread of the failed read, right after it, which
// left its words there.
std::wstring WhyFileIsLeftOut(const wchar_t* path, HRESULT result);

} // namespace Quaymark
