/*
 * Works out from a media file's path which clip it belongs to, which kind of file it is and which
 * planes it holds, and on request reads the clip's metadata from it. The name comes from the path
 * relative to a root, less its extension and plane suffix. MXF files may be opened through a mob
 * chain to tell audio from video. When a blob is wanted, an audio or a video reader opens the file
 * and fills the remaining outputs. The creator of the chain is passed in, and the functions at the
 * end supply the usual one.
 */
#include <vusk/file_names.h>

#include "mob_chain_source.h"

#include <corbel/file_parsers.h>
#include <corbel/file_paths.h>
#include <corbel/generic_objects.h>
#include <corbel/video_compression.h>

#include <corbel/parser_interfaces.h>

#include <corbel/hw_file_parser.h>

#include <platform/com.h>
#include <platform/file.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>

// The format is reset before it is filled, so anything the header does not supply, the audio part
// included, loses its earlier content. The size fields are set again because the reset wiped them.
void VUSKStorageFormatFromFileHeader(const tagKQHwFileHeader& header, tagKQHwStorageFormat& format)
{
    format = tagKQHwStorageFormat{};
    format.video.dwSize = sizeof(format.video);
    tagKQHwVideoFormat& f = format.video.format;
    f.dwSize = sizeof(f);
    f.dwVersion = 3;
    f.videoConfig = header.videoStandard;
    f.dFrameRate = header.frameRate;
    f.dwWidth = header.dwWidth;
    f.dwHeight = header.dwHeight;
    f.idImageFormat = header.pixelFormat;
    f.fieldDominance = header.fieldDominance;
    f.dwAspectNumerator = header.aspectX;
    f.dwAspectDenominator = header.aspectY;
    format.video.vcid = header.compressionId;
    format.video.dRatio = header.compressionRatio;
}

namespace vusk {

HRESULT CreateServerMobChain(IMobChainInfo** out)
{
    return KQCoCreateInstance(CLSID_MobChainInfo, IID_IMobChainInfo, reinterpret_cast<void**>(out));
}

// A chain passed in is used as it is, so it must already be open, and path is then ignored.
// Otherwise one is created and opened on path. The result is a set of bits: a file with picture
// and sound gives both, one with neither gives E_UNEXPECTED.
HRESULT GetMXFMediaTypeWith(MobChainCreator create, const wchar_t* path, ULONG* mediaType, IMobChainInfo* chain)
{
    if (!mediaType)
        return E_POINTER;
    *mediaType = 0;
    platform::ComPtr<IMobChainInfo> held(chain);
    if (!chain) {
        if (!path)
            return E_POINTER;
        HRESULT hr = create(held.put());
        if (FAILED(hr))
            return hr;
        hr = held->OpenFile(path);
        if (FAILED(hr))
            return hr;
    }
    platform::ComPtr<IMobChainChannelInfo> video;
    // Only S_OK counts as a channel. Any other result, a failure included, just leaves the bit
    // out.
    if (held->GetVideoChannel(video.put()) == S_OK)
        *mediaType |= KQ_MT_IMAGE;
    platform::ComPtr<IMobChainChannelInfo> audio;
    if (held->GetAudioChannel(0, audio.put()) == S_OK)
        *mediaType |= KQ_MT_AUDIO;
    return *mediaType ? S_OK : E_UNEXPECTED;
}

namespace {

bool VuskEqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    // The sizes are compared first because std::equal is given no end for the second text and
    // would read past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

// Where `suffix` stands when its first occurrence in `path` is at the end.
std::wstring::size_type VuskSuffixAtEnd(const std::wstring& path, const wchar_t* suffix)
{
    // For cmp.gen, the path /m/xcmp.gen gives 4. The path /m/cmp.gen/xcmp.gen gives npos, as the
    // first occurrence is in the folder name.
    const auto at = path.find(suffix);
    if (at == std::wstring::npos || at + std::wcslen(suffix) != path.size())
        return std::wstring::npos;
    return at;
}

// The caller's output pointers, bundled for the two readers. clipName must be set and have room
// for one character; the others may be null when not wanted.
struct VuskOutputs {
    wchar_t* clipName;
    ULONG clipNameSize;
    ULONG ownerSize;
    ULONG* planes;
    ULONG* found;
    BYTE** blob;
    ULONG* blobSize;
    tagKQHwStorageFormat* format;
    KQStorageFileType* type;
    ULONGLONG* mediaStart;
    wchar_t* owner;

    // Used twice by ParseFileNameWith: with true before any work, and with false after a reader
    // failed, when type, media start and owner text are left as they are.
    void Clear(bool withType) const
    {
        clipName[0] = 0;
        if (planes)
            *planes = 0;
        if (found)
            *found = 0;
        if (blob) {
            // Frees whatever *blob points at, so that pointer has to be null or a real allocation
            // beforehand. ParseFileNameWith nulls it before the first call.
            CoTaskMemFree(*blob);
            *blob = nullptr;
        }
        if (blobSize)
            *blobSize = 0;
        if (format)
            std::memset(static_cast<void*>(format), 0, sizeof(*format));
        if (withType) {
            if (type)
                *type = KQ_SF_NONE;
            if (mediaStart)
                *mediaStart = 0;
            if (owner && ownerSize)
                owner[0] = 0;
        }
    }
};

// The normalised form, its case kept; empty when it does not fit the media path limit.
bool VuskNormalise(const wchar_t* path, std::wstring& out)
{
    out = corbel::NormalizePath(path, false);
    return out.size() < VUSK_MAX_PATH;
}

constexpr ULONG kVuskAudioFileTypes = KQ_SF_MXF_AUDIO | KQ_SF_WAVE | KQ_SF_AIFC;

// The blob of an audio file, through the media-file parser registered for it:
// its audio stream answers as a HAL clip.
HRESULT VuskReadAudioFile(const std::wstring& file, ULONG& filePlanes, bool foundFlag, const VuskOutputs& out)
{
    // Each step runs only if the one before succeeded, and after a successful open all paths lead
    // through Close. The caller's foundFlag is a private copy here, so the answer goes out through
    // out.found.
    GUID clsid{};
    HRESULT hr = KQFindFileParser(file.c_str(), &clsid);
    platform::ComPtr<IKQMediaFileParser> parser;
    if (SUCCEEDED(hr))
        hr = KQCoCreateInstance(clsid, IID_IKQMediaFileParser, parser.put_void());
    if (SUCCEEDED(hr) && !parser)
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr))
        hr = parser->OpenFile(file.c_str(), KQ_OPEN_READ);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKQHwAudioClip> clip;
    hr = parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQHwAudioClip, clip.put_void());
    if (SUCCEEDED(hr) && !clip)
        hr = E_NOINTERFACE;
    void* data = nullptr;
    ULONG size = 0;
    if (SUCCEEDED(hr))
        hr = clip->GetClipMetadata(1, &data, &size);
    // A success code other than S_OK means there is no usable metadata, so what came with it is
    // dropped.
    if (SUCCEEDED(hr) && hr != S_OK) {
        CoTaskMemFree(data);
        data = nullptr;
        size = 0;
    }
    if (SUCCEEDED(hr) && hr == S_OK && out.format) {
        // The audio part is asked for with its size (that of a wave format record) in its last field.
        out.format->audio.cbSize = 18;
        hr = clip->GetClipFormat(&GUID_NULL, &out.format->audio);
    }
    // Such a file is not an error: the call succeeds, but reports no planes, not found and no
    // blob.
    if (SUCCEEDED(hr) && (hr != S_OK || !data)) {
        filePlanes = 0;
        foundFlag = false;
    }
    if (SUCCEEDED(hr) && out.mediaStart) {
        // Only an embedded stream keeps where its samples start.
        platform::ComPtr<IKQEmbeddedAudioStream> embedded;
        LONGLONG start = 0;
        if (SUCCEEDED(clip->QueryInterface(IID_IKQEmbeddedAudioStream, embedded.put_void())) && embedded &&
            embedded->GetEmbeddedOffset(&start) == S_OK && start > 0)
            *out.mediaStart = static_cast<ULONGLONG>(start);
    }
    parser->Close();
    if (FAILED(hr)) {
        CoTaskMemFree(data);
        return hr;
    }
    // Overwrites the 1 that ParseFileNameWith set from the extension alone, now that the file has
    // been read.
    if (out.found)
        *out.found = foundFlag ? 1 : 0;
    // Ownership of the memory passes to the caller, who frees it with CoTaskMemFree, as the
    // failure path here does.
    if (data) {
        *out.blob = static_cast<BYTE*>(data);
        if (out.blobSize)
            *out.blobSize = size;
    }
    return S_OK;
}

// The blob, storage format, media start and owner text of a video file,
// through the HAL file parser; the parser reads an MXF file's chain itself.
HRESULT VuskReadVideoFile(const std::wstring& file, ULONG& filePlanes, const VuskOutputs& out)
{
    platform::ComPtr<IKQHwFileParser> parser;
    HRESULT hr = KQCoCreateInstance(CLSID_FENNIXFileParserWrapper, IID_IKQHwFileParser, parser.put_void());
    if (SUCCEEDED(hr) && !parser)
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr))
        hr = parser->Open(file.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0);
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    DWORD size = 0;
    // Having no metadata is a valid state: the clip info plane is taken out of the result and the
    // blob stays null.
    if (parser->HasMetadata(1) == S_FALSE) {
        filePlanes &= ~KQHW_PLANES_CLIPINFO;
    } else {
        hr = parser->GetMetadata(1, &data, &size);
        if (hr == S_OK) {
            if (out.found)
                *out.found = 1;
            else
                filePlanes &= ~KQHW_PLANES_CLIPINFO;
        } else if (hr != S_FALSE) {
            hr = FAILED(hr) ? hr : E_UNEXPECTED;
        }
    }
    if (SUCCEEDED(hr) && out.mediaStart) {
        ULONGLONG start = 0;
        const HRESULT started = parser->GetDataStart(&start);
        // A parser that does not support this question counts as starting at 0, while other
        // failures end the read.
        if (started == E_NOTIMPL)
            start = 0;
        else
            hr = started;
        *out.mediaStart = start;
    }
    // The owner text is made only when the media start is asked for as well and the owner buffer
    // has a size. It is composed from the video properties gathered below, all of which must be
    // readable.
    if (SUCCEEDED(hr) && out.mediaStart && out.owner && out.ownerSize) {
        GUID image{};
        LONG dominance = 0;
        DWORD frameSize = 0;
        DWORD frameOffset = 0;
        LONG configuration = 0;
        GUID colour{};
        hr = parser->GetPixelFormat(&image, &dominance);
        if (SUCCEEDED(hr))
            hr = parser->GetFrameSize(-1, &frameSize, &frameOffset);
        if (SUCCEEDED(hr))
            hr = parser->GetVideoStandard(&configuration);
        if (SUCCEEDED(hr))
            hr = parser->GetLUTId(&colour);
        if (SUCCEEDED(hr))
            hr = KQHWGetVUSKOwnerFromVideoEssence(configuration, static_cast<LONG>(frameSize),
                                                  static_cast<LONG>(frameOffset), 0, dominance, colour, out.ownerSize,
                                                  out.owner);
    }
    if (SUCCEEDED(hr) && out.format) {
        tagKQHwFileHeader header;
        hr = parser->GetInfoRecord(&header);
        if (SUCCEEDED(hr))
            VUSKStorageFormatFromFileHeader(header, *out.format);
    }
    // Reached on success and failure alike once the file is open. The blob is handed over only
    // afterwards, so a late failure can still free it.
    parser->Close();
    if (FAILED(hr)) {
        CoTaskMemFree(data);
        return hr;
    }
    if (data) {
        *out.blob = data;
        if (out.blobSize)
            *out.blobSize = size;
    }
    return S_OK;
}

} // namespace

// Checks the path against the root, classifies the file by extension, cuts the clip name out and
// reads the file only if a blob is wanted. Most refusals come from the path alone, without opening
// anything.
HRESULT ParseFileNameWith(MobChainCreator create, const wchar_t* path, const wchar_t* root, wchar_t* clipName,
                          ULONG clipNameSize, ULONG ownerSize, ULONG* planes, ULONG* found, BYTE** blob,
                          ULONG* blobSize, tagKQHwStorageFormat* format, KQStorageFileType* type, ULONGLONG* mediaStart,
                          wchar_t* owner)
{
    if (!path || !root || !clipName)
        return E_POINTER;
    if (clipNameSize == 0)
        return E_INVALIDARG;
    // The old value is discarded, not freed, because the Clear below would pass it to
    // CoTaskMemFree.
    if (blob)
        *blob = nullptr;
    const VuskOutputs out{clipName, clipNameSize, ownerSize, planes,     found, blob,
                          blobSize, format,       type,      mediaStart, owner};
    // Runs before the path checks, so a refused path still leaves an empty clip name and zeroed
    // outputs.
    out.Clear(true);

    std::wstring file;
    std::wstring base;
    if (!VuskNormalise(path, file) || !VuskNormalise(root, base))
        return VUSK_E_PATH_TOO_LONG;
    if (!KQIsDescendentPath(base.c_str(), file.c_str()))
        return VUSK_E_PATH_NOT_FOUND;
    // With the slash added, the size of base is the index where the relative name starts. Root /m
    // and file /m/day/x.wav give day/x.wav.
    if (base.empty() || base.back() != L'/')
        base += L'/';
    if (file.size() <= base.size())
        return VUSK_E_FILE_NOT_FOUND;
    const std::wstring relative = file.substr(base.size());

    const auto lastSlash = relative.find_last_of(L'/');
    const auto dot = relative.find_last_of(L'.');
    // A dot before the last slash belongs to a folder: a.b/x has no extension and is refused.
    if (dot == std::wstring::npos || (lastSlash != std::wstring::npos && dot < lastSlash))
        return VUSK_E_FILE_NOT_FOUND;
    const std::wstring_view extension = std::wstring_view(relative).substr(dot);

    KQStorageFileType fileType = KQ_SF_NONE;
    ULONG filePlanes = 0;
    std::wstring::size_type cut = dot;
    bool foundFlag = false;
    if (VuskEqualsNoCase(extension, L".wav")) {
        fileType = KQ_SF_WAVE;
        filePlanes = KQHW_PLANES_CLIPINFO;
        foundFlag = true;
    } else if (VuskEqualsNoCase(extension, L".aif") || VuskEqualsNoCase(extension, L".aiff") ||
               VuskEqualsNoCase(extension, L".aic")) {
        fileType = KQ_SF_AIFC;
        filePlanes = KQHW_PLANES_CLIPINFO;
        foundFlag = true;
    } else if (VuskEqualsNoCase(extension, L".omf")) {
        fileType = KQ_SF_OMF_VIDEO;
        filePlanes = KQHW_PLANES_CLIPINFO | KQHW_PLANES_PICTURE;
    } else if (VuskEqualsNoCase(extension, L".gen")) {
        fileType = KQ_SF_GEN;
        std::wstring::size_type at;
        // The extension was matched in any case, but these suffixes are matched exactly, so
        // xCMP.GEN is refused. A .gen file without either suffix is no clip file.
        if ((at = VuskSuffixAtEnd(file, L"cmp.gen")) != std::wstring::npos)
            filePlanes = KQHW_PLANES_CLIPINFO | KQHW_PLANES_PICTURE;
        else if ((at = VuskSuffixAtEnd(file, L"a.gen")) != std::wstring::npos)
            filePlanes = KQHW_PLANES_ALPHA;
        else
            return VUSK_E_FILE_NOT_FOUND;
        // The suffix was found in the full path while the name is cut from the relative one, hence
        // the subtraction. For /m/xcmp.gen under /m it is 4 - 3 = 1, which leaves x.
        cut = at - base.size();
    } else if (VuskEqualsNoCase(extension, L".mxf")) {
        bool audioOnly = false;
        // The file is opened only when the answer shows in an output the caller wants. Otherwise
        // the MXF file goes down the video branch by its name alone.
        if (planes || type) {
            ULONG mediaType = 0;
            const HRESULT hr = GetMXFMediaTypeWith(create, file.c_str(), &mediaType, nullptr);
            if (FAILED(hr))
                return hr;
            // An exact comparison, not a bit test: a file with both picture and sound is handled
            // as video.
            audioOnly = mediaType == KQ_MT_AUDIO;
        }
        if (audioOnly) {
            fileType = KQ_SF_MXF_AUDIO;
            filePlanes = KQHW_PLANES_CLIPINFO;
            foundFlag = true;
        } else {
            fileType = KQ_SF_MXF_VIDEO;
            std::wstring::size_type at;
            // The longer suffixes must be tried first, since a name ending in cmp.mxf or y.mxf
            // also ends in .mxf and would keep its plane letters.
            if ((at = VuskSuffixAtEnd(file, L"cmp.mxf")) != std::wstring::npos) {
                filePlanes = KQHW_PLANES_CLIPINFO | KQHW_PLANES_PICTURE;
            } else if ((at = VuskSuffixAtEnd(file, L"y.mxf")) != std::wstring::npos) {
                filePlanes = KQHW_PLANES_ALPHA;
            } else if ((at = VuskSuffixAtEnd(file, L".mxf")) != std::wstring::npos) {
                filePlanes = KQHW_PLANES_CLIPINFO | KQHW_PLANES_PICTURE;
            } else {
                // An extension in capitals: still a video MXF file, named with it.
                filePlanes = KQHW_PLANES_CLIPINFO | KQHW_PLANES_PICTURE;
                at = file.size();
            }
            cut = at - base.size();
        }
    } else {
        return VUSK_E_FILE_NOT_FOUND;
    }
    if (found && foundFlag)
        *found = 1;

    const std::wstring name = relative.substr(0, cut);
    // A buffer that is too small cuts the name without an error: day/x in a buffer of 4 becomes
    // day.
    const std::size_t n = std::min<std::size_t>(name.size(), clipNameSize - 1);
    std::wmemcpy(clipName, name.data(), n);
    clipName[n] = 0;

    // Without a blob to fill, or for an alpha file, no reader runs, so format, media start and
    // owner text stay cleared.
    if (!(filePlanes & KQHW_PLANES_CLIPINFO) || !blob) {
        if (planes)
            *planes = filePlanes;
        if (type)
            *type = fileType;
        return S_OK;
    }
    HRESULT hr = (fileType & kVuskAudioFileTypes) ? VuskReadAudioFile(file, filePlanes, foundFlag, out)
                                                  : VuskReadVideoFile(file, filePlanes, out);
    if (FAILED(hr)) {
        out.Clear(false);
        return hr;
    }
    // Written only now because the reader may have removed planes that the extension had promised.
    if (planes)
        *planes = filePlanes;
    if (type)
        *type = fileType;
    return S_OK;
}

} // namespace vusk

// The public form of ParseFileNameWith, with mob chains created through KQCoCreateInstance.
HRESULT KQHWParseFileName(const wchar_t* path, const wchar_t* root, wchar_t* clipName, ULONG clipNameSize,
                          ULONG ownerSize, ULONG* planes, ULONG* found, BYTE** blob, ULONG* blobSize,
                          tagKQHwStorageFormat* format, KQStorageFileType* type, ULONGLONG* mediaStart, wchar_t* owner)
{
    return vusk::ParseFileNameWith(vusk::CreateServerMobChain, path, root, clipName, clipNameSize, ownerSize, planes,
                                   found, blob, blobSize, format, type, mediaStart, owner);
}

HRESULT KQHWGetMXFMediaType(const wchar_t* path, ULONG* mediaType, IMobChainInfo* chain)
{
    return vusk::GetMXFMediaTypeWith(vusk::CreateServerMobChain, path, mediaType, chain);
}
