/*
 * Builds tabbed property dialogs in Qt whose pages are either dialogs of their own or hosts for
 * COM property pages. A sheet collects its pages first, makes the tabs in OnInitDialog and creates
 * a page's window when its tab is first selected. Changes travel upwards: the COM page notifies
 * its site, the site marks the hosting page dirty and informs the sheet, and the generic sheet
 * updates its Apply button. Applying runs the other way, from the sheet through the created pages
 * to the COM objects. KQOleCreatePropertyFrame wraps the whole sequence in one modal call.
 */
#include <nornik/property_sheet.h>

#include <corbel/multi_display.h>
#include <corbel/os_access_helper.h>
#include <corbel/ui_helpers.h>
#include <wickel/module.h>
#include <wickel/windows.h>

#include <platform/inproc.h>
#include <platform/resource.h>
#include <platform/winuser.h>

#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <string>

namespace {

// Counts the terminator, so a tab shows at most 31 characters of a page's name.
constexpr int kTabTextCapacity = 32;

// A classic template of cx x cy dialog units in Arial 11 point without items:
// the windows are laid out by the code that makes their controls.
std::vector<BYTE> EmptyTemplate(int cx, int cy)
{
    std::vector<BYTE> bytes;
    // A dialog template is a run of 16-bit words, low byte first: 279, or 0x0117, is stored as
    // 0x17, 0x01. The 32-bit style fields are written as two words, the low one first.
    auto word = [&bytes](unsigned value) {
        bytes.push_back(static_cast<BYTE>(value & 0xFF));
        bytes.push_back(static_cast<BYTE>((value >> 8) & 0xFF));
    };
    word(0x40); // DS_SETFONT
    word(0);
    word(0); // extended style
    word(0);
    word(0); // items
    word(0); // x
    word(0); // y
    word(static_cast<unsigned>(cx));
    word(static_cast<unsigned>(cy));
    word(0); // no menu
    word(0); // the standard class
    word(0); // no title
    // The point size and the font name are part of the template just because DS_SETFONT is set
    // above; without that style they would have to go.
    word(11);
    // Each character becomes one 16-bit word whatever the width of wchar_t, and the zero word
    // after the loop ends the name.
    for (const wchar_t c : std::wstring(L"Arial"))
        word(static_cast<unsigned>(c));
    word(0);
    return bytes;
}

// The library's sheet templates, registered while the library is loaded.
struct SheetTemplates {
    SheetTemplates()
    {
        const std::vector<BYTE> sheet = EmptyTemplate(279, 232);
        const std::vector<BYTE> container = EmptyTemplate(190, 160);
        platform::RegisterDialogTemplate(KQPropertySheetResourceModule(), IDD_KQGENERICPROPSHEET, sheet.data(),
                                         sheet.size());
        platform::RegisterDialogTemplate(KQPropertySheetResourceModule(), IDD_KQDYNAMICPAGECONTAINER,
                                         container.data(), container.size());
    }
    ~SheetTemplates() { platform::UnregisterDialogTemplates(KQPropertySheetResourceModule()); }
};

[[maybe_unused]] const SheetTemplates g_sheetTemplates;

QWidget* AsWidget(HWND window)
{
    return static_cast<QWidget*>(window);
}

// The handle is the QWidget address itself. The parameter type matters: it converts a derived
// pointer to QWidget* before the type is lost, which is what AsWidget casts back to.
HWND AsHandle(QWidget* widget)
{
    return static_cast<HWND>(widget);
}

void SetItemId(QWidget* widget, int id)
{
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(widget), id);
}

QWidget* ItemOf(QWidget* dialog, int id)
{
    return KQCtlWidgetFromWindow(KQCtlGetDlgItem(KQCtlWindowFromWidget(dialog), id));
}

// GetPageInfo hands over strings from the COM task allocator. Clearing the pointers makes a second
// call on the same record harmless.
void FreePageInfo(PROPPAGEINFO& info)
{
    for (LPOLESTR text : {info.pszTitle, info.pszDocString, info.pszHelpFile})
        if (text)
            CoTaskMemFree(text);
    info.pszTitle = info.pszDocString = info.pszHelpFile = nullptr;
}

// The hosted page's information in a zeroed record; the caller frees its strings.
HRESULT PageInfo(IPropertyPage* page, PROPPAGEINFO& info)
{
    // Zeroed first, so that a string the page does not fill in stays null and FreePageInfo skips
    // it.
    info = PROPPAGEINFO{};
    info.cb = 28;
    return page ? page->GetPageInfo(&info) : E_UNEXPECTED;
}

// A point of the template 130's layout, in pixels of the system's dialog units.
QPoint DialogUnitsToPixels(int x, int y)
{
    // The low word holds the horizontal base unit, the high word the vertical one; a dialog unit
    // is a quarter of the first and an eighth of the second. With base units of 8 and 16, the
    // point (7, 7) becomes (14, 14) and the extent 265 x 201 becomes 530 x 402 pixels.
    const LONG units = GetDialogBaseUnits();
    return {x * static_cast<int>(units & 0xFFFF) / 4, y * static_cast<int>((units >> 16) & 0xFFFF) / 8};
}

} // namespace

HINSTANCE KQPropertySheetResourceModule()
{
    // As the address of a static it is unique in the process, which keeps the library's templates
    // and strings apart from those of other modules.
    static int anchor;
    return reinterpret_cast<HINSTANCE>(&anchor);
}

// ---- CKQPropertySheetPage ------------------------------------------------------

CKQPropertySheetPage::CKQPropertySheetPage(UINT dialogId, UINT captionId)
    : CKqDialog(dialogId, nullptr), m_nDialogId(dialogId), m_nCaptionId(captionId)
{
}

CKQPropertySheetPage::CKQPropertySheetPage() : CKQPropertySheetPage(0xFFFFFFFF, 0xFFFFFFFF) {}

// With the flag cleared the page counts as not created, so OnApply of the sheet skips it and
// Create may run again.
void CKQPropertySheetPage::OnDestroy()
{
    m_bCreated = FALSE;
}

BOOL CKQPropertySheetPage::Create(QWidget* parent, CKQPropertySheet* sheet)
{
    // Stored before the checks, so OK, Cancel and status changes reach the sheet even if no window
    // could be made.
    m_pPropertySheet = sheet;
    std::vector<BYTE> bytes;
    if (!parent || !platform::FindDialogTemplate(GetResourceInstance(), m_nDialogId, bytes))
        return m_bCreated;
    // A page is a child window of the tab control, not a window of its own.
    setParent(parent, Qt::Widget);
    // Qualified on purpose: the override in the dynamic page would ask the COM object, whereas
    // here the size of the page's own template is wanted. CreatePropertyPage later replaces it
    // with the page area.
    const SIZE size = CKQPropertySheetPage::GetSize();
    resize(size.cx, size.cy);
    m_bCreated = TRUE;
    return TRUE;
}

// Ends the window's part in the sheet, not the C++ object. Qt deletes children with their parent,
// so leaving the parent is what keeps a page alive when the tab control goes.
void CKQPropertySheetPage::DestroyWindow()
{
    if (!m_bCreated)
        return;
    hide();
    setParent(nullptr);
    OnDestroy();
}

// A FALSE from UpdateData vetoes the apply, and with it the closing of the sheet by OK.
BOOL CKQPropertySheetPage::OnApply()
{
    return UpdateData(TRUE);
}

BOOL CKQPropertySheetPage::UpdateData(BOOL)
{
    return TRUE;
}

BOOL CKQPropertySheetPage::GetName(wchar_t* buffer, int length)
{
    if (!buffer)
        return FALSE;
    wchar_t text[1024] = {};
    LoadStringW(GetResourceInstance(), m_nCaptionId, text, static_cast<int>(std::size(text)));
    const std::wstring caption = text;
    // A positive length cuts the caption: with 32, a caption of 40 characters keeps 31 and the
    // terminator goes to index 31. Zero writes nothing and still succeeds.
    if (length > 0) {
        const std::size_t count = std::min<std::size_t>(caption.size(), static_cast<std::size_t>(length) - 1);
        std::wmemcpy(buffer, caption.c_str(), count);
        buffer[count] = L'\0';
    } else if (length < 0) {
        // The caller promises room for the whole caption.
        std::wmemcpy(buffer, caption.c_str(), caption.size() + 1);
    }
    return TRUE;
}

SIZE CKQPropertySheetPage::GetSize()
{
    long cx = 0;
    long cy = 0;
    if (FAILED(KQGetDialogSize(GetResourceInstance(), m_nDialogId, &cx, &cy)))
        return SIZE{};
    return SIZE{static_cast<LONG>(cx), static_cast<LONG>(cy)};
}

// A page is a dialog itself, so its OK and Cancel are passed on; handled here they would concern
// the page alone instead of the whole sheet.
void CKQPropertySheetPage::OnOK()
{
    if (m_pPropertySheet)
        m_pPropertySheet->OnOK();
}

void CKQPropertySheetPage::OnCancel()
{
    if (m_pPropertySheet)
        m_pPropertySheet->OnCancel();
}

// ---- CKQDynamicPropertySheetPage -------------------------------------------------

CKQDynamicPropertySheetPage::CKQDynamicPropertySheetPage(UINT dialogId, REFCLSID clsid)
    : CKQPropertySheetPage(dialogId, 0xFFFFFFFF), m_clsidPage(clsid)
{
    // If the class cannot be created, m_pPage stays null and the page remains as an empty
    // container: SetObjects returns E_UNEXPECTED, GetName returns FALSE and GetSize a zero size.
    IPropertyPage* page = nullptr;
    if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                   reinterpret_cast<void**>(&page))) &&
        page) {
        // Takes over the reference from CoCreateInstance; the destructor releases it.
        m_pPage = page;
        m_pPage->SetPageSite(&m_xPageSite);
    }
}

CKQDynamicPropertySheetPage::CKQDynamicPropertySheetPage() = default;

CKQDynamicPropertySheetPage::~CKQDynamicPropertySheetPage()
{
    if (m_pPage) {
        // Deactivate comes before Release so that the COM page can remove its window while the
        // widget hosting it still exists.
        m_pPage->Deactivate();
        m_pPage->Release();
        m_pPage = nullptr;
    }
}

HRESULT CKQDynamicPropertySheetPage::SetObjects(ULONG count, IUnknown** objects)
{
    return m_pPage ? m_pPage->SetObjects(count, objects) : E_UNEXPECTED;
}

// The container has to exist first, because the COM page is activated as its child. The objects
// must be set by then, which AddObjectPages does when it adds the page. A COM page that fails to
// activate leaves a blank container, and the result still says created.
BOOL CKQDynamicPropertySheetPage::Create(QWidget* parent, CKQPropertySheet* sheet)
{
    const BOOL created = CKQPropertySheetPage::Create(parent, sheet);
    if (!created || !m_pPage)
        return created;
    PROPPAGEINFO info;
    if (SUCCEEDED(PageInfo(m_pPage, info))) {
        const RECT rect{0, 0, info.size.cx, info.size.cy};
        if (SUCCEEDED(m_pPage->Activate(AsHandle(this), &rect, TRUE)))
            m_pPage->Show(SW_SHOWNORMAL);
        // Outside the Activate test, because the strings need freeing whether or not activation
        // worked.
        FreePageInfo(info);
    }
    return created;
}

BOOL CKQDynamicPropertySheetPage::OnApply()
{
    CKQPropertySheetPage::OnApply();
    // Clean pages are skipped, so their objects are not written without need.
    if (!m_pPage || !m_bPageDirty)
        return TRUE;
    // On failure the dirty flag stays set, so the changes can be applied again and the Apply
    // button stays enabled.
    if (FAILED(m_pPage->Apply()))
        return FALSE;
    m_bPageDirty = FALSE;
    return TRUE;
}

void CKQDynamicPropertySheetPage::OnHelp()
{
    PROPPAGEINFO info;
    if (!m_pPage || FAILED(PageInfo(m_pPage, info)))
        return;
    if (info.pszHelpFile && info.pszHelpFile[0])
        KQDisplayHelp(AsHandle(this), info.pszHelpFile, 1000, info.dwHelpContext);
    FreePageInfo(info);
}

BOOL CKQDynamicPropertySheetPage::GetName(wchar_t* buffer, int length)
{
    PROPPAGEINFO info;
    if (!buffer || !m_pPage || FAILED(PageInfo(m_pPage, info)))
        return FALSE;
    // The title is copied because FreePageInfo releases the original.
    const std::wstring title = info.pszTitle ? info.pszTitle : L"";
    FreePageInfo(info);
    // Unlike the base version, a negative length writes nothing here; the caller still gets TRUE.
    if (length <= 0)
        return TRUE;
    const std::size_t count = std::min<std::size_t>(title.size(), static_cast<std::size_t>(length) - 1);
    std::wmemcpy(buffer, title.c_str(), count);
    buffer[count] = L'\0';
    return TRUE;
}

// Gives the COM page's own size rather than that of the container template. It needs no window, so
// the generic sheet can measure pages before creating them.
SIZE CKQDynamicPropertySheetPage::GetSize()
{
    PROPPAGEINFO info;
    if (!m_pPage || FAILED(PageInfo(m_pPage, info)))
        return SIZE{};
    const SIZE size = info.size;
    FreePageInfo(info);
    return size;
}

STDMETHODIMP CKQDynamicPropertySheetPage::XPageSite::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IPropertyPageSite)
        return E_NOINTERFACE;
    *ppv = static_cast<IPropertyPageSite*>(this);
    return S_OK;
}

STDMETHODIMP CKQDynamicPropertySheetPage::XPageSite::OnStatusChange(DWORD flags)
{
    // The request is refused just when validation is the sole flag; combined with the dirty flag
    // it passes on, and the page is marked.
    if (flags == PROPPAGESTATUS_VALIDATE)
        return E_NOTIMPL;
    // Set before the sheet is told, because the generic sheet reads this flag at once to decide on
    // its Apply button. A report without the dirty flag does not clear it; a successful OnApply
    // does.
    if (flags & PROPPAGESTATUS_DIRTY)
        m_owner.m_bPageDirty = TRUE;
    // The sheet is null until Create has run; a change reported earlier is kept in the dirty flag
    // alone.
    if (CKQPropertySheet* sheet = m_owner.GetPropertySheet())
        sheet->OnStatusChange(flags);
    return S_OK;
}

// ---- CKQPropertySheet ------------------------------------------------------------

CKQPropertySheet::CKQPropertySheet(UINT tabCtrlId, UINT captionId, UINT dialogId, QWidget* parent)
    : CKqDialog(dialogId, parent), m_nCaptionId(captionId), m_nTabCtrlId(tabCtrlId), m_bCenter(TRUE)
{
    MakeTabControl(dialogId);
}

CKQPropertySheet::CKQPropertySheet(UINT tabCtrlId, UINT captionId)
    : CKqDialog(nullptr), m_nCaptionId(captionId), m_nTabCtrlId(tabCtrlId), m_bCenter(FALSE)
{
    MakeTabControl(0xFFFFFFFF);
}

CKQPropertySheet::CKQPropertySheet(UINT tabCtrlId, UINT captionId, UINT dialogId, ULONG objectCount,
                                   IUnknown** objects)
    : CKQPropertySheet(tabCtrlId, captionId, dialogId, nullptr)
{
    AddObjectPages(objectCount, objects);
}

CKQPropertySheet::~CKQPropertySheet()
{
    // The pages' windows leave the tab control before it goes, so that pages
    // the deriving code owns are not deleted with it.
    for (CKQPropertySheetPage* page : m_pages)
        page->DestroyWindow();
    // Owned pages are also listed in m_pages, so they may be deleted only after the loop above has
    // finished with them. Pages given to AddPage by other code must still exist when the sheet is
    // destroyed.
    for (CKQPropertySheetPage* page : m_ownedPages)
        delete page;
    m_ownedPages.clear();
    m_pages.clear();
}

void CKQPropertySheet::MakeTabControl(UINT dialogId)
{
    m_pTabCtrl = new QTabWidget(this);
    SetItemId(m_pTabCtrl, static_cast<int>(m_nTabCtrlId));
    long cx = 0;
    long cy = 0;
    if (SUCCEEDED(KQGetDialogSize(KQPropertySheetResourceModule(), dialogId, &cx, &cy)))
        resize(static_cast<int>(cx), static_cast<int>(cy));
    // The tab control of the library's sheet template: at (7, 7), 265 x 201 dialog units.
    const QPoint origin = DialogUnitsToPixels(7, 7);
    // With the offset of 7 this leaves 7 units on the right as well: 7 + 265 + 7 = 279, the width
    // of the sheet template.
    const QPoint extent = DialogUnitsToPixels(265, 201);
    m_pTabCtrl->setGeometry(origin.x(), origin.y(), extent.x(), extent.y());
    // The lambda runs when the signal arrives, not during construction, so an override of
    // OnTabChange in a derived sheet is reached.
    QObject::connect(m_pTabCtrl, &QTabWidget::currentChanged, this, [this](int) {
        LRESULT result = 0;
        OnTabChange(nullptr, &result);
    });
}

// The sheet does not take ownership here; AddObjectPages records its own pages in m_ownedPages
// separately. Pages have to be added before OnInitDialog, which makes the tabs from this list
// once.
void CKQPropertySheet::AddPage(CKQPropertySheetPage* page)
{
    if (page)
        m_pages.push_back(page);
}

CKQPropertySheetPage* CKQPropertySheet::GetPage(int index) const
{
    // The lower bound matters, since a tab widget without a current tab reports index -1.
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

HRESULT CKQPropertySheet::OnStatusChange(DWORD)
{
    return E_NOTIMPL;
}

// Asks the objects for their page classes and makes a page per class and object: two objects
// naming two classes each give four pages, each bound to a single object. The other overload makes
// one page per class, bound to all the objects together. When a step fails, the pages added so far
// stay in the sheet.
HRESULT CKQPropertySheet::AddObjectPages(ULONG objectCount, IUnknown** objects)
{
    if (objectCount == 0)
        return S_FALSE;
    if (!objects)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (ULONG k = 0; k < objectCount; ++k) {
        if (!objects[k])
            return E_POINTER;
        ISpecifyPropertyPages* specify = nullptr;
        hr = objects[k]->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify));
        if (FAILED(hr))
            return hr;
        CAUUID pages{0, nullptr};
        hr = specify->GetPages(&pages);
        if (SUCCEEDED(hr)) {
            for (ULONG p = 0; p < pages.cElems && SUCCEEDED(hr); ++p) {
                auto* page = new CKQDynamicPropertySheetPage(IDD_KQDYNAMICPAGECONTAINER, pages.pElems[p]);
                AddPage(page);
                // Recorded before SetObjects, so that a page whose objects are refused is still
                // deleted with the sheet.
                m_ownedPages.push_back(page);
                hr = page->SetObjects(1, &objects[k]);
            }
            // The array from GetPages belongs to the caller and is freed even if a page failed and
            // ended the loop early.
            CoTaskMemFree(pages.pElems);
        }
        specify->Release();
        if (FAILED(hr))
            return hr;
    }
    return hr;
}

HRESULT CKQPropertySheet::AddObjectPages(ULONG objectCount, IUnknown** objects, ULONG pageCount,
                                         const CLSID* pageClsids)
{
    if (objectCount == 0 || pageCount == 0)
        return E_INVALIDARG;
    if (!objects || !pageClsids)
        return E_POINTER;
    for (ULONG p = 0; p < pageCount; ++p) {
        auto* page = new CKQDynamicPropertySheetPage(IDD_KQDYNAMICPAGECONTAINER, pageClsids[p]);
        AddPage(page);
        m_ownedPages.push_back(page);
        if (const HRESULT hr = page->SetObjects(objectCount, objects); FAILED(hr))
            return hr;
    }
    return S_OK;
}

void CKQPropertySheet::OnTabChange(void*, LRESULT* result)
{
    SetCurrentChild(m_pTabCtrl->currentIndex());
    if (result)
        *result = 0;
}

BOOL CKQPropertySheet::OnApply()
{
    BOOL all = TRUE;
    // A refusal does not stop the loop: if the second of three created pages fails, the third is
    // still applied and the result is FALSE. Pages whose tab was not opened have no window and
    // nothing to apply.
    for (CKQPropertySheetPage* page : m_pages)
        if (page->IsCreated() && !page->OnApply())
            all = FALSE;
    return all;
}

QWidget* CKQPropertySheet::PageContainer(int index) const
{
    // These are the plain widgets inserted by OnInitDialog, in the order of m_pages, so one index
    // fits both.
    return m_pTabCtrl->widget(index);
}

// Creation waits for the first selection of the tab; later selections find the page created and
// return at once.
void CKQPropertySheet::CreatePropertyPage(int index)
{
    CKQPropertySheetPage* page = GetPage(index);
    if (!page || page->IsCreated())
        return;
    if (page->Create(PageContainer(index), this))
        page->setGeometry(m_rcPage.left, m_rcPage.top, m_rcPage.right - m_rcPage.left, m_rcPage.bottom - m_rcPage.top);
}

void CKQPropertySheet::SetCurrentChild(int index)
{
    CKQPropertySheetPage* page = GetPage(index);
    if (!page)
        return;
    const CKQWaitCursor wait;
    CKQPropertySheetPage* previous = m_pActivePage;
    // Set before the page is created, because a COM page may report a status change while it is
    // being activated, and the generic sheet's Apply button follows the active page.
    m_pActivePage = page;
    CreatePropertyPage(index);
    if (page->IsCreated())
        page->show();
    // The comparison guards a repeated selection of the same tab, which would otherwise hide the
    // page just shown.
    if (previous && previous != page)
        previous->hide();
}

void CKQPropertySheet::GetCaption(CString& text)
{
    wchar_t buffer[512] = {};
    LoadStringW(KQPropertySheetResourceModule(), m_nCaptionId, buffer, static_cast<int>(std::size(buffer)));
    text = buffer;
}

BOOL CKQPropertySheet::OnInitDialog()
{
    CKqDialog::OnInitDialog();
    CString caption;
    GetCaption(caption);
    setWindowTitle(QString::fromStdWString(caption));
    // A size set beforehand through SetDefaultSize replaces the one taken from the template; with
    // either side zero the template's size stays.
    if (m_sizeDefault.cx != 0 && m_sizeDefault.cy != 0) {
        // The size is the client area; the window frame is the platform's own.
        resize(m_sizeDefault.cx, m_sizeDefault.cy);
        m_pTabCtrl->resize(m_sizeDefault.cx - 32, m_sizeDefault.cy - 50);
    }
    {
        // Inserting the first tab makes Qt emit currentChanged, which would create a page before
        // m_rcPage is known.
        const QSignalBlocker quiet(m_pTabCtrl);
        // Going backwards while inserting at 0 keeps the order: for A, B, C the tabs grow as C,
        // then B C, then A B C.
        for (int k = GetPageCount() - 1; k >= 0; --k) {
            wchar_t name[kTabTextCapacity] = {};
            // A page without a name gets an empty tab text.
            if (!m_pages[static_cast<std::size_t>(k)]->GetName(name, kTabTextCapacity))
                name[0] = L'\0';
            m_pTabCtrl->insertTab(0, new QWidget, QString::fromWCharArray(name));
        }
        // Qt keeps the first inserted tab current as others go in before it, so the last page
        // would be selected without this.
        m_pTabCtrl->setCurrentIndex(0);
    }
    // The page area: the tab control's display area, 5 pixels in on every side.
    const int barHeight = m_pTabCtrl->tabBar()->sizeHint().height();
    const int width = m_pTabCtrl->width() - 4;
    const int height = m_pTabCtrl->height() - barHeight - 4;
    // A tab control 418 pixels wide gives a width of 414 and a right edge of 409, hence a page 404
    // wide. The lower limit of 5 keeps a tiny control from producing a negative size.
    m_rcPage = RECT{5, 5, std::max(5, width - 5), std::max(5, height - 5)};
    // Called directly, since the blocked signals did not announce the first tab.
    SetCurrentChild(0);
    if (m_bCenter)
        KQDualMonitorCenterWindow(this);
    return TRUE;
}

void CKQPropertySheet::OnOK()
{
    // If a page refuses, the sheet stays open with the user's input intact.
    if (OnApply())
        done(IDOK);
}

void CKQPropertySheet::OnCancel()
{
    // Nothing is undone here: changes already written by Apply remain.
    done(IDCANCEL);
}

int CKQPropertySheet::DoModal()
{
    // A sheet opens on its first page: without one there is nothing to show.
    if (m_pages.empty())
        return -1;
    return exec();
}

// ---- CKQGenericPropSheet ---------------------------------------------------------

CKQGenericPropSheet::CKQGenericPropSheet(UINT captionId, UINT dialogId, QWidget* parent)
    : CKQPropertySheet(IDC_KQPROPSHEET_TAB, captionId, dialogId, parent)
{
    MakeButtons();
}

CKQGenericPropSheet::CKQGenericPropSheet(UINT captionId, UINT dialogId, ULONG objectCount, IUnknown** objects)
    : CKQPropertySheet(IDC_KQPROPSHEET_TAB, captionId, dialogId, objectCount, objects)
{
    MakeButtons();
}

CKQGenericPropSheet::CKQGenericPropSheet(const wchar_t* captionText, UINT dialogId, QWidget* parent)
    : CKQPropertySheet(IDC_KQPROPSHEET_TAB, 0, dialogId, parent), m_strCaption(captionText)
{
    MakeButtons();
}

void CKQGenericPropSheet::MakeButtons()
{
    struct Button {
        int id;
        const char* text;
    };
    // The ids 3 and 9 mark Apply and Help; OnInitDialog and UpdateApplyButton find the buttons by
    // them, so they have to agree.
    for (const Button b : {Button{IDOK, "OK"}, Button{IDCANCEL, "Cancel"}, Button{3, "Apply"}, Button{9, "Help"}}) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        SetItemId(button, b.id);
        // Qt would otherwise let a focused button take over as the default, and Enter would no
        // longer mean OK.
        button->setAutoDefault(false);
        switch (b.id) {
        case IDOK:
            button->setDefault(true);
            QObject::connect(button, &QPushButton::clicked, this, [this] { OnOK(); });
            break;
        case IDCANCEL:
            QObject::connect(button, &QPushButton::clicked, this, [this] { OnCancel(); });
            break;
        case 3:
            button->setEnabled(false);
            QObject::connect(button, &QPushButton::clicked, this, [this] { OnApply(); });
            break;
        default:
            QObject::connect(button, &QPushButton::clicked, this, [this] { OnHelp(); });
            break;
        }
    }
}

void CKQGenericPropSheet::GetCaption(CString& text)
{
    text = m_strCaption;
}

BOOL CKQGenericPropSheet::OnInitDialog()
{
    LONG widest = 0;
    LONG tallest = 0;
    for (CKQPropertySheetPage* page : m_pages) {
        const SIZE size = page->GetSize();
        widest = std::max(widest, size.cx);
        tallest = std::max(tallest, size.cy);
    }
    // Has to come before the base call, which applies the size. Pages of at most 300 x 200 give
    // 450 x 295, as 340 is below the minimum width; the base then makes the tab control 418 x 245.
    SetDefaultSize(SIZE{std::max<LONG>(widest + 40, 450), tallest + 95});
    CKQPropertySheet::OnInitDialog();
    // A row of buttons 33 pixels above the bottom, from the right: Help, Apply, Cancel, OK.
    const int top = height() - 33;
    // In a sheet 450 wide the left edges are 350 for Help, 250 for Apply, 150 for Cancel and 50
    // for OK. The step to the left is taken even if a button is missing, so the others keep their
    // places.
    int right = width();
    for (int id : {9, 3, IDCANCEL, IDOK}) {
        if (QWidget* button = ItemOf(this, id))
            button->setGeometry(right - 100, top, 100, 28);
        right -= 100;
    }
    KQCtlCenterWindow(nullptr, KQCtlWindowFromWidget(this), 0x100);
    UpdateApplyButton();
    if (!m_pActivePage)
        return TRUE;
    // The focus goes to the first control of the page that takes it.
    if (QWidget* first = m_pActivePage->nextInFocusChain(); first && m_pActivePage->isAncestorOf(first))
        first->setFocus(Qt::TabFocusReason);
    // By the convention of Windows dialogs, FALSE tells the caller that the focus has been dealt
    // with here.
    return FALSE;
}

HRESULT CKQGenericPropSheet::OnStatusChange(DWORD)
{
    UpdateApplyButton();
    return S_OK;
}

void CKQGenericPropSheet::OnTabChange(void* notify, LRESULT* result)
{
    CKQPropertySheet::OnTabChange(notify, result);
    UpdateApplyButton();
}

BOOL CKQGenericPropSheet::OnApply()
{
    const BOOL applied = CKQPropertySheet::OnApply();
    // Runs after the pages have cleared their dirty flags; after a failure the active page may
    // still be dirty, and the button stays enabled.
    UpdateApplyButton();
    return applied;
}

void CKQGenericPropSheet::OnHelp()
{
    if (m_pActivePage)
        m_pActivePage->OnHelp();
}

// Follows the active page alone, so it has to run after a tab change, a status change and an
// apply. Apply and OK still cover the other created pages, whatever the button shows.
void CKQGenericPropSheet::UpdateApplyButton()
{
    QWidget* apply = ItemOf(this, 3);
    if (m_pActivePage && apply)
        apply->setEnabled(m_pActivePage->IsPageDirty() != FALSE);
}

// ---- KQOleCreatePropertyFrame ----------------------------------------------------

HRESULT KQOleCreatePropertyFrame(HWND owner, const wchar_t* caption, ULONG objectCount, IUnknown** objects,
                                 ULONG pageCount, const CLSID* pageClsids)
{
    // Zero counts are tested before the pointers, so an empty request gives E_INVALIDARG even when
    // the arrays are null.
    if (objectCount == 0 || pageCount == 0)
        return E_INVALIDARG;
    if (!caption || !objects || !pageClsids)
        return E_POINTER;
    const std::wstring title = std::wstring(caption) + L" Properties";
    CKQGenericPropSheet sheet(title.c_str(), IDD_KQGENERICPROPSHEET, AsWidget(owner));
    sheet.AddObjectPages(objectCount, objects, pageCount, pageClsids);
    const int result = sheet.DoModal();
    // OK and Cancel both count as success, so the caller cannot tell them apart. Other results,
    // such as the -1 of a sheet without pages, become E_UNEXPECTED.
    return result == IDOK || result == IDCANCEL ? S_OK : E_UNEXPECTED;
}
