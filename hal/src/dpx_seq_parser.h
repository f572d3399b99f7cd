// Numbered DPX (".dpx") and Cineon (".cin") frame files read as one clip of
// that many frames: each frame is read whole from its own file, found through
// the shared sequence whose threads open upcoming files ahead. Read only.
#pragma once

#include "file_sequence.h"
#include "video_file_parser.h"

#include <memory>
#include <mutex>

namespace zandor {

class CFENNIXDpxSeqParser final : public CFENNIXVideoFileParser, public IFENNIXFileSequence {
public:
    explicit CFENNIXDpxSeqParser(LONG parserId) : CFENNIXVideoFileParser(parserId) {}
    ~CFENNIXDpxSeqParser() override;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Open(const wchar_t* path, DWORD mode, const tagKQHwVideoFormat* format, BOOL compressed,
                      BOOL fixedSize, GUID compression, DWORD parameter, DWORD id, double ratio, LONG reserved,
                      BOOL overlapped, LONG reserved2) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP ReadFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, DWORD reserved1, DWORD reserved2,
                            DWORD reserved3, BOOL stripPrefix, BOOL wait, tagKQHwIORequest* request) override;
    STDMETHODIMP SetHeadroom(DWORD) override { return S_OK; }
    STDMETHODIMP GetFrameSkew(LONGLONG frame, DWORD* skew) override;
    STDMETHODIMP SetMetadata(DWORD, const BYTE*, DWORD) override { return S_FALSE; }
    STDMETHODIMP GetMetadata(DWORD, BYTE**, DWORD*) override { return S_FALSE; }
    STDMETHODIMP HasMetadata(DWORD) override { return S_FALSE; }
    STDMETHODIMP SetDisplayGeometry(const LONG*) override { return S_FALSE; }

    HRESULT OpenRead(const wchar_t* path, const OpenArgs& args) override;
    HRESULT OpenAppend(const wchar_t*, const OpenArgs&) override { return E_NOTIMPL; }
    HRESULT Create(const wchar_t*, const OpenArgs&) override { return E_NOTIMPL; }
    HRESULT MarkFrameWritten(LONGLONG) override { return S_OK; }
    DWORD GetMetadataReserve() override { return 0; }
    HRESULT GetCompanionSuffix(wchar_t* buffer) override;
    HRESULT GetAlphaSuffix(wchar_t* buffer) override;

    // IFENNIXFileSequence, with frames counted from the sequence's first.
    STDMETHODIMP PreloadFrames(DWORD frame, DWORD count) override;
    STDMETHODIMP QueryFrames(DWORD frame, LONG* count, LONG* state) override;

private:
    enum class Kind { Cineon = 0, Dpx = 1 };
    // Serialises the switch to a frame's file and the read from it.
    std::mutex m_readLock;
    std::shared_ptr<CFileSequenceRegistry> m_registry;
    CUHALFileSequence* m_sequence = nullptr;
    Kind m_kind = Kind::Dpx;
    DWORD m_current = 0;
    DWORD m_first = kNoFrame;
    DWORD m_last = 0;
};

} // namespace zandor
