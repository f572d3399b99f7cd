// The interface of every HAL file parser and the records that cross it. A
// caller creates the dispatching wrapper by its class identifier and opens a
// path with it; the wrapper binds the parser of the path's file kind.
#pragma once

#include <corbel/hal_records.h>
#include <corbel/pixel_formats.h>
#include <platform/com.h>

#include <cstdint>

struct IMobChainInfo;

// {A65DCD20-4063-487F-A5A4-AC0D0E1E0FEE}
DEFINE_GUID(CLSID_FENNIXFileParserWrapper, 0xA65DCD20, 0x4063, 0x487F, 0xA5, 0xA4, 0xAC, 0x0D, 0x0E, 0x1E, 0x0F, 0xEE);
// {DD350924-FD61-4264-95A0-FF0A2CFF97CD}
DEFINE_GUID(CLSID_FENNIXFileSeqsMngr, 0xDD350924, 0xFD61, 0x4264, 0x95, 0xA0, 0xFF, 0x0A, 0x2C, 0xFF, 0x97, 0xCD);
// {3AD69C95-70D9-11D1-8C08-080036030E03}
DEFINE_GUID(IID_IKQHwFileParser, 0x3AD69C95, 0x70D9, 0x11D1, 0x8C, 0x08, 0x08, 0x00, 0x36, 0x03, 0x0E, 0x03);
// The information kind of a HAL file's 384-byte storage format: the video HAL's clips
// answer it, and the HAL-form parsers ask their HAL file object for it.
// {DB3DFFDF-1EF5-420D-ABEF-44686B7717A8}
DEFINE_GUID(KQHW_CLIPINFO_FILE_FORMAT, 0xDB3DFFDF, 0x1EF5, 0x420D, 0xAB, 0xEF, 0x44, 0x68, 0x6B, 0x77, 0x17, 0xA8);
// The file type of HAL video files: {870F0EB1-0D16-11D2-91AA-00A0243E367D}
DEFINE_GUID(GUID_KQHwVideoFileType, 0x870F0EB1, 0x0D16, 0x11D2, 0x91, 0xAA, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);

// A file kind that no parser serves.
constexpr HRESULT KQHW_E_FILE_KIND_NOT_SERVED = static_cast<HRESULT>(0xD62E3419);
// A header that is short, of an unknown kind or of an unknown version.
constexpr HRESULT KQHW_E_BAD_FILE_HEADER = static_cast<HRESULT>(0xD62E3408);
// A transfer left in flight: a plain number, not an HRESULT.
constexpr HRESULT KQHW_IO_PENDING = 997;

// Open modes.
constexpr DWORD KQHW_OPEN_READ = 0;
constexpr DWORD KQHW_OPEN_APPEND = 1;
constexpr DWORD KQHW_OPEN_CREATE = 0x1000;
constexpr DWORD KQHW_OPEN_TEMPORARY = 1u << 26;
constexpr DWORD KQHW_OPEN_VISIBLE = 1u << 27;

constexpr DWORD KQHW_FILE_HEADER_SIZE = 8192;
constexpr DWORD KQHW_FILE_VERSION = 14;

// The description of a HAL video file, in memory; ".gen" files store it as
// their first 8192 bytes (zandor/file_header.h reads and writes that form).
struct tagKQHwFileHeader {
    DWORD dwSize = KQHW_FILE_HEADER_SIZE;
    DWORD dwVersion = 0;
    DDPIXELFORMAT legacyPixelFormat{}; // read only from files below version 6
    DWORD legacyFrameSetup = 0;
    DWORD dwHeight = 0;
    DWORD dwWidth = 0;
    DWORD dwFrameBufferBytes = 0;
    ULONGLONG frameCount = 0;
    ULONGLONG totalBytes = 0;
    DWORD reserved72 = 0;
    BOOL compressed = FALSE;
    GUID compressionGuid{};
    DWORD compressionParameter = 0;
    DWORD compressionId = 1;
    double compressionRatio = 1.0;
    ULONGLONG indexOffset = 0;
    DWORD indexBytes = 0;
    BYTE reserved124[16] = {};
    GUID fileType{};
    LONG videoStandard = 0;
    double frameRate = 0;
    DWORD aspectX = 0;
    DWORD aspectY = 0;
    DWORD sectorSize = 0;
    DWORD prefixBytes = 0;
    ULONGLONG metadataOffset = 0;
    DWORD metadataBytes = 0;
    GUID pixelFormat{};
    LONG fieldDominance = 0;
    BOOL fixedSize = FALSE;
    DWORD extraLines = 0;
    DWORD extraLineBytes = 0;
    GUID lutId{};
    DWORD reserved244 = 0;
    ULONGLONG lutOffset = 0;
    DWORD lutBytes = 0;
    DWORD runLength = 0;
};

// One frame of a transfer. Words as the interface numbers them (1-based).
struct tagKQHwFrameDesc {
    BYTE* buffer = nullptr;  // 1
    DWORD capacity = 0;      // 2: capacity (read) or bytes to write (write)
    DWORD flags = 0;         // 3
    DWORD lead = 0;          // 4
    DWORD payload = 0;       // 5
    DWORD leadDelivered = 0; // 6
    DWORD tailDelivered = 0; // 7
    DWORD reserved = 0;      // 8
    ULONGLONG frame = 0;     // 9, 10
    DWORD transferred = 0;   // 11
    DWORD firstBytes = 0;    // 12
    DWORD pageSize = 0;      // 13
    DWORD leadRounded = 0;   // 14
};
constexpr DWORD KQHW_FD_RAW_BLOCK = 0x1;
constexpr DWORD KQHW_FD_NOT_A_FRAME = 0x2;
constexpr DWORD KQHW_FD_OWN_LEAD = 0x4;

// The system record of an overlapped transfer: status, bytes, offset and event.
struct tagKQHwOverlapped {
    ULONG_PTR Internal = 0;
    ULONG_PTR InternalHigh = 0;
    DWORD Offset = 0;
    DWORD OffsetHigh = 0;
    HANDLE hEvent = nullptr;
};

// An overlapped operation: pending while in flight.
struct tagKQHwIORequest {
    DWORD pending = 0;
    void* segments = nullptr; // CoTaskMemAlloc, freed when the operation ends
    tagKQHwOverlapped overlapped;
};

// The interface of every HAL file parser. A frame is a 64-bit number.
struct IKQHwFileParser : IUnknown {
    STDMETHOD(Open)
    (const wchar_t* path, DWORD mode, const tagKQHwVideoFormat* format, BOOL compressed, BOOL fixedSize,
     GUID compression, DWORD compressionParameter, DWORD compressionId, double ratio, LONG reserved, BOOL overlapped,
     LONG reserved2) PURE;
    STDMETHOD(Close)() PURE;
    STDMETHOD(ReadFrames)
    (LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, DWORD reserved1, DWORD reserved2, DWORD reserved3,
     BOOL stripPrefix, BOOL wait, tagKQHwIORequest* request) PURE;
    STDMETHOD(WaitForRead)(tagKQHwIORequest* request, tagKQHwFrameDesc* frames, DWORD count, DWORD timeout) PURE;
    STDMETHOD(Reserved1)(DWORD a, DWORD b, DWORD c, DWORD d) PURE;
    STDMETHOD(Reserved2)() PURE;
    STDMETHOD(WriteFrames)
    (LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, BOOL prefixIncluded, BOOL wait,
     tagKQHwIORequest* request) PURE;
    STDMETHOD(WaitForWrite)(tagKQHwIORequest* request, tagKQHwFrameDesc* frames, DWORD count, DWORD timeout) PURE;
    STDMETHOD(ReserveFrames)(LONGLONG first, LONGLONG count) PURE;
    STDMETHOD(FinishWrite)(BOOL defragment) PURE;
    STDMETHOD(GetInfoRecord)(tagKQHwFileHeader* header) PURE;
    STDMETHOD(SetCompression)(GUID compression, DWORD parameter, DWORD id, double ratio) PURE;
    STDMETHOD(GetCompression)(BOOL* compressed, GUID* compression, DWORD* parameter, DWORD* id, double* ratio) PURE;
    STDMETHOD(SetHeadroom)(DWORD bytes) PURE;
    STDMETHOD(GetFrameSkew)(LONGLONG frame, DWORD* skew) PURE;
    STDMETHOD(GetVideoStandard)(LONG* standard) PURE;
    STDMETHOD(GetFrameSlotSize)(DWORD* bytesPerFrame, DWORD* storageValue) PURE;
    STDMETHOD(GetFrameSizeWithExtraLines)(DWORD* bytes, DWORD* second) PURE;
    STDMETHOD(GetAlignment)(DWORD* bytes) PURE;
    STDMETHOD(GetRaster)(DWORD* width, DWORD* height) PURE;
    STDMETHOD(GetFrameSize)(LONGLONG frame, DWORD* bytes, DWORD* skew) PURE;
    STDMETHOD(GetFrameFill)(LONGLONG frame, DWORD* lead, DWORD* tail) PURE;
    STDMETHOD(GetFrameCount)(ULONGLONG* count) PURE;
    STDMETHOD(GetFrameOffset)(LONGLONG frame, ULONGLONG* offset) PURE;
    STDMETHOD(GetPixelFormat)(GUID* format, LONG* fieldDominance) PURE;
    STDMETHOD(SetMetadata)(DWORD kind, const BYTE* block, DWORD bytes) PURE;
    STDMETHOD(GetMetadata)(DWORD kind, BYTE** block, DWORD* bytes) PURE;
    STDMETHOD(HasMetadata)(DWORD kind) PURE;
    STDMETHOD(SetMobChainInfo)(IMobChainInfo* mobChain) PURE;
    STDMETHOD(GetMobChainInfo)(IMobChainInfo** out) PURE;
    STDMETHOD(GetDataStart)(ULONGLONG* start) PURE;
    STDMETHOD_(BOOL, IsCompressed)() PURE;
    STDMETHOD_(LONG, IsAlphaCompressed)() PURE;
    STDMETHOD(SetDisplayGeometry)(const LONG* record) PURE;
    STDMETHOD_(LONG, HasStorageIndex)() PURE;
    STDMETHOD(SetExtraSize)(DWORD value) PURE;
    STDMETHOD(GetExtraSizes)(DWORD* lines, DWORD* bytes) PURE;
    STDMETHOD_(LONG, GetParserId)() PURE;
    STDMETHOD(GetCompressionId)(DWORD* id) PURE;
    STDMETHOD(SetCompanionParser)(IKQHwFileParser* parser) PURE;
    STDMETHOD(SetLUTId)(GUID lut) PURE;
    STDMETHOD(GetLUTId)(GUID* lut) PURE; // the colour identifier the parser keeps for the media
    STDMETHOD(AttachMobChainInfo)(IMobChainInfo* mobChain) PURE;
    STDMETHOD(SetAspectRatio)(DWORD x, DWORD y) PURE;

protected:
    ~IKQHwFileParser() = default;
};

// The wrapper's own last entry, which refuses aggregation.
struct IKQHwFileParserWrapper : IKQHwFileParser {
    STDMETHOD(NoAggregation)(DWORD value) PURE;

protected:
    ~IKQHwFileParserWrapper() = default;
};
