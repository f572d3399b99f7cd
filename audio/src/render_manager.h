// The audio control's render manager: renders graph outputs into audio clip
// files on the project audio cache storage, one job per output, on the
// control's transport thread. Clients hear of each finished job through
// IKQRenderNotify; completion callbacks hear of the whole run.
#pragma once

#include <corbel/media_node.h>
#include <corbel/parser_interfaces.h>
#include <corbel/render_notify.h>
#include <kestral/time_span.h>
#include <ovt/channels.h>
#include <pendra/graph_codes.h>
#include <platform/com.h>
#include <platform/sync.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sonvar {

class SonvarControl;

// Audio samples of the timeline: asked for under the expression request's identifier.
inline constexpr const GUID& KQDATA_TimelineAudio = KQREQUEST_Expression;
// {FBFA6EF1-C4C0-11CF-8308-00A024191A84}
DEFINE_GUID(IID_IKQAudioRenderManager, 0xFBFA6EF1, 0xC4C0, 0x11CF, 0x83, 0x08, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0x84);

// A job's channels: count (1 to 8) and speaker mask.
struct tagKQRenderChannels {
    DWORD count;
    DWORD speakerMask;
};
// A graph output named by its identifier, with its time.
struct tagKQRenderOutputRef {
    GUID output;
    double time;
};
static_assert(sizeof(tagKQRenderOutputRef) == 24);

// The media-cache channel of rendered audio of a content identity: named
// after the identity in braces and routed channel to channel, so that the
// renders of one output are found under one channel.
void RenderedAudioChannel(const GUID& identity, DWORD channels, DWORD speakerMask, OVT_CHANNEL* channel);

// Looks in the project's media cache for a rendering of the channel {id,
// kind} that covers the whole span (half a sample short at the rate is
// still whole): S_OK with its clip, S_FALSE when there is none.
HRESULT FindCachedAudioRendering(const GUID& id, LONG kind, const tagKQTIMESPAN& span, double rate,
                                 platform::ComPtr<IKQHwClip>& clip);

// Called once when a render run ends, with the run's result.
using KQRenderCompletion = void (*)(void* key, HRESULT result);

struct IKQAudioRenderManager : IUnknown {
    // 170 while rendering runs, 232 without jobs, 0x800700AA when rendering
    // is not possible now, else S_OK.
    STDMETHOD(GetRenderState)() PURE;
    // With a port: span and channels are needed (`outputRef`, when given,
    // names the port's output). Without one the output is named by
    // `outputRef` among the transported timeline's outputs; when media
    // management holds a rendering of it already, S_FALSE and the client
    // is told at once with the cached clip.
    STDMETHOD(AddRenderJob)(IUnknown* port, IUnknown* client, const tagKQTIMESPAN* span,
                            const tagKQRenderChannels* channels, const tagKQRenderOutputRef* outputRef,
                            IUnknown* descriptor) PURE;
    STDMETHOD(StartRendering)() PURE;
    STDMETHOD(CancelRendering)() PURE;
    STDMETHOD(SetCompletionCallback)(void* key, KQRenderCompletion callback) PURE;
    STDMETHOD(RemoveCompletionCallback)(void* key) PURE;

protected:
    ~IKQAudioRenderManager() = default;
};

// The render manager face of the control; counted by the control.
class CAudioRenderManager final : public IKQAudioRenderManager {
public:
    static constexpr HRESULT kRendering = 170;
    static constexpr HRESULT kNoJobs = 232;
    static constexpr HRESULT kPending = 259;
    static constexpr HRESULT kNotNow = static_cast<HRESULT>(0x800700AA);

    explicit CAudioRenderManager(SonvarControl& control);
    ~CAudioRenderManager();
    CAudioRenderManager(const CAudioRenderManager&) = delete;
    CAudioRenderManager& operator=(const CAudioRenderManager&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetRenderState() override;
    STDMETHODIMP AddRenderJob(IUnknown* port, IUnknown* client, const tagKQTIMESPAN* span,
                              const tagKQRenderChannels* channels, const tagKQRenderOutputRef* outputRef,
                              IUnknown* descriptor) override;
    STDMETHODIMP StartRendering() override;
    STDMETHODIMP CancelRendering() override;
    STDMETHODIMP SetCompletionCallback(void* key, KQRenderCompletion callback) override;
    STDMETHODIMP RemoveCompletionCallback(void* key) override;

    // The transport thread's work when the render event fires.
    void RunJobs();
    // Signalled when a run has ended (manual reset; reset by StartRendering).
    HANDLE DoneEvent() const { return m_doneEvent; }
    // The chosen project audio cache storage; -1 until chosen.
    int CacheStorage() const { return m_cacheStorage; }
    std::size_t JobCount() const;
    // Ends every job without running it (the control's shut-down).
    void Clear();
    // Shows a render failure to the user: the control's failure text, the
    // code and, for file errors, the clip's name.
    void ShowFailure(HRESULT hr, const std::wstring& name);

private:
    struct Job {
        GUID outputId = GUID_NULL;
        LONGLONG start = 0;
        LONGLONG length = 0;
        LONGLONG done = 0;
        platform::ComPtr<IKQRequestData> port;
        platform::ComPtr<IKQHwAudioClip> clip;
        DWORD channels = 0;
        DWORD speakerMask = 0;
        int storage = -1;
        int kind = 0;
        HRESULT status = kPending;
        std::wstring name;
        platform::ComPtr<IUnknown> descriptor;
        std::vector<platform::ComPtr<IKQRenderNotify>> clients;
    };
    using JobPtr = std::shared_ptr<Job>;

    // An output of the timeline named by its identifier, and what a job needs of it.
    struct FoundOutput {
        platform::ComPtr<IKQRequestData> port;
        GUID id = GUID_NULL;
        tagKQTIMESPAN span{};
        DWORD channels = 0;
        DWORD speakerMask = 0;
    };
    // The transport lock is not held: the timeline is asked.
    static HRESULT FindOutput(IUnknown* container, const tagKQRenderOutputRef& ref, FoundOutput& found);
    // S_OK with the cached clip when media management renders the whole span of the output already.
    HRESULT FindCachedRendering(const FoundOutput& found, platform::ComPtr<IKQHwClip>& clip) const;
    int ChooseCacheStorage(); // the transport lock is held
    bool Possible() const;
    HRESULT Prepare(Job& job);
    HRESULT RenderChunk(Job& job, DWORD block);
    // Records a finished job's clip with media management.
    HRESULT RegisterClip(Job& job);
    // Tells the clients and deletes a failed job's file; `forced` aborts an unfinished job.
    void End(Job& job, bool forced);
    // The run's progress bar: opened by StartRendering, closed when the run ends or is cancelled.
    void OpenProgress();
    void CloseProgress();
    // False when the user cancelled through the bar.
    bool ShowJob(std::size_t number, std::size_t count);
    bool ShowPercent(LONG percent);

    SonvarControl& m_control;
    std::vector<JobPtr> m_jobs; // listed, not yet taken
    JobPtr m_current;
    int m_cacheStorage = -1;
    std::map<void*, KQRenderCompletion> m_callbacks;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_userCancelled = false;
    DWORD m_progressItem = 0;
    bool m_progressOpen = false;
    HANDLE m_doneEvent = nullptr;
};

} // namespace sonvar
