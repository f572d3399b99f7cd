// The process's viewer controller: the list of viewer handlers with their
// identifiers (multiples of 0x100000; the low 20 bits of an identifier are
// the caller's), which of them is active, the hardware display it may use,
// and the external monitor's link to the active viewer. Context operations
// and layer calls made on the controller go to the active handler.
#pragma once

#include <glaver/viewer_events.h>

#include <corbel/common_dispatch.h>
#include <corbel/generic_objects.h>
#include <corbel/host_framework.h>
#include <corbel/node_queries.h>
#include <corbel/notifier.h>
#include <platform/com.h>
#include <platform/sync.h>

#include <atomic>
#include <list>
#include <mutex>

class CVWExternalMonitor;

// {765408D6-F80E-11D0-B73C-08003603CD02}: the process's monitor output. Its
// query (slot 9) also guards viewer switches: non-zero refuses one.
DEFINE_GUID(IID_IKQMonitorOutput, 0x765408D6, 0xF80E, 0x11D0, 0xB7, 0x3C, 0x08, 0x00, 0x36, 0x03, 0xCD, 0x02);
struct IKQMonitorOutput : IUnknown {
    STDMETHOD(Open)(IUnknown* argument) PURE;
    STDMETHOD(GetImage)(IUnknown** image, LONG reserved) PURE;
    STDMETHOD(Show)(IUnknown* image) PURE;
    STDMETHOD(Close)() PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD_(LONG, Query)() PURE;

protected:
    ~IKQMonitorOutput() = default;
};

// {B9E4664E-04AF-43CE-830E-B39A1D7ADFEF}: hardware-overlay access to the active handler.
DEFINE_GUID(IID_IKQHwOverlayAccess, 0xB9E4664E, 0x04AF, 0x43CE, 0x83, 0x0E, 0xB3, 0x9A, 0x1D, 0x7A, 0xDF, 0xEF);
// {6C3435FF-6F30-11D0-BB73-00A0C9199384}: the hardware display a host may prefer.
DEFINE_GUID(KQDISPLAY_HARDWARE, 0x6C3435FF, 0x6F30, 0x11D0, 0xBB, 0x73, 0x00, 0xA0, 0xC9, 0x19, 0x93, 0x84);

constexpr DISPID VWDISPID_InvalidateRootLayer = 15015;
constexpr DISPID VWDISPID_SetPullingState = 15016;
constexpr DISPID VWDISPID_ForceSwDisplay = 15017;

// The hardware-overlay switch: true unless "VORN.KQ.FORCE_SW_OVERLAYS" holds
// exactly "1" (which forces software overlays). Read once per process.
bool KQForceSwOverlays();
namespace glaver::detail {
// Makes the next call read the environment again.
void ForgetOverlaySwitch();
} // namespace glaver::detail

class CKQViewerControllerCmdMap;

class CKQViewerController final : public IViewerController,
                                  public IViewerController2,
                                  public IViewerLayer,
                                  public IKQGeneric,
                                  public IKqNotifySink,
                                  public corbel_host::IKQNTEventNotifySync,
                                  public CKQCommonDispatch {
public:
    CKQViewerController();
    ~CKQViewerController() override;
    CKQViewerController(const CKQViewerController&) = delete;
    CKQViewerController& operator=(const CKQViewerController&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IViewerController: forwarded to the active handler.
    STDMETHODIMP GetView(tagVWCONTROLLER* out) override;
    STDMETHODIMP SetContext(const tagVWCONTROLLER* context, ULONG* id) override;
    STDMETHODIMP PushContext(const tagVWCONTROLLER* context, ULONG* id) override;
    STDMETHODIMP ChangeContext(ULONG id, const tagVWCONTROLLER* context) override;
    STDMETHODIMP RemoveContext(ULONG id) override;

    // IViewerController2
    STDMETHODIMP SetActiveHandler(IUnknown* handler) override;
    STDMETHODIMP QueryActiveHandler(REFIID riid, void** out) override;
    STDMETHODIMP RearmMonitorRefresh(IUnknown* caller, LONG reserved, double x, double y, double width,
                                     double height) override;
    STDMETHODIMP ApplyHwDisplay() override;
    STDMETHODIMP AddHandler(IUnknown* handler, ULONG* id) override;
    STDMETHODIMP RemoveHandler(IUnknown* handler, ULONG id) override;
    STDMETHODIMP GetViewer(LONG id, REFIID riid, void** out) override; // the handler of the identifier
    STDMETHODIMP BringHandlerToFront(IUnknown* handler, ULONG id) override;
    STDMETHODIMP SetPreferredHwDisplay(REFGUID display) override;
    STDMETHODIMP GetViewerAtPoint(const tagKQSCREENPOINT* point, REFIID riid, void** out) override;
    HRESULT GetHandler(ULONG id, REFIID riid, void** out) { return GetViewer(static_cast<LONG>(id), riid, out); }

    // IViewerLayer: the layer that stands for the active handler.
    STDMETHODIMP GetRegion(ULONG flags, IEnumVWBOX2D** out) override;
    STDMETHODIMP Render(IViewerSurface* surface, BYTE opacity) override;
    STDMETHODIMP PenEvent(tagVWPENEVENT* event) override;
    STDMETHODIMP KeyEvent(tagVWKEYEVENT* event) override;
    STDMETHODIMP CursorEvent(tagVWCURSOREVENT* event) override;
    STDMETHODIMP DropEvent(tagVWDROPEVENT* event) override;
    STDMETHODIMP GenericEvent(tagVWEVENT* event) override;
    STDMETHODIMP CanRenderToSurface(const IViewerSurface* surface) override;

    // IKQGeneric
    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;
    // IKqNotifySink: the application's state.
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    // IKQNTEventNotifySync: the second half of a handler switch.
    STDMETHODIMP Notify(void* handle) override;

    // IDispatch through the common dispatch table.
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;
    const CKQCommonDispatchEntry* GetDispatchTable() override;
    GUID GetTypeLibID() override { return GUID_NULL; }
    WORD GetTypeLibMajorVersion() override { return 1; }
    WORD GetTypeLibMinorVersion() override { return 0; }
    GUID GetDispatchIID() override { return GUID_NULL; }
    const KQDISPATCH_NAME* GetDispatchNames() override;

    bool GetForceSwDisplay() const { return m_forceSwDisplay; }
    HRESULT SetForceSwDisplay(bool force);
    // The event whose notification finishes a switch.
    HANDLE GetSwitchEvent() const { return m_switchEvent; }
    // The external monitor: whether its worker runs, and the viewer it shows.
    bool IsMonitorRunning() const;
    IUnknown* GetMonitorSource() const;
    CVWExternalMonitor* GetMonitor() const { return m_monitor; }
    CKQViewerControllerCmdMap* GetCommandMap() const { return m_cmdMap; }

private:
    struct Entry {
        IUnknown* handler; // one reference
        ULONG id;
    };

    HRESULT FindEntry(IUnknown* handler, ULONG id, std::list<Entry>::iterator* found);
    HRESULT ActiveAs(REFIID riid, void** out);
    HRESULT DeactivateActive();
    HRESULT UpdateMonitorOutput();
    HRESULT StartMonitor();
    void StopMonitor();
    void SetMonitorSource(IUnknown* viewer);

    HRESULT OnForceSwDisplay(WORD flags, DISPPARAMS* params, VARIANT* result);
    HRESULT OnInvalidateRootLayer(WORD flags, DISPPARAMS* params, VARIANT* result);
    HRESULT OnSetPullingState(WORD flags, DISPPARAMS* params, VARIANT* result);

    std::atomic<LONG> m_refs{1};
    CKQNotifierHelper m_notifier;
    std::recursive_mutex m_lock;
    HANDLE m_switchEvent = nullptr;
    corbel_host::IKqFramework* m_framework = nullptr; // the handle-notify service of the switch event
    CKQViewerControllerCmdMap* m_cmdMap = nullptr;
    GUID m_display;
    GUID m_chosenDisplay;
    std::list<Entry> m_handlers;
    ULONG m_counter = 0x100000;
    bool m_forceSwDisplay = false;
    IUnknown* m_active = nullptr;
    CVWExternalMonitor* m_monitor = nullptr;
    CKQCommonDispatchEntry m_dispatchTable[2];
};
