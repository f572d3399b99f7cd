// One numbered frame-file sequence shared by the parsers that read it, and the
// process-wide registry of open sequences with its preload threads.
#pragma once

#include "frame_headers.h"
#include "hal_file.h"

#include <corbel/generic_objects.h>
#include <corbel/hw_file_parser.h>
#include <platform/simple_object.h>
#include <zandor/file_sequences.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zandor {

constexpr DWORD kNoFrame = 0xFFFFFFFF;
// The most frames one preload request may cover: each is checked on disk.
constexpr DWORD kMaxPreloadSpan = 1u << 20;

// One run of frames of one status: S_OK present, E_PENDING not checked yet,
// E_HANDLE missing.
struct FrameStatusRange {
    HRESULT status;
    DWORD first;
    DWORD last;
};

// Existence checks of frame files; tests count them.
using FileCheck = bool (*)(const std::string& nativePath);
void SetFileCheckForTesting(FileCheck check);

// The last release deletes the sequence; its slots close their files.
class CUHALFileSequence final : public platform::RefCounted<IFENNIXFileSequence> {
public:
    // digits: -1 names without a number, 0 numbers as they are, n zero-padded to n.
    CUHALFileSequence(std::wstring directory, std::wstring prefix, std::wstring extension, int digits, DWORD alignment);
    ~CUHALFileSequence() override;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP PreloadFrames(DWORD first, DWORD count) override;
    STDMETHODIMP QueryFrames(DWORD frame, LONG* count, LONG* state) override;

    std::wstring BuildFramePath(DWORD frame) const;
    // The frame's open file, null when it is missing; a missing file is not retried.
    std::shared_ptr<CHalFile> OpenFrameFile(DWORD frame);
    // Opens the frame and reads the sequence's header from it once.
    HRESULT ReadFrameFormat(DWORD frame, std::shared_ptr<CHalFile>* file, tagKQHwFileHeader* header,
                            ULONGLONG* dataOffset);
    bool IsSameSequence(const CUHALFileSequence& other) const;

    // For the preload threads.
    bool NextFrameToPreload(DWORD* frame);
    void PendingCounts(ULONGLONG* total, ULONGLONG* pending);

    std::vector<FrameStatusRange> StatusRanges() const;
    size_t OpenFileCount() const;
    int Digits() const { return m_digits; }

private:
    struct Slot {
        bool missing = false;
        std::shared_ptr<CHalFile> file;
    };
    void GrowWindow(DWORD first, DWORD last);
    void SetFrameStatus(DWORD frame, HRESULT status);
    bool WindowEmpty() const { return m_windowLast < m_windowFirst; }

    mutable std::recursive_mutex m_lock;
    FrameHeaderReader m_reader = nullptr;
    ULONGLONG m_dataOffset = 0;
    tagKQHwFileHeader m_header{};
    bool m_headerRead = false;
    // The slots of frames opened or found missing; other frames of the window are unopened.
    std::map<DWORD, Slot> m_slots;
    std::vector<FrameStatusRange> m_ranges;
    std::wstring m_directory;
    std::wstring m_prefix;
    std::wstring m_extension;
    DWORD m_windowFirst = kNoFrame;
    DWORD m_windowLast = 0;
    int m_digits;
    DWORD m_nextPreload = kNoFrame;
    DWORD m_alignment;
};

class CFileSequenceRegistry {
public:
    CFileSequenceRegistry();
    ~CFileSequenceRegistry();
    CFileSequenceRegistry(const CFileSequenceRegistry&) = delete;
    CFileSequenceRegistry& operator=(const CFileSequenceRegistry&) = delete;

    // The shared sequence of a pattern path ("%s[%u..%u;%u]%s") or of one file,
    // with its first and last frame numbers; one reference for the caller.
    HRESULT GetSequence(const std::wstring& path, DWORD alignment, CUHALFileSequence** out, DWORD* first, DWORD* last);
    HRESULT ReleaseSequence(CUHALFileSequence* sequence);

    HRESULT StartPreloading();
    void Suspend();
    void Resume();
    void ShutdownRegistry();

    size_t SequenceCount();
    size_t ThreadCount();

private:
    static unsigned PreloadThread(void* registry);
    void RunPreload();
    CUHALFileSequence* PickSequence();

    std::mutex m_threadsLock;
    std::vector<HANDLE> m_threads;
    // The wake event: set while there may be work; a generation count keeps a
    // thread that found nothing from clearing a signal given after its look.
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_signalled = false;
    std::uint64_t m_generation = 0;
    std::recursive_mutex m_lock;
    std::vector<std::pair<CUHALFileSequence*, int>> m_sequences;
    std::atomic<int> m_state{2}; // 2 running, 1 suspended, 0 stopped
};

// The module's registry while the manager object has it; null otherwise.
std::shared_ptr<CFileSequenceRegistry> CurrentRegistry();

// The file-sequence manager: a generic object that creates and ends the registry.
class CFENNIXFileSeqsMngr final : public IFENNIXFileSeqsMngr, public IKQGeneric {
public:
    CFENNIXFileSeqsMngr();
    ~CFENNIXFileSeqsMngr();
    CFENNIXFileSeqsMngr(const CFENNIXFileSeqsMngr&) = delete;
    CFENNIXFileSeqsMngr& operator=(const CFENNIXFileSeqsMngr&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP ResumePreloading() override;
    STDMETHODIMP SuspendPreloading() override;
    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;

private:
    std::atomic<LONG> m_refs{1};
};

} // namespace zandor
