// The video HAL's clips: one clip's media on disk (a video file and, for a
// clip with a separate matte, an alpha file) through which single frames are
// read and appended, and the clip control that opens, caches and transfers them.
#pragma once

#include <corbel/hal_records.h>
#include <corbel/hw_file_parser.h>
#include <corbel/parser_interfaces.h>
#include <platform/com.h>

struct IKQImage;

// {9CAA8480-0482-4716-8098-A15D4F4B50A9}
DEFINE_GUID(IID_IKQHwVideoClip, 0x9CAA8480, 0x0482, 0x4716, 0x80, 0x98, 0xA1, 0x5D, 0x4F, 0x4B, 0x50, 0xA9);
// The clip face from which the parsers' hardware-clip face derives: one identifier for both.
inline constexpr const GUID& IID_IKQHwClip = IID_IKQHwAudioClip;
// {246B97B1-4261-11D1-9179-00A0243E367D}
DEFINE_GUID(IID_IKQHwVideoClipCtrl, 0x246B97B1, 0x4261, 0x11D1, 0x91, 0x79, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);
// {3EFBE5D1-1F95-11D4-9230-009027BC38C0}
DEFINE_GUID(IID_IKQHwVideoClipDisplay, 0x3EFBE5D1, 0x1F95, 0x11D4, 0x92, 0x30, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xC0);

// The information kinds a clip answers (GetClipFormat); the null GUID is its
// storage format.
// {AA038E08-FB94-11CF-82B9-08003628CC02}: 32 bytes of the file header from its eighth byte on.
DEFINE_GUID(KQHW_CLIPINFO_HEADER, 0xAA038E08, 0xFB94, 0x11CF, 0x82, 0xB9, 0x08, 0x00, 0x36, 0x28, 0xCC, 0x02);
// {99085C21-E4B4-11D3-9228-009027BC38C0}: the file's video format.
DEFINE_GUID(KQHW_CLIPINFO_VIDEO_FORMAT, 0x99085C21, 0xE4B4, 0x11D3, 0x92, 0x28, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xC0);
// KQHW_CLIPINFO_FILE_FORMAT (corbel/hw_file_parser.h): the file's storage format.
// {FA3B7CC5-4E1C-4912-A3F7-464FF67902B9}: three words, the third 1 when the alpha is not compressed.
DEFINE_GUID(KQHW_CLIPINFO_ALPHA, 0xFA3B7CC5, 0x4E1C, 0x4912, 0xA3, 0xF7, 0x46, 0x4F, 0xF6, 0x79, 0x02, 0xB9);

// Channel-mask bits of a clip: the colour planes, the alpha plane, and the
// request to cache the clip as its video alone.
constexpr DWORD KQHW_CLIP_COLOUR = 0x3800;
constexpr DWORD KQHW_CLIP_ALPHA = 0x1;
constexpr DWORD KQHW_CLIP_CACHE_VIDEO_ONLY = 0x3000000;

// Result codes of the clips and their transfers.
constexpr HRESULT KQHW_E_TRANSFER_PENDING = static_cast<HRESULT>(0xD62E3416);
constexpr HRESULT KQHW_E_TRY_AGAIN = static_cast<HRESULT>(0xD62E3418);
constexpr HRESULT KQHW_E_BUFFER_TOO_SMALL = static_cast<HRESULT>(0xD62E341A);
constexpr HRESULT KQHW_E_NO_COMPRESSION = static_cast<HRESULT>(0xD62E3407);
constexpr HRESULT KQHW_E_READ_QUIET = static_cast<HRESULT>(0xD62E340D);

// Told how far a verification has come; a failure answer ends it.
struct IKQHwVerifySink : IUnknown {
    STDMETHOD(Progress)(HRESULT result, LONGLONG frame, DWORD scale, DWORD reserved) PURE;

protected:
    ~IKQHwVerifySink() = default;
};

// One clip; the slots up to GetClipFileTime are the clip face the parsers share,
// under the parsers' names: GetInfo = GetClipFormat, GetLength = GetClipLength,
// SetClipData = SetClipMetadata, GetClipData = GetClipMetadata, SetFileValue =
// SetClipOwner, GetFrameLocation = QueryClipPair, GetFileObject = GetClipOwner,
// GetFileValue64 = GetClipStreamOffset, CloseMediaFiles = FlushClip,
// GetCreationTime = GetClipFileTime.
// Its image-stream face (the parsers' IKQImageStreamParser) names VerifyFrames
// Reserved1, and its colour-managed face names GetLUT GetColorSpace.
struct IKQHwVideoClip : IKQHwClip {
    STDMETHOD(ReadImage)(LONGLONG frame, REFGUID lut, IKQImage* image, DWORD reserved1, DWORD reserved2) PURE;
    STDMETHOD(AppendImage)(LONGLONG frame, IKQImage* image, DWORD reserved1, DWORD reserved2, DWORD reserved3) PURE;
    STDMETHOD(GetSize)(DWORD reserved, DWORD* width, DWORD* height) PURE;
    STDMETHOD(Reserved16)(DWORD a, DWORD b, DWORD c, DWORD d) PURE;
    STDMETHOD(CheckSize)(DWORD width, DWORD height, DWORD* currentWidth, DWORD* currentHeight) PURE;
    STDMETHOD(BeginRead)(LONGLONG first, LONGLONG end, DWORD reserved1, DWORD reserved2, DWORD flags) PURE;
    STDMETHOD(EndRead)() PURE;
    STDMETHOD(BeginAppend)(LONGLONG first, LONGLONG end, DWORD reserved1, DWORD reserved2, DWORD flags) PURE;
    STDMETHOD(EndAppend)() PURE;
    STDMETHOD(GetFrameLayout)
    (LONGLONG frame, DWORD reserved1, DWORD reserved2, DWORD* headroom, DWORD* dataSize, DWORD* trailing) PURE;
    STDMETHOD(GetBufferLayout)(DWORD flag, DWORD* headroom, DWORD* dataSize, DWORD* trailing) PURE;
    STDMETHOD(Reserved24)(DWORD a, DWORD b) PURE;
    // 1 when the two formats lay their fields out differently; `clipSide`
    // tells which of them is the clip's.
    STDMETHOD(IsFieldLayoutDifferent)(REFGUID format, DWORD word1, DWORD word2, DWORD word3, BOOL clipSide) PURE;
    STDMETHOD(GetReadInfo)(BYTE* record) PURE;
    STDMETHOD(ReadImageAsync)(LONGLONG frame, REFGUID lut, IKQImage* image, void** request) PURE;
    STDMETHOD(WaitForRead)(void* request, DWORD timeout, HRESULT* result) PURE;
    STDMETHOD(AppendImageAsync)(LONGLONG frame, IKQImage* image, void** request) PURE;
    STDMETHOD(WaitForAppend)(void* request, DWORD timeout, HRESULT* result) PURE;
    STDMETHOD(GetStoreIndex)(DWORD* index) PURE;
    STDMETHOD_(LONG, IsAlphaRLE)() PURE;
    STDMETHOD(Reserved33)(DWORD a, DWORD b, DWORD c) PURE;
    STDMETHOD(Reserved34)(DWORD a, DWORD b) PURE;
    STDMETHOD(Reserved35)(DWORD a, DWORD b) PURE;

protected:
    ~IKQHwVideoClip() = default;
};

// The clip-display face of the HAL control, whose operations have no effect here.
struct IKQHwVideoClipDisplay : IUnknown {
    STDMETHOD(DisplayOperation1)() PURE;
    STDMETHOD(DisplayOperation2)(DWORD a) PURE;
    STDMETHOD(DisplayOperation3)(DWORD a, DWORD b) PURE;
    STDMETHOD(DisplayOperation4)(DWORD a, DWORD b, DWORD c) PURE;
    STDMETHOD(DisplayOperation5)(DWORD a, DWORD b, DWORD c, DWORD d) PURE;
    STDMETHOD(DisplayOperation6)(DWORD a) PURE;
    STDMETHOD(DisplayOperation7)(DWORD a, DWORD b) PURE;
    STDMETHOD(DisplayOperation8)() PURE;

protected:
    ~IKQHwVideoClipDisplay() = default;
};

// The factory and registry of the clips of one store set.
struct IKQHwVideoClipCtrl : IUnknown {
    // Bit 0x1000 of the mode creates new media; the mask may ask for caching
    // as video only (KQHW_CLIP_CACHE_VIDEO_ONLY), which is cleared in it.
    STDMETHOD(OpenClip)
    (DWORD storeIndex, DWORD openMode, LONG videoOption, LONG alphaOption, DWORD* mask, const wchar_t* videoPath,
     const wchar_t* alphaPath, tagKQHwVideoStorageFormat* format, IKQHwVideoClip** clip) PURE;
    // S_OK found, 1 cached with other parameters, E_FAIL not cached.
    STDMETHOD(FindOpenClip)
    (DWORD storeIndex, DWORD* mask, const wchar_t* videoPath, const wchar_t* alphaPath,
     tagKQHwVideoStorageFormat* format, IKQHwVideoClip** clip) PURE;
    // S_OK when the path is an open media file, 1 when not.
    STDMETHOD(FindMediaFile)(const wchar_t* path, IKQHwFileParser** file, BOOL lock, DWORD openMode) PURE;
    STDMETHOD(ReleaseMediaFile)(const wchar_t* path) PURE;

protected:
    ~IKQHwVideoClipCtrl() = default;
};
