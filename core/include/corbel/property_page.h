// Property pages whose dialog controls are bound, row by row, to properties
// of the inspected objects. A concrete page declares a static control map;
// the base fills the controls from the objects, writes control edits back to
// every object as undo events, shows ambiguity when the objects differ, and
// takes property notifications from any thread to its user-interface thread.
//
// The page's dialog is a Qt widget (CKQPPGDialog, corbel/page_dialog.h);
// HWND values of a page are the widgets of that dialog.
#pragma once

#include <corbel/com_object.h>
#include <corbel/property_container.h>
#include <corbel/transport_helpers.h>
#include <corbel/variant.h>
#include <corbel/xthread_notifier.h>
#include <platform/property_pages.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

// {F9197540-37DE-11D4-8C12-0090271B8B72}
DEFINE_GUID(IID_IKQEnablePPGNotifications, 0xF9197540, 0x37DE, 0x11D4, 0x8C, 0x12, 0x00, 0x90, 0x27, 0x1B, 0x8B, 0x72);

struct IKQPropertiesUndo;
struct IKQAttributeUndo;
struct tagKqUndoEvent;
class CKQPPGDialog;
struct KQPPGNotifyRecord;
struct tagKQCTLTOOLTIPINFO;
class CKQBasePropertyPage;
class CKQAnyShellTransportHelper;
class CQBAnimObject;
struct IKQAnimationUndo;
struct IKQUIUDV;
struct tagKQComponent;

struct IKQEnablePPGNotifications : IUnknown {
    STDMETHOD(EnablePPGNotifications)(BOOL enable) PURE;

protected:
    ~IKQEnablePPGNotifications() = default;
};

// Row flags of a control map.
constexpr ULONG KQPPG_ANIMATED = 0x1;
constexpr ULONG KQPPG_NOAUTOUPDATE = 0x2;
constexpr ULONG KQPPG_NOUNDO = 0x8;
constexpr ULONG KQPPG_NOANIMDIVOT = 0x10;
constexpr ULONG KQPPG_UDVDIVOT = 0x20;

// The curve kinds an animation divot offers; new curves get the Bezier kind.
enum tagKQVarSegmentKind : unsigned {
    KQVARSEGMENT_KIND1 = 1,
    KQVARSEGMENT_KIND2 = 2,
    KQVARSEGMENT_BEZIER = 3,
};

// The notification flags of a page's own refresh of every row.
constexpr WORD KQPPG_REFRESH_FLAGS = 0x8000;

using KQPPGHandler = void (CKQBasePropertyPage::*)();

// Row arrays name their bound members by offset in the page class, which is
// not standard-layout; these bracket such an array.
#define KQPPG_BEGIN_MEMBER_OFFSETS                                                                                     \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")
#define KQPPG_END_MEMBER_OFFSETS _Pragma("GCC diagnostic pop")

// One row of a control map.
class CKQPPGControlMapEntry {
public:
    // The default row, which also ends every row array.
    CKQPPGControlMapEntry();
    CKQPPGControlMapEntry(REFGUID id, VARTYPE propertyType, LONG boundMember, VARTYPE controlType, LONG controlId,
                          KQPPGHandler handler = nullptr, LONG handlerAdjustment = 0, ULONG flags = 0, UINT tooltip = 0,
                          LONG index = -1);
    CKQPPGControlMapEntry(const CKQPPGControlMapEntry&) = default;
    CKQPPGControlMapEntry& operator=(const CKQPPGControlMapEntry&) = default;

    BOOL IsAnimated() const { return (m_dwFlags & KQPPG_ANIMATED) != 0; }
    BOOL IsAutoUpdate() const { return (m_dwFlags & KQPPG_NOAUTOUPDATE) == 0; }
    BOOL IsUndoable() const { return (m_dwFlags & KQPPG_NOUNDO) == 0; }
    BOOL IsBound() const { return m_lBoundMember != -1; }
    // -1 for a null buffer; 0 and an empty text without a tooltip; else the
    // length of the string resource loaded into the buffer.
    int GetToolTip(HINSTANCE instance, wchar_t* buffer, int size) const;

    GUID m_guid;
    VARTYPE m_vtProperty;
    LONG m_lBoundMember; // byte offset in the page; -1: none
    VARTYPE m_vtControl;
    LONG m_lControlId; // -1: none
    KQPPGHandler m_pfnHandler;
    LONG m_lHandlerAdjustment;
    ULONG m_dwFlags;
    UINT m_uToolTip;
    CKQParams m_params;
};

// A page class's control map, chained to the maps of its base classes.
class CKQPPGControlMap {
public:
    CKQPPGControlMap(const wchar_t* helpFile, DWORD helpContext, CKQPPGControlMap* baseMap,
                     CKQPPGControlMapEntry* rows);

    // Counts the rows of the chain once.
    void Initialize();
    // The first row of the chain for the property and parameters.
    CKQPPGControlMapEntry* GetPropertyEntry(REFGUID id, const KQPARAMS* params);
    // The first row of the chain for the control; index -1 takes any index.
    CKQPPGControlMapEntry* GetPropertyEntry(LONG controlId, LONG index);
    // Calls `visit` on every row of the chain, most derived map first.
    template <typename F> void ForEachRow(F&& visit)
    {
        for (CKQPPGControlMap* map = this; map; map = map->m_pBaseMap)
            for (CKQPPGControlMapEntry* row = map->m_pEntries; row && row->m_guid != GUID_NULL; ++row)
                visit(*row);
    }

    const wchar_t* m_pszHelpFile;
    DWORD m_dwHelpContext;
    CKQPPGControlMap* m_pBaseMap;
    CKQPPGControlMapEntry* m_pEntries;
    LONG m_lNbEntries = -1;
    LONG m_lNbAnimatedEntries = 0;
};

// True for identifiers that never reach the objects.
bool KQIsPageOnlyProperty(REFGUID id);

class CKQBasePropertyPage : public IPropertyPage {
public:
    // The undo behaviour of one write.
    enum UNDO_STYLE {
        UNDO_NONE = 1,
        UNDO_OPEN = 2,
        UNDO_CLOSE = 3,
        UNDO_SINGLE = 4,
        UNDO_DIRECT = 5,
        UNDO_SINGLE_SCRUB = 6,
    };

    CKQBasePropertyPage();
    CKQBasePropertyPage(LONG dialogId, LONG titleId);
    CKQBasePropertyPage(const CKQBasePropertyPage&) = delete;
    CKQBasePropertyPage& operator=(const CKQBasePropertyPage&) = delete;

    // IPropertyPage
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
    STDMETHODIMP Activate(HWND parent, const RECT* rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Show(UINT command) override;
    STDMETHODIMP Move(const RECT* rect) override;
    STDMETHODIMP IsPageDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR helpDir) override;
    STDMETHODIMP TranslateAcceleratorW(MSG* message) override;

    virtual CKQPPGControlMap* GetControlMap();
    virtual ~CKQBasePropertyPage();
    // The module that holds the page's title and strings.
    virtual HINSTANCE GetResourceInstance() = 0;
    virtual BOOL OnInitDialog();
    virtual LRESULT OnWindowDestroy(HWND window);
    virtual void EnableWindow(BOOL enable);
    virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnDSControlNotify(HWND window, LONG controlId, LONG code);
    virtual LRESULT OnDSControlNotifyComp(HWND window, LONG controlId, LONG component, LONG code);
    virtual LRESULT OnDSControlTooltip(HWND window, LONG controlId, struct tagKQCTLTOOLTIPINFO* info);
    virtual HRESULT SetBoundVariableFromProperty(CKQPPGControlMapEntry* row, double time);
    virtual HRESULT SetBoundVariableFromProperty(REFGUID id, const KQPARAMS* params);
    virtual HRESULT UpdateUI(REFGUID id, IUnknown* object, const KQPARAMS* params, WORD flags);
    virtual HRESULT SetControlFromBoundVariable(CKQPPGControlMapEntry* row);
    virtual HRESULT SetControlFromBoundVariable(LONG controlId);
    virtual HRESULT SetControlAsAmbiguous(LONG controlId);
    virtual HRESULT SetControlFromProperty(CKQPPGControlMapEntry* row, double time);
    virtual HRESULT SetControlFromProperty(LONG controlId, REFGUID id, const KQPARAMS* params);
    virtual HRESULT SetControlFromProperty(REFGUID id, const KQPARAMS* params);
    virtual HRESULT SetControlFromProperty(LONG controlId);
    virtual HRESULT SetPropertyFromBoundVariable(CKQPPGControlMapEntry* row, UNDO_STYLE style, double time);
    virtual HRESULT SetPropertyFromBoundVariable(REFGUID id, const KQPARAMS* params, UNDO_STYLE style);
    virtual HRESULT SetPropertyFromControl(CKQPPGControlMapEntry* row, UNDO_STYLE style, double time);
    virtual HRESULT SetPropertyFromControl(REFGUID id, const KQPARAMS* params, UNDO_STYLE style);
    virtual HRESULT SetPropertyFromControl(LONG controlId, UNDO_STYLE style);
    virtual HRESULT SetPlainProperty(REFGUID id, VARIANT* value, const KQPARAMS* params, UNDO_STYLE style);
    virtual HRESULT SetPlainPropertyBool(REFGUID id, BOOL value, const KQPARAMS* params, UNDO_STYLE style);
    virtual HRESULT SetPlainPropertyLong(REFGUID id, LONG value, const KQPARAMS* params, UNDO_STYLE style);
    virtual HRESULT SetPlainPropertyDouble(REFGUID id, double value, const KQPARAMS* params, UNDO_STYLE style);
    virtual HRESULT GetPlainProperty(REFGUID id, VARIANT* value, const KQPARAMS* params);
    virtual BOOL GetPlainPropertyBool(REFGUID id, const KQPARAMS* params);
    virtual LONG GetPlainPropertyLong(REFGUID id, const KQPARAMS* params);
    virtual double GetPlainPropertyDouble(REFGUID id, const KQPARAMS* params);
    virtual HRESULT SetAnimatedProperty(REFGUID id, VARIANT* value, const KQPARAMS* params, UNDO_STYLE style,
                                        double time);
    virtual HRESULT SetAnimatedPropertyBool(REFGUID id, BOOL value, UNDO_STYLE style, double time);
    virtual HRESULT SetAnimatedPropertyLong(REFGUID id, LONG value, UNDO_STYLE style, double time);
    virtual HRESULT SetAnimatedPropertyDouble(REFGUID id, double value, UNDO_STYLE style, double time);
    virtual HRESULT GetAnimatedProperty(REFGUID id, VARIANT* value, const KQPARAMS* params, double time);
    virtual BOOL GetAnimatedPropertyBool(REFGUID id, double time);
    virtual LONG GetAnimatedPropertyLong(REFGUID id, double time);
    virtual double GetAnimatedPropertyDouble(REFGUID id, double time);
    virtual HRESULT GetControlValue(LONG controlId, const KQPARAMS* params, VARIANT* value);
    virtual HRESULT GetControlValue(LONG controlId, VARIANT* value);
    virtual HRESULT SetControlValue(LONG controlId, VARIANT* value);
    virtual HRESULT OpenComplexUndoEvent(const wchar_t* name);
    virtual HRESULT CloseComplexUndoEvent();
    virtual HRESULT ReplaceInspectableObject(IUnknown* oldObject, IUnknown* newObject);
    virtual HRESULT GetControlUnknown(LONG controlId, IUnknown** out);
    virtual HRESULT SetBoundVariableFromControl(CKQPPGControlMapEntry* row);
    virtual HRESULT InitAllControls();
    virtual HRESULT InitUDVControl(CKQPPGControlMapEntry* row);
    virtual HRESULT ConvertToLocalTime(double* time, IUnknown* object);
    virtual HRESULT UpdateAnimatedControls(double time);
    virtual HRESULT SetAnimatedVariables();
    virtual HRESULT FreeAnimatedVariables();
    virtual HRESULT SetVariantFromEntry(VARIANT* value, CKQPPGControlMapEntry* row);
    virtual HRESULT SetVariableFromVariant(void* member, VARIANT* value);
    virtual BOOL IsAutokey();
    virtual HRESULT GetUndoHandler(REFIID riid, void** out);
    virtual HRESULT GetXThreadNotifier(IKQXThreadNotifier** out);
    virtual HRESULT SetContinuousUserInputBrace(LONG code);
    virtual HRESULT FreeAnimObjects();
    virtual HRESULT SetAllAnimObjects();
    virtual HRESULT UpdateAnimDivotState(CKQPPGControlMapEntry* row);
    virtual HRESULT OnKQAnimDivotControlNotify(CKQPPGControlMapEntry* row, LONG code);
    virtual HRESULT SetUDVState(CKQPPGControlMapEntry* row, USHORT state);
    // Null `time`: the default as such; else the default at that page time.
    virtual HRESULT ResetPropertyToDefaultValue(CKQPPGControlMapEntry* row, const double* time);
    virtual USHORT GetUDVState(CKQPPGControlMapEntry* row);
    virtual HRESULT UpdateUDVDivotState(CKQPPGControlMapEntry* row);
    virtual HRESULT OnDSUDVDivotControlNotify(CKQPPGControlMapEntry* row, LONG code);
    // Runs a drag of `data` (copy or link) from the control; the page keeps the data's owner alive meanwhile.
    virtual HRESULT StartControlDrag(LONG controlId, class QMimeData* data);
    // Sends the transport to `seconds` through the page's transport helper.
    virtual HRESULT SeekTransport(double seconds);

    // Animated rows.
    HRESULT InitAnimatedControl(CKQPPGControlMapEntry* row);
    // E_FAIL when the row's property has its animation objects already.
    HRESULT SetAnimObject(CKQPPGControlMapEntry* row, IKQAnimationUndo* undo);
    BOOL DoesControlHaveDivot(LONG controlId);
    // Seeks the transport to `target`, kept within every object's span.
    HRESULT SeekWithinBounderyTime(CKQPPGControlMapEntry* row, double target);
    HRESULT OnAnimDivotEditFCurve(CKQPPGControlMapEntry* row);
    HRESULT OnAnimDivotSetKey(CKQPPGControlMapEntry* row);
    HRESULT OnAnimDivotRemoveKey(CKQPPGControlMapEntry* row);
    HRESULT OnAnimDivotRemoveAnimation(CKQPPGControlMapEntry* row);
    HRESULT OnAnimDivotGotoFirstKey(CKQPPGControlMapEntry* row);
    HRESULT OnAnimDivotGotoLastKey(CKQPPGControlMapEntry* row);
    HRESULT OnAnimDivotGotoPreviousKey(CKQPPGControlMapEntry* row);
    HRESULT OnAnimDivotGotoNextKey(CKQPPGControlMapEntry* row);
    HRESULT OnAnimDivotAutoKey(CKQPPGControlMapEntry* row);
    HRESULT OnAnimDivotCurveType(CKQPPGControlMapEntry* row, tagKQVarSegmentKind kind);
    HRESULT OnAnimDivotHelp(CKQPPGControlMapEntry* row);
    HRESULT OnAnimDivotInspectExpression(CKQPPGControlMapEntry* row);
    HRESULT OnAnimDivotNewExpression(CKQPPGControlMapEntry* row);
    // Every object's user-defined-value hierarchy (no references added), built
    // on first use; null without objects or when one object has none.
    IKQUIUDV** GetUDVHierarchy();
    HRESULT GetComponentID(IUnknown* object, CKQPPGControlMapEntry* row, tagKQComponent* component);
    // The property's animation objects, one per inspected object in object
    // order; null when it has none.
    const std::vector<CQBAnimObject*>* GetAnimObjects(REFGUID id) const;
    IKQAnimation** GetAnimationInterfaces() const { return m_ppAnimations; }
    // Drags the animation of the one inspected object; the keyboard focus leaves the page.
    HRESULT OnAnimDivotDragAnimation(CKQPPGControlMapEntry* row);

    // For derived pages.
    IKQProperties** GetListOfInspectedObjects() const { return m_ppObjects; }
    ULONG GetNbOfInspectedObjects() const { return m_ulObjects; }
    double GetTime() const { return m_dTime; }
    double GetSyncHelperTime() const { return m_dTime; }
    void SetPageDirtyState(BOOL dirty) { m_bDirty = dirty; }
    void SetPPGState(LONG state) { m_lState = state; }
    LONG GetPPGState() const { return m_lState; }
    void SetHDialog(HWND dialog) { m_hDialog.store(dialog); }
    HWND GetHDialog() const { return m_hDialog.load(); }
    HWND GetHwndControl(LONG controlId) const;
    void InvalidateControl(LONG controlId);
    BOOL UndoEventOpened() const { return m_pOpenEvent != nullptr; }
    LONG GetScrubMode() const { return m_lScrubMode; }
    // How many complex undo events the page has open (nested ones counted).
    LONG GetComplexUndoDepth() const { return m_lComplexUndo; }
    HRESULT Connect();
    HRESULT Disconnect();
    void FreeAllObjects();
    // Position of the time parameter among `params`; -1 when there is none.
    static LONG GetTimeParamIndex(const KQPARAMS* params);
    // The next cookie a new property identifier would get (for tests of the
    // process-wide numbering).
    static ULONG CookieOf(REFGUID id);

    // The page's faces; each forwards IUnknown to the page.
    IKQPropertyNotifySink* NotifySinkFace() { return &m_xNotifySink; }
    IKQTransportNotifySink* TransportSinkFace() { return &m_xTransportSink; }
    IKQXThreadNotifySink* XThreadSinkFace() { return &m_xXThreadSink; }

    // IKQPropertyNotifySink
    virtual HRESULT PropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* object, const KQPARAMS* params,
                                    WORD flags);
    // IKQTransportNotifySink
    HRESULT TransportNotify(KQSyncState state, double rate, const tagKQTIME* time);
    // IKQXThreadNotifySink
    HRESULT Notify(ULONG cookie, void* record);
    HRESULT ReleaseUserData(void* record);
    // IKQEnablePPGNotifications
    HRESULT EnablePPGNotifications(BOOL enable);

    static CKQPPGControlMap m_ControlMap;
    static CKQPPGControlMapEntry m_ControlMapEntries[];

protected:
    // Reads every object (its own local time in a time parameter); S_FALSE
    // and an empty value when they disagree.
    HRESULT ReadObjects(REFGUID id, KQVARIANT* value, const KQPARAMS* params);
    HRESULT WriteObjects(REFGUID id, const KQVARIANT* value, const KQPARAMS* params);
    // Hands a notification record to the user-interface thread.
    HRESULT Deliver(ULONG cookie, struct KQPPGNotifyRecord* record, bool allProperties);
    void DiscardPending();
    void RunPending(ULONG cookie);
    void DestroyDeadDialog();
    // `params` with its time parameter, if any, turned into the object's local time.
    HRESULT LocalParams(const KQPARAMS* params, IUnknown* object, CKQParams& local);
    // `params` with a time parameter of `time` (-1: the page time).
    HRESULT MergeTime(const KQPARAMS* params, double time, CKQParams& merged);
    BYTE* MemberOf(const CKQPPGControlMapEntry* row);
    template <typename Face> HRESULT ControlFace(LONG controlId, REFIID riid, Face** out);
    HRESULT ReadRowForControl(CKQPPGControlMapEntry* row, double time, VARIANT* value);
    // The object's curve of the property, made and installed when it has none.
    HRESULT GetOrCreateCurve(IKQAnimation* animation, REFGUID id, const KQPARAMS* params, IUnknown* originator,
                             struct IKQVarDoubleToDouble** curve);
    // A value change of the row's control (codes 0, 3 and 4).
    HRESULT OnRowChanged(CKQPPGControlMapEntry* row, LONG code);
    // Where a seek to `target` lands: S_OK with the time, S_FALSE when it
    // falls outside what the transport takes, E_FAIL without animation objects.
    HRESULT SeekTarget(CKQPPGControlMapEntry* row, double target, double* landing);
    // The OR of the property's animation states at the page time, with the
    // foreign-object bits; S_FALSE without animation objects.
    HRESULT AnimStateOf(REFGUID id, ULONG* state);
    // Runs `body` on the row's animation objects inside one complex event of
    // the animation undo handler; E_FAIL without animation objects.
    template <typename Body> HRESULT InAnimComplexEvent(CKQPPGControlMapEntry* row, Body&& body);
    // The same for each animation object in turn.
    template <typename Step> HRESULT ForEachAnimObject(CKQPPGControlMapEntry* row, Step&& step);
    void RevokeDropSites();
    void FreeUDVHierarchy();

    template <typename Face> struct XFace : Face {
        CKQBasePropertyPage* m_pPage = nullptr;
        CKQBasePropertyPage* Page() const { return m_pPage; }
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Page()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Page()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Page()->Release(); }
    };
    struct XNotifySink : XFace<IKQPropertyNotifySink> {
        STDMETHODIMP BeginChanges(REFGUID, IUnknown*) override { return E_NOTIMPL; }
        STDMETHODIMP PropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                                     WORD flags) override;
        STDMETHODIMP PropertyAdded(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                                   WORD flags) override;
        STDMETHODIMP PropertyRemoved(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
        {
            return S_OK;
        }
        STDMETHODIMP EndChanges(REFGUID, IUnknown*) override { return E_NOTIMPL; }
    } m_xNotifySink;
    struct XTransportSink : XFace<IKQTransportNotifySink> {
        STDMETHODIMP TransportNotify(KQSyncState state, double rate, const tagKQTIME* time) override;
    } m_xTransportSink;
    struct XXThreadSink : XFace<IKQXThreadNotifySink> {
        STDMETHODIMP Notify(ULONG cookie, void* record) override;
        STDMETHODIMP ReleaseUserData(void* record) override;
    } m_xXThreadSink;
    struct XEnable : XFace<IKQEnablePPGNotifications> {
        STDMETHODIMP EnablePPGNotifications(BOOL enable) override;
    } m_xEnable;

    CKQPPGDialog* m_pDialog = nullptr;
    BOOL m_bDirty = FALSE;
    LONG m_lState = 0;
    BOOL m_bShown = FALSE;
    BOOL m_bConnected = FALSE;
    // Read by notifications on any thread.
    std::atomic<HWND> m_hDialog{nullptr};
    double m_dTime = 0.0;
    IKQProperties** m_ppObjects = nullptr;
    IKQAnimation** m_ppAnimations = nullptr;
    IKQUIUDV** m_ppUDVs = nullptr;
    ULONG m_ulObjects = 0;
    LONG m_lWidth = 0;
    LONG m_lHeight = 0;
    LONG m_lDialogId = -1;
    LONG m_lTitleId = -1;
    BOOL m_bForeignObjects = FALSE;
    IPropertyPageSite* m_pSite = nullptr;
    CKQAnyShellTransportHelper* m_pTransport = nullptr;
    IKQPropertiesUndo* m_pPropertiesUndo = nullptr;
    IUnknown* m_pAnimationUndo = nullptr;
    IKQAttributeUndo* m_pAttributeUndo = nullptr;
    tagKqUndoEvent* m_pOpenEvent = nullptr;
    IKQXThreadNotifier* m_pNotifier = nullptr;
    BOOL m_bNotificationsEnabled = FALSE;
    BOOL m_bContinuousInput = FALSE;
    LONG m_lScrubMode = 0;
    LONG m_lComplexUndo = 0;
    struct GuidOrder {
        bool operator()(const GUID& a, const GUID& b) const;
    };
    std::map<GUID, std::vector<CQBAnimObject*>, GuidOrder> m_animObjects;
    // Controls that carry the page's drop site.
    std::vector<LONG> m_dropSiteControls;

    // Dialog whose window is gone, deleted once the page is off its call stack.
    CKQPPGDialog* m_pDeadDialog = nullptr;
    // The records waiting for the user-interface thread when no notifier
    // carries them, newest of each cookie; guarded by m_pendingLock.
    std::mutex m_pendingLock;
    std::map<ULONG, struct KQPPGNotifyRecord*> m_pending;
};

// The base page made a COM object: the usual base of concrete pages.
class CKQPropertyPage : public CKQBasePropertyPage, public CKQCOMObject {
public:
    CKQPropertyPage(LONG dialogId, LONG titleId) : CKQBasePropertyPage(dialogId, titleId) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }
};
