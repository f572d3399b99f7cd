/*
 * Checks how controls move or grow when a dialog changes size, using child widgets found by their
 * dialog item ids. Each test passes KQCSOnSize a state with the last known size and a table of
 * rows ending in a zero id, and the change in size is applied to the edges that a row's flags
 * name. The state carries over between calls, so their order matters.
 */
#include <corbel/control_resizing.h>
#include <corbel/page_controls.h>

#include <tovaline_testing/offscreen_app.h>

#include <gtest/gtest.h>

namespace control_resizing_test {

// The window is created after the application is set up and destroyed before it is torn down,
// because Qt widgets need a live application object.
class ControlResizing : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        window = std::make_unique<QWidget>();
    }
    void TearDown() override
    {
        window.reset();
        OffscreenApplicationTest::TearDown();
    }
    // The window owns the control as its parent, so tests do not delete it. The id is what ties
    // the control to its row in the table.
    QWidget* Add(int id, QRect geometry)
    {
        auto* control = new QWidget(window.get());
        KQSetDlgItemId(control, id);
        control->setGeometry(geometry);
        return control;
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(ControlResizing, ControlsFollowTheEdgesTheirFlagsName)
{
    QWidget* button = Add(10, QRect(5, 50, 30, 12));
    QWidget* field = Add(11, QRect(5, 5, 60, 12));
    QWidget* list = Add(12, QRect(5, 20, 60, 25));
    const tagKQCSCONTROL rows[] = {{10, 0, KQCS_TOP | KQCS_BOTTOM},
                                   {11, 0, KQCS_RIGHT},
                                   {12, 0, KQCS_RIGHT | KQCS_BOTTOM},
                                   {99, 0, KQCS_LEFT | KQCS_RIGHT},
                                   {0, 0, 0}};
    tagKQCSTRUCT state{TRUE, 0, 0, rows};
    // The first size only records where the dialog starts.
    KQCSOnSize(&state, window.get(), 100, 80);
    EXPECT_EQ(state.bSkipNext, FALSE);
    EXPECT_EQ(button->geometry(), QRect(5, 50, 30, 12));

    // The size grows by 20 and 10. Top and bottom together move the button from y 50 to 60 at the
    // same height; right alone widens the field from 60 to 80; right and bottom enlarge the list
    // both ways.
    KQCSOnSize(&state, window.get(), 120, 90);
    EXPECT_EQ(button->geometry(), QRect(5, 60, 30, 12));
    EXPECT_EQ(field->geometry(), QRect(5, 5, 80, 12));
    EXPECT_EQ(list->geometry(), QRect(5, 20, 80, 35));
    EXPECT_EQ(state.iWidth, 120);
    EXPECT_EQ(state.iHeight, 90);
}

TEST_F(ControlResizing, TheSameSizeChangesNothingNotEvenTheSkipFlag)
{
    QWidget* button = Add(10, QRect(5, 50, 30, 12));
    const tagKQCSCONTROL rows[] = {{10, 0, KQCS_LEFT | KQCS_RIGHT}, {0, 0, 0}};
    tagKQCSTRUCT state{TRUE, 100, 80, rows};
    // The size equals the recorded 100 by 80, so the call ends before it would clear bSkipNext.
    KQCSOnSize(&state, window.get(), 100, 80);
    EXPECT_EQ(state.bSkipNext, TRUE);
    state.bSkipNext = FALSE;
    KQCSOnSize(&state, window.get(), 90, 80);
    // Ten units narrower moves both side edges left, from 5 to -5; the position is not held at
    // zero.
    EXPECT_EQ(button->geometry(), QRect(-5, 50, 30, 12));
}

} // namespace control_resizing_test
