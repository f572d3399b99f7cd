// The palette control with its shared palette, and the 16-colour popup with
// its messages to the owner, keys and boxes.
#include "colour_test_support.h"

#include <wickel/colour_models.h>
#include <wickel/colour_popup.h>
#include <wickel/palette_ctrl.h>

#include <QPointer>

namespace {

using namespace colour_test;

// Exercises the palette control on its cells, scrolling and process-wide colours, and the
// 16-colour popup on the messages it sends its owner. Palettes share one stored table, so the
// fixture resets it before and after each test; the second reset follows the base clean-up, so
// nothing done there can leave a colour to the next test. The popup tests replace the colour
// dialog with a scripted answer and read results from the recorded window messages, where the
// colour travels in wParam.
class PaletteTest : public ColourTest {
protected:
    void SetUp() override
    {
        ColourTest::SetUp();
        KQCtlResetSharedPalette();
    }
    void TearDown() override
    {
        ColourTest::TearDown();
        KQCtlResetSharedPalette();
    }
    CPaletteCtrl* MakePalette(int height = 90)
    {
        HWND window = MakeSized(L"KqPaletteCtrl", L"", 280, height, 41);
        return dynamic_cast<CPaletteCtrl*>(Control(window));
    }
    // Cells are 16 wide and 18 high with 16 to a row, so column 3 of row 1 is centred on (56, 27)
    // and has index 19.
    static QPoint CellCentre(int column, int row) { return QPoint(column * 16 + 8, row * 18 + 9); }
};

// Greys rise by 17, so cell 15 is exactly white. In the rows below, saturation falls by a
// fourteenth per row, from 1 in row 1 through a half in row 8 to 0 in row 15. Hues are a
// seventeenth of the circle apart, so the last column stops short of red again.
TEST_F(PaletteTest, TheSharedPaletteHoldsGreysThenHuesLosingSaturation)
{
    const std::vector<COLORREF>& p = KQCtlSharedPalette();
    ASSERT_EQ(p.size(), 256u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[static_cast<std::size_t>(i)], static_cast<COLORREF>(i * 17) * 0x010101u) << i;
    EXPECT_EQ(p[16], 0x0000FFu); // row 1 starts at fully saturated red
    for (int r = 1; r < 16; ++r)
        for (int j = 0; j < 16; j += 5)
            EXPECT_EQ(p[static_cast<std::size_t>(r * 16 + j)],
                      HsvToColorref(j * 21.17647f / 360.0f, 1.0f - (r - 1) / 14.0f, 1.0f))
                << r << "," << j;
    EXPECT_EQ(p[15 * 16 + 7], 0xFFFFFFu); // row 15 is white
}

TEST_F(PaletteTest, AClickPicksTheCellPressedAndARightClickStores)
{
    CPaletteCtrl* c = MakePalette();
    ASSERT_NE(c, nullptr);
    // A height of 90 holds five rows of 18.
    EXPECT_EQ(c->VisibleRows(), 5);
    EXPECT_EQ(c->TotalRows(), 16);
    QWidget* w = c->GetWidget();
    // The cells are drawn: frames around each colour.
    const QImage image = c->Render();
    EXPECT_EQ(image.pixel(8, 9) & 0xFFFFFF, 0u);
    EXPECT_EQ(image.pixel(16 + 8, 9) & 0xFFFFFF, 0x111111u);
    // The image's pixels have red in the high byte while a COLORREF has it in the low one, so the
    // red of cell 16 is compared as a QColor and not with the palette's number.
    EXPECT_EQ(QColor(image.pixel(8, 18 + 9)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(128, 128, 128));
    // Right-clicking before any pick stores black.
    Mouse(w, QEvent::MouseButtonRelease, CellCentre(3, 1), {}, Qt::RightButton);
    EXPECT_EQ(c->Cells()[19], 0u);
    EXPECT_TRUE(NotifyCodes().empty());
    // Pressed on one cell, released elsewhere: the pressed one is picked.
    Mouse(w, QEvent::MouseButtonPress, CellCentre(0, 1));
    EXPECT_EQ(c->PressedCell(), 16);
    // The release lies far outside the control; the cell remembered at the press decides, and
    // exactly one change is sent.
    Mouse(w, QEvent::MouseButtonRelease, QPoint(500, 500));
    EXPECT_EQ(c->Colour(), 0x0000FFu);
    ASSERT_EQ(NotifyCodes().size(), 1u);
    EXPECT_EQ(NotifyCodes()[0], KQCTLN_CHANGED);
    EXPECT_EQ(c->PressedCell(), -1);
    Mouse(w, QEvent::MouseButtonRelease, CellCentre(5, 0), {}, Qt::RightButton);
    EXPECT_EQ(c->Cells()[5], 0x0000FFu);
    // Sixteen columns end at x = 256, so 258 hits no cell although the control is 280 wide.
    EXPECT_EQ(c->IndexOf(POINT{16 * 16 + 2, 5}), -1);
}

TEST_F(PaletteTest, StoredColoursReachLaterPalettesAndSurviveAnotherClosing)
{
    CPaletteCtrl* first = MakePalette();
    CPaletteCtrl* second = MakePalette();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    VARIANT colour = VarI4(0x123456);
    first->SetValue(&colour);
    Mouse(first->GetWidget(), QEvent::MouseButtonRelease, CellCentre(2, 2), {}, Qt::RightButton);
    // Row 2, column 2 is index 34. The table must have the colour while the palette that stored it
    // is still open.
    EXPECT_EQ(KQCtlSharedPalette()[34], 0x123456u);
    // The second palette opened earlier and closes later: the stored colour stays.
    delete first->GetWidget();
    delete second->GetWidget();
    EXPECT_EQ(KQCtlSharedPalette()[34], 0x123456u);
    CPaletteCtrl* third = MakePalette();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->Cells()[34], 0x123456u);
}

// Each step starts from the row the one before it left. A page is the five visible rows, and the
// last row may become the top one, so the bottom is 15 and not 11. Moves past either end stay put,
// and the unhandled code 9 ignores its position.
TEST_F(PaletteTest, ScrollingByCodeAndAPaletteTooLowForARow)
{
    CPaletteCtrl* c = MakePalette();
    ASSERT_NE(c, nullptr);
    const struct {
        int code, position, row;
    } steps[] = {{KQPAL_SB_LINEDOWN, 0, 1},  {KQPAL_SB_PAGEDOWN, 0, 6}, {KQPAL_SB_LINEUP, 0, 5}, {KQPAL_SB_BOTTOM, 0, 15},
                 {KQPAL_SB_LINEDOWN, 0, 15}, {KQPAL_SB_PAGEUP, 0, 10},  {KQPAL_SB_TOP, 0, 0},    {KQPAL_SB_LINEUP, 0, 0},
                 {KQPAL_SB_THUMBTRACK, 7, 7}, {9, 3, 7}};
    for (const auto& s : steps) {
        // The scroll code goes in the low word of wParam and the thumb position in the high word.
        KQCtlSendMessage(c->GetCtlWindow(), KQ_WM_VSCROLL, static_cast<WPARAM>((s.position << 16) | s.code), 0);
        EXPECT_EQ(c->FirstVisibleRow(), s.row) << s.code;
    }
    EXPECT_EQ(c->IndexOf(POINT{8, 9}), 7 * 16);
    RECT r{};
    EXPECT_FALSE(c->CellRect(0, &r)); // scrolled out of view
    CPaletteCtrl* low = MakePalette(17);
    ASSERT_NE(low, nullptr);
    // A height of 17 is one pixel short of a row, so no row counts as visible and a press on the
    // part that would show finds no cell.
    EXPECT_EQ(low->VisibleRows(), 0);
    EXPECT_EQ(low->IndexOf(POINT{8, 9}), -1);
    Mouse(low->GetWidget(), QEvent::MouseButtonPress, QPoint(8, 9));
    EXPECT_EQ(low->PressedCell(), -1);
}

class PopupTest : public ColourTest {
protected:
    void SetUp() override
    {
        ColourTest::SetUp();
        m_dialog->show();
        m_previousDialog = KQCtlSetColourDialog([this](QWidget*, COLORREF, COLORREF* chosen) {
            ++m_dialogRuns;
            *chosen = m_dialogColour;
            return m_dialogAnswer;
        });
    }
    void TearDown() override
    {
        // A popup left open by a failed test is cancelled while its owner still exists. The
        // guarded pointer turns null once the popup is deleted.
        if (m_popup)
            m_popup->Cancel();
        // Deferred deletions normally wait for an event loop, which no test here runs, so they are
        // carried out before the owner goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KQCtlSetColourDialog(m_previousDialog);
        ColourTest::TearDown();
    }
    CColourPopup* Open(COLORREF colour, const wchar_t* def = nullptr, const wchar_t* custom = nullptr)
    {
        m_popup = new CColourPopup(10, 10, colour, m_dialogWindow, def, custom);
        return m_popup;
    }
    // The posted and sent messages with that number, as colours.
    std::vector<COLORREF> Colours(UINT number)
    {
        // Posted messages are delivered first, or a pick would not be in the record yet. Nothing
        // is cleared here, so repeated calls see the earlier messages too.
        KQCtlDispatchPosted();
        std::vector<COLORREF> out;
        for (const Message& m : m_messages)
            if (m.message == number)
                out.push_back(static_cast<COLORREF>(m.wParam));
        return out;
    }
    QPointer<CColourPopup> m_popup;
    KQColourDialogFn m_previousDialog;
    int m_dialogRuns = 0;
    COLORREF m_dialogColour = 0x445566;
    BOOL m_dialogAnswer = TRUE;
};

TEST_F(PopupTest, APickIsPostedWithItsColourAndHoverSendsEachCell)
{
    CColourPopup* p = Open(0x0000FF);
    EXPECT_EQ(p->ChosenIndex(), 4);
    EXPECT_EQ(p->width(), 2 * p->Margin() + 2 * p->CellSize());
    EXPECT_EQ(p->height(), 8 * p->CellSize() + 2 * p->Margin());
    // Two cells to a row put cell 11 in row 5, right column. Its colour 0x808000 has blue in the
    // high byte, hence QColor(0, 128, 128).
    const QRect cell = p->CellRect(11);
    Mouse(p, QEvent::MouseMove, cell.center());
    EXPECT_EQ(p->HotIndex(), 11);
    EXPECT_EQ(Colours(KQ_CPN_SELCHANGE), (std::vector<COLORREF>{0x808000}));
    // The swatch is drawn in the cell.
    EXPECT_EQ(QColor(p->Render().pixel(cell.center())), QColor(0, 128, 128));
    Mouse(p, QEvent::MouseButtonRelease, cell.center());
    EXPECT_EQ(Colours(KQ_CPN_SELENDOK), (std::vector<COLORREF>{0x808000}));
    EXPECT_TRUE(Colours(KQ_CPN_SELENDCANCEL).empty());
}

TEST_F(PopupTest, EscapeAndAReleaseOutsideCancelWithTheFirstColour)
{
    CColourPopup* p = Open(0x010101);
    EXPECT_EQ(p->ChosenIndex(), -1); // in no table entry
    // Hovering another cell first shows that cancelling reports the colour the popup was opened
    // with, not the one last hovered.
    Mouse(p, QEvent::MouseMove, p->CellRect(6).center());
    Key(p, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(Colours(KQ_CPN_SELENDCANCEL), (std::vector<COLORREF>{0x010101}));
    m_messages.clear();
    CColourPopup* q = Open(0xFFFFFF);
    Mouse(q, QEvent::MouseMove, q->CellRect(3).center());
    Mouse(q, QEvent::MouseButtonRelease, QPoint(-50, -50));
    EXPECT_EQ(Colours(KQ_CPN_SELENDCANCEL), (std::vector<COLORREF>{0xFFFFFF}));
    EXPECT_TRUE(Colours(KQ_CPN_SELENDOK).empty());
}

// Left and right move by one cell, up and down by two. Running off either end goes to the far end
// without keeping the column: up from 1 gives 15, and down from 15 gives 0, not 1.
TEST_F(PopupTest, ArrowKeysWalkTheGridAndWrap)
{
    CColourPopup* p = Open(0);
    p->ChangeHot(0);
    const struct {
        int key, hot;
    } walk[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Down, 4}, {Qt::Key_Left, 3}, {Qt::Key_Up, 1},
                {Qt::Key_Up, 15},   {Qt::Key_Right, 0}, {Qt::Key_Left, 15}, {Qt::Key_Down, 0}};
    for (const auto& w : walk) {
        Key(p, QEvent::KeyPress, w.key);
        EXPECT_EQ(p->HotIndex(), w.hot) << w.key;
    }
    Key(p, QEvent::KeyPress, Qt::Key_Return);
    EXPECT_EQ(Colours(KQ_CPN_SELENDOK), (std::vector<COLORREF>{0xFFFFFF}));
}

TEST_F(PopupTest, TheBoxesStandForTheDefaultColourAndTheColourDialog)
{
    CColourPopup* p = Open(KQ_CP_DEFAULTCOLOUR, L"Automatic", L"More...");
    EXPECT_EQ(p->ChosenIndex(), KQ_CP_DEFAULTBOX);
    EXPECT_TRUE(p->DefaultBox().isValid());
    EXPECT_GT(p->CellRect(0).top(), p->DefaultBox().bottom());
    Mouse(p, QEvent::MouseMove, p->CustomBox().center());
    EXPECT_EQ(p->HotIndex(), KQ_CP_CUSTOMBOX);
    // The box has no colour of its own, so hovering it reports the opening colour.
    EXPECT_EQ(Colours(KQ_CPN_SELCHANGE).back(), KQ_CP_DEFAULTCOLOUR); // the first colour
    Key(p, QEvent::KeyPress, Qt::Key_Down);
    EXPECT_EQ(p->HotIndex(), KQ_CP_DEFAULTBOX);
    Key(p, QEvent::KeyPress, Qt::Key_Left);
    EXPECT_EQ(p->HotIndex(), KQ_CP_CUSTOMBOX);
    Key(p, QEvent::KeyPress, Qt::Key_Space);
    EXPECT_EQ(m_dialogRuns, 1);
    EXPECT_EQ(Colours(KQ_CPN_SELENDOK), (std::vector<COLORREF>{0x445566}));
    // A dialog that is dismissed cancels.
    m_messages.clear();
    // The substitute dialog still writes its colour when it answers FALSE, so the check below also
    // shows that this colour is ignored.
    m_dialogAnswer = FALSE;
    CColourPopup* q = Open(0x0000FF, nullptr, L"More...");
    q->ChangeHot(KQ_CP_CUSTOMBOX);
    q->Choose();
    EXPECT_EQ(Colours(KQ_CPN_SELENDCANCEL), (std::vector<COLORREF>{0x0000FF}));
}

} // namespace
