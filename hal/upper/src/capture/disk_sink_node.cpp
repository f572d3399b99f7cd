// The disk-sink node: its queue, its writer thread and the writing of
// captured frames into a media file or the items of a record list.
#include "capture/disk_sink_node.h"

#include <corbel/pixel_formats.h>
#include <corbel/video_compression.h>
#include <kestral/pixel_format.h>
#include <kestral/video_compression_id.h>
#include <platform/debug_output.h>
#include <platform/file.h>
#include <platform/sync.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <ostream>

namespace fennix {

// {5C0D7E31-62B4-4F55-A0F3-3C1D0B7A6E21}
DEFINE_GUID(CLSID_FENNIXDiskSinkNode, 0x5C0D7E31, 0x62B4, 0x4F55, 0xA0, 0xF3, 0x3C, 0x1D, 0x0B, 0x7A, 0x6E, 0x21);

namespace {

constexpr UINT SinkErrorInvalidData = 36;
constexpr UINT SinkErrorDroppedSamples = 37;
constexpr UINT SinkErrorWriteFailed = 46;
constexpr UINT SinkErrorDiskFull = 49;
constexpr DWORD SinkCommandWaitMs = 300000;
constexpr DWORD SinkThreadWaitMs = 10000;
constexpr DWORD SinkBufferWaitMs = 1000;
constexpr DWORD SinkDrainRetryMs = 500;
constexpr DWORD SinkFlagsRateIsDataRate = 0x4;
// The Win32 disk-full error, 112 (0x70), in HRESULT form; WriteFrame treats it like
// STG_E_MEDIUMFULL.
constexpr HRESULT SinkDiskFullWin32 = static_cast<HRESULT>(0x80070070);

// True while the buffer's data has yet to arrive. Any other failure status counts as finished, so
// that the buffer leaves the queue and its error is reported instead of being waited on.
bool SinkIsPending(IKQLHwBuffer* buffer)
{
    const HRESULT status = buffer->GetStatus();
    return status == KQHW_E_EMPTY || status == KQHW_E_NOT_READY;
}

// Decides whether an unforced SetFormats does anything. Fields missing here, such as the alpha
// image format or the ancillary line count, are taken over only together with a listed difference
// or by force.
bool SinkFormatsDiffer(const tagKQHwVideoStorageFormat& a, const tagKQHwVideoStorageFormat& b)
{
    return a.format.idImageFormat != b.format.idImageFormat || a.format.fieldDominance != b.format.fieldDominance ||
           a.format.dwWidth != b.format.dwWidth || a.format.dwHeight != b.format.dwHeight ||
           a.format.videoConfig != b.format.videoConfig || a.format.dwAttributes != b.format.dwAttributes ||
           a.vcid != b.vcid || a.dwFromProject != b.dwFromProject || a.dRatio != b.dRatio ||
           a.format.dFrameRate != b.format.dFrameRate;
}

// The folder of a path, with its separator.
std::wstring SinkFolderOf(const std::wstring& path)
{
    // "/a/b/c.mov" gives "/a/b/"; a path without a separator gives "/".
    const size_t slash = path.find_last_of(platform::kPathSeparator);
    return slash == std::wstring::npos ? std::wstring(L"/") : path.substr(0, slash + 1);
}

} // namespace

// Gives back the item's file reference and empties its paths. The pointer is nulled, so clearing
// an item twice is harmless.
void ClearRecordItem(tagFENNIXRecordItem& item)
{
    if (item.file) {
        item.file->Release();
        item.file = nullptr;
    }
    item.videoPath.clear();
    item.alphaPath.clear();
}

CFENNIXDiskSinkNode::CFENNIXDiskSinkNode(DiskSinkOwner* owner) : ExecNode(1, static_cast<ULONG>(-1)), m_owner(owner)
{
}

CFENNIXDiskSinkNode::~CFENNIXDiskSinkNode()
{
    // The writer thread has to be gone before the sink is released, since it calls the sink
    // through Notify; Shutdown itself leaves the sink in place.
    Shutdown();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_sink) {
        m_sink->Release();
        m_sink = nullptr;
    }
}

STDMETHODIMP_(void*) CFENNIXDiskSinkNode::ClassCast(const GUID& classId)
{
    if (classId == CLSID_FENNIXDiskSinkNode)
        return this;
    return ExecNode::ClassCast(classId);
}

void CFENNIXDiskSinkNode::DumpDottyLabel(std::ostream& os)
{
    os << "Disk Sink Node\\n0x" << std::hex << reinterpret_cast<uintptr_t>(this) << std::dec;
}

// The chain ends at this node, so there is no buffer to hand on: S_FALSE with a null pointer.
HRESULT CFENNIXDiskSinkNode::GetOutputBuffer(IKQLHwBuffer** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    return S_FALSE;
}

// Holds a reference until the writer thread has dealt with the buffer, which may still be waiting
// for its data. The queue order is the writing order. The event is set under the lock that
// TakeBuffer resets it under, so no arrival is missed.
HRESULT CFENNIXDiskSinkNode::AcceptBuffer(IKQLHwBuffer* buffer, int, int64_t)
{
    if (!buffer)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    buffer->AddRef();
    m_queue.push_back(buffer);
    if (m_bufferEvent)
        SetEvent(m_bufferEvent);
    return S_OK;
}

bool CFENNIXDiskSinkNode::Match(AttrTypeDomain&, ExecNode* upstream, int)
{
    // A domain of 0 accepts every upstream node.
    return m_domain == 0 || upstream->CanProduce(AttrDomain(m_domain));
}

bool CFENNIXDiskSinkNode::Match(AttrTypeComponentFormat&, ExecNode* upstream, int)
{
    // Packed video is matched by one fixed component format; otherwise the channel type comes from
    // the alpha image format when attribute bit 0x200 is set, else from the main one.
    if (KSIsVcIDPacked(m_format.vcid))
        return upstream->CanProduce(AttrComponentFormat(8));
    const GUID& image = (m_format.format.dwAttributes & 0x200) ? m_format.format.idImageFormatAlpha
                                                                 : m_format.format.idImageFormat;
    return upstream->CanProduce(vemtGetChannelTypeFromFormat(image));
}

bool CFENNIXDiskSinkNode::Match(AttrTypeAncillaryData&, ExecNode* upstream, int)
{
    return upstream->CanProduce(m_format.format.dwAncillaryLines ? AttrAD_Present : AttrAD_None);
}

bool CFENNIXDiskSinkNode::Match(AttrTypeColorCompression&, ExecNode* upstream, int)
{
    AttrColorCompression wanted{};
    // A vcid of 1 is the uncompressed case throughout this node, so the wanted attribute keeps its
    // default value.
    if (m_format.vcid != 1)
        wanted.value = KSGuidFromVcID(m_format.vcid);
    return upstream->CanProduce(wanted);
}

void CFENNIXDiskSinkNode::GetOutput(AttrComponentFormat* out)
{
    *out = vemtGetChannelTypeFromFormat(m_format.format.idImageFormat);
}

// ---- the control face

HRESULT CFENNIXDiskSinkNode::Initialize(DWORD, void* parameters)
{
    auto* p = static_cast<tagFENNIXDiskSinkParameters*>(parameters);
    if (!p || !p->format)
        return E_POINTER;
    // A repeated call first lets the thread finish the running recording into the old target,
    // before that target is replaced below. The command is sent without m_lock, which the thread
    // needs to carry it out.
    if (m_threadRuns)
        SendCommand(kCommandStop);
    IKQHwEnumRecordClipListItemsEx* oldTarget = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_domain = 3;
        oldTarget = m_target;
        m_target = nullptr;
    }
    if (oldTarget)
        oldTarget->Release();

    std::wstring path;
    if (p->target) {
        // Peeks at the first item just to learn which folder is recorded to. The second Reset
        // rewinds the list, so that recording begins with that same item.
        p->target->Reset();
        tagFENNIXRecordItem first;
        if (p->target->NextItem(&first) == S_OK)
            path = first.videoPath;
        ClearRecordItem(first);
        p->target->Reset();
    } else if (p->mediaPath) {
        path = p->mediaPath;
    }
    HRESULT hr = SetFormats(&p->format->format, p->format, TRUE);
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // With a record list the path stays empty and OpenWriter takes its files from the items;
        // the peeked path still decides the buffer domain and the folder whose free space is
        // watched.
        m_mediaPath = p->target ? std::wstring() : path;
        if (!path.empty()) {
            m_domain = m_owner->BufferDomainOf(path.c_str());
            m_root = SinkFolderOf(path);
        } else {
            m_root = L"/";
        }
        if (p->target) {
            p->target->AddRef();
            m_target = p->target;
        }
    }
    // A thread left from an earlier call is kept, together with its events.
    if (m_threadRuns)
        return S_OK;

    m_command = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_commandDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Unlike the two command events this one is manual-reset: it stays set until TakeBuffer finds
    // the queue empty.
    m_bufferEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE started = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    hr = (m_command && m_commandDone && m_bufferEvent && started) ? S_OK : E_HANDLE;
    if (SUCCEEDED(hr)) {
        m_thread = std::thread([this, started] { ThreadMain(started); });
        // m_threadRuns is set only once the thread has reported in; StopThread sends its exit
        // command only when that flag is set.
        if (WaitForSingleObject(started, SinkThreadWaitMs) == WAIT_OBJECT_0)
            m_threadRuns = true;
        else
            hr = E_HANDLE;
    }
    if (started)
        CloseHandle(started);
    if (FAILED(hr)) {
        StopThread();
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_target) {
            m_target->Release();
            m_target = nullptr;
        }
    }
    return hr;
}

// The exit command drains the queue and closes the writer before the thread ends. The events are
// closed after the join, because the thread waits on them until its last step. Calling it again,
// or with no thread started, does nothing.
void CFENNIXDiskSinkNode::StopThread()
{
    if (m_threadRuns) {
        SendCommand(kCommandExit);
        m_threadRuns = false;
    }
    if (m_thread.joinable())
        m_thread.join();
    for (HANDLE* h : {&m_command, &m_commandDone, &m_bufferEvent}) {
        if (*h) {
            CloseHandle(*h);
            *h = nullptr;
        }
    }
}

HRESULT CFENNIXDiskSinkNode::Shutdown()
{
    // With the thread gone, nothing else takes buffers or writes, so the rest can be given back.
    StopThread();
    IKQHwFileParser* shared = nullptr;
    DWORD sharedKey = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (IKQLHwBuffer* b : m_queue)
            b->Release();
        m_queue.clear();
        if (m_target) {
            m_target->Release();
            m_target = nullptr;
        }
        // A writer borrowed from the owner goes back to the owner, not through Release; clearing
        // m_writer here keeps the next step from releasing it as well.
        if (m_sharedWriter && m_writer) {
            shared = m_writer;
            sharedKey = m_key;
            m_writer = nullptr;
            m_sharedWriter = false;
        }
        if (m_writer) {
            m_writer->Release();
            m_writer = nullptr;
        }
        m_key = 0;
    }
    // The owner's pool is asked outside the node lock: its own lock comes first.
    if (shared)
        m_owner->ReleaseWriter(sharedKey, &shared);
    return S_OK;
}

// Ties the node to a key and borrows the owner's writer for it, unless a record list supplies the
// files or a writer is already held. An open writer stays in place even when the key changes. If
// no writer can be had, the error is returned but the new key is kept.
HRESULT CFENNIXDiskSinkNode::SetGraphKey(DWORD key)
{
    IKQHwFileParser* previous = nullptr;
    DWORD previousKey = 0;
    bool wanted = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // The shared writer belongs to the key it was taken for: a closed one
        // of another key goes back before this key's is taken.
        if (m_sharedWriter && m_writer && m_key != key && !m_writerOpen) {
            previous = m_writer;
            previousKey = m_key;
            m_writer = nullptr;
            m_sharedWriter = false;
        }
        wanted = !m_target && !m_writer;
        m_key = key;
    }
    if (previous)
        m_owner->ReleaseWriter(previousKey, &previous);
    if (!wanted)
        return S_OK;
    IKQHwFileParser* writer = nullptr;
    const HRESULT hr = m_owner->AcquireWriter(key, &writer);
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // The lock was free during the owner's call, so the conditions are tested again: the key
        // may have changed, or a target or writer may have arrived.
        if (!m_target && !m_writer && m_key == key) {
            m_writer = writer;
            m_sharedWriter = writer != nullptr;
            writer = nullptr;
        }
    }
    // Still set only if the node did not take it, in which case it goes straight back.
    if (writer)
        m_owner->ReleaseWriter(key, &writer);
    return S_OK;
}

HRESULT CFENNIXDiskSinkNode::ReleaseResource(LONG kind, LONG)
{
    IKQHwFileParser* shared = nullptr;
    DWORD key = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Only kind 1 concerns this node, and a writer with an open file is kept. S_OK is returned
        // even when nothing was given back.
        if (kind == 1 && m_sharedWriter && m_writer && !m_writerOpen) {
            shared = m_writer;
            key = m_key;
            m_writer = nullptr;
            m_sharedWriter = false;
        }
    }
    if (shared)
        m_owner->ReleaseWriter(key, &shared);
    return S_OK;
}

// 0 means that no borrowed writer is held.
DWORD CFENNIXDiskSinkNode::SharedWriterKey()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_sharedWriter && m_writer ? m_key : 0;
}

// The queried sink reference is kept until it is replaced or the node is destroyed; a null client
// removes the sink. The cookie is returned with every event, and `period` is the number of frames
// between progress events.
HRESULT CFENNIXDiskSinkNode::SetClient(IUnknown* client, int64_t period, DWORD cookie)
{
    IKQHwAdviseSink* sink = nullptr;
    if (client && FAILED(client->QueryInterface(IID_IKQHwAdviseSink, reinterpret_cast<void**>(&sink))))
        return E_NOINTERFACE;
    IKQHwAdviseSink* old = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        old = m_sink;
        m_sink = sink;
        m_cookie = cookie;
        m_period = period;
    }
    // Released outside the lock, since dropping the last reference can run the client's own code.
    if (old)
        old->Release();
    return S_OK;
}

HRESULT CFENNIXDiskSinkNode::SetState(LONG state, LONG, LONG)
{
    // Stored even for states that send no command, because Notify looks at it.
    const LONG previous = m_request.exchange(state);
    (void)previous;
    // States 0, 5 and 6 all start recording and state 1 stops it. Starting while a run command is
    // in force gives S_FALSE and keeps the statistics.
    if (state == 0 || state == 5 || state == 6) {
        bool running = false;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            running = m_currentCommand == kCommandRun;
        }
        if (running)
            return S_FALSE;
        ResetStatistics();
        return SendCommand(kCommandRun);
    }
    if (state == 1)
        return SendCommand(kCommandStop);
    return S_OK;
}

HRESULT CFENNIXDiskSinkNode::SetFormats(const tagKQHwVideoFormat*, const tagKQHwVideoStorageFormat* storage,
                                        BOOL force)
{
    if (!storage)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!force && !SinkFormatsDiffer(*storage, m_format))
        return S_OK;
    // Tested before anything is stored, so a format without a frame rate leaves the previous one
    // in force.
    if (storage->format.dFrameRate == 0)
        return E_UNEXPECTED;
    // With 10000000 ticks a second, 25 frames a second give 400000 ticks per frame, and 24 give
    // 416666 after truncation. The floor of 1 keeps the frame number division in WriteOneBuffer
    // from dividing by zero.
    m_ticksPerFrame = static_cast<int64_t>(static_cast<double>(m_owner->TicksPerSecond()) / storage->format.dFrameRate);
    if (m_ticksPerFrame <= 0)
        m_ticksPerFrame = 1;
    m_format = *storage;
    // Here dRatio holds a data rate, which is turned into a compression ratio. Setting
    // dwFromProject to 1 afterwards clears the flag, so the stored value is not taken for a data
    // rate again. If the conversion fails, dRatio keeps the value given.
    if (m_format.vcid != 1 && (m_format.dwFromProject & SinkFlagsRateIsDataRate)) {
        double ratio = m_format.dRatio;
        if (SUCCEEDED(KQHWRatioFromDatarate(&m_format.format, m_format.dRatio, &ratio)))
            m_format.dRatio = ratio;
        m_format.dwFromProject = 1;
    }
    return S_OK;
}

HRESULT CFENNIXDiskSinkNode::GetStorageFormat(tagKQHwVideoStorageFormat* format)
{
    if (!format)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *format = m_format;
    return S_OK;
}

HRESULT CFENNIXDiskSinkNode::GetDroppedCount(DWORD* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

// The percentage falls by 10 for each filled buffer waiting to be written: none gives 100, three
// give 70, ten or more give 0. Buffers still waiting for data do not count. Before the first
// written sample it answers zeros and S_FALSE.
HRESULT CFENNIXDiskSinkNode::GetFillLevel(DWORD* percent, DWORD* segment)
{
    if (!percent || !segment)
        return E_POINTER;
    if (!m_writingStarted) {
        *percent = 0;
        *segment = 0;
        return S_FALSE;
    }
    DWORD ready = 0;
    DWORD notReady = 0;
    CountBuffers(&ready, &notReady);
    *percent = 100 - std::min<DWORD>(10 * ready, 100);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *segment = static_cast<DWORD>(m_item.storeRow);
    return S_OK;
}

// Opens the window for recording: samples stamped earlier than `firstSampleTime` are discarded,
// and `frames` counts down with each one accepted, unless it is kUnlimitedFrames. A multiplier of
// zero or less becomes 1.0.
void CFENNIXDiskSinkNode::SetRecordRange(int64_t firstSampleTime, int64_t frames, double rateMultiplier)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_firstSample = firstSampleTime;
    m_framesToWrite = frames;
    m_rateMultiplier = rateMultiplier > 0 ? rateMultiplier : 1.0;
    m_noWait = false;
}

// From here on, arriving samples are discarded. With `noWait` the closing step also drops the
// queued buffers instead of draining them.
void CFENNIXDiskSinkNode::ClearRecordRange(BOOL noWait)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_framesToWrite = 0;
    m_firstSample = kNoFirstSample;
    m_noWait = noWait != FALSE;
}

void CFENNIXDiskSinkNode::GetWriteStatistics(BOOL dump, LONG* writes, LONG* averageMs)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (dump && m_ringIndex >= 0) {
        std::wstring text = L"Statistics for Disk Sink node:\n";
        const LONG count = m_writes < 50 ? m_writes : 50;
        // Once the ring has filled, the oldest entry is the one after the newest. After 120 writes
        // the newest is at index 19, so the listing starts at 20 and wraps round to 19.
        const LONG oldest = m_writes < 50 ? 0 : (m_ringIndex + 1) % 50;
        for (LONG i = 0; i < count; ++i) {
            const StatEntry& e = m_ring[(oldest + i) % 50];
            wchar_t line[160];
            std::swprintf(line, 160, L"- %d: WriteTime(%d msec), NbrReadyBuffer(%d), NbrNotReadyBuffer(%d)\n",
                          static_cast<int>(e.tick), static_cast<int>(e.ms), static_cast<int>(e.ready),
                          static_cast<int>(e.notReady));
            text += line;
        }
        m_owner->PostMessage(text);
        std::fill(std::begin(m_ring), std::end(m_ring), StatEntry{});
        // Dumping empties the ring but leaves the write count and average; another dump needs at
        // least one new write.
        m_ringIndex = -1;
    }
    if (writes)
        *writes = m_writes;
    if (averageMs)
        *averageMs = m_averageMs;
}

// The ring's old entries stay in memory but are out of reach, as an index of -1 blocks the dump
// and the next write starts at 0.
void CFENNIXDiskSinkNode::ResetStatistics()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_writes = 0;
    m_totalMs = 0;
    m_averageMs = 0;
    m_ringIndex = -1;
}

// ---- commands and the writer thread

HRESULT CFENNIXDiskSinkNode::SendCommand(LONG command)
{
    // Hands a command to the writer thread and waits until it has been carried out. S_OK says that
    // it was handled, not that a recording could be opened. It must not be called on the writer
    // thread, for instance from the sink's OnEvent, because that thread alone signals completion.
    if (!m_command || !m_thread.joinable())
        return E_HANDLE;
    // Clears a signal left by a command that finished after its sender had given up waiting.
    ResetEvent(m_commandDone);
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_currentCommand = command;
    }
    if (!SetEvent(m_command))
        return E_FAIL;
    // The thread may be waiting for a buffer instead of a command; this wakes it early.
    SetEvent(m_bufferEvent);
    if (WaitForSingleObject(m_commandDone, SinkCommandWaitMs) != WAIT_OBJECT_0)
        return KQHW_E_COMMAND_TIMEOUT;
    if (command == kCommandExit) {
        if (m_thread.joinable())
            m_thread.join();
    }
    return S_OK;
}

void CFENNIXDiskSinkNode::ThreadMain(HANDLE started)
{
    SetEvent(started);
    bool exit = false;
    while (!exit) {
        // While idle the thread sleeps until a command comes. While recording it only polls, so a
        // command is noticed between two buffers.
        const DWORD wait = WaitForSingleObject(m_command, m_running ? 0 : INFINITE);
        if (wait == WAIT_OBJECT_0) {
            LONG command = 0;
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                command = m_currentCommand;
            }
            if (command == kCommandRun) {
                // A failed start is turned into a stop, so that FinishRecording below clears the
                // queue, the writer and the target.
                if (FAILED(StartRecording())) {
                    std::lock_guard<std::recursive_mutex> guard(m_lock);
                    m_currentCommand = kCommandStop;
                    command = kCommandStop;
                }
            }
            if (command != kCommandRun) {
                if (command != kCommandStop && command != kCommandExit) {
                    std::lock_guard<std::recursive_mutex> guard(m_lock);
                    m_currentCommand = kCommandStop;
                }
                FinishRecording();
                exit = command == kCommandExit;
            }
            m_running = command == kCommandRun;
            // Signalled last, so the sender resumes only after the command's work is complete.
            SetEvent(m_commandDone);
            continue;
        }
        if (!m_running)
            continue;
        HRESULT r = WriteOneBuffer();
        if (r == S_OK)
            r = KQHW_PROGRESS;
        // Discarded samples give S_FALSE and stay silent, as does everything before the first
        // accepted sample.
        if (m_writingStarted && r != S_FALSE)
            Notify(r);
    }
}

HRESULT CFENNIXDiskSinkNode::StartRecording()
{
    m_expected = 0;
    m_expectedSet = false;
    m_expectedWrapped = false;
    m_frameCount = 0;
    HRESULT hr = S_OK;
    if (!m_writerOpen)
        hr = OpenWriter();
    RefreshFreeBytes();
    // An empty record list is not a failed start: the thread runs, and frames are counted without
    // being written.
    return hr == KQHW_S_SEGMENT_DONE ? S_OK : hr;
}

// Writes what is still queued, then closes the file and reports the end. A buffer that cannot be
// written does not stop the drain at once; it ends when more than 500 ms have passed since the
// last S_OK result.
void CFENNIXDiskSinkNode::FinishRecording()
{
    DWORD lastGood = GetTickCount();
    for (;;) {
        bool empty = false;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            empty = m_queue.empty();
        }
        if (empty || m_noWait)
            break;
        const HRESULT r = WriteOneBuffer();
        if (r == S_OK)
            lastGood = GetTickCount();
        else if (GetTickCount() - lastGood > SinkDrainRetryMs)
            break;
        if (m_writingStarted && r != S_FALSE)
            Notify(r == S_OK ? KQHW_PROGRESS : r);
    }
    {
        // Whatever the drain left behind is released unwritten.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (IKQLHwBuffer* b : m_queue)
            b->Release();
        m_queue.clear();
    }
    // Must come before the target is cleared, because CloseWriter uses m_target to finish the
    // current item and report its length.
    CloseWriter();
    IKQHwEnumRecordClipListItemsEx* target = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        target = m_target;
        m_target = nullptr;
        m_domain = 3;
    }
    if (target)
        target->Release();
    // Notify clears this flag when it has already sent the final S_OK, so the client hears of the
    // end just once.
    if (m_writingStarted) {
        Notify(S_OK);
        m_writingStarted = false;
    }
}

// Opens the place for the next frames: the next item of the record list, or the single media file.
// The call to CloseWriter first completes the previous item and keeps the path. The end of the
// list is told by KQHW_S_SEGMENT_DONE, not by an error.
HRESULT CFENNIXDiskSinkNode::OpenWriter()
{
    CloseWriter(true);
    IKQHwEnumRecordClipListItemsEx* target = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        target = m_target;
        if (target)
            target->AddRef();
    }
    if (target) {
        tagFENNIXRecordItem item;
        const HRESULT next = target->NextItem(&item);
        target->Release();
        if (next != S_OK) {
            ClearRecordItem(item);
            return FAILED(next) ? next : KQHW_S_SEGMENT_DONE;
        }
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        ClearRecordItem(m_item);
        m_item = std::move(item);
        if (m_item.openEnded) {
            // An open-ended item starts at the present frame and runs to kUnlimitedFrames.
            // Subtracting the frame count keeps first plus count from overflowing in the range
            // tests.
            m_segmentFirst = m_frameCount;
            m_segmentCount = kUnlimitedFrames - m_frameCount;
        } else {
            m_segmentFirst = m_item.relativeStart;
            m_segmentCount = m_item.info.duration;
        }
        m_segmentOpen = m_item.file != nullptr;
        m_writerOpen = true;
        return m_segmentOpen ? S_OK : E_NOINTERFACE;
    }
    std::wstring path;
    tagKQHwVideoStorageFormat format;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        path = m_mediaPath;
        format = m_format;
    }
    // With nothing to open this still succeeds; WriteFrame then answers E_NOINTERFACE for each
    // frame, because m_writerOpen stays false.
    if (path.empty() || !m_writer)
        return S_OK;
    if (format.vcid == 0)
        return KQHW_E_NO_COMPRESSION;
    GUID compression = GUID_NULL;
    double ratio = 1.0;
    if (format.vcid != 1) {
        compression = KSGuidFromVcID(format.vcid);
        ratio = format.dRatio;
    }
    tagKQHwVideoFormat video = format.format;
    if (video.dwAttributes & 0x200)
        video.idImageFormat = video.idImageFormatAlpha;
    const BOOL compressed = format.vcid != 1;
    HRESULT hr = m_writer->Open(path.c_str(), KQHW_OPEN_CREATE, &video, compressed, FALSE, compression, 0,
                                format.vcid, ratio, -1, FALSE, 0);
    // The file is created first and then opened again for appending, the mode in which the frames
    // are written.
    if (SUCCEEDED(hr)) {
        m_writer->Close();
        hr = m_writer->Open(path.c_str(), KQHW_OPEN_APPEND, &video, compressed, FALSE, compression, 0, format.vcid,
                            ratio, -1, FALSE, 0);
    }
    if (FAILED(hr)) {
        m_writer->Close();
        return hr;
    }
    m_writerOpen = true;
    m_frameBytes = 0;
    KQHWComputeBufferSize(static_cast<LONG>(video.dwWidth), static_cast<LONG>(video.dwHeight), video.idImageFormat,
                          &m_frameBytes);
    RefreshFreeBytes();
    int64_t reserve = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        reserve = m_framesToWrite;
    }
    // Without a known length, room is reserved for half the free space. 80 GB free at 4 MB a frame
    // is 20000 frames, so 10000 are reserved. If the free space is unknown, nothing is reserved.
    if (reserve == kUnlimitedFrames || reserve == 0) {
        const ULONGLONG freeBytes = m_freeBytes;
        reserve = (m_frameBytes && freeBytes != ~0ull) ? static_cast<int64_t>(freeBytes / m_frameBytes / 2) : 0;
    }
    if (reserve > 0)
        m_writer->ReserveFrames(0, reserve);
    return S_OK;
}

// Closes the single file, or finishes the current list item and writes its frame count back to the
// list. `keepPath` is for OpenWriter, which still needs the path afterwards.
void CFENNIXDiskSinkNode::CloseWriter(bool keepPath)
{
    IKQHwEnumRecordClipListItemsEx* target = nullptr;
    tagFENNIXRecordItem item;
    bool segment = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!keepPath)
            m_mediaPath.clear();
        if (!m_target) {
            if (m_writerOpen && m_writer)
                m_writer->Close();
        } else if (m_segmentOpen) {
            target = m_target;
            target->AddRef();
            // The item is moved out under the lock so that the file and list calls can run without
            // it; m_item is left empty, and its file is now released through the local copy.
            item = std::move(m_item);
            m_item = tagFENNIXRecordItem{};
            segment = true;
        }
        m_segmentOpen = false;
        m_writerOpen = false;
    }
    if (segment) {
        // Writing is finished before the count is read; the 64-bit count is then stored as a low
        // and a high word. An open segment always has a file, since OpenWriter sets the flag from
        // that pointer.
        item.file->FinishWrite(FALSE);
        ULONGLONG frames = 0;
        item.file->GetFrameCount(&frames);
        item.info.words[0] = static_cast<DWORD>(frames);
        item.info.words[1] = static_cast<DWORD>(frames >> 32);
        target->UpdateItem(&item);
        target->Release();
    }
    ClearRecordItem(item);
}

void CFENNIXDiskSinkNode::CountBuffers(DWORD* ready, DWORD* notReady)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *ready = 0;
    *notReady = 0;
    for (IKQLHwBuffer* b : m_queue)
        ++*(SinkIsPending(b) ? notReady : ready);
}

double CFENNIXDiskSinkNode::FramePeriodMs()
{
    const double rate = m_format.format.dFrameRate > 0 ? m_format.format.dFrameRate : 30.0;
    return 1000.0 / rate;
}

// Returns the head of the queue once its data is there; the caller takes over the reference. Only
// the head is looked at, so a pending buffer holds back finished ones behind it and the order is
// kept. Null means that the queue stayed empty, a command is waiting, or the head was still
// pending after about a second.
IKQLHwBuffer* CFENNIXDiskSinkNode::TakeBuffer()
{
    // A quarter of the frame period: at 25 frames a second the period is 40 ms and the step 10 ms.
    const DWORD step = std::max<DWORD>(1, static_cast<DWORD>(FramePeriodMs() / 4));
    bool waitedEmpty = false;
    DWORD waited = 0;
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            if (!m_queue.empty()) {
                IKQLHwBuffer* head = m_queue.front();
                if (!SinkIsPending(head)) {
                    m_queue.pop_front();
                    return head;
                }
            } else {
                if (waitedEmpty || !m_running)
                    return nullptr;
                ResetEvent(m_bufferEvent);
            }
        }
        bool empty = false;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            empty = m_queue.empty();
        }
        if (empty) {
            waitedEmpty = true;
            WaitForSingleObject(m_bufferEvent, SinkBufferWaitMs);
            // A command woke the wait: let the thread take it.
            if (WaitForSingleObject(m_command, 0) == WAIT_OBJECT_0) {
                // Testing the auto-reset event has just consumed it, so it is set again for
                // ThreadMain to see.
                SetEvent(m_command);
                return nullptr;
            }
            continue;
        }
        if (waited >= SinkBufferWaitMs)
            return nullptr;
        Sleep(step);
        waited += step;
    }
}

// Takes one buffer through the recording window, its status check and WriteFrame, and releases it
// on every path. The frame is deducted from the remaining count on acceptance, so a sample that
// later fails still uses one up.
HRESULT CFENNIXDiskSinkNode::WriteOneBuffer()
{
    IKQLHwBuffer* buffer = TakeBuffer();
    if (!buffer)
        return KQHW_E_NO_CAPTURE_BUFFER;
    uint64_t time = 0;
    buffer->GetTimeStamp(&time);
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        const bool discard = m_firstSample == kNoFirstSample || static_cast<int64_t>(time) < m_firstSample ||
                             m_framesToWrite <= 0;
        if (discard) {
            buffer->Release();
            return S_FALSE;
        }
        if (m_framesToWrite != kUnlimitedFrames)
            --m_framesToWrite;
    }
    if (!m_writingStarted) {
        char line[128];
        std::snprintf(line, sizeof line, "%d CFENNIXDiskSinkNode::DiscardHwBuffer() First sample time is %llu\n",
                      static_cast<int>(GetTickCount()), static_cast<unsigned long long>(time));
        OutputDebugStringA(line);
        m_writingStarted = true;
    }
    const HRESULT status = buffer->GetStatus();
    if (status != S_OK) {
        // Only these statuses leave a message with the owner; any other status is simply returned,
        // and none of these buffers is written.
        if (status == KQHW_S_BUFFER_DROPPED || status == KQHW_S_SEGMENT_STARTED)
            m_owner->AddErrorMessage(SinkErrorDroppedSamples, status);
        else if (status == KQHW_E_INVALID_CAPTURE_DATA)
            m_owner->AddErrorMessage(SinkErrorInvalidData, status);
        buffer->Release();
        return status;
    }
    // Turns the time stamp into a frame number. At 400000 ticks per frame, time 4000000 is frame
    // 10; a rate multiplier of 2 halves the divisor and makes it frame 20.
    const double perFrame = static_cast<double>(m_ticksPerFrame) / m_rateMultiplier;
    const auto number = static_cast<int64_t>(static_cast<double>(time) / (perFrame > 0 ? perFrame : 1.0));
    const HRESULT hr = WriteFrame(buffer, number);
    buffer->Release();
    return hr;
}

// Checks disk space and sequence, picks the file, writes the frame and moves to the next list item
// when this one is full. The number from the time stamp serves only to detect gaps; the place in
// the file comes from the frame count or from the file itself.
HRESULT CFENNIXDiskSinkNode::WriteFrame(IKQLHwBuffer* buffer, int64_t number)
{
    unsigned char* data = nullptr;
    ULONG size = 0;
    if (FAILED(buffer->GetImageData(&data, &size)) || !data)
        return E_UNEXPECTED;
    const ULONGLONG freeBytes = m_freeBytes;
    // Keeps 4096 bytes of margin above the frame. All bits set means the free space is unknown,
    // and the test is skipped.
    if (freeBytes != ~0ull && freeBytes < static_cast<ULONGLONG>(size) + 4096) {
        m_owner->AddErrorMessage(SinkErrorDiskFull, STG_E_MEDIUMFULL);
        return STG_E_MEDIUMFULL;
    }
    const auto frame = static_cast<DWORD>(number);
    HRESULT gap = S_OK;
    if (!m_expectedSet) {
        m_expected = frame;
        m_expectedSet = true;
    } else if (frame != m_expected || m_expectedWrapped) {
        // A frame that went missing upstream: the later frames are still
        // good, so the sequence picks up at this one and the gap is told.
        // An older frame than expected comes late and is not written.
        if (static_cast<LONG>(frame - m_expected) < 0 && !m_expectedWrapped)
            return KQHW_S_DROPPED_SAMPLES;
        gap = KQHW_S_DROPPED_SAMPLES;
        m_expectedWrapped = false;
    }
    // Moved on before the write, so a failed write does not make the next frame look like a gap.
    // With 10 expected, frame 12 reports a gap and 13 is expected next, while frame 8 is refused
    // as late.
    m_expected = frame + 1;
    if (m_expected == 0)
        m_expectedWrapped = true;
    if (gap != S_OK)
        Notify(gap);

    IKQHwFileParser* writer = nullptr;
    int64_t filePosition = 0;
    bool inSegment = true;
    bool segmentFirst = false;
    bool segmentLast = false;
    const int64_t count = m_frameCount;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_target) {
            // An item starting at 100 with 50 frames takes counts 100 to 149, and count 100 goes
            // to position 0 of its file. A frame outside the range is not written but still
            // counted, so a later start is reached in time.
            inSegment = m_segmentOpen && count >= m_segmentFirst && count < m_segmentFirst + m_segmentCount;
            if (inSegment) {
                writer = m_item.file;
                filePosition = count - m_segmentFirst;
                segmentFirst = filePosition == 0;
                segmentLast = count == m_segmentFirst + m_segmentCount - 1;
            }
        } else {
            writer = m_writerOpen ? m_writer : nullptr;
        }
        if (writer)
            writer->AddRef();
    }
    HRESULT hr = S_OK;
    if (inSegment) {
        if (!writer)
            return E_NOINTERFACE;
        ULONGLONG frames = 0;
        if (!m_target) {
            // The single file is always appended to, at whatever length it has now.
            writer->GetFrameCount(&frames);
            filePosition = static_cast<int64_t>(frames);
        }
        // The first frame tells the file its codec, taken from the buffer itself, before any data
        // is written.
        if (filePosition == 0 && buffer->IsCompressed()) {
            GUID codec{};
            buffer->GetCodec(&codec);
            writer->SetCompression(codec, 0, m_format.vcid, m_format.dRatio);
        }
        tagKQHwFrameDesc desc{};
        desc.buffer = data;
        desc.capacity = size;
        desc.payload = size;
        LARGE_INTEGER before{};
        LARGE_INTEGER after{};
        QueryPerformanceCounter(&before);
        hr = writer->WriteFrames(filePosition, &desc, 1, FALSE, TRUE, nullptr);
        QueryPerformanceCounter(&after);
        writer->Release();
        // A failed write returns before the frame count advances, so the next frame takes the same
        // position.
        if (FAILED(hr)) {
            const bool full = hr == SinkDiskFullWin32 || hr == STG_E_MEDIUMFULL;
            m_owner->AddErrorMessage(full ? SinkErrorDiskFull : SinkErrorWriteFailed, hr);
            return hr;
        }
        const int64_t tps = m_owner->TicksPerSecond() > 0 ? m_owner->TicksPerSecond() : 1;
        const auto ms = static_cast<LONG>((after.QuadPart - before.QuadPart) * 1000 / tps);
        DWORD ready = 0;
        DWORD notReady = 0;
        CountBuffers(&ready, &notReady);
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_totalMs += ms;
        ++m_writes;
        m_averageMs = static_cast<LONG>(m_totalMs / m_writes);
        m_ringIndex = m_ringIndex < 0 ? 0 : (m_ringIndex + 1) % 50;
        m_ring[m_ringIndex] = {GetTickCount(), static_cast<DWORD>(ms), ready, notReady};
    }
    if (m_target && inSegment) {
        // The last frame is tested first, so a one-frame segment is reported as done rather than
        // started.
        if (segmentLast)
            hr = KQHW_S_SEGMENT_DONE;
        else if (segmentFirst)
            hr = KQHW_S_SEGMENT_STARTED;
    }
    ++m_frameCount;
    bool nextSegment = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Tested after the count has advanced, so the next item is opened right after the last
        // frame of this one. Open-ended items never move on. After the end of the list no segment
        // is open, and further frames are only counted.
        nextSegment = m_target && m_segmentOpen && !m_item.openEnded && m_frameCount >= m_segmentFirst + m_segmentCount;
    }
    if (nextSegment)
        OpenWriter();
    // Brings the figure up to date for the space check on the next frame.
    RefreshFreeBytes();
    return hr;
}

void CFENNIXDiskSinkNode::RefreshFreeBytes()
{
    std::wstring root;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        root = m_root;
    }
    m_freeBytes = root.empty() ? ~0ull : m_owner->FreeBytes(root);
}

// Copies the client's settings under the lock and calls the sink outside it with its own
// reference, so SetClient can replace the sink meanwhile. It runs on the writer thread, so a slow
// sink delays writing.
void CFENNIXDiskSinkNode::Notify(HRESULT code)
{
    IKQHwAdviseSink* sink = nullptr;
    DWORD cookie = 0;
    int64_t period = 0;
    int64_t framesLeft = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        sink = m_sink;
        if (sink)
            sink->AddRef();
        cookie = m_cookie;
        period = m_period;
        framesLeft = m_framesToWrite;
    }
    if (!sink)
        return;
    const int64_t count = m_frameCount;
    const auto send = [&](HRESULT c) {
        // The sink gets twice the frame count, split into a low and a high word: 150 frames are
        // sent as 300 and 0.
        const auto position = static_cast<uint64_t>(count * 2);
        sink->OnEvent(static_cast<DWORD>(c), static_cast<DWORD>(position), static_cast<DWORD>(position >> 32), cookie);
    };
    bool report = true;
    // A missing buffer is not reported while state 11 is requested. Progress goes out once per
    // period: with 25, at frames 25, 50 and so on; a period of 0 turns it off.
    if (code == KQHW_E_NO_CAPTURE_BUFFER)
        report = m_request != 11;
    else if (code == KQHW_PROGRESS)
        report = period > 0 && count % period == 0;
    if (report) {
        // A segment change is preceded by a progress event regardless of the period, so the client
        // has the current position first.
        if (code == KQHW_S_SEGMENT_STARTED || code == KQHW_S_SEGMENT_DONE)
            send(KQHW_PROGRESS);
        send(code);
        // The last segment is done and no frames remain, so the end is reported now; clearing the
        // flag keeps FinishRecording from reporting it again.
        if (code == KQHW_S_SEGMENT_DONE && framesLeft <= 0) {
            send(S_OK);
            m_writingStarted = false;
        }
    }
    sink->Release();
}

} // namespace fennix
