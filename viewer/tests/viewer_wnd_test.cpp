/*
 * Checks a viewer window off screen, from painting through input to commands. The fixture joins
 * one viewer, one 64 by 36 window and one recording layer. The tests then act on the window or the
 * viewer and read the outcome from the layer's counters and last events, from grabbed images or
 * from the display's pixels. Paint requests may wait in the Qt event queue, so tests that depend
 * on them pump events before looking. The pressure test needs no window and calls the conversion
 * directly.
 */
#include "layer_double.h"

#include <glaver/viewer_menu.h>
#include <glaver/viewer_wnd.h>

#include <kestral/threads.h>
#include <tovaline_testing/offscreen_app.h>

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <thread>

// A layer that paints its colour into the pixel memory and keeps the last pen event.
class ColourLayer : public StackLayer {
public:
    STDMETHODIMP Render(IViewerSurface* surface, BYTE) override
    {
        // Counted before surface access is tried, so the counter records calls even when no pixel
        // could be written.
        ++m_renders;
        tagVWDIRECTSURFACE direct{};
        if (SUCCEEDED(vwSurfaceBeginRenderDirect(surface, &direct))) {
            for (LONG y = 0; y < direct.viewport.cyPixels; ++y) {
                // The scanline size is a step in bytes, so it is applied before the cast to DWORD;
                // a row may be longer than its visible pixels.
                auto* row = reinterpret_cast<DWORD*>(direct.bits + y * direct.scanlineSize);
                for (LONG x = 0; x < direct.viewport.cxPixels; ++x)
                    row[x] = m_pixel;
            }
            vwSurfaceEndRenderDirect(surface, &direct);
        }
        return S_OK;
    }
    STDMETHODIMP PenEvent(tagVWPENEVENT* event) override
    {
        m_last = *event;
        ++m_pens;
        return S_OK;
    }
    STDMETHODIMP KeyEvent(tagVWKEYEVENT* event) override
    {
        m_lastKey = *event;
        ++m_keys;
        return S_OK;
    }

    int m_renders = 0;
    int m_pens = 0;
    int m_keys = 0;
    // Tests change this between paints, so that the colour of a pixel tells whether it was painted
    // before or after the change.
    DWORD m_pixel = 0xFF0000; // red
    tagVWPENEVENT m_last{};
    tagVWKEYEVENT m_lastKey{};
};

class ViewerWindow : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        KQInitMainThreadId();
        viewer = new CKQViewer();
        viewer->SetFrameSize({64, 36}, {64, 36});
        viewer->SetSquarePixels(true);
        window = std::make_unique<CViewerWnd>();
        window->resize(64, 36);
        window->SetViewer(viewer);
        viewer->SetDisplay(GUID_NULL, 0);
        viewer->InsertLayer(0, &layer);
    }
    void TearDown() override
    {
        // The layer is a member of the fixture and was inserted by address, so it leaves the
        // viewer first. The window goes next, while the fixture still holds its reference to the
        // viewer.
        viewer->RemoveLayer(&layer);
        window.reset();
        viewer->Release();
        OffscreenApplicationTest::TearDown();
    }
    CKQViewer* viewer = nullptr;
    std::unique_ptr<CViewerWnd> window;
    ColourLayer layer;
};

TEST_F(ViewerWindow, ThePaintShowsWhatTheDisplayComposed)
{
    window->show();
    const QImage shown = window->grab().toImage();
    ASSERT_EQ(shown.width(), 64);
    EXPECT_EQ(shown.pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
    // The last pixel of a 64 by 36 frame, which shows that the paint reaches the far corner. The
    // mask drops the alpha byte.
    EXPECT_EQ(shown.pixel(63, 35) & 0xFFFFFF, 0xFF0000u);
    EXPECT_GE(layer.m_renders, 1);
}

TEST_F(ViewerWindow, OnlyInvalidatedAreasArePaintedAgain)
{
    window->show();
    window->grab();
    // Without this, a full paint still in the queue could run after the colour change and turn the
    // pixel at (40, 20) blue as well.
    QApplication::processEvents(); // the first exposure paints everything
    layer.m_pixel = 0x0000FF; // blue from now on
    // Right and bottom are exclusive: columns 0 to 15 and rows 0 to 7, so (4, 4) lies inside and
    // (40, 20) outside.
    const RECT part{0, 0, 16, 8};
    viewer->InvalidateRect(&part, VW_UPDATE_NOW);
    QApplication::processEvents();
    // What the display handed to the window: the invalidated corner alone is new.
    CVWDisplay* display = viewer->GetDisplayState();
    auto* dib = static_cast<CVWDIBDisplay*>(display);
    EXPECT_EQ(dib->WindowPixel(4, 4), 0x0000FFu);
    EXPECT_EQ(dib->WindowPixel(40, 20), 0xFF0000u);
    // Gives back the reference that came with GetDisplayState. The checks above are EXPECTs, so a
    // failed one still gets here.
    display->Release();
}

TEST_F(ViewerWindow, AnotherThreadsInvalidationIsPaintedOnTheWindowsThread)
{
    window->show();
    window->grab();
    QApplication::processEvents();
    const int before = layer.m_renders;
    layer.m_pixel = 0x00FF00;
    std::thread other([this] {
        const RECT part{0, 0, 8, 8};
        viewer->InvalidateRect(&part, VW_UPDATE_ADD);
    });
    // The join also makes it sound to read the layer's plain int counter here afterwards.
    other.join();
    EXPECT_EQ(layer.m_renders, before); // nothing painted on the other thread
    QApplication::processEvents(); // the queued call asks for the update
    QApplication::processEvents(); // the update paints
    EXPECT_GT(layer.m_renders, before);
    CVWDisplay* display = viewer->GetDisplayState();
    EXPECT_EQ(static_cast<CVWDIBDisplay*>(display)->WindowPixel(2, 2), 0x00FF00u);
    display->Release();
}

TEST_F(ViewerWindow, MouseEventsBecomePenEventsWithFullPressure)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 6), QPointF(10, 6), Qt::LeftButton, Qt::LeftButton,
                      Qt::ShiftModifier);
    QApplication::sendEvent(window.get(), &press);
    ASSERT_EQ(layer.m_pens, 1);
    EXPECT_TRUE(layer.m_last.kind == VWEVENT_PENDOWN);
    EXPECT_EQ(layer.m_last.button, VW_BUTTON_LEFT);
    EXPECT_EQ(layer.m_last.clicks, 1);
    // 0x1 for the left button plus 0x4 for shift.
    EXPECT_EQ(layer.m_last.keyState, 0x5u); // left button and shift
    EXPECT_DOUBLE_EQ(layer.m_last.pressure, 1.0);
    // World y grows upwards from the bottom edge: 36 - 6 = 30.
    EXPECT_DOUBLE_EQ(layer.m_last.worldPoint.y, 30);
    // Names the right button although the left was pressed, so the reported button must come from
    // this event and not from the earlier press.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(11, 6), QPointF(11, 6), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(window.get(), &release);
    EXPECT_TRUE(layer.m_last.kind == VWEVENT_PENUP);
    EXPECT_EQ(layer.m_last.button, VW_BUTTON_RIGHT);
}

TEST_F(ViewerWindow, KeysReachTheLayers)
{
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &left);
    EXPECT_EQ(layer.m_lastKey.virtualKey, 0x25);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(window.get(), &typed);
    // One for the arrow and one for the letter; a letter sent both as key and as character would
    // make it 3.
    EXPECT_EQ(layer.m_keys, 2); // the letter arrives once, as its character
    EXPECT_EQ(layer.m_lastKey.character, u'a');
}

TEST_F(ViewerWindow, TheWindowNeverShrinksBelowOnePixel)
{
    window->show();
    window->resize(0, 0);
    QApplication::processEvents();
    EXPECT_EQ(window->width(), 1);
    EXPECT_EQ(window->height(), 1);
    EXPECT_EQ(viewer->GetWindowSize().cx, 1);
}

TEST_F(ViewerWindow, WithoutADisplayThePaintIsBlack)
{
    auto* bare = new CKQViewer();
    CViewerWnd other;
    other.resize(8, 8);
    other.SetViewer(bare);
    other.show();
    const QImage shown = other.grab().toImage();
    EXPECT_EQ(shown.pixel(2, 2) & 0xFFFFFF, 0u);
    // The window lives until the end of the scope, so it lets go of the viewer before the last
    // reference held here is released.
    other.SetViewer(nullptr);
    bare->Release();
}

TEST(TabletPressure, ComesFromTheDeviceAxis)
{
    EXPECT_DOUBLE_EQ(VWPressureFromAxis(1023, 0, 1023), 1.0);
    EXPECT_DOUBLE_EQ(VWPressureFromAxis(0, 0, 1023), 0.0);
    // The third argument is the length of the axis, not its upper end: (612 - 100) / 1024 = 0.5,
    // whereas dividing by 1024 - 100 would give about 0.55.
    EXPECT_DOUBLE_EQ(VWPressureFromAxis(612, 100, 1024), 0.5);
    // An axis without a range would divide by zero: full pressure.
    EXPECT_DOUBLE_EQ(VWPressureFromAxis(500, 500, 0), 1.0);
}

TEST_F(ViewerWindow, CommandsOfTheFirstRangeReachTheViewersCommandHandler)
{
    EXPECT_TRUE(window->OnCommand(VWCMD_ZOOM_200));
    EXPECT_DOUBLE_EQ(viewer->GetZoom().cx(), 2.0);
    EXPECT_TRUE(window->OnCommand(VWCMD_RESET_PAN_ZOOM));
    EXPECT_DOUBLE_EQ(viewer->GetZoom().cx(), 1.0);
    // 1:1 comes only from the tracked menu.
    EXPECT_FALSE(window->OnCommand(VWCMD_ONE_TO_ONE));
    EXPECT_FALSE(window->OnCommand(41000));
    EXPECT_DOUBLE_EQ(viewer->GetZoom().cx(), 1.0);
    window->SetViewer(nullptr);
    EXPECT_FALSE(window->OnCommand(VWCMD_ZOOM_200));
    // Puts back the state SetUp left, so that TearDown starts from the usual pairing.
    window->SetViewer(viewer);
}

TEST_F(ViewerWindow, AModalStateKeepsTheWindowFromInput)
{
    window->BeginModalState();
    // Qt withholds mouse and key input from a disabled widget, so the flag alone is checked and no
    // event is sent.
    EXPECT_FALSE(window->isEnabled());
    window->EndModalState();
    EXPECT_TRUE(window->isEnabled());
}
