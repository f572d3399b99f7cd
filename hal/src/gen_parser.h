// Generic video files (".gen"): an 8192-byte header, the frames at a fixed
// stride (or anywhere, found through a frame index), then the index, a
// metadata block, a LUT block and 8192 reserved bytes.
#pragma once

#include "video_file_parser.h"

#include <vector>

namespace zandor {

class CFENNIXFileParser final : public CFENNIXVideoFileParser {
public:
    explicit CFENNIXFileParser(LONG parserId) : CFENNIXVideoFileParser(parserId) {}
    ~CFENNIXFileParser() override;

    STDMETHODIMP Close() override;
    STDMETHODIMP SetMetadata(DWORD kind, const BYTE* block, DWORD bytes) override;
    STDMETHODIMP GetMetadata(DWORD kind, BYTE** block, DWORD* bytes) override;
    STDMETHODIMP HasMetadata(DWORD kind) override;
    STDMETHODIMP SetDisplayGeometry(const LONG*) override { return S_FALSE; }

    HRESULT OpenRead(const wchar_t* path, const OpenArgs& args) override;
    HRESULT OpenAppend(const wchar_t* path, const OpenArgs& args) override;
    HRESULT Create(const wchar_t* path, const OpenArgs& args) override;
    DWORD GetMetadataReserve() override;
    HRESULT GetCompanionSuffix(wchar_t* buffer) override { return WriteSuffix(L"cmp.gen", buffer); }
    HRESULT GetAlphaSuffix(wchar_t* buffer) override { return WriteSuffix(L"a.gen", buffer); }

private:
    // Brings an older header up to date in memory.
    void UpgradeHeader();
    // The clip-information chunk with one clip info gets the written span as its duration.
    HRESULT RewriteClipInfo();
    HRESULT FinishFile();
    // A LUT block the LUT manager does not know joins it; an unknown LUT without one
    // gives way to the default of the format.
    HRESULT ImportLut(const tagKQHwVideoFormat* format);

    std::vector<BYTE> m_metadata; // held block, zero-padded to the allocation size
    DWORD m_metadataBytes = 0;
    BOOL m_hasMetadata = FALSE;
    BOOL m_foreignFile = FALSE;
    // Where an append began: a file that grew past it is finished at close.
    ULONGLONG m_appendStart = 0;
    BOOL m_appending = FALSE;
};

// The largest metadata block a file may carry (read from a header or given by a caller).
constexpr DWORD kMaxMetadataBytes = 64u << 20;
// The largest LUT block a file may carry: far above a 65-point cube of floats.
constexpr DWORD kMaxLutBlockBytes = 64u << 20;
// The largest sector a file may claim; blocks read from it are rounded up to
// whole sectors, so a claimed sector size drives allocations.
constexpr DWORD kMaxFileSectorBytes = 1u << 20;

} // namespace zandor
