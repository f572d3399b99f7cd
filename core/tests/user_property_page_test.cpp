// Preference pages: controls loaded from the current-properties manager on
// activation and stored back on Apply, the page protocol's answers, and the
// page size read from the dialog template.
#include "command_doubles.h"
#include "page_doubles.h"

#include <corbel/user_property_page.h>

#include <platform/resource.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace user_page_test {

using page_test::Control;
using page_test::Site;

HINSTANCE PageModule()
{
    static int anchor;
    return reinterpret_cast<HINSTANCE>(&anchor);
}

VARIANT Double(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

// A page of two bound controls (10 and 11); the map also binds 99, which the dialog lacks.
class PrefsPage final : public CKQUserPropertySheetPage {
public:
    PrefsPage(CKQUserPreferenceMapEntry* map, bool* gone = nullptr)
        : CKQUserPropertySheetPage(800, 801, map), m_gone(gone)
    {
    }
    ~PrefsPage() override
    {
        if (m_gone)
            *m_gone = true;
    }
    HINSTANCE GetResourceInstance() override { return PageModule(); }
    BOOL OnApply() override { return applies; }
    using CKQBaseUserPropertySheetPage::ResetControlValue;

    Control* Item(int id) { return static_cast<Control*>(KQGetDlgItem(static_cast<QWidget*>(m_hWnd), id)); }
    SIZE PageSize() const { return m_sizePage; }

    BOOL applies = TRUE;

protected:
    void CreateControls(QWidget* dialog) override
    {
        new Control(10, dialog);
        new Control(11, dialog);
        new Control(12, dialog);
    }

private:
    bool* m_gone;
};

class UserPropertyPage : public corbel_test::CurrentPropertiesTest {
protected:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "corbel_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        CurrentPropertiesTest::SetUp();
        // A classic template of 40 x 16 dialog units without a font.
        const BYTE dialog[18] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 16, 0};
        platform::RegisterDialogTemplate(PageModule(), 800, dialog, sizeof(dialog));
        m_parent = std::make_unique<QWidget>();
    }
    void TearDown() override
    {
        platform::UnregisterDialogTemplates(PageModule());
        platform::UnregisterStringTable(PageModule());
        m_parent.reset();
        CurrentPropertiesTest::TearDown();
        m_app.reset();
    }
    HWND Parent() { return static_cast<HWND>(m_parent.get()); }

    CKQUserPreferenceMapEntry m_map[4] = {{L"Gain", 10, CKQVariant(0.5), 0},
                                          {L"Speed", 11, CKQVariant(3.0), 0},
                                          {L"Missing", 99, CKQVariant(4.0), 0},
                                          {}};
    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<QWidget> m_parent;
    const RECT m_rect{5, 6, 125, 86};
};

TEST_F(UserPropertyPage, ActivationShowsStoredValuesOrDefaultsAndApplyStoresThem)
{
    VARIANT stored = Double(2.0);
    ASSERT_EQ(cpm->SetValue(L"Gain", &stored), S_OK);
    PrefsPage page(m_map);
    auto* site = new Site;
    ASSERT_EQ(page.SetPageSite(site), S_OK);
    ASSERT_EQ(page.Activate(Parent(), &m_rect, FALSE), S_OK);
    EXPECT_EQ(page.PageSize().cx, 120);
    EXPECT_EQ(page.PageSize().cy, 80);
    EXPECT_EQ(static_cast<QWidget*>(page.GetHWnd())->geometry(), QRect(5, 6, 120, 80));
    EXPECT_EQ(page.Item(10)->value->shown, 2.0);
    EXPECT_EQ(page.Item(11)->value->shown, 3.0); // the store has no "Speed"
    EXPECT_EQ(page.Item(12)->value->sets, 0);    // no row binds it
    EXPECT_EQ(site->statusChanges, (std::vector<DWORD>{PROPPAGESTATUS_DIRTY}));

    page.Item(10)->value->shown = 7.0;
    cpm->sets = 0;
    page.applies = FALSE;
    EXPECT_EQ(page.Apply(), E_UNEXPECTED);
    EXPECT_EQ(cpm->sets, 0);
    page.applies = TRUE;
    VARIANT kept = Double(9.0);
    ASSERT_EQ(cpm->SetValue(L"Missing", &kept), S_OK);
    // The control the dialog lacks cannot be read: its preference keeps its
    // value and Apply says that not everything was stored.
    ASSERT_EQ(page.Apply(), S_FALSE);
    EXPECT_EQ(cpm->values[L"Gain"].dblVal, 7.0);
    EXPECT_EQ(cpm->values[L"Speed"].dblVal, 3.0);
    EXPECT_EQ(cpm->values[L"Missing"].vt, VT_R8);
    EXPECT_EQ(cpm->values[L"Missing"].dblVal, 9.0);
    EXPECT_EQ(site->statusChanges.size(), 1u); // Apply tells the site nothing

    // One control again: the stored value, or the row's default.
    page.Item(10)->value->shown = 1.0;
    EXPECT_EQ(page.ResetControlValue(10), S_OK);
    EXPECT_EQ(page.Item(10)->value->shown, 7.0);
    cpm->values.erase(L"Speed");
    page.Item(11)->value->shown = 1.0;
    EXPECT_EQ(page.ResetControlValue(11), S_OK);
    EXPECT_EQ(page.Item(11)->value->shown, 3.0);
    EXPECT_EQ(page.ResetControlValue(12), S_FALSE);
    EXPECT_EQ(page.Item(12)->value->sets, 0);

    ASSERT_EQ(page.SetPageSite(nullptr), S_OK);
    site->Release();
}

TEST_F(UserPropertyPage, AnEmptyMapLoadsNothingAndStillReportsDirty)
{
    CKQUserPreferenceMapEntry empty[1];
    PrefsPage page(empty);
    auto* site = new Site;
    ASSERT_EQ(page.SetPageSite(site), S_OK);
    ASSERT_EQ(page.Activate(Parent(), &m_rect, FALSE), S_OK);
    EXPECT_EQ(page.Item(10)->value->sets, 0);
    EXPECT_EQ(site->statusChanges, (std::vector<DWORD>{PROPPAGESTATUS_DIRTY}));
    cpm->sets = 0;
    EXPECT_EQ(page.Apply(), S_OK);
    EXPECT_EQ(cpm->sets, 0);
    ASSERT_EQ(page.SetPageSite(nullptr), S_OK);
    site->Release();
}

TEST_F(UserPropertyPage, ProtocolErrorsChangeNothing)
{
    PrefsPage page(m_map);
    const RECT* none = nullptr;
    EXPECT_EQ(page.Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(page.Move(&m_rect), E_UNEXPECTED);
    EXPECT_EQ(page.Activate(nullptr, &m_rect, FALSE), E_POINTER);
    EXPECT_EQ(page.Activate(Parent(), none, FALSE), E_POINTER);
    EXPECT_EQ(page.SetObjects(0, nullptr), E_NOTIMPL);
    EXPECT_EQ(page.IsPageDirty(), E_NOTIMPL);
    EXPECT_EQ(page.Help(nullptr), E_NOTIMPL);
    EXPECT_EQ(page.TranslateAcceleratorW(nullptr), S_FALSE);
    EXPECT_EQ(page.SetPageSite(nullptr), S_OK); // none held: nothing happens

    auto* first = new Site;
    auto* second = new Site;
    ASSERT_EQ(page.SetPageSite(first), S_OK);
    EXPECT_EQ(page.SetPageSite(second), E_UNEXPECTED);
    ASSERT_EQ(page.Activate(Parent(), &m_rect, FALSE), S_OK);
    EXPECT_EQ(first->statusChanges.size(), 1u);
    EXPECT_TRUE(second->statusChanges.empty());

    EXPECT_EQ(page.Move(none), E_POINTER);
    const RECT moved{0, 0, 50, 40};
    ASSERT_EQ(page.Move(&moved), S_OK);
    EXPECT_EQ(page.PageSize().cx, 120); // moving keeps the page size
    EXPECT_EQ(page.Show(SW_HIDE), S_OK);
    EXPECT_FALSE(static_cast<QWidget*>(page.GetHWnd())->isVisible());
    EXPECT_EQ(page.Deactivate(), S_OK);
    EXPECT_EQ(page.GetHWnd(), nullptr);
    EXPECT_EQ(page.Deactivate(), S_OK);

    // A template the module lacks: no window.
    platform::UnregisterDialogTemplates(PageModule());
    EXPECT_EQ(page.Activate(Parent(), &m_rect, FALSE), E_FAIL);
    EXPECT_EQ(page.GetHWnd(), nullptr);
    ASSERT_EQ(page.SetPageSite(nullptr), S_OK);
    first->Release();
    second->Release();
}

TEST_F(UserPropertyPage, PageInformationComesFromTheTemplateAndTheCaption)
{
    PrefsPage page(m_map);
    const std::wstring longCaption(300, L'c');
    const platform::StringResource strings[] = {{801, longCaption.c_str()}};
    platform::RegisterStringTable(PageModule(), strings, 1);
    const LONG units = GetDialogBaseUnits();
    struct Case {
        UINT id;
        std::vector<BYTE> bytes;
        HRESULT result;
        LONG cx, cy;
    };
    // Dialog units to pixels through the system's base units: no font, and a font the system lacks.
    const LONG fromBaseX = 40 * (units & 0xFFFF) / 4;
    const LONG fromBaseY = 16 * ((units >> 16) & 0xFFFF) / 8;
    const std::vector<BYTE> classic = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 16, 0};
    // Extended, set-font style, menu ordinal, empty class and title, 8 pt, weight, italic, charset, "Qz".
    std::vector<BYTE> extended = {1, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0,
                                  16, 0, 0xFF, 0xFF, 5, 0, 0, 0, 0, 0, 8, 0, 0x90, 1, 0, 1, 'Q', 0, 'z', 0, 0, 0};
    std::vector<BYTE> cut(extended.begin(), extended.begin() + 30);
    const Case cases[] = {
        {800, classic, S_OK, fromBaseX, fromBaseY},
        {802, extended, S_OK, fromBaseX, fromBaseY},
        {803, cut, E_UNEXPECTED, 0, 0},
        {804, {}, E_UNEXPECTED, 0, 0},
    };
    for (const Case& c : cases) {
        if (!c.bytes.empty() && c.id != 800)
            platform::RegisterDialogTemplate(PageModule(), c.id, c.bytes.data(), c.bytes.size());
        struct Probe final : public CKQUserPropertySheetPage {
            Probe(UINT id) : CKQUserPropertySheetPage(id, 801, nullptr) {}
            HINSTANCE GetResourceInstance() override { return PageModule(); }
        };
        Probe sized(c.id);
        PROPPAGEINFO info{};
        ASSERT_EQ(sized.GetPageInfo(&info), c.result) << c.id;
        if (c.result != S_OK)
            continue;
        EXPECT_EQ(info.cb, 28u);
        EXPECT_EQ(info.size.cx, c.cx) << c.id;
        EXPECT_EQ(info.size.cy, c.cy) << c.id;
        EXPECT_EQ(std::wstring(info.pszTitle), longCaption.substr(0, 259));
        EXPECT_EQ(info.pszDocString, nullptr);
        EXPECT_EQ(info.dwHelpContext, 0u);
        CoTaskMemFree(info.pszTitle);
    }
    EXPECT_EQ(page.GetPageInfo(nullptr), E_POINTER);

    // Without the caption string the title is empty.
    platform::UnregisterStringTable(PageModule());
    PROPPAGEINFO info{};
    ASSERT_EQ(page.GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.pszTitle), L"");
    CoTaskMemFree(info.pszTitle);
}

TEST_F(UserPropertyPage, OnlyTheCountedPageAnswersIUnknownAndItsLastReleaseEndsIt)
{
    bool gone = false;
    auto* page = new PrefsPage(m_map, &gone);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(page->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    IPropertyPage* face = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(face, static_cast<IPropertyPage*>(page));
    void* other = &gone;
    EXPECT_EQ(page->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(page->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(page->CKQBaseUserPropertySheetPage::QueryInterface(IID_IUnknown, &other), E_NOINTERFACE);
    EXPECT_EQ(face->Release(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_FALSE(gone);
    page->Release();
    EXPECT_TRUE(gone);
}

} // namespace user_page_test
