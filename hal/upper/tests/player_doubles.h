// Doubles around the player: a host with a clock the test moves, a display
// node that remembers the frame number painted into each picture it is
// given, and playlists of clips whose source nodes paint their frame numbers.
#pragma once

#include "capture_doubles.h"
#include "player/player.h"

#include <vintrel/hal_buffer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <mutex>
#include <vector>

namespace fennix_test {

// Reads the frame number a source painted: the first pixel byte.
inline int PaintedNumber(IKQLHwBuffer* buffer)
{
    // Starting from null turns an image fetch that yields no pointer into -1, which no painted
    // number can equal. The two bytes join low first: 44 and 1 read back as 44 | (1 << 8) = 300.
    unsigned char* data = nullptr;
    ULONG size = 0;
    buffer->GetImageData(&data, &size);
    return data ? static_cast<int>(data[0]) | (static_cast<int>(data[1]) << 8) : -1;
}

// A picture with a number in its first two bytes; the rest carries the capture paint.
class PaintedBuffer {
public:
    // The caller receives the buffer with a reference it must release, as NumberSource::Execute
    // does after handing the picture on.
    static IKQLHwBuffer* Make(int number, int64_t time)
    {
        // The pixels sit in a heap vector because they must outlive this call. Its address travels
        // through the buffer as an int64_t and comes back to Free, which deletes it.
        auto* memory = new std::vector<unsigned char>(TestFrameBytes() + 4096);
        auto* buffer = new CKQHALHwBuffer(memory->data(), ULONG(memory->size()), ULONG(number),
                                          static_cast<lhBufferFormat>(0), static_cast<HW_Domain>(0), GUID{}, &Free,
                                          reinterpret_cast<int64_t>(memory), 0, 0);
        buffer->SetImageFormat(VEMTUID_CbYCrY_16, KQBC_Frame, KQFT_Progressive, kPictureWidth, kPictureHeight);
        unsigned char* data = nullptr;
        ULONG size = 0;
        buffer->GetImageData(&data, &size);
        // The paint covers the whole image, so the number has to be written after it; the other
        // way round the fill would wipe the number out.
        std::memset(data, CapturedFrame::PaintOf(number), size);
        data[0] = static_cast<unsigned char>(number & 0xFF);
        // Two bytes carry numbers from 0 to 65535; higher bits would be cut off and the number
        // read back would differ.
        data[1] = static_cast<unsigned char>(number >> 8);
        buffer->SetTimeStamp(static_cast<uint64_t>(time));
        buffer->SetFull(0);
        return buffer;
    }

private:
    static void Free(ULONG remaining, int64_t memory, int64_t, int64_t)
    {
        // The vector may go only when no reference remains; a call with a count above 0 must leave
        // the pixels in place.
        if (remaining == 0)
            delete reinterpret_cast<std::vector<unsigned char>*>(memory);
    }
};

// A source of numbered pictures: frame `first + (time - start) / 2`.
class NumberSource final : public ExecNode {
public:
    // The start is the time at which the first number is painted, so a clip placed later in a list
    // has to pass its own start to begin at its first frame.
    NumberSource(int first, int64_t start) : ExecNode(0, 1), m_first(first), m_start(start) {}
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override
    {
        *out = nullptr;
        // Pictures are pushed to the next node from Execute, so there is no buffer to fetch here.
        return E_NOTIMPL;
    }
    HRESULT ReadyResources(int64_t, BandwidthControl*, CFENNIXNode*) override
    {
        // Checked before the busy turns, so an end source answers with the end of the list at once
        // and uses up none of them.
        if (endOfList)
            return fennix::KQHW_E_END_OF_PLAYLIST;
        // Counts down one refusal per call: with busyTurns at 3 the next three calls answer busy,
        // busyAnswers rises by 3, and the fourth call gets S_OK.
        if (busyTurns > 0) {
            --busyTurns;
            ++busyAnswers;
            return KQHW_E_NODE_BUSY;
        }
        return S_OK;
    }
    HRESULT Execute(int64_t, int64_t time, tagKQHwVideoStorageFormat) override
    {
        // A frame lasts two time units. The source made with (200, 10) paints 200 + (14 - 10) / 2
        // = 202 at time 14, and 202 again at 15 because the division drops the remainder.
        IKQLHwBuffer* b = PaintedBuffer::Make(m_first + static_cast<int>((time - m_start) / 2), time);
        // Without a connected output the picture goes nowhere and the caller gets E_UNEXPECTED;
        // otherwise the receiver's own result is passed back.
        const HRESULT hr = OutputNode() ? OutputNode()->AcceptBuffer(b, OutputNodePort(), time) : E_UNEXPECTED;
        // Drops the reference from Make on success and failure alike, so a receiver that wants the
        // picture after AcceptBuffer needs its own.
        b->Release();
        return hr;
    }
    void DumpDottyLabel(std::ostream& os) override { os << "Number source"; }
    bool Match(AttrTypeDomain&, ExecNode*, int) override { return true; }
    bool Match(AttrTypePixelFormat&, ExecNode*, int) override { return true; }
    bool CanProduce(AttrDomain) override { return true; }
    bool CanProduce(AttrPixelFormat) override { return true; }

    std::atomic<int> busyTurns{0};
    std::atomic<int> busyAnswers{0};
    // A plain bool, unlike the atomics above, so it has to be set before another thread can call
    // ReadyResources; PlaylistDouble does it while building its list.
    bool endOfList = false;

private:
    int m_first;
    int64_t m_start;
};

// The display: a sink node that keeps the numbers it was shown, with the
// counters of the display as the test sets them.
class DisplayDouble final : public ExecNode, public fennix::PlayerDisplayFace {
public:
    DisplayDouble() : ExecNode(1, static_cast<ULONG>(-1)) {}
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int, int64_t) override
    {
        // A picture counts as shown the moment it arrives. Only its number is kept, not the
        // buffer, and the notify wakes a test waiting in WaitShownCount.
        std::lock_guard<std::mutex> guard(lock);
        shown.push_back(PaintedNumber(buffer));
        changed.notify_all();
        return S_OK;
    }
    HRESULT Execute(int64_t, int64_t, tagKQHwVideoStorageFormat) override { return S_OK; }
    void DumpDottyLabel(std::ostream& os) override { os << "Display double"; }
    bool Match(AttrTypeDomain&, ExecNode*, int) override { return true; }
    bool Match(AttrTypePixelFormat&, ExecNode*, int) override { return true; }
    bool CanProduce(AttrDomain) override { return false; }
    bool CanProduce(AttrPixelFormat) override { return false; }

    HRESULT SetPlayState(LONG state) override
    {
        {
            // The lock ends with this inner block, before the callback runs. A callback that
            // blocks therefore does not stop AcceptBuffer, and one that calls States() does not
            // deadlock on the non-recursive mutex. It already finds the new state in the list.
            std::lock_guard<std::mutex> guard(lock);
            states.push_back(state);
        }
        if (onPlayState)
            onPlayState(state);
        return S_OK;
    }
    // Reports what the test stored, not what arrived: five accepted pictures leave the displayed
    // count unchanged until the test raises it.
    HRESULT GetDisplayPosition(DWORD* d, DWORD* shownCount, DWORD* q, int64_t* current) override
    {
        *d = dropped;
        *shownCount = displayed;
        *q = queued;
        *current = currentSample;
        return S_OK;
    }
    HRESULT SetUpdateMode(BOOL) override { return S_OK; }
    // Works as a depth, not a flag: two suspends and one resume leave 1, and balanced calls bring
    // it back to 0.
    void Suspend() override { ++suspends; }
    void Resume() override { --suspends; }
    HRESULT SetDisplayFields(LONG mode) override
    {
        fields = mode;
        return S_OK;
    }
    LONG GetDisplayFields() override { return fields; }
    HRESULT SetFormats(const tagKQHwVideoFormat&, const tagKQHwVideoStorageFormat&) override { return S_OK; }
    HRESULT StartOutput(int64_t, BOOL) override
    {
        // The count of starts only grows, while running follows the latest start or stop, so a
        // restart shows as 2 starts with running true.
        ++starts;
        running = true;
        return S_OK;
    }
    HRESULT StopOutput(BOOL, BOOL) override
    {
        running = false;
        return S_OK;
    }
    BOOL IsRunning() override { return running.load(); }
    LONG Latency() override { return 0; }
    BOOL IsReady() override { return TRUE; }
    BOOL LowerOutputEnabled() override { return lowerEnabled.load(); }
    void EnableLowerOutput(BOOL enable) override { lowerEnabled = enable != FALSE; }
    HRESULT SetSpeed(double, int64_t) override { return S_OK; }
    HRESULT WaitShown() override { return S_OK; }
    void ClearSampleCounter() override {}

    std::vector<int> Shown()
    {
        // Returns a copy made under the lock, so the test can walk it while pictures keep
        // arriving.
        std::lock_guard<std::mutex> guard(lock);
        return shown;
    }
    std::vector<LONG> States()
    {
        std::lock_guard<std::mutex> guard(lock);
        return states;
    }
    bool WaitShownCount(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        // Returns at once if enough pictures are already there and false after 20 seconds without
        // them. More than the requested count may have arrived by the time it returns.
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return shown.size() >= count; });
    }

    // Guards the two vectors below; the counters are atomics and are read without it.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> shown;
    std::vector<LONG> states;
    std::atomic<DWORD> dropped{0};
    std::atomic<DWORD> displayed{0};
    std::atomic<DWORD> queued{0};
    std::atomic<int64_t> currentSample{0};
    std::atomic<int> suspends{0};
    std::atomic<int> starts{0};
    std::atomic<bool> running{false};
    std::atomic<bool> lowerEnabled{false};
    LONG fields = 4;
    // Called on the caller's thread with each state the display is told, so a
    // test can hold a request at that point.
    std::function<void(LONG)> onPlayState;
};

// Clips laid end to end: [0, 10) fields of frames 100..104, [10, 20) of
// 200..204, then the end of the list.
class PlaylistDouble final : public fennix::PlayerPlaylistFace {
public:
    // The display is borrowed and must outlive the playlist, whose destructor may still disconnect
    // it.
    explicit PlaylistDouble(ExecNode* display) : m_display(display)
    {
        // Ten time units at two per frame make five pictures, 100 to 104. The source's start
        // repeats the entry's start so that numbering begins with the clip.
        entries.push_back({0, 10, new NumberSource(100, 0)});
        entries.push_back({10, 10, new NumberSource(200, 10)});
        auto* end = new NumberSource(0, 20);
        end->endOfList = true;
        // The huge length lets times past the clips still find an entry, so the end is reported by
        // this source's ReadyResources and not by a failed lookup.
        entries.push_back({20, 1 << 30, end});
    }
    ~PlaylistDouble()
    {
        // The display lets go of its input before the loop below releases the source connected to
        // it.
        if (m_current)
            m_display->DisconnectAtInput(0);
        // The list owns one reference per source. A test that swaps an entry's source must release
        // the old one and leave the new one's reference to this loop.
        for (auto& e : entries)
            e.source->Release();
    }
    HRESULT ActivateEntryAt(int64_t time, ExecNodeVector* sources) override
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto& e : entries) {
            // The ranges are half open, so time 9 belongs to the first clip and time 10 to the
            // second. A negative time matches no entry and ends in E_UNEXPECTED with the sources
            // untouched.
            if (time >= e.start && time < e.start + e.length) {
                if (m_current != e.source) {
                    // Both clips use input 0 of the display, so the old source is taken off before
                    // the new one is connected. Repeated calls within one entry leave the
                    // connection alone.
                    if (m_current)
                        m_display->DisconnectAtInput(0);
                    Connect(e.source, m_display, 0);
                    m_current = e.source;
                }
                sources->assign({e.source});
                return S_OK;
            }
        }
        return E_UNEXPECTED;
    }
    // Agrees with ActivateEntryAt: negative times have no entry, and times after the clips fall
    // into the end entry.
    BOOL HasEntryAt(int64_t time) override { return time >= 0 ? TRUE : FALSE; }
    BOOL IsCurrentEntryAt(int64_t) override { return TRUE; }
    BOOL HasEntries() override { return TRUE; }
    BOOL AreStreamsCommitted() override { return TRUE; }
    HRESULT ReleaseCurrentGraph() override
    {
        std::lock_guard<std::mutex> guard(lock);
        if (m_current)
            m_display->DisconnectAtInput(0);
        // Forgetting the current source makes the next ActivateEntryAt connect again even for the
        // same entry, and keeps a second release or the destructor from disconnecting twice. The
        // sources stay owned by the entries.
        m_current = nullptr;
        return S_OK;
    }
    void StopCurrentNodes() override {}
    HRESULT SetStreamsState(LONG state) override
    {
        std::lock_guard<std::mutex> guard(lock);
        streamStates.push_back(state);
        return S_OK;
    }
    HRESULT SetStreamsPosition(int64_t) override { return S_OK; }
    HRESULT SetStreamsFormats(const tagKQHwVideoFormat&, const tagKQHwVideoStorageFormat&) override { return S_OK; }
    CFENNIXNode* StreamNode() override { return nullptr; }

    // The cast is unchecked: the index must exist and the entry must hold a NumberSource,
    // including one a test has swapped in.
    NumberSource* Source(size_t i) { return static_cast<NumberSource*>(entries[i].source); }

    struct Entry {
        int64_t start;
        int64_t length;
        ExecNode* source;
    };
    std::vector<Entry> entries;
    std::mutex lock;
    std::vector<LONG> streamStates;

private:
    ExecNode* m_display;
    // Borrowed from the entries and null while nothing is connected. An entry's source may be
    // swapped only while it is not the one held here.
    ExecNode* m_current = nullptr;
};

// The HAL control and graph control around the player; capture parts are
// filled in by the capture tests.
class HostDouble : public fennix::PlayerHost {
public:
    explicit HostDouble(ExecNode* output) : m_output(output) {}
    LONG OutputMode() override { return mode.load(); }
    HRESULT GetOutputNodes(ExecNodeVector* nodes) override
    {
        nodes->assign({m_output});
        return S_OK;
    }
    ULONG FreeOutputBuffers() override { return 16; }
    double FrameRate() override { return rate.load(); }
    int64_t TicksPerSecond() override { return kTestTicksPerSecond; }
    // This clock stands still until the test writes a new value, so time-outs measured with it
    // happen when the test decides.
    int64_t Now() override { return now.load(); }
    // Ignores the requested time and really sleeps about 1 ms: other threads get a turn, but Now()
    // does not advance.
    void SleepMs(DWORD) override { Sleep(1); }
    HRESULT GetInputPosition(int64_t* position) override
    {
        *position = inputPosition.load();
        return S_OK;
    }
    void SetClockStart(int64_t ticks) override { clockStart = ticks; }
    int64_t ClockStart() override { return clockStart.load(); }
    HRESULT AddErrorMessage(UINT id, HRESULT code, const std::wstring&) override
    {
        // Keeps the id and the code in order of arrival and drops the text; ErrorIds gives the ids
        // back with repeats included.
        std::lock_guard<std::mutex> guard(lock);
        errors.push_back({id, code});
        return S_OK;
    }
    BOOL RunsHardware() override { return hardware.load(); }
    LONG ActiveClient() override { return 0; }
    BOOL CanShowStill() override { return TRUE; }
    void LowerOutputStopped() override { ++lowerStops; }
    void CleanupOutputChain() override {}
    void LogStatistics(const std::wstring& text, WORD) override
    {
        std::lock_guard<std::mutex> guard(lock);
        logs.push_back(text);
    }
    BOOL HasCaptureHardware() override { return captureHardware.load(); }
    void ClearErrors() override {}
    HRESULT FirstErrorCode() override { return S_OK; }
    fennix::CFENNIXDiskSinkNode* DiskSink() override { return sink; }
    fennix::PlayerCaptureInput* CaptureInput() override { return input; }
    HRESULT BuildCaptureChain(const tagKQHwVideoStorageFormat&, ExecNodeVector*, ExecNodeVector*) override
    {
        // A host that does build chains overrides this and counts them in builtChains, which stays
        // 0 here.
        return E_NOTIMPL;
    }
    void ReleaseCaptureChain(BOOL) override {}
    HRESULT ApplyCaptureFormat(const tagKQHwVideoStorageFormat&, BOOL force, LONG* captureValue) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // Recorded before the result is returned, so a call that is made to fail through
        // formatResult leaves its entry too.
        formatForces.push_back(force);
        *captureValue = inputCaptureValue;
        return formatResult;
    }
    HRESULT ReadyCaptureBuffers() override
    {
        // A reset that builds the first chain and then readies the pools records 1; readying first
        // would record 0, which is how a test sees the order.
        std::lock_guard<std::mutex> guard(lock);
        // The pools are readied after the chain whose nodes take their shares.
        readiedAfterBuilds.push_back(builtChains);
        return S_OK;
    }
    void RecordValues(int64_t* tof, double* preroll, int64_t* length, double* scale) override
    {
        *tof = recordTof;
        *preroll = recordPreroll;
        *length = recordLength;
        *scale = 1.0;
    }

    std::vector<UINT> ErrorIds()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<UINT> ids;
        for (const auto& e : errors)
            ids.push_back(e.first);
        return ids;
    }

    std::atomic<LONG> mode{0};
    std::atomic<double> rate{25.0};
    std::atomic<int64_t> now{1000000};
    std::atomic<int64_t> inputPosition{0};
    std::atomic<int64_t> clockStart{0};
    std::atomic<BOOL> hardware{FALSE};
    std::atomic<BOOL> captureHardware{FALSE};
    std::atomic<int> lowerStops{0};
    std::mutex lock;
    std::vector<std::pair<UINT, HRESULT>> errors;
    std::vector<std::wstring> logs;
    // This and the capture input are borrowed: the host hands them out as set, null by default,
    // and does not release them.
    fennix::CFENNIXDiskSinkNode* sink = nullptr;
    fennix::PlayerCaptureInput* input = nullptr;
    // What capture resets asked of the lower HAL: each one's force flag.
    std::vector<BOOL> formatForces;
    HRESULT formatResult = S_OK;
    // How many capture chains were built when each reset readied the pools;
    // a host that builds chains counts them in `builtChains`.
    std::vector<int> readiedAfterBuilds;
    int builtChains = 0;
    LONG inputCaptureValue = 0;
    // RecordValues reads these three without the lock, so a test sets them before the player can
    // ask.
    int64_t recordTof = 0;
    double recordPreroll = 0;
    int64_t recordLength = 0;

private:
    ExecNode* m_output;
};

} // namespace fennix_test
