// MXF files: the essence is moved by the parser base; the header, footer and
// index are written and read by the mob-chain server's classes.
#pragma once

#include "mob_chain_classes.h"
#include "video_file_parser.h"

namespace zandor {

class CFENNIXMxfFileParser final : public CFENNIXVideoFileParser {
public:
    // The parser id is handed to the base unchanged. Setting up this class does no work on a file;
    // that begins with Open.
    explicit CFENNIXMxfFileParser(LONG parserId) : CFENNIXVideoFileParser(parserId) {}
    ~CFENNIXMxfFileParser() override;

    // Takes the caller's settings one by one, while OpenRead, OpenAppend and Create below receive
    // the path and one OpenArgs record. A new setting therefore has to be carried by both forms.
    STDMETHODIMP Open(const wchar_t* path, DWORD mode, const tagKQHwVideoFormat* format, BOOL compressed,
                      BOOL fixedSize, GUID compression, DWORD parameter, DWORD id, double ratio, LONG reserved,
                      BOOL overlapped, LONG reserved2) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP ReadFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, DWORD r1, DWORD r2, DWORD r3,
                            BOOL stripPrefix, BOOL wait, tagKQHwIORequest* request) override;
    STDMETHODIMP WriteFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, BOOL prefixIncluded, BOOL wait,
                             tagKQHwIORequest* request) override;
    STDMETHODIMP GetFrameSlotSize(DWORD* bytesPerFrame, DWORD* storageValue) override;
    STDMETHODIMP SetHeadroom(DWORD bytes) override;
    // Keeps nothing of the block and answers S_FALSE, which still passes a SUCCEEDED test. A
    // caller that must know whether metadata was stored has to compare with S_OK.
    STDMETHODIMP SetMetadata(DWORD, const BYTE*, DWORD) override { return S_FALSE; }
    STDMETHODIMP GetMetadata(DWORD kind, BYTE** block, DWORD* bytes) override;
    STDMETHODIMP HasMetadata(DWORD kind) override;
    STDMETHODIMP SetMobChainInfo(IMobChainInfo* mobChain) override;
    STDMETHODIMP GetMobChainInfo(IMobChainInfo** out) override;
    STDMETHODIMP SetDisplayGeometry(const LONG* record) override;

    HRESULT OpenRead(const wchar_t* path, const OpenArgs& args) override;
    HRESULT OpenAppend(const wchar_t* path, const OpenArgs& args) override;
    HRESULT Create(const wchar_t* path, const OpenArgs& args) override;
    // CountFrame calls this after raising the frame count and ignores the answer, so a written
    // frame leaves no extra record here.
    HRESULT MarkFrameWritten(LONGLONG) override { return S_OK; }
    DWORD GetMetadataReserve() override { return 0; }
    // No length comes with the buffer, so the caller must size it for the ending and its
    // terminator.
    HRESULT GetCompanionSuffix(wchar_t* buffer) override { return WriteSuffix(L"cmp.mxf", buffer); }
    HRESULT GetAlphaSuffix(wchar_t* buffer) override { return WriteSuffix(L"y.mxf", buffer); }

private:
    // The storage's essence handle becomes the base's file.
    HRESULT TakeEssenceHandle();
    IUnknown* RawStorage();

    // This pointer and the next are bare, so destroying the parser's members releases neither; any
    // reference they hold has to be given up explicitly.
    IKLVStorage* m_storage = nullptr;
    IUnknown* m_raw = nullptr; // the storage's raw-storage face
    BOOL m_reopenPending = FALSE;
    BOOL m_repeatFirstWrite = FALSE;
    LONGLONG m_headerValues = 0;
};

} // namespace zandor
