// The region button: a skinned panel of buttons drawn from one picture. The
// skin holds the whole control in each of six button states; each region of
// a list is a push, check or radio button with its own id, caption, tooltip
// and two values for the owner.
#pragma once

#include <wickel/control_base.h>
#include <wickel/edit.h>
#include <wickel/face_macros.h>

#include <QImage>

#include <vector>

// {A7A9D110-B26D-11CF-9221-AC5FCD6AB71F}
DEFINE_GUID(IID_IKQRegionButton, 0xA7A9D110, 0xB26D, 0x11CF, 0x92, 0x21, 0xAC, 0x5F, 0xCD, 0x6A, 0xB7, 0x1F);

// Region state bits.
constexpr DWORD KQRS_PRESSED = 0x1;
constexpr DWORD KQRS_DISABLED = 0x2;
constexpr DWORD KQRS_CHECKED = 0x4;
constexpr DWORD KQRS_GROUP = 0x8;
constexpr DWORD KQRS_CLEAR = 0x100;
constexpr DWORD KQRS_TOGGLE = 0x200;
constexpr DWORD KQRS_SET = 0x300;
constexpr DWORD KQRS_RADIO = 0x400;
constexpr DWORD KQRS_CLICKMASK = 0xB00;
constexpr DWORD KQRS_HOT = 0x10000000;
constexpr DWORD KQRS_REPAINT = 0x20000000;

// Which fields of a KQRSINFO a read or change uses.
constexpr DWORD KQRSF_CAPTION = 0x1;
constexpr DWORD KQRSF_TOOLTIP = 0x2;
constexpr DWORD KQRSF_RECT = 0x4;
constexpr DWORD KQRSF_VALUES = 0x8;
constexpr DWORD KQRSF_STATE = 0x10;


struct KQRS {
    int id = 0;
    RECT rect{};
    DWORD state = 0;
    CString caption;
    CString tooltip;
    int value1 = 0;
    int value2 = 0;
};

struct KQRSINFO {
    int id;
    DWORD state;
    DWORD mask;
    RECT rect;
    wchar_t* caption;
    int captionLength;
    wchar_t* tooltip;
    int tooltipLength;
    int value1;
    int value2;
};

struct IKQRegionButton : IKQControl {
    STDMETHOD(SetImages)(int count, const int* ids, const RECT* stretch, HINSTANCE module) PURE;
    STDMETHOD(LoadSkin)(const wchar_t* name, int unused, HINSTANCE module) PURE;
    STDMETHOD(AddRegions)(const KQRSINFO* regions) PURE;
    STDMETHOD(HitTest)(int x, int y, int* id) PURE;
    STDMETHOD(GetRegionRect)(int id, RECT* rect) PURE;
    STDMETHOD(AddRegion)(const KQRSINFO* region) PURE;
    // The images stand for the bitmaps (the skin keeps copies).
    STDMETHOD(SetImageBitmaps)(int count, const QImage* bitmaps, const RECT* stretch) PURE;
    STDMETHOD(SetRegionInfo)(const KQRSINFO* info) PURE;
    STDMETHOD(GetRegionInfo)(KQRSINFO* info) PURE;
    STDMETHOD(Reserved)(LPARAM) PURE;
    STDMETHOD(IsChecked)(int id) PURE;
    STDMETHOD(SetCheck)(int id, BOOL check) PURE;
    STDMETHOD(IsDisabled)(int id) PURE;
    STDMETHOD(EnableRegion)(int id, BOOL enable) PURE;
    STDMETHOD(ModifyState)(int id, DWORD clear, DWORD set) PURE;

protected:
    ~IKQRegionButton() = default;
};

class CKqRegionButton : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CKqRegionButton();

    QWidget* CreateWidget(QWidget* parent) override;
    BOOL SetValue(const VARIANT* value) override;
    // While a region is pressed its id is the value.
    BOOL GetValue(VARIANT* value) override;
    void HideToolTip() override;
    void OnEnable(BOOL enabled) override;
    void OnSetFocus() override;
    void OnKillFocus() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void AddRegion(const KQRSINFO& info);
    // The id of the first region holding the point, -1 for none.
    int HitTest(int x, int y) const;
    KQRS* FindRegion(int id);
    HRESULT GetRegionInfo(KQRSINFO& info);
    HRESULT SetRegionInfo(const KQRSINFO& info);
    HRESULT ModifyState(int id, DWORD clear, DWORD set);
    // Null `region`: every region.
    void ChangeState(KQRS* region, DWORD clear, DWORD set);
    BOOL BeginPress(int x, int y);
    void TrackPointer(int x, int y);
    // TRUE when a press ended; `id` the pressed region's.
    BOOL EndPress(BOOL click, int* id);
    void PrepareStateBitmaps();
    // The image of a region: 0 up, 1 down, plus 4 disabled, else plus 2 hot.
    int StateOf(const KQRS& region) const;
    // Draws the region from the bitmap of its state, with its caption.
    void DrawRegion(class QPainter& painter, KQRS& region);
    void PaintRegions(class QPainter& painter, bool full);
    const std::vector<KQRS>& Regions() const { return m_regions; }
    BOOL IsTracking() const { return m_bTracking; }

    class XKqRegionButton : public IKQRegionButton {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP SetImages(int count, const int* ids, const RECT* stretch, HINSTANCE module) override;
        STDMETHODIMP LoadSkin(const wchar_t* name, int unused, HINSTANCE module) override;
        STDMETHODIMP AddRegions(const KQRSINFO* regions) override;
        STDMETHODIMP HitTest(int x, int y, int* id) override;
        STDMETHODIMP GetRegionRect(int id, RECT* rect) override;
        STDMETHODIMP AddRegion(const KQRSINFO* region) override;
        STDMETHODIMP SetImageBitmaps(int count, const QImage* bitmaps, const RECT* stretch) override;
        STDMETHODIMP SetRegionInfo(const KQRSINFO* info) override;
        STDMETHODIMP GetRegionInfo(KQRSINFO* info) override;
        STDMETHODIMP Reserved(LPARAM) override;
        STDMETHODIMP IsChecked(int id) override;
        STDMETHODIMP SetCheck(int id, BOOL check) override;
        STDMETHODIMP IsDisabled(int id) override;
        STDMETHODIMP EnableRegion(int id, BOOL enable) override;
        STDMETHODIMP ModifyState(int id, DWORD clear, DWORD set) override;
        CKqRegionButton* m_pThis = nullptr;
    };

    // The region button has no component values: every operation answers E_NOTIMPL.
    class XKqRegionButtonComp : public IKQControlComp {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP SetCompValue(int, const VARIANT*) override { return E_NOTIMPL; }
        STDMETHODIMP GetCompValue(int, VARIANT*) override { return E_NOTIMPL; }
        STDMETHODIMP SetCompRange(int, const VARIANT*, const VARIANT*) override { return E_NOTIMPL; }
        STDMETHODIMP GetCompRange(int, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
        STDMETHODIMP CompReserved1(int, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
        STDMETHODIMP CompReserved2(int, VARIANT*) override { return E_NOTIMPL; }
        CKqRegionButton* m_pThis = nullptr;
    };

    CString m_strStatesText;
    CString m_strRegions;
    CString m_strIds;
    CString m_strStyles;
    CString m_strCaption;
    CString m_strTooltip;
    CString m_strCaptionPos;
    XKqRegionButton m_xKqRegionButton;
    XKqRegionButtonComp m_xKqRegionButtonComp;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

private:
    void ClearRadioGroup(std::size_t index);
    void Repaint();

    std::vector<KQRS> m_regions;
    int m_nPressed = -1; // index into the regions
    BOOL m_bTracking = FALSE;
    BOOL m_bInside = FALSE;
    RECT m_rcBitmap{};
    QImage m_states[6];
};

// Registers the region button class.
void KQCtlRegisterRegionButtonClass();
