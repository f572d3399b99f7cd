// The treadmill slider: ticks and steps, the speeds, the range, the value by
// its type, the menu's property and the tablet through a bound fake.
#include "wickel_test_support.h"

#include <wickel/track_ctrl.h>
#include <wickel/treadmill.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>

namespace {

using namespace wickel_test;

// A fake tablet: counts the calls and hands out one packet.
int g_calls = 0;
// What FakePacket hands out; a test fills it before it sends WT_PACKET.
KQTABLETPACKET g_packet{};
// The value is only compared and never dereferenced, so it need not point to anything.
HCTX const kContext = reinterpret_cast<HCTX>(0x5150);

UINT FakeInfo(UINT, UINT, void*) { ++g_calls; return 1; }
HCTX FakeOpen(HWND, LOGCONTEXTW*, BOOL) { ++g_calls; return kContext; }
BOOL FakeQueueSize(HCTX, int) { ++g_calls; return TRUE; }
BOOL FakeFlag(HCTX, BOOL) { ++g_calls; return TRUE; }
BOOL FakeClose(HCTX) { ++g_calls; return TRUE; }
BOOL FakeQueue(HCTX, UINT*, UINT*) { ++g_calls; return TRUE; }
int FakeData(HCTX, UINT, UINT, int, void*, int*) { ++g_calls; return 0; }
int FakePackets(HCTX, int, void*) { ++g_calls; return 0; }
// Copies a whole KQTABLETPACKET, so the buffer behind out must have room for one.
BOOL FakePacket(HCTX, UINT, void* out)
{
    ++g_calls;
    *static_cast<KQTABLETPACKET*>(out) = g_packet;
    return TRUE;
}
BOOL FakeSet(HCTX, LOGCONTEXTW*) { ++g_calls; return TRUE; }

// The table is static, so the pointer stays valid after the call. The entries must stand in the
// struct's order; FakeFlag and FakeData each serve two entries of the same signature.
const KQWINTABENTRIES* FakeLoader()
{
    static const KQWINTABENTRIES entries{&FakeInfo,  &FakeOpen,  &FakeQueueSize, &FakeFlag,    &FakeFlag,   &FakeClose,
                                         &FakeQueue, &FakeData,  &FakeData,      &FakePackets, &FakePacket, &FakeSet};
    return &entries;
}

// A copy of the full table with one entry missing. A single gap is enough for the tablet to count
// as absent.
const KQWINTABENTRIES* LackingLoader()
{
    static KQWINTABENTRIES entries = *FakeLoader();
    entries.WTDataPeek = nullptr;
    return &entries;
}

class TreadmillTest : public ControlTest {
protected:
    void TearDown() override
    {
        // The base is torn down first, while the tablet table is still bound. Load(nullptr) then
        // unbinds the fake, which would otherwise stay loaded for the next test.
        ControlTest::TearDown();
        KQCtlTreadmillTablet().Load(nullptr);
    }
    // The default width of 161 leaves a strip of 150 pixels, the number that the drag sums below
    // rest on. Gives null when the control could not be made.
    CTreadmillSlider* MakeTreadmill(int width = 161)
    {
        m_dialog->resize(width + 20, 40);
        HWND window = KQCtlCreateWindow(L"KqTreadmillSlider", L"", 0, 95, m_dialog.get());
        if (QWidget* widget = KQCtlWidgetFromWindow(window))
            widget->resize(width, 22);
        auto* treadmill = dynamic_cast<CTreadmillSlider*>(Control(window));
        if (treadmill)
            treadmill->Layout(width, 22);
        return treadmill;
    }
    static void Mouse(CKqBase* control, QEvent::Type type, QPoint p, Qt::KeyboardModifiers keys = {})
    {
        const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(p), QPointF(p), changed, held, keys);
        QApplication::sendEvent(control->GetWidget(), &event);
    }
    // Drags over 150 pixels, one full strip. The press is plain and the modifiers come with the
    // move and the release, so the speed is the one in force while moving.
    static void Drag(CTreadmillSlider* t, Qt::KeyboardModifiers keys = {})
    {
        Mouse(t, QEvent::MouseButtonPress, QPoint(5, 10));
        Mouse(t, QEvent::MouseMove, QPoint(155, 10), keys);
        Mouse(t, QEvent::MouseButtonRelease, QPoint(155, 10), keys);
    }
};

TEST_F(TreadmillTest, TickCountsFollowTheStripLength)
{
    const struct {
        int length;
        int ticks;
    } cases[] = {{15, 3}, {30, 5}, {100, 9}, {150, 9}, {250, 13}, {400, 21}};
    for (const auto& c : cases)
        EXPECT_EQ(CTreadmillSlider::TickCountFor(c.length), c.ticks) << c.length;
    CTreadmillSlider* t = MakeTreadmill();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->TrackRect().right - t->TrackRect().left, 150);
    EXPECT_EQ(t->TickCount(), 9);
    const std::vector<int> ticks = t->TickColumns();
    // Nine ticks give ten columns, both ends included. They are listed from the right, so the
    // first is 150.
    ASSERT_EQ(ticks.size(), 10u);
    EXPECT_EQ(ticks.front(), 150);
    EXPECT_EQ(QColor(t->Render().pixel(ticks[4], 12)), QColor(0, 0, 0));
}

TEST_F(TreadmillTest, AFullStripDragAddsNTickValuesAtEachSpeed)
{
    CTreadmillSlider* t = MakeTreadmill();
    ASSERT_NE(t, nullptr);
    // A full strip is worth the tick count times the tick value: 9 x 1 = 9.
    Drag(t);
    EXPECT_NEAR(t->CurrentValue(), 9, 1e-9);
    EXPECT_FALSE(t->IsDragging());
    std::vector<LPARAM> codes;
    for (LPARAM code : NotifyCodes())
        if (code == KQCTLN_CHANGED || code == KQCTLN_BEGINSCRUB || code == KQCTLN_ENDSCRUB)
            codes.push_back(code);
    // Changes are throttled by "notifytime": at least the press's reaches the parent.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), 3);
    EXPECT_EQ(codes[1], 0);
    EXPECT_EQ(codes.back(), 4);
    Drag(t, Qt::ShiftModifier);
    // Shift moves at a tenth of the speed: 9 + 0.9 = 9.9.
    EXPECT_NEAR(t->CurrentValue(), 9.9, 1e-9);
    Drag(t, Qt::ControlModifier);
    // Ctrl moves ten times as fast: 9.9 + 90 = 99.9.
    EXPECT_NEAR(t->CurrentValue(), 99.9, 1e-9);
    // Beyond the range the value stays at the bound.
    VARIANT low = Var(0);
    VARIANT high = Var(100);
    t->SetRange(&low, &high);
    Drag(t);
    // The drag would reach 99.9 + 9 = 108.9 and stops at the upper bound of 100.
    EXPECT_DOUBLE_EQ(t->CurrentValue(), 100);
    // A press outside the strip does nothing.
    Mouse(t, QEvent::MouseButtonPress, QPoint(2, 2));
    EXPECT_FALSE(t->IsDragging());
}

TEST_F(TreadmillTest, TheValueConvertsByItsTypeOrIsRefused)
{
    CTreadmillSlider* t = MakeTreadmill();
    ASSERT_NE(t, nullptr);
    TextVar text(L"2.5");
    EXPECT_TRUE(t->SetValue(&text.v));
    EXPECT_DOUBLE_EQ(t->CurrentValue(), 2.5);
    TextVar junk(L"fast");
    // Text that is not a number is refused and the former value, 2.5, stays.
    EXPECT_FALSE(t->SetValue(&junk.v));
    EXPECT_DOUBLE_EQ(t->CurrentValue(), 2.5);
    VARIANT whole = VarI4(7);
    auto* face = static_cast<IKQTreadmillSlider*>(KQCtlQueryControl(t->GetCtlWindow(), IID_IKQTreadmillSlider));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->SetValue(&whole), S_OK);
    EXPECT_DOUBLE_EQ(t->CurrentValue(), 7);
    // With a tick value of 2 a full strip adds 9 x 2 = 18, which takes 7 to 25.
    EXPECT_EQ(face->SetTickValue(2), S_OK);
    Drag(t);
    EXPECT_NEAR(t->CurrentValue(), 25, 1e-9);
}

TEST_F(TreadmillTest, TheMenuSetsTheHideCursorPropertyThroughTheMap)
{
    CTreadmillSlider* t = MakeTreadmill();
    ASSERT_NE(t, nullptr);
    QMenu menu;
    t->BuildMenu(menu);
    EXPECT_FALSE(menu.actions().front()->isChecked());
    // The command is called directly, since running the menu itself would wait for the user.
    t->OnMenuCommand(KQTREAD_CMD_HIDECURSOR);
    EXPECT_TRUE(t->m_bHideMouseCursor);
    VARIANT v;
    VariantInit(&v);
    // The property is read back by name, with -1 for the control as a whole, so the flag set
    // through the menu and the named property are shown to be one.
    EXPECT_EQ(t->GetCtlProperty(L"HideMouseCursor", -1, &v), S_OK);
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, VARIANT_TRUE);
}

TEST_F(TreadmillTest, WithoutATabletNoTabletCallIsMade)
{
    // The loader has to be in place before the control is made, because the control opens its
    // tablet context while it is being set up.
    KQCtlTreadmillTablet().Load(&LackingLoader);
    g_calls = 0;
    CTreadmillSlider* t = MakeTreadmill();
    ASSERT_NE(t, nullptr);
    t->ShowToolTip();
    t->HideToolTip();
    // Even a packet message that names the fake's context must not lead to a tablet call here.
    KQCtlSendMessage(t->GetCtlWindow(), WT_PACKET, 1, reinterpret_cast<LPARAM>(kContext));
    Drag(t);
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(t->TabletContext(), nullptr);
    // The mouse goes on working without a tablet: the same drag still adds 9.
    EXPECT_NEAR(t->CurrentValue(), 9, 1e-9);
}

TEST_F(TreadmillTest, APenPacketTurnsTheDrumAndTheTabletTakesOverFromTheMouse)
{
    KQCtlTreadmillTablet().Load(&FakeLoader);
    g_calls = 0;
    CTreadmillSlider* t = MakeTreadmill();
    ASSERT_NE(t, nullptr);
    // The context is open as soon as the control exists, before any pen message arrives.
    EXPECT_EQ(t->TabletContext(), kContext);
    EXPECT_GT(g_calls, 0);
    m_dialog->show();
    Mouse(t, QEvent::MouseButtonPress, QPoint(5, 10));
    // Packets carry screen coordinates, so the point in the widget is mapped to the screen first.
    const QPoint screen = t->GetWidget()->mapToGlobal(QPoint(80, 10));
    g_packet = KQTABLETPACKET{PK_X | PK_Y, 1, screen.x(), screen.y()};
    EXPECT_EQ(KQCtlSendMessage(t->GetCtlWindow(), WT_PACKET, 1, reinterpret_cast<LPARAM>(kContext)), 0);
    // From the press at 5 to the pen at 80 is 75 pixels, half the strip: 75 x 9 / 150 = 4.5.
    EXPECT_NEAR(t->CurrentValue(), 75.0 * 9 / 150, 1e-9);
    // A packet of another context is not ours.
    KQCtlSendMessage(t->GetCtlWindow(), WT_PACKET, 2, 0x99);
    EXPECT_NEAR(t->CurrentValue(), 75.0 * 9 / 150, 1e-9);
    // With the pen in the context the mouse is ignored.
    KQCtlSendMessage(t->GetCtlWindow(), WT_PROXIMITY, reinterpret_cast<WPARAM>(kContext), 1);
    EXPECT_TRUE(t->IsTabletInControl());
    Mouse(t, QEvent::MouseMove, QPoint(150, 10));
    // Had the move to 150 counted, the value would be 145 x 9 / 150 = 8.7.
    EXPECT_NEAR(t->CurrentValue(), 75.0 * 9 / 150, 1e-9);
    // When another context covers this one, the pen no longer steers and control goes back to the
    // mouse.
    KQCtlSendMessage(t->GetCtlWindow(), WT_CTXOVERLAP, reinterpret_cast<WPARAM>(kContext), CXS_OBSCURED);
    EXPECT_FALSE(t->IsTabletInControl());
}

} // namespace
