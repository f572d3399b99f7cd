// The property-page base of the UI modules: a page declares a control map
// (ctrl/control_map.h); the base reads every mapped property of the edited
// objects through IDispatch into its control, writes user changes back with
// one undo event per edit or drag, and follows the objects' change
// notifications, which may come from any thread and are applied on the
// page's UI thread only.
//
// The page's dialog is a QWidget; a derived page makes its controls (wickel
// controls, with their item ids) in CreateControls.
#pragma once

#include <ctrl/control_map.h>

#include <corbel/notifier.h>
#include <corbel/property_page.h>
#include <corbel/transport_helpers.h>
#include <kestral/time_value.h>
#include <corbel/xthread_notifier.h>
#include <kestral/collections/list.h>
#include <platform/connection_points.h>
#include <platform/cstring.h>
#include <platform/property_pages.h>
#include <platform/simple_object.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class QWidget;
class QMimeData;
struct IKqDispatchUndo;
struct IKqAnim;
class CKqAnimObject;
struct IKqAnimUndo;
struct KQCTLTOOLTIPINFO;
class CKQAnyShellTransportHelper;
struct IKQMediaNode;
struct IKQControl;

// {01E44665-24AC-101B-84ED-08002B2EC713}
DEFINE_GUID(IID_IPropertyPage2, 0x01E44665, 0x24AC, 0x101B, 0x84, 0xED, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13);

struct IPropertyPage2 : IPropertyPage {
    STDMETHOD(EditProperty)(DISPID dispid) PURE;

protected:
    ~IPropertyPage2() = default;
};

// The undo style of one write: 0 no undo, 1 one complete event, 4 open the
// event of a continuous edit, 5 close it.
using KQUNDOEVENT_STYLE = ULONG;
constexpr KQUNDOEVENT_STYLE KQUNDOEVENT_NONE = 0;
constexpr KQUNDOEVENT_STYLE KQUNDOEVENT_SINGLE = 1;
constexpr KQUNDOEVENT_STYLE KQUNDOEVENT_OPEN = 4;
constexpr KQUNDOEVENT_STYLE KQUNDOEVENT_CLOSE = 5;

// Makes the page's helpers (undo handlers, cross-thread notifier) by class
// and interface; tests install their own. Null restores the default
// (in-process servers and the generic-object registry).
using KqPageObjectFactory = std::function<HRESULT(REFCLSID clsid, REFIID iid, void** out)>;
void KqSetPageObjectFactory(KqPageObjectFactory factory);

// A VARIANT that owns its value (strings, interface references).
class CKqVariant {
public:
    CKqVariant() { VariantInit(&m_v); }
    CKqVariant(const VARIANT& value) : CKqVariant() { VariantCopy(&m_v, &value); }
    CKqVariant(const CKqVariant& other) : CKqVariant() { VariantCopy(&m_v, &other.m_v); }
    CKqVariant& operator=(const CKqVariant& other)
    {
        if (this != &other)
            VariantCopy(&m_v, &other.m_v);
        return *this;
    }
    ~CKqVariant() { VariantClear(&m_v); }
    bool operator==(const CKqVariant& other) const { return platform::SameVariant(m_v, other.m_v); }
    VARIANT* operator&() { return &m_v; }
    const VARIANT& Get() const { return m_v; }
    VARIANT& Get() { return m_v; }
    VARTYPE Type() const { return m_v.vt; }

private:
    VARIANT m_v;
};

class CKqOlePropertyPage : public platform::RefCounted<IPropertyPage2> {
public:
    CKqOlePropertyPage(UINT templateId, UINT captionId);
    CKqOlePropertyPage(const CKqOlePropertyPage&) = delete;
    CKqOlePropertyPage& operator=(const CKqOlePropertyPage&) = delete;

    // IUnknown: the page is reference counted and deletes itself.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // IPropertyPage2
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override { return OnSetPageSite(site); }
    STDMETHODIMP Activate(HWND parent, const RECT* rect, BOOL modal) override { return OnActivate(parent, rect, modal); }
    STDMETHODIMP Deactivate() override { return OnDeactivate(); }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override { return OnGetPageInfo(info); }
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override { return OnSetObjects(count, objects); }
    STDMETHODIMP Show(UINT command) override { return OnShow(command); }
    STDMETHODIMP Move(const RECT* rect) override { return OnMove(rect); }
    STDMETHODIMP IsPageDirty() override { return OnIsPageDirty(); }
    STDMETHODIMP Apply() override { return OnApply(); }
    STDMETHODIMP Help(LPCOLESTR helpDir) override;
    STDMETHODIMP TranslateAcceleratorW(MSG* message) override { return OnTranslateAccelerator(message); }
    STDMETHODIMP EditProperty(DISPID dispid) override;

    // The page's faces.
    IPropertyNotifySink* PropertyNotifySink() { return &m_xPropertyNotifySink; }
    IKQXThreadNotifySink* XThreadNotifySink() { return &m_xXThreadNotifySink; }
    IKqNotifySink* KqNotifySink() { return &m_xKqNotifySink; }
    IKQEnablePPGNotifications* EnableNotifications() { return &m_xEnable; }
    IKQTransportNotifySink* TransportNotifySink() { return &m_xTransportNotifySink; }

    // ---- The page's life (framework part) ----
    virtual HRESULT OnSetPageSite(IPropertyPageSite* site);
    virtual HRESULT OnActivate(HWND parent, const RECT* rect, BOOL modal);
    virtual HRESULT OnDeactivate();
    // The caption, the help file and context taken when the dialog was
    // initialised, and the dialog's size (before the dialog is made, its
    // template's).
    virtual HRESULT OnGetPageInfo(PROPPAGEINFO* info);
    // Every object needs IDispatch and a connection-point container; a
    // refusal keeps the earlier set. Null slots are skipped.
    virtual HRESULT OnSetObjects(ULONG count, IUnknown** objects);
    virtual HRESULT OnShow(UINT command);
    virtual HRESULT OnMove(const RECT* rect);
    virtual HRESULT OnIsPageDirty();
    virtual HRESULT OnApply();
    virtual HRESULT OnTranslateAccelerator(MSG* message);
    virtual HRESULT OnSetMode(LONG mode);
    virtual HRESULT OnEnablePPGNotifications(BOOL enable);
    // Reconnects to the objects, captures their values for revert and
    // refreshes every control.
    virtual HRESULT OnObjectsChanged();
    // Unadvises exactly the connections made.
    virtual void Disconnect();
    // Builds the controls of the page's template on its dialog.
    virtual void CreateControls(QWidget* dialog);
    // Takes the help file and context of the page's own map (not its
    // parents'), connects and shows every property.
    virtual BOOL OnInitDialog();
    virtual void OnDestroy();

    // ---- Notifications ----
    // Queues the refresh of one property for the UI thread (latest only).
    virtual HRESULT DelayOnOnChanged(long dispid);
    virtual HRESULT OnNotify(long dispid, void* userData);
    virtual HRESULT OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values);
    BOOL OnToolTip(UINT controlId, KQCTLTOOLTIPINFO* info);
    BOOL FSendPrePostPropertyChangeNotification(BOOL pre);
    BOOL FSendPrePropertyChangeNotification() { return FSendPrePostPropertyChangeNotification(TRUE); }
    BOOL FSendPostPropertyChangeNotification() { return FSendPrePostPropertyChangeNotification(FALSE); }

    // ---- Undo ----
    virtual HINSTANCE GetResourceHandle();
    virtual HRESULT GetPageName(CString& name);
    virtual void SetUndoNames();
    virtual HRESULT FlushUndo();
    virtual HRESULT OpenComplexUndo();
    virtual HRESULT CloseComplexUndo();
    // 3 opens a continuous-input brace, 4 closes it.
    virtual void SetContinuousUserInputBrace(UINT code);

    // ---- Values (reads and writes of all objects) ----
    virtual HRESULT GetObjectsValues(long dispid, CKQList<CKqVariant>& values);
    // E_INVALIDARG, nothing written, for a list of the wrong length.
    virtual HRESULT SetObjectsValues(long dispid, const CKQList<CKqVariant>& values);
    virtual HRESULT OnOnChanged(long dispid);
    virtual HRESULT SetControlFromProperty(long dispid);
    virtual HRESULT SetControlFromProperty(const CKqControlMapEntry* entry);
    virtual HRESULT SetPropertyFromControl(long dispid, KQUNDOEVENT_STYLE style);
    virtual void KqSetBoundVariable(const CKqControlMapEntry* entry);
    virtual HRESULT KqSetFromBound(UINT controlId);
    virtual HRESULT KqSetFromBound(const CKqControlMapEntry* entry);
    virtual HRESULT OnRevert();
    LRESULT OnKqControlNotify(WPARAM controlId, LPARAM code);
    // The edit phase of the animation-undo handler for the edit state.
    LONG ConvertEditingValue() const;

    // The undoable write at no particular time: one event over every object;
    // when an object refuses, the objects already changed get their values back.
    HRESULT SetProperty(long dispid, const VARIANT& value, KQUNDOEVENT_STYLE style);
    HRESULT KqSetIndexedProperty(long dispid, long index, const VARIANT& value, KQUNDOEVENT_STYLE style);
    HRESULT KqSetPropertyGeneric(long dispid, const VARIANT& value, KQUNDOEVENT_STYLE style);
    // Typed writes (no conversion; an int travels as VT_I4).
    BOOL SetProperty(long dispid, BYTE value, KQUNDOEVENT_STYLE style);
    BOOL SetProperty(long dispid, short value, KQUNDOEVENT_STYLE style);
    BOOL SetProperty(long dispid, int value, KQUNDOEVENT_STYLE style);
    BOOL SetProperty(long dispid, long value, KQUNDOEVENT_STYLE style);
    BOOL SetProperty(long dispid, float value, KQUNDOEVENT_STYLE style);
    BOOL SetProperty(long dispid, double value, KQUNDOEVENT_STYLE style);
    BOOL SetProperty(long dispid, const wchar_t* value, KQUNDOEVENT_STYLE style);
    HRESULT SetProperty(long dispid, IUnknown* value, KQUNDOEVENT_STYLE style);
    // Reads: the first object's value only when every object agrees (S_OK);
    // S_FALSE for mixed values leaves the argument as it was.
    HRESULT GetProperty(long dispid, CKqVariant& value);
    // TRUE with the common value; FALSE for mixed values, a null pointer, a
    // failed read or another type.
    BOOL GetProperty(long dispid, BYTE* value);
    BOOL GetProperty(long dispid, short* value);
    BOOL GetProperty(long dispid, int* value);
    BOOL GetProperty(long dispid, long* value);
    BOOL GetProperty(long dispid, float* value);
    BOOL GetProperty(long dispid, double* value);
    BOOL GetProperty(long dispid, CString* value);
    HRESULT GetProperty(long dispid, REFIID iid, IUnknown** out);

    // Reads and writes at the current transport time (the time flag).
    HRESULT KqGetPropertyGeneric(long dispid, CKqVariant& value);
    // E_POINTER for a null pointer, E_UNEXPECTED for another type, S_FALSE
    // (the argument untouched) for mixed values.
    HRESULT KqGetProperty(long dispid, short* value);
    HRESULT KqGetProperty(long dispid, long* value);
    HRESULT KqGetProperty(long dispid, float* value);
    HRESULT KqGetProperty(long dispid, double* value);
    HRESULT KqGetProperty(long dispid, CString* value);
    HRESULT KqSetProperty(long dispid, short value, KQUNDOEVENT_STYLE style);
    HRESULT KqSetProperty(long dispid, long value, KQUNDOEVENT_STYLE style);
    HRESULT KqSetProperty(long dispid, double value, KQUNDOEVENT_STYLE style);
    // Indexed reads: the first object's value only when every object agrees.
    HRESULT KqGetIndexedProperty(long dispid, long index, CKqVariant& value);
    HRESULT KqGetIndexedProperty(const wchar_t* name, long index, CKqVariant& value);
    HRESULT KqSetIndexedProperty(const wchar_t* name, long index, const VARIANT& value, KQUNDOEVENT_STYLE style);
    // Writes by property name, without the pre and post broadcasts.
    BOOL SetPropText(const wchar_t* name, const VARIANT& value, KQUNDOEVENT_STYLE style);
    BOOL SetPropCheck(const wchar_t* name, int checked, KQUNDOEVENT_STYLE style);
    BOOL SetPropRadio(const wchar_t* name, int value, KQUNDOEVENT_STYLE style);
    BOOL SetPropIndex(const wchar_t* name, int value, KQUNDOEVENT_STYLE style);
    // The named property as a 16-bit integer; FALSE for a null pointer or no such value.
    BOOL GetPropText(const wchar_t* name, short* value);
    // The DISPID of a property name on the first object (locale 2048).
    HRESULT GetDispidOfName(const wchar_t* name, DISPID* dispid);

    // ---- Animation at the transport time ----
    // A time change (state bits 0xC55) refreshes the animated controls, or
    // marks them pending while the page is hidden.
    virtual HRESULT OnTransportNotify(KQSyncState state, double rate, const tagKQTIME* time);
    // Follows the transport of the viewer that shows the objects and reads the
    // automatic-key setting; a helper that cannot start leaves the time at 0.
    HRESULT InitAnimation();
    CKQAnyShellTransportHelper* GetTransportHelper() const { return m_pTransport; }
    virtual HRESULT UpdateAnimatedControls();
    virtual HRESULT SetAllAnimObjects();
    virtual void FreeAnimObjects();
    virtual HRESULT InitAllAnimatedControls();
    virtual HRESULT UpdateAnimDivotState(const CKqControlMapEntry* entry);
    // Divot commands (notification codes 16 to 31).
    virtual HRESULT OnKQAnimDivotControlNotify(const CKqControlMapEntry* entry, UINT code);
    // Moves the transport (scrubbing); E_FAIL without one. Pages with their own transport override it.
    virtual HRESULT SeekTransport(double seconds);
    // The length of one frame of the content's rate, in seconds.
    virtual double OneFrameSeconds();
    BOOL DoesControlHaveDivot(UINT controlId);
    ULONG GetAnimObjectCount(long dispid) const;
    BOOL IsAnimUpdatePending() const { return m_bPendingAnimUpdate; }
    // What an expression dropped on the control of `dispid` works on: the
    // animation faces of every object, or none when one has none.
    ULONG GetExpressionTargetCount();
    HRESULT GetExpressionTargetSource(long dispid, ULONG index, REFIID iid, void** out);
    // Makes `expression` the animation of `dispid` on every object, as one undo step.
    HRESULT AttachExpression(long dispid, IKQMediaNode* expression);
    HRESULT GetExpressionTargetRoot(ULONG index, REFIID iid, void** out);

    // ---- Kept for derived pages: these do nothing ----
    void SetFromBound() {}
    QWidget* KqGetCtrl(int) { return nullptr; }
    BOOL isKqControl(QWidget*) { return TRUE; }
    void SetRectangleLook(const wchar_t*) {}
    void OnAnimationEnable(IKQControl*) {}
    void OnAnimationSetKey(IKQControl*) {}
    void OnAnimationRemoveKey(IKQControl*) {}
    void OnAnimationDisable(IKQControl*) {}
    void OnAnimationNext(IKQControl*) {}
    void OnAnimationPrevious(IKQControl*) {}
    void OnAnimationFirst(IKQControl*) {}
    void OnAnimationLast(IKQControl*) {}
    void OnAnimationRemoveAnim(IKQControl*) {}
    void OnAnimationEditFCurve(IKQControl*) {}

    // ---- Maps and state ----
    virtual CKqControlMap* GetKqControlMap();
    static CKqControlMap* GetBaseKqControlMap() { return nullptr; }
    LONG GetScrubMode() const { return m_nScrubMode; }
    BOOL IsModified() const { return m_bDirty; }
    void SetModifiedFlag(BOOL modified);
    HWND GetDialogWindow() const;
    HWND GetDlgItem(int controlId) const;
    ULONG GetObjectCount() const { return static_cast<ULONG>(m_objects.size()); }
    IUnknown* GetObject(ULONG index) const { return index < m_objects.size() ? m_objects[index] : nullptr; }
    // The edited objects (held by the page; no references added) and their count.
    IUnknown* const* GetObjectArray(ULONG* count) const
    {
        if (count)
            *count = GetObjectCount();
        return m_objects.data();
    }
    ULONG GetConnectionCount() const { return static_cast<ULONG>(m_connections.size()); }
    BOOL AreNotificationsEnabled() const { return m_bNotificationsEnabled; }
    const CString& GetObjectName() const { return m_strObjectName; }

    static const CKqControlMapEntry m_aKqControlEntries[];
    static CKqControlMap m_KqControlMap;

    double m_dCurrentTime = 0.0;
    BOOL m_bAutoKey = FALSE;
    BOOL m_bShown = FALSE;
    long m_dispidEditing = -1;
    LONG m_nEditState = 0;
    IKqDispatchUndo* m_pDispatchUndo = nullptr;
    IKqAnimUndo* m_pAnimUndo = nullptr;
    UINT m_nCaptionID;

protected:
    ~CKqOlePropertyPage() override;

protected:
    // All objects' animation faces (references added), or FALSE and none
    // when some object has none.
    BOOL GetAnimInterface(std::vector<IKqAnim*>& list);
    HRESULT SetAnimObject(const CKqControlMapEntry* entry);
    HRESULT InitAnimatedControl(const CKqControlMapEntry* entry);
    HRESULT SeekWithinBounderyTime(const CKqControlMapEntry* entry, double x);
    // Divot commands that reach other parts of the system.
    HRESULT OnAnimDivotEditFCurve(const CKqControlMapEntry* entry);
    HRESULT OnAnimDivotAutoKey();
    HRESULT OnAnimDivotHelp();
    HRESULT OnAnimDivotDragExpression(const CKqControlMapEntry* entry);
    HRESULT OnAnimDivotInspectExpression(const CKqControlMapEntry* entry);
    HRESULT OnAnimDivotCreateExpression(const CKqControlMapEntry* entry);
    // Starts a drag of `data` from the control (the drag owns it); tests watch it.
    virtual HRESULT StartControlDrag(int controlId, QMimeData* data);
    // Keys an animated value after it was written, in automatic-key mode.
    void OnAnimationAutoSetKey(long dispid, const VARIANT& value, KQUNDOEVENT_STYLE style);

private:
    template <class F> void ForEachDivotEntry(F&& visit);
    template <class Face> struct XPart : Face {
        CKqOlePropertyPage* m_pPage = nullptr;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pPage->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pPage->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pPage->Release(); }
    };
    struct XPropertyNotifySink : XPart<IPropertyNotifySink> {
        STDMETHODIMP OnChanged(DISPID dispid) override;
        STDMETHODIMP OnRequestEdit(DISPID) override { return E_NOTIMPL; }
    } m_xPropertyNotifySink;
    struct XXThreadNotifySink : XPart<IKQXThreadNotifySink> {
        STDMETHODIMP Notify(ULONG code, void* userData) override;
        STDMETHODIMP ReleaseUserData(void*) override { return S_OK; }
    } m_xXThreadNotifySink;
    struct XKqNotifySink : XPart<IKqNotifySink> {
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    } m_xKqNotifySink;
    struct XEnable : XPart<IKQEnablePPGNotifications> {
        STDMETHODIMP EnablePPGNotifications(BOOL enable) override;
    } m_xEnable;
    struct XTransportNotifySink : XPart<IKQTransportNotifySink> {
        STDMETHODIMP TransportNotify(KQSyncState state, double speed, const tagKQTIME* time) override;
    } m_xTransportNotifySink;

    struct Connection {
        IConnectionPoint* point;
        DWORD cookie;
    };

    // The objects as IDispatch (no references of their own: the objects hold them).
    std::vector<IDispatch*> Dispatches() const;
    // Walks the chain from the page's map upward; `visit` returns a failure to stop.
    template <class F> HRESULT ForEachPropertyEntry(F&& visit);
    HRESULT WriteAll(long dispid, const VARIANT& value, const CKQTime& time, BOOL withTime, const long* index);
    // The objects' common value of `dispid` (S_FALSE when they differ).
    HRESULT ReadCommonValue(long dispid, CKqVariant& value, const CKQTime& time, BOOL withTime);
    // Records `value` for every object as the open undo event's change.
    HRESULT RecordOnUndo(long dispid, const VARIANT& value);
    // One edit of `dispid` as an undo event closed with `style`, or written straight when the
    // page has no undo handler or the style asks for none.
    HRESULT SetOneProperty(long dispid, const VARIANT& value, KQUNDOEVENT_STYLE style);
    LRESULT OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Unadvises, terminates and releases the transport helper.
    void ReleaseTransport();
    // Takes the expression drop targets off the animated controls.
    void RevokeExpressionDropSites();
    HRESULT RegisterExpressionDropSite(const CKqControlMapEntry* entry, HWND control);
    void DestroyDialog();

    UINT m_nTemplateId;
    IPropertyPageSite* m_pSite = nullptr;
    std::vector<IUnknown*> m_objects;
    std::vector<Connection> m_connections;
    std::map<long, std::vector<CKqVariant>> m_mapSavedValues;
    IKQXThreadNotifier* m_pXThreadNotifier = nullptr;
    // Refreshes queued on the UI thread when there is no notifier.
    std::mutex m_queuedLock;
    std::set<long> m_queued;
    BOOL m_bNotificationsEnabled = FALSE;
    BOOL m_bBraceOpen = FALSE;
    BOOL m_bPaintOwned = FALSE;
    BOOL m_bDirty = FALSE;
    LONG m_nScrubMode = 0;
    CString m_strObjectName;
    // The help folder's file that the page info names, and its context.
    CString m_strHelpFile;
    DWORD m_dwHelpContext = 0;
    QWidget* m_pDialog = nullptr;
    BOOL m_bPendingAnimUpdate = FALSE;
    std::map<long, std::vector<CKqAnimObject*>> m_mapAnimObjects;
    CKQAnyShellTransportHelper* m_pTransport = nullptr;
    BOOL m_bAutoKeySinkRegistered = FALSE;
};

// Every entry with a property, from the page's map up through its parents.
template <class F> inline HRESULT CKqOlePropertyPage::ForEachPropertyEntry(F&& visit)
{
    CKqControlMap* map = GetKqControlMap();
    if (!map)
        return E_FAIL;
    for (; map; map = map->GetParent()) {
        map->GenerateMaps();
        for (KQPOSITION position = map->GetStartPosition(); position;) {
            const CKqControlMapEntry* entry = map->GetNext(position);
            if (!entry)
                continue;
            const HRESULT hr = visit(entry);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

// Every animated entry with a control and a divot, through the chain.
template <class F> inline void CKqOlePropertyPage::ForEachDivotEntry(F&& visit)
{
    for (CKqControlMap* map = GetKqControlMap(); map; map = map->GetParent()) {
        map->GenerateMaps();
        for (KQPOSITION position = map->GetStartPosition(); position;) {
            const CKqControlMapEntry* entry = map->GetNext(position);
            if (entry && entry->IsAnimated() && entry->m_nCtlID != -1 && !(entry->m_dwFlags & KQCME_NODIVOT))
                visit(entry);
        }
    }
}
