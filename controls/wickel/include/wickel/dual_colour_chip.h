// The dual colour chip: two read-out colour chips side by side that act as
// one control towards the parent. Their display modes are kept the same and
// every notification of either chip reaches the parent under this control's
// own id.
#pragma once

#include <wickel/colour_chip.h>
#include <wickel/face_macros.h>

// {EB7705BE-8D71-4F28-AD39-9C09FBED16CE}
DEFINE_GUID(IID_IKQDualColorChipControl, 0xEB7705BE, 0x8D71, 0x4F28, 0xAD, 0x39, 0x9C, 0x09, 0xFB, 0xED, 0x16, 0xCE);

struct IKQDualColorChipControl : IKQControl {
    // The chip's face `riid`; E_FAIL (output untouched) when the chip is missing.
    STDMETHOD(QueryLeftChip)(REFIID riid, void** ppv) PURE;
    STDMETHOD(QueryRightChip)(REFIID riid, void** ppv) PURE;

protected:
    ~IKQDualColorChipControl() = default;
};

class CKQDualColorChipCtrl : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    static constexpr int kLeftId = 200;
    static constexpr int kRightId = 201;

    CKQDualColorChipCtrl();
    ~CKQDualColorChipCtrl() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    HRESULT SetCtlProperty(const GUID* id, int index, const VARIANT* value) override;
    virtual HRESULT QueryLeftChip(REFIID riid, void** ppv);
    virtual HRESULT QueryRightChip(REFIID riid, void** ppv);
    // A chip's notification: the display mode copied across on 15, then passed on.
    void OnChipNotify(UINT id, UINT code);

    HWND LeftChip() const { return m_hLeft; }
    HWND RightChip() const { return m_hRight; }

    LONG m_nDisplayType = 0;

    class XKQCtlNotifyComp : public IKQCtlNotifyComp {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP OnCtlNotifyComp(UINT id, LPARAM value, IKQControl* control, UINT code) override;
        CKQDualColorChipCtrl* m_pThis = nullptr;
    };
    class XKQDualColorChip : public IKQDualColorChipControl {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP QueryLeftChip(REFIID riid, void** ppv) override;
        STDMETHODIMP QueryRightChip(REFIID riid, void** ppv) override;
        CKQDualColorChipCtrl* m_pThis = nullptr;
    };
    XKQCtlNotifyComp m_xNotifyComp;
    XKQDualColorChip m_xDualColorChip;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

private:
    HWND MakeChip(int id, int x, int width, LPCWSTR side);
    static HRESULT QueryChip(HWND chip, REFIID riid, void** ppv);

    HWND m_hLeft = nullptr;
    HWND m_hRight = nullptr;
};

void KQCtlRegisterDualColorChipClass();
