// The viewer controller's command-map client: the host's viewer commands
// (channels, alpha, square pixels, software display, grab buffer, zoom,
// viewer selection, digits) executed on a viewer, and their checked states
// kept in step with the viewers' properties.
#pragma once

#include <corbel/command_maps.h>
#include <corbel/notifier.h>
#include <platform/com.h>
#include <platform/connection_points.h>

#include <atomic>
#include <map>

class CKQViewerController;

// {D1CABBE5-1E31-11D1-B69F-00A024191AE0}: the viewer command set.
DEFINE_GUID(KQCMDSET_Viewer, 0xD1CABBE5, 0x1E31, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);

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
    HRESULT ActiveViewer(IDispatch** out);
    void EnableSelectViewer(bool enable);
    void AnnounceAlpha();

    std::atomic<ULONG> m_refs{1};
    CKQViewerController* m_controller;
    IKQCmdMapServer3* m_server = nullptr;
    CKQNotifierHelper m_notifier;
    std::map<IDispatch*, DWORD> m_viewers; // one reference on each viewer's dispatch face
};
