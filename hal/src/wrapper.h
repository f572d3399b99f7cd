// The dispatching wrapper: binds the parser of a path's file kind on its
// first Open and forwards every later call to it.
#pragma once

#include <corbel/hw_file_parser.h>
#include <platform/simple_object.h>

namespace zandor {

// Stands in for a file parser whose kind is not known until a path is given. It holds a single
// counted pointer to the real parser, and its methods delegate through that pointer, so the file's
// state lives in the parser and not here. Callers Open first, then read, write or query, then
// Close; the same wrapper can be opened again on a path of any served kind. Before a parser is
// bound, methods returning HRESULT mostly fail with E_NOINTERFACE and those returning a plain
// value give 0.
class CFENNIXFileParserWrapper final : public platform::RefCounted<IKQHwFileParserWrapper> {
public:
    CFENNIXFileParserWrapper();
    // Closes and releases the bound parser, so dropping the last reference to the wrapper without
    // calling Close still closes it.
    ~CFENNIXFileParserWrapper() override;

    // Overridden so that ids the wrapper does not answer itself can be passed to the bound parser.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;

    // The only method that sets m_bound. A path with an ending that is not served is refused
    // without disturbing the current parser.
    STDMETHODIMP Open(const wchar_t* path, DWORD mode, const tagKQHwVideoFormat* format, BOOL compressed,
                      BOOL fixedSize, GUID compression, DWORD parameter, DWORD id, double ratio, LONG reserved,
                      BOOL overlapped, LONG reserved2) override;
    // Keeps the parser bound; S_FALSE means there was none to close.
    STDMETHODIMP Close() override;
    STDMETHODIMP ReadFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, DWORD r1, DWORD r2, DWORD r3,
                            BOOL stripPrefix, BOOL wait, tagKQHwIORequest* request) override;
    STDMETHODIMP WaitForRead(tagKQHwIORequest* request, tagKQHwFrameDesc* frames, DWORD count, DWORD timeout) override;
    STDMETHODIMP Reserved1(DWORD a, DWORD b, DWORD c, DWORD d) override;
    STDMETHODIMP Reserved2() override;
    STDMETHODIMP WriteFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, BOOL prefixIncluded, BOOL wait,
                             tagKQHwIORequest* request) override;
    STDMETHODIMP WaitForWrite(tagKQHwIORequest* request, tagKQHwFrameDesc* frames, DWORD count, DWORD timeout) override;
    STDMETHODIMP ReserveFrames(LONGLONG first, LONGLONG count) override;
    STDMETHODIMP FinishWrite(BOOL defragment) override;
    STDMETHODIMP GetInfoRecord(tagKQHwFileHeader* header) override;
    STDMETHODIMP SetCompression(GUID compression, DWORD parameter, DWORD id, double ratio) override;
    STDMETHODIMP GetCompression(BOOL* compressed, GUID* compression, DWORD* parameter, DWORD* id,
                                double* ratio) override;
    STDMETHODIMP SetHeadroom(DWORD bytes) override;
    STDMETHODIMP GetFrameSkew(LONGLONG frame, DWORD* skew) override;
    STDMETHODIMP GetVideoStandard(LONG* standard) override;
    STDMETHODIMP GetFrameSlotSize(DWORD* bytesPerFrame, DWORD* storageValue) override;
    STDMETHODIMP GetFrameSizeWithExtraLines(DWORD* bytes, DWORD* second) override;
    STDMETHODIMP GetAlignment(DWORD* bytes) override;
    STDMETHODIMP GetRaster(DWORD* width, DWORD* height) override;
    STDMETHODIMP GetFrameSize(LONGLONG frame, DWORD* bytes, DWORD* skew) override;
    STDMETHODIMP GetFrameFill(LONGLONG frame, DWORD* lead, DWORD* tail) override;
    STDMETHODIMP GetFrameCount(ULONGLONG* count) override;
    STDMETHODIMP GetFrameOffset(LONGLONG frame, ULONGLONG* offset) override;
    STDMETHODIMP GetPixelFormat(GUID* format, LONG* fieldDominance) override;
    STDMETHODIMP SetMetadata(DWORD kind, const BYTE* block, DWORD bytes) override;
    STDMETHODIMP GetMetadata(DWORD kind, BYTE** block, DWORD* bytes) override;
    STDMETHODIMP HasMetadata(DWORD kind) override;
    STDMETHODIMP SetMobChainInfo(IMobChainInfo* mobChain) override;
    STDMETHODIMP GetMobChainInfo(IMobChainInfo** out) override;
    STDMETHODIMP GetDataStart(ULONGLONG* start) override;
    // The methods returning BOOL or LONG have no room for an error code, so 0 covers both the
    // unbound case and a parser's own 0.
    STDMETHODIMP_(BOOL) IsCompressed() override;
    STDMETHODIMP_(LONG) IsAlphaCompressed() override;
    STDMETHODIMP SetDisplayGeometry(const LONG* record) override;
    STDMETHODIMP_(LONG) HasStorageIndex() override;
    STDMETHODIMP SetExtraSize(DWORD value) override;
    STDMETHODIMP GetExtraSizes(DWORD* lines, DWORD* bytes) override;
    STDMETHODIMP_(LONG) GetParserId() override;
    STDMETHODIMP GetCompressionId(DWORD* id) override;
    STDMETHODIMP SetCompanionParser(IKQHwFileParser* parser) override;
    STDMETHODIMP SetLUTId(GUID lut) override;
    STDMETHODIMP GetLUTId(GUID* lut) override;
    STDMETHODIMP AttachMobChainInfo(IMobChainInfo* mobChain) override;
    STDMETHODIMP SetAspectRatio(DWORD x, DWORD y) override;
    // Answered here with the same code for any argument, whether or not a parser is bound.
    STDMETHODIMP NoAggregation(DWORD) override { return CLASS_E_NOAGGREGATION; }

private:
    // Owns one reference, released by the destructor or when Open swaps in another kind; null
    // until the first successful binding. It is read and replaced without a lock, so an Open must
    // not overlap other calls on the same wrapper.
    IKQHwFileParser* m_bound = nullptr;
};

} // namespace zandor
