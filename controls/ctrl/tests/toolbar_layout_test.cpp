// The toolbar layout items on a command toolbar: their flags and sizes, the
// hidden items shown on request, the line themes' drawing and the group
// label's saved forms.
#include "toolbar_test_support.h"

#include <ctrl/command_toolbar.h>
#include <ctrl/toolbar_layout.h>

#include <corbel/complex_commands.h>
#include <corbel/desktop_accessors.h>
#include <corbel/stream_helper.h>
#include <pendra/current_properties.h>

#include <wickel/windows.h>

#include <platform/storage.h>
#include <platform/variant.h>

#include <QDialog>
#include <QLineEdit>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Each test file keeps its doubles apart from the others of the program.
namespace layout_item_tests {
namespace {

using platform::ComPtr;
using toolbar_test::Bytes;
using toolbar_test::FakeComplexRegistry;
using toolbar_test::Hex;
using toolbar_test::StreamOf;

// The layout pair's first GUID. All five items are added under it and differ only in the second
// GUID. The saved-record test spells both out as bytes, so a change here must be repeated there.
constexpr GUID kLayout = {0x22222222, 0x1111, 0x3333, {8, 7, 6, 5, 4, 3, 2, 1}};
constexpr GUID kSpace = {0xD0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kBreak = {0xD0000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID kEmpty = {0xD0000003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
constexpr GUID kLine = {0xD0000004, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}};
constexpr GUID kLabel = {0xD0000005, 0, 0, {0, 0, 0, 0, 0, 0, 0, 5}};

// One colour for each part of the separator bitmap, so that a single pixel tells which part was
// painted there.
constexpr COLORREF kCap = RGB(200, 0, 0);
constexpr COLORREF kMiddle = RGB(0, 200, 0);
constexpr COLORREF kEnd = RGB(0, 0, 200);

// Fixture with a registry that knows the five layout items, a look with a separator bitmap, a
// settings object and one created toolbar. The tests add items to that toolbar and examine the
// widgets behind them.
class ToolbarLayoutItems : public toolbar_test::ToolbarTest {
protected:
    void SetUp() override
    {
        ToolbarTest::SetUp();
        registry = new FakeComplexRegistry();
        // The registry and the settings object are registered before the toolbar exists, so they
        // are in place when it creates its first item.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQComplexCmdMgr, FALSE, static_cast<IKQGeneric*>(registry)), S_OK);
        registry->Define(kLayout, kSpace, L"CKQToolbarHorizontalSpace");
        registry->Define(kLayout, kBreak, L"CKQToolbarLineBreak");
        registry->Define(kLayout, kEmpty, L"CKQToolbarEmptyLine");
        registry->Define(kLayout, kLine, L"CKQToolbarLineSeparator");
        registry->Define(kLayout, kLabel, L"CKQToolbarGroupLabel");
        InstallLooks();
        // A separator bitmap of three parts: caps of 3 columns and a middle tile of 6.
        std::vector<COLORREF> columns{kCap, kCap, kCap};
        // Twelve columns in all: 0 to 2 are the left cap, 3 to 8 the middle, 9 to 11 the right
        // cap. The expand rectangle below, left 3 and right 9, marks the middle, with the right
        // edge exclusive.
        columns.insert(columns.end(), 6, kMiddle);
        columns.insert(columns.end(), 3, kEnd);
        for (auto& look : looks->looks)
            for (const wchar_t* name : {L"ToolbarLineSeparator", L"ToolbarGroupLabel"}) {
                look.stripes[{L"Toolbars\\Separators", name}] = columns;
                look.ints[{L"Toolbars\\Separators", name, L"BitmapExpandRectleft"}] = 3;
                look.ints[{L"Toolbars\\Separators", name, L"BitmapExpandRectright"}] = 9;
                look.ints[{L"Toolbars\\Separators", name, L"LeftNoTextBorder"}] = 2;
                look.ints[{L"Toolbars\\Separators", name, L"LineStartsAfterText"}] = 1;
                look.ints[{L"Toolbars\\Separators", name, L"ExtraSpaceBetweenTextAndBeginningOfLine"}] = 4;
            }
        // The bitmap's height also sets the expected heights: 4 for the separator and 12 for the
        // group label.
        looks->bitmapHeight = 4;
        // The line themes are fetched by name and live apart from the fixture, so they must be
        // told of the look after its values are filled in. Without this they would still hold what
        // the previous test left.
        ReloadLineThemes();
        settings = new toolbar_test::RuntimeSettings();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(settings)), S_OK);
        toolbar = new CKQCommandToolbar();
        RECT rect{0, 0, 300, 120};
        HWND window = nullptr;
        ASSERT_EQ(toolbar->OnCreate(nullptr, KQ_WS_VISIBLE, 0, rect, &window), S_OK);
    }
    void TearDown() override
    {
        // The toolbar goes first, while the registry and settings it was built with are still held
        // here.
        toolbar->InternalRelease();
        registry->Release();
        settings->Release();
        ToolbarTest::TearDown();
        ReloadLineThemes(); // back to no look
    }
    // Sends both line themes the theme change notification, which makes them take up whatever look
    // is installed at that moment.
    static void ReloadLineThemes()
    {
        for (const wchar_t* name : {L"ToolbarLineSeparator", L"ToolbarGroupLabel"})
            CKQToolbarLineTheme::Get(name)->Notify(L"LookManagerCurrentTheme", 0, nullptr);
    }
    // The item of the command (added at the end) and its widget.
    CKQToolbarLayoutCtrl* Add(REFGUID command)
    {
        // For a group label this call opens the rename dialog, so AnswerRename has to come before
        // it.
        EXPECT_EQ(toolbar->OnAddCommand(kLayout, command, nullptr, -1, nullptr), S_OK);
        // The search goes by command and stops at the first match. With two items of one command
        // it may return the earlier one, which is why the test with a second line break looks for
        // its widget itself.
        for (const auto& [id, item] : toolbar->Items())
            if (item->m_command == command)
                if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item))
                    return dynamic_cast<CKQToolbarLayoutCtrl*>(KQCtlWidgetFromWindow(complex->GetWindow()));
        // Reached when the command has no item or its widget is no layout control; callers check
        // for null where they depend on the result.
        return nullptr;
    }
    static HRESULT ShowHidden(CKQToolbarLayoutCtrl* item, bool shown)
    {
        VARIANT value{};
        value.vt = VT_BOOL;
        value.boolVal = shown ? VARIANT_TRUE : VARIANT_FALSE;
        ComPtr<IKqNotifySink> sink;
        // The notification goes through the sink interface, the way an outside caller would reach
        // the item, and not through PropertyChanged.
        item->ExternalQueryInterface(IID_IKqNotifySink, sink.put_void());
        return sink->Notify(L"KQ_TOOLBARSHOWHIDDENITEMS", 1, &value);
    }
    // Names the label through the rename dialog the next call opens.
    static void AnswerRename(const QString& name)
    {
        // The handler must be set before the call that opens the dialog, because a modal dialog
        // blocks that call until it is closed. The name is captured by value since the handler
        // runs after this function has returned.
        tovaline_test::WhenModalShown<QDialog>([name](QDialog& dialog) {
            // A null QString means cancel. An empty but non-null one, QString(""), would be typed
            // in and accepted.
            if (name.isNull()) {
                dialog.reject();
                return;
            }
            dialog.findChild<QLineEdit*>()->setText(name);
            dialog.accept();
        });
    }

    // Raw pointers to reference-counted objects; TearDown gives back the reference that each new
    // created.
    FakeComplexRegistry* registry = nullptr;
    toolbar_test::RuntimeSettings* settings = nullptr;
    CKQCommandToolbar* toolbar = nullptr;
};

TEST_F(ToolbarLayoutItems, FlagsAndMinimumWidthsGoToTheRowLayout)
{
    const std::pair<GUID, int> cases[] = {{kSpace, 0}, {kBreak, 2}, {kEmpty, 3}, {kLine, 7}};
    for (const auto& [command, expected] : cases) {
        CKQToolbarLayoutCtrl* item = Add(command);
        ASSERT_NE(item, nullptr);
        ComPtr<IKQToolbarLayoutCtrl> layout;
        ASSERT_EQ(item->ExternalQueryInterface(IID_IKQToolbarLayoutCtrl, layout.put_void()), S_OK);
        // Starts at -1 because 0 is a valid answer, the one expected for the horizontal space.
        int flags = -1;
        EXPECT_EQ(layout->GetLayoutFlags(&flags), S_OK);
        EXPECT_EQ(flags, expected);
        EXPECT_EQ(layout->GetLayoutFlags(nullptr), E_POINTER);
        int width = 0;
        // Of these four items only the line separator has a minimum width; the others leave the
        // method unimplemented.
        EXPECT_EQ(layout->GetMinimumWidth(&width), command == kLine ? S_OK : E_NOTIMPL);
        EXPECT_FALSE(item->isEnabled()); // clicks go through to the toolbar
        // Enabling has no effect: the item stays disabled even when asked directly.
        item->setEnabled(true);
        EXPECT_FALSE(item->isEnabled());
    }
    int width = 0;
    ComPtr<IKQToolbarLayoutCtrl> line;
    // This adds a second separator. Whichever of the two Add returns, the width is the same.
    Add(kLine)->ExternalQueryInterface(IID_IKQToolbarLayoutCtrl, line.put_void());
    EXPECT_EQ(line->GetMinimumWidth(&width), S_OK);
    // The right cap is 12 - 9 = 3 columns and the left cap 3, so the width is 6 and the middle may
    // shrink to nothing.
    EXPECT_EQ(width, 12 + 3 - 9); // the two caps
}

TEST_F(ToolbarLayoutItems, ALineBreakGrowsWhenHiddenItemsAreShownAndTheOthersOnlyRepaint)
{
    CKQToolbarLayoutCtrl* lineBreak = Add(kBreak);
    CKQToolbarLayoutCtrl* empty = Add(kEmpty);
    ASSERT_NE(lineBreak, nullptr);
    EXPECT_EQ(lineBreak->size(), QSize(0, 0));
    EXPECT_EQ(empty->size(), QSize(22, 16));
    // Laying out first clears the pending request, so a request seen after ShowHidden can only
    // come from the line break's change of size.
    toolbar->PosControls();
    ASSERT_FALSE(toolbar->NeedsLayout());
    EXPECT_EQ(ShowHidden(lineBreak, true), S_OK);
    EXPECT_EQ(lineBreak->size(), QSize(8, 22));
    EXPECT_TRUE(toolbar->NeedsLayout()); // the toolbar lays out again
    EXPECT_EQ(ShowHidden(empty, true), S_OK);
    EXPECT_EQ(empty->size(), QSize(22, 16));
    // The empty line records the shown state although its size stays the same.
    EXPECT_TRUE(static_cast<CKQToolbarLayoutCtrlHidden*>(empty)->IsShown());
    EXPECT_EQ(ShowHidden(lineBreak, false), S_OK);
    EXPECT_EQ(lineBreak->size(), QSize(0, 0));

    VARIANT value{};
    value.vt = VT_BOOL;
    // The property is accepted only with exactly one value and with its name in the exact case; a
    // null name is reported separately as a bad pointer.
    EXPECT_EQ(lineBreak->PropertyChanged(L"KQ_TOOLBARSHOWHIDDENITEMS", 2, &value), E_INVALIDARG);
    EXPECT_EQ(lineBreak->PropertyChanged(L"kq_toolbarshowhiddenitems", 1, &value), E_INVALIDARG);
    EXPECT_EQ(lineBreak->PropertyChanged(nullptr, 1, &value), E_POINTER);

    // A break made while hidden items are shown starts at its bitmap's size.
    settings->values[L"KQ_TOOLBARSHOWHIDDENITEMS"] = 1;
    CKQToolbarLayoutCtrl* shown = nullptr;
    EXPECT_EQ(toolbar->OnAddCommand(kLayout, kBreak, nullptr, -1, nullptr), S_OK);
    // Both breaks share one command, so the new one is found as the widget that is not the first
    // break.
    for (const auto& [id, item] : toolbar->Items())
        if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item); complex && item->m_command == kBreak)
            if (auto* widget = dynamic_cast<CKQToolbarLayoutCtrl*>(KQCtlWidgetFromWindow(complex->GetWindow()));
                widget != lineBreak)
                shown = widget;
    ASSERT_NE(shown, nullptr);
    // No notification was sent to this item, so its size comes from the setting as it stood at
    // creation.
    EXPECT_EQ(shown->size(), QSize(8, 22));
}

TEST_F(ToolbarLayoutItems, AHorizontalSpaceTakesTheButtonSizes)
{
    CKQToolbarLayoutCtrl* space = Add(kSpace);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->size(), QSize(44, 22)); // the toolbar's thin buttons
    // The order matters, since all the cases run on one item. Custom and the unknown value 7 must
    // leave the size alone, which shows only because the large size, 50 by 50, was set just
    // before.
    const std::tuple<int, HRESULT, QSize> cases[] = {
        {KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL, S_OK, QSize(27, 28)},
        {KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE, S_OK, QSize(50, 50)},
        {KQCOMMANDTOOLBAR_BUTTONSIZE_CUSTOM, S_FALSE, QSize(50, 50)},
        {7, E_INVALIDARG, QSize(50, 50)},
        {KQCOMMANDTOOLBAR_BUTTONSIZE_THIN, S_OK, QSize(44, 22)},
    };
    for (const auto& [size, result, expected] : cases) {
        EXPECT_EQ(space->SetPreferredButtonSize(static_cast<KQCOMMANDTOOLBAR_BUTTONSIZE>(size)), result) << size;
        EXPECT_EQ(space->size(), expected) << size;
    }
    // Only the horizontal space follows the button size; the line break does not implement the
    // call.
    EXPECT_EQ(Add(kBreak)->SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE), E_NOTIMPL);
}

TEST_F(ToolbarLayoutItems, TheLineFillsTheRowAfterTheTextOrIsLeftOut)
{
    CKQToolbarLayoutCtrl* line = Add(kLine);
    ASSERT_NE(line, nullptr);
    // The natural size is the two caps, 3 + 3 columns, by the bitmap's height.
    EXPECT_EQ(line->size(), QSize(6, 4));
    // At 100 pixels the caps keep their width, at columns 0 to 2 and 97 to 99, and the middle tile
    // is repeated from 3 to 96. The pixels read below lie at the edges of these ranges and in the
    // centre.
    line->resize(100, 4);
    const QImage plain = line->grab().toImage();
    EXPECT_EQ(toolbar_test::PixelAt(plain, 0, 1), kCap);
    EXPECT_EQ(toolbar_test::PixelAt(plain, 2, 1), kCap);
    EXPECT_EQ(toolbar_test::PixelAt(plain, 50, 1), kMiddle);
    EXPECT_EQ(toolbar_test::PixelAt(plain, 99, 1), kEnd);
    EXPECT_EQ(toolbar_test::PixelAt(plain, 97, 1), kEnd);

    AnswerRename(QString("Mix"));
    CKQToolbarLayoutCtrl* label = Add(kLabel);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->height(), 4 + 4 + 4); // the bitmap between the margins
    // With a margin of 4 above, the bitmap covers rows 4 to 7, so row 5, read below, crosses the
    // line.
    label->resize(200, 12);
    const QImage titled = label->grab().toImage();
    // The line starts after the text, the extra space and the border.
    int firstCap = -1;
    for (int x = 0; x < 200 && firstCap < 0; ++x)
        if (toolbar_test::PixelAt(titled, x, 5) == kCap)
            firstCap = x;
    // The text's width depends on the font, so only a lower bound is tested: the border of 2 plus
    // the extra space of 4, with some text besides.
    EXPECT_GT(firstCap, 2 + 4);
    EXPECT_EQ(toolbar_test::PixelAt(titled, 199, 5), kEnd);
    // Column 0 lies within the left border and shows plain background. The mask drops the top byte
    // so that only the colour is compared.
    EXPECT_EQ(toolbar_test::PixelAt(titled, 0, 5), KQGetBackgroundColor() & 0xFFFFFF);

    // A text wider than the row leaves no room: no line at all.
    static_cast<CKQToolbarGroupLabel*>(label)->SetLabel(std::wstring(80, L'W'));
    const QImage crowded = label->grab().toImage();
    for (int x = 0; x < 200; ++x)
        ASSERT_NE(toolbar_test::PixelAt(crowded, x, 5), kMiddle) << x;
}

TEST_F(ToolbarLayoutItems, AGroupLabelIsNamedWhenAddedAndSavesItsChunk)
{
    AnswerRename(QString("Mix"));
    auto* label = static_cast<CKQToolbarGroupLabel*>(Add(kLabel));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetLabel(), L"Mix");
    // The name given in the dialog counts as a change that has not been saved yet.
    EXPECT_EQ(label->IsDirty(), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    EXPECT_EQ(label->Save(stream.get(), TRUE), S_OK);
    // The length 0A is 10: 4 bytes for the character count and 6 for the three characters of Mix,
    // two bytes each with no terminator.
    EXPECT_EQ(Bytes(stream.get()), Hex("4C474254 31303030 0A000000 03000000 4D006900 7800"));
    // Saving with TRUE clears the dirty state, which the renames below rely on.
    EXPECT_EQ(label->IsDirty(), S_FALSE);

    // Renamed to the same text it stays clean; cancelled, nothing changes.
    AnswerRename(QString("Mix"));
    EXPECT_EQ(label->Rename(), S_OK);
    EXPECT_EQ(label->IsDirty(), S_FALSE);
    AnswerRename(QString());
    // A cancelled rename reports failure, yet the earlier name stays.
    EXPECT_EQ(label->Rename(), E_FAIL);
    EXPECT_EQ(label->GetLabel(), L"Mix");

    // The context menu offers the rename under the first id it is given.
    HMENU menu = CreatePopupMenu();
    UINT last = 0;
    EXPECT_EQ(label->AddMenuItems(menu, 0, 34000, 35000, POINT{}, 0, &last), S_OK);
    // The last id used equals the first one offered, so the label takes a single id from the
    // range. That is why 34001 is refused below, although it lies inside the range.
    EXPECT_EQ(last, 34000u);
    EXPECT_EQ(GetMenuItemID(menu, 0), 34000u);
    EXPECT_EQ(label->InvokeMenuCommand(34001), E_INVALIDARG);
    EXPECT_EQ(label->AddMenuItems(menu, 0, 34000, 35000, POINT{}, 0, nullptr), E_POINTER);
    DestroyMenu(menu);
}

TEST_F(ToolbarLayoutItems, AGroupLabelLoadsEveryForm)
{
    AnswerRename(QString("First"));
    auto* label = static_cast<CKQToolbarGroupLabel*>(Add(kLabel));
    ASSERT_NE(label, nullptr);
    // Loading replaces the name First that was given in the dialog.
    EXPECT_EQ(label->Load(StreamOf(Hex("4C474254 31303030 0A000000 03000000 4D006900 7800")).get()), S_OK);
    EXPECT_EQ(label->GetLabel(), L"Mix");
    // The older form: an integer, the label, a GUID.
    std::vector<BYTE> older = Hex("07000000 02000000 46004F00");
    // Sixteen bytes stand in the GUID's place; their value has no effect on the label that is
    // read.
    older.insert(older.end(), 16, 0xAB);
    EXPECT_EQ(label->Load(StreamOf(older).get()), S_OK);
    EXPECT_EQ(label->GetLabel(), L"FO");
    // Another version of the chunk: untitled and a failure.
    EXPECT_EQ(label->Load(StreamOf(Hex("4C474254 32303030 0A000000 03000000 4D006900 7800")).get()), E_FAIL);
    EXPECT_EQ(label->GetLabel(), L"<Untitled>");
    // Even a failed load counts as loaded. No dialog answer is prepared here, so a question would
    // have nobody to close it.
    EXPECT_EQ(label->PostCreateNoLoad(), S_OK); // loaded: no question
    // A truncated chunk fails and leaves the label untitled.
    EXPECT_TRUE(FAILED(label->Load(StreamOf(Hex("4C474254 31303030 0A000000 03000000 4D00")).get())));
    // The text broke off after one of its three announced characters; that one character is not
    // kept as the label.
    EXPECT_EQ(label->GetLabel(), L"<Untitled>");
}

TEST_F(ToolbarLayoutItems, AToolbarRestoresItsLayoutItemsWithoutAsking)
{
    // One answer serves the whole test: adding the label uses it, and nothing after that may open
    // a dialog.
    AnswerRename(QString("Mix"));
    Add(kLabel);
    Add(kBreak);
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    ASSERT_EQ(toolbar->GetPersistStream()->Save(stream.get(), TRUE), S_OK);
    const std::vector<BYTE> saved = Bytes(stream.get());
    // The label's record: its pair, then the item chunk holding the label's chunk.
    std::vector<BYTE> record = Hex("22222222 11113333 0807060504030201 050000D0 00000000 0000000000000005"
                                   "31304254 30303130 16000000"
                                   "4C474254 31303030 0A000000 03000000 4D006900 7800");
    // The record is searched for within the saved bytes, so the test does not fix what the toolbar
    // writes around it. In the record, 16 hex is 22, the length of the label's chunk: 16 bytes up
    // to the text and 6 of text.
    EXPECT_NE(std::search(saved.begin(), saved.end(), record.begin(), record.end()), saved.end());

    auto* twin = new CKQCommandToolbar();
    RECT rect{0, 0, 300, 120};
    HWND window = nullptr;
    ASSERT_EQ(twin->OnCreate(nullptr, KQ_WS_VISIBLE, 0, rect, &window), S_OK);
    ASSERT_EQ(twin->GetPersistStream()->Load(StreamOf(saved).get()), S_OK); // no dialog: the label was loaded
    std::vector<std::wstring> labels;
    // The break has no label and is passed over here; the count of two items below shows that it
    // was restored as well.
    for (const auto& [id, item] : twin->Items())
        if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item))
            if (auto* label = dynamic_cast<CKQToolbarGroupLabel*>(KQCtlWidgetFromWindow(complex->GetWindow())))
                labels.push_back(label->GetLabel());
    EXPECT_EQ(labels, std::vector<std::wstring>{L"Mix"});
    EXPECT_EQ(twin->Items().size(), 2u);
    // TearDown knows only the fixture's own toolbar, so the twin is released here.
    twin->InternalRelease();
}

TEST_F(ToolbarLayoutItems, ALabelTheUserDoesNotNameIsNotAdded)
{
    AnswerRename(QString());
    // Cancelling the dialog fails the whole command, and no half-made item may remain in the
    // toolbar.
    EXPECT_TRUE(FAILED(toolbar->OnAddCommand(kLayout, kLabel, nullptr, -1, nullptr)));
    EXPECT_TRUE(toolbar->Items().empty());
}

TEST_F(ToolbarLayoutItems, TooltipsAreEmptyAndTheBaseAnswersItsDefaults)
{
    CKQToolbarLayoutCtrl* space = Add(kSpace);
    ComPtr<IKQComplexCommandControl> control;
    ASSERT_EQ(space->ExternalQueryInterface(IID_IKQComplexCommandControl, control.put_void()), S_OK);
    // The buffer is filled beforehand, so an empty string afterwards proves that GetTooltip wrote
    // the terminator itself.
    wchar_t tip[8] = L"xxxxxxx";
    EXPECT_EQ(control->GetTooltip(tip, 8), S_OK);
    EXPECT_EQ(tip[0], L'\0');
    EXPECT_EQ(control->GetTooltip(nullptr, 8), E_POINTER);
    EXPECT_EQ(control->GetTooltip(tip, 0), E_INVALIDARG);
    EXPECT_EQ(control->SetCommandGuids(kLayout, kSpace), S_OK);
    EXPECT_EQ(control->RemovedByUser(), E_NOTIMPL);
    EXPECT_EQ(control->CanDoContextMenuAtPoint(POINT{}), S_OK);
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(space->ExternalQueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    CLSID id{};
    // The space offers the stream interface but has no class id to give, and with nothing to save
    // it reports itself as unchanged.
    EXPECT_EQ(persist->GetClassID(&id), E_NOTIMPL);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
}

} // namespace
} // namespace layout_item_tests
