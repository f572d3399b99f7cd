// The track control: value and position, dragging (fine, cancelled, jumping),
// the posted click, thumb frames and its drawing.
#include "wickel_test_support.h"

#include <wickel/track_ctrl.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

using namespace wickel_test;

// The id under which SetUp registers the strip; the frame test also asks for 9999, which has no
// bitmap.
constexpr UINT kThumbBitmap = 9001;
// Core colour of each thumb frame, by frame index. None of them is the pure blue used as the mask
// colour.
const QColor kFrames[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(255, 255, 0)};

// Fixture for the track control. Its mouse and key helpers send Qt events straight to the
// control's widget, so the outcome can be checked right after each call.
class TrackTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // Three 7 x 15 frames on pure blue, each with a coloured core.
        QImage strip(21, 15, QImage::Format_RGB32);
        strip.fill(QColor(0, 0, 255));
        // The core covers columns 1 to 5 and rows 2 to 12 of its frame. The rest stays blue, which
        // leaves a border to test transparency on.
        for (int frame = 0; frame < 3; ++frame)
            for (int y = 2; y < 13; ++y)
                for (int x = 1; x < 6; ++x)
                    strip.setPixelColor(frame * 7 + x, y, kFrames[frame]);
        KQCtlRegisterBitmapImage(KQCtlGetModuleInstance(), kThumbBitmap, strip);
    }
    // A horizontal track 100 x 15 over 0..1 with the 7-pixel thumb, hot offset 3.
    CKQTrackCtrl* MakeTrack(DWORD style = KQTRACK_HORIZONTAL | 0x10000)
    {
        HWND window = KQCtlCreateWindow(L"kqnewtrackctrl", L";hidescrub=0", 0, 1, m_dialog.get());
        QWidget* widget = KQCtlWidgetFromWindow(window);
        if (!widget)
            return nullptr;
        widget->resize(100, 15);
        auto* track = dynamic_cast<CKQTrackCtrl*>(Control(window));
        IKQTrackControl* face = Face(track);
        // The first argument names the style bits to change; 0 sets the style as a whole, as the
        // later one-bit calls do not.
        face->SetStyle(0, style);
        // A frame width of 7 cuts the 21-pixel strip into three frames. The offset 3 is also the
        // margin that the span loses at its end.
        EXPECT_EQ(face->LoadThumbBitmap(KQCtlGetModuleInstance(), kThumbBitmap, 7, 3, RGB(0, 0, 255)), S_OK);
        VARIANT low = Var(0);
        VARIANT high = Var(1);
        face->SetRange(&low, &high);
        VARIANT half = Var(0.5);
        // Set after the range, because a value is clamped to the range in force. 0.5 over a span
        // of 90 puts the thumb at 45.
        face->SetValue(&half);
        return track;
    }
    // The query hands back an untyped pointer, so the cast has to name the same interface as the
    // IID.
    static IKQTrackControl* Face(CKQTrackCtrl* track)
    {
        return static_cast<IKQTrackControl*>(KQCtlQueryControl(track->GetCtlWindow(), IID_IKQTrackControl));
    }
    // Returns whether the control took the event; false means that it left the press to the window
    // beneath.
    static bool Mouse(CKqBase* control, QEvent::Type type, QPoint p)
    {
        // Qt wants no changed button on a move and no held button on a release, so both are
        // derived from the type.
        const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(p), QPointF(p), changed, held, Qt::NoModifier);
        QApplication::sendEvent(control->GetWidget(), &event);
        return event.isAccepted();
    }
    static void Key(CKqBase* control, QEvent::Type type, int key)
    {
        QKeyEvent event(type, key, type == QEvent::KeyPress && key == Qt::Key_Shift ? Qt::ShiftModifier
                                                                                      : Qt::NoModifier);
        QApplication::sendEvent(control->GetWidget(), &event);
    }
    // The scrub and change codes the dialog heard.
    std::vector<LPARAM> Codes() const
    {
        std::vector<LPARAM> codes;
        // Other notify codes are left out, so that the tests can compare exact sequences of scrub
        // and change codes.
        for (LPARAM code : NotifyCodes())
            if (code == KQCTLN_CHANGED || code == KQCTLN_BEGINSCRUB || code == KQCTLN_ENDSCRUB)
                codes.push_back(code);
        return codes;
    }
};

TEST_F(TrackTest, ValuesAndPositionsMapOverTheSpan)
{
    CKQTrackCtrl* track = MakeTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->Span(), 90); // 100 - thumb 7 - end margin 3
    EXPECT_EQ(track->GetThumbPosition(), 45);
    const RECT thumb = track->GetThumbRect();
    EXPECT_EQ(thumb.left, 45);
    EXPECT_EQ(thumb.right, 52);
    EXPECT_EQ(thumb.bottom, 15);
    EXPECT_DOUBLE_EQ(track->PositionToValue(45), 0.5);
    // 0.333 x 90 is 29.97, and the position is cut down to 29, not rounded up to 30.
    EXPECT_EQ(track->ValueToPosition(0.333), 29);
    VARIANT out = VarI4(0); // converted to the type it carries
    EXPECT_EQ(Face(track)->PositionToValue(90, &out), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 1);
    // Values outside the range are clamped.
    VARIANT big = Var(3);
    Face(track)->SetValue(&big);
    EXPECT_DOUBLE_EQ(track->CurrentValue(), 1);
    // An empty range puts every value at the start.
    VARIANT same = Var(0.25);
    Face(track)->SetRange(&same, &same);
    EXPECT_EQ(track->GetThumbPosition(), 0);
}

TEST_F(TrackTest, AThumbAsLongAsTheTrackDividesNothing)
{
    CKQTrackCtrl* track = MakeTrack();
    ASSERT_NE(track, nullptr);
    // The span becomes 8 - 7 - 3 = -2, so there is no length to divide by.
    track->GetWidget()->resize(8, 15);
    EXPECT_LE(track->Span(), 0);
    // Without a usable span each position means the low bound and each value sits at position 0.
    EXPECT_DOUBLE_EQ(track->PositionToValue(5), 0);
    EXPECT_EQ(track->ValueToPosition(0.9), 0);
    VARIANT v = Var(0.9);
    Face(track)->SetValue(&v);
    EXPECT_EQ(track->GetThumbPosition(), 0);
}

TEST_F(TrackTest, DraggingMovesFinelyWithShiftAndEscapePutsItBack)
{
    CKQTrackCtrl* track = MakeTrack();
    ASSERT_NE(track, nullptr);
    // The thumb starts at 45, so a press at 48 grabs it 3 pixels in. A move to 58 therefore puts
    // it at 55.
    EXPECT_TRUE(Mouse(track, QEvent::MouseButtonPress, QPoint(48, 7)));
    EXPECT_TRUE(track->IsDragging());
    Mouse(track, QEvent::MouseMove, QPoint(58, 7));
    EXPECT_EQ(track->GetThumbPosition(), 55);
    EXPECT_DOUBLE_EQ(track->CurrentValue(), track->PositionToValue(55));
    // Shift anchors the drag anew at mouse 58 and thumb 55; from there 8 pixels of mouse make one
    // position.
    Key(track, QEvent::KeyPress, Qt::Key_Shift);
    EXPECT_TRUE(track->IsFine());
    Mouse(track, QEvent::MouseMove, QPoint(65, 7)); // 7 pixels: under one fine step
    EXPECT_EQ(track->GetThumbPosition(), 55);
    Mouse(track, QEvent::MouseMove, QPoint(74, 7)); // 16 pixels: two positions
    EXPECT_EQ(track->GetThumbPosition(), 57);
    // Letting go of Shift anchors again at mouse 74 and thumb 57, so one more pixel gives 58. With
    // the old 3-pixel grip the thumb would leap to 72.
    Key(track, QEvent::KeyRelease, Qt::Key_Shift); // re-anchored: no jump
    EXPECT_FALSE(track->IsFine());
    Mouse(track, QEvent::MouseMove, QPoint(75, 7));
    EXPECT_EQ(track->GetThumbPosition(), 58);
    Key(track, QEvent::KeyPress, Qt::Key_Escape);
    // Escape ends the drag through a posted message, so the cancel shows only after the dispatch.
    KQCtlDispatchPosted();
    EXPECT_FALSE(track->IsDragging());
    EXPECT_DOUBLE_EQ(track->CurrentValue(), 0.5);
    // 3 opens the scrub, the three 0s are the moves to 55, 57 and 58, and 4 closes it. The last 0
    // reports the value put back to 0.5. The move that stayed under one fine step sent nothing.
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{3, 0, 0, 0, 4, 0}));
}

TEST_F(TrackTest, ClicksOffTheThumbJumpOnlyWithJump)
{
    CKQTrackCtrl* track = MakeTrack();
    ASSERT_NE(track, nullptr);
    // Without jump the press belongs to the window beneath.
    EXPECT_FALSE(Mouse(track, QEvent::MouseButtonPress, QPoint(20, 7)));
    EXPECT_FALSE(track->IsDragging());
    EXPECT_TRUE(Codes().empty());
    // Mask and value both name the jump bit, so the horizontal bit set by MakeTrack stays as it
    // is.
    Face(track)->SetStyle(KQTRACK_JUMP, KQTRACK_JUMP);
    EXPECT_TRUE(Mouse(track, QEvent::MouseButtonPress, QPoint(20, 7)));
    EXPECT_EQ(track->GetThumbPosition(), 20); // the near edge lands at the click
    Mouse(track, QEvent::MouseButtonRelease, QPoint(20, 7));
    // The jump itself counts as a change within the scrub: begin on the press, then the change,
    // then end on the release.
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{3, 0, 4}));
    // Escape after a jump returns to the jumped-to value.
    Mouse(track, QEvent::MouseButtonPress, QPoint(70, 7));
    Mouse(track, QEvent::MouseMove, QPoint(80, 7));
    // The cancel is sent here, not posted, so the value is back at once and no dispatch is needed.
    KQCtlSendMessage(track->GetCtlWindow(), KQ_WM_CANCELMODE, 0, 0);
    EXPECT_DOUBLE_EQ(track->CurrentValue(), track->PositionToValue(70));
    // A posted click presses there once delivered.
    EXPECT_EQ(Face(track)->PostClick(30), S_OK);
    // Posting alone changes nothing; the press happens when the message is delivered.
    EXPECT_FALSE(track->IsDragging());
    KQCtlDispatchPosted();
    EXPECT_TRUE(track->IsDragging());
    EXPECT_EQ(track->GetThumbPosition(), 30);
}

TEST_F(TrackTest, AVerticalJumpUsesTheRow)
{
    HWND window = KQCtlCreateWindow(L"kqnewtrackctrl", L"", 0, 2, m_dialog.get());
    QWidget* widget = KQCtlWidgetFromWindow(window);
    ASSERT_NE(widget, nullptr);
    widget->resize(15, 100);
    auto* track = dynamic_cast<CKQTrackCtrl*>(Control(window));
    ASSERT_NE(track, nullptr);
    // Leaving out the horizontal bit makes the track vertical. This comes before the bitmap is
    // loaded, because the thumb's length is taken from the frame at loading: here its height, 15.
    Face(track)->SetStyle(0, KQTRACK_JUMP);
    ASSERT_EQ(Face(track)->LoadThumbBitmap(KQCtlGetModuleInstance(), kThumbBitmap, 7, 0, RGB(0, 0, 255)), S_OK);
    VARIANT low = Var(0);
    VARIANT high = Var(85);
    Face(track)->SetRange(&low, &high); // span 100 - 15 = 85
    Mouse(track, QEvent::MouseButtonPress, QPoint(3, 40));
    // With a span of 85 over 0 to 85 a pixel is worth one unit, so row 40 gives 40. Going by the
    // column would give 3.
    EXPECT_DOUBLE_EQ(track->CurrentValue(), 40);
    EXPECT_EQ(track->GetThumbRect().top, 40);
}

TEST_F(TrackTest, ThumbFramesSelectWithinTheStripAndPaint)
{
    CKQTrackCtrl* track = MakeTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetImageCount(), 3);
    // Valid indices are 0 to 2; a refused index leaves the current frame in place.
    EXPECT_EQ(Face(track)->SetImageIndex(3), E_FAIL);
    EXPECT_EQ(track->GetImageIndex(), 0);
    EXPECT_EQ(Face(track)->SetImageIndex(2), S_OK);
    int index = -1;
    Face(track)->GetImageIndex(&index);
    EXPECT_EQ(index, 2);
    // The same bitmap again changes nothing, whatever the width.
    EXPECT_EQ(Face(track)->LoadThumbBitmap(KQCtlGetModuleInstance(), kThumbBitmap, 3, 0, RGB(0, 0, 0)), S_OK);
    // A width of 3 would have cut the strip into seven frames, so a count of 3 shows that the list
    // was kept.
    EXPECT_EQ(track->GetImageCount(), 3);
    // The thumb is drawn with its mask colour left out.
    QImage canvas(100, 15, QImage::Format_RGB32);
    canvas.fill(QColor(10, 20, 30));
    QPainter painter(&canvas);
    EXPECT_EQ(Face(track)->DrawThumb(&painter, nullptr), S_OK);
    painter.end();
    // With the thumb at 45, canvas column 48 is column 3 of the frame, inside the core of frame 2.
    EXPECT_EQ(QColor(canvas.pixel(48, 7)), kFrames[2]);
    EXPECT_EQ(QColor(canvas.pixel(45, 0)), QColor(10, 20, 30)); // the blue border is transparent
    EXPECT_EQ(QColor(canvas.pixel(30, 7)), QColor(10, 20, 30));
    // Clipped to a rectangle that misses the thumb: nothing.
    QImage clipped(100, 15, QImage::Format_RGB32);
    clipped.fill(Qt::black);
    QPainter second(&clipped);
    const RECT left{0, 0, 40, 15};
    // The clip ends at column 40 and the thumb begins at 45, so they do not overlap.
    Face(track)->DrawThumb(&second, &left);
    second.end();
    EXPECT_EQ(QColor(clipped.pixel(48, 7)), QColor(0, 0, 0));
    // A missing bitmap fails.
    EXPECT_EQ(Face(track)->LoadThumbBitmap(KQCtlGetModuleInstance(), 9999, 7, 0, 0), E_FAIL);
}

TEST_F(TrackTest, TurningTheTrackKeepsTheThumbLengthUntilANewList)
{
    CKQTrackCtrl* track = MakeTrack();
    ASSERT_NE(track, nullptr);
    Face(track)->SetStyle(KQTRACK_HORIZONTAL, 0);
    track->GetWidget()->resize(15, 100);
    // The thumb still counts as 7 long, although the frame is 15 high. With a newly loaded list
    // the span would be 100 - 15 - 3 = 82.
    EXPECT_EQ(track->Span(), 100 - 7 - 3);
}

} // namespace
