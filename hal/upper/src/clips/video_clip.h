// One clip's media on disk, read and appended frame by frame, and the
// clip-display face that the control answers without effect.
#pragma once

#include "stores/store_owner.h"

#include <fennix/video_clip.h>
#include <platform/simple_object.h>

#include <atomic>
#include <string>

namespace fennix {

class CFENNIXVideoClipCtrl;

// The read record of a media file: video standard, frame bytes and skew, 0,
// the object that answers for the file and the file's LUT identifier.
HRESULT MakeReadInfo(IKQHwFileParser* file, const void* owner, BYTE* record);

class CFENNIXVideoClip final : public IKQHwVideoClip, public IKQImageStreamParser, public IKQColorManagedParser {
public:
    CFENNIXVideoClip(CFENNIXVideoClipCtrl* control, DWORD storeIndex, const tagKQHwVideoStorageFormat& format);
    CFENNIXVideoClip(const CFENNIXVideoClip&) = delete;
    CFENNIXVideoClip& operator=(const CFENNIXVideoClip&) = delete;

    // Takes the clip's files (either may be null); an alpha path of an MXF
    // or OMF matte without an alpha file attaches the matte to the video file.
    HRESULT AttachFiles(BOOL readOnly, const wchar_t* videoPath, IKQHwFileParser* video, const wchar_t* alphaPath,
                        IKQHwFileParser* alpha);
    // The cache holds the clip under its video path, which an alpha-only clip does not open.
    void SetHeldByCache(bool held, const wchar_t* key = nullptr)
    {
        m_heldByCache = held;
        m_cacheKey = held && key ? key : L"";
    }
    bool HeldByCache() const { return m_heldByCache; }

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // The clip face.
    STDMETHOD(GetClipFormat)(const GUID* kind, void* record) override;
    STDMETHOD(GetClipLength)(LONGLONG* frames) override;
    STDMETHOD(SetClipMetadata)(ULONG kind, const void* data, ULONG length) override;
    STDMETHOD(GetClipMetadata)(ULONG kind, void** data, ULONG* length) override;
    STDMETHOD(SetClipOwner)(IMobChainInfo* owner) override;
    STDMETHOD(QueryClipPair)(ULONG a, ULONG b, ULONG* x, ULONG* y) override;
    STDMETHOD(GetClipOwner)(IMobChainInfo** owner) override;
    STDMETHOD(GetClipStreamOffset)(LONGLONG* offset) override;
    STDMETHOD(FlushClip)() override;
    STDMETHOD(GetClipFileTime)(FILETIME* time) override;

    STDMETHOD(ReadImage)(LONGLONG frame, REFGUID lut, IKQImage* image, DWORD reserved1, DWORD reserved2) override;
    STDMETHOD(AppendImage)(LONGLONG frame, IKQImage* image, DWORD reserved1, DWORD reserved2, DWORD reserved3) override;
    STDMETHOD(GetSize)(DWORD reserved, DWORD* width, DWORD* height) override;
    STDMETHOD(Reserved16)(DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(CheckSize)(DWORD width, DWORD height, DWORD* currentWidth, DWORD* currentHeight) override;
    STDMETHOD(BeginRead)(LONGLONG first, LONGLONG end, DWORD reserved1, DWORD reserved2, DWORD flags) override;
    STDMETHOD(EndRead)() override;
    STDMETHOD(BeginAppend)(LONGLONG first, LONGLONG end, DWORD reserved1, DWORD reserved2, DWORD flags) override;
    STDMETHOD(EndAppend)() override;
    STDMETHOD(GetFrameLayout)
    (LONGLONG frame, DWORD reserved1, DWORD reserved2, DWORD* headroom, DWORD* dataSize, DWORD* trailing) override;
    STDMETHOD(GetBufferLayout)(DWORD flag, DWORD* headroom, DWORD* dataSize, DWORD* trailing) override;
    STDMETHOD(Reserved24)(DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(IsFieldLayoutDifferent)(REFGUID format, DWORD word1, DWORD word2, DWORD word3, BOOL clipSide) override;
    STDMETHOD(GetReadInfo)(BYTE* record) override;
    STDMETHOD(ReadImageAsync)(LONGLONG frame, REFGUID lut, IKQImage* image, void** request) override;
    STDMETHOD(WaitForRead)(void* request, DWORD timeout, HRESULT* result) override;
    STDMETHOD(AppendImageAsync)(LONGLONG frame, IKQImage* image, void** request) override;
    STDMETHOD(WaitForAppend)(void* request, DWORD timeout, HRESULT* result) override;
    STDMETHOD(GetStoreIndex)(DWORD* index) override;
    STDMETHOD_(LONG, IsAlphaRLE)() override;
    STDMETHOD(Reserved33)(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Reserved34)(DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Reserved35)(DWORD, DWORD) override { return E_NOTIMPL; }

    // The image-stream face.
    STDMETHOD(ReadImage)(IKQImage* image, LONG frame) override;
    STDMETHOD(WriteImage)(IKQImage* image, LONG frame) override;
    // VerifyFrames (range flag, end frame, interval, sink).
    STDMETHOD(Reserved1)(ULONG_PTR wholeRange, ULONG_PTR end, ULONG_PTR interval, ULONG_PTR sink, ULONG_PTR) override;
    STDMETHOD(SetOption)(ULONG, BOOL) override { return S_OK; }
    STDMETHOD(Reserved2)(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    HRESULT VerifyFrames(BOOL wholeRange, LONGLONG end, DWORD interval, IKQHwVerifySink* sink);

    // The colour-managed face: GetColorSpace is the clip's LUT.
    STDMETHOD(GetColorSpace)(GUID* lut) override;
    STDMETHOD(SetUIFlags)(LONG) override { return S_OK; }
    STDMETHOD(SetLUTPreset)(LONG preset) override;
    STDMETHOD(SetLUTOption)(LONG option) override;

    IKQHwFileParser* VideoFile() const { return m_video; }
    IKQHwFileParser* AlphaFile() const { return m_alpha; }
    const tagKQHwVideoStorageFormat& StorageFormat() const { return m_format; }
    DWORD ReadCount() const { return m_readCount; }
    DWORD AppendCount() const { return m_appendCount; }

private:
    ~CFENNIXVideoClip();
    IKQHwFileParser* File() const { return m_video ? m_video : m_alpha; }
    CFENNIXStoreOwner* Owner() const;
    HRESULT ReadImageLocked(LONGLONG frame, REFGUID lut, IKQImage* image);
    // Grows the image's header to the frame's headroom and its footer so that
    // pixels and footer hold the frame's data; S_FALSE when nothing grew.
    HRESULT FitImageToFrame(LONGLONG frame, IKQImage* image);
    HRESULT AppendImageLocked(LONGLONG frame, IKQImage* image);
    // 1 when the image's format lays its fields out otherwise than the clip's.
    bool FieldLayoutDiffers(const GUID& imageFormat) const;

    CFENNIXVideoClipCtrl* m_control;
    IKQHwFileParser* m_video = nullptr;
    IKQHwFileParser* m_alpha = nullptr;
    std::wstring m_videoPath;
    std::wstring m_alphaPath;
    std::wstring m_cacheKey;
    tagKQHwVideoStorageFormat m_format;
    DWORD m_width = 0;
    DWORD m_height = 0;
    DWORD m_readCount = 0;
    DWORD m_appendCount = 0;
    DWORD m_appendFlags = 0;
    bool m_timeChangeHeld = false;
    bool m_transferEntered = false;
    DWORD m_storeIndex;
    bool m_heldByCache = false;
    LONG m_lutPreset = 3;
    LONG m_lutOption = -1;
    HRESULT m_lastRead = S_OK;
    HRESULT m_lastAppend = S_OK;
    std::atomic<LONG> m_refs{1};
};

// The clip-display face of the HAL control: every operation succeeds without effect.
class CFENNIXClipDisplay final
    : public platform::CountedObject<E_INVALIDARG, IKQHwVideoClipDisplay, IID_IKQHwVideoClipDisplay> {
public:
    explicit CFENNIXClipDisplay(CFENNIXStoreOwner* owner);
    CFENNIXClipDisplay(const CFENNIXClipDisplay&) = delete;
    CFENNIXClipDisplay& operator=(const CFENNIXClipDisplay&) = delete;
    STDMETHOD(DisplayOperation1)() override { return S_OK; }
    STDMETHOD(DisplayOperation2)(DWORD) override { return S_OK; }
    STDMETHOD(DisplayOperation3)(DWORD, DWORD) override { return S_OK; }
    STDMETHOD(DisplayOperation4)(DWORD, DWORD, DWORD) override { return S_OK; }
    STDMETHOD(DisplayOperation5)(DWORD, DWORD, DWORD, DWORD) override { return S_OK; }
    STDMETHOD(DisplayOperation6)(DWORD) override { return S_OK; }
    STDMETHOD(DisplayOperation7)(DWORD, DWORD) override { return S_OK; }
    STDMETHOD(DisplayOperation8)() override { return S_OK; }

private:
    ~CFENNIXClipDisplay();
    CFENNIXStoreOwner* m_owner;
};

} // namespace fennix
