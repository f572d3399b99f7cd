// Image operators: operators whose output is pictures. The base routes typed
// data requests to one handler per kind and passes every other kind to its
// inputs; it forwards its inputs' notifications downstream and sends the
// render-frame notice to its consumers when a frame is rendered.
#pragma once

#include <pendra/base_oper.h>
#include <pendra/graph_codes.h>

#include <corbel/coord_converter.h>
#include <corbel/image_caches.h>
#include <corbel/node_queries.h>
#include <oskel/oskel.h>

#include <kestral/collections/map_guid_to_ptr.h>

#include <utility>
#include <vector>

// Request kinds an image operator tells apart (beside the image kinds of the
// operator base, the bounds kind of the coordinate helpers and the expression
// kind of the graph engine).
// {A9740A21-7979-11D0-82FD-00A024191BAD}
DEFINE_GUID(KQREQUEST_RenderStart, 0xA9740A21, 0x7979, 0x11D0, 0x82, 0xFD, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);
// {FFE64031-7972-11D0-82FD-00A024191BAD}
DEFINE_GUID(KQREQUEST_RenderEnd, 0xFFE64031, 0x7972, 0x11D0, 0x82, 0xFD, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);
// A frame was rendered: the graph's change notification (counts with flag 0x8).
constexpr GUID KQNOTIFY_RenderFrame = KQNOTIFY_Change;

// The render controller that image requests create.
inline constexpr const GUID& CLSID_KQImageRenderController = CLSID_KQRenderController;
inline constexpr const GUID& IID_IKQImageRenderController = IID_IKQRenderController;

// The request cannot be served here: the graph's interrupted code.
constexpr HRESULT KQ_E_NOTSERVEDHERE = KQ_E_GRAPH_INTERRUPTED;
// An image handler produced nothing.
constexpr HRESULT KQ_E_NOIMAGE = static_cast<HRESULT>(0xD62E4001);
// Notification flags: the change is the operator's own (0x8); never forwarded (0x10000).
constexpr DWORD KQNOTIFYFLAG_INTRINSIC = 0x8;
constexpr DWORD KQNOTIFYFLAG_NOFORWARD = 0x10000;

// {F9E7DC2C-401D-11D1-8BED-00C04FB98941}
DEFINE_GUID(IID_IKQManageInteractiveTool, 0xF9E7DC2C, 0x401D, 0x11D1, 0x8B, 0xED, 0x00, 0xC0, 0x4F, 0xB9, 0x89, 0x41);

// The viewer tools an operator installs for itself: each tool is pushed as a
// context to the viewer that shows the operator.
struct IKQManageInteractiveTool : IUnknown {
    STDMETHOD_(BOOL, IsToolSupported)() PURE;
    STDMETHOD(InstallTool)(REFGUID clsid) PURE;
    STDMETHOD(UnInstallAllTools)() PURE;
    STDMETHOD(GetActiveTool)(REFIID iid, void** out) PURE;
    STDMETHOD(SetToolState)(REFGUID clsid, BOOL active) PURE;
    STDMETHOD(SetActiveTool)(REFGUID clsid, IUnknown* tool, BOOL activate) PURE;
    STDMETHOD(GetTool)(REFGUID clsid, REFIID iid, void** out, BOOL* active) PURE;

protected:
    ~IKQManageInteractiveTool() = default;
};

// The context kind of an installed tool: it names the content, the focus and the tool.
constexpr ULONG KQTOOLCONTEXT_KIND = 19;
// The viewer identifier that stands for the main viewer.
constexpr ULONG KQVIEWER_MAIN = 0xFFFFFFFF;
constexpr DISPID KQDISPID_Tools = 1021;
constexpr DISPID KQDISPID_KQThumbnail = 5300;
// The characters of an operator's user name (its terminator included).
constexpr int KQUSERNAME_CAPACITY = 260;

// A request carries sub-requests when its sub-request pointer is set and the
// count it points to is not 0.
bool KQRequestHasSubRequests(const tagKQGRAPHPARAM* param);

class CKQBaseImageOper : public CBaseOper {
    KQ_DECLARE_KQ_PROPERTIES_MAP()

public:
    ~CKQBaseImageOper() override;

    // ---- requests
    HRESULT OnRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    virtual HRESULT OnRequestExpression(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnRequestImage(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnRequestBounds(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnRequestRender(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    // Asks the inputs in order with the request as it came in: S_OK from the
    // first that serves it, the first failure, S_FALSE otherwise.
    virtual HRESULT OnRequestPassThrough(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);

    // ---- notifications and state
    HRESULT OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;
    virtual HRESULT OnInputPortNotify(CKQPortIn* port, tagKQGRAPHNOTIFICATION* notification);
    virtual HRESULT OnInputPortDataChanged(CKQPortIn* port, const CKQRegion& region);
    virtual HRESULT OnIntrinsicStateChanged(const CKQSpan& span);
    virtual BOOL OnIsDynamic();
    HRESULT OnRenderFrame(double time, double other) override;
    // One frame at `time` (operator time), sent to every output; nothing at a rate of 0.
    void SendRenderFrameNotificationUpstream(double time);

    // A new image render controller (any success is S_OK).
    static HRESULT CreateNewRenderController(IUnknown** out);
    static HRESULT CreateNewImage(IKQImage** out);
    // An image of that pixel format and size; the first failure is answered.
    static HRESULT CreateNewImage(const GUID& format, LONG width, LONG height, IKQImage** out);

    // ---- thumbnails and names from the operator's module
    HRESULT GetKQThumbnail(IKQImage* image);
    // The thumbnail bitmap scaled into the image; E_NOTIMPL without one.
    virtual HRESULT OnGetKQThumbnail(IKQImage* image);
    virtual UINT OnGetThumbnailResourceId() { return 0; }
    virtual UINT OnGetUserNameResourceId() { return 0; }
    // The string of OnGetUserNameResourceId (up to 259 characters), else the component's name.
    HRESULT GetUserNameW(wchar_t** name) override;

    virtual BOOL GetSolo();
    virtual void SetSolo(BOOL solo);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // ---- viewer contexts
    // Pushes a context to the viewer that shows `oper`; `viewer` receives
    // that viewer's identifier, which RemoveContext needs with the cookie.
    static HRESULT PushContext(ULONG kind, IUnknown* tool, IUnknown* oper, IUnknown* third, IUnknown* fourth,
                               double time, ULONG* cookie, ULONG* viewer);
    // S_OK when the viewer is gone; E_POINTER without a viewer controller.
    static HRESULT RemoveContext(ULONG viewer, ULONG cookie);

    // ---- interactive tools
    virtual BOOL IsToolSupported();
    // The class of the operator's own tool; the null GUID for none.
    virtual HRESULT GetToolGUID(GUID* clsid);
    // The operator the tool edits, with one reference.
    virtual IUnknown* GetOperatorAssociatedWithTool(const GUID& clsid);
    // The null GUID installs the operator's own tool; S_FALSE outside a content.
    virtual HRESULT InstallTool(const GUID& clsid);
    virtual HRESULT UnInstallAllTools();
    virtual HRESULT SetToolState(const GUID& clsid, BOOL active);
    virtual HRESULT SetActiveTool(const GUID& clsid, IUnknown* tool, BOOL activate);
    virtual HRESULT GetActiveTool(const GUID& iid, void** out);
    virtual HRESULT GetTool(const GUID& clsid, const GUID& iid, void** out, BOOL* active);

    // ---- ports
    // The new port's index, or KQPORT_NOTFOUND.
    ULONG CreateInputPort(const wchar_t* name, ULONG type, ULONG flags, const wchar_t* userName);
    ULONG CreateOutputPort(const wchar_t* name, ULONG type, ULONG flags, const wchar_t* userName);
    ULONG MapAnonymousToInputPort(IUnknown* sender);
    ULONG MapAnonymousToOutputPort(IUnknown* sender);
    CKQPortIn* GetMainInputPort() { return GetInputPort(0); }
    CKQPortIn* GetInputPortA() { return GetInputPort(0); }
    CKQPortIn* GetInputPortB() { return GetInputPort(1); }
    CKQPortOut* GetMainOutputPort() { return GetOutputPort(0); }
    // The same ports with one reference added.
    CKQPortIn* GetMainInputPortReference() { return GetInputPortReference(0); }
    CKQPortIn* GetInputPortAReference() { return GetInputPortReference(0); }
    CKQPortIn* GetInputPortBReference() { return GetInputPortReference(1); }
    CKQPortOut* GetMainOutputPortReference() { return GetOutputPortReference(0); }
    HRESULT RequestMainInputPort(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
    {
        return RequestInputPort(0, param, data);
    }
    HRESULT RequestInputPortA(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) { return RequestInputPort(0, param, data); }
    HRESULT RequestInputPortB(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) { return RequestInputPort(1, param, data); }
    void NotifyMainOutputPort(tagKQGRAPHNOTIFICATION* notification) { NotifyOutputPort(0, notification); }

protected:
    CKQBaseImageOper() = default;
    CKQBaseImageOper(const CKQBaseImageOper& other);

    // The notification's span in operator time (seconds).
    CKQSpan ToLocalSpan(const tagKQTIMESPAN& span);

private:
    struct ToolEntry {
        IUnknown* tool = nullptr; // one reference
        BOOL active = FALSE;
        ULONG cookie = 0; // 0: no context pushed
        ULONG viewer = KQVIEWER_MAIN;
    };
    static void FreeToolEntry(ToolEntry* entry);
    // The entries in the map's order.
    std::vector<std::pair<GUID, ToolEntry*>> ToolEntries() const;

    class XKQManageInteractiveTool final : public IKQManageInteractiveTool {
    public:
        CKQBaseImageOper* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP_(BOOL) IsToolSupported() override { return Owner()->IsToolSupported(); }
        STDMETHODIMP InstallTool(REFGUID clsid) override { return Owner()->InstallTool(clsid); }
        STDMETHODIMP UnInstallAllTools() override { return Owner()->UnInstallAllTools(); }
        STDMETHODIMP GetActiveTool(REFIID iid, void** out) override { return Owner()->GetActiveTool(iid, out); }
        STDMETHODIMP SetToolState(REFGUID clsid, BOOL active) override { return Owner()->SetToolState(clsid, active); }
        STDMETHODIMP SetActiveTool(REFGUID clsid, IUnknown* tool, BOOL activate) override
        {
            return Owner()->SetActiveTool(clsid, tool, activate);
        }
        STDMETHODIMP GetTool(REFGUID clsid, REFIID iid, void** out, BOOL* active) override
        {
            return Owner()->GetTool(clsid, iid, out, active);
        }
    } m_xKQManageInteractiveTool;

    CKQMapGUIDToPtr m_mapTools{10};
    BOOL m_bSolo = FALSE;
};
