// The viewer handler: the object that makes a viewer show the pictures of a
// media graph. It owns the viewer, is its bottom (image) layer, and keeps the
// stack of viewing contexts that tools and timelines push: each context names
// only what it sets (port, time, tool, content, focus, display kind, format)
// and takes the rest from the contexts below it.
#pragma once

#include <glaver/image_cache.h>
#include <glaver/overlay_switches.h>
#include <glaver/state_overlays.h>
#include <glaver/viewer.h>
#include <glaver/viewer_events.h>

#include <pendra/graph_puller.h>

#include <corbel/host_framework.h>
#include <corbel/image_graph_puller.h>
#include <corbel/kq_view.h>
#include <corbel/media_node.h>
#include <corbel/node_queries.h>
#include <corbel/notifier.h>
#include <corbel/transport_helpers.h>
#include <platform/com.h>
#include <platform/simple_object.h>
#include <platform/sync.h>

#include <QPointer>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The process's viewing services (the generic object that also pulls
// images): the context registry, the viewer-switch guard.
inline const GUID& CLSID_KQViewerServices = CLSID_KQImagePuller;
// {133704EE-6D5B-11D0-BB6B-00A0C9199384}
DEFINE_GUID(IID_IKQContextRegistry, 0x133704EE, 0x6D5B, 0x11D0, 0xBB, 0x6B, 0x00, 0xA0, 0xC9, 0x19, 0x93, 0x84);

// What a viewer tells the registry about the port it shows.
constexpr DWORD VWREGISTRATION_CONTEXT = 7;
constexpr DWORD VWREGISTRATION_PLAYBACK = 4;
struct tagVWCONTEXTREGISTRATION {
    DWORD size;
    DWORD kind;
    IUnknown* port;
    const wchar_t* syncPortName;
    double timeOffset;
};

// Records which viewer shows which port at which offset on a named clock.
struct IKQContextRegistry : IUnknown {
    STDMETHOD(RegisterContext)(const tagVWCONTEXTREGISTRATION* record, IUnknown** registration) PURE;
    STDMETHOD(UnregisterContext)(IUnknown* registration) PURE;
    STDMETHOD(SetPlayback)(IUnknown* owner, const tagVWCONTEXTREGISTRATION* record) PURE;

protected:
    ~IKQContextRegistry() = default;
};

// Named notifications the handler sends.
inline constexpr const wchar_t* KQNOTIFY_VIEWER_NEW_CONTEXT = L"KQ Viewer-New Context";

// Request flags of the update cycle.
constexpr DWORD VWUPDATE_INPUT = 0x1;   // the input or the time changed
constexpr DWORD VWUPDATE_SYNC = 0x2;    // the clock asks for a frame
constexpr DWORD VWUPDATE_VIEW = 0x4;    // the view changed
constexpr DWORD VWUPDATE_PULLING = 0x8; // a pull runs
constexpr DWORD VWUPDATE_PLAYBACK = 0x10;
constexpr DWORD VWUPDATE_AGAIN = 0x20; // a request came while a pull ran
constexpr DWORD VWUPDATE_SYNCHRONOUS = 0x40;
// The clock's states the handler answers.
constexpr ULONG VWSYNC_SHOW = 512;
constexpr ULONG VWSYNC_SHOWN = 1024;
// The colour an empty image layer shows (0x00BBGGRR).
constexpr COLORREF VW_EMPTY_FILL = 0x101010;
// The handler's timers run out 200 ms after being set (relative, 100-ns units).
constexpr LONGLONG VW_TIMER_DUE = -2000000;
// Starts (true) or cancels (false) one of the handler's one-shot timers. The
// platform's waitable timers by default, whose expiry the handle-notify
// service delivers; a test steps them itself.
using VWTimerControl = std::function<void(HANDLE timer, bool start)>;

class CViewerWnd;

class CKQViewerHandler final
    : public platform::RefCounted<IViewerController, IViewerHandler, IViewerLayer, IKqNotifySink, IKQNotify, IKQView,
                                  corbel_host::IKQNTEventNotifySync> {
public:
    // One context on the stack: its number (0 for the base context), the
    // registry's record of it and the record itself (members with references).
    struct ContextEntry {
        ULONG number = 0;
        IUnknown* registration = nullptr;
        tagVWCONTROLLER context{};
    };

    CKQViewerHandler();
    CKQViewerHandler(const CKQViewerHandler&) = delete;
    CKQViewerHandler& operator=(const CKQViewerHandler&) = delete;

    // IUnknown (every face answers for the object)
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;

    // IViewerController: the context stack.
    STDMETHODIMP GetView(tagVWCONTROLLER* out) override;
    STDMETHODIMP SetContext(const tagVWCONTROLLER* context, ULONG* id) override;
    STDMETHODIMP PushContext(const tagVWCONTROLLER* context, ULONG* id) override;
    STDMETHODIMP ChangeContext(ULONG id, const tagVWCONTROLLER* context) override;
    STDMETHODIMP RemoveContext(ULONG id) override;

    // IViewerHandler
    STDMETHODIMP GetWindowObject(IUnknown** viewer) override;
    STDMETHODIMP SetSyncPortName(const wchar_t* name) override;
    STDMETHODIMP_(double) GetTimeOffset() override;
    STDMETHODIMP Invalidate(DWORD flags, double x, double y, double width, double height) override;
    STDMETHODIMP ShowPullingState(BOOL show) override;
    STDMETHODIMP_(LONG) IsPlainView() override;
    STDMETHODIMP SetPlayback(BOOL on) override;
    STDMETHODIMP SetPreferredDisplay(const GUID* kind) override;
    STDMETHODIMP GetPreferredDisplay(GUID* kind) override;
    STDMETHODIMP EnableContexts(BOOL enable) override;
    STDMETHODIMP_(BOOL) AreContextsEnabled() override;
    STDMETHODIMP GetViewerNumber(LONG* id) override;
    STDMETHODIMP SetMaterialInfo(DWORD flags, BOOL redraw, DWORD topLeftColour, DWORD clipColour,
                                 DWORD globalColour) override;
    STDMETHODIMP_(DWORD) GetMaterialInfoState() override;
    STDMETHODIMP GetImageSource(REFIID riid, void** out, LONG update) override;
    STDMETHODIMP GetSyncPortName(wchar_t* buffer, ULONG length) override;

    // IViewerLayer: the image layer.
    STDMETHODIMP GetRegion(ULONG flags, IEnumVWBOX2D** out) override;
    STDMETHODIMP Render(IViewerSurface* surface, BYTE opacity) override;
    STDMETHODIMP PenEvent(tagVWPENEVENT* event) override;
    STDMETHODIMP KeyEvent(tagVWKEYEVENT* event) override;
    STDMETHODIMP CursorEvent(tagVWCURSOREVENT* event) override;
    STDMETHODIMP DropEvent(tagVWDROPEVENT* event) override;
    STDMETHODIMP GenericEvent(tagVWEVENT* event) override;
    STDMETHODIMP CanRenderToSurface(const IViewerSurface* surface) override;

    // IKqNotifySink: the application's named notifications.
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    // IKQNTEventNotifySync: the events of the update cycle, on the main thread.
    STDMETHODIMP Notify(void* handle) override;
    // IKQNotify: the graph notifications of the input port and its timeline.
    STDMETHODIMP Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;

    // The update cycle: a request becomes a pull when the view can show it.
    HRESULT RequestUpdate(DWORD flags);
    HRESULT Pull(DWORD flags);
    DWORD GetRequestFlags();
    // The rate the clock's time is rounded to (frames per second).
    void SetFrameRate(double rate) { m_frameRate = rate; }

    // IKQView: the view placed in a window of its host. Create makes the
    // viewer and its window, filling the parent widget (E_INVALIDARG without
    // one); Destroy is Close; Activate is SetViewState.
    STDMETHODIMP Create(HWND parent, ULONG style) override;
    STDMETHODIMP Destroy() override;
    STDMETHODIMP Activate(ULONG state) override;
    STDMETHODIMP Reserved6(ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7(ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }

    // The view's life: the viewer is made and the handler registers with the
    // process's viewer controller (which gives it its identifier). Close also
    // closes the viewer's window when the handler made one.
    HRESULT Create();
    HRESULT Close();
    // The view activated (4) or deactivated (3).
    HRESULT SetViewState(ULONG state);
    // The viewer's window that Create(parent, style) made; null before.
    CViewerWnd* GetViewerWindow() const;

    // State the tests and the image layer read.
    CKQImageCache* GetCache() const { return m_cache; }
    ULONG GetField() const { return m_field; }
    LONG GetSelectionDepth() const { return m_selectionDepth; }
    USHORT GetDithering() const { return m_dithering; }
    DWORD GetContextFlags() const { return m_contextFlags.load(); }
    size_t GetContextCount();
    IUnknown* GetInputPort() const { return m_inputPort; }
    IUnknown* GetActiveTool() const { return m_tool; }
    // How long a display switch asked from another thread waits (milliseconds).
    void SetDisplaySwitchTimeout(DWORD milliseconds) { m_switchTimeout = milliseconds; }
    // The main thread's part of a display switch asked from another thread:
    // the handle-notify service calls it when the switch event is set.
    HANDLE GetDisplaySwitchEvent() const { return m_displaySwitchEvent; }
    HRESULT OnDisplaySwitchEvent();
    // The retry timer (a request came during a pull) and the pulling timer
    // (the pulling indicator appears when a pull lasts).
    HANDLE GetRetryTimer() const { return m_retryTimer; }
    HANDLE GetPullingTimer() const { return m_pullingTimer; }
    void SetTimerControl(VWTimerControl control) { m_timerControl = std::move(control); }
    // The indicators drawn over the viewer while it exists.
    const CVWPullingStateUI& GetPullingUI() const { return m_pullingUI; }
    const CVWScaledStateUI& GetScaledUI() const { return m_scaledUI; }
    IUnknown* GetTimelinePort() const { return m_timelinePort; }

    ~CKQViewerHandler() override;

private:
    void PushBaseContext();
    void ReleaseMembers(tagVWCONTROLLER& context);
    HRESULT CopyMembers(const tagVWCONTROLLER& from, tagVWCONTROLLER& to, DWORD bits);
    int FindEntry(ULONG number);
    ULONG NextContextNumber();
    void RecomputeEffective();
    HRESULT RegisterEntry(size_t index);
    void UnregisterEntry(size_t index);
    // The entries after `index` that take the port or time of `index` from it.
    size_t LastInheritor(size_t index, DWORD bits);
    void ApplyEffective();
    void RemoveAllContexts();
    void SetPlaybackFor(IUnknown* owner);
    void SetActiveTool(IUnknown* tool);
    void SetInputPort(IUnknown* port);
    void SendNewContext(ULONG id);
    HRESULT SwitchDisplayOnMainThread();
    void PullFinished();
    HRESULT TakeResult(DWORD flags);
    HRESULT ShowCached(DWORD flags);
    void ReleasePulled(bool dropCache);
    void ConnectSyncPort();
    void OnSyncState();
    void ReportReady(ULONG state);
    void ReportShown();
    void CountShownFrame(bool force);
    HRESULT CachedImage(IKQImage** out);
    void WatchHandle(HANDLE handle, bool watch);
    void SetTimer(HANDLE timer, bool start);
    void ShowPulling(bool shown);
    void ConnectGraphSink(IUnknown* port, bool connect);
    void SendRenderNotice();
    HRESULT OnGraphNotify(IUnknown* sender, const tagKQGRAPHNOTIFICATION& notification);
    double EntryOffset(const ContextEntry& entry);
    double PortTime();
    void ReadContentProperties();
    void InvalidateVisible();
    void SetField(LONG value);

    std::recursive_mutex m_lock;
    ULONG m_id = 0;
    std::vector<ContextEntry> m_contexts;
    ULONG m_nextContextId = 0;
    CKQImageCache* m_cache = nullptr;
    IUnknown* m_viewer = nullptr;
    CKQViewer* m_viewerObject = nullptr; // m_viewer as the viewer class (no reference of its own)
    QPointer<CViewerWnd> m_window;       // owned by its parent widget once made
    IViewerController2* m_controller = nullptr;
    CKQNotifierHelper m_notifier;
    HANDLE m_displaySwitchEvent = nullptr;
    HANDLE m_displaySwitched = nullptr;
    DWORD m_switchTimeout = 5000;
    tagVWBOX2D m_frameBox{};
    tagVWBOX2D m_visibleBox{};
    tagVWBOX2D m_imageBox{};
    tagVWBOX2D m_requestBox{};
    GUID m_contextDisplay = GUID_NULL;
    GUID m_shownDisplay = GUID_NULL;
    BYTE m_contextFormat[16] = {};
    IUnknown* m_tool = nullptr;
    IUnknown* m_toolLayer = nullptr;
    IUnknown* m_content = nullptr;
    IUnknown* m_focus = nullptr;
    IUnknown* m_inputPort = nullptr;
    std::wstring m_syncPortName;
    double m_timeOffset = 0.0;
    IUnknown* m_playbackOwner = nullptr; // the registration of the context played, not counted
    std::atomic<DWORD> m_contextFlags{0};
    ULONG m_field = 0;
    bool m_fieldDominance = true;
    bool m_contextsEnabled = true;
    bool m_active = false;
    bool m_playback = false;
    LONG m_selectionDepth = 0;
    USHORT m_dithering = 0;
    DWORD m_materialInfoFlags = 0;
    CKQImagePullerWithCache m_puller;
    CKQSyncPortHelper m_syncPort;
    std::wstring m_openPortName;
    corbel_host::IKqFramework* m_framework = nullptr; // delivers the update cycle's events
    HANDLE m_updateEvent = nullptr;
    HANDLE m_cacheReadyEvent = nullptr;
    HANDLE m_retryTimer = nullptr;
    HANDLE m_pullingTimer = nullptr;
    VWTimerControl m_timerControl;
    CVWPullingStateUI m_pullingUI;
    CVWScaledStateUI m_scaledUI;
    CVWVornMaterialInfoUI* m_materialInfo = nullptr;
    IUnknown* m_timelinePort = nullptr; // the input node's timeline output, its graph sink connected
    double m_w2fFactor[2] = {1.0, 1.0};
    bool m_interactive = false;
    DWORD m_flags = 0;
    DWORD m_flagsCopy = 0;
    HRESULT m_lastPull = S_FALSE;
    IKQImage* m_lastImage = nullptr;
    BYTE m_readyCount = 2;
    LONG m_playbackMode = 0;
    double m_frameRate = 25.0;
};
