/*
 * Drives CKQLightBasePropertyPage through the life of a property page, and checks how CKQPPGDialog
 * passes a new size to its children. LightPage supplies the parts the base class needs, while
 * page_test's Site and Plain stand in for the host and the edited object. Objects and a site may
 * be set before Activate; DisplayPage runs once the page has both a window and objects. Title and
 * size come from resources registered under LightModule, which the last steps of that test remove
 * again.
 */
#include "page_doubles.h"

#include <corbel/light_property_page.h>
#include <corbel/page_dialog.h>

#include <platform/gdi.h>
#include <platform/resource.h>

#include <tovaline_testing/offscreen_app.h>

#include <QLineEdit>

#include <gtest/gtest.h>

namespace light_page_test {

using page_test::Plain;
using page_test::Site;

// The address of a static is the same on each call, so resources registered under it are found
// again when the page asks GetResourceInstance.
HINSTANCE LightModule()
{
    static int anchor;
    return reinterpret_cast<HINSTANCE>(&anchor);
}

// Counts references without deleting itself, because the tests keep their pages on the stack.
// displayResult lets a test make DisplayPage fail.
class LightPage final : public CKQLightBasePropertyPage {
public:
    // 700 is the id of the dialog template and 701 that of the title string, as registered in
    // AnswersOnlyThePageFaceAndHasNoHelp.
    LightPage() : CKQLightBasePropertyPage(700, 701) {}
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    HINSTANCE GetResourceInstance() override { return LightModule(); }
    HRESULT DisplayPage() override
    {
        ++displays;
        return displayResult;
    }
    ULONG refs = 1;
    int displays = 0;
    HRESULT displayResult = S_OK;
};

class LightPages : public tovaline_test::OffscreenApplicationTest {};

TEST_F(LightPages, ApplyCommitsByTakingTheFocusAway)
{
    LightPage page;
    const RECT rect{0, 0, 120, 80};
    ASSERT_EQ(page.Activate(nullptr, &rect, FALSE), S_OK);
    // The dialog is the parent and deletes the edit, so the test does not.
    auto* edit = new QLineEdit(static_cast<QWidget*>(page.GetHDialog()));
    edit->show();
    auto* window = static_cast<QWidget*>(page.GetHDialog());
    // Qt reports a focus widget only in the active window, so the window is activated and pending
    // events are run before the focus is checked.
    QApplication::setActiveWindow(window);
    edit->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    // Controls that commit on losing the focus have handed over their value once Apply has cleared
    // it.
    EXPECT_EQ(page.Apply(), S_OK);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(page.Deactivate(), S_OK);
    EXPECT_EQ(page.Deactivate(), S_FALSE);
}

TEST_F(LightPages, TheSiteHearsOnceThatTheCleanPageGotDirty)
{
    LightPage page;
    auto* site = new Site;
    ASSERT_EQ(page.SetPageSite(site), S_OK);
    page.SetPageDirtyState(TRUE);
    page.SetPageDirtyState(TRUE);
    EXPECT_EQ(site->statusChanges, (std::vector<DWORD>{PROPPAGESTATUS_DIRTY}));
    EXPECT_EQ(page.IsPageDirty(), S_OK);
    // Going clean is silent but arms the notice again: TRUE, TRUE, FALSE, TRUE gives two notices
    // in total.
    page.SetPageDirtyState(FALSE);
    page.SetPageDirtyState(TRUE);
    EXPECT_EQ(site->statusChanges.size(), 2u);
    ASSERT_EQ(page.SetPageSite(nullptr), S_OK);
    site->Release();
    // Without a site nobody is told.
    page.SetPageDirtyState(FALSE);
    page.SetPageDirtyState(TRUE);
}

TEST_F(LightPages, ObjectsAreDisplayedWhileThePageIsActive)
{
    LightPage page;
    auto* object = new Plain;
    IUnknown* objects[] = {object};
    EXPECT_EQ(page.SetObjects(1, nullptr), E_POINTER);
    // With a count of 0 and a null array the count decides the answer, so the code differs from
    // the line above.
    EXPECT_EQ(page.SetObjects(0, nullptr), E_UNEXPECTED);
    ASSERT_EQ(page.SetObjects(1, objects), S_OK);
    // Before activation the objects are merely stored; Activate then makes the first DisplayPage
    // call.
    EXPECT_EQ(page.displays, 0);
    const RECT rect{0, 0, 120, 80};
    ASSERT_EQ(page.Activate(nullptr, &rect, FALSE), S_OK);
    EXPECT_EQ(page.displays, 1);
    EXPECT_EQ(page.Activate(nullptr, &rect, FALSE), E_UNEXPECTED);
    page.displayResult = E_ACCESSDENIED;
    // Whatever DisplayPage fails with comes out as E_FAIL, and the page drops the objects again,
    // leaving just the test's own reference.
    EXPECT_EQ(page.SetObjects(1, objects), E_FAIL);
    EXPECT_EQ(page.GetObjectCount(), 0u);
    EXPECT_EQ(page_test::RefsOf(object), 1u);
    EXPECT_EQ(page.Show(7), E_INVALIDARG);
    EXPECT_EQ(page.Show(SW_HIDE), S_OK);
    EXPECT_EQ(page.Deactivate(), S_OK);
    EXPECT_EQ(page.Show(SW_SHOW), E_UNEXPECTED);
    object->Release();
}

TEST_F(LightPages, AnswersOnlyThePageFaceAndHasNoHelp)
{
    LightPage page;
    void* out = nullptr;
    EXPECT_EQ(page.QueryInterface(IID_IPropertyPage, &out), S_OK);
    EXPECT_EQ(page.QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(page.Help(nullptr), E_NOTIMPL);

    const platform::StringResource strings[] = {{701, L"Viewer"}};
    platform::RegisterStringTable(LightModule(), strings, 1);
    const BYTE dialog[18] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 16, 0};
    platform::RegisterDialogTemplate(LightModule(), 700, dialog, sizeof(dialog));
    PROPPAGEINFO info{};
    ASSERT_EQ(page.GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.pszTitle), L"Viewer");
    // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
    // base height: with 8 by 16 base units, 40 by 16 becomes 80 by 32 pixels.
    EXPECT_EQ(info.size.cx, 40 * 8 / 4);
    EXPECT_EQ(info.size.cy, 16 * 16 / 8);
    EXPECT_EQ(info.pszHelpFile, nullptr);
    // The title is allocated for the caller, who has to free it.
    CoTaskMemFree(info.pszTitle);
    // No help file: no help is opened, and the page's information is the answer.
    EXPECT_EQ(page.ShowWinHelp(), S_OK);
    platform::UnregisterStringTable(LightModule());
    platform::UnregisterDialogTemplates(LightModule());
    EXPECT_EQ(page.GetPageInfo(&info), E_UNEXPECTED);
}

TEST_F(LightPages, DialogUnitsOfAnUnknownFaceUseTheSystemBaseUnits)
{
    SIZE size{};
    CKQLightBasePropertyPage::ConvertDialogUnitsToPixels(L"No Such Face Here", 8, 40, 16, &size);
    // The low word is the horizontal base unit and the high word the vertical one.
    const LONG units = GetDialogBaseUnits();
    EXPECT_EQ(size.cx, 40 * (units & 0xFFFF) / 4);
    EXPECT_EQ(size.cy, 16 * ((units >> 16) & 0xFFFF) / 8);
}

TEST_F(LightPages, APageDialogSizesANestedDialogButNoControl)
{
    CKQPPGDialog outer(1, nullptr, nullptr);
    auto* control = new QWidget(&outer);
    control->setGeometry(1, 2, 10, 10);
    outer.OnSize(0, 300, 200);
    EXPECT_EQ(control->geometry(), QRect(1, 2, 10, 10));

    CKQPPGDialog withNested(1, nullptr, nullptr);
    // The nested dialog takes the full size of its parent, and the widget inside it is stretched
    // as well, unlike the control placed directly on the outer dialog above.
    auto* nested = new CKQPPGDialog(2, nullptr, &withNested);
    auto* inner = new QWidget(nested);
    withNested.OnSize(0, 300, 200);
    EXPECT_EQ(nested->geometry(), QRect(0, 0, 300, 200));
    EXPECT_EQ(inner->geometry(), QRect(0, 0, 300, 200));
}

} // namespace light_page_test
