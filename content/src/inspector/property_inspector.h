// The module's property inspector: a child window that shows the property
// pages of the inspected objects, one page per tab, in the first object's
// order and only the pages every object offers. A page that is itself a
// frame nests another inspector; nested inspectors share one path of tab
// names, remembered per object family. The filter-frame face adds Render,
// Solo and Bypass over the objects' automation, the tabs show the objects'
// page keys, and a drag held over a tab switches to it.
//
// The window is a Qt widget created by Activate; every call comes on the
// thread that owns it. Window handles are widgets.
#pragma once

#include "inspector/inspector_tab_ctrl.h"
#include "ui/ppg_scroll_wnd.h"

#include <corbel/base_child.h>
#include <corbel/class_factory.h>
#include <corbel/notifier.h>
#include <corbel/property_frame.h>
#include <corbel/xthread_notifier.h>

#include <platform/property_pages.h>
#include <platform/variant.h>

#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <string>
#include <vector>

class QEvent;
struct IKQUIUDV;
struct IKqUndoManager;
class CKQMainShellTransportHelper;

namespace dovrik {

// String resources of the inspector.
constexpr UINT IDS_INSPECTOR_UNTITLED_PAGE = 17;
constexpr UINT IDS_INSPECTOR_CONTINUE = 20;
constexpr UINT IDS_INSPECTOR_MODE_TITLE = 21;
constexpr UINT IDS_INSPECTOR_MODE_FAILED = 22;
constexpr UINT IDS_INSPECTOR_MODE_IMMEDIATE = 23;
constexpr UINT IDS_INSPECTOR_MODE_TRANSACTED = 24;
constexpr UINT IDS_INSPECTOR_MODE_UNKNOWN = 25;

// The dialog item id of the tab control and the dialog's size in dialog units.
constexpr int IDC_INSPECTOR_TABS = 1029;
constexpr int kInspectorDialogWidthDlu = 275;
constexpr int kInspectorDialogHeightDlu = 249;

// The name under which an object family remembers its tab path.
inline constexpr const wchar_t* kCurrentInspectorPageName = L"KQ Current Inspector Page Name";
// The notification of a page whose size changed.
inline constexpr const wchar_t* kPageSizeChanged = L"KQ_OLESZ_PPG_SIZE_CHANGED";
// The notification of a change of the objects' page keys.
inline constexpr const wchar_t* kUDVChange = L"UDV Change";

class CKqPropertyInspector {
public:
    CKqPropertyInspector();
    virtual ~CKqPropertyInspector();
    CKqPropertyInspector(const CKqPropertyInspector&) = delete;
    CKqPropertyInspector& operator=(const CKqPropertyInspector&) = delete;

    // What the class factory uses.
    virtual ULONG AddRef();
    virtual ULONG Release();
    virtual HRESULT QueryInterface(REFIID riid, void** ppv);
    virtual HRESULT SetOuterUnknown(IUnknown* outer);

    // The tab-selection handler: the selected tab becomes the current page.
    virtual HRESULT OnTabSelChange();

    // Frame operations.
    virtual HRESULT Activate(HWND parent, UINT x, UINT y, ULONG locale, BOOL modal);
    virtual HRESULT Deactivate();
    virtual HRESULT Show(UINT command);
    virtual HRESULT Move(UINT x, UINT y);
    virtual HRESULT IsDirty();
    virtual HRESULT Apply();
    virtual HRESULT SetCaption(const wchar_t* text);
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects, ULONG pageCount, const GUID* pages,
                               IKQPropPageNode** nodes);
    virtual HRESULT GetTabSelectionPath(wchar_t* buffer, UINT size);
    virtual HRESULT SetApplyButton(HWND button);
    virtual HRESULT SetRevertButton(HWND button);
    virtual HRESULT Revert();
    virtual HRESULT SetSoloCheckBox(HWND box);
    virtual HRESULT SetSoloState(UINT state);
    virtual HRESULT SetBypassCheckBox(HWND box);
    virtual HRESULT SetBypassState(UINT state);
    virtual HRESULT RefreshBypassState(UINT state);
    virtual HRESULT SetRenderAllButton(HWND button);
    virtual HRESULT RenderAll();
    virtual HRESULT SetPageMode(KQPROPERTYPAGEMODE mode);
    virtual HRESULT GetHWnd(HWND* window);
    virtual HRESULT GetSize(SIZE* size);
    virtual HRESULT SetSize(SIZE* size);
    virtual HRESULT GetTabCtrlStyle(ULONG* style);
    virtual HRESULT SetTabCtrlStyle(ULONG style);
    virtual HRESULT Help();

    // Page-site operations.
    virtual HRESULT OnStatusChange(DWORD flags);
    virtual HRESULT GetLocaleID(LCID* locale);
    virtual HRESULT GetPageContainer(IUnknown** container);
    virtual HRESULT TranslateAccelerator(MSG* message);

    // Notifications.
    virtual HRESULT OnNotify(const wchar_t* name, ULONG count, const VARIANT* values);
    virtual HRESULT EnablePPGNotifications(BOOL enable);

    // Child operations.
    virtual HRESULT GetParent(REFIID riid, IUnknown** parent);
    virtual HRESULT SetParent(IUnknown* parent);

    // Drags over the tabs, in the tab bar's coordinates; nothing is dropped.
    virtual HRESULT DragEnter(const QPoint& point);
    virtual HRESULT DragLeave();
    virtual HRESULT DragOver(const QPoint& point);
    virtual HRESULT Drop(const QPoint& point);

    // The drag-hover timer (id 1) ran out.
    void OnTimer(UINT id);
    // A key command of a tab ("KQCTLNOTIFYCOMP": command low, tab high); 1 when handled.
    LRESULT OnCtlNotifyComp(WPARAM wParam, LPARAM lParam);
    // The cross-thread notification: the tab states are refreshed.
    HRESULT OnXThreadNotify(ULONG code, void* data);

    // The faces.
    IKqFilterPropertyFrame* FrameFace() { return &m_xPropertyFrame; }
    IPropertyPageSite* SiteFace() { return &m_xPropertyPageSite; }
    IKQChild* ChildFace() { return &m_xChild; }
    IKqNotifySink* NotifyFace() { return &m_xNotifySink; }
    IKQXThreadNotifySink* XThreadFace() { return &m_xXThreadNotifier; }
    IUnknown* Identity() { return &m_xPropertyFrame; }

    // What a caller or a test may look at.
    QWidget* Dialog() const { return m_pDialog; }
    CKQInspectorTabCtrl* TabCtrl() const { return m_pTabCtrl; }
    CKQPPGScrollWnd* PagesArea() const { return m_pPagesArea; }
    const std::wstring& ShownCaption() const { return m_shownCaption; }
    const std::wstring& AmbientKey() const { return m_ambientKey; }
    const std::vector<std::wstring>& PageNames() const { return m_pageNames; }
    ULONG ObjectCount() const { return m_objectCount; }
    ULONG CurrentPageIndex() const { return m_currentIndex; }
    bool IsActive() const { return m_bActive != FALSE; }
    int HoverTab() const { return m_hoverTab; }
    QTimer* HoverTimer() const { return m_pHoverTimer; }
    // The combined key state of a page over all objects.
    SHORT GetPageKeyState(ULONG page);

protected:
    // How a page of a class is made; the module creates it in process.
    virtual HRESULT CreatePage(REFCLSID clsid, IPropertyPage** page);
    // The undo manager and the cross-thread notifier, as generic objects.
    virtual HRESULT QueryUndoManager(IKqUndoManager** manager);
    virtual HRESULT QueryXThreadNotifier(IKQXThreadNotifier** notifier);
    // The main shell's transport time; S_FALSE when there is no transport.
    virtual HRESULT GetTransportTime(double* time);

    // Internal steps.
    virtual void OnPageShown() {}
    virtual void OnPagesReleased() {}
    virtual void UpdateCheckButton(HWND window, const wchar_t* name, BOOL withCheck);
    virtual HRESULT InvokeOnObjects(const wchar_t* name, WORD flags, DISPPARAMS* parameters, VARIANT* result);
    virtual RECT GetPageAreaRect();
    virtual HRESULT ShowPages();
    virtual HRESULT CreatePages();
    virtual HRESULT GatherPages();
    virtual HRESULT SetPages(const GUID* classes, std::vector<bool>& keep, ULONG count);
    virtual HRESULT FilterPagesByObject(ULONG object, const GUID* classes, std::vector<bool>& keep, ULONG count);
    virtual void ReleaseObjects();
    virtual void ReleasePages();
    virtual HRESULT SetPageKeyState(ULONG page, SHORT state);
    virtual HRESULT SetPageKeyTime(ULONG page, const double* time);
    virtual HRESULT RefreshTabState(ULONG page);
    virtual HRESULT BeginUndoGroup();
    virtual HRESULT EndUndoGroup(BOOL cancel = FALSE);
    virtual HRESULT RefreshAllTabStates();

private:
    struct PageEntry {
        IPropertyPage* page = nullptr;
        LONG scrollX = 0;
        LONG scrollY = 0;
        DWORD flags = 0; // 1 objects given, 2 activated
    };
    static constexpr DWORD kObjectsGiven = 1;
    static constexpr DWORD kActivated = 2;

    // The nested faces: each forwards to the inspector.
    struct XPropertyFrame : IKqFilterPropertyFrame {
        CKqPropertyInspector* m_owner = nullptr;
        CKqPropertyInspector* Owner() { return m_owner; }
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP Activate(HWND parent, UINT x, UINT y, ULONG locale, BOOL modal) override;
        STDMETHODIMP Deactivate() override { return Owner()->Deactivate(); }
        STDMETHODIMP Show(UINT command) override { return Owner()->Show(command); }
        STDMETHODIMP Move(UINT x, UINT y) override { return Owner()->Move(x, y); }
        STDMETHODIMP IsDirty() override { return Owner()->IsDirty(); }
        STDMETHODIMP Apply() override { return Owner()->Apply(); }
        STDMETHODIMP SetCaption(const wchar_t* text) override { return Owner()->SetCaption(text); }
        STDMETHODIMP SetObjects(ULONG count, IUnknown** objects, ULONG pageCount, const GUID* pages,
                                IKQPropPageNode** nodes) override;
        STDMETHODIMP GetTabSelectionPath(wchar_t* buffer, UINT size) override;
        STDMETHODIMP SetApplyButton(HWND button) override { return Owner()->SetApplyButton(button); }
        STDMETHODIMP SetRevertButton(HWND button) override { return Owner()->SetRevertButton(button); }
        STDMETHODIMP Revert() override { return Owner()->Revert(); }
        STDMETHODIMP SetPageMode(KQPROPERTYPAGEMODE mode) override { return Owner()->SetPageMode(mode); }
        STDMETHODIMP GetHWnd(HWND* window) override { return Owner()->GetHWnd(window); }
        STDMETHODIMP GetSize(SIZE* size) override { return Owner()->GetSize(size); }
        STDMETHODIMP SetSize(SIZE* size) override { return Owner()->SetSize(size); }
        STDMETHODIMP GetTabCtrlStyle(ULONG* style) override { return Owner()->GetTabCtrlStyle(style); }
        STDMETHODIMP SetTabCtrlStyle(ULONG style) override { return Owner()->SetTabCtrlStyle(style); }
        STDMETHODIMP Help() override { return Owner()->Help(); }
        STDMETHODIMP SetRenderAllButton(HWND button) override { return Owner()->SetRenderAllButton(button); }
        STDMETHODIMP SetSoloCheckBox(HWND box) override { return Owner()->SetSoloCheckBox(box); }
        STDMETHODIMP SetBypassCheckBox(HWND box) override { return Owner()->SetBypassCheckBox(box); }
        STDMETHODIMP RenderAll() override { return Owner()->RenderAll(); }
        STDMETHODIMP SetSoloState(UINT state) override { return Owner()->SetSoloState(state); }
        STDMETHODIMP SetBypassState(UINT state) override { return Owner()->SetBypassState(state); }
        STDMETHODIMP RefreshBypassState(UINT state) override { return Owner()->RefreshBypassState(state); }
        STDMETHODIMP EnablePPGNotifications(BOOL enable) override { return Owner()->EnablePPGNotifications(enable); }
    };
    struct XPropertyPageSite : IPropertyPageSite {
        CKqPropertyInspector* m_owner = nullptr;
        CKqPropertyInspector* Owner() { return m_owner; }
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP OnStatusChange(DWORD flags) override { return Owner()->OnStatusChange(flags); }
        STDMETHODIMP GetLocaleID(LCID* locale) override { return Owner()->GetLocaleID(locale); }
        STDMETHODIMP GetPageContainer(IUnknown** container) override { return Owner()->GetPageContainer(container); }
        STDMETHODIMP TranslateAcceleratorW(MSG* message) override { return Owner()->TranslateAccelerator(message); }
    };
    struct XPropertyPageInfo : IKQPropertyPageInfo {
        CKqPropertyInspector* m_owner = nullptr;
        CKqPropertyInspector* Owner() { return m_owner; }
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP GetCurrentPage(IUnknown** page) override;
    };
    struct XChild : IKQChild {
        CKqPropertyInspector* m_owner = nullptr;
        CKqPropertyInspector* Owner() { return m_owner; }
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP SetParent(IUnknown* parent) override { return Owner()->SetParent(parent); }
        STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override { return Owner()->GetParent(riid, parent); }
    };
    struct XXThreadNotifier : IKQXThreadNotifySink {
        CKqPropertyInspector* m_owner = nullptr;
        CKqPropertyInspector* Owner() { return m_owner; }
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP Notify(ULONG code, void* data) override { return Owner()->OnXThreadNotify(code, data); }
        STDMETHODIMP ReleaseUserData(void*) override { return S_OK; }
    };
    struct XNotifySink : IKqNotifySink {
        CKqPropertyInspector* m_owner = nullptr;
        CKqPropertyInspector* Owner() { return m_owner; }
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
        {
            return Owner()->OnNotify(name, count, values);
        }
    };

    // Hands the objects to the entry's page (a nested frame gets the page
    // nodes' children at the index); `showing` is ShowPages' variant.
    HRESULT GiveObjects(ULONG index, bool showing);
    // Whether the pages area scrolls the page.
    bool ScrollsPage(IPropertyPage* page) const;
    // The page's rectangle on the pages area, with its size given to the area
    // when it scrolls.
    RECT PageRect(IPropertyPage* page, bool scrolls);
    // The number of inspectors this one is nested in.
    ULONG CountAncestors();
    // The topmost frame's tab path stored under the family's name.
    void StoreTabSelectionPath();
    // The page-key faces of the objects (a step of SetObjects).
    void GatherPageKeys();
    HRESULT FindPageKeyFace(IUnknown* object, const GUID& selector, IKQUIUDV** face);
    // The tab control and the dialog's event filter.
    void SelectTab(int index);
    bool FilterDialogEvent(QObject* watched, QEvent* event);
    // Sets "Solo" or "Bypass" on every object as one undo group.
    HRESULT SetCheckProperty(const wchar_t* name, UINT state);
    std::wstring PageTitle(ULONG index, IPropertyPage* page);

    XPropertyFrame m_xPropertyFrame;
    XPropertyPageSite m_xPropertyPageSite;
    XPropertyPageInfo m_xPropertyPageInfo;
    XChild m_xChild;
    XXThreadNotifier m_xXThreadNotifier;
    XNotifySink m_xNotifySink;
    ULONG m_refs = 1;

    BOOL m_bModuleLock = FALSE;
    // The window and its children go with a parent that is deleted first.
    QPointer<QWidget> m_pDialog;
    QPointer<CKQInspectorTabCtrl> m_pTabCtrl;
    HWND m_hApply = nullptr;
    HWND m_hRevert = nullptr;
    HWND m_hRenderAll = nullptr;
    HWND m_hSolo = nullptr;
    HWND m_hBypass = nullptr;
    QPointer<CKQPPGScrollWnd> m_pPagesArea;
    IPropertyPage* m_pCurrentPage = nullptr; // borrowed from the page table
    std::vector<PageEntry> m_pages;
    std::vector<IUnknown*> m_innerObjects; // empty when the objects are their own inner objects
    std::vector<IUnknown*> m_objects;
    std::vector<IKQUIUDV*> m_pageKeys;
    IKqUndoManager* m_pUndoManager = nullptr;
    IKQXThreadNotifier* m_pXThreadNotifier = nullptr;
    bool m_bTransportTried = false;
    CKQMainShellTransportHelper* m_pTransport = nullptr;
    ULONG m_tabStyle = 0;
    std::wstring m_caption;
    std::wstring m_shownCaption;
    std::wstring m_ambientKey;
    std::vector<std::wstring> m_pageNames;
    BOOL m_bObjectsAttached = FALSE;
    BOOL m_bActive = FALSE;
    BOOL m_bModal = FALSE;
    BOOL m_bInSetObjects = FALSE;
    ULONG m_pageCount = 0;
    ULONG m_objectCount = 0;
    std::vector<GUID> m_pageClasses;
    LONG m_x = 0;
    LONG m_y = 0;
    SIZE m_size{-1, -1};
    LCID m_locale = 0;
    ULONG m_currentIndex = 0;
    KQPROPERTYPAGEMODE m_mode = KQPROPERTYPAGEMODE_IMMEDIATE;
    std::vector<IKQPropPageNode*> m_pageNodes;
    IKqPropertyFrame* m_pParentFrame = nullptr;
    int m_hoverTab = -1;
    QPointer<QTimer> m_pHoverTimer;
    QObject* m_pEventFilter = nullptr;
    bool m_bSelectingTab = false;

    // The inner objects the pages see.
    IUnknown** Inner() { return m_innerObjects.empty() ? m_objects.data() : m_innerObjects.data(); }
};

// The inspector is made per request and refuses aggregation.
using PropertyInspectorFactory = CKqClassFactory<CKqPropertyInspector, 0, 1>;

} // namespace dovrik
