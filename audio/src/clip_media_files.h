// The files behind a clip of the audio control's storages, as media
// management places them: the media file that holds the clip's samples and
// the waveform file that belongs to it.
#pragma once

#include <platform/guid.h>
#include <platform/hresult.h>
#include <platform/wintypes.h>

#include <cstddef>

namespace sonvar {

// Both buffers hold kClipPathRoom characters. STG_E_FILENOTFOUND when no
// storage of the audio control holds the clip.
constexpr std::size_t kClipPathRoom = 260;
HRESULT ResolveClipMediaFiles(const wchar_t* clipName, const GUID& content, wchar_t* mediaPath,
                              wchar_t* waveformPath);

} // namespace sonvar
