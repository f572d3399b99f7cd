/*
 * Presents a run of numbered frame files as one clip whose frame 0 is the first number of the run.
 * Open picks the kind from the suffix and hands over to the base parser; OpenRead then takes the
 * shared sequence from the registry and the clip's header from the first frame file that exists.
 * ReadFrames exchanges the base's m_file for the file of each wanted frame and lets the base read
 * that file as a clip of one frame. ReadFrames, PreloadFrames, QueryFrames and Close hold
 * m_readLock, because they share the sequence pointer and, in part, the current file. Close gives
 * the sequence back to the registry it came from.
 */
#include "dpx_seq_parser.h"

#include <algorithm>
#include <cwctype>

namespace zandor {
namespace {

// The parser's view of a frame file that belongs to the sequence: dropping it
// leaves the file open for the sequence and the other parsers.
class CSequenceFrameFile final : public CHalFile {
public:
    // Ownership is shared with the sequence, so destroying the wrapper drops one reference and
    // does not by itself close the file.
    explicit CSequenceFrameFile(std::shared_ptr<CHalFile> file) : m_file(std::move(file)) {}
    HRESULT Transfer(bool write, const IoPiece* pieces, int count, ULONGLONG offset, tagKQHwOverlapped* ov,
                     DWORD* done) override
    {
        return m_file->Transfer(write, pieces, count, offset, ov, done);
    }
    HRESULT Result(tagKQHwOverlapped* ov, DWORD* done) override { return m_file->Result(ov, done); }
    HRESULT Flush() override { return S_OK; }
    // Other users share the file, so its length must not change through one parser.
    HRESULT SetLength(ULONGLONG) override { return E_ACCESSDENIED; }
    HRESULT Length(ULONGLONG* length) const override { return m_file->Length(length); }
    bool Direct() const override { return m_file->Direct(); }
    bool Writable() const override { return false; }

private:
    std::shared_ptr<CHalFile> m_file;
};

} // namespace

CFENNIXDpxSeqParser::~CFENNIXDpxSeqParser()
{
    // Has to happen here, while the registry and sequence members still exist; the base destructor
    // runs after they are gone.
    Close();
}

STDMETHODIMP CFENNIXDpxSeqParser::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown is answered through the same base each time, as COM identity requires of an object
    // with two interface bases.
    if (iid == IID_IUnknown || iid == IID_IKQHwFileParser)
        *out = static_cast<IKQHwFileParser*>(this);
    else if (iid == IID_IFENNIXFileSequence)
        *out = static_cast<IFENNIXFileSequence*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CFENNIXDpxSeqParser::AddRef()
{
    // Both interface bases declare the reference count methods. Sending them to the one counter of
    // the base parser gives the object a single lifetime whichever interface is held.
    return CFENNIXVideoFileParser::AddRef();
}

STDMETHODIMP_(ULONG) CFENNIXDpxSeqParser::Release()
{
    return CFENNIXVideoFileParser::Release();
}

STDMETHODIMP CFENNIXDpxSeqParser::Open(const wchar_t* path, DWORD mode, const tagKQHwVideoFormat* format,
                                       BOOL compressed, BOOL fixedSize, GUID compression, DWORD parameter, DWORD id,
                                       double ratio, LONG reserved, BOOL overlapped, LONG reserved2)
{
    if (!path)
        return E_POINTER;
    // The lower-case copy serves the suffix test alone; the path is passed on with its own case.
    std::wstring lower = path;
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    // The length is compared first, so the subtraction cannot wrap for a short path. For
    // "shot0001.dpx", 12 characters, the last 4 are compared from position 8.
    const auto endsWith = [&](const wchar_t* ending) {
        const std::wstring e = ending;
        return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    if (endsWith(L".dpx"))
        m_kind = Kind::Dpx;
    else if (endsWith(L".cin"))
        m_kind = Kind::Cineon;
    else
        return E_UNEXPECTED;
    return CFENNIXVideoFileParser::Open(path, mode, format, compressed, fixedSize, compression, parameter, id, ratio,
                                        reserved, overlapped, reserved2);
}

HRESULT CFENNIXDpxSeqParser::OpenRead(const wchar_t* path, const OpenArgs& args)
{
    m_fileFlags = kFlagsUnbufferedSequential;
    m_scatterAllowed = FALSE;
    // Frames are read synchronously: the base opens again without overlapped input.
    if (args.overlapped)
        return S_FALSE;
    std::shared_ptr<CFileSequenceRegistry> registry = CurrentRegistry();
    if (!registry)
        return E_UNEXPECTED;
    CUHALFileSequence* sequence = nullptr;
    DWORD first = 0, last = 0;
    if (FAILED(registry->GetSequence(path, m_volumeSector, &sequence, &first, &last)) || !sequence)
        return STG_E_FILENOTFOUND;
    // The members are set before the search for a frame, so that Close can still give the sequence
    // back when a step below fails.
    m_registry = std::move(registry);
    m_sequence = sequence;
    m_first = first;
    m_last = last;

    // The first frame whose file exists is current; the search gives up after a
    // run of missing frames far longer than a scan leaves at a clip's start, so
    // that a huge empty pattern fails instead of trying every number.
    constexpr ULONGLONG kMaxLeadingGap = 4096;
    // Counted in 64 bits: if `last` is the largest DWORD, a DWORD counter would wrap to 0 and the
    // loop would not end.
    ULONGLONG current = first;
    while (current <= last && current - first < kMaxLeadingGap && !sequence->OpenFrameFile(static_cast<DWORD>(current)))
        ++current;
    // With a first number of 1, files 1 to 4096 are tried; if all are missing, the open fails here
    // without trying 4097.
    if (current - first >= kMaxLeadingGap)
        return STG_E_FILENOTFOUND;
    std::shared_ptr<CHalFile> file;
    if (current > last ||
        FAILED(sequence->ReadFrameFormat(static_cast<DWORD>(current), &file, &m_header, &m_dataStart)))
        return STG_E_FILENOTFOUND;
    m_current = static_cast<DWORD>(current);
    m_file = std::make_unique<CSequenceFrameFile>(std::move(file));
    // Missing numbers count as frames: 1001 to 1100 is 100 frames whichever files exist. Widening
    // before the addition keeps a full DWORD range from becoming 0.
    m_header.frameCount = static_cast<ULONGLONG>(last) - first + 1;
    // Assumes that each frame has the size found in the first existing one.
    m_header.totalBytes = static_cast<ULONGLONG>(m_header.dwFrameBufferBytes) * m_header.frameCount;
    m_headerValid = TRUE;
    return S_OK;
}

STDMETHODIMP CFENNIXDpxSeqParser::Close()
{
    std::lock_guard hold(m_readLock);
    // The registry gets the pointer back before the reference is dropped, while the object is
    // still held. A repeated Close finds the pointer null and returns nothing twice.
    if (m_sequence) {
        if (m_registry)
            m_registry->ReleaseSequence(m_sequence);
        m_sequence->Release();
        m_sequence = nullptr;
    }
    m_registry.reset();
    m_file.reset();
    // The kind stays: the suffixes answer for the last file opened.
    m_current = 0;
    m_first = kNoFrame;
    m_last = 0;
    return CFENNIXVideoFileParser::Close();
}

STDMETHODIMP CFENNIXDpxSeqParser::ReadFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, DWORD reserved1,
                                             DWORD reserved2, DWORD reserved3, BOOL stripPrefix, BOOL wait,
                                             tagKQHwIORequest* request)
{
    if (!frames || count == 0)
        return E_POINTER;
    std::lock_guard hold(m_readLock);
    if (!m_sequence)
        return STG_E_INVALIDHANDLE;
    // The index is checked before any file is opened.
    if (frame < 0 || static_cast<ULONGLONG>(frame) >= m_header.frameCount ||
        count > m_header.frameCount - static_cast<ULONGLONG>(frame))
        return E_INVALIDARG;
    // Each frame file holds one frame: every descriptor is read from its own file.
    for (DWORD i = 0; i < count; ++i) {
        // Clip frame 5 of a sequence starting at 1001 is file number 1006. The range check above
        // keeps the number at or below the last one, so the cast loses nothing.
        const DWORD number = static_cast<DWORD>(m_first + static_cast<ULONGLONG>(frame) + i);
        // A missing file leaves m_file null, so a later read of the same number tries to open it
        // again.
        if (number != m_current || !m_file) {
            std::shared_ptr<CHalFile> file = m_sequence->OpenFrameFile(number);
            m_current = number;
            m_file = file ? std::make_unique<CSequenceFrameFile>(std::move(file)) : nullptr;
        }
        if (!m_file)
            return STG_E_INVALIDHANDLE; // the frame's file is missing
        // To the base the file is a clip of one frame, hence index 0. The clip's own index is put
        // into the descriptor afterwards.
        const HRESULT hr = CFENNIXVideoFileParser::ReadFrames(0, &frames[i], 1, reserved1, reserved2, reserved3,
                                                              stripPrefix, wait, request);
        frames[i].frame = static_cast<ULONGLONG>(frame) + i;
        if (FAILED(hr) || hr == KQHW_IO_PENDING)
            return hr;
    }
    return S_OK;
}

STDMETHODIMP CFENNIXDpxSeqParser::GetFrameSkew(LONGLONG, DWORD* skew)
{
    if (!skew)
        return E_POINTER;
    // The index is ignored because each frame begins its own file, so frame 0 answers for them
    // all.
    return CFENNIXVideoFileParser::GetFrameSkew(0, skew);
}

HRESULT CFENNIXDpxSeqParser::GetCompanionSuffix(wchar_t* buffer)
{
    return WriteSuffix(m_kind == Kind::Dpx ? L".dpx" : L".cin", buffer);
}

HRESULT CFENNIXDpxSeqParser::GetAlphaSuffix(wchar_t* buffer)
{
    return WriteSuffix(m_kind == Kind::Dpx ? L"a.dpx" : L"a.cin", buffer);
}

STDMETHODIMP CFENNIXDpxSeqParser::PreloadFrames(DWORD frame, DWORD count)
{
    std::lock_guard hold(m_readLock);
    if (!m_sequence)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    // The span stays inside the sequence's frames.
    const ULONGLONG first = static_cast<ULONGLONG>(m_first) + frame;
    if (first > m_last)
        return E_INVALIDARG;
    // In a clip numbered 1001 to 1100, asking for 10 frames from frame 95 starts at 1096 and is
    // cut to 5. The sums are 64-bit, so a large `frame` is refused above and does not wrap back
    // into the clip.
    const ULONGLONG span = std::min<ULONGLONG>(count, static_cast<ULONGLONG>(m_last) - first + 1);
    return m_sequence->PreloadFrames(static_cast<DWORD>(first), static_cast<DWORD>(span));
}

STDMETHODIMP CFENNIXDpxSeqParser::QueryFrames(DWORD frame, LONG* count, LONG* state)
{
    std::lock_guard hold(m_readLock);
    if (!m_sequence)
        return E_POINTER;
    return m_sequence->QueryFrames(static_cast<DWORD>(m_first + frame), count, state);
}

} // namespace zandor
