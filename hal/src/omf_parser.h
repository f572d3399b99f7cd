// OMF media files (".omf"), read only: the clip and essence description come
// from the mob-chain server; uncompressed frames are read with one sector-
// aligned transfer and their two stored fields woven into one frame, while
// compressed frames are read by the base.
#pragma once

#include "video_file_parser.h"

namespace zandor {

// The stored layout of one uncompressed frame: half the extra lines, the first
// field, half the gap, half the extra lines, the second field, half the gap.
struct OmfFieldLayout {
    DWORD lineBytes = 0;  // bytes of one picture line
    DWORD height = 0;     // picture lines of the frame
    DWORD extraBytes = 0; // bytes of the extra lines stored with the frame
    DWORD gap = 0;        // bytes between the stored fields
    LONG dominance = 0;   // non-zero: the first stored field is the even lines
};

// Bytes of a woven frame and of its stored form.
ULONGLONG OmfFrameBytes(const OmfFieldLayout& layout);
ULONGLONG OmfStride(const OmfFieldLayout& layout);
// Weaves one stored frame of `storedBytes` into `out` (at least the frame's bytes);
// false, with nothing written past either buffer, when the stored bytes fall short.
bool WeaveOmfFields(const OmfFieldLayout& layout, const BYTE* stored, size_t storedBytes, BYTE* out);

// The one transfer that reads `count` stored frames from `frame` on: its
// offset and length in whole sectors.
struct OmfReadWindow {
    ULONGLONG offset = 0;
    ULONGLONG length = 0;
    ULONGLONG firstFrameAt = 0; // where the first frame starts inside the transfer
};
OmfReadWindow OmfWindowOf(ULONGLONG dataStart, DWORD prefixBytes, ULONGLONG stride, ULONGLONG frame, ULONGLONG count,
                          DWORD sector);

class CFENNIXOmfFileParser2 final : public CFENNIXVideoFileParser {
public:
    explicit CFENNIXOmfFileParser2(LONG parserId) : CFENNIXVideoFileParser(parserId) {}
    ~CFENNIXOmfFileParser2() override;

    STDMETHODIMP Open(const wchar_t* path, DWORD mode, const tagKQHwVideoFormat* format, BOOL compressed,
                      BOOL fixedSize, GUID compression, DWORD parameter, DWORD id, double ratio, LONG reserved,
                      BOOL overlapped, LONG reserved2) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP ReadFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, DWORD reserved1, DWORD reserved2,
                            DWORD reserved3, BOOL stripPrefix, BOOL wait, tagKQHwIORequest* request) override;
    STDMETHODIMP WriteFrames(LONGLONG, tagKQHwFrameDesc*, DWORD, BOOL, BOOL, tagKQHwIORequest*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP WaitForWrite(tagKQHwIORequest*, tagKQHwFrameDesc*, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP ReserveFrames(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    STDMETHODIMP FinishWrite(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetFrameSizeWithExtraLines(DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMetadata(DWORD, const BYTE*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetMobChainInfo(IMobChainInfo*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMetadata(DWORD kind, BYTE** block, DWORD* bytes) override;
    STDMETHODIMP HasMetadata(DWORD kind) override;
    STDMETHODIMP GetMobChainInfo(IMobChainInfo** out) override;
    STDMETHODIMP SetDisplayGeometry(const LONG* record) override { return SetGeometryOfMobChain(record); }
    STDMETHODIMP_(LONG) HasStorageIndex() override { return 0; }
    STDMETHODIMP GetExtraSizes(DWORD* lines, DWORD* bytes) override;

    HRESULT OpenRead(const wchar_t* path, const OpenArgs& args) override;
    HRESULT OpenAppend(const wchar_t*, const OpenArgs&) override { return E_NOTIMPL; }
    HRESULT Create(const wchar_t*, const OpenArgs&) override { return E_NOTIMPL; }
    HRESULT MarkFrameWritten(LONGLONG) override { return E_NOTIMPL; }
    DWORD GetMetadataReserve() override { return 0; }
    HRESULT GetCompanionSuffix(wchar_t*) override { return E_NOTIMPL; }
    HRESULT GetAlphaSuffix(wchar_t*) override { return E_NOTIMPL; }

private:
    OmfFieldLayout Layout() const;

    DWORD m_fieldGap = 0;
    ULONG m_pixelBytes = 0;
};

} // namespace zandor
