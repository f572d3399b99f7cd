// CKQControlNotifier binds one property of one control of a dialog to one
// entry of the current-properties manager, "{object}/{property}": a change of
// the entry is pushed into the control, and the control's commit (code 15)
// writes its property back.
#pragma once

#include <wickel/face_macros.h>
#include <wickel/faces.h>

#include <corbel/com_object.h>
#include <corbel/notifier.h>

#include <platform/cstring.h>

// {1F65D7D8-5AAE-11D5-B85C-00A0243E3665}
DEFINE_GUID(IID_IKQControlNotifier, 0x1F65D7D8, 0x5AAE, 0x11D5, 0xB8, 0x5C, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);

struct IKQControlNotifier : IUnknown {
    STDMETHOD(Init)(REFGUID object, HWND dialog, UINT id, REFGUID property, VARTYPE vt) PURE;
    STDMETHOD(OnKQControlNotify)(HWND dialog, UINT id, UINT code) PURE;

protected:
    ~IKQControlNotifier() = default;
};

class CKQControlNotifier : public CKQCOMObject {
public:
    // E_POINTER for a null `out`; the query's failure leaves no object.
    static HRESULT CreateInstance(REFIID iid, void** out);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    void OnFinalRelease() override;

    HRESULT Init(REFGUID object, HWND dialog, UINT id, REFGUID property, VARTYPE vt);
    HRESULT OnKQControlNotify(HWND dialog, UINT id, UINT code);
    HRESULT Notify(UINT id, IKQControl* control, tagKQCTLCOMMANDNOTIFY code);
    // The entry's new value is read from the manager (not taken from the call).
    HRESULT PropertyChanged(LPCWSTR name);
    const CString& GetEntryName() const { return m_strEntry; }

private:
    CKQControlNotifier();
    ~CKQControlNotifier() override;

    // The control's property into the manager; the read's failure is
    // answered and nothing is written.
    HRESULT WriteCurrentPropertyToCPM(IKQControlUI* control);
    // The entry's value into the control's property.
    void PushEntryToControl();
    IKQControlUI* FindControlUI() const;

    class XSink : public IKqNotifySink {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
        CKQControlNotifier* m_pThis = nullptr;
    } m_xSink;
    class XCtlNotify : public IKQCtlNotify {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP Notify(UINT id, IKQControl* control, tagKQCTLCOMMANDNOTIFY code) override;
        CKQControlNotifier* m_pThis = nullptr;
    } m_xCtlNotify;
    class XNotifier : public IKQControlNotifier {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP Init(REFGUID object, HWND dialog, UINT id, REFGUID property, VARTYPE vt) override;
        STDMETHODIMP OnKQControlNotify(HWND dialog, UINT id, UINT code) override;
        CKQControlNotifier* m_pThis = nullptr;
    } m_xNotifier;

    VARTYPE m_vt = VT_EMPTY;
    HWND m_hDialog = nullptr;
    HWND m_hControl = nullptr;
    UINT m_nID = 0;
    GUID m_propertyId{};
    CString m_strEntry;
    BOOL m_bRegistered = FALSE;
};
