/*
 * Opens audio files through parser objects, shares one clip object per base name, and serves float
 * reads from a block cache that can be filled ahead. Open finds or builds a clip in the table;
 * reads go from the clip to the cache, which calls back into ReadDirect for blocks it lacks. Each
 * object has its own lock, and the cache drops its lock while a block is read from the file.
 * Anything that changes a file or ends a clip has to invalidate its blocks, since they hold plain
 * clip pointers. Every clip reference also holds one on the table's owner.
 */
#include "hw_clip.h"

#include "audio_data.h"

#include <corbel/file_operations.h>
#include <corbel/generic_objects.h>
#include <platform/file.h>
#include <sonvar/channel_config.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace sonvar {
namespace {

// Parser open modes of the clip modes: read; read and write of an existing
// file; a new hidden file.
constexpr ULONG kParserRead = 1;
// The low two bits double as the clip's mode: 51 & 3 and 291 & 3 are both 3, while the read mode
// gives 1. Bit 0x2 is the one tested for writing.
constexpr ULONG kParserWrite = 51;
constexpr ULONG kParserCreate = 291;
constexpr DWORD kPeakFormatTag = 103;

// The speaker mask of the standard layout of a channel count.
DWORD StandardMask(DWORD channels)
{
    // Indexed by channel count, with 0 for counts that have no standard layout: six channels use
    // entry 6, five channels get a mask of 0.
    constexpr int kTrackFormats[9] = {0, 1, 2, 11, 5, 0, 6, 7, 9};
    if (channels == 0 || channels > 8 || kTrackFormats[channels] == 0)
        return 0;
    return CAudioChannelConfig(kTrackFormats[channels]).m_mask;
}

// The WAVEFORMATEXTENSIBLE a new file is written with.
WAVEFORMATEXTENSIBLE NewFileFormat(const tagAudioChannelFormat& format)
{
    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wave.Format.nChannels = format.wave.nChannels;
    wave.Format.nSamplesPerSec = format.wave.nSamplesPerSec;
    wave.Format.wBitsPerSample = format.wave.wBitsPerSample;
    // Two channels of 24 bits give 2 * 24 / 8 = 6 bytes a frame, and at 48000 frames a second
    // 288000 bytes a second.
    wave.Format.nBlockAlign = static_cast<WORD>(wave.Format.nChannels * wave.Format.wBitsPerSample / 8);
    wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * wave.Format.nSamplesPerSec;
    // The size of the extensible part that follows the plain WAVEFORMATEX.
    wave.Format.cbSize = 22;
    wave.wValidBitsPerSample = format.wave.wBitsPerSample;
    wave.dwChannelMask = format.speakerMask;
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return wave;
}

} // namespace

// A null result marks a class that is not supported; Open refuses such a class before it touches
// the disk.
const wchar_t* ClipExtension(REFGUID parserClass)
{
    if (parserClass == CLSID_SonvarWavParser)
        return L".wav";
    if (parserClass == CLSID_SonvarMxfParser)
        return L".mxf";
    if (parserClass == CLSID_SonvarAiffParser)
        return L".aif";
    return nullptr;
}

// ---------------------------------------------------------------------------
// The read-ahead cache

CReadAheadCache::CReadAheadCache() = default;

// Waits until no read is in flight, because a reading thread still uses its block's buffer without
// the lock.
CReadAheadCache::~CReadAheadCache()
{
    std::unique_lock lock(m_lock);
    m_quit = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_reading == 0; });
    DeleteBlocks();
}

// The caller holds the lock and has made sure that nothing is being read. The recency list owns
// the blocks; the queue and the clip maps only point at them, so they are simply cleared.
void CReadAheadCache::DeleteBlocks()
{
    for (Block* block : m_recency) {
        if (block->buffer)
            block->buffer->Release();
        delete block;
    }
    m_recency.clear();
    m_queue.clear();
    m_clips.clear();
}

// Throws away all cached samples and starts with kCacheBlocks empty blocks of the new size. It
// waits for running reads first, as they write into the old buffers. When memory runs out, the
// blocks made so far stay in the list.
HRESULT CReadAheadCache::Reset(DWORD samplesPerBlock)
{
    if (samplesPerBlock == 0)
        return E_INVALIDARG;
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_reading == 0; });
    DeleteBlocks();
    m_blockSize = samplesPerBlock;
    m_counter = 0;
    for (std::size_t i = 0; i < kCacheBlocks; ++i) {
        auto* block = new (std::nothrow) Block();
        auto* buffer = block ? new (std::nothrow) CKQAudioData() : nullptr;
        if (!buffer) {
            delete block;
            return E_OUTOFMEMORY;
        }
        block->buffer = buffer;
        m_recency.push_back(block);
        // Each block remembers its place in the list, so Touch and Free can move it without a
        // search. Splicing keeps such iterators valid.
        block->recency = std::prev(m_recency.end());
    }
    return S_OK;
}

void CReadAheadCache::Touch(Block* block)
{
    m_recency.splice(m_recency.begin(), m_recency, block->recency);
}

void CReadAheadCache::Unqueue(Block* block)
{
    const auto found = std::find(m_queue.begin(), m_queue.end(), block);
    if (found != m_queue.end())
        m_queue.erase(found);
}

// Returns a block to the empty state and moves it to the back of the list, where Take looks first.
// The caller holds the lock, and the block must not be in the middle of a read.
void CReadAheadCache::Free(Block* block)
{
    Unqueue(block);
    if (block->clip) {
        const auto clip = m_clips.find(block->clip);
        if (clip != m_clips.end()) {
            clip->second.erase(block->index);
            // A clip without blocks must not stay in the map, because Take uses the map's size to
            // decide how far the cache may grow.
            if (clip->second.empty())
                m_clips.erase(clip);
        }
    }
    block->clip = nullptr;
    block->age = -1;
    block->state = kBlockIdle;
    block->filled = 0;
    block->start = 0;
    m_recency.splice(m_recency.end(), m_recency, block->recency);
}

// Picks a block in a fixed order: an empty one, then the clip's own oldest if it holds its full
// share, or a new one if the cache may still grow, and last the oldest finished block of any clip.
// Queued and reading blocks are not taken. Null means that none was free or memory ran out.
CReadAheadCache::Block* CReadAheadCache::Take(CAudioHwClip* clip)
{
    auto reusable = [](const Block* block) { return block->state != kBlockReading && block->state != kBlockQueued; };
    Block* chosen = nullptr;
    for (auto it = m_recency.rbegin(); it != m_recency.rend() && !chosen; ++it)
        if ((*it)->age == -1 && (*it)->state != kBlockReading)
            chosen = *it;
    if (!chosen) {
        const auto own = m_clips.find(clip);
        // A clip that holds nothing is not in the map, so the growth limit adds one for it. With
        // one other clip known, the limit is kCacheBlocks * (1 + 1), which leaves room for two
        // full shares.
        const std::size_t held = own == m_clips.end() ? 0 : own->second.size();
        // A clip that holds its share reuses its own least recent block; the
        // cache grows only until every clip could hold its share.
        if (held >= kCacheBlocks) {
            for (auto it = m_recency.rbegin(); it != m_recency.rend() && !chosen; ++it)
                if ((*it)->clip == clip && reusable(*it))
                    chosen = *it;
        } else if (m_recency.size() < kCacheBlocks * (m_clips.size() + (held ? 0 : 1))) {
            auto* block = new (std::nothrow) Block();
            auto* buffer = block ? new (std::nothrow) CKQAudioData() : nullptr;
            if (!buffer) {
                delete block;
                return nullptr;
            }
            block->buffer = buffer;
            m_recency.push_back(block);
            block->recency = std::prev(m_recency.end());
            chosen = block;
        }
        for (auto it = m_recency.rbegin(); it != m_recency.rend() && !chosen; ++it)
            if (reusable(*it))
                chosen = *it;
    }
    if (!chosen)
        return nullptr;
    // Free unlinks the block from its former clip and puts it at the back; Touch then brings it to
    // the front, so it is not the next one to be reused.
    Free(chosen);
    Touch(chosen);
    return chosen;
}

// Binds the block to one stretch of the clip: with 4800 samples a block, index 3 starts at 14400.
// It marks the block as queued but does not add it to m_queue; Prefetch does that, while Read
// fills the block at once.
void CReadAheadCache::Assign(Block* block, CAudioHwClip* clip, LONGLONG index)
{
    block->index = index;
    block->start = index * static_cast<LONGLONG>(m_blockSize);
    block->filled = 0;
    block->clip = clip;
    block->age = m_counter++;
    block->state = kBlockQueued;
    m_clips[clip][index] = block;
}

// Returns once the block holds samples or an error, whether this thread reads it or another one
// does. The caller's lock is released during the file access. An error stays in the block's state,
// so later reads of that stretch get it again until the block is freed.
HRESULT CReadAheadCache::Fill(std::unique_lock<std::mutex>& lock, Block* block)
{
    for (;;) {
        if (block->state == kBlockReading) {
            // The state is checked afresh after the wait, since the block may have been freed or
            // given a new task before this thread got the lock back.
            m_changed.wait(lock, [block] { return block->state != kBlockReading; });
            continue;
        }
        if (block->state != kBlockQueued)
            return block->state == kBlockIdle ? E_FAIL : block->state;
        Unqueue(block);
        // From here other threads wait instead of starting a second read, and Take, Age and
        // Invalidate leave the block in place.
        block->state = kBlockReading;
        ++m_reading;
        CAudioHwClip* clip = block->clip;
        CKQAudioData* buffer = block->buffer;
        const LONGLONG start = block->start;
        const DWORD size = m_blockSize;
        lock.unlock();
        HRESULT hr = buffer->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
        if (SUCCEEDED(hr))
            hr = buffer->SetLayout(WAVE_FORMAT_IEEE_FLOAT, clip->Channels(), clip->Rate());
        if (SUCCEEDED(hr)) {
            buffer->SetCount(size);
            buffer->SetStart(start);
            hr = clip->ReadDirect(buffer);
        }
        lock.lock();
        --m_reading;
        // The file may deliver fewer samples than asked for. The count that arrived is what marks
        // the end of the clip for Read.
        block->filled = SUCCEEDED(hr) ? buffer->GetCount() : 0;
        block->state = SUCCEEDED(hr) ? S_OK : hr;
        m_changed.notify_all();
        return block->state;
    }
}

// Copies the wanted range block by block and fills missing blocks on the calling thread. When the
// cache is off or has no blocks, or the request is not float, is empty or starts below zero, the
// file is read directly.
HRESULT CReadAheadCache::Read(CAudioHwClip* clip, IKQAudio* buffer)
{
    if (!buffer)
        return E_POINTER;
    {
        std::lock_guard lock(m_lock);
        if (!m_enabled || m_recency.empty() || buffer->GetFormatTag() != WAVE_FORMAT_IEEE_FLOAT)
            return clip->ReadDirect(buffer);
    }
    const DWORD wanted = buffer->GetCount();
    const LONGLONG start = buffer->GetStart();
    if (wanted == 0 || start < 0)
        return clip->ReadDirect(buffer);
    HRESULT hr = buffer->SetLayout(WAVE_FORMAT_IEEE_FLOAT, clip->Channels(), clip->Rate());
    if (FAILED(hr))
        return hr;
    // Count and start were taken before SetLayout and are set again here, so the request survives
    // whatever the layout call does to them.
    buffer->SetCount(wanted);
    buffer->SetStart(start);
    const DWORD channels = buffer->GetChannelCount();
    HRESULT result = S_OK;
    DWORD copied = 0;
    std::unique_lock lock(m_lock);
    const LONGLONG size = m_blockSize;
    while (copied < wanted) {
        // A short block ends the read where its samples end.
        const LONGLONG index = (start + copied) / size;
        // With 4800 samples a block, a read of 6000 from 10000 starts in block 2 at offset 400 and
        // takes 4400 samples, then 1600 more from the beginning of block 3.
        const LONGLONG offset = (start + copied) % size;
        Block* block = nullptr;
        ClipBlocks& own = m_clips[clip];
        const auto found = own.find(index);
        if (found != own.end()) {
            block = found->second;
            Unqueue(block);
            Touch(block);
        } else {
            // The lookup by operator[] has just created an empty entry. It goes before Take counts
            // the clips, and own is no longer valid after that.
            if (own.empty())
                m_clips.erase(clip);
            block = Take(clip);
            if (!block) {
                result = E_OUTOFMEMORY;
                break;
            }
            Assign(block, clip, index);
        }
        const HRESULT state = Fill(lock, block);
        if (FAILED(state)) {
            result = state;
            break;
        }
        // The block ends before the wanted position, so the clip does too. This is not an error:
        // result stays S_OK.
        if (offset >= block->filled)
            break;
        if (block->buffer->GetChannelCount() != channels) {
            result = E_UNEXPECTED;
            break;
        }
        const DWORD n = std::min<DWORD>(block->filled - static_cast<DWORD>(offset), wanted - copied);
        for (DWORD c = 0; c < channels; ++c) {
            const auto* from = static_cast<const float*>(block->buffer->GetChannelBuffer(c));
            auto* to = static_cast<float*>(buffer->GetChannelBuffer(c));
            if (from && to)
                std::memcpy(to + copied, from + offset, n * sizeof(float));
        }
        copied += n;
    }
    lock.unlock();
    // The buffer reports what was copied. Reaching the end after some samples is still S_OK, no
    // samples without an error is S_FALSE, and an error is returned even if earlier blocks were
    // copied.
    buffer->SetCount(copied);
    if (copied == wanted || (copied > 0 && SUCCEEDED(result)))
        return S_OK;
    return FAILED(result) ? result : S_FALSE;
}

// Only queues work; RunWorker, ServeOne or a later Read does the reading. Empty or negative ranges
// count as done.
HRESULT CReadAheadCache::Prefetch(CAudioHwClip* clip, LONGLONG start, DWORD count)
{
    if (count == 0 || start < 0)
        return S_OK;
    std::lock_guard lock(m_lock);
    if (m_recency.empty())
        return S_FALSE;
    const LONGLONG size = m_blockSize;
    HRESULT result = S_OK;
    // The last index comes from the last sample, not from the one after it: 1000 samples from 4000
    // end at 4999, so with blocks of 4800 indexes 0 and 1 are visited.
    for (LONGLONG index = start / size; index <= (start + count - 1) / size; ++index) {
        ClipBlocks& own = m_clips[clip];
        const auto found = own.find(index);
        if (found != own.end()) {
            Block* block = found->second;
            // The fresh age protects a block that is asked for again from the next Age call.
            block->age = m_counter++;
            if (block->state == kBlockQueued && std::find(m_queue.begin(), m_queue.end(), block) == m_queue.end())
                m_queue.push_back(block);
            Touch(block);
            continue;
        }
        if (own.empty())
            m_clips.erase(clip);
        Block* block = Take(clip);
        if (!block) {
            result = S_FALSE; // every block is queued or being read
            break;
        }
        Assign(block, clip, index);
        m_queue.push_back(block);
    }
    m_changed.notify_all();
    return result;
}

// Frees the clip's blocks that overlap the range, or all of them when count is negative. The
// search starts over after each hit, because freeing changes the map and waiting gives up the
// lock. On return no read of an affected block is still running, and Release relies on that before
// it deletes the clip.
void CReadAheadCache::Invalidate(CAudioHwClip* clip, LONGLONG start, LONGLONG count)
{
    std::unique_lock lock(m_lock);
    for (;;) {
        const auto own = m_clips.find(clip);
        if (own == m_clips.end())
            return;
        Block* hit = nullptr;
        for (const auto& [index, block] : own->second) {
            const LONGLONG end = block->start + static_cast<LONGLONG>(m_blockSize);
            if (count < 0 || (block->start < start + count && start < end)) {
                hit = block;
                break;
            }
        }
        if (!hit)
            return;
        if (hit->state == kBlockReading) {
            m_changed.wait(lock, [hit] { return hit->state != kBlockReading; });
            continue; // the maps may have changed meanwhile
        }
        Free(hit);
        hit->buffer->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
    }
}

// Cancels all queued work and expires blocks in two steps. The first call marks each used block
// with INT_MAX; the next one frees those still marked. A Prefetch in between renews the age, while
// a hit in Read only moves the block to the front of the list.
void CReadAheadCache::Age(bool enable)
{
    std::lock_guard lock(m_lock);
    m_enabled = enable;
    // A copy is walked because Free removes entries from m_queue. The expired blocks are gathered
    // first for the same reason: Free reorders the recency list.
    const std::vector<Block*> queued(m_queue.begin(), m_queue.end());
    for (Block* block : queued)
        Free(block);
    std::vector<Block*> expired;
    for (Block* block : m_recency) {
        if (block->age == INT_MAX)
            expired.push_back(block);
        else if (block->age != -1)
            block->age = INT_MAX;
    }
    for (Block* block : expired)
        if (block->state != kBlockReading)
            Free(block);
    m_counter = 0;
    m_changed.notify_all();
}

void CReadAheadCache::Enable(bool enable)
{
    std::lock_guard lock(m_lock);
    m_enabled = enable;
    m_changed.notify_all();
}

bool CReadAheadCache::Enabled() const
{
    std::lock_guard lock(m_lock);
    return m_enabled;
}

// Lets a thread without a worker do one queued read itself. True means that a block was served,
// not that it succeeded; an error waits in the block for the next Read.
bool CReadAheadCache::ServeOne()
{
    std::unique_lock lock(m_lock);
    if (!m_enabled || m_queue.empty())
        return false;
    Block* block = m_queue.front();
    Fill(lock, block);
    return true;
}

void CReadAheadCache::RunWorker()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        // Queued blocks rest while the cache is disabled. The loop moves on because Fill takes the
        // block off the queue before reading it.
        m_changed.wait(lock, [this] { return m_quit || (m_enabled && !m_queue.empty()); });
        if (m_quit)
            return;
        Fill(lock, m_queue.front());
    }
}

void CReadAheadCache::Quit()
{
    std::lock_guard lock(m_lock);
    m_quit = true;
    m_changed.notify_all();
}

void CReadAheadCache::Wake()
{
    std::lock_guard lock(m_lock);
    m_changed.notify_all();
}

void CReadAheadCache::WaitIdle()
{
    std::unique_lock lock(m_lock);
    // A disabled cache counts as idle even with blocks queued, since nobody would serve them and
    // the wait would not end.
    m_changed.wait(lock, [this] { return m_quit || ((m_queue.empty() || !m_enabled) && m_reading == 0); });
}

std::size_t CReadAheadCache::BlockCount() const
{
    std::lock_guard lock(m_lock);
    return m_recency.size();
}

std::size_t CReadAheadCache::BlocksOf(const CAudioHwClip* clip) const
{
    std::lock_guard lock(m_lock);
    const auto found = m_clips.find(clip);
    return found == m_clips.end() ? 0 : found->second.size();
}

DWORD CReadAheadCache::BlockSize() const
{
    std::lock_guard lock(m_lock);
    return m_blockSize;
}

// ---------------------------------------------------------------------------
// The open-clip table

CAudioClipTable::CAudioClipTable(CReadAheadCache& cache, IUnknown* owner) : m_cache(cache), m_owner(owner) {}

CAudioClipTable::~CAudioClipTable() = default;

// The name is used as it stands, without the extension, so a base name has one entry whichever
// parser class opened it. Find reports that class.
std::wstring CAudioClipTable::Key(const std::wstring& baseName)
{
    return baseName;
}

bool CAudioClipTable::Find(const std::wstring& baseName, GUID* parserClass)
{
    std::lock_guard lock(m_lock);
    const auto found = m_clips.find(Key(baseName));
    if (found == m_clips.end())
        return false;
    if (parserClass)
        *parserClass = found->second->ParserClass();
    return true;
}

std::size_t CAudioClipTable::Count()
{
    std::lock_guard lock(m_lock);
    return m_clips.size();
}

// The caller holds the table's lock. Comparing the pointer as well as the name keeps an entry that
// belongs to a different clip.
void CAudioClipTable::Remove(CAudioHwClip* clip)
{
    const auto found = m_clips.find(Key(clip->BaseName()));
    if (found != m_clips.end() && found->second == clip)
        m_clips.erase(found);
}

// Checks the arguments before any side effect, then finds the clip already open under that name or
// opens a new one. A file that is already open cannot be created again. For reads and writes,
// format is filled in on return; for a new file it is input and required.
HRESULT CAudioClipTable::Open(const wchar_t* baseName, REFGUID parserClass, DWORD mode, tagAudioChannelFormat* format,
                              IKQHwAudioClip** out, ULONG openFlags)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!baseName || !*baseName)
        return E_INVALIDARG;
    ULONG openMode = 0;
    switch (mode) {
    case kClipOpenRead:
        openMode = kParserRead;
        break;
    case kClipOpenWrite:
        openMode = kParserWrite;
        break;
    case kClipOpenCreate:
        openMode = kParserCreate;
        if (!format)
            return E_POINTER;
        if (format->wave.wFormatTag == kPeakFormatTag)
            return E_NOTIMPL;
        if (!ValidateChannelFormat(*format))
            return E_INVALIDARG;
        break;
    default:
        return E_INVALIDARG;
    }
    if (!ClipExtension(parserClass))
        return REGDB_E_CLASSNOTREG; // no parser writes or reads a file of no kind
    if (mode == kClipOpenCreate && FAILED(KQCreateDirectories(baseName, TRUE)))
        return STG_E_PATHNOTFOUND;

    // Held through the opening of the file, so two callers asking for the same name cannot build
    // two clips.
    std::lock_guard lock(m_lock);
    CAudioHwClip* clip = nullptr;
    const auto found = m_clips.find(Key(baseName));
    if (found != m_clips.end()) {
        clip = found->second;
        if (mode == kClipOpenCreate)
            return STG_E_FILEALREADYEXISTS;
        // A clip open for reading is switched to writing in place, so its present holders see the
        // change as well.
        if ((openMode & 0x2) && !clip->Writable()) {
            const HRESULT hr = clip->Reopen(0x3);
            if (FAILED(hr))
                return hr;
        }
    } else {
        clip = new (std::nothrow) CAudioHwClip(*this, baseName, parserClass, openMode & 0x3);
        if (!clip)
            return E_OUTOFMEMORY;
        const HRESULT hr = clip->OpenParser(openMode, mode == kClipOpenCreate ? format : nullptr, openFlags);
        if (FAILED(hr)) {
            // Deleted directly, since the clip has not entered the table and nobody else knows it.
            delete clip;
            return hr;
        }
        m_clips.emplace(Key(baseName), clip);
    }
    // Counted here rather than through AddRef, which would take the table's lock again. The
    // owner's reference is the one that Release gives back.
    ++clip->m_useCount;
    if (m_owner)
        m_owner->AddRef();
    if (format && mode != kClipOpenCreate) {
        WAVEFORMATEX wave{};
        std::memset(format, 0, sizeof *format);
        if (SUCCEEDED(clip->GetClipFormat(&GUID_NULL, &wave))) {
            format->size = kChannelFormatBytes;
            format->version = 1;
            format->wave = wave;
            format->wave.cbSize = 0;
            format->channels = format->maskCount = wave.nChannels;
            format->speakerMask = format->reserved = StandardMask(wave.nChannels);
            // One bit for each channel in order: four channels get 1, 2, 4 and 8.
            for (DWORD i = 0; i < 8 && i < wave.nChannels; ++i)
                format->masks[i] = 1u << i;
        }
    }
    *out = clip;
    return S_OK;
}

// Closes every open file, or opens it again in the mode it had, while the clip objects and their
// references live on. The table's lock is taken before each clip's. A file that cannot be reopened
// leaves its clip without a parser clip, and calls on it then answer E_UNEXPECTED.
void CAudioClipTable::SuspendFiles(bool suspend)
{
    std::vector<CAudioHwClip*> clips;
    {
        std::lock_guard lock(m_lock);
        for (auto& [key, clip] : m_clips)
            clips.push_back(clip);
        for (CAudioHwClip* clip : clips) {
            std::lock_guard clipLock(clip->m_lock);
            if (suspend && !clip->m_suspended) {
                clip->CloseFile();
                clip->m_suspended = true;
            } else if (!suspend && clip->m_suspended) {
                clip->m_suspended = false;
                const DWORD mode = clip->Mode();
                if (clip->m_parser && SUCCEEDED(clip->m_parser->OpenFile(clip->FileName().c_str(),
                                                                         (mode & 0x2) ? kParserWrite : kParserRead)))
                    clip->m_parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQHwAudioClip,
                                                    reinterpret_cast<void**>(&clip->m_parserClip));
            }
        }
    }
    // Cached samples go too, so reads after the files come back do not rely on what was read
    // before. This happens outside the table's lock, because Invalidate may wait for a read to
    // finish.
    if (suspend)
        for (CAudioHwClip* clip : clips)
            m_cache.Invalidate(clip, 0, -1);
}

// ---------------------------------------------------------------------------
// The clip

CAudioHwClip::CAudioHwClip(CAudioClipTable& table, std::wstring baseName, const GUID& parserClass, DWORD mode)
    : m_table(table), m_baseName(std::move(baseName)), m_parserClass(parserClass), m_mode(mode)
{
}

CAudioHwClip::~CAudioHwClip()
{
    CloseFile();
    if (m_parser)
        m_parser->Release();
}

std::wstring CAudioHwClip::FileName() const
{
    const wchar_t* extension = ClipExtension(m_parserClass);
    return m_baseName + (extension ? extension : L"");
}

// The stream is released before its parser closes the file. The parser object itself is kept for a
// later reopening, and calling this twice is harmless because the pointer is nulled.
void CAudioHwClip::CloseFile()
{
    if (m_parserClip)
        m_parserClip->Release();
    m_parserClip = nullptr;
    if (m_parser)
        m_parser->Close();
}

// The stream format has to be set before a new file is opened. Channels and rate are then read
// back from the parser, also for a new file, because the cache sets up its buffers from them. On
// failure the file is closed, and the destructor releases the parser.
HRESULT CAudioHwClip::OpenParser(ULONG openMode, const tagAudioChannelFormat* create, ULONG openFlags)
{
    HRESULT hr = KQCoCreateInstance(m_parserClass, IID_IKQMediaFileParser, reinterpret_cast<void**>(&m_parser));
    if (SUCCEEDED(hr) && !m_parser)
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr) && create) {
        WAVEFORMATEXTENSIBLE wave = NewFileFormat(*create);
        tagKQAudioStreamFormat record{KQ_AUDIO_STREAM_FORMAT_SIZE, &wave.Format};
        hr = m_parser->SetStreamFormat(KQ_STREAM_AUDIO, 1, &record);
    }
    if (SUCCEEDED(hr))
        hr = m_parser->OpenFile(FileName().c_str(), openMode | openFlags);
    if (SUCCEEDED(hr))
        hr = m_parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQHwAudioClip, reinterpret_cast<void**>(&m_parserClip));
    if (SUCCEEDED(hr) && !m_parserClip)
        hr = E_NOINTERFACE;
    WAVEFORMATEX wave{};
    if (SUCCEEDED(hr))
        hr = m_parserClip->GetClipFormat(&GUID_NULL, &wave);
    if (FAILED(hr)) {
        CloseFile();
        return hr;
    }
    m_channels = wave.nChannels;
    m_rate = wave.nSamplesPerSec;
    return S_OK;
}

// Closes the file and opens it in another mode. If that fails, the old mode is tried again so the
// clip stays usable, yet the first error is still returned. m_mode changes only after success.
// When both modes are equal there is no second try.
HRESULT CAudioHwClip::Reopen(DWORD mode)
{
    std::lock_guard lock(m_lock);
    if (!m_parser)
        return E_UNEXPECTED;
    const DWORD old = m_mode.load();
    const std::wstring file = FileName();
    // The file written is given its mode as it is closed; a read of it meets that very file.
    CloseFile();
    auto open = [&](DWORD bits) {
        HRESULT hr = m_parser->OpenFile(file.c_str(), (bits & 0x2) ? kParserWrite : kParserRead);
        if (SUCCEEDED(hr))
            hr = m_parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQHwAudioClip,
                                           reinterpret_cast<void**>(&m_parserClip));
        return hr;
    };
    const HRESULT hr = open(mode);
    if (FAILED(hr)) {
        CloseFile();
        if (old != mode)
            open(old);
        return hr;
    }
    m_mode = mode;
    return S_OK;
}

STDMETHODIMP CAudioHwClip::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKQHwAudioClip) {
        *out = static_cast<IKQHwAudioClip*>(this);
        AddRef();
        return S_OK;
    }
    // Interfaces that the clip does not have itself are asked of the table's owner.
    return m_table.Owner() ? m_table.Owner()->QueryInterface(riid, out) : E_NOINTERFACE;
}

// Every reference to the clip is matched by one on the owner, so the table and its cache outlast
// the clips.
STDMETHODIMP_(ULONG) CAudioHwClip::AddRef()
{
    ULONG count = 0;
    {
        std::lock_guard lock(m_table.m_lock);
        count = ++m_useCount;
    }
    if (IUnknown* owner = m_table.Owner())
        owner->AddRef();
    return count;
}

// The count reaches zero and the entry leaves the table under one lock, so Open cannot hand out a
// clip that is about to be deleted.
STDMETHODIMP_(ULONG) CAudioHwClip::Release()
{
    IUnknown* owner = m_table.Owner();
    ULONG count = 0;
    {
        std::lock_guard lock(m_table.m_lock);
        count = m_useCount ? --m_useCount : 0;
        if (count == 0)
            m_table.Remove(this);
    }
    if (count == 0) {
        // Waits for a worker still reading this clip and drops its blocks; only then can the
        // object go.
        m_table.Cache().Invalidate(this, 0, -1);
        delete this;
    }
    // Comes last and uses the saved pointer: this object may be gone already, and the owner's last
    // release may take the table with it.
    if (owner)
        owner->Release();
    return count;
}

#define SONVAR_CLIP_PARSER()                                                                                           \
    if (!m_parserClip)                                                                                                 \
    return E_UNEXPECTED

STDMETHODIMP CAudioHwClip::GetClipFormat(const GUID* kind, void* record)
{
    std::lock_guard lock(m_lock);
    SONVAR_CLIP_PARSER();
    return m_parserClip->GetClipFormat(kind, record);
}

STDMETHODIMP CAudioHwClip::GetClipLength(LONGLONG* frames)
{
    std::lock_guard lock(m_lock);
    SONVAR_CLIP_PARSER();
    return m_parserClip->GetClipLength(frames);
}

STDMETHODIMP CAudioHwClip::SetClipMetadata(ULONG kind, const void* data, ULONG length)
{
    std::lock_guard lock(m_lock);
    SONVAR_CLIP_PARSER();
    if (!Writable())
        return STG_E_ACCESSDENIED;
    return m_parserClip->SetClipMetadata(kind, data, length);
}

// Asks the parser, not the parser clip, so it also answers while the file is suspended.
HRESULT CAudioHwClip::GetStreamParser(IKQAudioStreamParser** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(m_lock);
    if (!m_parser)
        return E_UNEXPECTED;
    return m_parser->QueryInterface(IID_IKQAudioStreamParser, reinterpret_cast<void**>(out));
}

STDMETHODIMP CAudioHwClip::GetClipMetadata(ULONG kind, void** data, ULONG* length)
{
    std::lock_guard lock(m_lock);
    SONVAR_CLIP_PARSER();
    return m_parserClip->GetClipMetadata(kind, data, length);
}

STDMETHODIMP CAudioHwClip::SetClipOwner(IMobChainInfo* owner)
{
    std::lock_guard lock(m_lock);
    SONVAR_CLIP_PARSER();
    if (!Writable())
        return STG_E_ACCESSDENIED;
    return m_parserClip->SetClipOwner(owner);
}

// Both outputs are optional and set to zero.
STDMETHODIMP CAudioHwClip::QueryClipPair(ULONG, ULONG, ULONG* x, ULONG* y)
{
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    return S_OK;
}

STDMETHODIMP CAudioHwClip::GetClipOwner(IMobChainInfo** owner)
{
    std::lock_guard lock(m_lock);
    SONVAR_CLIP_PARSER();
    return m_parserClip->GetClipOwner(owner);
}

STDMETHODIMP CAudioHwClip::GetClipStreamOffset(LONGLONG* offset)
{
    if (!offset)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    SONVAR_CLIP_PARSER();
    return m_parserClip->GetClipStreamOffset(offset);
}

// Leaves the clip in read mode, so further appends need another Open for writing.
STDMETHODIMP CAudioHwClip::FlushClip()
{
    const HRESULT hr = Reopen(0x1);
    m_table.Cache().Invalidate(this, 0, -1); // the file's final length is known now
    return hr;
}

// Reports the creation time, read from the file itself rather than through the parser. Sharing for
// writing lets this work while the file is still open for writing.
STDMETHODIMP CAudioHwClip::GetClipFileTime(FILETIME* time)
{
    if (!time)
        return E_POINTER;
    if (!ClipExtension(m_parserClass))
        return E_UNEXPECTED;
    if (m_baseName.empty())
        return E_FAIL;
    const std::wstring file = FileName();
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return E_FAIL;
    const BOOL ok = GetFileTime(handle, time, nullptr, nullptr);
    CloseHandle(handle);
    return ok ? S_OK : E_FAIL;
}

// The one path from the cache to the file. The lock keeps file accesses to one at a time, so this
// may run on the worker and on a caller's thread.
HRESULT CAudioHwClip::ReadDirect(IKQAudio* buffer)
{
    std::lock_guard lock(m_lock);
    SONVAR_CLIP_PARSER();
    return m_parserClip->ReadClipAudio(buffer);
}

STDMETHODIMP CAudioHwClip::ReadClipAudio(IKQAudio* buffer)
{
    if (!buffer)
        return E_POINTER;
    {
        // Only checks that the clip is open. The lock must be free again before the cache is
        // asked, because Read may wait for another thread's ReadDirect, which needs it.
        std::lock_guard lock(m_lock);
        SONVAR_CLIP_PARSER();
    }
    return m_table.Cache().Read(this, buffer);
}

// Writes the samples and then drops cached blocks on both stretches concerned, also when the write
// failed. A block that once ended short at the old end would otherwise keep hiding the new
// samples.
STDMETHODIMP CAudioHwClip::AppendClipAudio(IKQAudio* buffer)
{
    if (!buffer)
        return E_POINTER;
    LONGLONG before = 0;
    HRESULT hr = S_OK;
    {
        std::lock_guard lock(m_lock);
        SONVAR_CLIP_PARSER();
        if (!Writable())
            return STG_E_ACCESSDENIED;
        m_parserClip->GetClipLength(&before);
        hr = m_parserClip->AppendClipAudio(buffer);
    }
    // The samples land at the end of the file, wherever the buffer says it starts.
    const LONGLONG count = buffer->GetCount();
    // At least 1, because with a count of 0 a block starting exactly at the old end would not
    // count as overlapping.
    m_table.Cache().Invalidate(this, before, std::max<LONGLONG>(count, 1));
    m_table.Cache().Invalidate(this, buffer->GetStart(), std::max<LONGLONG>(count, 1));
    return hr;
}

// Joins the two halves into one position: high 1 and low 0 give 4294967296. With the top bit set
// the position is negative, and the cache ignores it.
STDMETHODIMP CAudioHwClip::AcceptClipTriple(ULONG startLow, ULONG startHigh, ULONG count)
{
    return Prefetch(static_cast<LONGLONG>(static_cast<ULONGLONG>(startHigh) << 32 | startLow), count);
}

HRESULT CAudioHwClip::Prefetch(LONGLONG start, DWORD count)
{
    {
        std::lock_guard lock(m_lock);
        SONVAR_CLIP_PARSER();
    }
    return m_table.Cache().Prefetch(this, start, count);
}

STDMETHODIMP CAudioHwClip::SetClipRecord(tagStreamRouteDesc route)
{
    std::lock_guard lock(m_lock);
    SONVAR_CLIP_PARSER();
    if (!Writable())
        return STG_E_ACCESSDENIED;
    return m_parserClip->SetClipRecord(route);
}

#undef SONVAR_CLIP_PARSER

} // namespace sonvar
