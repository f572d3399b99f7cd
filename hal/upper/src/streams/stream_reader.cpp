/*
 * Reads one stream's frames from disk on a thread of its own and hands them out from a cache of
 * chunks. Callers drive the thread through events: SendCommand changes its mode, GetSample asks
 * for a missing frame and waits, Prefetch moves the read-ahead position. For each chunk ReadNext
 * picks a length, takes pool buffers, lays out the transfer, reads with m_lock released and files
 * the frames as a new group at the front of m_cache. m_lock guards the cache and the read
 * positions. Initialize must succeed before samples can be fetched, and segments can be committed
 * only in state 1.
 */
#include "streams/stream_reader.h"

#include "streams/stream_manager.h"
#include "stores/store_owner.h"

#include <fennix/buffer_pools.h>

#include <corbel/hal.h>
#include <corbel/pixel_formats.h>
#include <corbel/system_time.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_association.h>
#include <kestral/threads.h>
#include <kestral/video_compression_id.h>
#include <platform/registry.h>
#include <platform/sync.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fennix {

namespace {

constexpr DWORD kThreadClassReader = 19;
// Bounds three waits: for the thread's start, for its answer to a command, and for its end after
// the exit command.
constexpr DWORD kCommandWaitMs = 3000;
constexpr UINT kMessageReadDifficulty = 1;
constexpr UINT kMessageCompile = 7;
constexpr UINT kMessageWaitExpired = 35;
constexpr UINT kMessageNoMemory = 39;
constexpr DWORD kOutputFlagOneFrame = 2;
// Samples are placed relative to disk pages of this size.
constexpr ULONG kDiskPage = 8192;
// How long an overlapped transfer is waited for before it counts as failed.
constexpr DWORD kTransferWaitMs = 30000;

// Positions count two per frame, so positions 10 and 11 both give frame 5. Going back from a frame
// to a position is done with times two throughout this code.
int64_t FrameOf(int64_t position)
{
    return position / 2;
}

} // namespace

// Only stores values; the events and the thread come with Initialize. The manager's read length is
// kept twice because SetFormats may cut m_framesPerRead to 1 and later needs the first value to
// return to.
CFENNIXStreamReader::CFENNIXStreamReader(LONG stream, CFENNIXStreamMngr* manager, ULONG framesPerRead)
    : m_stream(stream), m_manager(manager), m_rows(manager, framesPerRead), m_framesPerRead(framesPerRead),
      m_managerFramesPerRead(framesPerRead)
{
}

CFENNIXStreamReader::~CFENNIXStreamReader()
{
    Shutdown();
}

// Entry point of the reader thread. Initialize waits on the acknowledgement event set here, so it
// must be signalled before the loop starts waiting for commands.
unsigned CFENNIXStreamReader::ThreadMain(void* self)
{
    auto* reader = static_cast<CFENNIXStreamReader*>(self);
    // The start is confirmed through the acknowledgement event.
    SetEvent(reader->m_acknowledged);
    reader->ThreadLoop();
    return 0;
}

// Waits for a command, a caller's request or a read-ahead signal, and does at most one chunk per
// round, so a command waits for one chunk at the longest. Requests are served in idle mode as
// well; read-ahead needs run mode.
void CFENNIXStreamReader::ThreadLoop()
{
    m_mode = kReaderIdle;
    // The order is the priority: when several events are signalled, the wait reports the lowest
    // index, so a command goes before a request and a request before read-ahead.
    const HANDLE events[] = {m_command, m_request, m_readAhead};
    while (m_mode != kReaderExit) {
        const DWORD which = WaitForMultipleObjects(3, events, FALSE, INFINITE);
        int64_t position = -1;
        bool read = false;
        if (which == WAIT_OBJECT_0) {
            const LONG command = m_commandWord.load();
            if (command == kReaderIdle || command == kReaderRun || command == kReaderExit)
                m_mode = command;
            else if (command == kReaderRunAlias)
                m_mode = kReaderRun;
            else {
                // An unknown command stops the reader instead of leaving it in its old mode. It is
                // still acknowledged below, so the sender does not run into its timeout.
                m_commandWord = kReaderIdle;
                m_mode = kReaderIdle;
            }
            SetEvent(m_acknowledged);
            continue;
        }
        if (which == WAIT_OBJECT_0 + 1) {
            // The position is taken under the lock because GetSample sets it back to -1 once it
            // stops waiting. A request withdrawn that way is no longer a requested read, but in
            // run mode the wake-up still serves read-ahead.
            std::lock_guard lock(m_lock);
            position = m_requested;
            read = position != -1;
        }
        if (!read && m_mode == kReaderRun)
            read = true;
        if (!read)
            continue;
        const HRESULT hr = ReadNext(position);
        // Success signals the thread's own event, which chains one chunk to the next while leaving
        // room for commands in between. Nothing left to read (S_FALSE) or a full pool just waits
        // for the next signal; other failures drop the reader to idle.
        if (hr == S_OK)
            SetEvent(m_readAhead);
        else if (hr != S_FALSE && hr != kStreamPoolFull) {
            m_commandWord = kReaderIdle;
            m_mode = kReaderIdle;
        }
    }
}

// Can be called again on a running reader: it is stopped first, takes the new format, and keeps
// its thread and events. A null format fails with E_POINTER through SetFormats.
HRESULT CFENNIXStreamReader::Initialize(const tagKQHwVideoStorageFormat* format)
{
    if (m_thread) {
        const HRESULT hr = SetState(1, 0, 0);
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = SetFormats(format ? &format->format : nullptr, format, TRUE);
    if (FAILED(hr))
        return hr;
    if (!m_thread) {
        HANDLE* events[] = {&m_command, &m_acknowledged, &m_request, &m_sampleReady, &m_readAhead};
        // The events are auto-reset and start unsignalled, so each signal releases one wait. If
        // one cannot be created, those already made are closed and nulled, which leaves the reader
        // as before the call.
        for (HANDLE* e : events) {
            *e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            if (!*e) {
                for (HANDLE* made : events)
                    if (*made) {
                        CloseHandle(*made);
                        *made = nullptr;
                    }
                return E_HANDLE;
            }
        }
        m_thread = KQCreateThread(&ThreadMain, this, static_cast<KQThreadSize>(2),
                                  KQGetThreadPriority(kThreadClassReader), KQGetThreadAffinity(kThreadClassReader));
        if (!m_thread) {
            for (HANDLE* made : events) {
                CloseHandle(*made);
                *made = nullptr;
            }
            return E_FAIL;
        }
        // A thread that never confirms its start cannot take commands: the reader is unusable.
        if (WaitForSingleObject(m_acknowledged, kCommandWaitMs) != WAIT_OBJECT_0) {
            SendCommand(kReaderExit);
            return E_FAIL;
        }
    }
    // The profiling switch is optional. A missing key, a missing value or a value of another type
    // leaves m_profiling as it was and does not fail the initialization.
    HKEY key = nullptr;
    if (SUCCEEDED(KQOpenHALRegKey(1, L"KQ Video Hal", KEY_READ, &key)) && key) {
        DWORD value = 0;
        DWORD type = 0;
        DWORD size = sizeof value;
        if (RegQueryValueExW(key, L"Profiling enabled", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD)
            m_profiling = value != 0;
        RegCloseKey(key);
    }
    return hr;
}

// Hands a command word to the thread and waits for its answer. Call it without m_lock: the thread
// takes that lock in ReadNext and could not get back to its wait to answer.
HRESULT CFENNIXStreamReader::SendCommand(LONG command)
{
    if (!m_command)
        return E_HANDLE;
    const LONG previous = m_commandWord.load();
    // A leftover acknowledgement would otherwise end the wait below before the thread has seen
    // this command. The word is stored before the event is set because the thread reads it as soon
    // as it wakes.
    ResetEvent(m_acknowledged);
    m_commandWord = command;
    if (!SetEvent(m_command)) {
        m_commandWord = previous;
        return E_FAIL;
    }
    const bool acknowledged = WaitForSingleObject(m_acknowledged, kCommandWaitMs) == WAIT_OBJECT_0;
    if (command == kReaderExit) {
        WaitForSingleObject(m_thread, kCommandWaitMs);
        CloseHandle(m_thread);
        m_thread = nullptr;
        return S_OK;
    }
    // A thread still busy with a read has not taken the event yet. Clearing it and restoring the
    // old word withdraws the command, so that it is not carried out after the caller was told it
    // failed.
    ResetEvent(m_command);
    if (!acknowledged) {
        m_commandWord = previous;
        return kStreamNoAcknowledge;
    }
    return S_OK;
}

// Takes the reader down in order of dependence: the thread first, because it uses everything else,
// then the cached buffers, the segments, and last the events the thread waited on. Handles are
// nulled, so the destructor may run this again after an explicit call.
HRESULT CFENNIXStreamReader::Shutdown()
{
    if (m_thread)
        SendCommand(kReaderExit);
    {
        std::lock_guard lock(m_lock);
        EmptyCache();
    }
    for (ULONG row = 0; row < kStreamRowCount; ++row)
        m_rows.RemoveRange(row, kAllRowsStart, kAllRowsLength);
    m_rows.RemoveRange(kStreamScratchRow, kAllRowsStart, kAllRowsLength);
    // The removals are followed by a commit, and its result is what the caller gets.
    const HRESULT hr = m_rows.Commit();
    for (HANDLE* e : {&m_command, &m_acknowledged, &m_request, &m_sampleReady, &m_readAhead})
        if (*e) {
            CloseHandle(*e);
            *e = nullptr;
        }
    return hr;
}

// Accepted without effect, like the two calls after it: the reader keeps nothing of these
// arguments.
HRESULT CFENNIXStreamReader::SetGraphKey(DWORD)
{
    return S_OK;
}

HRESULT CFENNIXStreamReader::ReleaseResource(DWORD, DWORD)
{
    return S_OK;
}

HRESULT CFENNIXStreamReader::SetClient(void*, LONG, LONG, LONG)
{
    return S_OK;
}

HRESULT CFENNIXStreamReader::GetState(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_state;
    return S_OK;
}

// States 0 and 8 run the thread, 0 with read-ahead and 8 in single-frame reads on request. State 1
// stops and clears, 4 only empties the cache, 2 and 3 are merely recorded. States 5 and 7 start
// afresh with an empty cache, again with and without read-ahead. Locks are scoped so that none is
// held while a command is sent.
HRESULT CFENNIXStreamReader::SetState(LONG state, LONG, LONG)
{
    if (state < 0 || state > 8)
        return E_FAIL;
    switch (state) {
    case 0:
    case 8: {
        if (m_profiling && !m_statsRunning) {
            // The counters start from zero with the first run after a stop; switching between
            // states 0 and 8 keeps them going.
            m_stats = FENNIXReaderStats{};
            m_statsRunning = true;
        }
        {
            std::lock_guard lock(m_lock);
            m_scrub = state == 8;
            m_readingEnabled = state == 0;
            // Without a read position, the parked one is used first. Otherwise reading starts at
            // the first covered position from the last requested frame on, so frame 12 searches
            // from position 24; with no request so far the search starts at the very beginning.
            if (state == 0 && m_next == -1) {
                if (m_pending != -1)
                    m_next = m_pending;
                else {
                    int64_t first = -1;
                    const int64_t from = m_lastRequestedFrame == -1 ? kAllRowsStart : m_lastRequestedFrame * 2;
                    if (m_rows.FirstPositionFrom(from, &first) == S_OK)
                        m_next = first;
                }
                m_pending = -1;
                if (m_readAhead)
                    SetEvent(m_readAhead);
            }
        }
        // S_FALSE tells the caller that the thread was running already; S_OK means a command was
        // sent and acknowledged.
        HRESULT hr = S_FALSE;
        if (m_mode != kReaderRun) {
            hr = SendCommand(kReaderRun);
            if (FAILED(hr))
                return hr;
        }
        m_state = state;
        return hr;
    }
    case 2:
    case 3:
        m_state = state;
        return S_FALSE;
    case 1: {
        // The stop comes before the cache is cleared. The thread acknowledges between reads, so
        // once it has answered no chunk is under way that could still be added to the emptied
        // cache.
        const HRESULT hr = SendCommand(kReaderIdle);
        {
            std::lock_guard lock(m_lock);
            EmptyCache();
            m_scrub = m_readingEnabled = false;
            m_next = m_pending = -1;
        }
        if (SUCCEEDED(hr) && m_statsRunning) {
            // The report is built only for a run that read at least one frame; otherwise the last
            // report stays.
            if (m_stats.frames > 0)
                m_lastReport = StatisticsReport();
            m_statsRunning = false;
        }
        // E_HANDLE means that there are no events and so no thread. Such a reader counts as
        // stopped, and the call succeeds.
        if (SUCCEEDED(hr) || hr == E_HANDLE)
            m_state = state;
        return hr == E_HANDLE ? S_OK : hr;
    }
    case 4: {
        std::lock_guard lock(m_lock);
        EmptyCache();
        m_state = state;
        return S_OK;
    }
    case 6:
        // From 5 or 7 this is just a change of the recorded state. From elsewhere it goes through
        // the same fresh start as state 5.
        if (m_state == 5 || m_state == 7) {
            m_state = state;
            return S_OK;
        }
        [[fallthrough]];
    default: { // 5 and 7
        {
            std::lock_guard lock(m_lock);
            EmptyCache();
            m_next = m_pending = -1;
            m_scrub = state == 7;
            m_readingEnabled = state != 7;
        }
        // Checked after the cache and the positions are cleared, so those stay reset even when the
        // start is refused. The recorded state does not change.
        if (!m_rows.IsCommitted())
            return E_ABORT;
        const HRESULT hr = SendCommand(kReaderRun);
        if (SUCCEEDED(hr))
            m_state = state;
        return hr;
    }
    }
}

// An unchanged format returns early and keeps the cached frames. The output flag is read only past
// that point, so a change of the flag alone reaches the read length only through a forced call.
HRESULT CFENNIXStreamReader::SetFormats(const tagKQHwVideoFormat*, const tagKQHwVideoStorageFormat* storage,
                                        BOOL force)
{
    if (!storage)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!force && storage->format.dwVersion == m_format.format.dwVersion &&
        storage->format.fieldDominance == m_format.format.fieldDominance &&
        storage->format.idImageFormat == m_format.format.idImageFormat &&
        storage->format.dwWidth == m_format.format.dwWidth && storage->format.dwHeight == m_format.format.dwHeight &&
        storage->vcid == m_format.vcid && storage->dRatio == m_format.dRatio)
        return S_OK;
    m_format = *storage;
    EmptyCache();
    const bool oneFrame = m_manager->Owner() && (m_manager->Owner()->OutputFlags() & kOutputFlagOneFrame);
    // The manager's read length applies unless the output wants single frames, and it is raised to
    // 1 if it is zero. The segments must get the same number, since files without a block size
    // take their length from the segment.
    m_framesPerRead = oneFrame ? 1 : (m_managerFramesPerRead ? m_managerFramesPerRead : 1);
    m_rows.SetFramesPerRead(m_framesPerRead);
    return S_OK;
}

HRESULT CFENNIXStreamReader::GetStorageFormat(tagKQHwVideoStorageFormat* out)
{
    if (!out)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *out = m_format;
    return S_OK;
}

// Cached frames belong to the row they were read for, so they go before another row is selected.
HRESULT CFENNIXStreamReader::SelectRow(ULONG row)
{
    std::lock_guard lock(m_lock);
    EmptyCache();
    return m_rows.SelectRow(row);
}

HRESULT CFENNIXStreamReader::AddSegment(ULONG row, const tagKQHwStreamSegment* description)
{
    return m_rows.AddSegment(row, description);
}

HRESULT CFENNIXStreamReader::RemoveSegment(ULONG row, int64_t start, int64_t length)
{
    return m_rows.RemoveSegment(row, start, length);
}

HRESULT CFENNIXStreamReader::RemoveRange(ULONG row, int64_t start, int64_t length)
{
    {
        std::lock_guard lock(m_lock);
        EmptyCache();
    }
    return m_rows.RemoveRange(row, start, length);
}

// Allowed only in state 1, where the thread is idle; in another state the call is refused and
// logged. The cache is emptied even when the commit fails, because its frames may come from
// segments that no longer apply.
HRESULT CFENNIXStreamReader::CommitSegments()
{
    CFENNIXStreamOwner* owner = m_manager->Owner();
    if (m_state != 1) {
        if (owner)
            owner->AddErrorMessage(kMessageCompile, kStreamNotStopped);
        return kStreamNotStopped;
    }
    const HRESULT hr = m_rows.Commit();
    if (FAILED(hr) && owner)
        owner->AddErrorMessage(kMessageCompile, hr);
    std::lock_guard lock(m_lock);
    EmptyCache();
    return hr;
}

HRESULT CFENNIXStreamReader::SetBitmap(DWORD publicType, IKQHwFileParser* parser, IKQLHwBuffer* buffer,
                                       LONG storageIndex)
{
    return m_rows.SetBitmap(publicType, parser, buffer, storageIndex);
}

int64_t CFENNIXStreamReader::PendingPosition()
{
    std::lock_guard lock(m_lock);
    return m_pending;
}

// Gives up the cache's own reference on each buffer. A buffer handed out by GetSample lives on
// through the caller's reference. Needs m_lock, and the iterator is invalid afterwards.
void CFENNIXStreamReader::FreeGroup(std::list<Group>::iterator it)
{
    for (auto& node : *it)
        if (node.buffer)
            node.buffer->Release();
    m_cache.erase(it);
}

// Needs m_lock held by the caller, as the thread adds groups under the same lock.
void CFENNIXStreamReader::EmptyCache()
{
    while (!m_cache.empty())
        FreeGroup(m_cache.begin());
}

// Counts single frames, not groups, so the number can be compared with the buffers registered for
// the stream. Needs m_lock.
ULONG CFENNIXStreamReader::CachedFrames() const
{
    ULONG n = 0;
    for (const auto& g : m_cache)
        n += static_cast<ULONG>(g.size());
    return n;
}

// The number of buffers the pools hold registered for this stream. Zero, also given without an
// owner, is treated by the callers as no known limit.
ULONG CFENNIXStreamReader::RegisteredBuffers()
{
    CFENNIXStreamOwner* owner = m_manager->Owner();
    return owner ? owner->Pools().RegisteredCount(kPoolClientStreamReader, static_cast<ULONG>(m_stream)) : 0;
}

// Cached frames as a percentage of the stream's buffers: 6 of 8 give 75. With read-ahead off or no
// buffers registered it reports 100, so that a caller waiting for the cache to fill does not wait
// for reads that will not come.
HRESULT CFENNIXStreamReader::GetFillLevel(ULONG* percent)
{
    if (!percent)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!m_readingEnabled) {
        *percent = 100;
        return S_OK;
    }
    const ULONG registered = RegisteredBuffers();
    *percent = registered ? std::min<ULONG>(100, CachedFrames() * 100 / registered) : 100;
    return S_OK;
}

// A node matches by its frame number or by equal attributes, which lets one cached picture serve
// another frame. Zero attributes match nothing by themselves. The buffer key must agree in both
// cases. The pointer stays valid only while m_lock is held and the group is in the cache.
CFENNIXSampleNode* CFENNIXStreamReader::FindCached(int64_t frame, uint64_t attributes, DWORD key)
{
    for (auto& g : m_cache)
        for (auto& node : g)
            if ((node.frame == frame || (attributes && node.attributes == attributes)) && node.bufferKey == key)
                return &node;
    return nullptr;
}

// Serves a frame from the cache, or asks the thread for it and waits. The buffer comes with a
// reference that the caller must release. With a null buffer the call only moves the play position
// on. The outputs are reset first, so they are defined on failure too.
HRESULT CFENNIXStreamReader::GetSample(int64_t position, IKQLHwBuffer** buffer, int64_t* positionOut,
                                       LONG* storageIndex)
{
    if (buffer)
        *buffer = nullptr;
    if (positionOut)
        *positionOut = 0;
    if (storageIndex)
        *storageIndex = -1;
    const int64_t frame = FrameOf(position);
    if (!m_request || !m_sampleReady || !m_readAhead)
        return E_HANDLE;
    std::unique_lock lock(m_lock);
    // Uncommitted segments give the same code as a full pool, and nothing is logged.
    if (!m_rows.IsCommitted())
        return kStreamPoolFull;
    FENNIXSegmentHit hit;
    if (m_rows.FindSegment(position, true, &hit) != S_OK)
        return E_POINTER;
    const bool wasEnabled = m_readingEnabled;
    // Read-ahead pauses while this call is served, so the thread spends its next read on the
    // request; a read-ahead round in that time parks its position in m_pending. From here on each
    // way out must put the old value back.
    m_readingEnabled = false;
    // The direction follows from the last two requests: after frame 20, frame 19 means backward
    // and 20 or 21 forward. The first request counts as forward.
    m_forward = m_lastRequestedFrame == -1 || frame >= m_lastRequestedFrame;
    m_lastRequestedFrame = frame;
    const DWORD key = hit.segment->bufferKey;
    CFENNIXSampleNode* node = FindCached(frame, hit.attributes, key);
    // During a transfer m_next holds the position being read. If that is the one wanted, the call
    // waits for that read instead of starting the same one again. Only these waits enter the
    // statistics.
    const bool joining = !node && m_reading && m_next == position;
    if (!node && joining && m_statsRunning && m_stats.waits++ == 0)
        m_stats.firstWaitFrame = static_cast<LONG>(frame);
    // Frames the playback has passed make room for the read-ahead.
    if (m_state == 0 || m_state == 8) {
        for (auto& g : m_cache)
            for (auto& n : g)
                if (n.state == 2 && (m_forward ? n.frame < frame : n.frame > frame))
                    n.state = 1;
        // Groups leave as a whole, once none of their frames is still ahead. A chunk with frames
        // 10 to 14 played forward goes when frame 15 is asked for. The group of the node found
        // above is kept, since the pointer into it is used below.
        for (auto it = m_cache.begin(); it != m_cache.end();) {
            auto next = std::next(it);
            if (std::none_of(it->begin(), it->end(), [](const CFENNIXSampleNode& n) { return n.state == 2; }) &&
                (!node || std::none_of(it->begin(), it->end(), [&](const CFENNIXSampleNode& n) { return &n == node; })))
                FreeGroup(it);
            it = next;
        }
    }
    // Only the play position was to be moved; the signal lets the thread use the room just made.
    if (!buffer) {
        m_readingEnabled = wasEnabled;
        SetEvent(m_readAhead);
        return S_OK;
    }
    if (!node) {
        DWORD bytes = 0;
        DWORD skew = 0;
        // The wait grows with frame size and read length. A frame of 8294400 bytes adds 8 times
        // 100 ms to the 500, giving 1300 ms; with three frames per read the limit is 3900 ms.
        DWORD waitMs = 500;
        if (hit.segment->video && SUCCEEDED(hit.segment->video->GetFrameSize(hit.sourcePosition / 2, &bytes, &skew)))
            waitMs += 100 * (bytes / 1000000);
        waitMs *= std::max<ULONG>(1, m_framesPerRead);
        // Done with the lock held, so the thread cannot finish a read between this reset and the
        // notes left for it below, and its signal is not lost.
        ResetEvent(m_sampleReady);
        if (m_reading && m_next == position)
            m_notifyWaiter = true;
        else
            m_requested = position;
        const bool signal = m_requested == position;
        // The thread needs the lock to take the request and to store the frames, so waiting with
        // it held would end in a timeout.
        lock.unlock();
        if (signal)
            SetEvent(m_request);
        WaitForSingleObject(m_sampleReady, waitMs);
        lock.lock();
        // Withdraws the request whether it was served or not, so that a later wake-up does not
        // read for a caller that has left.
        m_requested = -1;
        FENNIXSegmentHit again;
        // The lock was free during the wait, so the segment found earlier may be out of date. The
        // lookup is repeated, also because the read sets the segment's buffer key that the cache
        // is searched with.
        if (m_rows.FindSegment(position, true, &again) == S_OK) {
            hit = again;
            node = FindCached(frame, hit.attributes, hit.segment->bufferKey);
        }
        if (!node) {
            m_readingEnabled = wasEnabled;
            CFENNIXStreamOwner* owner = m_manager->Owner();
            HRESULT error = owner ? owner->FirstErrorCode() : 0;
            // A full pool is a passing condition: its error is cleared and returned without a
            // message. Other failures are logged, with E_FAIL standing in when the owner holds no
            // error code.
            if (error == kStreamPoolFull) {
                owner->ClearErrors();
                return error;
            }
            if (error == 0)
                error = E_FAIL;
            if (owner)
                owner->AddErrorMessage(kMessageWaitExpired, error);
            return error;
        }
    }
    // The node may have matched by its attributes alone, so it takes the number of the frame it
    // now stands for. State 2 keeps its group from being freed below while it is handed over.
    node->frame = frame;
    node->attributes = hit.attributes;
    node->state = 2;
    // The caller's own reference. The group may be freed at the end of this call, and the cache's
    // reference goes with it.
    node->buffer->AddRef();
    *buffer = node->buffer;
    if (positionOut)
        *positionOut = position;
    if (storageIndex)
        *storageIndex = hit.segment->desc.storageIndex;
    // Keep the thread busy with the frames after the newest chunk.
    if (m_mode == kReaderRun && !m_reading) {
        int64_t next = -1;
        // A parked position goes first. Otherwise reading goes on behind the newest chunk, which
        // is at the front: if it ends with frame 14, the search for a covered position starts at
        // 30.
        if (m_pending != -1)
            next = m_pending;
        else if (!m_cache.empty() && !m_cache.front().empty()) {
            const int64_t after = (m_cache.front().back().frame + 1) * 2;
            if (m_rows.FirstPositionFrom(after, &next) != S_OK)
                next = -1;
        }
        if (next != -1) {
            m_next = next;
            SetEvent(m_readAhead);
        }
    } else if (m_mode != kReaderRun) {
        // Without read-ahead old chunks are not needed again. They go from the oldest end up to
        // the first one with a frame still waiting, at the latest the one being served.
        while (!m_cache.empty() && std::none_of(m_cache.back().begin(), m_cache.back().end(),
                                                [](const CFENNIXSampleNode& n) { return n.state == 2; }))
            FreeGroup(std::prev(m_cache.end()));
    }
    node->state = 1;
    const bool oneFrame = m_manager->Owner() && (m_manager->Owner()->OutputFlags() & kOutputFlagOneFrame);
    // Single-frame output keeps nothing for a second request. The group goes with the node in it,
    // so the node must not be touched afterwards, and the erased iterator must not be advanced.
    if (oneFrame)
        for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
            if (std::any_of(it->begin(), it->end(), [&](const CFENNIXSampleNode& n) { return &n == node; })) {
                FreeGroup(it);
                break;
            }
    m_readingEnabled = wasEnabled;
    return S_OK;
}

// Points read-ahead at a position unless its frame is cached already. With read-ahead off the
// thread only parks the position. S_FALSE says that no segment covers it.
HRESULT CFENNIXStreamReader::Prefetch(int64_t position)
{
    if (!m_readAhead)
        return E_HANDLE;
    FENNIXSegmentHit hit;
    const bool inside = m_rows.FindSegment(position, false, &hit) == S_OK;
    std::lock_guard lock(m_lock);
    if (inside && FindCached(FrameOf(position), hit.attributes, hit.segment->bufferKey)) {
        m_rows.FindSegment(position, true, &hit);
    } else {
        m_next = position;
        m_pending = -1;
        SetEvent(m_readAhead);
    }
    return inside ? S_OK : S_FALSE;
}

// Prefetches the position or, in a gap, the next covered one: position 50 with the next segment
// starting at 80 prefetches 80. With nothing behind it, the position is only remembered as pending
// and the read-ahead position is cleared.
HRESULT CFENNIXStreamReader::SetPosition(int64_t position)
{
    if (!m_rows.IsCommitted())
        return E_FAIL;
    FENNIXSegmentHit hit;
    if (m_rows.FindSegment(position, false, &hit) == S_OK) {
        Prefetch(position);
        return S_OK;
    }
    int64_t next = -1;
    if (m_rows.FirstPositionFrom(position, &next) == S_OK) {
        Prefetch(next);
    } else {
        std::lock_guard lock(m_lock);
        m_pending = position;
        m_next = -1;
    }
    return S_OK;
}

// Builds the text from the counters of the current run. Divisors of zero are replaced by 1 or
// skipped, so a run without frames or chunks prints zeros.
std::wstring CFENNIXStreamReader::StatisticsReport()
{
    const FENNIXReaderStats& s = m_stats;
    wchar_t text[1024];
    std::wstring report;
    const ULONG chunks = s.chunks ? s.chunks : 1;
    // The average is printed with one decimal from whole numbers, cut and not rounded: 7 frames in
    // 2 chunks give 3 and 1 * 10 / 2, printed as 3.5.
    std::swprintf(text, std::size(text),
                  L"Statistics for stream %d: Average read frames per chunk %d.%d (max is %d)\nTotal samples read = %d\n",
                  static_cast<int>(m_stream), static_cast<int>(s.frames / chunks),
                  static_cast<int>((s.frames % chunks) * 10 / chunks), static_cast<int>(s.maxChunk),
                  static_cast<int>(s.frames));
    report += text;
    if (s.waits)
        std::swprintf(text, std::size(text),
                      L"Reader's caller waited %d times for sample(s)\nFirst wait was at frame %d\n\n",
                      static_cast<int>(s.waits), static_cast<int>(s.firstWaitFrame));
    else
        std::swprintf(text, std::size(text), L"Reader's caller has never waited for a sample\n\n");
    report += text;
    const ULONG frames = s.frames ? s.frames : 1;
    // A minimum still at 0xFFFFFFFF means that nothing was measured, and is printed as 0. The pool
    // minimum below is handled in the same way.
    std::swprintf(text, std::size(text),
                  L"Average read time %umsec/sample\nMinimum read time %umsec at frame %d\nMaximum read time %umsec at "
                  L"frame %d\n",
                  s.totalMs / frames, s.minMs == 0xFFFFFFFFu ? 0u : s.minMs, static_cast<int>(s.minFrame), s.maxMs,
                  static_cast<int>(s.maxFrame));
    report += text;
    std::swprintf(text, std::size(text),
                  L"Average pool occupation is %u %% \nMinimum pool occupation is %u %% \nMaximum pool occupation is "
                  L"%u %%\n",
                  s.occupationCount ? s.occupationTotal / s.occupationCount : 0u,
                  s.occupationMin == 0xFFFFFFFFu ? 0u : s.occupationMin, s.occupationMax);
    report += text;
    return report;
}

// Drops the request's own buffer references. Frames that went into the cache hold a second one
// from BuildNodes, so only the unused buffers are given up here.
void CFENNIXReadRequest::Clear()
{
    video.clear();
    alpha.clear();
    for (IKQLHwBuffer* b : buffers)
        b->Release();
    buffers.clear();
    headrooms.clear();
    headerMode = false;
    headerOffset = 0;
}

// One read of the thread: a chunk of frames from the segment covering the position.
HRESULT CFENNIXStreamReader::ReadNext(int64_t position)
{
    // Held through the whole read except for the disk transfer itself. A position of -1 means
    // read-ahead from m_next; another value comes from a waiting GetSample.
    std::unique_lock lock(m_lock);
    const bool requested = position != -1;
    if (!requested)
        position = m_next;
    FENNIXSegmentHit hit;
    if (position == -1 || !m_rows.IsCommitted() || m_rows.FindSegment(position, false, &hit) != S_OK) {
        m_next = -1;
        return S_FALSE;
    }
    CFENNIXStreamOwner* owner = m_manager->Owner();
    // With zero attributes the frame can be found by its number only, so single-frame output does
    // not reuse a picture cached for another frame.
    if (owner && (owner->OutputFlags() & kOutputFlagOneFrame))
        hit.attributes = 0;
    CFENNIXStreamSegment* segment = hit.segment;
    const int64_t frame = FrameOf(position);
    if (!requested) {
        // Read-ahead is paused: the position is parked, and GetSample or a change to state 0 takes
        // it up again.
        if (!m_readingEnabled) {
            m_pending = position;
            return S_FALSE;
        }
        // The frame is there already, so the position moves on without a read; a still picture has
        // one image and is skipped to the end of its segment. S_OK makes the thread come straight
        // back for the next position.
        if (FindCached(frame, hit.attributes, segment->bufferKey)) {
            int64_t next = -1;
            if (segment->desc.still)
                next = segment->End();
            else if (m_rows.NextPosition(position, &next) != S_OK)
                next = -1;
            m_next = next;
            return next == -1 ? S_FALSE : S_OK;
        }
    }
    // A segment with no media file shows a picture from memory. It needs a single buffer and no
    // transfer.
    const bool placeholder = !segment->video && !segment->alpha;
    if (placeholder && !segment->placeholder)
        return E_POINTER;
    int64_t sourceFrame = hit.sourcePosition / 2;
    int64_t firstFrame = frame;
    ULONG n = placeholder ? 1 : ChunkLength(segment, frame, &sourceFrame);
    if (!placeholder && !m_forward && n > 1)
        firstFrame -= n - 1;
    // A length of zero means that no frame size could be found, which fails the read. Otherwise n
    // comes back as the number of buffers obtained, possibly fewer than asked for.
    HRESULT hr = n ? AcquireChunkBuffers(segment, placeholder ? 0 : sourceFrame, &n, requested) : E_FAIL;
    if (SUCCEEDED(hr))
        hr = LayoutChunk(segment, sourceFrame, placeholder);
    else if (requested && owner)
        owner->AddErrorMessage(kMessageNoMemory, hr);
    if (SUCCEEDED(hr) && placeholder) {
        hr = CopyPlaceholder(segment);
    } else if (SUCCEEDED(hr)) {
        // Published before the lock is dropped, so that a GetSample arriving during the transfer
        // sees which position is on its way and can join it.
        m_pending = -1;
        m_reading = true;
        m_next = position;
        const int64_t start = KQGetSystemTicks();
        // The transfer runs without the lock, so callers can take cached frames meanwhile. The
        // segment and the request's buffers stay in use until it is over.
        lock.unlock();
        hr = ReadChunk(segment, sourceFrame);
        lock.lock();
        m_reading = false;
        if (SUCCEEDED(hr) && m_statsRunning) {
            ULONG filled = 0;
            for (const auto& e : m_read.video)
                filled += e.transferred ? 1 : 0;
            const auto ms = static_cast<ULONG>(static_cast<double>(KQGetSystemTicks() - start) /
                                               KQGetSystemTicksPerSec() * 1000);
            m_stats.chunks += 1;
            m_stats.frames += filled;
            m_stats.totalMs += ms;
            // The time is spread over the frames that arrived: 24 ms for 3 frames count as 8 ms
            // each. Among equal values the minimum keeps the first frame and the maximum the
            // latest.
            const ULONG perFrame = filled ? ms / filled : ms;
            if (perFrame < m_stats.minMs) {
                m_stats.minMs = perFrame;
                m_stats.minFrame = static_cast<LONG>(firstFrame);
            }
            if (perFrame >= m_stats.maxMs) {
                m_stats.maxMs = perFrame;
                m_stats.maxFrame = static_cast<LONG>(firstFrame);
            }
            const ULONG registered = RegisteredBuffers();
            // Measured before the new chunk enters the cache, so it shows how far the stock had
            // sunk when this read finished.
            const ULONG level = registered ? std::min<ULONG>(100, CachedFrames() * 100 / registered) : 100;
            m_stats.occupationMin = std::min(m_stats.occupationMin, level);
            m_stats.occupationMax = std::max(m_stats.occupationMax, level);
            m_stats.occupationTotal += level;
            m_stats.occupationCount += 1;
        }
    }
    if (SUCCEEDED(hr))
        hr = BuildNodes(firstFrame, segment, hit.attributes);
    m_read.Clear();
    // Keeps the place to go on from. After a full pool this is how read-ahead resumes once a
    // GetSample has made room.
    if (hr != S_OK)
        m_pending = m_next;
    // The waiting caller is woken after a failure too, so it can report the error without sitting
    // out its timeout. The lock is released before the signal, since the caller needs it at once.
    const bool notify = requested || m_notifyWaiter;
    m_notifyWaiter = false;
    lock.unlock();
    if (notify)
        SetEvent(m_sampleReady);
    return hr;
}

// Decides how many frames one read takes, from what is left of the segment, the file's block size
// and the read length. Zero means that the frame size is unknown; other results are at least 1.
ULONG CFENNIXStreamReader::ChunkLength(CFENNIXStreamSegment* segment, int64_t frame, int64_t* sourceFrame)
{
    IKQHwFileParser* parser = segment->video ? segment->video : segment->alpha;
    DWORD size = 0;
    DWORD skew = 0;
    DWORD perFrame = 0;
    DWORD block = 0;
    parser->GetFrameSlotSize(&perFrame, &block);
    // The size comes from the segment for lower quality, otherwise from the file's entry for this
    // frame, with the slot size as a fallback.
    if (segment->lowerQuality)
        size = segment->videoSize;
    else if (FAILED(parser->GetFrameSize(*sourceFrame, &size, &skew)))
        size = perFrame;
    if (size == 0)
        return 0;
    const int64_t lastFrame = FrameOf(segment->LastPosition());
    const int64_t firstFrame = FrameOf(segment->desc.start);
    auto n = static_cast<ULONG>(std::max<int64_t>(1, lastFrame - frame + 1));
    // Only whole frames, rounded up to the alignment, fit in a block. A frame of 10000 bytes at
    // alignment 4096 takes 12288, so a block of 65536 holds 5; with a read length of 3 the result
    // is 3. Files without a block size use the segment's own limit.
    if (block > 0) {
        DWORD alignment = 0;
        if (SUCCEEDED(parser->GetAlignment(&alignment)) && alignment)
            size = (size + alignment - 1) / alignment * alignment;
        n = std::min(n, std::max<ULONG>(1, block / size));
        n = std::min(n, m_framesPerRead);
    } else {
        n = std::min(n, segment->framesPerRead);
    }
    // Taken before the single-frame cases below, so it is the length that the sizes allow.
    if (m_statsRunning)
        m_stats.maxChunk = std::max(m_stats.maxChunk, n);
    CFENNIXStreamOwner* owner = m_manager->Owner();
    // Single frames suit output that asks for them, still pictures, backward play and scrubbing,
    // where frames further on are unlikely to be wanted, and segments whose longer reads the
    // system has refused.
    if ((owner && (owner->OutputFlags() & kOutputFlagOneFrame)) || segment->desc.still || !m_forward || m_scrub ||
        segment->oneFramePerRead)
        n = 1;
    if (m_forward) {
        n = static_cast<ULONG>(std::min<int64_t>(n, lastFrame - frame + 1));
    } else {
        n = static_cast<ULONG>(std::min<int64_t>(n, frame - firstFrame + 1));
        *sourceFrame -= n - 1;
    }
    return std::max<ULONG>(n, 1);
}

// Fills m_read.buffers with up to n buffers, each placed for its frame, and puts the number
// obtained into n. Buffers taken before a failure stay in the request, and ReadNext releases them
// when it clears it.
HRESULT CFENNIXStreamReader::AcquireChunkBuffers(CFENNIXStreamSegment* segment, int64_t sourceFrame, ULONG* n,
                                                 bool requested)
{
    CFENNIXStreamOwner* owner = m_manager->Owner();
    if (!owner)
        return E_FAIL;
    const ULONG registered = RegisteredBuffers();
    DWORD perFrame = 0;
    DWORD block = 0;
    if (segment->video)
        segment->video->GetFrameSlotSize(&perFrame, &block);
    if (block && registered && *n >= registered && *n > 2)
        *n = registered - 2;
    auto& buffers = m_read.buffers;
    for (ULONG k = 0; k < *n; ++k) {
        // What is cached, this chunk and one frame more must fit in the stream's share of the pool.
        auto fits = [&] { return !registered || CachedFrames() + buffers.size() + 1 + 1 <= registered; };
        // A requested read may push out the oldest chunks to get room; read-ahead may not, and
        // stops instead. With 8 buffers registered and 5 frames cached, read-ahead gets 2 buffers,
        // as a third would make 5 + 2 + 2 = 9.
        while (!fits() && requested && !m_cache.empty())
            FreeGroup(std::prev(m_cache.end()));
        // A requested read still tries for its first buffer when the count says there is no room,
        // because a caller is waiting for that one frame.
        if (!fits() && (!requested || !buffers.empty()))
            break;
        IKQLHwBuffer* buffer = nullptr;
        if (FAILED(owner->Pools().GetHwBuffer(kPoolClientStreamReader, static_cast<ULONG>(m_stream), &buffer)) ||
            !buffer)
            break;
        buffer->DeleteContent();
        const HRESULT laid = PlaceSample(segment, buffer, sourceFrame + static_cast<int64_t>(buffers.size()));
        // This buffer is not in the list yet, so it has to be released here.
        if (FAILED(laid)) {
            buffer->Release();
            return laid;
        }
        buffers.push_back(buffer);
    }
    *n = static_cast<ULONG>(buffers.size());
    // A shorter chunk is a success. With no buffer at all the thread gets the full-pool code,
    // which does not stop it.
    return buffers.empty() ? kStreamPoolFull : S_OK;
}

// Sets the buffer's headroom so that its sample, read from the start of its disk page, lands at its data start.
HRESULT CFENNIXStreamReader::PlaceSample(CFENNIXStreamSegment* segment, IKQLHwBuffer* buffer, int64_t sourceFrame)
{
    unsigned char* data = nullptr;
    ULONG size = 0;
    buffer->GetBufferData(&data, &size);
    DWORD sample = 0;
    DWORD offset = 0;
    IKQHwFileParser* video = segment->video;
    if (video && SUCCEEDED(video->GetFrameSize(sourceFrame, &sample, &offset))) {
        if (sample > size)
            return kStreamBufferTooSmall;
        // A sample at file offset 20000 lies 3616 bytes into its page, since 20000 - 2 * 8192 =
        // 3616. With that much headroom the page can be read from its start.
        ULONG headroom = offset % kDiskPage;
        bool header = true;
        // If the sample with its headroom is larger than the buffer, the headroom is given up and
        // the sample goes to the start of the buffer. The same happens below when the buffer
        // refuses the headroom.
        if (sample + headroom > size && !segment->lowerQuality) {
            header = false;
            headroom = 0;
            offset = 0;
        }
        if (FAILED(buffer->SetHeadroomSize(headroom))) {
            header = false;
            offset = 0;
            buffer->SetHeadroomSize(0);
        }
        m_read.headerMode = header;
        m_read.headerOffset = offset;
    } else if (SUCCEEDED(buffer->SetHeadroomSize(0))) {
        m_read.headerMode = false;
        m_read.headerOffset = 0;
    } else {
        // The buffer does not accept a headroom of zero, so the one it has is taken as given.
        ULONG current = 0;
        buffer->GetHeadroomSize(&current);
        m_read.headerMode = true;
        m_read.headerOffset = current;
    }
    ULONG headroom = 0;
    buffer->GetHeadroomSize(&headroom);
    // The value is read back from the buffer, so it is the one in effect. The list must stay
    // parallel to m_read.buffers, because LayoutChunk looks headrooms up by the buffer's index.
    m_read.headrooms.push_back(headroom);
    return S_OK;
}

// Describes for each buffer where video and alpha bytes go and how many. A frame that does not fit
// ends the chunk, and the frames before it are still read; only a chunk with nothing laid out is
// an error.
HRESULT CFENNIXStreamReader::LayoutChunk(CFENNIXStreamSegment* segment, int64_t sourceFrame, bool placeholder)
{
    IKQHwFileParser* video = segment->video;
    DWORD alignment = 0;
    if (video && FAILED(video->GetAlignment(&alignment)))
        alignment = 0;
    // Rounds up to the file's alignment: 10000 bytes at 512 become 10240. An alignment of 0 leaves
    // the size alone.
    auto round = [&](ULONG bytes) { return alignment ? (bytes + alignment - 1) / alignment * alignment : bytes; };
    DWORD width = m_format.format.dwWidth;
    DWORD height = m_format.format.dwHeight;
    if (video)
        video->GetRaster(&width, &height);
    GUID separate{};
    ULONG missingAlphaBytes = 0;
    // Alpha is wanted but has no file, so room is reserved behind the video for a plane that
    // ReadChunk fills as opaque. Its size follows from the raster and the format for separate
    // alpha.
    if (segment->desc.wantsAlpha && !segment->alpha && !placeholder) {
        separate = segment->wantedFormat;
        if (!vemtIsFormatMono(separate))
            vemtFindAssociateSeparateAlphaFormat(segment->wantedFormat, &separate);
        KQHWComputeBufferSize(static_cast<LONG>(width), static_cast<LONG>(height), separate, &missingAlphaBytes);
        missingAlphaBytes = round(missingAlphaBytes);
    }
    HRESULT hr = S_OK;
    for (size_t k = 0; k < m_read.buffers.size(); ++k) {
        unsigned char* data = nullptr;
        ULONG size = 0;
        m_read.buffers[k]->GetBufferData(&data, &size);
        const auto frame = static_cast<ULONGLONG>(sourceFrame + static_cast<int64_t>(k));
        tagKQHwFrameDesc v{};
        v.buffer = data;
        v.frame = frame;
        if (placeholder) {
            // The picture itself, without the headroom it keeps in front.
            unsigned char* source = nullptr;
            ULONG sample = 0;
            PlaceholderPicture(segment, &source, &sample);
            if (sample > size) {
                hr = kStreamBufferTooSmall;
                break;
            }
            v.capacity = sample;
            m_read.video.push_back(v);
            continue;
        }
        DWORD sample = 0;
        DWORD skew = 0;
        if (segment->lowerQuality)
            sample = segment->videoSize;
        else if (video && FAILED(video->GetFrameSize(static_cast<LONGLONG>(frame), &sample, &skew)))
            video->GetFrameSlotSize(&sample, &skew);
        // In header mode the transfer starts on the page, the headroom in front of the sample.
        const ULONG headroom = k < m_read.headrooms.size() ? m_read.headrooms[k] : 0;
        if (video && sample > size) {
            hr = kStreamBufferTooSmall;
            break;
        }
        // With 3616 bytes of headroom and a sample of 10000, the 13616 bytes round up to 16384 at
        // alignment 4096. The size of the buffer caps the result.
        const ULONG videoBytes = video ? std::min<ULONG>(size, round(headroom + sample)) : 0;
        v.capacity = videoBytes;
        ULONG alphaBytes = 0;
        tagKQHwFrameDesc a{};
        if (segment->alpha) {
            DWORD alphaSample = 0;
            if (FAILED(segment->alpha->GetFrameSize(static_cast<LONGLONG>(frame), &alphaSample, &skew)))
                segment->alpha->GetFrameSlotSize(&alphaSample, &skew);
            alphaBytes = round(alphaSample);
        } else {
            alphaBytes = missingAlphaBytes;
        }
        // No room for both parts: the chunk ends before this frame, and neither part of it is
        // added.
        if (videoBytes + alphaBytes > size)
            break;
        if (video)
            m_read.video.push_back(v);
        if (alphaBytes) {
            // Alpha starts behind the rounded video area, so the video transfer cannot overwrite
            // it.
            a.buffer = data + videoBytes;
            a.capacity = alphaBytes;
            a.frame = frame;
            m_read.alpha.push_back(a);
        }
    }
    if (m_read.video.empty() && m_read.alpha.empty())
        return FAILED(hr) ? hr : E_UNEXPECTED;
    return S_OK;
}

// Runs without m_lock and returns only when its transfers are over, since the buffers may be given
// up right after. Success means that at least one video frame arrived, or that an alpha-only read
// succeeded.
HRESULT CFENNIXStreamReader::ReadChunk(CFENNIXStreamSegment* segment, int64_t sourceFrame)
{
    CFENNIXStreamOwner* owner = m_manager->Owner();
    auto& entries = m_read.video;
    auto& alphas = m_read.alpha;
    // Starts a transfer: done at once, or pending (997) until it is finished.
    auto start = [&](IKQHwFileParser* parser, std::vector<tagKQHwFrameDesc>& list, DWORD count, bool header,
                     tagKQHwIORequest* request) {
        *request = tagKQHwIORequest{};
        return ParserResultOf(parser->ReadFrames(sourceFrame, list.data(), count, 0, 0, 0, header ? FALSE : TRUE,
                                                 FALSE, request));
    };
    auto finish = [&](IKQHwFileParser* parser, std::vector<tagKQHwFrameDesc>& list, DWORD count,
                      tagKQHwIORequest* request, HRESULT hr) {
        if (hr != KQHW_IO_PENDING)
            return hr;
        hr = parser->WaitForRead(request, list.data(), count, kTransferWaitMs);
        if (hr != KQHW_IO_PENDING)
            return ParserResultOf(hr);
        // Too slow counts as failed, but the buffers go back to the pool only once the
        // system has stopped writing into them.
        while (parser->WaitForRead(request, list.data(), count, kTransferWaitMs) == KQHW_IO_PENDING) {
        }
        return ParserResultOf(KQHW_IO_PENDING);
    };
    auto transferredAny = [](const std::vector<tagKQHwFrameDesc>& list) {
        return std::any_of(list.begin(), list.end(), [](const tagKQHwFrameDesc& e) { return e.transferred != 0; });
    };
    HRESULT hr = S_OK;
    auto videoCount = static_cast<DWORD>(entries.size());
    if (segment->video) {
        hr = start(segment->video, entries, videoCount, m_read.headerMode, &m_read.videoTransfer);
        if (hr == kStreamNoResources && videoCount >= 2) {
            // The system cannot take that many at once: this segment reads one frame from now on.
            segment->oneFramePerRead = true;
            // The lists shrink to one frame but the buffers stay in the request. BuildNodes goes
            // by the lists, and the surplus buffers are released when the request is cleared.
            entries.resize(1);
            entries.front().transferred = 0;
            videoCount = 1;
            if (alphas.size() > 1)
                alphas.resize(1);
            hr = start(segment->video, entries, 1, m_read.headerMode, &m_read.videoTransfer);
        }
    }
    // The alpha transfer runs beside the video one.
    HRESULT alphaResult = S_OK;
    if (SUCCEEDED(hr) && segment->alpha && !alphas.empty()) {
        // Alpha is not read for frames that the video transfer no longer covers.
        const auto count = static_cast<DWORD>(segment->video ? std::min<size_t>(alphas.size(), videoCount)
                                                             : alphas.size());
        alphas.resize(count);
        alphaResult = start(segment->alpha, alphas, count, false, &m_read.alphaTransfer);
        alphaResult = finish(segment->alpha, alphas, count, &m_read.alphaTransfer, alphaResult);
    }
    if (segment->video) {
        // The video transfer is waited for even if alpha has failed, because it may still be
        // writing into the buffers.
        hr = finish(segment->video, entries, videoCount, &m_read.videoTransfer, hr);
        if (SUCCEEDED(hr) && !transferredAny(entries)) {
            // One more try for a read that brought nothing; then it is a failure.
            hr = finish(segment->video, entries, 1, &m_read.videoTransfer,
                        start(segment->video, entries, 1, m_read.headerMode, &m_read.videoTransfer));
            if (SUCCEEDED(hr) && !transferredAny(entries))
                hr = E_FAIL;
        }
    }
    if (SUCCEEDED(hr))
        hr = alphaResult;
    if (SUCCEEDED(hr) && segment->desc.wantsAlpha && !segment->alpha && segment->video) {
        // Without an alpha file, alpha is opaque.
        DWORD width = 0;
        DWORD height = 0;
        segment->video->GetRaster(&width, &height);
        GUID separate = segment->wantedFormat;
        if (!vemtIsFormatMono(separate))
            vemtFindAssociateSeparateAlphaFormat(segment->wantedFormat, &separate);
        for (size_t k = 0; k < alphas.size() && k < entries.size(); ++k) {
            if (!entries[k].transferred)
                continue;
            KQHWFillBufferWithOpaque(separate, alphas[k].buffer, static_cast<LONG>(width), static_cast<LONG>(height));
            // Marks the plane as delivered; without this DescribeBuffer would take the frame as
            // having no alpha.
            alphas[k].transferred = alphas[k].capacity;
        }
    }
    // Logged before partly filled reads are turned into a success, so the trouble is on record
    // although the frames play.
    if (FAILED(hr) && owner)
        owner->AddErrorMessage(kMessageReadDifficulty, hr);
    // Frames that arrived before a failing one (a file shorter than it claims) still play.
    if (FAILED(hr) && transferredAny(entries))
        hr = S_OK;
    return hr;
}

// Copies the picture into the one buffer and reports its bytes as transferred, so that BuildNodes
// treats it like a frame read from disk.
HRESULT CFENNIXStreamReader::CopyPlaceholder(CFENNIXStreamSegment* segment)
{
    unsigned char* data = nullptr;
    ULONG size = 0;
    if (m_read.video.empty() || FAILED(PlaceholderPicture(segment, &data, &size)) || !data)
        return E_UNEXPECTED;
    tagKQHwFrameDesc& entry = m_read.video.front();
    const ULONG bytes = std::min(size, entry.capacity);
    std::memcpy(entry.buffer, data, bytes);
    entry.transferred = bytes;
    m_read.video.resize(1);
    return S_OK;
}

// The segment must have a placeholder; ReadNext checks that before it gets here. LayoutChunk and
// CopyPlaceholder both ask through this method, so the size laid out is that of the picture
// copied.
HRESULT CFENNIXStreamReader::PlaceholderPicture(CFENNIXStreamSegment* segment, unsigned char** data, ULONG* size)
{
    // With alpha wanted the whole image, else its colour part.
    return segment->desc.wantsAlpha ? segment->placeholder->GetImageData(data, size)
                                    : segment->placeholder->GetCompositeData(data, size);
}

// Turns the delivered frames into cache nodes, adds them as one group and sets the next read
// position. Runs under m_lock after the transfer. On failure it leaves the cache unchanged and
// releases the references it took.
HRESULT CFENNIXStreamReader::BuildNodes(int64_t frame, CFENNIXStreamSegment* segment, uint64_t attributes)
{
    Group group;
    const bool videoLed = !m_read.video.empty();
    const auto& leading = videoLed ? m_read.video : m_read.alpha;
    for (size_t k = 0; k < leading.size() && k < m_read.buffers.size(); ++k) {
        // A frame without data is left out, but the numbering goes on: of frames 10, 11 and 12
        // with 11 empty, nodes 10 and 12 remain.
        if (!leading[k].transferred)
            continue;
        CFENNIXSampleNode node;
        node.frame = frame + static_cast<int64_t>(k);
        // The attributes were looked up for one position, so only the first node carries them. The
        // others can be found by frame number until GetSample fills theirs in.
        node.attributes = group.empty() ? attributes : 0;
        node.state = 2;
        node.buffer = m_read.buffers[k];
        // The cache's reference, separate from the request's, which is dropped as soon as ReadNext
        // clears the request.
        node.buffer->AddRef();
        lhBufferFormat format{};
        HW_Domain domain{};
        node.buffer->GetBufferFormat(&format, &domain);
        // Domain and format in one number: domain 2 and format 5 give 2 * 256 + 5 = 517. The
        // segment gets the same key because GetSample searches the cache with it.
        node.bufferKey = (static_cast<DWORD>(domain) << 8) + static_cast<DWORD>(format);
        segment->bufferKey = node.bufferKey;
        // The sample starts where the transfer put it: the headroom in front of it.
        const ULONG landed = leading[k].lead + leading[k].leadDelivered;
        ULONG headroom = 0;
        node.buffer->GetHeadroomSize(&headroom);
        // The headroom is corrected when the data landed elsewhere than planned. If that fails,
        // this node and those made before it are not in the cache yet, so their references are
        // released here.
        if (videoLed && landed != headroom && FAILED(node.buffer->SetHeadroomSize(landed))) {
            node.buffer->Release();
            for (CFENNIXSampleNode& made : group)
                made.buffer->Release();
            return E_UNEXPECTED;
        }
        const tagKQHwFrameDesc* alpha = videoLed && k < m_read.alpha.size() ? &m_read.alpha[k] : nullptr;
        // When alpha leads, the video description is passed empty, and its null buffer tells
        // DescribeBuffer that there is no video in front.
        DescribeBuffer(segment, node.buffer, videoLed ? leading[k] : tagKQHwFrameDesc{}, videoLed ? alpha : &leading[k]);
        node.buffer->SetFull(0);
        group.push_back(node);
    }
    // A read that brought no frame cannot be repeated forever: it counts as failed.
    if (group.empty())
        return E_FAIL;
    const int64_t first = group.front().frame;
    const int64_t last = group.back().frame;
    // New groups go to the front. GetSample continues from the front one, and AcquireChunkBuffers
    // evicts from the back, so this order must be kept.
    m_cache.push_front(std::move(group));
    // After frames 10 to 14 forward reading goes on at position 30; backward from frame 10 it goes
    // on at 18. A still picture is done with one read, so the rest of its segment is skipped.
    m_next = segment->desc.still ? segment->End() : (m_forward ? (last + 1) * 2 : (first - 1) * 2);
    return S_OK;
}

// Writes the picture's properties onto the buffer: format, field order, size, codec and the place
// of the alpha data. The stream's format gives the starting values, which the media file or the
// placeholder picture then overrides in part.
void CFENNIXStreamReader::DescribeBuffer(CFENNIXStreamSegment* segment, IKQLHwBuffer* buffer,
                                         const tagKQHwFrameDesc& video, const tagKQHwFrameDesc* alpha)
{
    GUID format = m_format.format.idImageFormat;
    DWORD width = m_format.format.dwWidth;
    DWORD height = m_format.format.dwHeight;
    KQHwBufferContent content = KQBC_Frame;
    KQHwFieldTopness topness = KQFT_Progressive;
    if (IKQHwFileParser* parser = segment->video ? segment->video : segment->alpha) {
        GUID stored{};
        LONG dominance = 0;
        if (SUCCEEDED(parser->GetPixelFormat(&stored, &dominance)))
            KQHWGetContentAndTopnessFromDominance(static_cast<KQVideoFieldDominance>(dominance), &content, &topness);
        parser->GetRaster(&width, &height);
        BOOL compressed = FALSE;
        GUID codec{};
        DWORD parameter = 0;
        DWORD id = 0;
        double ratio = 0;
        // The codec is set only for compressed video, together with the bytes that arrived, since
        // compressed frames vary in length.
        if (segment->video &&
            SUCCEEDED(segment->video->GetCompression(&compressed, &codec, &parameter, &id, &ratio)) && compressed)
            buffer->SetCodec(codec, video.transferred);
    } else if (segment->placeholder) {
        ULONG w = 0;
        ULONG h = 0;
        segment->placeholder->GetImageFormat(&format, &content, &topness, &w, &h);
        width = w;
        height = h;
    }
    if (segment->desc.wantsAlpha) {
        // If the format has no counterpart with alpha, it stays as it is.
        GUID withAlpha{};
        if (SUCCEEDED(KQHWFindAssociateImageFormatWithAlpha(format, &withAlpha)))
            format = withAlpha;
    }
    buffer->SetImageFormat(format, content, topness, width, height);
    if (alpha && alpha->transferred) {
        // The alpha part follows the video data in the same buffer.
        const unsigned char* alphaData = alpha->buffer + alpha->lead + alpha->leadDelivered;
        unsigned char* composite = nullptr;
        ULONG compositeSize = 0;
        // Alpha alone is located from the start of the buffer.
        if (!video.buffer) {
            buffer->SetAlphaOffset(alpha->lead + alpha->leadDelivered);
        } else if (SUCCEEDED(buffer->GetCompositeData(&composite, &compositeSize)) && composite &&
                   alphaData > composite + compositeSize) {
            // Otherwise the offset is the gap between the end of the colour data and the alpha
            // data. Colour ending at byte 13616 with alpha at 16384 gives 2768. Without a gap, or
            // without colour data to measure from, the offset is 0.
            buffer->SetAlphaOffset(static_cast<ULONG>(alphaData - (composite + compositeSize)));
        } else {
            buffer->SetAlphaOffset(0);
        }
    }
}

} // namespace fennix
