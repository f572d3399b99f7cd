// CKqBase, the base of every control of the library: a typed value with a
// range, the control style word, property maps set from the window text or
// through the faces, notifications, hover, tooltips, font and skin.
//
// A control object lives behind one widget. The widget holds one reference
// (given up when the widget is destroyed); callers that keep a face keep the
// object, which then has no window.
#pragma once

#include <wickel/face_macros.h>
#include <wickel/faces.h>
#include <wickel/windows.h>

#include <corbel/com_object.h>

#include <platform/cstring.h>

#include <QtCore/qnamespace.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QEvent;
class QImage;
class QObject;
class QTimer;
class QWidget;
class CKqBase;
class CKqImageList;

// One property of a control class: a member of the object named, typed and
// identified by GUID. VT_ARRAY with a scalar type is a std::vector member;
// VT_ARRAY | VT_BSTR a std::vector<CString>. Members by type: VT_I2 SHORT,
// VT_I4 and VT_INT LONG, VT_R4 float, VT_R8 double, VT_BSTR CString, VT_BOOL
// BOOL (TRUE stored as -1), VT_UI1 BYTE. A VARTYPE of 0 ends a table.
struct KQCTLPROPENTRY {
    LPCWSTR name;
    VARTYPE vt;
    const GUID* id;
    std::size_t offset;
};

// A class's property map: the instance it is bound to, its base class's map
// (the root points to itself) and its entries.
struct KQCTLPROPMAP {
    CKqBase* instance;
    const KQCTLPROPMAP* base;
    const KQCTLPROPENTRY* entries;
};

// The road of a control that draws itself into an image and is driven with
// the left button: a paint shows `render`'s image; a left press (and a double
// click when `pressOnDoubleClick`), every move (after the base's hover
// handling) and a left release reach their handlers. An event without a
// handler is left to the control.
struct KQMOUSEROUTE {
    std::function<QImage()> render;
    std::function<void(POINT point, Qt::KeyboardModifiers keys)> press;
    std::function<void(POINT point, Qt::KeyboardModifiers keys)> move;
    std::function<void(POINT point, Qt::KeyboardModifiers keys)> release;
    bool pressOnDoubleClick = false;
};

// The longest list option value (a list value is split at ',').
constexpr int KQCTL_MAXLISTOPTION = 259;

// The window's control face `iid` without a reference (the control keeps
// itself); null when the window, its "KQCTLIFACE" or the face is missing.
void* KQCtlQueryControl(HWND window, REFIID iid);

// Window-text options: upper-cased keys to trimmed values. The first token is
// display text unless the text starts with ' ' or ';'.
std::map<CString, CString> KQCtlParseOptions(LPCWSTR text);
// Splits a window text at its first ';' into display text and options text.
void KQCtlSplitWindowText(LPCWSTR text, CString& display, CString& options);

class CKqBase : public CKQCOMObject {
public:
    CKqBase();
    ~CKqBase() override;
    CKqBase(const CKqBase&) = delete;
    CKqBase& operator=(const CKqBase&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // The live controls, in order of construction.
    static const std::vector<CKqBase*>& LiveControls();
    // The control object behind a window (no reference added).
    static CKqBase* FromHandle(HWND window);

    // Property maps.
    virtual const KQCTLPROPMAP* GetPropertyMap() const;
    virtual void BindPropertyMap();

    virtual BOOL Reserved1() { return TRUE; }
    // Lets go of the object: its window (when attached) gets its earlier
    // procedure back and the caller's reference is dropped, so the object
    // ends unless someone else still holds it. TRUE.
    virtual BOOL DeleteSelf();
    virtual BOOL Reserved3(LPARAM) { return TRUE; }
    virtual BOOL Reserved4(LPARAM, LPARAM) { return FALSE; }
    HWND GetCtlWindow() const { return m_hWnd; }
    // TRUE when the stored value changed (or is the first defined one);
    // a value that does not convert to the value type is refused: FALSE and
    // nothing changes.
    virtual BOOL SetValue(const VARIANT* value);
    virtual BOOL GetValue(VARIANT* value);
    virtual BOOL SetRange(const VARIANT* minimum, const VARIANT* maximum);
    virtual BOOL GetRange(VARIANT* minimum, VARIANT* maximum);
    virtual void SetCtlStyle(DWORD mask, DWORD bits);
    virtual DWORD GetCtlStyle() const { return m_dwCtlStyle; }
    virtual BOOL SetCtlFont(HFONT font);
    virtual HFONT GetCtlFont() const { return m_hFont; }
    virtual HRESULT SetCtlProperty(const GUID* id, int index, const VARIANT* value);
    virtual HRESULT GetCtlProperty(const GUID* id, int index, VARIANT* value);
    // The same by name (ignoring case); E_FAIL (set) or S_FALSE (get) for a
    // name no map level has.
    HRESULT SetCtlProperty(LPCWSTR name, int index, const VARIANT* value);
    HRESULT GetCtlProperty(LPCWSTR name, int index, VARIANT* value);
    virtual BOOL SetExtraProperty(LPCWSTR name, const VARIANT* value);
    virtual BOOL RemoveExtraProperty(LPCWSTR name);
    virtual void ShowToolTip();
    virtual void HideToolTip();
    // Clamps to the bounds, each read as a double by its own type; a bound
    // that does not convert bounds nothing. min == max: `value` as it is and
    // *clamped untouched.
    virtual double ClampToRange(double value, const VARIANT* minimum, const VARIANT* maximum, BOOL* clamped);
    virtual BOOL AcceptWindow(HWND, const KQCTLCREATESTRUCT*) { return TRUE; }
    // The part of the control that shows the hot and focus state; FALSE: none.
    virtual BOOL GetRedrawRect(RECT*) { return FALSE; }
    virtual void OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index);
    BOOL IsCreated() const { return m_bCreated; }

    // The widget a control made by class name lives in (a plain widget).
    virtual QWidget* CreateWidget(QWidget* parent);
    // Messages to the window (registered ones, timers); what the control
    // does not answer goes on to the window's earlier procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Attaches the object to the window: the window holds a reference and its
    // events and messages reach the object. FALSE for a gone window or one
    // with a control already.
    BOOL AttachCtlWindow(HWND window);
    // Gives the window back its earlier procedure and lets it go (the
    // window's reference is released); FALSE without a window.
    BOOL DetachCtlWindow();
    // The creation steps: "KQCTLIFACE" (when the window has none), then
    // OnCreate. -1 when the control refuses.
    int CreateCtl(const KQCTLCREATESTRUCT& create);
    // The window-text options, the cached id and styles, the style word.
    virtual int OnCreate(const KQCTLCREATESTRUCT& create);

    void SetValueType(VARTYPE vt);
    VARTYPE GetValueType() const { return m_vtValue; }
    BOOL SetValueAs(const VARIANT* value, VARTYPE vt);
    BOOL GetValueAs(VARIANT* value, VARTYPE vt);
    BOOL IsValueUndefined() const { return m_bValueUndefined; }
    // Applies window-text options; TRUE when at least one property was set.
    BOOL ApplyOptions(LPCWSTR text);

    // Notifications (to a sink, else to the parent as messages).
    BOOL NotifyParent(UINT code, LPARAM value, BOOL sync);
    BOOL SendScrubMessage(int step, int keyboard, const KQCTLSCRUBINFO* templ);
    BOOL SendBeginScrub();
    BOOL SendEndScrub();
    void SetAdviseSink(IUnknown* sink) { m_pAdviseSink = sink; }
    IUnknown* GetAdviseSink() const { return m_pAdviseSink; }
    // The change-repeat timer's tick (also what its QTimer calls).
    void OnRepeatTimer();
    BOOL IsScrubbing() const { return m_bScrubbing; }

    // Hover, tooltip and skins.
    void SetHot(BOOL hot);
    BOOL IsHot() const { return m_bHot; }
    static CKqBase* HotControl();
    // Forgets `control` as the hot control without a leave notification.
    static void ForgetHot(CKqBase* control);
    friend void KQCtlHoverTimerProc();
    // The tooltip text for the control, asking its ancestors first
    // ("KQCTLTOOLTIP", then string resources beginning with '#').
    BOOL GetToolTipText(CString& text);
    // The module's tooltip widget while a control is hot, else null.
    static QWidget* ToolTipWidget();
    // Each loader drops the owned skin first (the previous one comes back);
    // null images, ids or name: nothing more and TRUE. A list that cannot be
    // made leaves the previous one and answers FALSE.
    // The images stand for the bitmap handles: the list holds copies.
    BOOL LoadSkinFromHandles(UINT count, const class QImage* images, const RECT* repeat);
    BOOL LoadSkinById(int count, const int* ids, const RECT* repeat, HINSTANCE module);
    BOOL LoadSkinImageList(LPCWSTR baseName, LPCWSTR const* suffixes, const RECT* repeat, HINSTANCE module);
    CKqImageList* GetImageList() const { return m_pImageList; }
    HFONT SelectCtlFont(const RECT* rect, LPCWSTR text);
    // The painter's clip box cut to the client rectangle, in `out`; FALSE
    // when nothing is clipped in or the box misses the client rectangle
    // (`out` then empty).
    BOOL ClipBoxInClient(const class QPainter& painter, RECT* out) const;

    // The message handlers the widget's events reach.
    virtual void OnSize(int width, int height);
    virtual void OnMouseMove(POINT point);
    virtual void OnSetFocus();
    virtual void OnKillFocus();
    virtual void OnEnable(BOOL enabled);
    virtual void OnDestroy();
    virtual void OnNcDestroy();
    virtual void OnSetText(LPCWSTR text);

    const CString& GetTip() const { return m_strTip; }
    const CString& GetNickname() const { return m_strNickname; }
    const CString& GetOptionsText() const { return m_strOptions; }
    int GetCtlId() const { return m_nID; }
    QWidget* GetWidget() const;
    IUnknown* GetOwnUnknown() const { return m_pOwnUnknown; }

    // The faces.
    class XKqBase : public IKQControl {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP GetWindow(HWND* window) override;
        STDMETHODIMP SetValue(const VARIANT* value) override;
        STDMETHODIMP GetValue(VARIANT* value) override;
        STDMETHODIMP SetRange(const VARIANT* minimum, const VARIANT* maximum) override;
        STDMETHODIMP GetRange(VARIANT* minimum, VARIANT* maximum) override;
        STDMETHODIMP SetStyle(DWORD mask, DWORD bits) override;
        STDMETHODIMP GetStyle(DWORD* style) override;
        CKqBase* m_pThis = nullptr;
    };
    class XKqBaseUI : public IKQControlUIEx {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP SetFont(HFONT font) override;
        STDMETHODIMP GetFont(HFONT* font) override;
        STDMETHODIMP SetProperty(const GUID* id, const VARIANT* value) override;
        STDMETHODIMP GetProperty(const GUID* id, VARIANT* value) override;
        STDMETHODIMP SetExtraProperty(LPCOLESTR name, const VARIANT* value) override;
        STDMETHODIMP RemoveExtraProperty(LPCOLESTR name) override;
        STDMETHODIMP SetPropertyAt(const GUID* id, LONG index, const VARIANT* value) override;
        STDMETHODIMP GetPropertyAt(const GUID* id, LONG index, VARIANT* value) override;
        CKqBase* m_pThis = nullptr;
    };

protected:
    // A derived class's own faces; null when it has none for `riid`.
    virtual IUnknown* GetControlFace(REFIID) { return nullptr; }
    // The widget's events; TRUE when consumed.
    virtual bool OnWidgetEvent(QEvent* event);
    // TRUE when `route` took the event.
    bool RouteMouse(QEvent* event, const KQMOUSEROUTE& route);
    void StartRepeatTimer();
    void StopRepeatTimer();
    void DropOwnedSkin();

    static KQCTLPROPMAP s_propMap;
    static const KQCTLPROPENTRY s_propEntries[];

public:
    // State, in the order the control base declares it.
    BOOL m_bFirstSet = TRUE;
    BOOL m_bTextChanged = FALSE;
    BOOL m_bHot = FALSE;
    BOOL m_bFocus = FALSE;
    BOOL m_bCreated = FALSE;
    BOOL m_bEnabled = TRUE;
    BOOL m_bScrubbing = FALSE;
    BOOL m_bValueUndefined = TRUE;
    BOOL m_bThreaded = FALSE;
    BOOL m_bSyncScrub = FALSE;
    BOOL m_bDerivedA = FALSE;
    BOOL m_bNoUI = FALSE;
    BOOL m_bStretchX = FALSE;
    BOOL m_bStretchY = FALSE;
    BOOL m_bNoStretch = FALSE;
    BOOL m_bNotifyCancel = FALSE;
    BOOL m_bRepeatTimer = FALSE;
    BOOL m_bClearCacheOnSize = TRUE;
    int m_nPendingChange = 0;
    LPARAM m_lPendingValue = 0;
    BOOL m_bInTimer = FALSE;
    DWORD m_dwCtlStyle = 0;
    SHORT m_nNotifyTime = 0; // milliseconds, read unsigned
    RECT m_rcClient{};
    VARIANT m_value;
    VARIANT m_minimum;
    VARIANT m_maximum;
    VARTYPE m_vtValue = VT_EMPTY;
    CString m_strOptions;
    int m_nPassThrough = 0;
    LONG m_textColor;
    LONG m_disabledTextColor;
    CString m_strClass;
    CString m_strNickname;
    CString m_strStates;
    CString m_strTip;
    BOOL m_bRepeat = FALSE;
    int m_nID = 0;
    DWORD m_dwStyle = 0;
    DWORD m_dwExStyle = 0;
    BOOL m_bOwnsImageList = FALSE;
    CKqImageList* m_pImageList = nullptr;
    CKqImageList* m_pPrevImageList = nullptr;
    std::map<CString, VARIANT> m_extraProperties;
    IUnknown* m_pAdviseSink = nullptr;
    IUnknown* m_pOwnUnknown = nullptr;
    CString m_strNotifyTo;
    BOOL m_bFontChosen = FALSE;
    HFONT m_hFont = nullptr;
    BOOL m_bFontExplicit = FALSE;
    XKqBase m_xKqBase;
    XKqBaseUI m_xKqBaseUI;

private:
    // Clears every extra property's VARIANT.
    void ClearExtraProperties();
    // The store into a member: scalar (index -1) or array element.
    BOOL StoreMember(const KQCTLPROPENTRY& entry, int index, VARIANT& value);
    // The first entry with that GUID, from the most derived map to the root.
    const KQCTLPROPENTRY* FindEntry(const GUID* id, const KQCTLPROPMAP** level = nullptr);
    // The first entry with that name (ignoring case), likewise.
    const KQCTLPROPENTRY* FindEntry(LPCWSTR name, const KQCTLPROPMAP** level = nullptr);
    HRESULT SetEntry(const KQCTLPROPENTRY* entry, const KQCTLPROPMAP* level, int index, const VARIANT* value);
    HRESULT GetEntry(const KQCTLPROPENTRY* entry, const KQCTLPROPMAP* level, VARIANT* value);

    HWND m_hWnd = nullptr;
    KQCtlWindowProc m_superProc;
    std::unique_ptr<QObject> m_filter;
    std::unique_ptr<QTimer> m_repeatTimer;
};

// The list of live controls: every control enters it at construction and
// leaves it at destruction.
void KQCtlAddLiveControl(CKqBase* control);
void KQCtlRemoveLiveControl(CKqBase* control);
// The first live control whose nickname is exactly `name`; null when none.
CKqBase* KQCtlFindByNickname(LPCWSTR name);
// The procedure of every window a control is attached to: the message goes
// to the window's control (0 when the window has none).
LRESULT KQCtlModuleWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The hover timer's handler: stops once no control is hot, forgets a hot
// control whose window is gone and un-hots the hot control once the cursor
// left it.
void KQCtlHoverTimerProc();

// The property-map declarations of a control class: a class's map lists its
// own entries and links to its base's map.
#define KQ_DECLARE_CTLPROPMAP()                                                                                        \
public:                                                                                                                \
    const KQCTLPROPMAP* GetPropertyMap() const override;                                                               \
    void BindPropertyMap() override;                                                                                   \
                                                                                                                       \
protected:                                                                                                             \
    static KQCTLPROPMAP s_propMap;                                                                                     \
    static const KQCTLPROPENTRY s_propEntries[];

// clang-format off
#define KQ_BEGIN_CTLPROPMAP(theClass, baseClass)                                                                       \
    const KQCTLPROPMAP* theClass::GetPropertyMap() const { return &s_propMap; }                                        \
    void theClass::BindPropertyMap()                                                                                   \
    {                                                                                                                  \
        baseClass::BindPropertyMap();                                                                                  \
        s_propMap.instance = this;                                                                                     \
    }                                                                                                                  \
    KQCTLPROPMAP theClass::s_propMap = {nullptr, &baseClass::s_propMap, theClass::s_propEntries};          \
    _Pragma("GCC diagnostic push")                                                                                     \
    _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")                                                           \
    const KQCTLPROPENTRY theClass::s_propEntries[] = {

#define KQ_CTLPROP(theClass, name, vt, id, member) {name, vt, id, offsetof(theClass, member)},

#define KQ_END_CTLPROPMAP()                                                                                            \
        {nullptr, 0, nullptr, 0}};                                                                                     \
    _Pragma("GCC diagnostic pop")
// clang-format on
