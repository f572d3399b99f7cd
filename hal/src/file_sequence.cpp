/*
 * Keeps numbered image files as sequences, tracks which frames exist, and opens frame files ahead
 * of use on worker threads. A caller gets a sequence from the registry and calls PreloadFrames,
 * which checks the files, resets the preload cursor and wakes the workers. Each worker picks a
 * sequence with frames left, takes one frame number and opens it into the slot that OpenFrameFile
 * later answers from. The manager object creates, suspends, resumes and ends the one registry of
 * the process. Where both are needed, the registry's lock is taken before a sequence's lock, never
 * the other way round.
 */
#include "file_sequence.h"

#include "module_state.h"
#include "video_file_parser.h"

#include <corbel/class_factory.h>
#include <corbel/file_sequence.h>
#include <kestral/threads.h>
#include <platform/sync.h>

#include <algorithm>
#include <cwctype>
#include <new>
#include <sys/stat.h>

namespace zandor {
namespace {

// Follows symbolic links, as stat does; a directory or device of that name does not count as a
// frame.
bool RegularFileExists(const std::string& nativePath)
{
    struct stat st;
    return ::stat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Atomic because worker threads load it while another thread may replace it.
std::atomic<FileCheck> g_fileCheck{RegularFileExists};

std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

// The caller must hold RegistryLock for as long as it uses the returned reference.
std::shared_ptr<CFileSequenceRegistry>& Registry()
{
    static std::shared_ptr<CFileSequenceRegistry> registry;
    return registry;
}

// Expects the dot in the extension and ignores case, so ".DPX" matches. For other extensions the
// result is null: such frames can still be opened and preloaded, but ReadFrameFormat refuses them.
FrameHeaderReader ReaderOfExtension(const std::wstring& extension)
{
    std::wstring lower = extension;
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    if (lower == L".dpx")
        return static_cast<FrameHeaderReader>(ReadDpxHeader);
    if (lower == L".cin")
        return static_cast<FrameHeaderReader>(ReadCineonHeader);
    return nullptr;
}

// A frame not checked yet counts as present until its check fails.
constexpr bool Present(HRESULT status)
{
    return status == S_OK || status == E_PENDING;
}

} // namespace

// Null brings the normal check back.
void SetFileCheckForTesting(FileCheck check)
{
    g_fileCheck = check ? check : RegularFileExists;
}

// Returns a counted copy, so the registry outlives a Term that runs while the caller still uses
// it. Null before Init and after Term.
std::shared_ptr<CFileSequenceRegistry> CurrentRegistry()
{
    std::lock_guard hold(RegistryLock());
    return Registry();
}

// ---- the sequence ----

CUHALFileSequence::CUHALFileSequence(std::wstring directory, std::wstring prefix, std::wstring extension, int digits,
                                     DWORD alignment)
    : m_reader(ReaderOfExtension(extension)), m_directory(std::move(directory)), m_prefix(std::move(prefix)),
      m_extension(std::move(extension)), m_digits(digits), m_alignment(alignment)
{
    // Paired with UnlockModule in the destructor, one lock for each living sequence.
    LockModule();
}

CUHALFileSequence::~CUHALFileSequence()
{
    UnlockModule();
}

STDMETHODIMP CUHALFileSequence::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The result is already null here, so a refused interface leaves no stale pointer with the
    // caller.
    if (iid != IID_IUnknown && iid != IID_IFENNIXFileSequence)
        return E_NOINTERFACE;
    *out = static_cast<IFENNIXFileSequence*>(this);
    AddRef();
    return S_OK;
}

// Pads but never cuts the number: with 4 digits frame 12 becomes 0012 and frame 12345 stays 12345.
// Zero digits means no padding, and a negative count leaves the number out, so every frame then
// has the same path. The directory must end with its own slash.
std::wstring CUHALFileSequence::BuildFramePath(DWORD frame) const
{
    std::wstring name = m_prefix;
    if (m_digits >= 0) {
        const std::wstring number = std::to_wstring(frame);
        if (static_cast<size_t>(m_digits) > number.size())
            name.append(static_cast<size_t>(m_digits) - number.size(), L'0');
        name += number;
    }
    return m_directory + name + m_extension;
}

// The alignment is not compared, so a later request with another alignment gets the existing
// sequence with its first one.
bool CUHALFileSequence::IsSameSequence(const CUHALFileSequence& other) const
{
    return m_digits == other.m_digits && m_prefix == other.m_prefix && m_directory == other.m_directory &&
           m_extension == other.m_extension;
}

// Widens the window to one span that covers both, gaps included: 10 to 20 joined with 50 to 60
// gives 10 to 60. The caller holds m_lock.
void CUHALFileSequence::GrowWindow(DWORD first, DWORD last)
{
    if (WindowEmpty()) {
        m_windowFirst = first;
        m_windowLast = last;
        return;
    }
    m_windowFirst = std::min(m_windowFirst, first);
    m_windowLast = std::max(m_windowLast, last);
}

// Returns the frame's file, opening it at most once with success; null means the frame has no
// usable file. A failure is remembered too, so a slot without a file answers null at once and the
// disk is not tried again.
std::shared_ptr<CHalFile> CUHALFileSequence::OpenFrameFile(DWORD frame)
{
    {
        std::lock_guard hold(m_lock);
        GrowWindow(frame, frame);
        const auto slot = m_slots.find(frame);
        if (slot != m_slots.end())
            return slot->second.file;
    }
    // Opened without the lock, so that a slow open does not hold up queries.
    std::shared_ptr<CHalFile> file;
    std::string native;
    if (SUCCEEDED(NativePath(BuildFramePath(frame).c_str(), &native)) && g_fileCheck.load()(native)) {
        HalFileOpen how;
        how.nativePath = native;
        how.access = GENERIC_READ;
        how.disposition = OPEN_EXISTING;
        how.flags = kFlagsUnbufferedSequential;
        std::unique_ptr<CHalFile> opened;
        bool created = false;
        if (SUCCEEDED(CHalFile::Open(how, true, &opened, &created)))
            file = std::move(opened);
    }
    std::lock_guard hold(m_lock);
    // Looks again, because another thread may have filled the slot while the lock was free.
    auto [slot, added] = m_slots.try_emplace(frame);
    if (!added)
        return slot->second.file; // another thread opened it first: this handle closes here
    slot->second.file = file;
    slot->second.missing = !file;
    // The file may have passed the existence check and still failed to open; the status then turns
    // to missing so that queries agree with the slot.
    if (!file)
        SetFrameStatus(frame, E_HANDLE);
    return file;
}

// The header is read once, from the first frame that yields one, and then given for all frames of
// the sequence. The outputs are written only on success.
HRESULT CUHALFileSequence::ReadFrameFormat(DWORD frame, std::shared_ptr<CHalFile>* file, tagKQHwFileHeader* header,
                                           ULONGLONG* dataOffset)
{
    // OpenFrameFile takes the same lock again on this thread, so m_lock has to be recursive; the
    // open itself then runs under the lock.
    std::lock_guard hold(m_lock);
    std::shared_ptr<CHalFile> opened = OpenFrameFile(frame);
    if (!opened)
        return E_HANDLE;
    if (!m_reader)
        return E_UNEXPECTED;
    // A failed read leaves the flag unset, so the next call tries again with its own frame.
    if (!m_headerRead) {
        const HRESULT hr = m_reader(opened.get(), &m_header, &m_dataOffset, m_alignment);
        if (FAILED(hr))
            return hr;
        m_headerRead = true;
    }
    *file = std::move(opened);
    *header = m_header;
    *dataOffset = m_dataOffset;
    return S_OK;
}

// Keeps m_ranges sorted, free of overlaps and with touching ranges of equal status joined. It
// first cuts the frame out of its old range, then joins or inserts it. With 1 to 10 present,
// marking 5 missing gives 1 to 4, 5, and 6 to 10; marking 5 present again restores 1 to 10. The
// caller holds m_lock.
void CUHALFileSequence::SetFrameStatus(DWORD frame, HRESULT status)
{
    auto holder = std::find_if(m_ranges.begin(), m_ranges.end(),
                               [&](const FrameStatusRange& r) { return r.first <= frame && frame <= r.last; });
    if (holder != m_ranges.end()) {
        if (holder->status == status)
            return;
        // Cut the frame out of its range.
        if (holder->first == frame && holder->last == frame) {
            holder = m_ranges.erase(holder);
        } else if (holder->first == frame) {
            // The rest of this range now follows the frame, so holder stays where it is.
            ++holder->first;
        } else if (holder->last == frame) {
            --holder->last;
            ++holder;
        } else {
            // Copied before the range is shortened, as it needs the old end. Here the frame lies
            // strictly inside, so neither frame + 1 nor frame - 1 can wrap.
            const FrameStatusRange after{holder->status, frame + 1, holder->last};
            holder->last = frame - 1;
            holder = m_ranges.insert(holder + 1, after);
        }
    } else {
        holder =
            std::find_if(m_ranges.begin(), m_ranges.end(), [&](const FrameStatusRange& r) { return r.first > frame; });
    }
    // `holder` is now the first range after the frame; join the neighbours of equal status.
    const bool joinBefore =
        holder != m_ranges.begin() && std::prev(holder)->status == status && std::prev(holder)->last + 1 == frame;
    const bool joinAfter = holder != m_ranges.end() && holder->status == status && frame + 1 == holder->first;
    if (joinBefore && joinAfter) {
        // The end has to be taken over before the erase removes the range that holds it.
        std::prev(holder)->last = holder->last;
        m_ranges.erase(holder);
    } else if (joinBefore) {
        std::prev(holder)->last = frame;
    } else if (joinAfter) {
        holder->first = frame;
    } else {
        m_ranges.insert(holder, FrameStatusRange{status, frame, frame});
    }
}

// Gives each frame of the span a status, checks the files of those still pending, and hands the
// opening over to the workers. The checks run on the calling thread with the lock held.
STDMETHODIMP CUHALFileSequence::PreloadFrames(DWORD first, DWORD count)
{
    if (count == 0)
        return E_INVALIDARG;
    // Without wrapping past the last frame number.
    const DWORD last = static_cast<DWORD>(std::min<ULONGLONG>(static_cast<ULONGLONG>(first) + count - 1, kNoFrame));
    // Counted in 64 bits after the clamp: first 10 and count 5 give last 14 and a span of 5.
    if (static_cast<ULONGLONG>(last) - first + 1 > kMaxPreloadSpan)
        return E_INVALIDARG;
    std::unique_lock hold(m_lock);

    // Mark the frames no range knows as not checked yet.
    std::vector<FrameStatusRange> added;
    // Walks the gaps between known ranges. With 5 to 8 and 12 to 14 known, a request for 3 to 20
    // adds 3 to 4, 9 to 11 and 15 to 20. The cursor has 64 bits so that the step past the highest
    // frame number does not wrap to zero.
    ULONGLONG cursor = first;
    for (const FrameStatusRange& r : m_ranges) {
        if (r.last < cursor)
            continue;
        if (r.first > last)
            break;
        if (r.first > cursor)
            added.push_back({E_PENDING, static_cast<DWORD>(cursor), r.first - 1});
        cursor = static_cast<ULONGLONG>(r.last) + 1;
    }
    if (cursor <= last)
        added.push_back({E_PENDING, static_cast<DWORD>(cursor), last});
    GrowWindow(first, last);
    // All frames have a status already: no file is checked again and the workers are not woken.
    if (added.empty())
        return S_OK;

    for (const FrameStatusRange& r : added) {
        // Each new run joins the status list as frames of an unknown status would.
        for (ULONGLONG f = r.first; f <= r.last; ++f)
            SetFrameStatus(static_cast<DWORD>(f), E_PENDING);
    }
    // Check the files of the frames not checked yet (over a copy: each check edits the list).
    const std::vector<FrameStatusRange> ranges = m_ranges;
    // Loaded once, so that one call judges all its frames by the same check.
    const FileCheck check = g_fileCheck.load();
    for (const FrameStatusRange& r : ranges) {
        if (r.status != E_PENDING || r.last < first || r.first > last)
            continue;
        // A pending range may stick out of the request on either side; only the shared part is
        // checked.
        for (ULONGLONG f = std::max(r.first, first); f <= std::min(r.last, last); ++f) {
            const DWORD frame = static_cast<DWORD>(f);
            std::string native;
            if (SUCCEEDED(NativePath(BuildFramePath(frame).c_str(), &native)) && check(native)) {
                SetFrameStatus(frame, S_OK);
            } else {
                SetFrameStatus(frame, E_HANDLE);
                // The slot makes OpenFrameFile answer null without a disk access. A file opened
                // earlier keeps its slot as it is.
                Slot& slot = m_slots[frame];
                if (!slot.file)
                    slot.missing = true;
            }
        }
    }
    // Starts over at the front of the window, which may have grown downwards; frames already open
    // come straight back from their slots.
    m_nextPreload = m_windowFirst;
    // StartPreloading takes m_threadsLock, which ShutdownRegistry holds while it waits for the
    // workers. A worker may be waiting for this sequence's lock, so keeping it here could block
    // all three for good.
    hold.unlock();
    if (const auto registry = CurrentRegistry())
        registry->StartPreloading();
    return S_OK;
}

// Tells the state of the frame and how many frames from it on share that state. Before the window
// the count is the distance to its start; after it, or with no window, the largest LONG. A frame
// inside the window that no range covers gives unknown with a count of 0.
STDMETHODIMP CUHALFileSequence::QueryFrames(DWORD frame, LONG* count, LONG* state)
{
    if (!count || !state)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *count = 0;
    *state = KQ_FRAMES_UNKNOWN;
    if (!WindowEmpty() && frame < m_windowFirst) {
        *count = static_cast<LONG>(std::min<DWORD>(m_windowFirst - frame, 0x7FFFFFFF));
        return S_OK;
    }
    if (WindowEmpty() || frame > m_windowLast) {
        *count = 0x7FFFFFFF;
        return S_OK;
    }
    auto r = std::find_if(m_ranges.begin(), m_ranges.end(),
                          [&](const FrameStatusRange& range) { return range.first <= frame && frame <= range.last; });
    if (r == m_ranges.end())
        return S_OK;
    const auto stateOf = [](const FrameStatusRange& range) {
        return Present(range.status) ? KQ_FRAMES_PRESENT : KQ_FRAMES_MISSING;
    };
    *state = stateOf(*r);
    ULONGLONG run = static_cast<ULONGLONG>(r->last) - frame + 1;
    // Ranges of different status can share a state: with 1 to 4 present, 5 to 9 pending and 10
    // missing, frame 3 gives 2 + 5 = 7 frames present.
    for (auto next = r + 1;
         next != m_ranges.end() && next->first == std::prev(next)->last + 1 && stateOf(*next) == *state; ++next)
        run += static_cast<ULONGLONG>(next->last) - next->first + 1;
    *count = static_cast<LONG>(std::min<ULONGLONG>(run, 0x7FFFFFFF));
    return S_OK;
}

// Hands out the next frame and moves the cursor under the lock, so two workers do not get the same
// frame in one pass. Missing frames and frames without a status are skipped.
bool CUHALFileSequence::NextFrameToPreload(DWORD* frame)
{
    std::lock_guard hold(m_lock);
    if (WindowEmpty() || m_nextPreload == kNoFrame || m_nextPreload > m_windowLast)
        return false;
    for (const FrameStatusRange& r : m_ranges) {
        if (r.last < m_nextPreload || r.status == E_HANDLE)
            continue;
        const DWORD candidate = std::max(r.first, m_nextPreload);
        if (candidate > m_windowLast)
            break;
        *frame = candidate;
        m_nextPreload = candidate == kNoFrame ? kNoFrame : candidate + 1;
        return true;
    }
    // Moves the cursor past the window, so PendingCounts reports zero; otherwise PickSequence
    // would choose this sequence again and again.
    m_nextPreload = m_windowLast == kNoFrame ? kNoFrame : m_windowLast + 1;
    return false;
}

// Pending is the distance from the cursor to the window's end and includes missing frames: window
// 10 to 19 with the cursor at 15 gives 10 and 5.
void CUHALFileSequence::PendingCounts(ULONGLONG* total, ULONGLONG* pending)
{
    std::lock_guard hold(m_lock);
    *total = WindowEmpty() ? 0 : static_cast<ULONGLONG>(m_windowLast) - m_windowFirst + 1;
    *pending = !WindowEmpty() && m_nextPreload != kNoFrame && m_nextPreload <= m_windowLast
                   ? static_cast<ULONGLONG>(m_windowLast) - m_nextPreload + 1
                   : 0;
}

std::vector<FrameStatusRange> CUHALFileSequence::StatusRanges() const
{
    std::lock_guard hold(m_lock);
    return m_ranges;
}

// Slots that only record a missing frame are not counted.
size_t CUHALFileSequence::OpenFileCount() const
{
    std::lock_guard hold(m_lock);
    return static_cast<size_t>(
        std::count_if(m_slots.begin(), m_slots.end(), [](const auto& slot) { return slot.second.file != nullptr; }));
}

// ---- the registry ----

CFileSequenceRegistry::CFileSequenceRegistry() = default;

// Harmless after an earlier shutdown, which left both lists empty.
CFileSequenceRegistry::~CFileSequenceRegistry()
{
    ShutdownRegistry();
}

// Finds or creates the sequence that a pattern or a single file name stands for. The caller gets a
// reference of its own, to be given back with Release, and one use, to be given back with
// ReleaseSequence.
HRESULT CFileSequenceRegistry::GetSequence(const std::wstring& path, DWORD alignment, CUHALFileSequence** out,
                                           DWORD* first, DWORD* last)
{
    if (!out || !first || !last)
        return E_POINTER;
    *out = nullptr;
    std::wstring directory, prefix, extension;
    int digits = -1;
    CString patternPrefix, suffix;
    ULONG start = 0, end = 0, padding = 0;
    if (KQExtractPattern(CString(path.c_str()), patternPrefix, suffix, start, end, padding)) {
        const std::wstring whole = static_cast<const wchar_t*>(patternPrefix);
        const size_t slash = whole.find_last_of(L'/');
        // Keeps the slash, which BuildFramePath relies on: "/a/b/shot." splits into "/a/b/" and
        // "shot.".
        directory = slash == std::wstring::npos ? std::wstring() : whole.substr(0, slash + 1);
        prefix = slash == std::wstring::npos ? whole : whole.substr(slash + 1);
        extension = static_cast<const wchar_t*>(suffix);
        // A pattern without a digit count has numbers without padding (the names
        // still carry them; -1 would name every frame alike).
        digits = padding == 0xFFFFFFFF ? 0 : static_cast<int>(padding);
        *first = start;
        *last = end;
    } else {
        const corbel::NumberedName name = corbel::SplitNumberedName(path);
        directory = name.folder;
        prefix = name.stem;
        extension = name.extension;
        digits = name.digits == 0xFFFFFFFF ? -1 : static_cast<int>(name.digits);
        *first = *last = name.number;
    }
    if (*last < *first)
        return STG_E_FILENOTFOUND;
    // Built before the search because the comparison needs a complete sequence; it is dropped
    // again if an equal one is registered.
    auto* made = new (std::nothrow) CUHALFileSequence(directory, prefix, extension, digits, alignment);
    if (!made)
        return E_OUTOFMEMORY;
    std::lock_guard hold(m_lock);
    auto entry = std::find_if(m_sequences.begin(), m_sequences.end(),
                              [&](const auto& e) { return e.first->IsSameSequence(*made); });
    if (entry != m_sequences.end()) {
        made->Release();
    } else {
        m_sequences.emplace_back(made, 0); // its first reference is the registry's
        entry = std::prev(m_sequences.end());
    }
    ++entry->second;
    entry->first->AddRef();
    *out = entry->first;
    return S_OK;
}

// Ends one use; the last one takes the sequence off the list and drops the registry's reference.
// The caller's own reference is untouched, and an unknown sequence is ignored.
HRESULT CFileSequenceRegistry::ReleaseSequence(CUHALFileSequence* sequence)
{
    if (!sequence)
        return E_POINTER;
    CUHALFileSequence* dropped = nullptr;
    {
        std::lock_guard hold(m_lock);
        auto entry =
            std::find_if(m_sequences.begin(), m_sequences.end(), [&](const auto& e) { return e.first == sequence; });
        if (entry != m_sequences.end() && --entry->second <= 0) {
            dropped = entry->first;
            m_sequences.erase(entry);
        }
    }
    // Released after the lock is gone, since this may destroy the sequence and close its files.
    if (dropped)
        dropped->Release();
    return S_OK;
}

// Starts the workers on first use and signals new work. In m_state, 0 is shut down, 1 suspended
// and 2 running.
HRESULT CFileSequenceRegistry::StartPreloading()
{
    {
        std::lock_guard hold(m_threadsLock);
        // Tested under m_threadsLock: shutdown stores 0 before it takes that lock, so new threads
        // are either refused here or listed in time to be waited for.
        if (m_state.load() == 0)
            return E_UNEXPECTED;
        if (m_threads.empty()) {
            const DWORD count = std::max<DWORD>(1, KQGetNumProcessors());
            for (DWORD i = 0; i < count; ++i) {
                HANDLE thread =
                    KQCreateThread(PreloadThread, this, KQ_THREAD_SIZE_MEDIUM, -1, static_cast<DWORD_PTR>(-1));
                if (!thread)
                    return E_FAIL;
                m_threads.push_back(thread);
            }
        }
    }
    std::lock_guard wake(m_wakeLock);
    // Counted even while suspended; the signal itself is then left to Resume.
    ++m_generation;
    if (m_state.load() == 2) {
        m_signalled = true;
        m_wake.notify_all();
    }
    return S_OK;
}

void CFileSequenceRegistry::Suspend()
{
    int running = 2;
    // Changes only a running registry, so one that is shut down stays so. A worker busy with a
    // frame finishes it first.
    if (m_state.compare_exchange_strong(running, 1)) {
        std::lock_guard wake(m_wakeLock);
        m_signalled = false;
    }
}

void CFileSequenceRegistry::Resume()
{
    int suspended = 1;
    if (m_state.compare_exchange_strong(suspended, 2)) {
        std::lock_guard wake(m_wakeLock);
        ++m_generation;
        m_signalled = true;
        m_wake.notify_all();
    }
}

// Stops the workers and lets go of all sequences. It waits for each worker, so it must not run on
// one of them.
void CFileSequenceRegistry::ShutdownRegistry()
{
    m_state.store(0);
    std::vector<CUHALFileSequence*> dropped;
    {
        std::lock_guard hold(m_lock);
        for (const auto& e : m_sequences)
            dropped.push_back(e.first);
        m_sequences.clear();
    }
    {
        // The signal is sent under the lock so that a worker between its test and its wait cannot
        // miss it. m_lock is already free here, as a worker may need it in PickSequence before it
        // can end.
        std::lock_guard wake(m_wakeLock);
        m_signalled = true;
        m_wake.notify_all();
    }
    std::lock_guard hold(m_threadsLock);
    for (HANDLE thread : m_threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    m_threads.clear();
    for (CUHALFileSequence* sequence : dropped)
        sequence->Release();
}

size_t CFileSequenceRegistry::SequenceCount()
{
    std::lock_guard hold(m_lock);
    return m_sequences.size();
}

size_t CFileSequenceRegistry::ThreadCount()
{
    std::lock_guard hold(m_threadsLock);
    return m_threads.size();
}

unsigned CFileSequenceRegistry::PreloadThread(void* registry)
{
    static_cast<CFileSequenceRegistry*>(registry)->RunPreload();
    return 0;
}

// Opens one frame per round, so a suspend or shutdown takes effect after the open in progress.
void CFileSequenceRegistry::RunPreload()
{
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::unique_lock wake(m_wakeLock);
            m_wake.wait(wake, [&] { return m_state.load() == 0 || (m_signalled && m_state.load() == 2); });
            if (m_state.load() == 0)
                return;
            seen = m_generation;
        }
        CUHALFileSequence* pick = PickSequence();
        if (!pick) {
            // Nothing left: clear the signal unless work came after the look.
            std::lock_guard wake(m_wakeLock);
            // If the generation was 7 before the look and a new request made it 8, the signal
            // stays set and the worker looks again; clearing it would leave that request asleep.
            if (m_generation == seen && m_state.load() != 0)
                m_signalled = false;
            continue;
        }
        DWORD frame = 0;
        // May find nothing, when another worker took the last frame after the pick.
        if (pick->NextFrameToPreload(&frame))
            pick->OpenFrameFile(frame);
        // Possibly the last reference, in which case the sequence and its files go away on this
        // thread.
        pick->Release();
    }
}

// Takes the first sequence with frames left, so earlier ones are finished before later ones. The
// reference is added under the lock, before ReleaseSequence could drop the last one; the caller
// releases it.
CUHALFileSequence* CFileSequenceRegistry::PickSequence()
{
    std::lock_guard hold(m_lock);
    for (const auto& e : m_sequences) {
        ULONGLONG total = 0, pending = 0;
        e.first->PendingCounts(&total, &pending);
        if (pending) {
            e.first->AddRef();
            return e.first;
        }
    }
    return nullptr;
}

// ---- the manager object ----

CFENNIXFileSeqsMngr::CFENNIXFileSeqsMngr()
{
    LockModule();
}

CFENNIXFileSeqsMngr::~CFENNIXFileSeqsMngr()
{
    // The registry is shared, so destroying one manager ends preloading for the others too.
    Term();
    UnlockModule();
}

STDMETHODIMP CFENNIXFileSeqsMngr::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IFENNIXFileSeqsMngr)
        *out = static_cast<IFENNIXFileSeqsMngr*>(this);
    else if (iid == IID_IKQGeneric)
        *out = static_cast<IKQGeneric*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CFENNIXFileSeqsMngr::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CFENNIXFileSeqsMngr::Release()
{
    return CKqClassFactory<CFENNIXFileSeqsMngr, 1, 0>::ReleaseSingle(this, m_refs);
}

STDMETHODIMP CFENNIXFileSeqsMngr::ResumePreloading()
{
    if (const auto registry = CurrentRegistry())
        registry->Resume();
    return S_OK;
}

STDMETHODIMP CFENNIXFileSeqsMngr::SuspendPreloading()
{
    if (const auto registry = CurrentRegistry())
        registry->Suspend();
    return S_OK;
}

// Repeated calls keep the existing registry; after Term a new, empty one is made.
STDMETHODIMP CFENNIXFileSeqsMngr::Init()
{
    std::lock_guard hold(RegistryLock());
    if (!Registry()) {
        Registry().reset(new (std::nothrow) CFileSequenceRegistry());
        if (!Registry())
            return E_FAIL;
    }
    return S_OK;
}

STDMETHODIMP CFENNIXFileSeqsMngr::Term()
{
    std::shared_ptr<CFileSequenceRegistry> registry;
    {
        std::lock_guard hold(RegistryLock());
        // Taken out under the lock but shut down outside it, so that callers of CurrentRegistry do
        // not wait for the workers to end.
        registry.swap(Registry());
    }
    if (registry)
        registry->ShutdownRegistry();
    return S_OK;
}

} // namespace zandor
