// The event ring and its catalogue. Recording reads the clock, takes its
// entry with one atomic increment and stores six fields; formatting is left
// to the dump.
#include <fennix/debug_log.h>

#include <platform/debug_output.h>
#include <platform/thread.h>

#include <chrono>
#include <cstdio>

namespace fennix {

// Keeps a fixed ring of trace events that any thread can add to, plus the table that gives event
// codes their text. A caller, often a CFENNIXLogScope that records a begin and an end, passes a
// code to AddEvent, which drops it unless it shares a bit with the current mask. The mask moves
// through a fixed cycle of categories, and MarkDumped starts the numbering afresh after a dump. In
// the table an id without its category bits must equal its row index: 0x1002D stands at index
// 0x2D, which is 45. A new row therefore goes where its number says, and later ids shift with it.
const tagFENNIXEventInfo EventInfo[kEventInfoRows] = {
    {0, "Error: Invalid Event!", L"Value = %d"},
    {0xFC001, "Log Overflow:", L" num events = %d"},
    {0xFC002, "Restart Call Stack", L"Bogus %d"},
    {0x04003, "ParseExpression()", L""},
    {0x04004, "ParseSourceExpression()", L"[level %d]"},
    {0x04005, "ParseNoClipExpression()", L""},
    {0x04006, "ParseNotRenderedClipExpression()", L"[level %d]"},
    {0x04007, "ParseEffectExpression()", L"[level %d]"},
    {0x04008, "ParseExpressionTree()", L"[level %d]"},
    {0x04009, "HwControl::Flush", L"(client=%d,...)"},
    {0x0400A, "HwControl::FlushAll()", L""},
    {0x0400B, "GraphCtrl::AttachToOutputGraphAndSetup", L""},
    {0x0400C, "GraphCtrl::CleanupAndDetachOutputGraph", L""},
    {0x0400D, "Playlist constructor", L""},
    {0x0400E, "Playlist destructor", L"Num nodes = %d"},
    {0x0400F, "PlaylistMgr constructor", L""},
    {0x04010, "PlaylistMgr destructor", L""},
    {0x04011, "NumStreams", L" = %d"},
    {0x04012, "RTStatus", L" = %x"},
    {0x04013, "SoftwareOnly", L" = %d"},
    {0x04014, "Effect Name:", L" = %S"},
    {0x04015, "Alpha Required:", L" = %d"},
    {0x04016, "HwControl::Flush(...", L"start=%d,...)"},
    {0x04017, "HwControl::Flush(...", L"duration=%d)"},
    {0x04018, "ParseInvalidPlaylistExpression()", L""},
    {0x08019, "CompileStreams()", L""},
    {0x0801A, "ClipMngr::CompileLists()", L""},
    {0x0801B, "CompileLists - dirty client:", L" %d"},
    {0x0801C, "CompileLists - ActiveClip:", L" %d"},
    {0x0801D, "CompileLists - OldActiveClips.", L"GetSize() = %d"},
    {0x0801E, "CompileLists - NonActiveClip:", L" %d"},
    {0x0801F, "CompileLists - InActiveClips.", L"GetSize() = %d"},
    {0x08020, "CompileLists - Old Start", L" = %d"},
    {0x08021, "CompileLists - Old End", L" = %d"},
    {0x08022, "CompileLists - New Start", L" = %d"},
    {0x08023, "CompileLists - New End", L" = %d"},
    {0x10024, "CFENNIXPlayer::SetTime()", L" Seq field #%d"},
    {0x10025, "CFENNIXPlayer::RenderSample()", L" Seq field #%d"},
    {0x10026, "ExecuteSingleFrame hit error ", L"%x"},
    {0x10027, "CFENNIXPlayer::ReadyResourcesVector()", L" Seq field #%d"},
    {0x10028, "DecoderNode::ReadyResources()", L" Seq field #%d"},
    {0x10029, "EncoderNode::ReadyResources()", L" Seq field #%d"},
    {0x1002A, "CFormatCvtr::ReadyResources()", L" Seq field #%d"},
    {0x1002B, "HWEffectNode::ReadyResources()", L" Seq field #%d"},
    {0x1002C, "SWEffectNode::ReadyResources()", L" Seq field #%d"},
    {0x1002D, "SourceNode::ReadyResources()", L" Seq field #%d"},
    {0x1002E, "DecoderNode::Execute()", L" Seq field #%d"},
    {0x1002F, "EncoderNode::Execute()", L" Seq field #%d"},
    {0x10030, "CFormatConverter::Execute()", L" Seq field #%d"},
    {0x10031, "HWEffectNode::Execute()", L" Seq field #%d"},
    {0x10032, "SWEffectNode::Execute()", L" Seq field #%d"},
    {0x10033, "SourceNode::Execute()", L" Seq field #%d"},
    {0x10034, "ReadyResources returned", L" %d"},
    {0x10035, "CFENNIXPlayr::UpdateDisplayFromTime()", L" Seq field #%d"},
    {0x10036, "CFENNIXPlayer::PreLoadBuffers()", L" Seq field #%d"},
    {0x10037, "CFENNIXPlayer::PlaybackRun()", L""},
    {0x10038, "Plyr::PlaybackRun next sample:", L" %d"},
    {0x10039, "Plyr::PlybckRun workahead start sleep", L" %d"},
    {0x1003A, "Plyr::PbkRun state != stop|play|proll", L" sleep %d ms"},
    {0x1003B, "Plyr::PlybckRun preroll < 5 bufs", L" sleep %d ms"},
    {0x1003C, "Plyr::ProcDropSamp samples dropped:", L" %d"},
    {0x1003D, "Plyr::ProcDropSamp samples displayed:", L" %d"},
    {0x1003E, "Plyr::ProcDropSamp samples queued:", L" %d"},
    {0x1003F, "Plyr::ProcDropSamp current sample:", L" %d"},
    {0x10040, "SourceNode::GetBuffer()", L""},
    {0x10041, "SourceNode::GetBuffer - output node hr", L"=%d"},
    {0x10042, "SourceNode::GetBuffer - returned buf", L"=0x%08x"},
    {0x10043, "CFENNIXStreamMngr::GetSample()", L" Seq field #%d"},
    {0x20044, "CFENNIXDisplay|SetEvent(m_hSampleIsPresent)", L" %d)"},
    {0x20045, "CFENNIXDisplay|ResetEvent(m_hSampleIsPresent)", L" = %d)"},
    {0x20046, "CFENNIXDisplay|GetIncBuff calling ResetEvent", L""},
    {0x20047, "CFENNIXDisplay|DisplayBufferDirect()", L" Seq field #%d"},
    {0x20048, "CFENNIXDisplay|QueueBufferAndDisplayHead()", L" Seq field #%d"},
    {0x20049, "CFENNIXDisplay|DisplayBufferFromGPUQueue()", L" Seq field #%d"},
    {0x2004A, "CFENNIXDisplay|BufferImageOnGPU()", L" Seq field #%d"},
    {0x2004B, "CFENNIXDisplay|AcceptBuffer()", L" Seq field #%d"},
    {0x2004C, "CFENNIXDisplay|SyncWithExternalMonitor()", L" in_llCallerSampleId %d"},
    {0x2004D, "CFENNIXDisplay|SyncWithExternalMonitor()", L" sleep %d msec"},
    {0x2004E, "CFENNIXDisplay|DispatchBufferToViewer()", L" LHAL Sample %d"},
    {0x2004F, "CFENNIXDisplay|DispatchBufferToViewer()", L" UHAL Sample %d"},
    {0x20050, "CFENNIXDisplay|GetIncomingBuffer()", L" Nbr queued %d"},
    {0x20051, "CFENNIXDisplay|UpdateDisplay()", L""},
    {0x20052, "CFENNIXDisplay|UpdateDisplay() sleep ", L" %d ms"},
    {0x20053, "CFENNIXDisplay|DispatchBufferToViewer()", L" in_bDisplayImage = %d"},
    {0x20054, "CFENNIXDisplay|WaitForNextSampleInterval()", L" sleep(%d)"},
    {0x20055, "CFENNIXDisplay|GetIncomingBuffer()", L""},
    {0x20056, "CFENNIXDisplay|SetState(Reset)", L""},
    {0x40057, "CFENNIXPlayer|ProcessVideoInputState()", L" Signal absent"},
    {0x40058, "CFENNIXPlayer|ProcessVideoInputState()", L" Signal present"},
    {0x40059, "CFENNIXPlayer|CaptureGraphRun()", L" State Stop, l_hr = %d"},
    {0x4005A, "CFENNIXPlayer|CaptureGraphRun()", L" State Reset, l_hr = %d"},
    {0x4005B, "CFENNIXPlayer|CaptureGraphRun()", L" State PrePlay, l_hr = %d"},
    {0x4005C, "CFENNIXPlayer|CaptureGraphRun()", L" State Play, l_hr = %d"},
    {0x4005D, "CFENNIXPlayer|CaptureGraphRun()", L" State PreRoll, l_hr = %d"},
    {0x4005E, "CFENNIXPlayer::CaptureGraphRun()", L""},
    {0x4005F, "CaptureGraphRun - Start while()", L" l_fVideoInStarted %d"},
    {0x40060, "CFENNIXDiskSinkNode::ProcessStopState()", L" Write done, advise S_OK"},
    {0x40061, "CaptureGraphRun - State >> Stop", L" l_fVideoInStarted %d"},
    {0x40062, "CaptureGraphRun - State >> Reset", L" l_fVideoInStarted %d"},
    {0x40063, "CaptureGraphRun - State >> PrePlay", L" l_fVideoInStarted %d"},
    {0x40064, "CaptureGraphRun - Err in PrePlay;", L" prev state = %d"},
    {0x40065, "CaptureGraphRun - State >> Play", L" l_fVideoInStarted %d"},
    {0x40066, "CaptureGraphRun - State >> PreRoll", L" l_fVideoInStarted %d"},
    {0x40067, "CaptureGraphRun - State >> Default!!", L" l_fVideoInStarted %d"},
    {0x40068, "ProcessCapturePrePlayState()", L" l_pfVideoInStarted %d"},
    {0x40069, "PCapPrePlayState - error in Execute:", L" 0x%x"},
    {0x4006A, "ProcessVideoInputState()", L" (*io_peCurrentState %d)"},
    {0x4006B, "VideoInputPresent returned ", L"%d"},
    {0x4006C, "ExecuteCaptureNodes()", L""},
    {0x4006D, "ExecuteSingleFrame() returned ", L"%d"},
    {0x4006E, "CFENNIXVideoInputNode::ReadyResources()", L""},
    {0x4006F, "CFENNIXVideoInputNode::Execute()", L""},
    {0x40070, "CFENNIXDiskSinkNode::WriteSampleToDisk() ", L"%d"},
    {0x40071, "CFENNIXDiskSinkNode::WriteSampleToDisk() ", L"%d"},
    {0x80072, "CFENNIXPlayer|ExecuteSingleFrame()", L" Seq field #%d"},
    {0x80073, "CFENNIXPlayer|ExecuteVector()", L" Field #%d"},
    {0x80074, "CFENNIXPlayer|Execute node", L" %s"},
    {0x80075, "CFENNIXPlayer|Execute no resource", L" %s"},
    {0x76, "Error: last event!", L"Value = %d"},
};

namespace {

// One stop in the mask cycle: the mask itself and the name shown for it.
struct MaskStep {
    const wchar_t* name;
    DWORD mask;
};

// The order here is the order in which the masks are stepped through. MaskAfter relies on the last
// entry being the one that wraps back to the first.
constexpr MaskStep kMaskSteps[] = {
    {L"Parsing", kEventParsing}, {L"Streams", kEventStreams}, {L"Playback", kEventPlayback},
    {L"Display", kEventDisplay}, {L"Capture", kEventCapture}, {L"NodeExec", kEventNodeExec},
    {L"All", All_Events},
};

// The steady clock never runs backwards, so adjusting the system time cannot distort the distance
// between events. The result counts the clock's own period, so whoever formats it needs the
// matching frequency: with a nanosecond period that is 1000000000 ticks per second.
ULONGLONG TraceTime()
{
    return static_cast<ULONGLONG>(std::chrono::steady_clock::now().time_since_epoch().count());
}

} // namespace

// Zeroes the ring and then checks every row of the table against its position. A misplaced row is
// only reported to the debug output; construction goes on and the log stays usable.
CFENNIXDebugLog::CFENNIXDebugLog() : m_entries{}
{
    for (int i = 0; i < kEventInfoRows; ++i) {
        // The first test strips the category and begin/end bits and compares the rest with the
        // index, so id 0x04009 passes at index 9 and fails at index 10. It also catches a table
        // with too few initialisers, since the rows left over have id 0. The second test refuses
        // an id that already has a begin or end bit, because a log scope adds those bits when it
        // records.
        if ((EventInfo[i].EventID & ~(All_Events | kEventBegin | kEventEnd)) != static_cast<DWORD>(i) ||
            (EventInfo[i].EventID & (kEventBegin | kEventEnd)) != 0) {
            char text[128];
            std::snprintf(text, sizeof text,
                          "HALDebug initialization error: (EventInfo[%d].EventID & ~All_Events) != %d\n", i, i);
            OutputDebugStringA(text);
        }
    }
}

CFENNIXDebugLog& CFENNIXDebugLog::Instance()
{
    // A local static is built on the first call, and the language makes that safe when several
    // threads arrive at once. The table check in the constructor thus runs once for this instance.
    static CFENNIXDebugLog ring;
    return ring;
}

// Records one event without taking a lock. Event 0 has no bits to share with the mask and is never
// recorded. The data pointer is stored as it is and not followed here, so the object behind it
// need not outlive the entry.
void CFENNIXDebugLog::AddEvent(DWORD event, LONG value, const void* data)
{
    // One common bit is enough to pass. The relaxed load means a thread may go by the old mask for
    // a moment after a change.
    if ((event & m_mask.load(std::memory_order_relaxed)) == 0)
        return;
    // The time is read before the number is taken. If thread A reads 100, thread B reads 101 and B
    // takes its number first, the ring holds 101 before 100, so neighbouring entries can differ by
    // a small negative time.
    const ULONGLONG time = TraceTime();
    // fetch_add returns the count before the increment, so adding 1 numbers the first event after
    // a dump as 1. The atomic step gives concurrent callers different numbers, and relaxed order
    // is enough for that.
    const LONG n = m_eventCount.fetch_add(1, std::memory_order_relaxed) + 1;
    Entry& e = m_entries[EntryNumberOf(n)];
    e.time = time;
    e.event = event;
    e.value = value;
    e.data = data;
    e.thread = GetCurrentThreadId();
}

// Finds the mask among the steps and returns the one after it. Parsing matches at 0 and gives
// Streams; NodeExec matches at 5 and gives All at 6.
DWORD CFENNIXDebugLog::MaskAfter(DWORD mask, const wchar_t** name)
{
    size_t next = 0;
    // The last step is left out of the search, so next stays 0 for All, just as it does for a mask
    // that is not in the list. Both cases go back to Parsing, and the index cannot run past the
    // end.
    for (size_t i = 0; i + 1 < std::size(kMaskSteps); ++i) {
        if (kMaskSteps[i].mask == mask)
            next = i + 1;
    }
    // The name points to a string literal, so nobody has to copy or free it.
    if (name)
        *name = kMaskSteps[next].name;
    return kMaskSteps[next].mask;
}

// Moves the live mask one step on and returns the new name. MaskAfter only computes, so the change
// takes effect with the store of the mask; the name follows in a second store.
const wchar_t* CFENNIXDebugLog::NextMask()
{
    const wchar_t* name = nullptr;
    const DWORD mask = MaskAfter(Mask(), &name);
    m_mask.store(mask, std::memory_order_relaxed);
    m_maskName.store(name, std::memory_order_relaxed);
    return name;
}

// Call this after the dump has been written, because the event count it resets is what tells a
// dump how many entries are valid.
void CFENNIXDebugLog::MarkDumped()
{
    ++m_dumpNumber;
    // The entries themselves are not cleared. New events overwrite them from the first number on,
    // and the count alone separates new from old.
    m_eventCount.store(0, std::memory_order_relaxed);
}

// Records the begin event now and the matching end event on destruction, so every way out of the
// enclosing block is covered. The log is held by reference and must outlive the scope.
CFENNIXLogScope::CFENNIXLogScope(DWORD event, LONG value, const void* data, CFENNIXDebugLog& log)
    : m_event(event), m_data(data), m_log(log)
{
    if (m_log.IsEnabled())
        m_log.AddEvent(m_event | kEventBegin, value, m_data);
}

CFENNIXLogScope::~CFENNIXLogScope()
{
    // Asked again rather than remembered from the constructor: if the log was switched on or off
    // in between, one half of the pair is absent, and a reader of the ring has to cope with that.
    // The end event carries the value 0.
    if (m_log.IsEnabled())
        m_log.AddEvent(m_event | kEventEnd, 0, m_data);
}

} // namespace fennix
