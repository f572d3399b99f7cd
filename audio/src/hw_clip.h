// Audio clip files as the audio control hands them out: one shared wrapper
// per file around the clip face of the file parser that reads or writes it,
// kept in the control's open-clip table, and the read-ahead cache of
// one-second blocks through which reads go. A worker fills queued blocks in
// the background; writes invalidate the blocks they touch.
#pragma once

#include "channel_format.h"

#include <corbel/file_parsers.h>
#include <corbel/parser_interfaces.h>
#include <harlen/parser_classes.h>
#include <platform/com.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sonvar {

class CKQAudioData;

// The audio file parsers of the storages' file kinds.
inline constexpr const GUID& CLSID_SonvarWavParser = CLSID_KQWAVAudioParser;
inline constexpr const GUID& CLSID_SonvarMxfParser = CLSID_KQMXFFileParser;
inline constexpr const GUID& CLSID_SonvarAiffParser = CLSID_KQAudioParserAIFF;

// ".wav", ".mxf" or ".aif" for a parser class; null for another class.
const wchar_t* ClipExtension(REFGUID parserClass);

// Open modes of the clip opener.
constexpr DWORD kClipOpenRead = 0;
constexpr DWORD kClipOpenWrite = 1;
constexpr DWORD kClipOpenCreate = 0x1000;

class CAudioHwClip;
class CAudioClipTable;

// Block states besides a read's HRESULT (0 = ready).
constexpr LONG kBlockIdle = 1;
constexpr LONG kBlockQueued = 232;
constexpr LONG kBlockReading = 259;
// Blocks made at every reset, and the most one clip holds.
constexpr std::size_t kCacheBlocks = 16;

class CReadAheadCache {
public:
    CReadAheadCache();
    ~CReadAheadCache();
    CReadAheadCache(const CReadAheadCache&) = delete;
    CReadAheadCache& operator=(const CReadAheadCache&) = delete;

    // Forgets every block and makes kCacheBlocks fresh ones of `samplesPerBlock`.
    HRESULT Reset(DWORD samplesPerBlock);
    // A transport stop: enables or disables the cache, ages every block (a
    // block aged twice becomes free), empties the queue.
    void Age(bool enable);
    void Enable(bool enable);
    bool Enabled() const;

    // Reads the buffer's range of the clip through the blocks.
    HRESULT Read(CAudioHwClip* clip, IKQAudio* buffer);
    // Queues the blocks that cover [start, start + count) for the worker.
    HRESULT Prefetch(CAudioHwClip* clip, LONGLONG start, DWORD count);
    // Frees the clip's blocks that cover [start, start + count); all of them for count < 0.
    void Invalidate(CAudioHwClip* clip, LONGLONG start, LONGLONG count);

    // The worker: reads the first queued block; false when none was queued.
    bool ServeOne();
    // Runs the worker until Quit; waits on the work condition in between.
    void RunWorker();
    void Quit();
    // Wakes the worker (the control's cache work event).
    void Wake();
    // Waits until no block is queued or being read.
    void WaitIdle();

    // What the cache holds, for its callers and tests.
    std::size_t BlockCount() const;
    std::size_t BlocksOf(const CAudioHwClip* clip) const;
    DWORD BlockSize() const;

private:
    struct Block {
        LONGLONG start = 0;
        LONGLONG index = 0;
        DWORD filled = 0;
        int age = -1;
        LONG state = kBlockIdle;
        CKQAudioData* buffer = nullptr;
        CAudioHwClip* clip = nullptr;
        std::list<Block*>::iterator recency;
    };
    using ClipBlocks = std::map<LONGLONG, Block*>;

    Block* Take(CAudioHwClip* clip);         // the cache lock is held
    void Assign(Block* block, CAudioHwClip* clip, LONGLONG index);
    void Free(Block* block);                 // the cache lock is held
    void Touch(Block* block);                // to the front of the recency list
    void Unqueue(Block* block);
    HRESULT Fill(std::unique_lock<std::mutex>& lock, Block* block); // reads or waits for the reader
    void DeleteBlocks();

    mutable std::mutex m_lock;
    std::condition_variable m_changed; // a block's read ended, or work arrived
    std::list<Block*> m_recency;       // most recent first
    std::deque<Block*> m_queue;
    std::unordered_map<const CAudioHwClip*, ClipBlocks> m_clips;
    DWORD m_blockSize = 48000;
    int m_counter = 0;
    int m_reading = 0;
    bool m_enabled = true;
    bool m_quit = false;
};

// The open-clip table and the clip opener.
class CAudioClipTable {
public:
    // `owner` (the control) is counted for every client reference of a clip.
    CAudioClipTable(CReadAheadCache& cache, IUnknown* owner);
    ~CAudioClipTable();

    // Opens (modes 0 and 1) or creates (0x1000) the clip of a full file name
    // without extension. An open with a format gets the clip's format back.
    HRESULT Open(const wchar_t* baseName, REFGUID parserClass, DWORD mode, tagAudioChannelFormat* format,
                 IKQHwAudioClip** out, ULONG openFlags = 0);
    // Whether the clip of a base name is open, and its parser class.
    bool Find(const std::wstring& baseName, GUID* parserClass = nullptr);
    // Closes (suspend) or reopens the files of every open clip.
    void SuspendFiles(bool suspend);
    std::size_t Count();

    std::mutex& Lock() { return m_lock; }
    CReadAheadCache& Cache() { return m_cache; }
    IUnknown* Owner() const { return m_owner; }

private:
    friend class CAudioHwClip;
    static std::wstring Key(const std::wstring& baseName);
    void Remove(CAudioHwClip* clip); // the table lock is held

    CReadAheadCache& m_cache;
    IUnknown* m_owner;
    std::mutex m_lock;
    std::unordered_map<std::wstring, CAudioHwClip*> m_clips;
};

class CAudioHwClip final : public IKQHwAudioClip {
public:
    CAudioHwClip(CAudioClipTable& table, std::wstring baseName, const GUID& parserClass, DWORD mode);
    CAudioHwClip(const CAudioHwClip&) = delete;
    CAudioHwClip& operator=(const CAudioHwClip&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetClipFormat(const GUID* kind, void* record) override;
    STDMETHODIMP GetClipLength(LONGLONG* frames) override;
    STDMETHODIMP SetClipMetadata(ULONG kind, const void* data, ULONG length) override;
    STDMETHODIMP GetClipMetadata(ULONG kind, void** data, ULONG* length) override;
    STDMETHODIMP SetClipOwner(IMobChainInfo* owner) override;
    STDMETHODIMP QueryClipPair(ULONG a, ULONG b, ULONG* x, ULONG* y) override;
    STDMETHODIMP GetClipOwner(IMobChainInfo** owner) override;
    STDMETHODIMP GetClipStreamOffset(LONGLONG* offset) override;
    // Closes the file for writing: it is opened again for reading.
    STDMETHODIMP FlushClip() override;
    STDMETHODIMP GetClipFileTime(FILETIME* time) override;
    STDMETHODIMP ReadClipAudio(IKQAudio* buffer) override;
    STDMETHODIMP AppendClipAudio(IKQAudio* buffer) override;
    // The prefetch: start (low and high words) and count.
    STDMETHODIMP AcceptClipTriple(ULONG startLow, ULONG startHigh, ULONG count) override;
    STDMETHODIMP SetClipRecord(tagStreamRouteDesc route) override;

    HRESULT Prefetch(LONGLONG start, DWORD count);
    // Reads straight from the parser (the cache's reads).
    HRESULT ReadDirect(IKQAudio* buffer);
    DWORD Channels() const { return m_channels; }
    DWORD Rate() const { return m_rate; }
    DWORD Mode() const { return m_mode.load(); }
    const std::wstring& BaseName() const { return m_baseName; }
    const GUID& ParserClass() const { return m_parserClass; }
    std::wstring FileName() const;
    // The file's parser as a stream of samples, for readers that take the
    // whole file rather than blocks through the cache.
    HRESULT GetStreamParser(IKQAudioStreamParser** out);

private:
    friend class CAudioClipTable;
    ~CAudioHwClip();
    // Opens the file with a parser open mode; `create` sets the new file's format.
    HRESULT OpenParser(ULONG openMode, const tagAudioChannelFormat* create, ULONG openFlags);
    // Opens the file again for reading (mode 1) or writing (2); the old mode stays on failure.
    HRESULT Reopen(DWORD mode);
    void CloseFile();
    bool Writable() const { return (m_mode.load() & 0x2) != 0; }

    CAudioClipTable& m_table;
    const std::wstring m_baseName;
    const GUID m_parserClass;
    std::mutex m_lock; // the parser and the mode
    IKQMediaFileParser* m_parser = nullptr;
    IKQHwAudioClip* m_parserClip = nullptr;
    std::atomic<DWORD> m_mode;
    DWORD m_useCount = 0; // under the table lock
    DWORD m_channels = 0;
    DWORD m_rate = 0;
    bool m_suspended = false;
};

} // namespace sonvar
