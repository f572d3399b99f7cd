// The viewer controller's command-map client: the host's viewer commands
// (channels, alpha, square pixels, software display, grab buffer, zoom,
// viewer selection, digits) executed on a viewer, and their checked states
// kept in step with the viewers' properties.
#pragma once

#include <corbel/command_maps.h>
#include <corbel/node_queries.h>
#include <corbel/notifier.h>
#include <platform/com.h>
#include <platform/connection_points.h>

#include <atomic>
#include <map>

class CKQViewerController;

// {8E1FBFE0-EEA2-11D5-8ACD-0090270E0960}: the viewer-layout view's face,
// through which the viewer controllers it holds are visited.
DEFINE_GUID(IID_IKQViewerLayoutView, 0x8E1FBFE0, 0xEEA2, 0x11D5, 0x8A, 0xCD, 0x00, 0x90, 0x27, 0x0E, 0x09, 0x60);
struct IKQViewerLayoutView : IUnknown {
    STDMETHOD(GetNextController)(IViewerController** controller) PURE;  // 3
    STDMETHOD(GetFirstController)(IViewerController** controller) PURE; // 4

protected:
    ~IKQViewerLayoutView() = default;
};

class CKQViewerControllerCmdMap final : public IKQCmdMapClient2,
                                        public IKQCmdMapClient3,
                                        public IPropertyNotifySink,
                                        public IKqNotifySink {
public:
    explicit CKQViewerControllerCmdMap(CKQViewerController* controller);
    ~CKQViewerControllerCmdMap();
    CKQViewerControllerCmdMap(const CKQViewerControllerCmdMap&) = delete;
    CKQViewerControllerCmdMap& operator=(const CKQViewerControllerCmdMap&) = delete;

    // Every face answers for the one object, which lives as long as its controller.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IKQCmdMapClient2 / IKQCmdMapClient3
    STDMETHODIMP ExecuteCmd(REFGUID set, REFGUID command, IKQExecContext* context) override;
    STDMETHODIMP GetCmdEnableState(REFGUID set, REFGUID command, WORD* state) override;
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP GetCmdStateWithContext(REFGUID set, REFGUID command, IKQExecContext* context, ULONG* state) override;

    // IPropertyNotifySink: a viewer's property changed.
    STDMETHODIMP OnChanged(DISPID dispid) override;
    STDMETHODIMP OnRequestEdit(DISPID dispid) override;

    // IKqNotifySink: "KQ Timeline Alternate".
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    // The controller's start and end.
    HRESULT Start();
    HRESULT Stop();
    bool IsStarted() const { return m_server != nullptr; }
    // Viewers enter and leave with their handlers.
    HRESULT RegisterViewer(IUnknown* viewer);
    HRESULT UnregisterViewer(IUnknown* viewer);
    size_t GetViewerCount() const { return m_viewers.size(); }

private:
    HRESULT TargetViewer(IKQExecContext* context, IDispatch** out);
    // A digit typed for the viewers goes to the status bar's entry.
    void EnterDigit(wchar_t digit);
    HRESULT ActiveViewer(IDispatch** out);
    void EnableSelectViewer(bool enable);
    void AnnounceAlpha();

    std::atomic<ULONG> m_refs{1};
    CKQViewerController* m_controller;
    IKQCmdMapServer3* m_server = nullptr;
    CKQNotifierHelper m_notifier;
    std::map<IDispatch*, DWORD> m_viewers; // one reference on each viewer's dispatch face
};

// {92BB6861-C269-11D0-831B-00A0243E3665}: the pan-and-zoom command set.
DEFINE_GUID(KQCMDSET_PanZoom, 0x92BB6861, 0xC269, 0x11D0, 0x83, 0x1B, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
// The pointer modes a viewer asks about are the zoom and pan commands of corbel/command_maps.h and:
DEFINE_GUID(KQCMD_PanZoomCentre, 0xBC9B8060, 0xC54E, 0x11D0, 0x83, 0x1C, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);

// A viewer's passive client of the pan-and-zoom commands: the viewer asks it
// which pointer mode the user selected.
class CViewerCmdMap final : public IKQCmdMapClient2 {
public:
    CViewerCmdMap() = default;
    ~CViewerCmdMap();
    CViewerCmdMap(const CViewerCmdMap&) = delete;
    CViewerCmdMap& operator=(const CViewerCmdMap&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; } // it lives in its viewer
    STDMETHODIMP ExecuteCmd(REFGUID, REFGUID, IKQExecContext*) override { return S_FALSE; }
    STDMETHODIMP GetCmdEnableState(REFGUID, REFGUID, WORD*) override { return E_NOTIMPL; }

    HRESULT Register();
    HRESULT Unregister();
    HRESULT Reregister();
    // GUID_NULL when no mode is checked; `mode` stays untouched while not registered.
    void GetPointerMode(GUID* mode);
    bool IsFirstPointerModeSelected();
    bool IsSecondPointerModeSelected();

private:
    bool Checked(REFGUID command);
    bool EitherChecked(REFGUID first, REFGUID second);

    std::atomic<ULONG> m_refs{1};
    IKQCmdMapServer2* m_server = nullptr;
};
