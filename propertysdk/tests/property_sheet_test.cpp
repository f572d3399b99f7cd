// Property sheets and their pages: tabs in page order, pages created when
// first shown, applying the created pages, the Apply button following the
// active page, the generic sheet's size, and the refusals of bad input.
#include <nornik/property_sheet.h>

#include <platform/module.h>
#include <platform/registry.h>
#include <platform/resource.h>
#include <platform/text.h>
#include <platform/winuser.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/offscreen_app.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace property_sheet_test {

// {5E0C2C11-7A51-4B0B-9B1E-0D6D3E6A0001}, {…0002}: the two page classes; {…0003} is served by nobody.
const GUID kAlpha = {0x5E0C2C11, 0x7A51, 0x4B0B, {0x9B, 0x1E, 0x0D, 0x6D, 0x3E, 0x6A, 0x00, 0x01}};
const GUID kBeta = {0x5E0C2C11, 0x7A51, 0x4B0B, {0x9B, 0x1E, 0x0D, 0x6D, 0x3E, 0x6A, 0x00, 0x02}};
const GUID kNobody = {0x5E0C2C11, 0x7A51, 0x4B0B, {0x9B, 0x1E, 0x0D, 0x6D, 0x3E, 0x6A, 0x00, 0x03}};

// How the pages of one class behave, and what was done to them.
struct PageClass {
    std::wstring title;
    // Reported through GetPageInfo. The generic sheet takes its own size from the largest of
    // these.
    SIZE size{};
    // Pages hold a reference to their PageClass, so changing this while a sheet is open affects
    // the next Apply.
    HRESULT applyResult = S_OK;
    HRESULT setObjectsResult = S_OK;
    // Counts constructed pages and is not lowered when a page is destroyed.
    int made = 0;
    int activations = 0;
    int applies = 0;
    // The count passed to the latest SetObjects call, not a sum over the pages of the class.
    ULONG objectCount = 0;
};

// Pages keep references into this map. Adding other entries leaves those references valid, but
// clearing the map does not, so SetUp clears it while no page exists.
std::map<std::wstring, PageClass>& Classes()
{
    static std::map<std::wstring, PageClass> classes;
    return classes;
}

// The braced text of a GUID is 38 characters and a terminator, which fits in 40. The same text
// serves as map key and as registry key name, so the two always agree.
std::wstring Key(REFCLSID clsid)
{
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    return text;
}

// A page that lives on the heap and is counted like a real COM object. What it does and what it
// reports go through the PageClass it shares with the other pages of its class, so tests can
// script it and read the counts after the page is gone.
class PageDouble final : public IPropertyPage {
public:
    explicit PageDouble(PageClass& kind) : m_kind(kind) { ++kind.made; }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IPropertyPage)
            return E_NOINTERFACE;
        *ppv = static_cast<IPropertyPage*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied out first, because m_refs no longer exists once the object has
        // deleted itself.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override
    {
        // A second site is refused until the first has been cleared with null. The pointer is
        // stored without AddRef, so the site has to outlive its use here or be cleared.
        if (site && m_site)
            return E_UNEXPECTED;
        m_site = site;
        return S_OK;
    }
    // The window handle is the parent QWidget itself. The rectangle holds edges, so width and
    // height are differences: left 10 and right 310 give 300. There is room for one window, so
    // Deactivate belongs between two activations.
    STDMETHODIMP Activate(HWND parent, const RECT* rect, BOOL) override
    {
        ++m_kind.activations;
        m_window = new QWidget(static_cast<QWidget*>(parent));
        m_window->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
        return S_OK;
    }
    STDMETHODIMP Deactivate() override
    {
        // Deleting a null pointer does nothing, so this also works on a page that was never
        // activated. Resetting the pointer keeps the destructor from deleting the window again.
        delete m_window;
        m_window = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override
    {
        // The caller must fill in cb before the call. With any other value nothing is written to
        // the structure.
        if (info->cb != 28)
            return E_INVALIDARG;
        const std::size_t bytes = (m_kind.title.size() + 1) * sizeof(wchar_t);
        // The title is allocated with the COM task allocator because ownership passes to the
        // caller, who frees it with CoTaskMemFree. For "Alpha" that is six wide characters,
        // terminator included.
        info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        std::wmemcpy(info->pszTitle, m_kind.title.c_str(), m_kind.title.size() + 1);
        // Only the title and the size are filled in. The other fields keep what the caller put
        // there.
        info->size = m_kind.size;
        return S_OK;
    }
    STDMETHODIMP SetObjects(ULONG count, IUnknown**) override
    {
        // The count is recorded even when the scripted result is a failure. The objects themselves
        // are not kept, so a page holds no references to them.
        m_kind.objectCount = count;
        return m_kind.setObjectsResult;
    }
    STDMETHODIMP Show(UINT command) override
    {
        // Before Activate there is no window, and the call succeeds without doing anything.
        if (m_window)
            m_window->setVisible(command != SW_HIDE);
        return S_OK;
    }
    STDMETHODIMP Move(const RECT*) override { return S_OK; }
    // The page itself never claims to be dirty. In these tests a change becomes known only through
    // the site's OnStatusChange.
    STDMETHODIMP IsPageDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override
    {
        // Counted before the result is returned, so refused applies are included.
        ++m_kind.applies;
        return m_kind.applyResult;
    }
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAcceleratorW(MSG*) override { return S_FALSE; }

    // The user changes something on the page.
    void Change() { m_site->OnStatusChange(PROPPAGESTATUS_DIRTY); }
    IPropertyPageSite* Site() const { return m_site; }

private:
    // The destructor is private so that a page can only end through Release, which rules out pages
    // on the stack.
    ~PageDouble() { delete m_window; }
    PageClass& m_kind;
    ULONG m_refs = 1;
    IPropertyPageSite* m_site = nullptr;
    QWidget* m_window = nullptr;
};

// The creator handed to the test server library. The new page starts with one reference,
// QueryInterface adds the caller's, and Release gives up the first. If the interface is refused,
// that same Release destroys the page. A class that is not in the map yields
// CLASS_E_CLASSNOTAVAILABLE.
HRESULT MakePage(REFCLSID clsid, REFIID riid, void** out)
{
    auto found = Classes().find(Key(clsid));
    if (found == Classes().end())
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* page = new PageDouble(found->second);
    const HRESULT hr = page->QueryInterface(riid, out);
    page->Release();
    return hr;
}

// An object that names its property pages.
class Specified final : public ISpecifyPropertyPages {
public:
    explicit Specified(std::vector<GUID> pages) : m_pages(std::move(pages)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_ISpecifyPropertyPages)
            return E_NOINTERFACE;
        *ppv = static_cast<ISpecifyPropertyPages*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // These objects live on the stack of a test, so reaching zero deletes nothing. The count is
    // public for checking that the sheet gave its references back.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetPages(CAUUID* pages) override
    {
        pages->cElems = static_cast<ULONG>(m_pages.size());
        // The array belongs to the caller afterwards and is freed with the COM task allocator.
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * m_pages.size()));
        for (std::size_t k = 0; k < m_pages.size(); ++k)
            pages->pElems[k] = m_pages[k];
        return S_OK;
    }
    ULONG refs = 1;

private:
    std::vector<GUID> m_pages;
};

using Creator = HRESULT (*)(REFCLSID, REFIID, void**);

class PropertySheet : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        m_folder = tovaline_test::MakeTempFolder("property-sheet");
        // The registry path is set before the class registrations below, so that they go into this
        // test's own file.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        const std::wstring module = platform::FromUtf8(TOVALINE_BIN_DIR "/libpendra_test_effects.so");
        m_server = LoadLibraryW(module.c_str());
        ASSERT_TRUE(m_server);
        // From here on the library answers requests for a class by calling MakePage, so sheets get
        // page doubles through ordinary class creation.
        platform::ProcAs<void (*)(Creator)>(m_server, "pendra_test_set_effect_creator")(MakePage);
        // The null value name writes the key's default value, which is where COM looks for the
        // library of an in-process class. kNobody is left out on purpose, so creating it fails.
        for (const GUID* clsid : {&kAlpha, &kBeta})
            tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, L"CLSID\\" + Key(*clsid) + L"\\InprocServer32",
                                             nullptr, module);
        // Starting from an empty map sets every counter back to zero and every scripted result
        // back to S_OK for the next test.
        Classes().clear();
        Classes()[Key(kAlpha)] = PageClass{L"Alpha", {300, 200}};
        Classes()[Key(kBeta)] = PageClass{L"Beta", {500, 150}};
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT in SetUp failed, so the library may not have been
        // loaded. The creator is taken out first, because looking up the function needs the loaded
        // library.
        if (m_server) {
            platform::ProcAs<void (*)(Creator)>(m_server, "pendra_test_set_effect_creator")(nullptr);
            FreeLibrary(m_server);
        }
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::filesystem::remove_all(m_folder, ignored);
        OffscreenApplicationTest::TearDown();
    }
    static PageClass& Alpha() { return Classes()[Key(kAlpha)]; }
    static PageClass& Beta() { return Classes()[Key(kBeta)]; }
    // Gives null when the index has no page, when the page is not a dynamic one, or when it hosts
    // nothing. The static_cast is valid because the pages hosted in these tests are made by
    // MakePage.
    static PageDouble* Hosted(CKQPropertySheet& sheet, int index)
    {
        auto* page = dynamic_cast<CKQDynamicPropertySheetPage*>(sheet.GetPage(index));
        return page ? static_cast<PageDouble*>(page->GetHostedPage()) : nullptr;
    }
    // The button's text must match exactly. Without a match the result is null, which callers that
    // click the button directly do not check.
    static QPushButton* Button(QWidget& sheet, const char* text)
    {
        for (QPushButton* button : sheet.findChildren<QPushButton*>())
            if (button->text() == QLatin1String(text))
                return button;
        return nullptr;
    }
    // Runs KQOleCreatePropertyFrame over two objects and the two classes; `work` drives the sheet.
    HRESULT RunFrame(std::function<void(CKQGenericPropSheet&)> work)
    {
        // The work is registered before the frame is opened, because the call below returns only
        // when the sheet has closed. Each work function therefore has to end by closing the sheet,
        // through Cancel, a successful OK or reject.
        whenShown<CKQGenericPropSheet>(std::move(work));
        IUnknown* objects[2] = {&m_first, &m_second};
        const CLSID pages[2] = {kAlpha, kBeta};
        return KQOleCreatePropertyFrame(nullptr, L"Blur", 2, objects, 2, pages);
    }

    std::filesystem::path m_folder;
    HMODULE m_server = nullptr;
    tovaline_test::CountedUnknown m_first;
    tovaline_test::CountedUnknown m_second;
};

TEST_F(PropertySheet, TheFrameShowsTheTabsInOrderAndCreatesEachPageWhenFirstShown)
{
    bool checked = false;
    const HRESULT hr = RunFrame([&](CKQGenericPropSheet& sheet) {
        EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Blur Properties"));
        QTabWidget* tabs = sheet.GetTabControl();
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0), QStringLiteral("Alpha"));
        EXPECT_EQ(tabs->tabText(1), QStringLiteral("Beta"));
        EXPECT_EQ(tabs->currentIndex(), 0);
        // Both hosted pages exist and hold both objects; only the first is activated.
        EXPECT_EQ(Alpha().made, 1);
        // Beta's page object exists before its tab was shown, while its activation count is still
        // zero. Making the object and creating its window are separate steps.
        EXPECT_EQ(Beta().made, 1);
        EXPECT_EQ(Alpha().objectCount, 2u);
        EXPECT_EQ(Beta().objectCount, 2u);
        EXPECT_EQ(Alpha().activations, 1);
        EXPECT_EQ(Beta().activations, 0);
        EXPECT_TRUE(sheet.GetPage(0)->IsCreated());
        EXPECT_FALSE(sheet.GetPage(1)->IsCreated());
        EXPECT_EQ(sheet.GetActivePage(), sheet.GetPage(0));
        // The widest page is 500 pixels wide, the tallest 200 high.
        EXPECT_EQ(sheet.size(), QSize(540, 295));
        tabs->setCurrentIndex(1);
        EXPECT_EQ(Beta().activations, 1);
        EXPECT_EQ(sheet.GetActivePage(), sheet.GetPage(1));
        EXPECT_FALSE(sheet.GetPage(0)->isVisible());
        tabs->setCurrentIndex(0);
        EXPECT_EQ(Alpha().activations, 1); // created once, shown again
        // Set inside the work function and tested after the frame returns. Without it, a sheet
        // that never appeared would skip the expectations above and still pass.
        checked = true;
        Button(sheet, "Cancel")->click();
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(checked);
    EXPECT_EQ(Alpha().applies + Beta().applies, 0); // Cancel applies nothing
}

TEST_F(PropertySheet, OkAppliesOnlyTheCreatedPagesAndStaysOpenWhenOneFails)
{
    Alpha().applyResult = E_FAIL;
    int stillOpen = 0;
    const HRESULT hr = RunFrame([&](CKQGenericPropSheet& sheet) {
        Hosted(sheet, 0)->Change();
        Button(sheet, "OK")->click();
        EXPECT_EQ(Alpha().applies, 1);
        EXPECT_EQ(Beta().applies, 0); // never shown, never asked
        // Adds 1 when the sheet is still visible. The two failing OK clicks must therefore bring
        // the sum to 2.
        stillOpen += sheet.isVisible();
        // Both pages shown and changed: the failing first does not keep the second from applying.
        sheet.GetTabControl()->setCurrentIndex(1);
        Hosted(sheet, 1)->Change();
        Button(sheet, "OK")->click();
        EXPECT_EQ(Alpha().applies, 2);
        EXPECT_EQ(Beta().applies, 1);
        stillOpen += sheet.isVisible();
        EXPECT_TRUE(sheet.GetPage(0)->IsPageDirty()); // its change is kept
        EXPECT_FALSE(sheet.GetPage(1)->IsPageDirty());
        Alpha().applyResult = S_OK;
        // Alpha now succeeds, so this third OK closes the sheet and ends the modal call. It is
        // also Alpha's third apply, since its kept change had to be tried again.
        Button(sheet, "OK")->click();
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(stillOpen, 2);
    EXPECT_EQ(Alpha().applies, 3);
}

TEST_F(PropertySheet, ApplyFollowsTheActivePagesDirtyFlag)
{
    const HRESULT hr = RunFrame([&](CKQGenericPropSheet& sheet) {
        QPushButton* apply = Button(sheet, "Apply");
        ASSERT_NE(apply, nullptr);
        EXPECT_FALSE(apply->isEnabled());
        Hosted(sheet, 0)->Change();
        EXPECT_TRUE(apply->isEnabled());
        apply->click();
        EXPECT_EQ(Alpha().applies, 1);
        EXPECT_FALSE(apply->isEnabled());
        // Alpha is made dirty again before the switch. The button goes off on the clean Beta page
        // and on again on return, which shows that each page keeps its own flag and that switching
        // does not clear it.
        Hosted(sheet, 0)->Change();
        sheet.GetTabControl()->setCurrentIndex(1); // a clean page
        EXPECT_FALSE(apply->isEnabled());
        sheet.GetTabControl()->setCurrentIndex(0);
        EXPECT_TRUE(apply->isEnabled());
        // The page's Escape goes to the sheet.
        sheet.GetPage(0)->OnCancel();
    });
    EXPECT_EQ(hr, S_OK);
    // The second change was still unapplied when the sheet was cancelled, so the count stays at 1.
    EXPECT_EQ(Alpha().applies, 1);
}

TEST_F(PropertySheet, TheGenericSheetIsSizedAfterItsLargestPage)
{
    struct Case {
        LONG width, height;
        QSize sheet;
    };
    // The sheet is 40 wider and 95 higher than the largest page, and at least 450 wide. 300 + 40
    // is under that minimum, so it becomes 450, while 500 + 40 gives 540. In the last case Beta's
    // height of 10 beats Alpha's 4, so the height is 10 + 95 = 105.
    for (const Case c : {Case{300, 200, {450, 295}}, Case{500, 100, {540, 195}}, Case{410, 4, {450, 105}}}) {
        Alpha().size = {c.width, c.height};
        Beta().size = {10, 10};
        // A default QSize is invalid, so the comparison below fails if the sheet never appeared.
        QSize shown;
        std::vector<QRect> buttons;
        RunFrame([&](CKQGenericPropSheet& sheet) {
            shown = sheet.size();
            for (const char* text : {"OK", "Cancel", "Apply", "Help"})
                buttons.push_back(Button(sheet, text)->geometry());
            sheet.reject();
        });
        EXPECT_EQ(shown, c.sheet) << c.width;
        // The buttons stand in a row 33 pixels above the bottom, Help at the right.
        ASSERT_EQ(buttons.size(), 4u);
        // For a sheet of 450 x 295 the left edges are 50, 150, 250 and 350 and the top is 262.
        // Help thus ends at the right border, and 5 pixels remain under the row.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(buttons[static_cast<std::size_t>(k)],
                      QRect(c.sheet.width() - 400 + 100 * k, c.sheet.height() - 33, 100, 28))
                << k;
    }
}

TEST_F(PropertySheet, BadInputIsRefusedWithoutShowingAnything)
{
    IUnknown* objects[1] = {&m_first};
    const CLSID pages[1] = {kAlpha};
    EXPECT_EQ(KQOleCreatePropertyFrame(nullptr, L"X", 1, objects, 0, pages), E_INVALIDARG);
    EXPECT_EQ(KQOleCreatePropertyFrame(nullptr, L"X", 0, objects, 1, pages), E_INVALIDARG);
    EXPECT_EQ(KQOleCreatePropertyFrame(nullptr, nullptr, 1, objects, 1, pages), E_POINTER);
    EXPECT_EQ(KQOleCreatePropertyFrame(nullptr, L"X", 1, nullptr, 1, pages), E_POINTER);
    EXPECT_EQ(KQOleCreatePropertyFrame(nullptr, L"X", 1, objects, 1, nullptr), E_POINTER);
    // The refusals come before any page is created, so a bad call has no side effect on the page
    // classes.
    EXPECT_EQ(Alpha().made, 0);

    // A sheet without pages does not open.
    CKQGenericPropSheet empty(L"Empty", IDD_KQGENERICPROPSHEET, nullptr);
    EXPECT_EQ(empty.DoModal(), -1);
    EXPECT_FALSE(empty.isVisible());
    CKQPropertySheet sheet(IDC_KQPROPSHEET_TAB, 0, IDD_KQGENERICPROPSHEET, nullptr);
    // No objects is an answer of "nothing done" and not an error, whereas an explicit list of zero
    // pages is E_INVALIDARG.
    EXPECT_EQ(sheet.AddObjectPages(0, objects), S_FALSE);
    EXPECT_EQ(sheet.AddObjectPages(1, nullptr), E_POINTER);
    EXPECT_EQ(sheet.AddObjectPages(1, objects, 0, pages), E_INVALIDARG);
    EXPECT_EQ(sheet.AddObjectPages(1, nullptr, 1, pages), E_POINTER);
    // An object that names no pages.
    EXPECT_EQ(sheet.AddObjectPages(1, objects), E_NOINTERFACE);
    EXPECT_EQ(sheet.GetPageCount(), 0);
    EXPECT_EQ(sheet.GetPage(0), nullptr);
}

TEST_F(PropertySheet, ObjectsThatNameTheirPagesGetPagesOfTheirOwn)
{
    Specified one({kAlpha, kBeta});
    Specified other({kAlpha});
    IUnknown* objects[2] = {&one, &other};
    CKQPropertySheet sheet(IDC_KQPROPSHEET_TAB, 0, IDD_KQGENERICPROPSHEET, 2, objects);
    ASSERT_EQ(sheet.GetPageCount(), 3); // two objects naming one class get two pages
    // The first object names Alpha and Beta and the second names Alpha again, which makes three
    // pages, two of them Alpha. Each page receives only the object that named it, hence an object
    // count of 1.
    EXPECT_EQ(Alpha().made, 2);
    EXPECT_EQ(Alpha().objectCount, 1u);
    EXPECT_EQ(one.refs, 1u);
    // A failing SetObjects ends the call; the page stays.
    Beta().setObjectsResult = E_NOTIMPL;
    const CLSID pages[2] = {kBeta, kAlpha};
    // Beta comes first in the list and its SetObjects fails, so Alpha is never reached. The failed
    // Beta page is kept, which takes the count from 3 to 4.
    EXPECT_EQ(sheet.AddObjectPages(1, objects, 2, pages), E_NOTIMPL);
    EXPECT_EQ(sheet.GetPageCount(), 4);
}

TEST_F(PropertySheet, ADynamicPageAnswersForItsHostedPage)
{
    CKQPropertySheet sheet(IDC_KQPROPSHEET_TAB, 0, IDD_KQGENERICPROPSHEET, nullptr);
    // Declared after the sheet, so it is destroyed before the sheet that it refers to.
    CKQDynamicPropertySheetPage page(IDD_KQDYNAMICPAGECONTAINER, kAlpha);
    wchar_t name[4] = {};
    // The length counts the terminator: 4 leaves room for three letters of "Alpha".
    ASSERT_TRUE(page.GetName(name, 4));
    EXPECT_STREQ(name, L"Alp");
    EXPECT_EQ(page.GetSize().cx, 300);
    ASSERT_TRUE(page.Create(sheet.GetTabControl(), &sheet));
    EXPECT_EQ(Alpha().activations, 1);

    IPropertyPageSite* site = page.GetPageSite();
    // Starts out non-null, so that the null found after the refused query proves that the site
    // cleared it.
    void* face = &name;
    // The site answers only to its own interface and refuses even IID_IUnknown.
    EXPECT_EQ(site->QueryInterface(IID_IUnknown, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(site->QueryInterface(IID_IPropertyPageSite, &face), S_OK);
    EXPECT_EQ(site->QueryInterface(IID_IPropertyPageSite, nullptr), E_POINTER);
    EXPECT_EQ(site->OnStatusChange(PROPPAGESTATUS_VALIDATE), E_NOTIMPL);
    EXPECT_FALSE(page.IsPageDirty());
    EXPECT_EQ(site->OnStatusChange(PROPPAGESTATUS_DIRTY), S_OK);
    EXPECT_TRUE(page.IsPageDirty());
    EXPECT_EQ(site->OnStatusChange(PROPPAGESTATUS_CLEAN), S_OK);
    EXPECT_TRUE(page.IsPageDirty()); // only an apply makes it clean
    EXPECT_TRUE(page.OnApply());
    EXPECT_FALSE(page.IsPageDirty());
    page.DestroyWindow();
    EXPECT_FALSE(page.IsCreated());

    // A class nobody serves: no hosted page, still a container window.
    CKQDynamicPropertySheetPage orphan(IDD_KQDYNAMICPAGECONTAINER, kNobody);
    EXPECT_FALSE(orphan.GetName(name, 4));
    EXPECT_EQ(orphan.GetSize().cx, 0);
    EXPECT_EQ(orphan.GetSize().cy, 0);
    // Without a hosted page there is nothing to take the objects, so even an empty list is
    // refused.
    EXPECT_EQ(orphan.SetObjects(0, nullptr), E_UNEXPECTED);
    EXPECT_TRUE(orphan.Create(sheet.GetTabControl(), &sheet));
    // With nothing hosted there is nothing that could fail, so applying succeeds and such a page
    // does not keep a sheet from closing.
    EXPECT_TRUE(orphan.OnApply());
    orphan.DestroyWindow();
}

TEST_F(PropertySheet, ADialogPageNamesItselfFromItsCaptionString)
{
    const std::wstring caption = L"Colour";
    // The table points into caption's buffer, so caption has to stay alive and unchanged until the
    // table is unregistered below.
    const platform::StringResource strings[] = {{901, caption.c_str()}};
    platform::RegisterStringTable(KQPropertySheetResourceModule(), strings, 1);
    CKQPropertySheetPage page(IDD_KQDYNAMICPAGECONTAINER, 901);
    wchar_t buffer[16];
    struct Case {
        int length;
        const wchar_t* expected;
    };
    // A length of 1 has room only for the terminator, 4 gives "Col", and -1 means no limit. The
    // fill with # ensures that text left by the previous case cannot pass for a result.
    for (const Case c : {Case{1, L""}, Case{4, L"Col"}, Case{-1, L"Colour"}, Case{16, L"Colour"}}) {
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        ASSERT_TRUE(page.GetName(buffer, c.length));
        EXPECT_STREQ(buffer, c.expected) << c.length;
    }
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // Length 0 succeeds but writes nothing, not even a terminator, so the # is still there.
    EXPECT_TRUE(page.GetName(buffer, 0));
    EXPECT_EQ(buffer[0], L'#');
    EXPECT_FALSE(page.GetName(nullptr, 4));
    platform::UnregisterStringTable(KQPropertySheetResourceModule());

    // The container template's size; a page without a template is 0 x 0 and is not created.
    EXPECT_GT(page.GetSize().cx, 0);
    CKQPropertySheetPage missing(4242, 901);
    EXPECT_EQ(missing.GetSize().cx, 0);
    CKQPropertySheet sheet(IDC_KQPROPSHEET_TAB, 0);
    EXPECT_FALSE(missing.Create(sheet.GetTabControl(), &sheet));
    // The page remembers its sheet even though Create failed.
    EXPECT_EQ(missing.GetPropertySheet(), &sheet);
}

} // namespace property_sheet_test
