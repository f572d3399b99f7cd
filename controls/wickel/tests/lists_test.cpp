// The combo box and the list box: values by name, text and index, the
// drop-down list's place, the combo's parts and faces, the list box's
// notifications.
#include "wickel_test_support.h"

#include <wickel/edit.h>
#include <wickel/lists.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>

#include <string>

namespace {

using namespace wickel_test;

// Wraps a bool as VT_BOOL. VARIANT_TRUE is -1, not 1, so a control that read the number as it
// stands would take true for the index -1, which means no selection. The type owns no memory, so
// callers need no VariantClear.
VARIANT BoolVar(bool on)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// Gives an empty string for another type as well as for a null BSTR, so a comparison with a
// non-empty text also checks that the value really came back as VT_BSTR.
std::wstring TextOf(const VARIANT& v)
{
    return v.vt == VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal) : std::wstring();
}

class ComboTest : public ControlTest {
protected:
    // The 120 by 24 size is part of the tests: the edit geometry, the pixel positions and the
    // list's top edge below are worked out from it. The result is null when the window has no
    // control or one of another class, so callers assert on it before use.
    CKqComboBox* MakeCombo(DWORD kind = KQ_CBS_DROPDOWNLIST)
    {
        HWND window = KQCtlCreateWindow(L"KqNewComboCtrl", L"", kind, 31, m_dialog.get());
        if (QWidget* widget = KQCtlWidgetFromWindow(window))
            widget->resize(120, 24);
        return dynamic_cast<CKqComboBox*>(Control(window));
    }
    // The function returns void because ASSERT_TRUE needs that. A failed assert leaves only this
    // helper; the calling test goes on.
    static void Name(CKqBase* control, LPCWSTR name, LONG value)
    {
        VARIANT v = VarI4(value);
        ASSERT_TRUE(control->SetExtraProperty(name, &v));
    }
};

TEST_F(ComboTest, NamedValuesSelectByValueByTextAndByIndex)
{
    CKqComboBox* combo = MakeCombo();
    ASSERT_NE(combo, nullptr);
    Name(combo, L"Low", 0);
    Name(combo, L"Medium", 5);
    Name(combo, L"High", 10);
    ASSERT_EQ(combo->GetCount(), 3); // every name is an item
    EXPECT_EQ(combo->GetCurSel(), -1);

    // The number 5 cannot be an index here, as three items end at index 2, so selecting Medium
    // proves the lookup by named value.
    VARIANT five = VarI4(5);
    EXPECT_TRUE(combo->SetValue(&five));
    EXPECT_EQ(combo->GetLBText(combo->GetCurSel()), CString(L"Medium"));
    // The type already in the VARIANT chooses the form of the answer: VT_I4 asks for the named
    // value, here 5, and VT_BSTR below asks for the name. The starting 0 shows that the call
    // really wrote the result.
    VARIANT asNumber = VarI4(0);
    EXPECT_TRUE(combo->GetValue(&asNumber));
    EXPECT_EQ(asNumber.vt, VT_I4);
    EXPECT_EQ(asNumber.lVal, 5);
    TextVar asText(L"");
    EXPECT_TRUE(combo->GetValue(&asText.v));
    EXPECT_EQ(TextOf(asText.v), L"Medium");

    TextVar high(L"High");
    EXPECT_TRUE(combo->SetValue(&high.v));
    EXPECT_EQ(combo->GetLBText(combo->GetCurSel()), CString(L"High"));
    // A text that matches only when case is ignored changes nothing.
    TextVar lower(L"low");
    EXPECT_FALSE(combo->SetValue(&lower.v));
    EXPECT_EQ(combo->GetLBText(combo->GetCurSel()), CString(L"High"));
    // A number that is no named value is an index.
    VARIANT index = VarI4(0);
    EXPECT_TRUE(combo->SetValue(&index));
    EXPECT_EQ(combo->GetLBText(combo->GetCurSel()), CString(L"Low"));
    // Of the values 0, 5 and 10 none is 2, so it counts as an index and selects High, the third
    // item.
    VARIANT two = VarI4(2);
    EXPECT_TRUE(combo->SetValue(&two));
    EXPECT_EQ(combo->GetCurSel(), 2);

    // Setting a name again keeps one item of it.
    Name(combo, L"High", 11);
    EXPECT_EQ(combo->GetCount(), 3);
    // Removing a name also removes its item, so the count falls from 3 to 2. The -1 in the search
    // below starts it at the top of the list.
    EXPECT_TRUE(combo->RemoveExtraProperty(L"Low"));
    EXPECT_EQ(combo->FindStringExact(-1, L"Low"), KQ_CB_ERR);
    EXPECT_EQ(combo->GetCount(), 2);
}

// Items added with AddString have no named value, so SetValue has just their text to go by. It
// compares case, and its result tells whether the selection changed: selecting the current item
// again gives FALSE, as an unknown text does.
TEST_F(ComboTest, PlainItemsMatchTheirTextExactly)
{
    CKqComboBox* combo = MakeCombo();
    ASSERT_NE(combo, nullptr);
    for (LPCWSTR item : {L"Low", L"Medium", L"High"})
        combo->AddString(item);
    TextVar lower(L"medium");
    EXPECT_FALSE(combo->SetValue(&lower.v));
    EXPECT_EQ(combo->GetCurSel(), -1);
    TextVar exact(L"Medium");
    EXPECT_TRUE(combo->SetValue(&exact.v));
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_FALSE(combo->SetValue(&exact.v)); // already selected
    // The messages answer on the handle as the methods do.
    HWND window = combo->GetCtlWindow();
    EXPECT_EQ(KQCtlSendMessage(window, KQ_CB_GETCURSEL, 0, 0), 1);
    // The message search ignores case, unlike SetValue: "HIGH" finds item 2. The cast is needed
    // because WPARAM is unsigned and -1 stands for a search from the start.
    EXPECT_EQ(KQCtlSendMessage(window, KQ_CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(L"HIGH")),
              2);
    wchar_t text[16]{};
    // The answer 4 is the length of "High" without its terminator; the buffer must have room for
    // that one more character.
    EXPECT_EQ(KQCtlSendMessage(window, KQ_CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text)), 4);
    EXPECT_STREQ(text, L"High");
    EXPECT_EQ(KQCtlSendMessage(window, KQ_CB_SETCURSEL, 0, 0), 0);
    EXPECT_EQ(combo->GetCurSel(), 0);
    KQCtlSendMessage(window, KQ_CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(combo->GetCount(), 0);
}

// SetValue may have to convert what it gets, for instance true to 1, and must do so on its own
// copy. The same VARIANT is passed again further down, so a changed type or value would also upset
// the second half.
TEST_F(ComboTest, SetValueWorksOnACopyOfTheCallersValue)
{
    CKqComboBox* combo = MakeCombo();
    ASSERT_NE(combo, nullptr);
    // Without named values a true VT_BOOL is item 1, not -1.
    combo->AddString(L"off");
    combo->AddString(L"on");
    VARIANT on = BoolVar(true);
    EXPECT_TRUE(combo->SetValue(&on));
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(on.vt, VT_BOOL);
    EXPECT_EQ(on.boolVal, VARIANT_TRUE);
    // An empty VARIANT leaves the choice of type to the control. Without named values it answers
    // with the index as VT_I4.
    VARIANT read;
    VariantInit(&read);
    combo->GetValue(&read);
    EXPECT_EQ(read.vt, VT_I4);
    EXPECT_EQ(read.lVal, 1);

    // With named values, a true VT_BOOL picks the name of 1.
    combo->ResetContent();
    Name(combo, L"No", 0);
    Name(combo, L"Yes", 1);
    // Starting on No makes the next call a real change; if true were taken for the wrong item, the
    // result or the selected text would show it.
    combo->SetCurSel(0);
    EXPECT_TRUE(combo->SetValue(&on));
    EXPECT_EQ(combo->GetLBText(combo->GetCurSel()), CString(L"Yes"));

    // A text "2" is the item named "2", and the caller's text stays a text.
    combo->RemoveExtraProperty(nullptr);
    EXPECT_EQ(combo->GetCount(), 0);
    Name(combo, L"A", 7);
    Name(combo, L"2", 9);
    // The text "2" could also be read as a number. The name is matched first, so the second item
    // is selected and its value 9 is read back; as an index, 2 would lie past the two items.
    TextVar two(L"2");
    EXPECT_TRUE(combo->SetValue(&two.v));
    EXPECT_EQ(combo->GetLBText(combo->GetCurSel()), CString(L"2"));
    EXPECT_EQ(two.v.vt, VT_BSTR);
    EXPECT_EQ(TextOf(two.v), L"2");
    VARIANT nine = VarI4(0);
    combo->GetValue(&nine);
    EXPECT_EQ(nine.lVal, 9);
}

TEST_F(ComboTest, BadInputChangesNothing)
{
    CKqComboBox* combo = MakeCombo();
    ASSERT_NE(combo, nullptr);
    // No named values and no items: nothing to select by text or index.
    TextVar none(L"Anything");
    EXPECT_FALSE(combo->SetValue(&none.v));
    VARIANT zero = VarI4(0);
    EXPECT_FALSE(combo->SetValue(&zero));
    Name(combo, L"Low", 0);
    Name(combo, L"High", 10);
    combo->SetCurSel(1);
    // The number 7 is neither one of the values 0 and 10 nor an index below 2, so both lookups
    // fail and the selection stays at 1.
    VARIANT past = VarI4(7);
    EXPECT_FALSE(combo->SetValue(&past));
    EXPECT_EQ(combo->GetCurSel(), 1);
    // An index past the end reports KQ_CB_ERR and keeps the old selection, where the system's
    // combo box would clear it.
    EXPECT_EQ(combo->SetCurSel(5), KQ_CB_ERR);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(combo->DeleteString(9), KQ_CB_ERR);
    EXPECT_EQ(combo->GetCount(), 2);
    // A null pointer is refused, while a valid VARIANT of type VT_EMPTY, as below, is a request to
    // clear the selection.
    EXPECT_FALSE(combo->SetValue(nullptr));
    // An empty value clears the selection.
    VARIANT empty;
    VariantInit(&empty);
    EXPECT_TRUE(combo->SetValue(&empty));
    EXPECT_EQ(combo->GetCurSel(), -1);
}

TEST_F(ComboTest, AnEditableComboAnswersTypedTextAndNotifiesOncePerEdit)
{
    CKqComboBox* combo = MakeCombo(KQ_CBS_DROPDOWN);
    ASSERT_NE(combo, nullptr);
    combo->AddString(L"One");
    // The dialog has to be shown before the edit is asked for, because the control looks for its
    // edit child at that moment.
    m_dialog->show();
    QLineEdit* line = combo->Combo()->lineEdit();
    ASSERT_NE(line, nullptr);
    // The edit child is found at the first show and is a skinned edit.
    EXPECT_EQ(KQCtl_ComboGetEditCtrl(combo->GetCtlWindow()), KQCtlFindWindow(line));
    EXPECT_NE(KQCtlQueryControl(KQCtlFindWindow(line), IID_IKQEdit), nullptr);
    // For a combo of 120 by 24 this gives an edit 96 wide and 14 high at (5, 4).
    EXPECT_EQ(line->geometry(), QRect(5, 4, 120 - 24, 24 - 10));

    // Creating and showing the combo may have sent messages already, so the count starts afresh
    // here. One key press and two focus losses must add up to a single notification.
    m_messages.clear();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QApplication::sendEvent(line, &key);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(line, &out);
    QApplication::sendEvent(line, &out); // no typing since: no notification
    EXPECT_EQ(NotifyCodes().size(), 1u);
    // With no item selected, GetValue has to fall back on the text of the edit line. The empty
    // VARIANT then comes back as a BSTR, which the test must free with VariantClear.
    combo->Combo()->setCurrentIndex(-1);
    line->setText(QStringLiteral("typed"));
    VARIANT read;
    VariantInit(&read);
    EXPECT_TRUE(combo->GetValue(&read));
    EXPECT_EQ(TextOf(read), L"typed");
    VariantClear(&read);
}

TEST_F(ComboTest, TheExportsFindAndReplaceTheParts)
{
    CKqComboBox* combo = MakeCombo(KQ_CBS_DROPDOWN);
    ASSERT_NE(combo, nullptr);
    HWND window = combo->GetCtlWindow();
    // No list has been dropped yet, so there is no handle to report.
    EXPECT_EQ(KQCtl_ComboGetDropDownCtrl(window), nullptr);
    // A child of the dialog on the stack is fine here: it is destroyed at the end of the test,
    // before the fixture's dialog, and takes itself off its parent's list of children.
    QWidget other(m_dialog.get());
    HWND stand = KQCtlWindowFromWidget(&other);
    EXPECT_EQ(KQCtl_ComboSetEditCtrl(window, stand), S_OK);
    EXPECT_EQ(KQCtl_ComboGetEditCtrl(window), stand);
    EXPECT_EQ(KQCtl_ComboSetDropDownCtrl(window, stand), S_OK);
    EXPECT_EQ(KQCtl_ComboGetDropDownCtrl(window), stand);
    // The setters only store the handle: nothing is shown or moved.
    EXPECT_FALSE(other.isVisible());
    EXPECT_EQ(other.parentWidget(), m_dialog.get());
    // Any other window: nothing found, nothing stored.
    EXPECT_EQ(KQCtl_ComboGetEditCtrl(m_dialogWindow), nullptr);
    EXPECT_EQ(KQCtl_ComboSetEditCtrl(m_dialogWindow, stand), E_INVALIDARG);
    EXPECT_EQ(KQCtl_ComboGetDropDownCtrl(nullptr), nullptr);
}

// The pixel (60, 10) lies inside the text rectangle, so the skin colours are checked while the
// combo has no items. Text is added only for the last part.
TEST_F(ComboTest, TheFaceShowsTheStateAndTheSelectedText)
{
    CKqComboBox* combo = MakeCombo();
    ASSERT_NE(combo, nullptr);
    m_dialog->show();
    QWidget* widget = combo->GetWidget();
    QImage face = widget->grab().toImage();
    EXPECT_EQ(QColor(face.pixel(60, 10)), QColor(70, 70, 72));      // state 0, the stretched middle
    EXPECT_LT(qRed(face.pixel(2, 10)), 60); // the fixed, darker left end
    EXPECT_EQ(QColor(face.pixel(60, 22)), QColor(171, 168, 166));   // below the skin: the background
    combo->SetHot(TRUE);
    EXPECT_EQ(combo->FaceState(), 2);
    // The hot state is taken back first, so that the colour read next comes from the disabled
    // state alone.
    combo->SetHot(FALSE);
    widget->setEnabled(false);
    face = widget->grab().toImage();
    EXPECT_EQ(QColor(face.pixel(60, 10)), QColor(120, 120, 120));
    widget->setEnabled(true);

    // The selected text is drawn light in the text rectangle.
    combo->AddString(L"WWWWWWWW");
    combo->SetCurSel(0);
    face = widget->grab().toImage();
    // The skin behind the text has a red value of 70 or less, so pixels above 150 belong to the
    // glyphs. The low limit of 10 leaves room for different fonts and smoothing.
    int light = 0;
    for (int y = 4; y < 21; ++y)
        for (int x = 8; x < 95; ++x)
            if (qRed(face.pixel(x, y)) > 150)
                ++light;
    EXPECT_GT(light, 10);
}

// The first combo is made while the handler is not set: it draws itself and loses the border
// style. The second is made after the handler answers 4 to message 0x0087: it gets KQCTLS_NOUI and
// keeps its border. The order of these steps is therefore the test itself.
TEST_F(ComboTest, ADialogThatHandlesItsCodesKeepsTheSystemLook)
{
    constexpr DWORD border = 0x00800000;
    CKqComboBox* plain = MakeCombo(KQ_CBS_DROPDOWNLIST | border);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetCtlStyle() & KQCTLS_NOUI, 0u);
    EXPECT_EQ(KQCtlGetWindowStyle(plain->GetCtlWindow()) & border, 0u);
    m_handler = [](UINT message, WPARAM, LPARAM) -> LRESULT { return message == 0x0087 ? 4 : 0; };
    CKqComboBox* system = MakeCombo(KQ_CBS_DROPDOWNLIST | border);
    ASSERT_NE(system, nullptr);
    EXPECT_NE(system->GetCtlStyle() & KQCTLS_NOUI, 0u);
    EXPECT_NE(KQCtlGetWindowStyle(system->GetCtlWindow()) & border, 0u);
    // Owner-drawn combos are not taken over.
    KQCTLCREATESTRUCT ownerDrawn{L"", L"combobox", KQ_CBS_DROPDOWNLIST | 0x10, 0, nullptr, 0};
    // The window handle is null, so the refusal has to come from the create structure, here from
    // the style bit 0x10.
    EXPECT_FALSE(plain->AcceptWindow(nullptr, &ownerDrawn));
}

// Passing TRUE to DrawFace leaves out the selected text. The same item that gives light pixels on
// the ordinary face must leave no trace here.
TEST_F(ComboTest, APrintedFaceHasNoText)
{
    CKqComboBox* combo = MakeCombo();
    ASSERT_NE(combo, nullptr);
    combo->AddString(L"WWWWWWWW");
    combo->SetCurSel(0);
    QImage printed(120, 24, QImage::Format_RGB32);
    // Black differs from the expected 70, 70, 72, so a pixel that was not painted at all fails
    // too.
    printed.fill(Qt::black);
    {
        // The painter must end before the image is read; the inner block sees to that.
        QPainter painter(&printed);
        combo->DrawFace(painter, TRUE);
    }
    // This area of 80 by 16 pixels lies within the text rectangle. ASSERT stops at the first wrong
    // pixel and so avoids up to 1280 failure messages.
    for (int y = 4; y < 20; ++y)
        for (int x = 10; x < 90; ++x)
            ASSERT_EQ(QColor(printed.pixel(x, y)), QColor(70, 70, 72)) << x << "," << y;
}

// The placement is a plain calculation on numbers, so it needs no window and no fixture. The order
// of choice is: the selected item over the combo, else the whole list below or above, else the
// side with more room, cut to whole rows.
TEST(ComboPlacement, TheListOpensOverBelowOrAboveTheCombo)
{
    // The list is count * 16 + 2 high, the 2 being its borders: 30 items give 482. Laid over the
    // combo, its top is comboTop - selected * 16, so 500 - 20 * 16 = 180. Its plain width is 76,
    // the combo's 100 less 24, starting 5 pixels in.
    struct Case {
        LONG comboTop;
        int count;
        int selected;
        LONG screenHeight;
        RECT expected;
    };
    // A combo 100 wide and 20 high at x 100; items 16 high; borders 1.
    const Case cases[] = {
        // The selected item lies over the combo.
        {500, 30, 20, 1000, {105, 500 - 320, 181, 500 - 320 + 482}},
        // Near the top: below the combo, trimmed to whole items, one scroll bar wider.
        {100, 30, 20, 400, {105 - 16, 120, 181, 120 + 482 - 13 * 16}},
        // Near the bottom: above the combo.
        {900, 10, 0, 1000, {105, 900 - 162, 181, 900}},
        // Above the combo and cut at the top of the screen.
        {150, 20, 0, 300, {105 - 16, 150 - 322 + 11 * 16, 181, 150}},
    };
    // In the second case the list would end at 602 on a screen 400 high; taking off 13 rows, 208
    // pixels, brings it to 394. In the fourth there are 150 pixels above the combo and 130 below,
    // so it goes above; its top of -172 plus 11 rows becomes 4. A cut list needs a scroll bar and
    // grows 16 to the left.
    for (const Case& c : cases) {
        KQCOMBOLISTPLACE place{};
        place.combo = RECT{100, c.comboTop, 200, c.comboTop + 20};
        place.itemHeight = 16;
        place.itemCount = c.count;
        place.selected = c.selected;
        // A text of 30 is too narrow to matter: with 6 pixels added it stays under the plain width
        // of 76.
        place.widestText = 30;
        place.screen = SIZE{1000, c.screenHeight};
        place.border = 1;
        place.scrollWidth = 16;
        const RECT rc = KQCtlPlaceComboList(place);
        EXPECT_EQ(rc.left, c.expected.left) << c.comboTop;
        EXPECT_EQ(rc.top, c.expected.top) << c.comboTop;
        EXPECT_EQ(rc.right, c.expected.right) << c.comboTop;
        EXPECT_EQ(rc.bottom, c.expected.bottom) << c.comboTop;
        // Whatever the side and the trimming, the list may not leave the screen at the top or the
        // bottom.
        EXPECT_GE(rc.top, 0);
        EXPECT_LE(rc.bottom, c.screenHeight);
    }
    // A wide text widens the list to the left; the screen's edges hold it.
    KQCOMBOLISTPLACE wide{};
    wide.combo = RECT{0, 100, 100, 120};
    wide.itemHeight = 16;
    wide.itemCount = 2;
    wide.widestText = 200;
    wide.screen = SIZE{1000, 1000};
    wide.border = 1;
    const RECT rc = KQCtlPlaceComboList(wide);
    // The width is the text's 200 plus 6. With the right edge 19 pixels inside the combo, at 81,
    // the list would begin at -125, so it is moved to 0 and keeps its full width instead of being
    // cut.
    EXPECT_EQ(rc.left, 0);
    EXPECT_EQ(rc.right - rc.left, 206);
    // No items and no height still give one row.
    wide.itemCount = 0;
    wide.itemHeight = 0;
    const RECT one = KQCtlPlaceComboList(wide);
    // A count and a row height of 0 are both raised to 1, which leaves one pixel of row and the
    // two borders.
    EXPECT_EQ(one.bottom - one.top, 1 + 2);
}

TEST_F(ComboTest, TheDropDownListIsPlacedOnTheGivenScreen)
{
    CKqComboBox* combo = MakeCombo();
    ASSERT_NE(combo, nullptr);
    for (int i = 0; i < 5; ++i)
        combo->AddString((L"Item " + std::to_wstring(i)).c_str());
    // Laid over the combo, the last item would put four rows above it. With the dialog at the top
    // of the screen there is no room for them, so the list has to open below.
    combo->SetCurSel(4);
    m_dialog->move(0, 0);
    m_dialog->show();
    // The size is static and so shared by all combos. It must be set before the list drops and
    // emptied at the end, or later tests would place their lists on a screen of 800 by 60.
    CKqComboBox::SetScreenSizeForPlacement(SIZE{800, 60});
    combo->ShowDropDown(TRUE);
    EXPECT_TRUE(combo->GetDroppedState());
    EXPECT_EQ(combo->FaceState(), 1);
    HWND list = KQCtl_ComboGetDropDownCtrl(combo->GetCtlWindow());
    ASSERT_NE(list, nullptr);
    QWidget* popup = KQCtlWidgetFromWindow(list);
    ASSERT_NE(popup, nullptr);
    // Too low a screen for the list below: trimmed to fit above the bottom edge.
    const QPoint at = combo->GetWidget()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(popup->geometry().top(), at.y() + 24);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to compare it with the
    // screen height.
    EXPECT_LE(popup->geometry().bottom() + 1, 60);
    combo->ShowDropDown(FALSE);
    EXPECT_FALSE(combo->GetDroppedState());
    CKqComboBox::SetScreenSizeForPlacement(SIZE{});
}

// The list box --------------------------------------------------------------------

class ListBoxTest : public ControlTest {
protected:
    // Unlike MakeCombo, this takes over an existing QListWidget. The call is not forced, so the
    // window has to qualify by its class name, which must be set beforehand. The dialog is the
    // widget's parent and deletes it.
    CKqListBox* MakeList(DWORD exStyle = 0)
    {
        auto* widget = new QListWidget(m_dialog.get());
        widget->resize(80, 90);
        HWND window = KQCtlWindowFromWidget(widget);
        KQCtlSetClassName(window, L"listbox");
        KQCtlSetWindowStyle(window, KQ_WS_CHILD | KQ_WS_VISIBLE);
        KQCtlSetDlgCtrlID(window, 41);
        KQCTLCREATESTRUCT create{L"", L"listbox", KQ_WS_CHILD | KQ_WS_VISIBLE, exStyle, m_dialogWindow, 41};
        // EXPECT is used because ASSERT cannot stand in a function that returns a value; a failed
        // takeover shows up again as a null result.
        EXPECT_TRUE(KQCtlSubclassThis(window, &create, FALSE, nullptr));
        return dynamic_cast<CKqListBox*>(Control(window));
    }
};

TEST_F(ListBoxTest, ExtraPropertiesAreItemsAndValuesByNameTextOrIndex)
{
    CKqListBox* list = MakeList();
    ASSERT_NE(list, nullptr);
    for (auto [name, value] : {std::pair{L"Low", 0}, std::pair{L"Mid", 5}, std::pair{L"High", 10}}) {
        VARIANT v = VarI4(value);
        list->SetExtraProperty(name, &v);
    }
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetText(1), CString(L"Mid"));
    // A double is matched against the named values too: 5.0 selects Mid, the item with the value
    // 5.
    VARIANT five = Var(5.0);
    EXPECT_TRUE(list->SetValue(&five));
    EXPECT_EQ(list->GetCurSel(), 1);
    VARIANT read = VarI4(0);
    list->GetValue(&read);
    EXPECT_EQ(read.lVal, 5);
    TextVar high(L"high");
    EXPECT_FALSE(list->SetValue(&high.v));
    EXPECT_EQ(list->GetCurSel(), 1);
    // With names 0, 5 and 10 and indexes 0 to 2, the number 3 fits neither. Below, with four plain
    // items, the same number is a valid index.
    VARIANT past = VarI4(3);
    EXPECT_FALSE(list->SetValue(&past));
    EXPECT_EQ(list->GetCurSel(), 1);

    list->RemoveExtraProperty(nullptr);
    EXPECT_EQ(list->GetCount(), 0);
    for (LPCWSTR item : {L"a", L"b", L"c", L"d"})
        list->AddString(item);
    // The 0 put in beforehand would look like the first item; the call must replace it with -1 for
    // no selection.
    VARIANT none = VarI4(0);
    list->GetValue(&none);
    EXPECT_EQ(none.lVal, -1);
    VARIANT three = VarI4(3);
    EXPECT_TRUE(list->SetValue(&three));
    EXPECT_EQ(list->GetCurSel(), 3);
    TextVar asText(L"");
    list->GetValue(&asText.v);
    EXPECT_EQ(TextOf(asText.v), L"d");
    VARIANT asIndex = VarI4(0);
    list->GetValue(&asIndex);
    EXPECT_EQ(asIndex.lVal, 3);
    EXPECT_EQ(KQCtlSendMessage(list->GetCtlWindow(), KQ_LB_GETCURSEL, 0, 0), 3);
}

TEST_F(ListBoxTest, DblClkNotifyMovesTheNotificationToTheDoubleClick)
{
    CKqListBox* list = MakeList();
    ASSERT_NE(list, nullptr);
    for (LPCWSTR item : {L"a", L"b"})
        list->AddString(item);
    m_dialog->show();
    QListWidget* widget = list->List();
    m_messages.clear();
    widget->setCurrentRow(1); // as a click does
    EXPECT_EQ(NotifyCodes().size(), 1u);

    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    EXPECT_TRUE(SUCCEEDED(list->SetCtlProperty(L"dblclknotify", -1, &on)));
    EXPECT_TRUE(list->m_bDblClkNotify);
    m_messages.clear();
    // Row 0 becomes current without a notification, now that the option is on. It also means that
    // the clicks below do not change the selection, so the one code can come only from the double
    // click.
    widget->setCurrentRow(0);
    EXPECT_TRUE(NotifyCodes().empty());
    // visualItemRect gives viewport coordinates, which is why the events go to the viewport and
    // not to the list widget. The dialog was shown earlier so that the items are laid out.
    const QPoint at = widget->visualItemRect(widget->item(0)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, widget->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // This is the order in which Qt reports a double click: press, release, double click, release.
    // The whole sequence must give one notification, not one for each click.
    QApplication::sendEvent(widget->viewport(), &press);
    QApplication::sendEvent(widget->viewport(), &release);
    QApplication::sendEvent(widget->viewport(), &twice);
    QApplication::sendEvent(widget->viewport(), &release);
    EXPECT_EQ(NotifyCodes().size(), 1u);
}

TEST_F(ListBoxTest, TheFieldFollowsTheEnabledStateAndALeftScrollBarDropsTheFocus)
{
    CKqListBox* list = MakeList(KQ_WS_EX_LEFTSCROLLBAR);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->m_bKeepsFocus);
    m_dialog->show();
    QImage face = list->List()->viewport()->grab().toImage();
    // The list has no items, so this pixel shows the bare field.
    EXPECT_EQ(QColor(face.pixel(40, 60)), QColor(54, 51, 51));
    list->List()->setEnabled(false);
    EXPECT_EQ(list->FieldColour(), RGB(123, 120, 119));
    face = list->List()->viewport()->grab().toImage();
    EXPECT_EQ(QColor(face.pixel(40, 60)), QColor(123, 120, 119));
    // The second list differs in its extended style only, so the left scroll bar is what drops the
    // focus.
    EXPECT_TRUE(MakeList()->m_bKeepsFocus);
}

} // namespace
