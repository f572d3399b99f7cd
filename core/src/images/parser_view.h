// The media file parser and image stream interfaces as corbel calls them.
// The parser module declares them in full; corbel lies beneath it and keeps
// this view of the same slots in the same order, reached only through
// QueryInterface with the interfaces' own identifiers.
#pragma once

#include <corbel/parser_interfaces.h>
#include <platform/com.h>

struct IKQImage;

namespace corbel::detail {

inline constexpr const GUID& kMediaFileParserIid = IID_IKQMediaFileParser;
inline constexpr const GUID& kImageStreamParserIid = IID_IKQImageStreamParser;

// Open modes and stream kinds.
constexpr ULONG kParserReadOneFile = 0x10000001;
constexpr ULONG kParserWrite = 2;
constexpr ULONG kStreamImage = 1;
// Capability bit: one file holds many frames.
constexpr ULONG kCapabilityManyFrames = 0x1;

// The image stream format record a parser takes before it writes (56 bytes,
// the parser module's record slot for slot).
struct ImageStreamFormatView {
    ULONG size;
    LONG frames;
    LONG width;
    LONG height;
    USHORT components;
    USHORT bitsPerPixel;
    ULONG layout;
    BOOL hasAlpha;
    ULONG reserved1;
    double frameRate;
    double pixelAspect;
    ULONG writerValue;
    ULONG reserved2;
};
static_assert(sizeof(ImageStreamFormatView) == 56);

struct MediaFileParserView : IUnknown {
    STDMETHOD(Open)(const wchar_t* path, ULONG mode, ULONG reserved) PURE;
    STDMETHOD(OpenFileList)(IUnknown* list, ULONG mode) PURE;
    STDMETHOD(OpenFile)(const wchar_t* path, ULONG mode) PURE;
    STDMETHOD(Close)() PURE;
    STDMETHOD(CanOpen)(const wchar_t* path) PURE;
    STDMETHOD(HasStream)(ULONG kind, BOOL* present) PURE;
    STDMETHOD(SetStreamFormat)(ULONG kind, ULONG count, void* format) PURE;
    STDMETHOD(GetStreamFormat)(ULONG kind, ULONG index, void* format) PURE;
    STDMETHOD(GetStreamParser)(ULONG kind, ULONG index, REFIID riid, void** out) PURE;
    STDMETHOD(GetCapabilities)(ULONG mode, ULONG kind, ULONG* capabilities) PURE;
    STDMETHOD(EditSettings)(ULONG reserved, void** blob, ULONG* size) PURE;
    STDMETHOD(SetSettings)(const void* blob, ULONG size) PURE;
    STDMETHOD(GetCompressionName)(wchar_t* buffer, LONG length) PURE;

protected:
    ~MediaFileParserView() = default;
};

struct ImageStreamParserView : IUnknown {
    STDMETHOD(ReadImage)(IKQImage* image, LONG frame) PURE;
    STDMETHOD(WriteImage)(IKQImage* image, LONG frame) PURE;
    STDMETHOD(Reserved1)(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) PURE;
    STDMETHOD(SetOption)(ULONG option, BOOL value) PURE;

protected:
    ~ImageStreamParserView() = default;
};

} // namespace corbel::detail
