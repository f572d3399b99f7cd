// The RGB control: number formats, rows by type, positions, packed colours,
// drags (Ctrl for all rows, Shift at a quarter), the in-place editor, the
// component faces and the small sizes that draw and take nothing.
#include "colour_test_support.h"

#include <wickel/rgb_ctrl.h>

#include <QLineEdit>

namespace {

using namespace colour_test;

// Each test makes one control with MakeRGB and then works on it from two sides: through the
// interfaces of m_window, and through the rows of the object itself, which show the stored values
// and the layout. Rows are numbered from 0, and Scrubs pairs each code with its row.
class RGBCtrlTest : public ColourTest {
protected:
    // Keeps the window in m_window, which the interface queries need, so it must run before Face.
    // The pointer is null if the window is not an RGB control.
    CKQRGBCtrl* MakeRGB(LPCWSTR text, int w = 200, int h = 70)
    {
        m_window = MakeSized(L"kqRGBctrl2", text, w, h, 11);
        return dynamic_cast<CKQRGBCtrl*>(Control(m_window));
    }
    IKQRGBControl* Face() { return FaceOf<IKQRGBControl>(m_window, IID_IKQRGBControl); }
    // The change, begin and end codes with their rows.
    std::vector<std::pair<LPARAM, LPARAM>> Scrubs() const
    {
        // Other codes are dropped, so the first and last entries after a drag are its begin and
        // its end.
        std::vector<std::pair<LPARAM, LPARAM>> out;
        for (const auto& n : CompNotifications())
            if (n.first == KQCTLN_CHANGED || n.first == KQCTLN_BEGINSCRUB || n.first == KQCTLN_ENDSCRUB)
                out.push_back(n);
        return out;
    }
    HWND m_window = nullptr;
};

TEST_F(RGBCtrlTest, NumbersShowInTheFormatAndItsFlags)
{
    CKQRGBCtrl* c = MakeRGB(L"");
    ASSERT_NE(c, nullptr);
    // Without any setting a number has a width of 3 and 3 decimals.
    EXPECT_EQ(std::wstring(c->FormatString()), L"%-3.3f");
    EXPECT_EQ(std::wstring(c->FormatValue(0.5)), L"0.500");
    // The format string does not tell the whole result. The plus sign is not part of it: 0.5 gets
    // one and 0.0 gets none. "No decimals" overrides the 3 decimals asked for and rounds, so 0.75
    // becomes "1". The blanks that pad 1.25 to a width of 8 are cut off again.
    const struct {
        int digits, decimals;
        DWORD flags;
        double value;
        const wchar_t* format;
        const wchar_t* text;
    } cases[] = {{8, 2, 0, 1.25, L"%-8.2f", L"1.25"},        // trailing blanks trimmed
                 {5, 3, KQRGBF_ZERO, 0.5, L"%-05.3f", L"0.500"}, // "0" has no effect next to "-"
                 {3, 3, KQRGBF_PLUS, 0.5, L"%-3.3f", L"+0.500"},
                 {3, 3, KQRGBF_PLUS, 0.0, L"%-3.3f", L"0.000"},
                 {3, 3, KQRGBF_NODECIMALS, 0.75, L"%-3.0f", L"1"},
                 {3, 0, 0, 200.0, L"%-3.0f", L"200"}};
    for (const auto& k : cases) {
        // All cases use the same control, and each call replaces the digits, decimals and flags
        // together, so nothing carries over from the case before.
        ASSERT_EQ(Face()->SetFormat(k.digits, k.decimals, k.flags), S_OK);
        EXPECT_EQ(std::wstring(c->FormatString()), k.format);
        EXPECT_EQ(std::wstring(c->FormatValue(k.value)), k.text) << k.format;
    }
}

TEST_F(RGBCtrlTest, TheTypeSetsTheRowsAndTheLayoutFollowsTheFormula)
{
    CKQRGBCtrl* c = MakeRGB(L";type=1");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->RowCount(), 4);
    const CRGBChannelRow& r0 = c->Row(0);
    EXPECT_EQ(r0.m_rcBox.left, 27);
    EXPECT_EQ(r0.m_rcBox.top, 8);
    // The rows stand 14 pixels apart, 8 and then 22.
    EXPECT_EQ(c->Row(1).m_rcBox.top, 22);
    EXPECT_EQ(r0.m_rcBar.left, r0.m_rcBox.right + 3);
    EXPECT_EQ(r0.m_rcBar.right, 195);
    // Position = (int)((v - min) x 100 / (max - min) x width / 100).
    const int width = r0.BarWidth();
    // The fraction is dropped once, at the end: with a width of 101, 0.5 gives 50 x 101 / 100 =
    // 50.5 and so position 50.
    EXPECT_EQ(r0.PositionOf(0.5), static_cast<int>(0.5 * 100 / 1.0 * width / 100));
    EXPECT_DOUBLE_EQ(r0.ValueAt(width), 1.0);
    TextVar single(L"2");
    IKQControlUI* ui = FaceOf<IKQControlUI>(m_window, IID_IKQControlUI);
    // The property takes the type as text. The change applies at once: the row count, the colour
    // of the bar and the place of the box are all new without making the control again.
    ui->SetProperty(&KQRGBPROP_Type, &single.v);
    EXPECT_EQ(c->RowCount(), 1);
    EXPECT_EQ(c->Row(0).m_barColour, 0xC6C6C6u);
    EXPECT_EQ(c->Row(0).m_rcBox.left, 18);
    EXPECT_EQ(c->Row(0).m_rcBox.top, 3);
    // Equal bounds put the bar at 0.
    CRGBChannelRow flat = c->Row(1);
    // This is a copy, so the control's own row keeps its range. Equal bounds would make the
    // formula divide by zero.
    flat.m_dMin = flat.m_dMax = 0.3;
    EXPECT_EQ(flat.PositionOf(0.9), 0);
}

TEST_F(RGBCtrlTest, RowsPaintTheirBarsAndValueBoxes)
{
    CKQRGBCtrl* c = MakeRGB(L"");
    ASSERT_NE(c, nullptr);
    VARIANT v = Var(0.25);
    Face()->SetCompValue(0, &v);
    const QImage image = c->Render();
    const CRGBChannelRow& r = c->Row(0);
    const int filled = r.PositionOf(0.25);
    const int y = (r.m_rcBar.top + r.m_rcBar.bottom) / 2;
    // One pixel into the bar is filled and two pixels past the filled part is background. The gap
    // keeps the check off the edge between them.
    EXPECT_EQ(QColor(image.pixel(r.m_rcBar.left + 1, y)), QColor(156, 51, 51));
    EXPECT_EQ(QColor(image.pixel(r.m_rcBar.left + filled + 2, y)), QColor(48, 46, 44));
    // The corner of the value box has the same colour as the filled part of the row's bar.
    EXPECT_EQ(QColor(image.pixel(r.m_rcBox.left, r.m_rcBox.top)), QColor(156, 51, 51));
    // The alpha row is not drawn with three rows.
    EXPECT_NE(QColor(image.pixel(c->Row(3).m_rcBar.left + 1, c->Row(3).m_rcBar.top + 3)), QColor(209, 209, 209));
}

TEST_F(RGBCtrlTest, PackedColoursInAndOut)
{
    CKQRGBCtrl* c = MakeRGB(L"");
    ASSERT_NE(c, nullptr);
    VARIANT packed = VarI4(0);
    Face()->GetValue(&packed);
    // 0.5 x 255 is 127.5, cut to 127 or 0x7F in each of the four bytes. The alpha byte is there
    // even though three rows are shown.
    EXPECT_EQ(static_cast<DWORD>(packed.lVal), 0x7F7F7F7Fu); // 0.5 x 255 truncated, alpha too
    // Row 0 is the lowest byte and row 3 the highest. 0x80FF0000 therefore sets rows 0 and 1 to 0,
    // row 2 to 1 and row 3 to 128 / 255.
    VARIANT in = VarI4(static_cast<LONG>(0x80FF0000u));
    Face()->SetValue(&in);
    EXPECT_EQ(c->Row(0).m_dValue, 0.0);
    EXPECT_EQ(c->Row(2).m_dValue, 1.0);
    EXPECT_DOUBLE_EQ(c->Row(3).m_dValue, 128 / 255.0);
    VARIANT v = Var(0.999);
    Face()->SetCompValue(1, &v);
    packed = VarI4(0);
    Face()->GetValue(&packed);
    // 0.999 x 255 is 254.7 and is cut to 254, not rounded up to 255. The shift by 8 picks row 1.
    EXPECT_EQ((static_cast<DWORD>(packed.lVal) >> 8) & 0xFF, 254u);
    // Out-of-range values pack without wrapping.
    VARIANT over = Var(1.2), under = Var(-0.1);
    Face()->SetCompValue(0, &over);
    Face()->SetCompValue(1, &under);
    packed = VarI4(0);
    Face()->GetValue(&packed);
    // 1.2 packs as 0xFF and -0.1 as 0x00. Without the limit a value could spill into the byte of
    // the next row.
    EXPECT_EQ(static_cast<DWORD>(packed.lVal) & 0xFFFF, 0x00FFu);
    // A double comes back rounded to the decimals.
    VARIANT fine = Var(0.123456);
    Face()->SetCompValue(2, &fine);
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_R8;
    Face()->GetCompValue(2, &out);
    EXPECT_DOUBLE_EQ(out.dblVal, 0.123);
    // Valid rows are 0 to 3 whatever the number shown, so 4 and -1 fail.
    EXPECT_EQ(Face()->SetCompValue(4, &fine), E_FAIL);
    EXPECT_EQ(Face()->GetCompValue(-1, &out), E_FAIL);
    int current = -1;
    Face()->GetCurrentComp(&current);
    // Row 2 was the last one set with success; the two failed calls after it did not move the
    // current row.
    EXPECT_EQ(current, 2);
    // The plain control face is the RGB face; the component face forwards.
    EXPECT_EQ(static_cast<void*>(FaceOf<IKQControl>(m_window, IID_IKQControl)), static_cast<void*>(Face()));
    IKQControlComp* comp = FaceOf<IKQControlComp>(m_window, IID_IKQControlComp);
    ASSERT_NE(comp, nullptr);
    // The E_FAIL shows that the call reached the RGB control and was turned down for its row. An
    // operation that is not offered answers E_NOTIMPL, as the next line shows.
    EXPECT_EQ(comp->SetCompValue(7, &fine), E_FAIL);
    EXPECT_EQ(comp->CompReserved2(0, &out), E_NOTIMPL);
    VARIANT low = Var(0), high = Var(255);
    // The range belongs to a single row, so row 1 can run from 0 to 255 while the others keep
    // theirs.
    EXPECT_EQ(comp->SetCompRange(1, &low, &high), S_OK);
    EXPECT_EQ(c->Row(1).m_dMax, 255.0);
    VARIANT gl, gh;
    VariantInit(&gl);
    VariantInit(&gh);
    comp->GetCompRange(1, &gl, &gh);
    EXPECT_EQ(gh.dblVal, 255.0);
    // An empty value makes the row undefined.
    VARIANT empty;
    VariantInit(&empty);
    Face()->SetCompValue(1, &empty);
    EXPECT_TRUE(c->Row(1).m_bUndefined);
    // An undefined row also gets another text colour, so the state can be seen.
    EXPECT_EQ(c->Row(1).m_textColour, 0x80C080u);
}

// A property page asks a control for its faces by the same identifiers and reaches the
// control's own value, component and property operations through them.
TEST_F(RGBCtrlTest, ThePagesFacesReachTheControlsOwnOperations)
{
    CKQRGBCtrl* c = MakeRGB(L"");
    ASSERT_NE(c, nullptr);
    // Three separate interfaces onto one control. The checks write through one and read back from
    // the rows, or through another interface, to show that they share the same state.
    auto* value = FaceOf<IKQControlValue>(m_window, IID_IKQControlValue);
    auto* component = FaceOf<IKQControlComponentValue>(m_window, IID_IKQControlComponentValue);
    auto* properties = FaceOf<IKQControlProperties>(m_window, IID_IKQControlProperties);
    ASSERT_TRUE(value && component && properties);
    VARIANT in = VarI4(static_cast<LONG>(0x80FF0000u));
    EXPECT_TRUE(SUCCEEDED(value->SetValue(&in)));
    EXPECT_EQ(c->Row(0).m_dValue, 0.0);
    EXPECT_EQ(c->Row(2).m_dValue, 1.0);
    VARIANT packed = VarI4(0);
    EXPECT_TRUE(SUCCEEDED(value->GetValue(&packed)));
    // The colour comes back whole: 0x80 was stored as 128 / 255, and times 255 that is 128 again,
    // so the cut to a whole number loses nothing here.
    EXPECT_EQ(static_cast<DWORD>(packed.lVal), 0x80FF0000u);
    VARIANT half = Var(0.5);
    EXPECT_TRUE(SUCCEEDED(component->SetValue(1, &half)));
    EXPECT_EQ(c->Row(1).m_dValue, 0.5);
    VARIANT row = Var(0);
    EXPECT_TRUE(SUCCEEDED(component->GetValue(2, &row)));
    EXPECT_EQ(row.dblVal, 1.0);
    VARIANT decimals = VarI4(1);
    EXPECT_TRUE(SUCCEEDED(properties->SetProperty(KQRGBPROP_Decimals, &decimals)));
    VARIANT shown = VarI4(0);
    // Written through one interface and read through the other, so both must reach the same
    // setting. This one takes the address of the property key, the other takes the key itself.
    ASSERT_TRUE(SUCCEEDED(FaceOf<IKQControlUI>(m_window, IID_IKQControlUI)->GetProperty(&KQRGBPROP_Decimals, &shown)));
    EXPECT_EQ(shown.lVal, 1);
    VARIANT read = VarI4(0);
    EXPECT_TRUE(SUCCEEDED(properties->GetProperty(KQRGBPROP_Decimals, &read)));
    EXPECT_EQ(read.lVal, 1);
}

TEST_F(RGBCtrlTest, ADragSetsTheValueAndCtrlMovesAllRowsShiftAQuarter)
{
    m_answer = 0; // the components come with "KQCTLNOTIFYCOMP"
    CKQRGBCtrl* c = MakeRGB(L"");
    ASSERT_NE(c, nullptr);
    QWidget* w = c->GetWidget();
    const RECT bar = c->Row(1).m_rcBar;
    const int y = bar.top + 3;
    Mouse(w, QEvent::MouseButtonPress, QPoint(bar.left + 20, y));
    EXPECT_TRUE(c->IsDragging());
    // A press on the bar moves the value to the pointer right away, before any move.
    EXPECT_DOUBLE_EQ(c->Row(1).m_dValue, c->Row(1).ValueAt(20));
    Mouse(w, QEvent::MouseMove, QPoint(bar.left + 40, y));
    EXPECT_DOUBLE_EQ(c->Row(1).m_dValue, c->Row(1).ValueAt(40));
    VARIANT ignored = Var(0.9);
    // The drag owns the value until it ends, so an update from the program can't pull the bar away
    // from under the pointer.
    c->SetValue(&ignored); // ignored while dragging
    EXPECT_DOUBLE_EQ(c->Row(1).m_dValue, c->Row(1).ValueAt(40));
    Key(w, QEvent::KeyPress, Qt::Key_Shift);
    Mouse(w, QEvent::MouseMove, QPoint(bar.left + 80, y), Qt::ShiftModifier);
    // The slow movement counts from where the value stood when Shift went down: 40 + (80 - 40) / 4
    // = 50. Counted from the press at 20 it would be 35. The key event is sent before the move for
    // this reason.
    EXPECT_DOUBLE_EQ(c->Row(1).m_dValue, c->Row(1).ValueAt(50)); // 40 pixels at a quarter
    Mouse(w, QEvent::MouseButtonRelease, QPoint(bar.left + 80, y));
    EXPECT_FALSE(c->IsDragging());
    auto scrubs = Scrubs();
    // How many changes a drag sends is left open. What must hold is begin first, then a change,
    // and end last, each with row 1.
    ASSERT_GE(scrubs.size(), 4u);
    EXPECT_EQ(scrubs.front(), std::make_pair(LPARAM(3), LPARAM(1)));
    EXPECT_EQ(scrubs[1], std::make_pair(LPARAM(0), LPARAM(1)));
    EXPECT_EQ(scrubs.back(), std::make_pair(LPARAM(4), LPARAM(1)));

    // Ctrl: every shown row moves by the same pixels.
    m_messages.clear();
    // Taken before the drag, because the expected places are counted from the old values.
    const double red = c->Row(0).m_dValue;
    const double blue = c->Row(2).m_dValue;
    const double alpha = c->Row(3).m_dValue;
    // Row 1 already stands at 50 from the first drag, so this press does not move it by itself.
    Mouse(w, QEvent::MouseButtonPress, QPoint(bar.left + 50, y), Qt::ControlModifier);
    Mouse(w, QEvent::MouseMove, QPoint(bar.left + 60, y), Qt::ControlModifier);
    Mouse(w, QEvent::MouseButtonRelease, QPoint(bar.left + 60, y), Qt::ControlModifier);
    // The linked rows are moved by 10 pixels from their own positions; they do not jump to the
    // pointer.
    EXPECT_DOUBLE_EQ(c->Row(0).m_dValue, c->Row(0).ValueAt(c->Row(0).PositionOf(red) + 10));
    EXPECT_DOUBLE_EQ(c->Row(2).m_dValue, c->Row(2).ValueAt(c->Row(2).PositionOf(blue) + 10));
    EXPECT_EQ(c->Row(3).m_dValue, alpha); // not shown, not linked
    int rowsChanged[4] = {0, 0, 0, 0};
    for (const auto& n : Scrubs())
        if (n.first == KQCTLN_CHANGED)
            ++rowsChanged[n.second];
    // One change is reported for each shown row, not a single one for the whole drag. The hidden
    // alpha row reports none.
    EXPECT_EQ(rowsChanged[0], 1);
    EXPECT_EQ(rowsChanged[1], 1);
    EXPECT_EQ(rowsChanged[2], 1);
    EXPECT_EQ(rowsChanged[3], 0);
}

TEST_F(RGBCtrlTest, LettingGoOfCtrlLeavesTheOtherRowsWhereTheyAre)
{
    CKQRGBCtrl* c = MakeRGB(L"");
    ASSERT_NE(c, nullptr);
    QWidget* w = c->GetWidget();
    const RECT bar = c->Row(0).m_rcBar;
    const int y = bar.top + 3;
    // The position green has before the drag. It is the base for the expected move.
    const int green = c->Row(1).PositionOf(c->Row(1).m_dValue);
    Mouse(w, QEvent::MouseButtonPress, QPoint(bar.left + 30, y), Qt::ControlModifier);
    Mouse(w, QEvent::MouseMove, QPoint(bar.left + 40, y), Qt::ControlModifier);
    const double moved = c->Row(1).m_dValue;
    // The press took row 0 to 30, but row 1 did not follow that jump. It moved by the 10 pixels
    // from 30 to 40.
    EXPECT_DOUBLE_EQ(moved, c->Row(1).ValueAt(green + 10));
    // No key event is sent here; the missing modifier on the move is what ends the link.
    Mouse(w, QEvent::MouseMove, QPoint(bar.left + 60, y)); // Ctrl let go
    Mouse(w, QEvent::MouseMove, QPoint(bar.left + 70, y));
    Mouse(w, QEvent::MouseButtonRelease, QPoint(bar.left + 70, y));
    EXPECT_DOUBLE_EQ(c->Row(1).m_dValue, moved);
    // The dragged row goes on following the pointer to 70 while row 1 stays where the link left
    // it.
    EXPECT_DOUBLE_EQ(c->Row(0).m_dValue, c->Row(0).ValueAt(70));
}

TEST_F(RGBCtrlTest, CancelModeRestoresTheValueTheDragBeganWith)
{
    CKQRGBCtrl* c = MakeRGB(L"");
    ASSERT_NE(c, nullptr);
    const RECT bar = c->Row(0).m_rcBar;
    Mouse(c->GetWidget(), QEvent::MouseButtonPress, QPoint(bar.left + 5, bar.top + 2));
    // Makes sure that the press did change the value, or the check for 0.5 after the cancel would
    // prove nothing.
    EXPECT_NE(c->Row(0).m_dValue, 0.5);
    KQCtlSendMessage(m_window, 0x001F, 0, 0);
    EXPECT_FALSE(c->IsDragging());
    EXPECT_EQ(c->Row(0).m_dValue, 0.5);
}

TEST_F(RGBCtrlTest, TheEditorTypesANumberClampedIntoTheRange)
{
    m_answer = 0;
    m_dialog->show();
    CKQRGBCtrl* c = MakeRGB(L"");
    ASSERT_NE(c, nullptr);
    const RECT box = c->Row(2).m_rcBox;
    // A press in the value box opens the editor, where a press on the bar would start a drag.
    Mouse(c->GetWidget(), QEvent::MouseButtonPress, QPoint(box.left + 2, box.top + 2));
    CNumbEdit* editor = c->Editor();
    ASSERT_NE(editor, nullptr);
    // The cast checks nothing and lets the test read the text and send keys as to any QLineEdit. A
    // null pointer stays null through it, so the later checks can come after the cast.
    auto* line = reinterpret_cast<QLineEdit*>(editor);
    EXPECT_EQ(line->text(), QStringLiteral("0.500"));
    line->selectAll();
    // The characters go in one by one as key events, because the editor turns down the letter as
    // it is typed. The setText calls further down put in a whole text without any keys.
    for (QChar ch : QStringLiteral("0.x25")) {
        QKeyEvent typed(QEvent::KeyPress, 0, {}, QString(ch));
        QApplication::sendEvent(line, &typed);
    }
    EXPECT_EQ(line->text(), QStringLiteral("0.25")); // the letter was dropped
    Key(line, QEvent::KeyPress, Qt::Key_Return);
    // Return closes the editor at once, so the old line pointer must not be used after this; each
    // new press fetches the editor again.
    EXPECT_EQ(c->Editor(), nullptr);
    EXPECT_EQ(c->Row(2).m_dValue, 0.25);
    bool notified = false;
    // The edit is reported like a drag, with the change code 0 and its row, 2.
    for (const auto& n : CompNotifications())
        notified |= n == std::make_pair(LPARAM(0), LPARAM(2));
    EXPECT_TRUE(notified);
    // 1.2 typed is clamped before use; Escape keeps the value.
    Mouse(c->GetWidget(), QEvent::MouseButtonPress, QPoint(box.left + 2, box.top + 2));
    line = reinterpret_cast<QLineEdit*>(c->Editor());
    ASSERT_NE(line, nullptr);
    line->setText(QStringLiteral("1.2"));
    // Escape drops the text, while Enter on the same 1.2 further down stores the upper bound 1.0.
    Key(line, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(c->Row(2).m_dValue, 0.25);
    Mouse(c->GetWidget(), QEvent::MouseButtonPress, QPoint(box.left + 2, box.top + 2));
    line = reinterpret_cast<QLineEdit*>(c->Editor());
    ASSERT_NE(line, nullptr);
    line->setText(QStringLiteral("1.2"));
    Key(line, QEvent::KeyPress, Qt::Key_Enter);
    EXPECT_EQ(c->Row(2).m_dValue, 1.0);
    Mouse(c->GetWidget(), QEvent::MouseButtonPress, QPoint(box.left + 2, box.top + 2));
    line = reinterpret_cast<QLineEdit*>(c->Editor());
    ASSERT_NE(line, nullptr);
    line->setText(QStringLiteral("-"));
    Key(line, QEvent::KeyPress, Qt::Key_Enter);
    EXPECT_EQ(c->Row(2).m_dValue, 1.0); // no number: nothing changes
    // Widgets given to deleteLater wait for an event loop, and none runs here. This carries out
    // the waiting deletions before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(RGBCtrlTest, ABarWithoutWidthDrawsAndTakesNothing)
{
    CKQRGBCtrl* c = MakeRGB(L"", 40, 70);
    ASSERT_NE(c, nullptr);
    // The width can be negative as well as 0 when the box takes up the room, so code that uses it
    // must test for both.
    EXPECT_LE(c->Row(0).BarWidth(), 0);
    EXPECT_FALSE(c->Render().isNull());
    const RECT bar = c->Row(0).m_rcBar;
    int row = -1;
    const POINT inBar{bar.left, bar.top + 2};
    // With no width the point may not count as part of the bar at all. The press is tried if it
    // does, and then it must not start a drag.
    if (c->HitTest(inBar, &row) == 2) {
        Mouse(c->GetWidget(), QEvent::MouseButtonPress, QPoint(inBar.x, inBar.y));
        EXPECT_FALSE(c->IsDragging());
    }
    EXPECT_EQ(c->Row(0).PositionOf(0.7), 0);
    // There is no width to divide by, so each position stands for the lower bound, 0.
    EXPECT_EQ(c->Row(0).ValueAt(10), 0.0);
}

} // namespace
