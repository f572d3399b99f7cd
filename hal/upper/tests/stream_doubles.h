// Stand-ins for the stream code's neighbours: a file parser that describes
// tiny media without a file, and a segment host that hands them out and
// counts what stays open.
#pragma once

#include "streams/stream_segments.h"

#include <corbel/pixel_formats.h>
#include <pendra/expression.h>
#include <platform/com.h>
#include <kestral/pixel_format_ids.h>

#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>
#include <string>

namespace fennix_test {

// A media read of a named file, its first frame at `offset`.
inline platform::ComPtr<IKQExpression> MediaLeaf(const wchar_t* name, ULONG offset = 0)
{
    // Value-initialising leaves the fields not assigned below at zero.
    tagKQExprType type{};
    type.pValue = const_cast<wchar_t*>(name);
    type.ulKind = KQEXPRTYPE_KIND_PATH;
    type.ulStgOffset = offset;
    type.ulFlags = KQEXPR_FLAG_SOURCE;
    type.idType = KQEXPR_CacheRead;
    CKQExpression* made = nullptr;
    // On failure the caller gets an empty pointer instead of an error code, so a test that depends
    // on the leaf has to check it before use.
    if (FAILED(CKQExpression::CreateInstance(nullptr, type, &made)))
        return {};
    platform::ComPtr<IKQExpression> expression;
    // The reference CreateInstance handed back is taken over here rather than added to, so no
    // Release is needed for made.
    expression.attach(made);
    return expression;
}

// Tests set the public fields to script the parser's behaviour, then read the counters and logs
// back. Methods that return E_NOTIMPL leave their output arguments untouched.
class FakeParser final : public IKQHwFileParser {
public:
    explicit FakeParser(const GUID& format = VEMTUID_CbYCrY_16) : m_format(format) {}
    // Starts at 1 and is only counted: Release never deletes, because FakeSegmentHost keeps its
    // parsers by value in a map. Once every taker has released its reference, the count is back at
    // 1.
    LONG refs = 1;
    // Reported by GetExtraSizes only; the size of a transfer does not change with it.
    DWORD extraBytes = 0;
    // Only GetCompression reflects this value; IsCompressed answers FALSE whatever is set here.
    DWORD compressionId = 0; // 0: not compressed
    LONG storageIndex = 1;
    // Bytes in front of each frame's picture, as an indexed file keeps them.
    DWORD fill = 0;
    // The media: frames of a fixed size, each read back as its number followed by its low byte.
    ULONGLONG frameCount = 100;
    // 4608 bytes, which is the 64 by 36 raster that GetRaster reports at two bytes per pixel.
    // GetRaster has its own constants, so changing this size leaves the reported raster as it is.
    DWORD frameBytes = 64 * 36 * 2;
    DWORD block = 0;
    // Consulted by Open alone; reads do not check whether the parser was opened.
    bool openable = true;
    GUID colour{};
    // Answers of the next reads, taken in order (S_FALSE: success without data); afterwards reads succeed.
    std::vector<HRESULT> nextAnswers;
    // Each read's first frame and count.
    std::vector<std::pair<LONGLONG, DWORD>> reads;
    // What the file's header reads as.
    HRESULT headerAnswer = E_NOTIMPL;
    // Where each sample starts inside its disk page.
    DWORD skew = 0;
    // Transfers stay pending until they are waited for.
    bool overlapped = false;
    // Position of the read that is waiting. There is one slot, so a second pending read started
    // before the first is waited for replaces its position and strip flag.
    LONGLONG pendingFirst = 0;
    bool pendingStrip = false;
    int waits = 0;
    // Grows in step with reads: entry n tells whether read n asked for the prefix to be stripped.
    std::vector<bool> stripped;
    HRESULT writeAnswer = E_NOTIMPL;
    // Copied out by GetInfoRecord only while headerAnswer is S_OK.
    tagKQHwFileHeader header{};
    // Held by ReadFrames and WaitForRead for their whole run, including the call to Transfer. It
    // is not recursive, so Transfer must not lock it again.
    std::mutex lock;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IKQHwFileParser) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
    STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }
    // How the parser was last opened, argument by argument.
    struct Opening {
        std::wstring path;
        // The defaults of ~0u and -1 let a test tell an argument that was never recorded from one
        // passed as zero or FALSE.
        DWORD mode = ~0u;
        const tagKQHwVideoFormat* format = nullptr;
        BOOL compressed = -1, fixedSize = -1;
        GUID compression{};
        DWORD parameter = ~0u, id = ~0u;
        double ratio = -1.0;
        LONG reserved = 0;
        BOOL overlapped = -1;
        LONG reserved2 = -1;
    } opened;
    int opens = 0, closes = 0;
    STDMETHOD(Open)
    (const wchar_t* path, DWORD mode, const tagKQHwVideoFormat* format, BOOL compressed, BOOL fixedSize,
     GUID compression, DWORD parameter, DWORD id, double ratio, LONG reserved, BOOL overlappedIO,
     LONG reserved2) override
    {
        ++opens;
        // The values are matched by position, so their order must follow the members of Opening.
        // The path is copied, with null becoming an empty string, but format is kept as a bare
        // pointer that is good only as long as the caller's structure.
        opened = {path ? path : L"", mode, format, compressed, fixedSize,    compression,
                  parameter,         id,   ratio,  reserved,   overlappedIO, reserved2};
        // The attempt has already been counted and recorded, so tests can inspect a refused
        // opening as well.
        return openable ? S_OK : E_FAIL;
    }
    STDMETHOD(Close)() override { return ++closes, S_OK; }
    STDMETHOD(ReadFrames)(LONGLONG first, tagKQHwFrameDesc* frames, DWORD count, DWORD, DWORD, DWORD,
                          BOOL stripPrefix, BOOL wait, tagKQHwIORequest* request) override
    {
        std::lock_guard guard(lock);
        // Logged before any scripted answer is applied, so failed and empty reads appear in the
        // list too.
        reads.emplace_back(first, count);
        stripped.push_back(stripPrefix != FALSE);
        if (!nextAnswers.empty()) {
            const HRESULT hr = nextAnswers.front();
            nextAnswers.erase(nextAnswers.begin());
            // A scripted S_OK uses up its entry and lets the read go ahead. With {S_FALSE, E_FAIL,
            // S_OK} the first read succeeds without touching the frames, the second fails and the
            // third transfers normally.
            if (hr != S_OK)
                return hr == S_FALSE ? S_OK : hr; // S_FALSE: a success that transfers nothing
        }
        // Scripted failures come first, so they are returned at once even in overlapped mode. A
        // read without a request, or one asked to wait, completes right here.
        if (overlapped && !wait && request) {
            // The data arrives only when the caller waits for it.
            request->pending = 1;
            pendingFirst = first;
            pendingStrip = stripPrefix != FALSE;
            // A positive value, so FAILED() does not catch it; callers have to compare against it
            // to know the buffers are not filled yet.
            return 997;
        }
        return Transfer(first, frames, count, stripPrefix != FALSE);
    }
    STDMETHOD(WaitForRead)(tagKQHwIORequest* request, tagKQHwFrameDesc* frames, DWORD count, DWORD) override
    {
        std::lock_guard guard(lock);
        // A request can be waited for once per read: the flag is cleared below, so a second wait
        // ends here and is not counted in waits.
        if (!request || !request->pending)
            return E_HANDLE;
        request->pending = 0;
        ++waits;
        // The position and strip flag come from the read, while the frames and count come from
        // this call, so the caller must pass the same ones again.
        return Transfer(pendingFirst, frames, count, pendingStrip);
    }
    // Writes each frame's number and low byte where the layout puts it: behind the
    // sample's offset in its page unless the prefix is stripped.
    HRESULT Transfer(LONGLONG first, tagKQHwFrameDesc* frames, DWORD count, bool strip)
    {
        // Only the remainder within a page counts: a skew of 8704 gives a lead of 512. The branch
        // for fill below uses neither this lead nor the strip flag.
        const DWORD lead = strip ? 0 : skew % 8192; // transfers start on the page before the sample
        if (fill) {
            // The stored frame: its bytes in front, then the picture and what follows it.
            for (DWORD k = 0; k < count; ++k) {
                const ULONGLONG frame = static_cast<ULONGLONG>(first) + k;
                if (frame >= frameCount)
                    return 38;
                // The second test keeps frameBytes - fill from wrapping round to a huge unsigned
                // length.
                if (frames[k].capacity < frameBytes || frameBytes < fill)
                    return E_INVALIDARG;
                std::memset(frames[k].buffer, 0xEE, fill);
                // With a fill of 16 and 4608 bytes per frame, 16 bytes of 0xEE are followed by
                // 4592 bytes of the frame's low byte. The full number is not stored in this
                // layout, so frames 0 and 256 look alike.
                std::memset(frames[k].buffer + fill, static_cast<int>(frame & 0xFF), frameBytes - fill);
                frames[k].lead = fill;
                frames[k].payload = frameBytes - fill;
                frames[k].transferred = frameBytes;
            }
            return S_OK;
        }
        for (DWORD k = 0; k < count; ++k) {
            const ULONGLONG frame = static_cast<ULONGLONG>(first) + k;
            // Checked frame by frame, so earlier frames are already filled when the end is met:
            // four frames from 98 out of 100 deliver 98 and 99, then return 38. A negative first
            // turns into a huge unsigned number and ends here too.
            if (frame >= frameCount)
                return 38; // the end of the file came first
            if (frames[k].capacity < lead + frameBytes)
                return E_INVALIDARG;
            std::memset(frames[k].buffer + lead, static_cast<int>(frame & 0xFF), frameBytes);
            // Must follow the memset, which would otherwise wipe the number. Frame 300 reads back
            // as 300 in its first eight bytes and 0x2C after them; frameBytes therefore has to be
            // at least 8.
            std::memcpy(frames[k].buffer + lead, &frame, sizeof frame);
            frames[k].lead = lead;
            // Counts the lead as well: with a lead of 512 and 4608 bytes per frame this is 5120.
            frames[k].transferred = lead + frameBytes;
        }
        return S_OK;
    }
    STDMETHOD(Reserved1)(DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
    STDMETHOD(WriteFrames)(LONGLONG, tagKQHwFrameDesc*, DWORD, BOOL, BOOL, tagKQHwIORequest*) override
    {
        return writeAnswer;
    }
    STDMETHOD(WaitForWrite)(tagKQHwIORequest*, tagKQHwFrameDesc*, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(ReserveFrames)(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(FinishWrite)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetInfoRecord)(tagKQHwFileHeader* out) override
    {
        if (headerAnswer == S_OK)
            *out = header;
        return headerAnswer;
    }
    STDMETHOD(SetCompression)(GUID, DWORD, DWORD, double) override { return E_NOTIMPL; }
    STDMETHOD(GetCompression)(BOOL* compressed, GUID* compression, DWORD*, DWORD* id, double*) override
    {
        *compressed = compressionId != 0 ? TRUE : FALSE;
        *compression = GUID{};
        // The id is optional, whereas the two outputs above are written without a null check.
        if (id)
            *id = compressionId;
        return S_OK;
    }
    STDMETHOD(SetHeadroom)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetFrameSkew)(LONGLONG, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(GetVideoStandard)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(GetFrameSlotSize)(DWORD* bytesPerFrame, DWORD* storageValue) override
    {
        *bytesPerFrame = frameBytes;
        *storageValue = block;
        return S_OK;
    }
    STDMETHOD(GetFrameSizeWithExtraLines)(DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(GetAlignment)(DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(GetRaster)(DWORD* width, DWORD* height) override
    {
        *width = 64;
        *height = 36;
        return S_OK;
    }
    STDMETHOD(GetFrameSize)(LONGLONG frame, DWORD* bytes, DWORD* offset) override
    {
        *bytes = frameBytes;
        *offset = skew;
        // Both outputs are filled in even for a frame out of range, so only the result tells
        // whether the frame exists. The offset is the whole skew, not its remainder within a page.
        return frame >= 0 && static_cast<ULONGLONG>(frame) < frameCount ? S_OK : E_INVALIDARG;
    }
    STDMETHOD(GetFrameFill)(LONGLONG, DWORD* lead, DWORD* tail) override
    {
        *lead = fill;
        *tail = 0;
        // Without a fill the parser answers as if it did not support the query, though both
        // outputs have been set to zero.
        return fill ? S_OK : E_NOTIMPL;
    }
    STDMETHOD(GetFrameCount)(ULONGLONG*) override { return E_NOTIMPL; }
    STDMETHOD(GetFrameOffset)(LONGLONG, ULONGLONG*) override { return E_NOTIMPL; }
    STDMETHOD(GetPixelFormat)(GUID* format, LONG* dominance) override
    {
        *format = m_format;
        *dominance = 0;
        return S_OK;
    }
    STDMETHOD(SetMetadata)(DWORD, const BYTE*, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetMetadata)(DWORD, BYTE**, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(HasMetadata)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetMobChainInfo)(IMobChainInfo*) override { return E_NOTIMPL; }
    STDMETHOD(GetMobChainInfo)(IMobChainInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetDataStart)(ULONGLONG*) override { return E_NOTIMPL; }
    STDMETHOD_(BOOL, IsCompressed)() override { return FALSE; }
    STDMETHOD_(LONG, IsAlphaCompressed)() override { return 0; }
    STDMETHOD(SetDisplayGeometry)(const LONG*) override { return E_NOTIMPL; }
    STDMETHOD_(LONG, HasStorageIndex)() override { return storageIndex; }
    STDMETHOD(SetExtraSize)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetExtraSizes)(DWORD* lines, DWORD* bytes) override
    {
        *lines = 0;
        *bytes = extraBytes;
        return S_OK;
    }
    STDMETHOD_(LONG, GetParserId)() override { return 0; }
    STDMETHOD(GetCompressionId)(DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(SetCompanionParser)(IKQHwFileParser*) override { return E_NOTIMPL; }
    STDMETHOD(SetLUTId)(GUID) override { return E_NOTIMPL; }
    STDMETHOD(GetLUTId)(GUID* lut) override
    {
        *lut = colour;
        return S_OK;
    }
    STDMETHOD(AttachMobChainInfo)(IMobChainInfo*) override { return E_NOTIMPL; }
    STDMETHOD(SetAspectRatio)(DWORD, DWORD) override { return E_NOTIMPL; }

private:
    GUID m_format;
};

// Hands out one parser per known file name and counts the uses of each, as
// the stream manager's table of open media does.
class FakeSegmentHost final : public fennix::CFENNIXSegmentHost {
public:
    // The mutex makes a parser impossible to copy or move, so entries have to be built in place,
    // as files[name] does. Map nodes do not move, so pointers handed out stay valid until the
    // entry is erased or the host is destroyed.
    std::map<std::wstring, FakeParser> files;
    // A name with no uses left has no entry, so an empty map means every registration was
    // released.
    std::map<std::wstring, int> uses;
    int storeReleases = 0;
    // One buffer lent to every caller of GetBitmapStream, without a reference being added here; it
    // lives as long as the host.
    CKQHALHwBuffer placeholder;
    std::map<LONG, int> bitmapRequests;
    GUID streamFormat = VEMTUID_CbYCrY_16;

    // Being recursive, it can be taken again by a thread that already holds it.
    std::recursive_mutex& MainLock() override { return m_lock; }
    HRESULT OpenSegmentMedia(fennix::CFENNIXStreamSegment* segment, IKQHwFileParser** video,
                             IKQHwFileParser** alpha) override
    {
        *video = *alpha = nullptr;
        // Looked up with find, since indexing would create a parser for an unknown name and the
        // open would then succeed.
        auto it = files.find(segment->videoName);
        if (it == files.end())
            return HRESULT_FROM_WIN32(2);
        // This reference belongs to the caller, who has to release it.
        it->second.AddRef();
        *video = &it->second;
        // Marks the segment only; the use count is raised separately, by RegisterSegmentMedia.
        segment->videoRegistered = true;
        return S_OK;
    }
    HRESULT RegisterSegmentMedia(fennix::CFENNIXStreamSegment* segment) override
    {
        ++uses[segment->videoName];
        return S_OK;
    }
    HRESULT ReleaseSegmentMedia(fennix::CFENNIXStreamSegment* segment) override
    {
        auto it = uses.find(segment->videoName);
        // Releasing a name that is not registered changes nothing and returns S_FALSE, which still
        // passes SUCCEEDED().
        if (it == uses.end())
            return S_FALSE;
        // Two registrations of one name need two releases before the entry goes.
        if (--it->second == 0)
            uses.erase(it);
        return S_OK;
    }
    HRESULT ReleaseStoreMedia(const wchar_t*, LONG) override
    {
        ++storeReleases;
        return S_OK;
    }
    HRESULT GetBitmapStream(LONG kind, IKQLHwBuffer** buffer, IKQHwFileParser** parser,
                            std::wstring* fileName) override
    {
        ++bitmapRequests[kind];
        *buffer = &placeholder;
        *parser = nullptr;
        if (fileName)
            fileName->clear();
        return S_OK;
    }
    GUID StreamImageFormat() override { return streamFormat; }

private:
    std::recursive_mutex m_lock;
};

inline fennix::tagKQHwStreamSegment Segment(LONG kind, int64_t start, int64_t length, const wchar_t* name = nullptr,
                                            int64_t source = 0)
{
    // Fields without a parameter here stay zero.
    fennix::tagKQHwStreamSegment d{};
    d.dwSize = 64;
    d.dwVersion = 1;
    d.kind = kind;
    d.start = start;
    d.length = length;
    d.videoName = name;
    d.sourceStart = source;
    return d;
}

} // namespace fennix_test
