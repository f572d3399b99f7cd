// Image operators: operators whose output is pictures. The base routes typed
// data requests to one handler per kind and passes every other kind to its
// inputs; it forwards its inputs' notifications downstream and sends the
// render-frame notice to its consumers when a frame is rendered.
#pragma once

#include <pendra/base_oper.h>
#include <pendra/graph_codes.h>

#include <corbel/coord_converter.h>

// Request kinds an image operator tells apart (beside the image kinds of the
// operator base, the bounds kind of the coordinate helpers and the expression
// kind of the graph engine).
// {A9740A21-7979-11D0-82FD-00A024191BAD}
DEFINE_GUID(KQREQUEST_RenderStart, 0xA9740A21, 0x7979, 0x11D0, 0x82, 0xFD, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);
// {FFE64031-7972-11D0-82FD-00A024191BAD}
DEFINE_GUID(KQREQUEST_RenderEnd, 0xFFE64031, 0x7972, 0x11D0, 0x82, 0xFD, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);
// A frame was rendered: the graph's change notification (counts with flag 0x8).
constexpr GUID KQNOTIFY_RenderFrame = KQNOTIFY_Change;

// {EA88B2C2-C3EA-11CF-82E6-00A024191BAD}
DEFINE_GUID(CLSID_KQImageRenderController, 0xEA88B2C2, 0xC3EA, 0x11CF, 0x82, 0xE6, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);
// {EA88B2C1-C3EA-11CF-82E6-00A024191BAD}
DEFINE_GUID(IID_IKQImageRenderController, 0xEA88B2C1, 0xC3EA, 0x11CF, 0x82, 0xE6, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);

// The request cannot be served here: the graph's interrupted code.
constexpr HRESULT KQ_E_NOTSERVEDHERE = KQ_E_GRAPH_INTERRUPTED;
// An image handler produced nothing.
constexpr HRESULT KQ_E_NOIMAGE = static_cast<HRESULT>(0xD62E4001);
// Notification flags: the change is the operator's own (0x8); never forwarded (0x10000).
constexpr DWORD KQNOTIFYFLAG_INTRINSIC = 0x8;
constexpr DWORD KQNOTIFYFLAG_NOFORWARD = 0x10000;

// A request carries sub-requests when its sub-request pointer is set and the
// count it points to is not 0.
bool KQRequestHasSubRequests(const tagKQGRAPHPARAM* param);

class CKQBaseImageOper : public CBaseOper {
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

    virtual BOOL GetSolo();
    virtual void SetSolo(BOOL solo);

    // ---- ports
    // The new port's index, or KQPORT_NOTFOUND.
    ULONG CreateInputPort(const wchar_t* name, ULONG type, ULONG flags, const wchar_t* userName);
    ULONG CreateOutputPort(const wchar_t* name, ULONG type, ULONG flags, const wchar_t* userName);
    ULONG MapAnonymousToInputPort(IUnknown* sender);
    ULONG MapAnonymousToOutputPort(IUnknown* sender);
    CKQPortIn* GetMainInputPort() { return GetInputPort(0); }
    CKQPortOut* GetMainOutputPort() { return GetOutputPort(0); }
    CKQPortOut* GetMainOutputPortReference() { return GetOutputPortReference(0); }

protected:
    CKQBaseImageOper() = default;
    CKQBaseImageOper(const CKQBaseImageOper& other);

    // The notification's span in operator time (seconds).
    CKQSpan ToLocalSpan(const tagKQTIMESPAN& span);

private:
    BOOL m_bSolo = FALSE;
};
