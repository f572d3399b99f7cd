/*
 * Gives callers one parser object whose real work is done by a parser chosen from the ending of
 * the path. Open maps the ending to a file kind, makes or reuses the matching parser, keeps it in
 * m_bound and hands it the call. The other interface methods pass their arguments straight through
 * and return that parser's answer, so Open has to come first. Close leaves the binding in place;
 * only an Open of another kind or the destructor releases the parser.
 */
#include "wrapper.h"

#include "dpx_seq_parser.h"
#include "gen_parser.h"
#include "module_state.h"
#include "mxf_parser.h"
#include "omf_parser.h"

#include <platform/file.h>

#include <cwctype>
#include <new>
#include <string>

namespace zandor {

// Starts with no parser bound; the first Open with a served ending makes one.
CFENNIXFileParserWrapper::CFENNIXFileParserWrapper()
{
    // Paired with UnlockModule in the destructor, so each wrapper holds the module for its whole
    // life.
    LockModule();
}

// The last release closes a bound parser before letting it go.
CFENNIXFileParserWrapper::~CFENNIXFileParserWrapper()
{
    // A wrapper that never got as far as binding a parser has nothing to close or release.
    if (m_bound) {
        // Release alone may not end the parser, because a caller can still hold a reference
        // obtained through QueryInterface. Closing first means the file does not depend on that
        // reference going away.
        Close();
        m_bound->Release();
    }

    // Comes last, so the module is still held while the parser's Close and Release run.
    UnlockModule();
}

// Answers IUnknown and IKQHwFileParser with the wrapper itself, so callers keep going through the
// dispatch and not around it. Any other id is asked of the bound parser, which means the answer
// can change once Open has bound one or replaced it.
STDMETHODIMP CFENNIXFileParserWrapper::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // These two ids must not reach the parser: its own pointer would bypass the wrapper and would
    // stay tied to the old parser after a rebind.
    if (iid == IID_IUnknown || iid == IID_IKQHwFileParser) {
        *out = static_cast<IKQHwFileParser*>(this);
        AddRef();
        return S_OK;
    }
    if (!m_bound)
        return E_NOINTERFACE;
    return m_bound->QueryInterface(iid, out);
}

// Chooses the kind, binds a parser for it if needed, then forwards all arguments unchanged. The
// binding stays even when the parser's own Open fails, so a retry with the same kind uses the same
// parser.
STDMETHODIMP CFENNIXFileParserWrapper::Open(const wchar_t* path, DWORD mode, const tagKQHwVideoFormat* format,
                                            BOOL compressed, BOOL fixedSize, GUID compression, DWORD parameter,
                                            DWORD id, double ratio, LONG reserved, BOOL overlapped, LONG reserved2)
{
    if (!path)
        return E_POINTER;
    // A partial file is of the kind its final name says.
    std::wstring lower = platform::FinalPathOf(path);
    // Folding case makes "Clip.MXF" end in ".mxf". Only this copy is changed; the parser receives
    // the caller's path as given.
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    // The length test is needed because size() is unsigned: for a three-character path size() - 4
    // would wrap to a huge position and substr would throw. Such a path gets an empty ending and
    // is refused below.
    const std::wstring ending = lower.size() >= 4 ? lower.substr(lower.size() - 4) : std::wstring();
    enum class Kind { None, Gen, Mxf, Sequence, Omf } kind = Kind::None;
    if (ending == L".gen")
        kind = Kind::Gen;
    else if (ending == L".mxf")
        kind = Kind::Mxf;
    else if (ending == L".dpx" || ending == L".cin")
        kind = Kind::Sequence;
    else if (ending == L".omf")
        kind = Kind::Omf;
    // Returns before m_bound is touched, so a refused path leaves an earlier parser bound and its
    // file as it was.
    if (kind == Kind::None)
        return KQHW_E_FILE_KIND_NOT_SERVED;

    // A bound parser of another kind is closed and replaced, so that a wrapper reused
    // for a new path never writes one kind of file under another kind's name.
    const auto boundKind = [this] {
        if (dynamic_cast<CFENNIXFileParser*>(m_bound))
            return Kind::Gen;
        if (dynamic_cast<CFENNIXDpxSeqParser*>(m_bound))
            return Kind::Sequence;
        if (dynamic_cast<CFENNIXOmfFileParser2*>(m_bound))
            return Kind::Omf;
        // The fall-through is right only because Open makes just these four classes. A new kind
        // needs a test here as well as a branch below, or its parser would be taken for Mxf and
        // replaced on every Open.
        return Kind::Mxf;
    };
    // Kinds are compared, not endings: going from ".dpx" to ".cin" stays within Sequence and keeps
    // the parser, while ".gen" to ".mxf" rebinds. The m_bound test comes first because boundKind
    // would report Mxf for a null pointer.
    const bool rebind = m_bound && boundKind() != kind;
    if (!m_bound || rebind) {
        // An id is drawn only when a parser is made, so reopening with the same kind keeps the
        // value GetParserId reports.
        const LONG id2 = NextParserId();
        CFENNIXVideoFileParser* parser = nullptr;
        if (kind == Kind::Gen)
            parser = new (std::nothrow) CFENNIXFileParser(id2);
        else if (kind == Kind::Sequence)
            parser = new (std::nothrow) CFENNIXDpxSeqParser(id2);
        else if (kind == Kind::Omf)
            parser = new (std::nothrow) CFENNIXOmfFileParser2(id2);
        else
            parser = new (std::nothrow) CFENNIXMxfFileParser(id2);

        if (!parser)
            return E_OUTOFMEMORY;
        IKQHwFileParser* bound = nullptr;
        HRESULT hr = parser->QueryInterface(IID_IKQHwFileParser, reinterpret_cast<void**>(&bound));
        // QueryInterface took the reference that m_bound will keep, and this drops the one from
        // construction. If QueryInterface failed, this is the last reference and the parser is
        // destroyed here.
        parser->Release();
        if (FAILED(hr))
            return hr;
        // The old parser is given up only after the new one is ready, so running out of memory or
        // a failed QueryInterface leaves the old binding working. The result of its Close is not
        // reported.
        if (m_bound) {
            m_bound->Close();
            m_bound->Release();
        }
        m_bound = bound;
    }
    return m_bound->Open(path, mode, format, compressed, fixedSize, compression, parameter, id, ratio, reserved,
                         overlapped, reserved2);
}

// Returns S_FALSE, a success code, when nothing was ever bound. Otherwise the parser stays bound
// afterwards, so later calls still reach it and an Open of the same kind reuses it.
STDMETHODIMP CFENNIXFileParserWrapper::Close()
{
    return m_bound ? m_bound->Close() : S_FALSE;
}

// Expands to the whole return statement; before the first binding the caller gets E_NOINTERFACE.
// Use it only in methods returning HRESULT: as a BOOL or LONG that nonzero code would read as a
// true answer.
#define ZANDOR_FORWARD(call) return m_bound ? m_bound->call : E_NOINTERFACE

STDMETHODIMP CFENNIXFileParserWrapper::ReadFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, DWORD r1,
                                                  DWORD r2, DWORD r3, BOOL stripPrefix, BOOL wait,
                                                  tagKQHwIORequest* request)
{
    ZANDOR_FORWARD(ReadFrames(frame, frames, count, r1, r2, r3, stripPrefix, wait, request));
}
STDMETHODIMP CFENNIXFileParserWrapper::WaitForRead(tagKQHwIORequest* request, tagKQHwFrameDesc* frames, DWORD count,
                                                   DWORD timeout)
{
    // The wait goes to whichever parser is bound now, so finish a request before an Open that
    // changes the kind.
    ZANDOR_FORWARD(WaitForRead(request, frames, count, timeout));
}
STDMETHODIMP CFENNIXFileParserWrapper::Reserved1(DWORD a, DWORD b, DWORD c, DWORD d)
{
    ZANDOR_FORWARD(Reserved1(a, b, c, d));
}
STDMETHODIMP CFENNIXFileParserWrapper::Reserved2()
{
    ZANDOR_FORWARD(Reserved2());
}
STDMETHODIMP CFENNIXFileParserWrapper::WriteFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count,
                                                   BOOL prefixIncluded, BOOL wait, tagKQHwIORequest* request)
{
    ZANDOR_FORWARD(WriteFrames(frame, frames, count, prefixIncluded, wait, request));
}
STDMETHODIMP CFENNIXFileParserWrapper::WaitForWrite(tagKQHwIORequest* request, tagKQHwFrameDesc* frames, DWORD count,
                                                    DWORD timeout)
{
    ZANDOR_FORWARD(WaitForWrite(request, frames, count, timeout));
}
STDMETHODIMP CFENNIXFileParserWrapper::ReserveFrames(LONGLONG first, LONGLONG count)
{
    ZANDOR_FORWARD(ReserveFrames(first, count));
}
STDMETHODIMP CFENNIXFileParserWrapper::FinishWrite(BOOL defragment)
{
    ZANDOR_FORWARD(FinishWrite(defragment));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetInfoRecord(tagKQHwFileHeader* header)
{
    ZANDOR_FORWARD(GetInfoRecord(header));
}
STDMETHODIMP CFENNIXFileParserWrapper::SetCompression(GUID compression, DWORD parameter, DWORD id, double ratio)
{
    // The wrapper stores no settings. A call before the first Open fails and is not replayed
    // later, and a rebind does not carry settings over to the new parser; the same holds for the
    // other setters.
    ZANDOR_FORWARD(SetCompression(compression, parameter, id, ratio));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetCompression(BOOL* compressed, GUID* compression, DWORD* parameter, DWORD* id,
                                                      double* ratio)
{
    ZANDOR_FORWARD(GetCompression(compressed, compression, parameter, id, ratio));
}
STDMETHODIMP CFENNIXFileParserWrapper::SetHeadroom(DWORD bytes)
{
    ZANDOR_FORWARD(SetHeadroom(bytes));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetFrameSkew(LONGLONG frame, DWORD* skew)
{
    ZANDOR_FORWARD(GetFrameSkew(frame, skew));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetVideoStandard(LONG* standard)
{
    ZANDOR_FORWARD(GetVideoStandard(standard));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetFrameSlotSize(DWORD* bytesPerFrame, DWORD* storageValue)
{
    ZANDOR_FORWARD(GetFrameSlotSize(bytesPerFrame, storageValue));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetFrameSizeWithExtraLines(DWORD* bytes, DWORD* second)
{
    ZANDOR_FORWARD(GetFrameSizeWithExtraLines(bytes, second));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetAlignment(DWORD* bytes)
{
    ZANDOR_FORWARD(GetAlignment(bytes));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetRaster(DWORD* width, DWORD* height)
{
    ZANDOR_FORWARD(GetRaster(width, height));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetFrameSize(LONGLONG frame, DWORD* bytes, DWORD* skew)
{
    ZANDOR_FORWARD(GetFrameSize(frame, bytes, skew));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetFrameFill(LONGLONG frame, DWORD* lead, DWORD* tail)
{
    ZANDOR_FORWARD(GetFrameFill(frame, lead, tail));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetFrameCount(ULONGLONG* count)
{
    ZANDOR_FORWARD(GetFrameCount(count));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetFrameOffset(LONGLONG frame, ULONGLONG* offset)
{
    ZANDOR_FORWARD(GetFrameOffset(frame, offset));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetPixelFormat(GUID* format, LONG* fieldDominance)
{
    ZANDOR_FORWARD(GetPixelFormat(format, fieldDominance));
}
STDMETHODIMP CFENNIXFileParserWrapper::SetMetadata(DWORD kind, const BYTE* block, DWORD bytes)
{
    ZANDOR_FORWARD(SetMetadata(kind, block, bytes));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetMetadata(DWORD kind, BYTE** block, DWORD* bytes)
{
    ZANDOR_FORWARD(GetMetadata(kind, block, bytes));
}
STDMETHODIMP CFENNIXFileParserWrapper::HasMetadata(DWORD kind)
{
    // Unbound, this is a failure code, while a parser without the metadata may answer S_FALSE,
    // which passes SUCCEEDED. Compare with S_OK to learn whether metadata is there.
    ZANDOR_FORWARD(HasMetadata(kind));
}
STDMETHODIMP CFENNIXFileParserWrapper::SetMobChainInfo(IMobChainInfo* mobChain)
{
    ZANDOR_FORWARD(SetMobChainInfo(mobChain));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetMobChainInfo(IMobChainInfo** out)
{
    ZANDOR_FORWARD(GetMobChainInfo(out));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetDataStart(ULONGLONG* start)
{
    // Written out because a null start is reported as E_POINTER even when no parser is bound; the
    // macro would give E_NOINTERFACE.
    if (!m_bound)
        return start ? E_NOINTERFACE : E_POINTER;
    return m_bound->GetDataStart(start);
}
STDMETHODIMP_(BOOL) CFENNIXFileParserWrapper::IsCompressed()
{
    // Not an HRESULT, so the unbound answer is a plain 0, read as FALSE.
    return m_bound ? m_bound->IsCompressed() : 0;
}
STDMETHODIMP_(LONG) CFENNIXFileParserWrapper::IsAlphaCompressed()
{
    return m_bound ? m_bound->IsAlphaCompressed() : 0;
}
STDMETHODIMP CFENNIXFileParserWrapper::SetDisplayGeometry(const LONG* record)
{
    ZANDOR_FORWARD(SetDisplayGeometry(record));
}
STDMETHODIMP_(LONG) CFENNIXFileParserWrapper::HasStorageIndex()
{
    // The base parser answers 1, so this can turn from 0 to 1 once Open has bound a parser.
    return m_bound ? m_bound->HasStorageIndex() : 0;
}
STDMETHODIMP CFENNIXFileParserWrapper::SetExtraSize(DWORD value)
{
    ZANDOR_FORWARD(SetExtraSize(value));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetExtraSizes(DWORD* lines, DWORD* bytes)
{
    ZANDOR_FORWARD(GetExtraSizes(lines, bytes));
}
STDMETHODIMP_(LONG) CFENNIXFileParserWrapper::GetParserId()
{
    // 0 stands for no parser bound. The value changes when Open replaces the parser with one of
    // another kind.
    return m_bound ? m_bound->GetParserId() : 0;
}
STDMETHODIMP CFENNIXFileParserWrapper::GetCompressionId(DWORD* id)
{
    ZANDOR_FORWARD(GetCompressionId(id));
}
STDMETHODIMP CFENNIXFileParserWrapper::SetCompanionParser(IKQHwFileParser* parser)
{
    ZANDOR_FORWARD(SetCompanionParser(parser));
}
STDMETHODIMP CFENNIXFileParserWrapper::SetLUTId(GUID lut)
{
    ZANDOR_FORWARD(SetLUTId(lut));
}
STDMETHODIMP CFENNIXFileParserWrapper::GetLUTId(GUID* lut)
{
    ZANDOR_FORWARD(GetLUTId(lut));
}
STDMETHODIMP CFENNIXFileParserWrapper::AttachMobChainInfo(IMobChainInfo* mobChain)
{
    ZANDOR_FORWARD(AttachMobChainInfo(mobChain));
}
STDMETHODIMP CFENNIXFileParserWrapper::SetAspectRatio(DWORD x, DWORD y)
{
    ZANDOR_FORWARD(SetAspectRatio(x, y));
}

#undef ZANDOR_FORWARD

} // namespace zandor
