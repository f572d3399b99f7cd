/*
 * Finds a clip's media and waveform files by describing the clip as a data source with one
 * hardware file and letting the quality-cache resolver fill in both paths.
 */
#include "clip_media_files.h"

#include <ovt/data_source.h>
#include <vusk/audio_qf_cache.h>
#include <vusk/data_source_info.h>

#include <cwchar>

namespace sonvar {

HRESULT ResolveClipMediaFiles(const wchar_t* clipName, const GUID& content, wchar_t* mediaPath, wchar_t* waveformPath)
{
    if (!clipName || !mediaPath || !waveformPath)
        return E_POINTER;
    mediaPath[0] = waveformPath[0] = 0;
    // The data source of the one clip, as the audio quality caches describe it.
    QFDATASOURCEFILEINFO file{};
    file.storageType = OVT_DATASTG_HARDWAREFILE;
    file.parserClass = CLSID_QfHwAudioStorage;
    file.payload = const_cast<wchar_t*>(clipName);
    QFDATASOURCEINFO info{};
    info.fileCount = 1;
    info.files = &file;
    info.contentId = content;
    const HRESULT hr = KQResolveToZpwPath(info, waveformPath, mediaPath);
    if (FAILED(hr))
        return hr;
    // Both paths must be filled: a resolver that succeeds but leaves one empty counts as not
    // found.
    return mediaPath[0] && waveformPath[0] ? S_OK : STG_E_FILENOTFOUND;
}

} // namespace sonvar
