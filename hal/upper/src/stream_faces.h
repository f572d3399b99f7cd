// What the upper HAL's graph nodes need of the stream side of the module:
// the stream manager's default bitmaps and current LUT, and the stream reader
// that hands a playback graph its frames. The stream side implements them.
#pragma once

#include <vintrel/hal_buffer.h>

#include <cstdint>

struct IKQImage;

namespace fennix {

// The fake video input's picture.
constexpr LONG kDefaultBitmapVideoInput = 6;

class StreamManagerFace {
public:
    // Fills an empty image with the HAL's default bitmap of the kind.
    virtual HRESULT LoadDefaultBitmap(LONG kind, IKQImage* image) = 0;
    // The LUT of what plays now; a failure means none.
    virtual HRESULT GetCurrentLut(GUID* lut) = 0;

protected:
    virtual ~StreamManagerFace() = default;
};

// What the stream manager asks of the reader for one stream of a clip.
struct FENNIXStreamRequest {
    // The media leaf (IKQExpression) of a managed clip, whose stored path the
    // reader gives; null otherwise.
    const void* clip;
    const wchar_t* name;
    const wchar_t* secondName;
    // -1: the clip's stored media path; 0: the first name; else a store index.
    LONG storageSelector;
    LONG outputsAlpha;
    // Given back to the reader when the stream closes.
    LONG closeValues[4];
};

// Characters of a stored media path.
constexpr ULONG kStoredPathCharacters = 520;

// The stream reader of a playback graph.
class StreamReaderFace {
public:
    virtual HRESULT OpenStream(LONG stream, LONG openArgument, const FENNIXStreamRequest& request) = 0;
    virtual HRESULT CloseStream(LONG stream, LONG openArgument, const LONG (&values)[4]) = 0;
    virtual HRESULT GetImageFormat(const wchar_t* name, GUID* format) = 0;
    virtual HRESULT GetCompressions(const wchar_t* name, const wchar_t* secondName, GUID* colour, GUID* alpha) = 0;
    virtual HRESULT GetLut(const wchar_t* name, GUID* lut) = 0;
    virtual HRESULT GetStoredPath(const void* clip, wchar_t* path, ULONG characters) = 0;
    virtual BOOL IsInMediaStore(const wchar_t* path) = 0;
    // The storage domain of the store holding the media (the selector as store
    // index when it is neither -1 nor 0, else the store the path lies in);
    // S_FALSE when no store holds it.
    virtual HRESULT GetStorageDomain(LONG selector, const wchar_t* path, LONG* domain) = 0;
    virtual HRESULT GetReadFormat(LONG stream, GUID* format) = 0;
    // The frame's buffer with a reference, and the time it stands for.
    virtual HRESULT ReadFrame(LONG stream, int64_t time, IKQLHwBuffer** buffer, int64_t* frameTime) = 0;
    virtual HRESULT ApplyNotRenderedOverlay(IKQLHwBuffer* buffer) = 0;
    // The two figures a stream's pool requirement is made of.
    virtual void GetBufferFigures(ULONG* count, ULONG* multiplier) = 0;

protected:
    virtual ~StreamReaderFace() = default;
};

// An effect of the timeline that may carry the LUT of its stream.
// {5C2A4E21-7B1D-4B0E-9E64-3F1B6C2D8A10}
DEFINE_GUID(IID_IFENNIXStreamEffect, 0x5C2A4E21, 0x7B1D, 0x4B0E, 0x9E, 0x64, 0x3F, 0x1B, 0x6C, 0x2D, 0x8A, 0x10);
struct IFENNIXStreamEffect : IUnknown {
    STDMETHOD(GetClassID)(CLSID* classId) PURE;
    STDMETHOD(GetLut)(GUID* lut) PURE;
};

} // namespace fennix
