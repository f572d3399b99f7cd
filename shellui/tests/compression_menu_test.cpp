// Sorted popup menus, the compression popup menu over a stand-in video HAL and
// the colour-space combo box.
#include <tamsk/compression_menu.h>
#include <tamsk/popup_menus.h>

#include <tovaline_testing/fake_video_control.h>
#include <tovaline_testing/offscreen_app.h>

#include <kestral/pixel_format_ids.h>

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <cwchar>
#include <functional>

namespace {

using tovaline_test::FakeVideoControl;
using tovaline_test::MakeFormat;

// Reads the captions of the direct children in list order, without going deeper, so that a test
// can compare the sorting of one level with a plain vector.
std::vector<std::wstring> Captions(const CSubMenu& menu)
{
    std::vector<std::wstring> captions;
    for (const CSubMenu* child : menu.GetList())
        captions.push_back(child->GetText());
    return captions;
}

TEST(SubMenu, DuplicatesMergeAndCaptionsSortByNumberThenText)
{
    CSubMenu root;
    CSubMenu* a = root.AddSubMenu(new CSubMenu(L"a", 1, TRUE));
    // For an equal caption and identifier the entry already in the list is returned and not the
    // new one. Callers must go on with the returned pointer, since the one they passed in did not
    // become an entry.
    EXPECT_EQ(root.AddSubMenu(new CSubMenu(L"a", 1, TRUE)), a);
    EXPECT_EQ(root.GetList().size(), 1u);
    EXPECT_NE(root.AddSubMenu(new CSubMenu(L"a", 2, TRUE)), a); // another identifier is another entry
    // Only the low 16 bits of an identifier are kept: 0x10005 is 0x10000 + 5, so 5 remains.
    // Identifiers that differ only above that range would come out equal.
    EXPECT_EQ(CSubMenu(L"x", 0x10005, TRUE).GetIdentifier(), 5);

    // The second case separates the two ways of comparing: as text "10:b" would sort before "9:a",
    // but as numbers 9 comes before 10. Captions without a number in front are compared as text.
    struct Case {
        std::vector<std::wstring> children;
        std::wstring added;
        std::vector<std::wstring> expected;
    } cases[] = {
        {{L"1:a", L"2:b", L"4:c"}, L"3:x", {L"1:a", L"2:b", L"3:x", L"4:c"}},
        {{L"9:a"}, L"10:b", {L"9:a", L"10:b"}},
        {{L"a", L"c"}, L"b", {L"a", L"b", L"c"}},
        {{L"1:a"}, L"0:z", {L"0:z", L"1:a"}}, // a zero prefix compares as text
        {{L"b"}, L"a", {L"a", L"b"}},
    };
    for (const auto& c : cases) {
        CSubMenu menu;
        ULONG id = 1;
        // The children get identifiers from 1 upwards and the added entry gets 100, so no two
        // entries can merge and the result depends on the sorting alone.
        for (const auto& text : c.children)
            menu.AddAndSortSubMenu(new CSubMenu(text, id++, TRUE));
        menu.AddAndSortSubMenu(new CSubMenu(c.added, 100, TRUE));
        EXPECT_EQ(Captions(menu), c.expected) << std::string(c.added.begin(), c.added.end());
    }
}

TEST(SubMenu, OptimizeCollapsesSingleChildLevels)
{
    CSubMenu root(L"Root", 0, TRUE);
    CSubMenu* group = root.AddSubMenu(new CSubMenu(L"Group", 7, TRUE));
    group->AddSubMenu(new CSubMenu(L"Item", 5, FALSE));
    root.Optimize();
    EXPECT_TRUE(root.GetList().empty());
    // Root, Group and Item collapse into one entry. It takes the identifier of the innermost item,
    // 5, but keeps its own caption and stays enabled although the item was created disabled.
    EXPECT_EQ(root.GetIdentifier(), 5);
    EXPECT_EQ(root.GetText(), L"Root");
    EXPECT_TRUE(root.IsEnabled());

    // One group of two items: the items come up to the root.
    CSubMenu top;
    CSubMenu* only = top.AddSubMenu(new CSubMenu(L"G", 7, TRUE));
    only->AddSubMenu(new CSubMenu(L"x", 2, TRUE));
    only->AddSubMenu(new CSubMenu(L"y", 3, TRUE));
    // The single group disappears and its two items move up. Collapsing stops there, as a level
    // with two entries offers a real choice.
    top.Optimize();
    EXPECT_EQ(Captions(top), (std::vector<std::wstring>{L"x", L"y"}));
}

class Menus : public tovaline_test::OffscreenApplicationTest {
protected:
    // The answer has to be registered before the call that opens the menu, because that call does
    // not return until the menu is closed.
    static void whenPopup(std::function<void(QMenu&)> answer) { whenPopupShown<QMenu>(std::move(answer)); }
    static void Key(QWidget& to, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // sendEvent delivers the key before it returns, which is why the event can live on the
        // stack.
        QApplication::sendEvent(&to, &press);
    }
    // Picks the action with this caption from the open menu by keyboard.
    static void Choose(QMenu& menu, const QString& caption)
    {
        // Clears whatever entry was active, so that the Return key can only trigger the action
        // found by its caption.
        menu.setActiveAction(nullptr);
        for (QAction* action : menu.actions()) {
            if (action->text() == caption) {
                menu.setActiveAction(action);
                Key(menu, Qt::Key_Return);
                return;
            }
        }
        // ADD_FAILURE records the failure without leaving the function. The menu must still be
        // closed, or the call that opened it would wait for good and the test would hang.
        ADD_FAILURE() << "no item " << caption.toStdString();
        menu.close();
    }

    static tagKQHwVideoCompressionFormat Record(ULONG type, DWORD flags, WORD family, const wchar_t* familyCaption,
                                                const wchar_t* item)
    {
        return tovaline_test::MakeCompression(type, flags, family, familyCaption, item);
    }
    FakeVideoControl m_hal;
    tagKQHwVideoFormat m_format = MakeFormat(64, 25, 1920, 1080, VEMTUID_YCC_422_16, 2);
};

TEST_F(Menus, WrapperReturnsTheChosenCommandOrZero)
{
    CPopupMenuWrapper menu;
    EXPECT_TRUE(menu.Add(L"One", 11, TRUE));
    EXPECT_TRUE(menu.Add(L"Grey", 12, FALSE));
    CPopupMenuWrapper* sub = menu.AddAndReturnSubMenu(L"More", 40);
    // A submenu is looked up by its identifier: the second request for 40 returns the existing
    // one, and the different caption is ignored. The top level therefore has three entries, not
    // four.
    EXPECT_EQ(menu.AddAndReturnSubMenu(L"Other caption", 40), sub);
    sub->Add(L"Inner", 13, TRUE);
    EXPECT_EQ(menu.GetMenuHandle()->actions().size(), 3);
    EXPECT_FALSE(menu.GetMenuHandle()->actions()[1]->isEnabled());

    whenPopup([](QMenu& open) { Choose(open, QStringLiteral("One")); });
    EXPECT_EQ(menu.Display(TPM_RETURNCMD, 0, 0, nullptr), 11u);
    whenPopup([](QMenu& open) { open.close(); });
    // Zero means that the menu was dismissed, so a command that is to be told apart from this must
    // not use 0 as its identifier.
    EXPECT_EQ(menu.Display(TPM_RETURNCMD, 0, 0, nullptr), 0u);
}

TEST_F(Menus, CompressionsAreGroupedByFamilyAndSorted)
{
    m_hal.compressions = {
        Record(1, 0, 0, L"Uncompressed", L""),
        Record(160, 0x30, 3, L"HD codec", L"1080i"),
        Record(162, 0x30, 3, L"HD codec", L"1080i"),
        Record(500, 0x30, 4, L"DV", L"DV 25"),
        Record(600, 0x20, 5, L"Not in the mask", L"x"),
        Record(700, 0x10, 6, L"Not offered", L"y"),
    };
    CCompressionPopupMenu menu;
    tagKQHwVideoCompressionFormat out{};
    EXPECT_EQ(menu.GetSelectedCompression(&out), 0); // before InitMenu
    EXPECT_EQ(menu.SetSelectedCompression(1), 0);
    // Against the mask 0x18, flags 0x30 share bit 0x10 and are listed, while 0x20 shares nothing
    // and is left out. 0x10 alone matches the mask but lacks 0x20 and is left out too. The
    // uncompressed record is listed although its flags are 0.
    ASSERT_EQ(menu.InitMenu(&m_format, 0x18, &m_hal), S_OK);
    // The menu returns the video control by the end of InitMenu and keeps no reference to it
    // afterwards.
    EXPECT_EQ(m_hal.refs, 1u);
    QMenu* top = menu.GetMenu()->GetMenuHandle();
    ASSERT_EQ(top->actions().size(), 3);
    EXPECT_EQ(top->actions()[0]->text(), QStringLiteral("Uncompressed"));
    QMenu* hd = top->actions()[1]->menu();
    ASSERT_NE(hd, nullptr);
    EXPECT_EQ(top->actions()[1]->text(), QStringLiteral("HD codec"));
    ASSERT_EQ(hd->actions().size(), 2);
    // Both records have the caption "1080i"; an added number tells them apart, and they are sorted
    // by the finished text.
    EXPECT_EQ(hd->actions()[0]->text(), QStringLiteral("1080i 30"));
    EXPECT_EQ(hd->actions()[1]->text(), QStringLiteral("1080i 50"));
    // A family with one record is one item under the family's caption.
    EXPECT_EQ(top->actions()[2]->menu(), nullptr);
    EXPECT_EQ(top->actions()[2]->text(), QStringLiteral("DV"));

    // The first entry is selected; a chosen entry hands its record back.
    ASSERT_EQ(menu.GetSelectedCompression(&out), 1);
    EXPECT_EQ(out.vcid, 1u);
    EXPECT_EQ(menu.GetSelectedCompression(nullptr), 0);
    EXPECT_EQ(menu.SetSelectedCompression(99), 0);
    // The argument is the identifier of a menu entry, not the record's type number: entry 4 leads
    // to the record whose vcid is 500. The unknown identifier 99 above is refused.
    EXPECT_EQ(menu.SetSelectedCompression(4), 1);
    ASSERT_EQ(menu.GetSelectedCompression(&out), 1);
    EXPECT_EQ(out.vcid, 500u);

    QWidget owner;
    whenPopup([](QMenu& open) { Choose(open, QStringLiteral("Uncompressed")); });
    EXPECT_EQ(menu.PopMenuAt(QRect(10, 10, 80, 20), &owner), 1);
    EXPECT_EQ(menu.GetSelectedIdentifier(), 1u);
    whenPopup([](QMenu& open) { open.close(); });
    // Dismissing the menu returns 0 and keeps the earlier choice, so the selected identifier is
    // still 1.
    EXPECT_EQ(menu.PopMenuAt(QRect(10, 10, 80, 20), &owner), 0);
    EXPECT_EQ(menu.GetSelectedIdentifier(), 1u);
    menu.CleanupMenu();
    EXPECT_EQ(menu.GetMenu(), nullptr);
    EXPECT_EQ(menu.GetSelectedCompression(&out), 0);
}

TEST_F(Menus, CompressionsUnusableInCaptureAreGreyedAndFallBackToUncompressed)
{
    m_hal.capturing = TRUE;
    m_hal.compressions = {
        Record(500, 0x30, 4, L"DV", L"DV 25"),
        Record(1, 0, 0, L"Uncompressed", L""),
        Record(510, 0x38, 4, L"DV", L"DV 50"),
    };
    CCompressionPopupMenu menu;
    ASSERT_EQ(menu.InitMenu(&m_format, 0x18, &m_hal), S_OK);
    // Families stand in the order in which their first record is met, so DV is ahead of
    // Uncompressed here. The second DV record joins the group that already exists.
    QMenu* top = menu.GetMenu()->GetMenuHandle();
    ASSERT_EQ(top->actions().size(), 2);
    QMenu* dv = top->actions()[0]->menu();
    ASSERT_NE(dv, nullptr);
    // While capturing, a record also needs bit 0x08 to be usable: 0x30 lacks it and is greyed,
    // 0x38 has it. The entry stays visible in both cases.
    EXPECT_FALSE(dv->actions()[0]->isEnabled()); // DV 25, not usable while capturing
    EXPECT_TRUE(dv->actions()[1]->isEnabled());

    // The flags, family and captions are left blank on purpose: the records used for selecting are
    // matched by their type number.
    const auto unusable = Record(500, 0, 0, L"", L"");
    bool warned = false;
    // Registered before the selection, because the message box blocks that call until its button
    // is pressed. The warned flag proves that the box really appeared with the expected text.
    whenShown<QMessageBox>([&warned](QMessageBox& box) {
        warned = box.text().contains(QStringLiteral("not available for capture"));
        box.button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(menu.SetSelectedCompression(unusable, 1), 1);
    EXPECT_TRUE(warned);
    EXPECT_EQ(menu.GetSelectedIdentifier(), 1u);
    EXPECT_EQ(menu.SetSelectedCompression(Record(510, 0, 0, L"", L""), 0), 1);
    // A type that is not in the menu returns 0, unlike a type that is listed but unusable, which
    // returns 1 after the fallback.
    EXPECT_EQ(menu.SetSelectedCompression(Record(999, 0, 0, L"", L""), 0), 0);
}

TEST_F(Menus, ASingleOfferedCompressionStillHasItsItem)
{
    m_hal.compressions = {Record(1, 0, 0, L"Uncompressed", L"")};
    CCompressionPopupMenu menu;
    ASSERT_EQ(menu.InitMenu(&m_format, 0x18, &m_hal), S_OK);
    QMenu* top = menu.GetMenu()->GetMenuHandle();
    // Collapsing single-child levels must stop short of the top here. If the root itself took over
    // the only item, the popup would open with no entries.
    ASSERT_EQ(top->actions().size(), 1);
    EXPECT_EQ(top->actions()[0]->text(), QStringLiteral("Uncompressed"));
    EXPECT_EQ(top->actions()[0]->data().toUInt(), 1u);
}

TEST_F(Menus, WithoutAVideoHalTheMenuStaysUninitialised)
{
    CCompressionPopupMenu menu;
    // No control is passed, so InitMenu has to obtain one itself, and none is available in this
    // test. Only failure is checked, not a particular code.
    EXPECT_TRUE(FAILED(menu.InitMenu(&m_format, 0x18)));
    EXPECT_EQ(menu.GetMenu(), nullptr);
    EXPECT_EQ(menu.PopMenuAt(QRect(), nullptr), 0);
    CKQColorSpaceComboBox box;
    EXPECT_TRUE(FAILED(box.Rebuild(&m_format)));
    EXPECT_EQ(box.count(), 0);
}

// A stand-in video HAL that also lists colour spaces.
class ColourSpaceHal : public FakeVideoControl, public IKQHwColorSpaces {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IKQHwColorSpaces) {
            *out = static_cast<IKQHwColorSpaces*>(this);
            FakeVideoControl::AddRef();
            return S_OK;
        }
        return FakeVideoControl::QueryInterface(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return FakeVideoControl::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return FakeVideoControl::Release(); }
    STDMETHODIMP EnumColorSpaces(const tagKQHwVideoFormat*, IEnumKQHwVideoFormat** out) override
    {
        *out = new tovaline_test::ListEnumerator<tagKQHwVideoFormat, IEnumKQHwVideoFormat>(spaces);
        return S_OK;
    }
    std::vector<tagKQHwVideoFormat> spaces;
};

TEST_F(Menus, ColourSpacesAreListedOncePerModel)
{
    ColourSpaceHal hal;
    const auto ycc = MakeFormat(64, 25, 1920, 1080, VEMTUID_YCC_422_16, 2);
    const auto rgb = MakeFormat(64, 25, 1920, 1080, VEMTUID_BGRA_RAW_32, 2);
    const auto rgb10 = MakeFormat(64, 25, 1280, 720, VEMTUID_RGB_10LE, 2);
    hal.spaces = {ycc, rgb, rgb10};
    CKQColorSpaceComboBox box;
    // Before the first Rebuild there is nothing to end, which is S_FALSE and no error, whereas
    // selecting an item is refused with E_UNEXPECTED.
    EXPECT_EQ(box.Terminate(), S_FALSE);
    EXPECT_EQ(box.SetSelection(0), E_UNEXPECTED);
    ASSERT_EQ(box.Rebuild(&ycc, &hal), S_OK);
    // Three records give two items: rgb10 has the same colour model as rgb, so it adds no item of
    // its own.
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(0), QStringLiteral("YCC 4:2:2"));
    EXPECT_EQ(box.itemText(1), QStringLiteral("RGB 4:4:4"));
    EXPECT_EQ(box.currentIndex(), 0);

    tagKQHwVideoFormat out{};
    // Selecting by format goes by the colour model alone. The 1280 x 720 record finds the RGB
    // item, and the selection then hands back the 1920 x 1080 record that the item was made from.
    EXPECT_EQ(box.SetSelection(rgb10), S_OK);
    ASSERT_EQ(box.GetSelection(&out), S_OK);
    EXPECT_EQ(out.dwWidth, 1920u); // the first RGB record
    EXPECT_EQ(box.SetSelection(5), E_INVALIDARG);
    EXPECT_EQ(box.SetSelection(1), S_OK);
    EXPECT_EQ(box.GetSelection(nullptr), E_POINTER);

    hal.spaces = {rgb};
    ASSERT_EQ(box.Rebuild(&rgb, &hal), S_OK);
    // Without an item of the wanted model the first item is selected and S_FALSE reports the
    // substitution, so a caller that checks only for success would miss it.
    EXPECT_EQ(box.SetSelection(ycc), S_FALSE); // no YCC item: item 0
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(box.Terminate(), S_OK);
    EXPECT_EQ(box.GetSelection(&out), E_UNEXPECTED);

    hal.spaces = {rgb, MakeFormat(64, 25, 1920, 1080, GUID{}, 2)};
    EXPECT_EQ(box.Rebuild(&rgb, &hal), E_UNEXPECTED); // a record of neither model
    // The RGB record before the failing one was usable, yet nothing of the list remains: a failed
    // Rebuild leaves the box empty.
    EXPECT_EQ(box.count(), 0);
    // Checked after both the successful and the failed Rebuild, so neither path may keep a
    // reference to the video control.
    EXPECT_EQ(hal.refs, 1u);
}

} // namespace
