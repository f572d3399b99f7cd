// The engine that turns one source clip into one output file: a transcode owns
// eight frame slots that reader threads fill in parallel and one writer thread
// empties in frame order into the output. The generic transcode task runs it
// on the task manager's workers.
#pragma once

#include "tasks/transcode_output.h"

#include <quaymark/burnin_text_thread.h>
#include <quaymark/frame_composition.h>
#include <quaymark/preview_info.h>
#include <quaymark/property_set.h>
#include <quaymark/task.h>
#include <quaymark/transcode_item.h>

#include <platform/sync.h>

#include <boost/shared_ptr.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

struct IKQImage;
struct IKQMediaFileParser;
struct IKQImageStreamParser;
struct IMobChainInfo;

namespace Quaymark {

class CMediaGroup;
class CStereoGroup;

// One frame slot: free, being read, read, being written.
class CBaseJob {
public:
    enum State : LONG { Free = 0, Reading = 1, Read = 3, Writing = 4 };

    virtual ~CBaseJob() = default;

    volatile LONG state = Free;
    std::atomic<int> frame{-1};
    std::atomic<DWORD> tick{0};
};

class CSingleFileJob : public CBaseJob {
public:
    CSingleFileJob();
    ~CSingleFileJob() override;
    CSingleFileJob(const CSingleFileJob&) = delete;
    CSingleFileJob& operator=(const CSingleFileJob&) = delete;

    IKQImage* image = nullptr;
    // The frame scaled as its reader made its rows, in place of `image`, or null.
    platform::ComPtr<IKQImage> scaled;
};

class CStereoFileJob : public CBaseJob {
public:
    CStereoFileJob();
    ~CStereoFileJob() override;
    CStereoFileJob(const CStereoFileJob&) = delete;
    CStereoFileJob& operator=(const CStereoFileJob&) = delete;

    IKQImage* image = nullptr;
    IKQImage* secondImage = nullptr;
};

class CAbstractTranscode {
public:
    // The most workers a transcode runs on, and the frames read ahead of them at most.
    static constexpr int kMostWorkers = 8;
    static constexpr int kReadAheadFrames = 4;
    // A slot for each worker's frame and for each frame read ahead, so that a run on
    // every worker still has frames read ahead in order into slots of their own.
    static constexpr int kSlotCount = kMostWorkers + kReadAheadFrames;
    // The transcode's states; each terminal one is reached from running only.
    enum State : LONG { Running = 0, Finished = 10, Failed = 20, Cancelled = 30 };
    // Answers of the claims besides the states: a slot to read or to write, or nothing yet.
    enum Claim : int { ClaimNothing = 0, ClaimedForRead = 1, ClaimedForWrite = 4 };

    CAbstractTranscode(const tagTranscodeInfo& info, const QZPropertySet& settings, const tagOutputPresetFormat& format,
                       CTaskProgress* progress, IMobChainInfo* chain);
    virtual ~CAbstractTranscode();
    CAbstractTranscode(const CAbstractTranscode&) = delete;
    CAbstractTranscode& operator=(const CAbstractTranscode&) = delete;

    virtual bool IsSourceLocal() const = 0;
    virtual int GetMaxThreadCount() const = 0;
    // True for sources that one thread at a time may read (a kept stream).
    virtual bool ReadsOnOneThread() const { return false; }
    virtual int GetFrameCount() const = 0;
    virtual HRESULT ReadFrame(int slot) = 0;
    virtual HRESULT ProcessFrame(int slot, IKQImage** output) = 0;
    virtual CBaseJob* GetJob(int index) = 0;
    virtual HRESULT PrepareImages() = 0;
    virtual void FillPreviewInfo(tagPreviewInfo* info) const;
    // The format to read frames into for a reader that reads into `read`: its line
    // planes where the frames reach the output's codec untouched and the codec takes
    // them, so that they are written once and handed over as they lie; else `read`.
    // With `scaledInPlanes` also where the preset only scales them over the whole
    // output, which is then done in the planes; with `scaledFromRgb` too where
    // the frames are read in RGB and the scaler lays them into the planes, from a
    // source of any width.
    GUID FormatForTheCodec(const GUID& read, bool scaledInPlanes = false, bool scaledFromRgb = false) const;
    // Whether frames may be read into line planes: nothing draws on or colours
    // them, and they reach the output unscaled or (with `scaledInPlanes`) scaled
    // over the whole of it, where the scaler takes the planes whole. With
    // `packedForBurnIn` a burn-in does not bar them: the composition packs them
    // into 2.14 Y'CbCr pixels, which hold every code, before it draws. With
    // `scaledFromRgb` the scaled frames are read in RGB and only the output's box
    // must split no pair of the planes.
    bool ReadsIntoPlanes(bool scaledInPlanes, bool packedForBurnIn = false, bool scaledFromRgb = false) const;

    // Where the output is written until it is whole; its final path when empty.
    void SetWritePath(const std::wstring& path) { m_writePath = path; }
    HRESULT Open();
    // Starts the thread the burn-in's text is drawn on and loads its faces there,
    // before the run's buffers (see CBurnInTextThread); nothing without a burn-in.
    HRESULT PrepareText();
    HRESULT Close();
    // The claims answer a Claim or a State; slot receives the claimed slot's index.
    int ClaimForRead(int& slot);
    int ClaimForWrite(int& slot);
    HRESULT ReadAndTime(int slot);
    HRESULT ProcessAndWrite(int slot);
    void ReleaseJob(int slot, HRESULT result);
    // True when the output takes frames from every thread at once: each thread then
    // reads, processes and writes the frames it claims (see ReadProcessAndWrite).
    bool WritesFromEveryThread() const { return m_everyThreadWrites; }
    // One claimed slot read, processed and written; the slot freed again.
    void ReadProcessAndWrite(int slot);
    // When every thread writes: the next frame in frame order for a writing thread,
    // either read ahead already (ClaimedForWrite: process and write it with
    // ProcessWriteAndFree) or to read itself (ClaimedForRead: ReadProcessAndWrite).
    // Frames are taken strictly in order, so the frame whose turn it is to be
    // written is always held by a thread that gets on with it.
    int ClaimInTurn(int& slot);
    // A frame read ahead, processed and written; the slot freed again.
    void ProcessWriteAndFree(int slot);
    // How many frames a thread of its own reads ahead of the writing threads (0: none).
    int ReadAheadDepth() const { return m_readAheadDepth; }
    // The read-ahead thread's part: reads the coming frames in order into free
    // slots, at most ReadAheadDepth frames ahead of the writing threads, until
    // every frame is claimed or the run ends. A failed read ends the run with its code.
    void ReadAhead();

    HRESULT GetResult() const;
    LONG GetState() const;
    // The count of slot hand-overs and endings so far, for WaitForChange.
    std::uint64_t ChangeCount() const { return m_changes.load(); }
    // Waits until a change after `seen` (a value of ChangeCount), or `milliseconds` at most.
    void WaitForChange(std::uint64_t seen, DWORD milliseconds);
    void SetReaderCount(int count);
    CTaskProgress* GetProgress() const { return m_progress; }
    // Ends the thread the run's burn-in text is drawn on, once no thread draws any more.
    void EndText() { m_text.reset(); }

protected:
    // Scales the slot's picture into the output raster and draws the burn-in;
    // with `into`, a picture nothing draws on is scaled into that format.
    HRESULT ScaleAndBurnIn(int slot, IUnknown* source, IKQImage** output, const GUID& into = GUID_NULL);
    // The scaled picture (whose reference it takes) as the frame to write: moved
    // down a line where the source's bottom field comes first.
    HRESULT HandOnScaled(IKQImage* scaled, IKQImage** output);
    // The scale into `into` of a frame whose reader hands its rows on in bands,
    // as ScaleAndBurnIn would scale the whole frame (not by field).
    std::unique_ptr<CRowWindowScale> RowScaleInto(const GUID& into) const
    {
        return std::make_unique<CRowWindowScale>(m_preview, m_rect, into);
    }
    bool OutputPreset(boost::shared_ptr<QZOutputPreset>& preset) const;
    int RecordFrameCount() const { return m_info.frameCount; }

    tagTranscodeInfo m_info;
    tagOutputPresetFormat m_format;
    QZPropertySet m_settings;
    // The source's bottom field comes first and the output is interlaced: each
    // composed frame is moved down a line, so that its fields play in their order.
    bool m_fieldsMovedDown = false;
    // The source is interlaced and so is the output: each field is scaled apart.
    bool m_fieldsScaledApart = false;

private:
    // Terminal state from running; the first one wins and sets the result.
    bool EndRun(LONG state, HRESULT result);
    // A slot changed hands or the run ended: wakes the claims that wait.
    void SignalChange();
    // Sleeps until the pacing interval has passed since the last read start.
    void WaitOutPacing();
    // True and the run ended as cancelled when the user asked for it.
    bool CheckCancel();
    // The read-ahead's claim: ClaimedForRead with a slot, ClaimNothing when it is far
    // enough ahead or no slot is free, Finished when every frame is claimed, or the
    // run's end state.
    int ClaimReadAhead(int& slot);
    // Counts a written frame and frees its slot.
    void FreeWritten(int slot);

    tagPreviewInfo m_preview{};
    tagOutputRect m_rect{};
    CRITICAL_SECTION m_section;
    CTranscodeOutput m_output;
    bool m_everyThreadWrites = false;
    int m_readAheadDepth = 0;
    // When every thread writes: the next frame to be taken by a writing thread, and
    // the claim counter, changed together under this lock.
    std::mutex m_takeLock;
    LONG m_nextTake = 0;
    std::wstring m_writePath;
    CTaskProgress* m_progress;
    volatile LONG m_result = E_UNEXPECTED;
    volatile LONG m_state = Finished;
    volatile LONG m_nextFrame = 0;
    volatile LONG m_claimCounter = -1;
    std::atomic<DWORD> m_lastReadStart{0};
    std::array<int, 3> m_durations{800, 800, 800};
    std::atomic<int> m_pacing{400};
    int m_durationCount = 0;
    std::atomic<int> m_readerCount{0};
    // The stages hand slots on through these, so that a frame read is written at once.
    std::mutex m_changeLock;
    std::condition_variable m_changed;
    std::atomic<std::uint64_t> m_changes{0};
    IMobChainInfo* m_chain;
    // The thread the burn-in's text is drawn on, where the run has one.
    std::unique_ptr<CBurnInTextThread> m_text;
};

// A clip of one file per frame, or of one stream file (all frames in one file).
class CSingleFileTranscode : public CAbstractTranscode {
public:
    CSingleFileTranscode(const boost::shared_ptr<CMediaGroup>& group, const tagTranscodeInfo& info,
                         const QZPropertySet& settings, const tagOutputPresetFormat& format, CTaskProgress* progress,
                         IMobChainInfo* chain);
    ~CSingleFileTranscode() override;

    bool IsSourceLocal() const override;
    int GetMaxThreadCount() const override { return 8; }
    int GetFrameCount() const override;
    HRESULT ReadFrame(int slot) override;
    HRESULT ProcessFrame(int slot, IKQImage** output) override;
    CBaseJob* GetJob(int index) override;
    HRESULT PrepareImages() override;

protected:
    // Sets the format each job's frame is read in and m_scaledInto; with
    // `rgbaScaledAsRgb` a frame read in RGBA (a parser that decodes into RGB
    // only) is scaled into the codec's Y'CbCr as RGB read for the scaler is.
    // With `anyWidthFromRgb` a source of odd width (or a window of odd edges)
    // is read in RGB for the scaler too, which splits no pair of the output.
    HRESULT PrepareReads(bool rgbaScaledAsRgb, bool anyWidthFromRgb = false);

    boost::shared_ptr<CMediaGroup> m_group;
    std::array<CSingleFileJob, kSlotCount> m_jobs;
    // The format frames are scaled or laid into (the codec's line planes for RGB
    // frames, the codec's 8-bit colour difference for line planes), or the null
    // GUID where the frames are composed in the format they are read in.
    GUID m_scaledInto{};
};

class CStreamFileTranscode : public CSingleFileTranscode {
public:
    CStreamFileTranscode(const boost::shared_ptr<CMediaGroup>& group, const tagTranscodeInfo& info,
                         const QZPropertySet& settings, const tagOutputPresetFormat& format, CTaskProgress* progress,
                         IMobChainInfo* chain);
    ~CStreamFileTranscode() override;

    // One kept stream parser can serve one reader only.
    int GetMaxThreadCount() const override { return 2; }
    bool ReadsOnOneThread() const override { return true; }
    HRESULT PrepareImages() override;
    HRESULT ReadFrame(int slot) override;

private:
    IKQMediaFileParser* m_parser = nullptr;
    IKQImageStreamParser* m_stream = nullptr;
    // Why the stream could not be kept, when it could not.
    HRESULT m_streamOpened = S_OK;
    // The codec's line-planar format that frames are read into, or the null GUID.
    GUID m_linePlanes{};
    // Frames are read in 2.14 RGBA and scaled from it into m_scaledInto.
    bool m_readsRgbForScaling = false;
    // The 10-bit 4:4:4 Y'CbCr format frames of full chroma are read in and
    // scaled from into m_scaledInto, or the null GUID.
    GUID m_fullChroma{};
};

// A stereo pair: each slot holds both eyes' pictures, composed before scaling.
class CStereoAbstractTranscode : public CAbstractTranscode {
public:
    CStereoAbstractTranscode(const boost::shared_ptr<CStereoGroup>& group, const tagTranscodeInfo& info,
                             const QZPropertySet& settings, const tagOutputPresetFormat& format,
                             CTaskProgress* progress, IMobChainInfo* chain);
    ~CStereoAbstractTranscode() override;

    bool IsSourceLocal() const override;
    int GetMaxThreadCount() const override { return 8; }
    int GetFrameCount() const override;
    HRESULT ProcessFrame(int slot, IKQImage** output) override;
    CBaseJob* GetJob(int index) override;
    HRESULT PrepareImages() override;

protected:
    boost::shared_ptr<CStereoGroup> m_group;
    boost::shared_ptr<CMediaGroup> m_left;
    boost::shared_ptr<CMediaGroup> m_right;
    std::array<CStereoFileJob, kSlotCount> m_jobs;
};

class CStereoFileTranscode : public CStereoAbstractTranscode {
public:
    using CStereoAbstractTranscode::CStereoAbstractTranscode;
    HRESULT ReadFrame(int slot) override;
};

class CStereoStreamFileTranscode : public CStereoAbstractTranscode {
public:
    CStereoStreamFileTranscode(const boost::shared_ptr<CStereoGroup>& group, const tagTranscodeInfo& info,
                               const QZPropertySet& settings, const tagOutputPresetFormat& format,
                               CTaskProgress* progress, IMobChainInfo* chain);
    ~CStereoStreamFileTranscode() override;

    // One kept stream parser per eye serves one reader only.
    int GetMaxThreadCount() const override { return 2; }
    bool ReadsOnOneThread() const override { return true; }
    HRESULT ReadFrame(int slot) override;

private:
    std::array<IKQMediaFileParser*, 2> m_parsers{};
    std::array<IKQImageStreamParser*, 2> m_streams{};
    std::array<HRESULT, 2> m_streamsOpened{S_OK, S_OK};
};

class CGenericTranscodeTask : public CTask {
public:
    class CReadMediaTask : public CSimpleTask {
    public:
        CReadMediaTask(boost::shared_ptr<CAbstractTranscode> transcode, HANDLE readStart, int reader);
        HRESULT Run() override;

    private:
        boost::shared_ptr<CAbstractTranscode> m_transcode;
        HANDLE m_readStart;
        int m_reader;
    };

    CGenericTranscodeTask(boost::shared_ptr<CAbstractTranscode> transcode, CTaskProgress* progress, bool flag);
    ~CGenericTranscodeTask() override;

    bool IsSimple() override { return false; }
    void GetThreadCount(int* minimum, int* wanted) override;
    void SetSubTaskCount(int count) override;
    bool CreateSubTask(int index, boost::shared_ptr<CTask>& subTask, HANDLE& done) override;
    HRESULT Run() override;
    // A transcode stops only through its progress object.
    void Cancel() override {}
    void Abandon(HRESULT result) override;

    // Blocks until the run is over; the transcode's result.
    HRESULT WaitDone();

private:
    void WriteLoop();
    // The writer thread's part when every thread writes: the same as a reader's.
    void WorkLoop();
    // Runs the transcode's read-ahead on a thread of its own while `work` runs here.
    void WithReadAhead(const std::function<void()>& work);
    void FinishProgress();

    boost::shared_ptr<CAbstractTranscode> m_transcode;
    std::array<HANDLE, CAbstractTranscode::kSlotCount> m_subTaskEvents{};
    HANDLE m_done;
    HANDLE m_readStart;
    std::atomic<CTaskProgress*> m_progress;
    int m_subTaskCount = 0;
    bool m_flag;
    volatile LONG m_abandonResult = S_OK;
};

} // namespace Quaymark
