// The segments a stream reader plays and the 34 rows that hold them. A row's
// changes wait in its pending list until a commit merges them into the live
// list, the only one playback looks at.
#pragma once

#include <corbel/hw_file_parser.h>
#include <platform/com.h>
#include <vintrel/hal_buffer.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace fennix {

// Segment kinds: a media file, the placeholders, and no media at all.
constexpr LONG kSegmentMedia = 1;
constexpr LONG kSegmentNoMedia = 6;
constexpr LONG kSegmentOverride = 4;
constexpr LONG kSegmentMissingMedia = 5;

constexpr ULONG kStreamRowCount = 34;
// A row of its own for the graphs a playlist only checks: what they add never
// touches a row that plays. It is not one of the rows callers number.
constexpr ULONG kStreamScratchRow = 0x100;
// A range that covers every segment a row can hold.
constexpr int64_t kAllRowsStart = -7659183038LL;
constexpr int64_t kAllRowsLength = 3 * 7659183038LL;

// A segment as the graph describes it; positions and lengths count fields.
struct tagKQHwStreamSegment {
    DWORD dwSize;     // 64 on the original layout; not checked
    DWORD dwVersion;  // 1
    LONG kind;
    DWORD reserved;
    int64_t start;
    int64_t length;
    const wchar_t* videoName;  // media kind only; copied
    const wchar_t* alphaName;
    LONG storageIndex;
    LONG separateAlpha;
    LONG wantsAlpha;
    LONG still;
    int64_t sourceStart;
};

class CFENNIXStreamSegment {
public:
    explicit CFENNIXStreamSegment(const tagKQHwStreamSegment& description, ULONG framesPerRead);
    ~CFENNIXStreamSegment();
    CFENNIXStreamSegment(const CFENNIXStreamSegment&) = delete;
    CFENNIXStreamSegment& operator=(const CFENNIXStreamSegment&) = delete;

    int64_t End() const { return desc.start + desc.length; }
    // The field position of the segment's last frame.
    int64_t LastPosition() const { return desc.start + desc.length - 2; }
    bool HasParser() const { return video != nullptr || alpha != nullptr; }
    // The parser's attribute word, a placeholder's inverted kind, with bit 31 for wanted alpha.
    DWORD Attributes() const;
    void DropMedia();

    tagKQHwStreamSegment desc{};
    std::wstring videoName;
    std::wstring alphaName;
    IKQHwFileParser* video = nullptr;
    IKQHwFileParser* alpha = nullptr;
    IKQLHwBuffer* placeholder = nullptr;  // not referenced: the placeholder tables own it
    GUID wantedFormat{};
    ULONG videoSize = 0;
    ULONG alphaSize = 0;
    ULONG ancillarySize = 0;
    bool lowerQuality = false;
    bool extraBytes = false;
    bool removed = false;
    bool oneFramePerRead = false;
    ULONG framesPerRead;
    bool videoRegistered = false;
    bool alphaRegistered = false;
    DWORD bufferKey = 0;
};

// What segments need of the stream manager that owns the open media.
class CFENNIXSegmentHost {
public:
    // The manager's main lock, held while segments open and close.
    virtual std::recursive_mutex& MainLock() = 0;
    // Gives the segment's files (one reference each) and notes which ones the stores registered.
    virtual HRESULT OpenSegmentMedia(CFENNIXStreamSegment* segment, IKQHwFileParser** video,
                                     IKQHwFileParser** alpha) = 0;
    virtual HRESULT RegisterSegmentMedia(CFENNIXStreamSegment* segment) = 0;
    virtual HRESULT ReleaseSegmentMedia(CFENNIXStreamSegment* segment) = 0;
    virtual HRESULT ReleaseStoreMedia(const wchar_t* name, LONG storageIndex) = 0;
    // A placeholder's buffer (not referenced), parser (one reference, or null)
    // and the name of its media file (empty when it has none); each output may be null.
    virtual HRESULT GetBitmapStream(LONG kind, IKQLHwBuffer** buffer, IKQHwFileParser** parser,
                                    std::wstring* fileName) = 0;
    // The image format the stream is read in.
    virtual GUID StreamImageFormat() = 0;

protected:
    ~CFENNIXSegmentHost() = default;
};

// The internal kind of a placeholder's public type; 0 for a type without one.
LONG PlaceholderKindOfType(DWORD publicType);

struct FENNIXSegmentHit {
    CFENNIXStreamSegment* segment = nullptr;
    int64_t lastPosition = 0;
    int64_t sourcePosition = 0;
    uint64_t attributes = 0;
};

class CFENNIXStreamRows {
public:
    CFENNIXStreamRows(CFENNIXSegmentHost* host, ULONG framesPerRead);
    ~CFENNIXStreamRows();
    CFENNIXStreamRows(const CFENNIXStreamRows&) = delete;
    CFENNIXStreamRows& operator=(const CFENNIXStreamRows&) = delete;

    void SetFramesPerRead(ULONG frames) { m_framesPerRead = frames; }
    HRESULT SelectRow(ULONG row);
    HRESULT AddSegment(ULONG row, const tagKQHwStreamSegment* description);
    HRESULT RemoveSegment(ULONG row, int64_t start, int64_t length);
    HRESULT RemoveRange(ULONG row, int64_t start, int64_t length);
    // Merges every dirty row; the caller makes sure the reader is stopped.
    HRESULT Commit();
    HRESULT SetBitmap(DWORD publicType, IKQHwFileParser* parser, IKQLHwBuffer* buffer, LONG storageIndex);

    // S_OK with the segment covering the position, S_FALSE when none, E_FAIL in a dirty row.
    HRESULT FindSegment(int64_t position, bool remember, FENNIXSegmentHit* hit);
    // The next position to read after this one; S_FALSE when the segments end.
    HRESULT NextPosition(int64_t position, int64_t* next);
    // The start of the first segment beginning at or after the position; S_FALSE when none.
    HRESULT FirstPositionFrom(int64_t position, int64_t* first);

    bool IsCommitted() const { return m_committed.load(); }
    void MarkUncommitted() { m_committed.exchange(false); }
    bool IsRowPending(ULONG row);
    ULONG CurrentRow();
    size_t LiveCount(ULONG row);
    // A live segment of a row, for checks of what a commit produced.
    const CFENNIXStreamSegment* LiveSegment(ULONG row, size_t index);

private:
    struct Row {
        std::vector<CFENNIXStreamSegment*> live;
        std::vector<CFENNIXStreamSegment*> pending;
        bool dirty = false;
    };

    HRESULT OpenSegment(CFENNIXStreamSegment* segment);
    HRESULT OpenSegmentOnce(CFENNIXStreamSegment* segment);
    HRESULT CheckSegmentFormat(CFENNIXStreamSegment* segment, const GUID& wanted);
    HRESULT CloseSegment(CFENNIXStreamSegment* segment);
    HRESULT CommitRow(Row& row);
    // Takes a pending segment into the new live list unless a later one replaces it.
    HRESULT TakePending(std::vector<CFENNIXStreamSegment*>& pending, size_t& index,
                        std::vector<CFENNIXStreamSegment*>& live);

    CFENNIXSegmentHost* m_host;
    ULONG m_framesPerRead;
    std::recursive_mutex m_lock;
    // The slot of a row number (the scratch row after the numbered ones); -1 for none.
    static int SlotOf(ULONG row);
    std::array<Row, kStreamRowCount + 1> m_rows;
    ULONG m_current = 0;
    size_t m_search = 0;
    std::atomic<bool> m_committed{true};
};

} // namespace fennix
