// The animation-key controls that sit beside an animatable parameter
// ("KqAnimationCtrl", compact) or a transport ("KqGlobalAnimCtrl", wide).
// They do no animation work: they show the state word their owner gives
// them (IKQAnimationUI) on two region buttons and turn every click and
// menu choice into a "KQANIM_*" message posted to the parent window, with
// the control's IKQAnimationUI as wParam. The owner acts and gives the new
// state back.
#pragma once

#include <platform/com.h>
#include <platform/cstring.h>
#include <platform/menu.h>

#include <QWidget>

struct IKQRegionButton;
struct KQCTLTOOLTIPINFO;

// {29EBD200-0B22-11D0-92E5-00A024079957}
DEFINE_GUID(IID_IKQAnimationUI, 0x29EBD200, 0x0B22, 0x11D0, 0x92, 0xE5, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);

struct IKQAnimationUI : IUnknown {
    STDMETHOD_(void, SetAnimState)(DWORD state) PURE;
    // The state word itself.
    STDMETHOD_(DWORD, GetAnimState)() PURE;
    STDMETHOD_(void, EnableAnimEditor)(BOOL enable) PURE;

protected:
    ~IKQAnimationUI() = default;
};

// Bits of the state word the owner computes at the current time.
constexpr DWORD KQANIMUI_ANIMATED = 0x2;
constexpr DWORD KQANIMUI_ONKEY = 0x4;
constexpr DWORD KQANIMUI_KEYBEFORE = 0x8;
constexpr DWORD KQANIMUI_KEYAFTER = 0x10;
constexpr DWORD KQANIMUI_VALID = 0x20;
constexpr DWORD KQANIMUI_SOMEWITHOUTKEY = 0x40;
constexpr DWORD KQANIMUI_CONSTANT = 0x80;
constexpr DWORD KQANIMUI_LINEAR = 0x100;
constexpr DWORD KQANIMUI_BEZIER = 0x200;
constexpr DWORD KQANIMUI_AUTOKEY = 0x400;
constexpr DWORD KQANIMUI_TEMPVALUE = 0x800;
constexpr DWORD KQANIMUI_CANPASTE = 0x1000;
constexpr DWORD KQANIMUI_CANCOPY = 0x2000;
constexpr DWORD KQANIMUI_EXPRESSION = 0x10000;

class CKqAnimationCtrlBase : public QWidget, public IKQAnimationUI {
public:
    CKqAnimationCtrlBase(const CKqAnimationCtrlBase&) = delete;
    CKqAnimationCtrlBase& operator=(const CKqAnimationCtrlBase&) = delete;
    ~CKqAnimationCtrlBase() override;

    // IUnknown: the widget's parent owns the control; the counts are nominal.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // IKQAnimationUI
    STDMETHODIMP_(void) SetAnimState(DWORD state) override;
    STDMETHODIMP_(DWORD) GetAnimState() override { return m_dwAnimState; }
    STDMETHODIMP_(void) EnableAnimEditor(BOOL enable) override { m_bAnimEditor = enable ? TRUE : FALSE; }

    // "KQANIM_1" … "KQANIM_N" by letter ('1' … '9', 'A' … 'N').
    static UINT AnimMessage(char letter);
    // Posts the command to the parent (wParam the control's IKQAnimationUI, lParam 0).
    virtual void OnAnimCommand(UINT message);
    // Flips the "Set Automatic Key Mode" setting; the owner hears of it and updates the state.
    virtual void OnToggleAutoKey();
    virtual void OnAnimHelp();
    // Sends "KQANIM_K", builds the menu and shows it at the lower-left corner.
    void OnContextMenu();
    // The context menu's entries for the current state (the ids are the messages).
    void BuildContextMenu(HMENU menu);

    HWND GetSafeHwnd() const { return m_hwnd; }
    HWND GetChild(int id) const { return id == 1 ? m_children[0] : id == 2 ? m_children[1] : nullptr; }
    // The bitmap set each child shows.
    const CString& GetBitmapSet(int child) const { return m_bitmapSets[child == 1 ? 0 : 1]; }

    // The first-key and last-key rules: a key other than the current one in that direction.
    static bool HasFirstKey(DWORD state);
    static bool HasLastKey(DWORD state);

protected:
    CKqAnimationCtrlBase(QWidget* parent, int id, const wchar_t* windowClass);

    // Makes child `id` over [left, right] with its regions (ended by a record of id -1) and bitmap set.
    void CreateChild(int id, int left, int right, const struct KQRSINFO* regions, const wchar_t* set);
    IKQRegionButton* RegionButton(int child) const; // no reference added
    void LoadBitmapSet(int child, const wchar_t* set);
    void SetRegionChecked(int child, int region, BOOL checked);
    void EnableRegion(int child, int region, BOOL enable);
    void KeyButtonClick();
    // Ctrl held down; tests stand in for the keyboard.
    virtual bool IsControlDown() const;

    // A child's click on `region`.
    virtual void OnRegionClicked(int child, int region) = 0;
    // The tooltip of the point in child `child`; FALSE for other children.
    virtual BOOL OnToolTip(KQCTLTOOLTIPINFO* info) = 0;
    virtual void OnSize(int cx, int cy) = 0;
    virtual void OnEnable(BOOL enable) = 0;

    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent*) override {}

    DWORD m_dwAnimState = 0xFFFFFFFF;
    BOOL m_bAnimEditor = TRUE;
    HWND m_hwnd = nullptr;
    HWND m_children[2] = {};
    CString m_bitmapSets[2];

private:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
};

// The compact form: auto key, previous and next over 40 pixels, the key button beside it.
class CKqAnimationCtrl : public CKqAnimationCtrlBase {
public:
    explicit CKqAnimationCtrl(QWidget* parent = nullptr, int id = 0);
    STDMETHODIMP_(void) SetAnimState(DWORD state) override;

protected:
    void OnRegionClicked(int child, int region) override;
    BOOL OnToolTip(KQCTLTOOLTIPINFO* info) override;
    void OnSize(int cx, int cy) override;
    void OnEnable(BOOL enable) override;
};

// The wide form: first, previous and key button; auto key, next and last.
class CKqGlobalAnimCtrl : public CKqAnimationCtrlBase {
public:
    explicit CKqGlobalAnimCtrl(QWidget* parent = nullptr, int id = 0);
    STDMETHODIMP_(void) SetAnimState(DWORD state) override;

protected:
    void OnRegionClicked(int child, int region) override;
    BOOL OnToolTip(KQCTLTOOLTIPINFO* info) override;
    void OnSize(int cx, int cy) override;
    void OnEnable(BOOL enable) override;
};
