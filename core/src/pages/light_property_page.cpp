/*
 * Implements a property page whose dialog is a plain Qt widget. SetObjects takes references to the
 * inspected objects and Activate creates the window, and whichever comes second has DisplayPage
 * fill the page. The window sends its messages to WindowProc through a back pointer that is cut
 * when the window goes. WM_DESTROY resets the page's state and releases the objects, so a page
 * activated again needs SetObjects again.
 */
#include "pages/page_internal.h"

#include <corbel/light_property_page.h>
#include <corbel/module_objects.h>
#include <corbel/os_access_helper.h>
#include <corbel/page_controls.h>
#include <corbel/page_dialog.h>
#include <corbel/ui_helpers.h>

#include <platform/resource.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QScreen>

namespace {

LONG MulDiv(LONG a, LONG b, LONG c)
{
    if (c == 0)
        return -1;
    // The product is widened first, so two large LONG values don't overflow. With a positive
    // divisor, 10 * 7 / 4 becomes (70 + 2) / 4 = 18, and -10 * 7 / 4 becomes (-70 - 2) / 4 = -18.
    const long long product = static_cast<long long>(a) * b;
    // Rounded half away from zero, as the system's MulDiv.
    const long long half = (c > 0 ? c : -c) / 2;
    return static_cast<LONG>((product >= 0) == (c > 0) ? (product + half) / c : (product - half) / c);
}

// The plain dialog of a light page: it hands its messages to the page and
// tells it when its window goes.
class LightPageWindow final : public QWidget {
public:
    LightPageWindow(CKQLightBasePropertyPage* page, QWidget* parent) : QWidget(parent), m_page(page)
    {
        setProperty(CKQPPGDialog::kDialogClassProperty, true);
    }
    ~LightPageWindow() override { Destroy(); }

    void Destroy()
    {
        if (CKQLightBasePropertyPage* page = m_page) {
            // Cleared before the call, so the page gets WM_DESTROY once even though the destructor
            // runs Destroy again.
            m_page = nullptr;
            page->WindowProc(static_cast<HWND>(static_cast<QWidget*>(this)), WM_DESTROY, 0, 0);
        }
    }
    LRESULT Route(UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Once the page is detached, messages are answered with 1 and go no further.
        return m_page ? m_page->WindowProc(static_cast<HWND>(static_cast<QWidget*>(this)), message, wParam, lParam) : 1;
    }

private:
    CKQLightBasePropertyPage* m_page;
};

} // namespace

CKQLightBasePropertyPage::CKQLightBasePropertyPage(LONG dialogId, LONG titleId)
    : m_lDialogId(dialogId), m_lTitleId(titleId)
{
}

CKQLightBasePropertyPage::~CKQLightBasePropertyPage()
{
    FreeAllObjects();
    if (QWidget* window = m_pWindow) {
        // Destroy cuts the back pointer while this object still exists, so deleting the window
        // afterwards doesn't call into the page.
        m_pWindow = nullptr;
        // The page is going: its window tells it nothing more.
        static_cast<LightPageWindow*>(window)->Destroy();
        delete window;
    }
    if (m_pSite) {
        m_pSite->Release();
        m_pSite = nullptr;
    }
}

STDMETHODIMP CKQLightBasePropertyPage::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IPropertyPage)
        return E_NOINTERFACE;
    *ppv = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQLightBasePropertyPage::SetPageSite(IPropertyPageSite* site)
{
    return KQPageSetSite(m_pSite, site);
}

STDMETHODIMP CKQLightBasePropertyPage::Activate(HWND parent, const RECT* rect, BOOL)
{
    // A page has one window at a time; Deactivate has to come before another Activate.
    if (m_hDialog || m_pWindow)
        return E_UNEXPECTED;
    auto* window = new LightPageWindow(this, static_cast<QWidget*>(parent));
    m_pWindow = window;
    m_hDialog = static_cast<HWND>(static_cast<QWidget*>(window));
    // Runs before the control signals are routed, so changes made while the dialog is set up don't
    // come back through Route.
    OnInitDialog();
    KQRouteControlSignals(window, [window](UINT message, WPARAM wParam, LPARAM lParam) {
        return window->Route(message, wParam, lParam);
    });
    if (rect) {
        window->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
        m_lWidth = rect->right - rect->left;
        m_lHeight = rect->bottom - rect->top;
    }
    window->show();
    m_lState = 1;
    // Objects set before activation were only stored, because SetObjects displays them just when
    // m_lState is 1. They are shown here instead.
    return m_ulObjects ? DisplayPage() : S_OK;
}

STDMETHODIMP CKQLightBasePropertyPage::Deactivate()
{
    if (!m_pWindow)
        return S_FALSE;
    // The local copy is needed because Destroy leads to WindowProc, which clears m_pWindow before
    // the window can be deleted.
    QWidget* window = m_pWindow;
    static_cast<LightPageWindow*>(window)->Destroy();
    m_pWindow = nullptr;
    m_hDialog = nullptr;
    delete window;
    return S_OK;
}

STDMETHODIMP CKQLightBasePropertyPage::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info)
        return E_POINTER;
    // Room for 256 characters and the terminator.
    constexpr int kTitleCapacity = 257;
    wchar_t title[kTitleCapacity] = {};
    // A page without a title string fails here, before anything is allocated for the caller.
    if (LoadStringW(GetResourceInstance(), static_cast<UINT>(m_lTitleId), title, kTitleCapacity) <= 0)
        return E_UNEXPECTED;
    long cx = 0;
    long cy = 0;
    const HRESULT hr = KQGetDialogSize(GetResourceInstance(), static_cast<UINT>(m_lDialogId), &cx, &cy);
    if (FAILED(hr))
        return hr;
    info->pszTitle = KQPageTaskText(title, kTitleCapacity);
    if (!info->pszTitle)
        return E_OUTOFMEMORY;
    info->size.cx = cx;
    info->size.cy = cy;
    // The size is remembered for Move, which hands it on with the new rectangle. Activate replaces
    // it when it is given a rectangle.
    m_lWidth = cx;
    m_lHeight = cy;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CKQLightBasePropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    if (!objects && count > 0)
        return E_POINTER;
    // Clearing a page that holds nothing is an error, while clearing one that holds objects
    // succeeds.
    if (count == 0 && m_ulObjects == 0)
        return E_UNEXPECTED;
    // The old references go before the new ones are taken, so if KQPageQueryAll fails the page is
    // left empty rather than with its earlier objects.
    FreeAllObjects();
    m_bDirty = FALSE;
    if (count == 0) {
        if (m_lState == 1)
            EnableWindow(FALSE);
        return S_OK;
    }
    void** held = nullptr;
    const HRESULT hr = KQPageQueryAll(count, objects, IID_IUnknown, &held);
    if (FAILED(hr))
        return hr;
    m_ppObjects = reinterpret_cast<IUnknown**>(held);
    m_ulObjects = count;
    if (m_lState == 1) {
        EnableWindow(TRUE);
        // Objects that can't be displayed are given up again, so a failed call doesn't leave the
        // page holding them.
        if (FAILED(DisplayPage())) {
            FreeAllObjects();
            return E_FAIL;
        }
    }
    return S_OK;
}

STDMETHODIMP CKQLightBasePropertyPage::Show(UINT command)
{
    if (!m_pWindow)
        return E_UNEXPECTED;
    if (command != SW_HIDE && command != SW_SHOWNORMAL && command != SW_SHOW)
        return E_INVALIDARG;
    m_pWindow->setVisible(command != SW_HIDE);
    return S_OK;
}

STDMETHODIMP CKQLightBasePropertyPage::Move(const RECT* rect)
{
    return KQPageMove(m_pWindow, rect, m_lWidth, m_lHeight);
}

STDMETHODIMP CKQLightBasePropertyPage::IsPageDirty()
{
    return m_bDirty ? S_OK : S_FALSE;
}

STDMETHODIMP CKQLightBasePropertyPage::Apply()
{
    // Taking the focus away lets the control being edited finish its input through its focus-out
    // handling.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    return S_OK;
}

STDMETHODIMP CKQLightBasePropertyPage::Help(LPCOLESTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQLightBasePropertyPage::TranslateAcceleratorW(MSG*)
{
    return E_NOTIMPL;
}

void CKQLightBasePropertyPage::SetPageDirtyState(BOOL dirty)
{
    // The site hears only of the change from clean to dirty. Setting the flag twice in a row
    // notifies it once, and clearing it doesn't notify it.
    if (dirty && !m_bDirty && m_pSite)
        m_pSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
    m_bDirty = dirty;
}

void CKQLightBasePropertyPage::FreeAllObjects()
{
    if (m_ppObjects) {
        for (ULONG i = 0; i < m_ulObjects; ++i)
            m_ppObjects[i]->Release();
        CoTaskMemFree(m_ppObjects);
        m_ppObjects = nullptr;
    }
    // The count is reset with the array, so a second call finds nothing to release.
    m_ulObjects = 0;
}

HWND CKQLightBasePropertyPage::GetHwndControl(LONG controlId) const
{
    return m_pWindow ? static_cast<HWND>(KQGetDlgItem(m_pWindow, static_cast<int>(controlId))) : nullptr;
}

void CKQLightBasePropertyPage::InvalidateControl(LONG controlId)
{
    if (auto* control = static_cast<QWidget*>(GetHwndControl(controlId)))
        control->update();
}

void CKQLightBasePropertyPage::EnableWindow(BOOL enable)
{
    if (m_pWindow)
        m_pWindow->setEnabled(enable != FALSE);
}

BOOL CKQLightBasePropertyPage::OnInitDialog()
{
    return FALSE;
}

LRESULT CKQLightBasePropertyPage::OnWindowDestroy(HWND)
{
    m_hDialog = nullptr;
    m_lWidth = 0;
    m_lHeight = 0;
    // Back to the inactive state, in which SetObjects stores objects without displaying them.
    m_lState = 0;
    FreeAllObjects();
    return 0;
}

LRESULT CKQLightBasePropertyPage::WindowProc(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == WM_DESTROY) {
        // The pointer is cleared only for the page's own window; the destructor has already
        // cleared it when it gets here.
        if (m_pWindow == static_cast<QWidget*>(window))
            m_pWindow = nullptr;
        return OnWindowDestroy(window);
    }
    if (message == WM_KQCTLNOTIFY)
        return 1;
    return 0;
}

HRESULT CKQLightBasePropertyPage::DisplayPage()
{
    return S_OK;
}

HRESULT CKQLightBasePropertyPage::ShowWinHelp()
{
    // Zeroed so that the frees below get null pointers, which CoTaskMemFree accepts, when
    // GetPageInfo fails. The strings belong to this method after the call.
    PROPPAGEINFO info{};
    const HRESULT hr = GetPageInfo(&info);
    HRESULT result = hr;
    if (SUCCEEDED(hr) && info.pszHelpFile && info.pszHelpFile[0])
        result = KQDisplayHelp(m_hDialog, info.pszHelpFile, 1, info.dwHelpContext);
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    return result;
}

void CKQLightBasePropertyPage::ConvertDialogUnitsToPixels(const wchar_t* faceName, int pointSize, int x, int y,
                                                          SIZE* size)
{
    if (!size)
        return;
    LONG baseWidth = 0;
    LONG baseHeight = 0;
    const QString face = faceName ? QString::fromWCharArray(faceName) : QString();
    // A face that isn't installed is not left to Qt's font substitution, whose metrics would
    // differ; the system's base units are used instead.
    if (!face.isEmpty() && QFontDatabase::hasFamily(face)) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const LONG dpi = screen ? static_cast<LONG>(screen->logicalDotsPerInchY()) : 96;
        QFont font(face);
        // Points become pixels at 72 to the inch: 8 points at 96 dpi give 768 / 72, rounded to 11.
        font.setPixelSize(MulDiv(pointSize, dpi, 72));
        font.setWeight(QFont::Normal);
        const QFontMetrics metrics(font);
        baseHeight = metrics.height() + (metrics.leading() > 0 ? metrics.leading() : 0);
        // The average width of the 52 letters, where adding 26 rounds to nearest: an advance of
        // 340 gives 366 / 52 = 7.
        baseWidth =
            (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) /
            52;
    } else {
        // The base width is in the low word and the height in the high word.
        const LONG units = GetDialogBaseUnits();
        baseWidth = units & 0xFFFF;
        baseHeight = (units >> 16) & 0xFFFF;
    }
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height. With a base of 6 by 13, 100 by 50 units become 150 by 81 pixels.
    size->cx = MulDiv(x, baseWidth, 4);
    size->cy = MulDiv(y, baseHeight, 8);
}
