#include "inspector/property_inspector.h"

#include "module.h"

#include <corbel/class_factory.h>
#include <corbel/cpm_helper.h>
#include <corbel/desktop_accessors.h>
#include <corbel/file_paths.h>
#include <corbel/message_box.h>
#include <corbel/object_identity.h>
#include <corbel/os_access_helper.h>
#include <corbel/page_controls.h>
#include <corbel/shell_transport.h>
#include <corbel/specify_pages.h>
#include <corbel/udv_hierarchy.h>
#include <pendra/automation.h>
#include <pendra/current_properties.h>

#include <corbel/undo.h>

#include <platform/cstring.h>
#include <platform/file.h>
#include <platform/guid.h>
#include <platform/inproc.h>

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QTabBar>
#include <QWidget>

#include <algorithm>
#include <cwchar>
#include <map>
#include <new>
#include <utility>

using platform::ComPtr;

namespace dovrik {

namespace {

using InspectorFactory = PropertyInspectorFactory;

// The application's busy cursor for the life of a call.
class BusyCursor {
public:
    BusyCursor()
    {
        if (qApp)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor()
    {
        if (qApp)
            QApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

template <class T> ComPtr<T> Query(IUnknown* object, REFIID iid)
{
    ComPtr<T> face;
    if (object)
        object->QueryInterface(iid, face.put_void());
    return face;
}

struct PageInfo {
    std::wstring title;
    SIZE size{0, 0};
    std::wstring helpFile;
    DWORD helpContext = 0;
};

// The page's information, its task-memory texts taken and freed.
HRESULT ReadPageInfo(IPropertyPage* page, PageInfo& out)
{
    PROPPAGEINFO info{};
    info.cb = sizeof(info);
    const HRESULT hr = page->GetPageInfo(&info);
    if (info.pszTitle)
        out.title = info.pszTitle;
    if (info.pszHelpFile)
        out.helpFile = info.pszHelpFile;
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    if (SUCCEEDED(hr)) {
        out.size = info.size;
        out.helpContext = info.dwHelpContext;
    }
    return hr;
}

// Dialog units of the inspector's font in pixels.
QSize DialogUnitsToPixels(const QFont& font, int cx, int cy)
{
    const QFontMetrics metrics(font);
    const int average =
        (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) / 52;
    return QSize(cx * average / 4, cy * metrics.height() / 8);
}

// Forwards the events of the inspector's window and tab bar.
class InspectorEventFilter final : public QObject {
public:
    using Handler = std::function<bool(QObject*, QEvent*)>;
    InspectorEventFilter(QObject* parent, Handler handler) : QObject(parent), m_handler(std::move(handler)) {}
    bool eventFilter(QObject* watched, QEvent* event) override { return m_handler(watched, event); }

private:
    Handler m_handler;
};

// Keeps the longest page path that nested frames build.
constexpr UINT kPathCapacityLimit = 1u << 16;

} // namespace

// ---- Life and identity -----------------------------------------------------

CKqPropertyInspector::CKqPropertyInspector()
{
    m_xPropertyFrame.m_owner = this;
    m_xPropertyPageSite.m_owner = this;
    m_xPropertyPageInfo.m_owner = this;
    m_xChild.m_owner = this;
    m_xXThreadNotifier.m_owner = this;
    m_xNotifySink.m_owner = this;
    m_bModuleLock = InspectorFactory::LockModule();
}

CKqPropertyInspector::~CKqPropertyInspector()
{
    // Nothing below may reach back into a half-destroyed object through its faces.
    m_refs = 1;
    platform::SafeRelease(m_pUndoManager);
    if (m_pXThreadNotifier) {
        m_pXThreadNotifier->CancelSinkNotifications(&m_xXThreadNotifier);
        platform::SafeRelease(m_pXThreadNotifier);
    }
    if (m_bActive) {
        Deactivate();
    } else if (m_bObjectsAttached) {
        ReleaseObjects();
        ReleasePages();
    } else {
        ReleasePages();
    }
    platform::SafeRelease(m_pParentFrame);
    delete m_pDialog.data();
    if (m_pTransport)
        m_pTransport->Release();
    if (m_bModuleLock)
        InspectorFactory::UnlockModule();
}

ULONG CKqPropertyInspector::AddRef()
{
    return ++m_refs;
}

ULONG CKqPropertyInspector::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CKqPropertyInspector::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPropertyFrame || riid == IID_IKqPropertyFrame ||
        riid == IID_IKqFilterPropertyFrame)
        *ppv = static_cast<IKqFilterPropertyFrame*>(&m_xPropertyFrame);
    else if (riid == IID_IPropertyPageSite)
        *ppv = static_cast<IPropertyPageSite*>(&m_xPropertyPageSite);
    else if (riid == IID_IKQPropertyPageInfo)
        *ppv = static_cast<IKQPropertyPageInfo*>(&m_xPropertyPageInfo);
    else if (riid == IID_IKQChild)
        *ppv = static_cast<IKQChild*>(&m_xChild);
    else if (riid == IID_IKQXThreadNotifySink)
        *ppv = static_cast<IKQXThreadNotifySink*>(&m_xXThreadNotifier);
    else if (riid == IID_IKqNotifySink)
        *ppv = static_cast<IKqNotifySink*>(&m_xNotifySink);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT CKqPropertyInspector::SetOuterUnknown(IUnknown*)
{
    return CLASS_E_NOAGGREGATION;
}

STDMETHODIMP CKqPropertyInspector::XPropertyFrame::Activate(HWND parent, UINT x, UINT y, ULONG locale, BOOL modal)
{
    return Owner()->Activate(parent, x, y, locale, modal);
}

STDMETHODIMP CKqPropertyInspector::XPropertyFrame::SetObjects(ULONG count, IUnknown** objects, ULONG pageCount,
                                                              const GUID* pages, IKQPropPageNode** nodes)
{
    return Owner()->SetObjects(count, objects, pageCount, pages, nodes);
}

STDMETHODIMP CKqPropertyInspector::XPropertyFrame::GetTabSelectionPath(wchar_t* buffer, UINT size)
{
    return Owner()->GetTabSelectionPath(buffer, size);
}

STDMETHODIMP CKqPropertyInspector::XPropertyPageInfo::GetCurrentPage(IUnknown** page)
{
    if (!page)
        return E_POINTER;
    *page = nullptr;
    CKqPropertyInspector* owner = Owner();
    if (owner->m_pages.empty() || !owner->m_pCurrentPage)
        return E_FAIL;
    return owner->m_pCurrentPage->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(page));
}

HRESULT CKqPropertyInspector::CreatePage(REFCLSID clsid, IPropertyPage** page)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, reinterpret_cast<void**>(page));
}

// ---- Window ------------------------------------------------------------------

HRESULT CKqPropertyInspector::Activate(HWND parent, UINT x, UINT y, ULONG locale, BOOL modal)
{
    BusyCursor busy;
    if (modal)
        return E_INVALIDARG;
    if (m_bActive)
        return E_FAIL;
    m_locale = locale;
    m_x = static_cast<LONG>(x);
    m_y = static_cast<LONG>(y);
    m_bModal = FALSE;

    auto* parentWidget = static_cast<QWidget*>(parent);
    if (!parentWidget)
        return E_FAIL;
    auto* dialog = new (std::nothrow) QWidget(parentWidget);
    if (!dialog)
        return E_FAIL;
    dialog->setFont(QFont(QStringLiteral("Arial"), 11));
    const QSize created = DialogUnitsToPixels(dialog->font(), kInspectorDialogWidthDlu, kInspectorDialogHeightDlu);
    dialog->resize(created);
    m_pDialog = dialog;
    m_pTabCtrl = new CKQInspectorTabCtrl(IDC_INSPECTOR_TABS, dialog);
    KQSetDlgItemId(m_pTabCtrl, IDC_INSPECTOR_TABS);
    KQSetControlIface(m_pTabCtrl, m_pTabCtrl->Face());
    m_pTabCtrl->SetNotifyComp([this](WPARAM wParam, LPARAM lParam) { return OnCtlNotifyComp(wParam, lParam); });
    QObject::connect(m_pTabCtrl.data(), &QTabWidget::currentChanged, dialog, [this](int) {
        if (!m_bSelectingTab)
            OnTabSelChange();
    });
    m_pHoverTimer = new QTimer(dialog);
    m_pHoverTimer->setSingleShot(true);
    m_pHoverTimer->setInterval(500);
    QObject::connect(m_pHoverTimer.data(), &QTimer::timeout, dialog, [this] { OnTimer(1); });
    m_pEventFilter = new InspectorEventFilter(
        dialog, [this](QObject* watched, QEvent* event) { return FilterDialogEvent(watched, event); });
    dialog->installEventFilter(m_pEventFilter);
    m_pTabCtrl->tabBar()->installEventFilter(m_pEventFilter);
    dialog->clearFocus();

    if (m_size.cx == -1 && m_size.cy == -1)
        m_size = SIZE{created.width(), created.height()};
    dialog->setGeometry(m_x, m_y, m_size.cx, m_size.cy);
    m_pTabCtrl->setGeometry(0, 0, m_size.cx, m_size.cy);

    if (m_bObjectsAttached) {
        const HRESULT hr = ShowPages();
        if (FAILED(hr)) {
            ReleasePages();
            delete m_pDialog.data();
            return hr;
        }
    }
    dialog->show();
    m_bActive = TRUE;
    return S_OK;
}

bool CKqPropertyInspector::FilterDialogEvent(QObject* watched, QEvent* event)
{
    if (watched == m_pDialog.data()) {
        if (event->type() == QEvent::Resize && m_bActive) {
            const QSize now = m_pDialog->size();
            if (now.width() != m_size.cx || now.height() != m_size.cy) {
                SIZE size{now.width(), now.height()};
                SetSize(&size);
            }
        }
        return false;
    }
    if (m_pTabCtrl && watched == m_pTabCtrl->tabBar()) {
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            DragEnter(drag->position().toPoint());
            drag->setDropAction(Qt::IgnoreAction);
            drag->accept(); // to keep receiving moves; nothing is dropped
            return true;
        }
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            DragOver(drag->position().toPoint());
            drag->setDropAction(Qt::IgnoreAction);
            drag->accept();
            return true;
        }
        case QEvent::DragLeave: DragLeave(); return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            Drop(drop->position().toPoint());
            drop->setDropAction(Qt::IgnoreAction);
            drop->ignore();
            return true;
        }
        default: break;
        }
    }
    return false;
}

HRESULT CKqPropertyInspector::Deactivate()
{
    // A nested inspector and the frame that hosts it hold each other; the
    // link goes with the nested one's window so that both can end.
    platform::SafeRelease(m_pParentFrame);
    if (!m_bActive)
        return S_FALSE;
    ReleasePages();
    if (m_pPagesArea)
        m_pPagesArea->hide();
    if (m_bObjectsAttached)
        ReleaseObjects();
    delete m_pDialog.data();
    m_bActive = FALSE;
    m_hoverTab = -1;
    return S_OK;
}

HRESULT CKqPropertyInspector::Show(UINT command)
{
    if (!m_bActive || !m_pDialog)
        return E_UNEXPECTED;
    m_pDialog->setVisible(command != SW_HIDE);
    if (m_pTabCtrl && m_pCurrentPage)
        m_pCurrentPage->Show(command);
    return S_OK;
}

HRESULT CKqPropertyInspector::Move(UINT x, UINT y)
{
    if (!m_pDialog)
        return E_UNEXPECTED;
    m_x = static_cast<LONG>(x);
    m_y = static_cast<LONG>(y);
    m_pDialog->move(m_x, m_y);
    return S_OK;
}

HRESULT CKqPropertyInspector::SetSize(SIZE* size)
{
    if (!size)
        return E_POINTER;
    m_size = *size;
    if (m_pDialog)
        m_pDialog->setGeometry(m_x, m_y, m_size.cx, m_size.cy);
    if (m_pTabCtrl)
        m_pTabCtrl->resize(m_size.cx, m_size.cy);
    if (m_pPagesArea) {
        // The pages area follows the tab control's display area.
        const RECT area = GetPageAreaRect();
        m_pPagesArea->setGeometry(area.left, area.top, area.right - area.left, area.bottom - area.top);
        for (PageEntry& entry : m_pages) {
            if (!(entry.flags & kActivated) || !entry.page)
                continue;
            const RECT rect = PageRect(entry.page, m_pPagesArea->IsScrollingEnabled() != FALSE);
            entry.page->Move(&rect);
        }
    }
    return S_OK;
}

HRESULT CKqPropertyInspector::GetSize(SIZE* size)
{
    if (!size)
        return E_POINTER;
    *size = m_size;
    return S_OK;
}

HRESULT CKqPropertyInspector::GetHWnd(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = static_cast<HWND>(m_pDialog.data());
    return S_OK;
}

HRESULT CKqPropertyInspector::SetTabCtrlStyle(ULONG style)
{
    constexpr ULONG kChildVisible = 0x40000000 | 0x10000000; // WS_CHILD | WS_VISIBLE
    m_tabStyle = style | kChildVisible;
    return S_OK;
}

HRESULT CKqPropertyInspector::GetTabCtrlStyle(ULONG* style)
{
    if (!style)
        return E_POINTER;
    *style = m_tabStyle;
    return S_OK;
}

HRESULT CKqPropertyInspector::Revert()
{
    return E_NOTIMPL;
}

RECT CKqPropertyInspector::GetPageAreaRect()
{
    if (!m_pTabCtrl)
        return RECT{0, 0, 0, 0};
    QRect display = m_pTabCtrl->rect();
    if (m_pTabCtrl->tabBar()->isVisible() || m_pTabCtrl->count() > 0)
        display.setTop(m_pTabCtrl->tabBar()->geometry().bottom() + 1);
    display.adjust(4, 4, -4, -4);
    display.translate(2, 2);
    return RECT{display.left(), display.top(), display.left() + std::max(0, display.width()),
                display.top() + std::max(0, display.height())};
}

// ---- Objects -----------------------------------------------------------------

HRESULT CKqPropertyInspector::SetObjects(ULONG count, IUnknown** objects, ULONG pageCount, const GUID* pages,
                                         IKQPropPageNode** nodes)
{
    if (m_bInSetObjects)
        return E_FAIL;
    BusyCursor busy;
    if (!objects && count != 0)
        return E_POINTER;
    if (!pages && pageCount != 0)
        return E_POINTER;
    for (ULONG i = 0; i < count; ++i)
        if (!objects[i])
            return E_POINTER;

    if (count == m_objectCount) {
        bool same = true;
        IUnknown** inner = Inner();
        for (ULONG i = 0; i < count && same; ++i) {
            ComPtr<IUnknown> a = Query<IUnknown>(objects[i], IID_IUnknown);
            ComPtr<IUnknown> b = Query<IUnknown>(inner[i], IID_IUnknown);
            same = a && a.get() == b.get();
        }
        if (same)
            return S_OK;
    }

    m_bInSetObjects = TRUE;
    if (m_bObjectsAttached)
        ReleaseObjects();

    HRESULT hr = S_OK;
    if (count == 0) {
        // The controls of objects that are gone are disabled with them.
        UpdateCheckButton(m_hRenderAll, L"Render", FALSE);
        UpdateCheckButton(m_hSolo, L"Solo", TRUE);
        UpdateCheckButton(m_hBypass, L"Bypass", TRUE);
        if (m_bActive) {
            hr = ShowPages();
            if (SUCCEEDED(hr))
                hr = OnStatusChange(0);
            if (m_pDialog)
                m_pDialog->update();
        }
        m_bInSetObjects = FALSE;
        return hr;
    }

    // Attaching the objects.
    m_objects.assign(objects, objects + count);
    for (IUnknown* object : m_objects)
        object->AddRef();
    m_objectCount = count;
    m_bObjectsAttached = TRUE;

    ComPtr<IKQObjectWrapper> wrapper;
    hr = m_objects[0]->QueryInterface(IID_IKQObjectWrapper, wrapper.put_void());
    if (hr == E_NOINTERFACE) {
        hr = S_OK;
    } else if (SUCCEEDED(hr)) {
        m_innerObjects.assign(count, nullptr);
        for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
            ComPtr<IKQObjectWrapper> each;
            hr = m_objects[i]->QueryInterface(IID_IKQObjectWrapper, each.put_void());
            if (SUCCEEDED(hr))
                hr = each->GetInnerObject(IID_IUnknown, reinterpret_cast<void**>(&m_innerObjects[i]));
            if (SUCCEEDED(hr) && !m_innerObjects[i])
                hr = E_FAIL;
        }
    }

    if (SUCCEEDED(hr)) {
        if (nodes) {
            m_pageNodes.assign(nodes, nodes + count);
            for (IKQPropPageNode* node : m_pageNodes)
                if (node)
                    node->AddRef();
        }
        GatherPageKeys();
        GUID family = GUID_NULL;
        if (FAILED(KqGetFamilyCLSID(Inner()[0], &family)) || family == GUID_NULL) {
            family = GUID_NULL;
            if (FAILED(KqGetFamilyCLSID(m_objects[0], &family)))
                family = GUID_NULL;
        }
        m_ambientKey =
            family == GUID_NULL ? std::wstring() : platform::GuidToString(family) + kCurrentInspectorPageName;

        if (pageCount != 0) {
            // A different given set does not keep the pages of the earlier one:
            // their entries would no longer match the classes.
            const bool sameSet =
                m_pageClasses.size() == pageCount && std::equal(pages, pages + pageCount, m_pageClasses.begin());
            if (!sameSet)
                ReleasePages();
            for (PageEntry& entry : m_pages)
                entry.flags &= ~kObjectsGiven;
            m_pageClasses.assign(pages, pages + pageCount);
            m_pageCount = pageCount;
        } else {
            hr = GatherPages();
            if (hr == S_FALSE)
                ReleaseObjects();
        }
    }
    if (SUCCEEDED(hr)) {
        if (m_pages.empty())
            m_pages.assign(m_pageCount, PageEntry{});
        if (m_bActive)
            hr = ShowPages();
    }
    if (FAILED(hr)) {
        ReleaseObjects();
        ReleasePages();
    }

    UpdateCheckButton(m_hRenderAll, L"Render", FALSE);
    UpdateCheckButton(m_hSolo, L"Solo", TRUE);
    UpdateCheckButton(m_hBypass, L"Bypass", TRUE);
    if (SUCCEEDED(hr))
        hr = OnStatusChange(0);
    if (m_bActive && m_pDialog)
        m_pDialog->update();
    m_bInSetObjects = FALSE;
    return hr;
}

HRESULT CKqPropertyInspector::GatherPages()
{
    CAUUID classes{0, nullptr};
    HRESULT hr = S_OK;
    if (!m_pageNodes.empty() && m_pageNodes[0]) {
        hr = m_pageNodes[0]->GetPages(&classes);
    } else {
        ComPtr<ISpecifyPropertyPages> specify = Query<ISpecifyPropertyPages>(m_objects[0], IID_ISpecifyPropertyPages);
        hr = specify ? specify->GetPages(&classes) : E_NOINTERFACE;
    }
    if (FAILED(hr)) {
        CoTaskMemFree(classes.pElems);
        return hr;
    }
    if (classes.cElems == 0 || !classes.pElems) {
        CoTaskMemFree(classes.pElems);
        ReleasePages();
        return S_FALSE;
    }
    std::vector<bool> keep(classes.cElems, true);
    hr = SetPages(classes.pElems, keep, classes.cElems);
    CoTaskMemFree(classes.pElems);
    return hr;
}

HRESULT CKqPropertyInspector::FilterPagesByObject(ULONG object, const GUID* classes, std::vector<bool>& keep,
                                                  ULONG count)
{
    CAUUID offered{0, nullptr};
    HRESULT hr = S_OK;
    if (object < m_pageNodes.size() && m_pageNodes[object]) {
        hr = m_pageNodes[object]->GetPages(&offered);
    } else {
        ComPtr<ISpecifyPropertyPages> specify =
            Query<ISpecifyPropertyPages>(m_objects[object], IID_ISpecifyPropertyPages);
        hr = specify ? specify->GetPages(&offered) : E_NOINTERFACE;
    }
    if (SUCCEEDED(hr)) {
        for (ULONG i = 0; i < count; ++i) {
            if (!keep[i])
                continue;
            bool found = false;
            for (ULONG k = 0; k < offered.cElems && !found; ++k)
                found = offered.pElems[k] == classes[i];
            keep[i] = found;
        }
    }
    CoTaskMemFree(offered.pElems);
    return hr;
}

HRESULT CKqPropertyInspector::SetPages(const GUID* classes, std::vector<bool>& keep, ULONG count)
{
    for (ULONG object = 1; object < m_objectCount; ++object) {
        const HRESULT hr = FilterPagesByObject(object, classes, keep, count);
        if (FAILED(hr))
            return hr;
    }
    struct GuidLess {
        bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
    };
    std::map<GUID, int, GuidLess> current;
    for (const GUID& id : m_pageClasses)
        ++current[id];
    ULONG kept = 0;
    bool match = true;
    for (ULONG i = 0; i < count; ++i) {
        if (!keep[i])
            continue;
        ++kept;
        auto found = current.find(classes[i]);
        if (found == current.end() || found->second == 0)
            match = false;
        else
            --found->second;
    }
    if (match && kept == m_pageCount && kept != 0) {
        for (PageEntry& entry : m_pages)
            entry.flags &= ~kObjectsGiven;
        return S_OK;
    }
    ReleasePages();
    if (kept == 0)
        return S_FALSE;
    try {
        for (ULONG i = 0; i < count; ++i)
            if (keep[i])
                m_pageClasses.push_back(classes[i]);
    } catch (const std::bad_alloc&) {
        m_pageClasses.clear();
        return E_OUTOFMEMORY;
    }
    m_pageCount = kept;
    return S_OK;
}

void CKqPropertyInspector::ReleaseObjects()
{
    m_bObjectsAttached = FALSE;
    // Pages let go of the objects before the inspector's references go, so
    // that no page is left pointing at an object that its caller has dropped.
    for (PageEntry& entry : m_pages) {
        if (entry.page && (entry.flags & kObjectsGiven))
            entry.page->SetObjects(0, nullptr);
        entry.flags &= ~kObjectsGiven;
    }
    for (IKQUIUDV*& face : m_pageKeys) {
        if (!face)
            continue;
        face->Unadvise(&m_xNotifySink);
        face->Release();
        face = nullptr;
    }
    m_pageKeys.clear();
    for (IUnknown* inner : m_innerObjects)
        if (inner)
            inner->Release();
    m_innerObjects.clear();
    for (IUnknown* object : m_objects)
        object->Release();
    m_objects.clear();
    for (IKQPropPageNode* node : m_pageNodes)
        if (node)
            node->Release();
    m_pageNodes.clear();
    m_objectCount = 0;
    m_ambientKey.clear();
}

void CKqPropertyInspector::ReleasePages()
{
    for (PageEntry& entry : m_pages) {
        if (!entry.page)
            continue;
        if (entry.flags & kActivated)
            entry.page->Deactivate();
        entry.page->SetPageSite(nullptr);
        entry.page->Release();
        entry.page = nullptr;
        entry.flags = 0;
    }
    OnPagesReleased();
    if (m_pPagesArea)
        m_pPagesArea->SetScrollPosition(0, 0);
    m_pages.clear();
    m_pageClasses.clear();
    m_pageCount = 0;
    m_pCurrentPage = nullptr;
    m_currentIndex = 0;
    m_pageNames.clear();
    // Tabs of pages that are gone would select nothing.
    if (m_pTabCtrl) {
        m_bSelectingTab = true;
        m_pTabCtrl->DeleteAllTabs();
        m_bSelectingTab = false;
    }
}

// ---- Pages -------------------------------------------------------------------

std::wstring CKqPropertyInspector::PageTitle(ULONG index, IPropertyPage* page)
{
    if (!m_pageNodes.empty() && m_pageNodes[0]) {
        ComPtr<IKQPropPageNode> child;
        if (SUCCEEDED(m_pageNodes[0]->GetChildNodeAtIndex(index, child.put())) && child) {
            std::vector<wchar_t> caption(KQ_PAGE_CAPTION_LENGTH, L'\0');
            if (child->GetPageCaption(caption.data(), KQ_PAGE_CAPTION_LENGTH) == S_OK) {
                caption.back() = L'\0';
                return caption.data();
            }
        }
    }
    PageInfo info;
    if (SUCCEEDED(ReadPageInfo(page, info)) && !info.title.empty())
        return info.title;
    return LoadModuleText(IDS_INSPECTOR_UNTITLED_PAGE);
}

HRESULT CKqPropertyInspector::CreatePages()
{
    if (m_objectCount == 0) {
        if (m_pTabCtrl) {
            m_bSelectingTab = true;
            m_pTabCtrl->DeleteAllTabs();
            m_bSelectingTab = false;
        }
        ReleasePages();
        return S_OK;
    }
    if (!m_pages.empty() && m_pages[0].page) {
        RefreshAllTabStates();
        return S_FALSE;
    }
    if (!m_pTabCtrl)
        return E_FAIL;
    m_bSelectingTab = true;
    m_pTabCtrl->DeleteAllTabs();
    m_bSelectingTab = false;
    if (!KQGetControlIface(m_pTabCtrl))
        return E_FAIL;

    HRESULT firstCreateFailure = S_OK;
    HRESULT hr = S_OK;
    ULONG index = 0;
    m_pageNames.clear();
    while (index < m_pageClasses.size()) {
        IPropertyPage* page = nullptr;
        const HRESULT created = CreatePage(m_pageClasses[index], &page);
        if (FAILED(created) || !page) {
            // A page that cannot be made is left out; the others still show.
            if (SUCCEEDED(firstCreateFailure))
                firstCreateFailure = FAILED(created) ? created : E_FAIL;
            m_pageClasses.erase(m_pageClasses.begin() + index);
            if (index < m_pages.size())
                m_pages.erase(m_pages.begin() + index);
            --m_pageCount;
            continue;
        }
        if (ComPtr<IKqPropertyPage> mode = Query<IKqPropertyPage>(page, IID_IKqPropertyPage))
            mode->SetPageMode(m_mode);
        if (index >= m_pages.size())
            m_pages.resize(index + 1);
        m_pages[index].page = page;
        page->SetPageSite(&m_xPropertyPageSite);

        const std::wstring title = PageTitle(index, page);
        m_pageNames.push_back(title);
        m_bSelectingTab = true;
        const int at = m_pTabCtrl->InsertPageTab(static_cast<int>(index), QString::fromStdWString(title));
        m_bSelectingTab = false;
        if (at != static_cast<int>(index)) {
            hr = E_FAIL;
            break;
        }
        if (GetPageKeyState(index) != 0) {
            VARIANT on;
            VariantInit(&on);
            on.vt = VT_BOOL;
            on.boolVal = 1;
            m_pTabCtrl->SetItemValue(KQCTLPROP_TabKeyIndicator, static_cast<LONG>(index), on);
            RefreshTabState(index);
        }
        ++index;
    }
    if (SUCCEEDED(hr) && m_pageClasses.empty() && FAILED(firstCreateFailure))
        hr = firstCreateFailure;
    if (FAILED(hr)) {
        for (PageEntry& entry : m_pages) {
            if (entry.page) {
                entry.page->SetPageSite(nullptr);
                entry.page->Release();
            }
            entry = PageEntry{};
        }
        return hr;
    }
    return S_OK;
}

bool CKqPropertyInspector::ScrollsPage(IPropertyPage* page) const
{
    if (m_pParentFrame)
        return false;
    return !Query<IPropertyFrame>(page, IID_IPropertyFrame) &&
           !Query<IKQPropertyPageLayout>(page, IID_IKQPropertyPageLayout);
}

RECT CKqPropertyInspector::PageRect(IPropertyPage* page, bool scrolls)
{
    RECT rect{0, 0, m_pPagesArea->width(), m_pPagesArea->height()};
    if (scrolls) {
        PageInfo info;
        if (SUCCEEDED(ReadPageInfo(page, info))) {
            m_pPagesArea->SetScrollSize(info.size);
            rect.right = std::max(rect.right, info.size.cx);
            rect.bottom = std::max(rect.bottom, info.size.cy);
        }
    }
    LONG x = 0;
    LONG y = 0;
    m_pPagesArea->GetScrollPosition(&x, &y);
    rect.left -= x;
    rect.right -= x;
    rect.top -= y;
    rect.bottom -= y;
    return rect;
}

HRESULT CKqPropertyInspector::GiveObjects(ULONG index, bool showing)
{
    IPropertyPage* page = m_pages[index].page;
    ComPtr<IPropertyFrame> frame = Query<IPropertyFrame>(page, IID_IPropertyFrame);
    const bool nested =
        !m_pageNodes.empty() && m_pageNodes[0] && frame && (!showing || m_pageNodes[0]->HasNestedChildren() == S_OK);
    const bool separate = !m_innerObjects.empty();
    if (nested) {
        std::vector<IKQPropPageNode*> children(m_objectCount, nullptr);
        for (ULONG i = 0; i < m_objectCount; ++i)
            if (i < m_pageNodes.size() && m_pageNodes[i])
                m_pageNodes[i]->GetChildNodeAtIndex(index, &children[i]);
        HRESULT hr = frame->SetObjects(m_objectCount, m_objects.data(), 0, nullptr, children.data());
        if (FAILED(hr) && separate)
            hr = frame->SetObjects(m_objectCount, m_innerObjects.data(), 0, nullptr, children.data());
        for (IKQPropPageNode* child : children)
            if (child)
                child->Release();
        if (SUCCEEDED(hr))
            if (ComPtr<IKQChild> child = Query<IKQChild>(page, IID_IKQChild))
                child->SetParent(Identity());
        return hr;
    }
    HRESULT hr = page->SetObjects(m_objectCount, m_objects.data());
    if (FAILED(hr) && separate)
        hr = page->SetObjects(m_objectCount, m_innerObjects.data());
    if (FAILED(hr) && showing) {
        // Pages of wrapped objects may edit the objects that own them.
        std::vector<IUnknown*> parents(m_objectCount, nullptr);
        bool all = true;
        IUnknown** inner = Inner();
        for (ULONG i = 0; i < m_objectCount && all; ++i) {
            ComPtr<IKQChild> child = Query<IKQChild>(inner[i], IID_IKQChild);
            all = child && SUCCEEDED(child->GetParent(IID_IKQObjectWrapperV1, &parents[i])) && parents[i];
        }
        if (all)
            hr = page->SetObjects(m_objectCount, parents.data());
        for (IUnknown* parent : parents)
            if (parent)
                parent->Release();
    }
    return hr;
}

ULONG CKqPropertyInspector::CountAncestors()
{
    ULONG count = 0;
    ComPtr<IKQChild> current(&m_xChild);
    // A chain longer than this is a loop.
    while (count < 256) {
        ComPtr<IUnknown> parent;
        if (current->GetParent(IID_IKQChild, parent.put()) != S_OK || !parent)
            break;
        ComPtr<IKQChild> next = Query<IKQChild>(parent.get(), IID_IKQChild);
        if (!next)
            break;
        ++count;
        current = next;
    }
    return count;
}

void CKqPropertyInspector::SelectTab(int index)
{
    if (!m_pTabCtrl)
        return;
    m_bSelectingTab = true;
    m_pTabCtrl->setCurrentIndex(index);
    m_bSelectingTab = false;
}

HRESULT CKqPropertyInspector::ShowPages()
{
    HRESULT hr = CreatePages();
    if (FAILED(hr))
        return hr;
    if (m_bObjectsAttached && !m_pages.empty()) {
        if (!m_pPagesArea) {
            auto* area = new (std::nothrow) CKQPPGScrollWnd();
            constexpr DWORD kStyle = 0x40000000 | 0x10000000 | 0x02000000; // child, visible, clip children
            if (!area || !area->Create(L"KQ Property Inspector Pages Area", kStyle, GetPageAreaRect(), m_pTabCtrl, 1)) {
                delete area;
                return E_FAIL;
            }
            m_pPagesArea = area;
        }
        if (!m_pageNodes.empty() && m_pageNodes[0]) {
            UINT style = 0;
            if (SUCCEEDED(m_pageNodes[0]->GetTabStyle(&style))) {
                VARIANT value;
                VariantInit(&value);
                value.vt = VT_UINT;
                value.uintVal = style;
                m_pTabCtrl->SetControlValue(KQCTLPROP_TabStyle, value);
            }
        }

        ULONG chosen = 0;
        CString remembered;
        if (!m_ambientKey.empty() && CKqCurrentProperties().GetAmbientValue(m_ambientKey.c_str(), remembered) == S_OK) {
            const std::wstring path = static_cast<const wchar_t*>(remembered);
            const ULONG skip = CountAncestors();
            std::size_t start = 0;
            std::size_t from = 1;
            bool found = true;
            for (ULONG k = 0; k < skip; ++k) {
                const std::size_t tilde = from <= path.size() ? path.find(L'~', from) : std::wstring::npos;
                if (tilde == std::wstring::npos) {
                    found = false;
                    break;
                }
                start = tilde + 1;
                from = tilde + 1;
            }
            if (found) {
                const std::size_t end = path.find(L'~', start);
                const std::wstring name =
                    path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
                for (std::size_t i = m_pageNames.size(); i-- > 0;) {
                    if (m_pageNames[i] == name) {
                        chosen = static_cast<ULONG>(i);
                        break;
                    }
                }
            }
        }

        if (m_pCurrentPage) {
            m_pCurrentPage->Apply();
            if (m_pCurrentPage != m_pages[chosen].page)
                m_pCurrentPage->Show(SW_HIDE);
        }
        if (m_currentIndex < m_pages.size() && m_pPagesArea)
            m_pPagesArea->GetScrollPosition(&m_pages[m_currentIndex].scrollX, &m_pages[m_currentIndex].scrollY);
        PageEntry& entry = m_pages[chosen];
        m_pCurrentPage = entry.page;
        m_currentIndex = chosen;
        SelectTab(static_cast<int>(chosen));
        entry.flags |= kObjectsGiven;
        hr = GiveObjects(chosen, true);
        if (FAILED(hr))
            return hr;
        if (!(entry.flags & kActivated)) {
            const bool scrolls = ScrollsPage(entry.page);
            m_pPagesArea->EnableScrolling(scrolls);
            const RECT rect = PageRect(entry.page, scrolls);
            hr = entry.page->Activate(static_cast<HWND>(m_pPagesArea->PageParent()), &rect, m_bModal);
            if (FAILED(hr))
                return hr;
            entry.flags |= kActivated;
        }
        m_pPagesArea->SetScrollPosition(entry.scrollX, entry.scrollY);
        entry.page->Show(SW_SHOW);
        OnPageShown();
    }
    if (m_pPagesArea)
        m_pPagesArea->setVisible(m_bObjectsAttached && !m_pages.empty());
    return S_OK;
}

HRESULT CKqPropertyInspector::OnTabSelChange()
{
    if (!m_pTabCtrl)
        return E_UNEXPECTED;
    const int selected = m_pTabCtrl->currentIndex();
    if (selected < 0 || static_cast<ULONG>(selected) == m_currentIndex)
        return S_OK;
    const auto index = static_cast<ULONG>(selected);
    if (index >= m_pageNames.size() || index >= m_pages.size() || !m_pages[index].page || !m_pPagesArea)
        return E_INVALIDARG;
    if (m_currentIndex < m_pages.size())
        m_pPagesArea->GetScrollPosition(&m_pages[m_currentIndex].scrollX, &m_pages[m_currentIndex].scrollY);
    PageEntry& entry = m_pages[index];
    HRESULT hr = S_OK;
    if (!(entry.flags & kObjectsGiven)) {
        hr = GiveObjects(index, false);
        if (FAILED(hr))
            return hr;
        entry.flags |= kObjectsGiven;
    }
    const bool scrolls = ScrollsPage(entry.page);
    if (!scrolls)
        m_pPagesArea->SetScrollPosition(0, 0);
    m_pPagesArea->EnableScrolling(scrolls);
    const RECT rect = PageRect(entry.page, scrolls);
    if (entry.flags & kActivated) {
        hr = entry.page->Move(&rect);
    } else {
        hr = entry.page->Activate(static_cast<HWND>(m_pPagesArea->PageParent()), &rect, m_bModal);
        if (SUCCEEDED(hr))
            entry.flags |= kActivated;
    }
    if (FAILED(hr))
        return hr;
    m_pPagesArea->SetScrollPosition(entry.scrollX, entry.scrollY);
    entry.page->Show(SW_SHOWNORMAL);
    if (m_pCurrentPage && m_pCurrentPage != entry.page) {
        m_pCurrentPage->Apply();
        m_pCurrentPage->Show(SW_HIDE);
    }
    if (hr != S_FALSE)
        m_pPagesArea->update();
    m_pCurrentPage = entry.page;
    m_currentIndex = index;
    StoreTabSelectionPath();
    if (m_pParentFrame)
        if (ComPtr<IKqNotifySink> sink = Query<IKqNotifySink>(m_pParentFrame, IID_IKqNotifySink))
            sink->Notify(kPageSizeChanged, 0, nullptr);
    return hr;
}

void CKqPropertyInspector::StoreTabSelectionPath()
{
    if (m_ambientKey.empty())
        return;
    ComPtr<IUnknown> top(Identity());
    for (int steps = 0; steps < 256; ++steps) {
        ComPtr<IKQChild> child = Query<IKQChild>(top.get(), IID_IKQChild);
        ComPtr<IUnknown> parent;
        if (!child || child->GetParent(IID_IUnknown, parent.put()) != S_OK || !parent)
            break;
        top = parent;
    }
    ComPtr<IPropertyFrame> frame = Query<IPropertyFrame>(top.get(), IID_IPropertyFrame);
    if (!frame)
        return;
    // The path grows with the nesting; the buffer grows until it holds it all.
    for (UINT capacity = KQ_PAGE_CAPTION_LENGTH; capacity <= kPathCapacityLimit; capacity *= 2) {
        std::vector<wchar_t> buffer(capacity, L'\0');
        if (FAILED(frame->GetTabSelectionPath(buffer.data(), capacity)))
            return;
        buffer.back() = L'\0';
        if (std::wcslen(buffer.data()) + 1 < capacity || capacity == kPathCapacityLimit) {
            CKQCPMHelper().SetValue(m_ambientKey.c_str(), buffer.data());
            return;
        }
    }
}

HRESULT CKqPropertyInspector::GetTabSelectionPath(wchar_t* buffer, UINT size)
{
    if (!buffer || !m_pCurrentPage || size == 0 || m_currentIndex >= m_pageNames.size())
        return E_INVALIDARG;
    std::wstring text(buffer, wcsnlen(buffer, size));
    text += m_pageNames[m_currentIndex];
    ComPtr<IPropertyFrame> nested = Query<IPropertyFrame>(m_pCurrentPage, IID_IPropertyFrame);
    if (nested)
        text += L'~';
    const std::size_t length = std::min<std::size_t>(text.size(), size - 1);
    std::wmemcpy(buffer, text.data(), length);
    buffer[length] = L'\0';
    if (nested && length == text.size())
        return nested->GetTabSelectionPath(buffer, size);
    return S_OK;
}

HRESULT CKqPropertyInspector::IsDirty()
{
    if (!m_bActive)
        return E_UNEXPECTED;
    for (PageEntry& entry : m_pages) {
        if (!entry.page || !(entry.flags & kObjectsGiven))
            continue;
        const HRESULT hr = entry.page->IsPageDirty();
        if (hr != S_FALSE)
            return hr;
    }
    return S_FALSE;
}

HRESULT CKqPropertyInspector::Apply()
{
    if (!m_bActive)
        return E_FAIL;
    HRESULT kept = S_OK;
    for (PageEntry& entry : m_pages) {
        if (!entry.page || !(entry.flags & kObjectsGiven) || entry.page->IsPageDirty() != S_OK)
            continue;
        const HRESULT hr = entry.page->Apply();
        if (FAILED(hr) && SUCCEEDED(kept))
            kept = hr;
    }
    const HRESULT status = OnStatusChange(0);
    return FAILED(status) ? status : kept;
}

HRESULT CKqPropertyInspector::SetApplyButton(HWND button)
{
    m_hApply = button;
    return OnStatusChange(0);
}

HRESULT CKqPropertyInspector::SetRevertButton(HWND button)
{
    m_hRevert = button;
    return OnStatusChange(0);
}

HRESULT CKqPropertyInspector::SetCaption(const wchar_t* text)
{
    if (!text)
        return E_POINTER;
    m_caption = text;
    m_shownCaption.clear();
    int bars = 0;
    for (wchar_t c : m_caption) {
        if (c == L'|' && bars < 2) {
            ++bars;
            continue;
        }
        m_shownCaption += c;
    }
    if (m_pDialog) {
        m_pDialog->setWindowTitle(QString::fromStdWString(m_shownCaption));
        if (m_pDialog->parentWidget())
            KQViewMessage_SetCaption(static_cast<HWND>(m_pDialog.data()), m_shownCaption.c_str());
    }
    return S_OK;
}

HRESULT CKqPropertyInspector::SetPageMode(KQPROPERTYPAGEMODE mode)
{
    if (!m_bActive) {
        m_mode = mode;
        return S_OK;
    }
    if (m_pages.empty() || m_pages.size() != m_pageCount)
        return E_UNEXPECTED;
    const UINT modeName = mode == KQPROPERTYPAGEMODE_TRANSACTED  ? IDS_INSPECTOR_MODE_TRANSACTED
                          : mode == KQPROPERTYPAGEMODE_IMMEDIATE ? IDS_INSPECTOR_MODE_IMMEDIATE
                                                                 : IDS_INSPECTOR_MODE_UNKNOWN;
    HRESULT first = S_OK;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        ComPtr<IKqPropertyPage> face = Query<IKqPropertyPage>(m_pages[i].page, IID_IKqPropertyPage);
        const HRESULT hr = face ? face->SetPageMode(mode) : E_NOINTERFACE;
        if (SUCCEEDED(hr))
            continue;
        if (SUCCEEDED(first))
            first = hr;
        const bool last = i + 1 == m_pages.size();
        const std::wstring format = LoadModuleText(IDS_INSPECTOR_MODE_FAILED);
        CString text;
        text.Format(format.c_str(), i < m_pageNames.size() ? m_pageNames[i].c_str() : L"",
                    LoadModuleText(modeName).c_str(), last ? L"" : LoadModuleText(IDS_INSPECTOR_CONTINUE).c_str());
        const std::wstring title = LoadModuleText(IDS_INSPECTOR_MODE_TITLE);
        const UINT answer = KQMessageBox(static_cast<const wchar_t*>(text), title.c_str(),
                                         (last ? MB_OK : MB_YESNO) | KQGetWarningMessageBoxIcon());
        if (!last && answer == IDNO)
            break;
    }
    return first;
}

HRESULT CKqPropertyInspector::Help()
{
    ComPtr<IUnknown> current;
    if (FAILED(m_xPropertyPageInfo.GetCurrentPage(current.put())) || !current)
        return E_FAIL;
    std::wstring file;
    DWORD context = 0;
    if (ComPtr<IKQPropertyPageLayout> layout = Query<IKQPropertyPageLayout>(current.get(), IID_IKQPropertyPageLayout)) {
        BSTR text = nullptr;
        if (SUCCEEDED(layout->GetHelpFile(&text)) && text)
            file = text;
        SysFreeString(text);
        layout->GetHelpContext(&context);
    }
    if (file.empty()) {
        if (m_pCurrentPage->Help(nullptr) == S_OK)
            return S_OK;
        PageInfo info;
        const HRESULT hr = ReadPageInfo(m_pCurrentPage, info);
        if (FAILED(hr))
            return hr;
        file = info.helpFile;
        context = info.helpContext;
    }
    if (file.empty())
        return S_FALSE;
    if (!platform::IsPathSeparator(file[0])) {
        COSAccessHelper* helper = nullptr;
        std::wstring folder;
        if (SUCCEEDED(KQGetOSAccessHelper(&helper)) && helper && SUCCEEDED(helper->GetApplicationPath(folder))) {
            std::vector<wchar_t> joined(folder.size() + file.size() + 2, L'\0');
            std::wmemcpy(joined.data(), folder.data(), folder.size());
            if (KQPathAppend_s(joined.data(), joined.size(), file.c_str()))
                file = joined.data();
        }
    }
    return KQDisplayHelp(static_cast<HWND>(m_pDialog.data()), file.c_str(), 1000, context);
}

// ---- Page site ---------------------------------------------------------------

HRESULT CKqPropertyInspector::OnStatusChange(DWORD)
{
    const bool dirty = IsDirty() == S_OK;
    if (auto* apply = static_cast<QWidget*>(m_hApply))
        apply->setEnabled(dirty);
    if (auto* revert = static_cast<QWidget*>(m_hRevert))
        revert->setEnabled(dirty);
    return S_OK;
}

HRESULT CKqPropertyInspector::GetLocaleID(LCID* locale)
{
    if (!locale)
        return E_INVALIDARG;
    *locale = m_locale;
    return S_OK;
}

HRESULT CKqPropertyInspector::GetPageContainer(IUnknown** container)
{
    if (!container)
        return E_POINTER;
    *container = &m_xPropertyPageSite;
    AddRef();
    return S_OK;
}

HRESULT CKqPropertyInspector::TranslateAccelerator(MSG*)
{
    return E_NOTIMPL;
}

// ---- Child -------------------------------------------------------------------

HRESULT CKqPropertyInspector::SetParent(IUnknown* parent)
{
    if (!parent)
        return E_INVALIDARG;
    platform::SafeRelease(m_pParentFrame);
    return parent->QueryInterface(IID_IKqPropertyFrame, reinterpret_cast<void**>(&m_pParentFrame));
}

HRESULT CKqPropertyInspector::GetParent(REFIID riid, IUnknown** parent)
{
    if (!parent)
        return E_POINTER;
    *parent = nullptr;
    if (!m_pParentFrame)
        return S_FALSE;
    return m_pParentFrame->QueryInterface(riid, reinterpret_cast<void**>(parent));
}

} // namespace dovrik
