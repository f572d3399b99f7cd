/*
 * Tests the ready-made UI objects, from captions and buttons to scroll views and embedded windows,
 * inside a real host widget. Each test builds a small object tree under the host's root, sends Qt
 * mouse events to the host and then looks at object state or at pixels of a rendered image.
 * Bitmaps come from a resource table that the fixture fills before each test and clears
 * afterwards. Layout that depends on drawing, such as a caption's automatic size, is read after a
 * render.
 */
#include <pendra/ui_host.h>
#include <pendra/ui_kinds.h>

#include <platform/resource.h>

#include "packed_bitmap.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <vector>

namespace {

using pendra_test::PackedBitmap;

// The address of a static variable serves as a unique module handle. Only the address counts; the
// int is not read.
HINSTANCE Module()
{
    static int token;
    return reinterpret_cast<HINSTANCE>(&token);
}

// The parent takes its own reference in AppendChild and the creator's is given up, so the returned
// pointer is borrowed and is valid only while the tree holds the child.
template <class T> T* Put(CUIObject* parent, T* child, RECT r)
{
    child->SetRect(r);
    parent->AppendChild(child);
    child->Release();
    return child;
}

class UIKinds : public testing::Test {
protected:
    void SetUp() override
    {
        host.resize(200, 100);
        host.show();
        QApplication::processEvents();
        // State bitmaps 200..204 of a button row, one colour each; 210 a 4 x 4 tile.
        const BYTE shades[] = {10, 60, 110, 160, 210};
        for (UINT i = 0; i < 5; ++i) {
            // The shade goes into the last of the three colour arguments, which is red, so tests
            // can tell the bitmaps apart by the red value of one pixel: 200 gives 10 and 204 gives
            // 210.
            const auto b = PackedBitmap(100, 20, 0, 0, shades[i]);
            platform::RegisterBitmapResource(Module(), 200 + i, b.data(), b.size());
        }
        const auto tile = PackedBitmap(4, 4, 255, 0, 0);
        platform::RegisterBitmapResource(Module(), 210, tile.data(), tile.size());
    }
    // Every test uses the same module handle, so its bitmaps are removed before the next test
    // registers them again.
    void TearDown() override { platform::UnregisterBitmapResources(Module()); }

    // Delivers the event synchronously, so its effect can be checked on the next line. A release
    // reports no button as held, while a move made with a button reports that button as held,
    // which is how drags are made.
    void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::NoButton)
    {
        const QPointF local(x, y);
        QMouseEvent event(type, local, host.mapToGlobal(local), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
        QApplication::sendEvent(&host, &event);
    }
    // Presses at the first point and releases at the second, with a move before each, so a press
    // inside an object can end outside it.
    void Click(int x0, int y0, int x1, int y1)
    {
        Mouse(QEvent::MouseMove, x0, y0);
        Mouse(QEvent::MouseButtonPress, x0, y0, Qt::LeftButton);
        Mouse(QEvent::MouseMove, x1, y1, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, x1, y1, Qt::LeftButton);
    }
    // Paints the whole host into a new image. Some tests call it just to have the objects laid out
    // by drawing.
    QImage Render()
    {
        QImage image(host.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        host.render(&image);
        return image;
    }
    CUIHostWidget host;
};

TEST_F(UIKinds, ACutCaptionShowsItsFullTextAsTip)
{
    auto* caption = Put(host.Root(), new CUICaption, {10, 10, 20, 20});
    caption->SetCaption(L"A caption far too long for sixty pixels");
    UISetProperty(caption, UIPROP_MAXEXTENT, 60l);
    const SIZE best = caption->GetOptimalSize(nullptr);
    // The full text is more than twice as wide as the 60 pixels allowed, so it is bound to be cut.
    ASSERT_GT(best.cx, 120);
    Render();
    EXPECT_EQ(caption->GetSize().cx, 60);
    EXPECT_EQ(caption->GetSize().cy, best.cy);
    {
        // Its last ink is the ellipsis: dots low on the line, nothing above them.
        UISetProperty(caption, UIPROP_ALWAYSFIT, 0l);
        const QImage image = Render();
        const RECT r = caption->GetRect();
        // Dark pixels count as text, light ones as background.
        auto ink = [&](int x, int y) { return image.pixelColor(x, y).lightness() < 128; };
        // Columns are scanned from left to right, so this ends as the rightmost column that has
        // ink.
        int last = -1;
        for (int x = r.left; x < r.right; ++x)
            for (int y = r.top; y < r.bottom; ++y)
                if (ink(x, y))
                    last = x;
        ASSERT_GT(last, r.left + 40);
        // Ink in the last two columns is counted apart for the upper and lower half of the line. A
        // letter would usually reach the upper half; dots do not.
        int low = 0, high = 0;
        for (int x = last - 1; x <= last; ++x)
            for (int y = r.top; y < r.bottom; ++y)
                (y < r.top + (r.bottom - r.top) / 2 ? high : low) += ink(x, y) ? 1 : 0;
        EXPECT_GT(low, 0);
        EXPECT_EQ(high, 0);
    }
    wchar_t tip[256];
    ASSERT_EQ(caption->GetTip(tip, 256), 1);
    EXPECT_EQ(std::wstring(tip), caption->GetCaption());
    // With no buffer and length 0 the call just asks whether there is a tip. A null buffer with a
    // length is refused.
    EXPECT_EQ(caption->GetTip(nullptr, 0), 1);
    EXPECT_EQ(caption->GetTip(nullptr, 5), 0);
    Mouse(QEvent::MouseMove, 15, 12);
    EXPECT_EQ(host.toolTip().toStdWString(), caption->GetCaption());

    // A caption that fits shows an empty tip; always-fit shrinks it to its text.
    auto* fits = Put(host.Root(), new CUICaption, {10, 40, 190, 60});
    fits->SetCaption(L"OK");
    Render();
    EXPECT_EQ(fits->GetSize().cx, fits->GetOptimalSize(nullptr).cx);
    ASSERT_EQ(fits->GetTip(tip, 256), 1);
    // The call still succeeds for a caption that fits; the empty text is what clears the tip.
    EXPECT_EQ(tip[0], 0);
    Mouse(QEvent::MouseMove, 12, 45);
    EXPECT_EQ(host.toolTip(), "");
    // Without auto size any size stays.
    UISetProperty(fits, UIPROP_AUTOSIZE, 0l);
    // The earlier render had shrunk the caption, so the 180-pixel rectangle is set again before
    // checking that it stays.
    fits->SetRect({10, 40, 190, 60});
    Render();
    EXPECT_EQ(fits->GetSize().cx, 180);

    // A vertical caption grows down from its top when attached to the top only,
    // else up from its bottom.
    for (int attach : {UIATTACH_TOP, 0}) {
        auto* v = Put(host.Root(), new CUICaption, {150, 50, 152, 60});
        v->SetCaption(L"Vertical");
        UISetProperty(v, UIPROP_ORIENTATION, 1l);
        v->SetAttachments(attach);
        Render();
        const RECT r = v->GetRect();
        EXPECT_EQ(r.bottom - r.top, v->GetOptimalSize(nullptr).cy);
        // With the top attached the top edge stays at 50; otherwise the bottom edge stays at 60.
        EXPECT_EQ(attach ? r.top : r.bottom, attach ? 50 : 60);
        // RemoveChild hands the tree's reference to the caller. Releasing it destroys this caption
        // before the next round puts another in the same place.
        host.Root()->RemoveChild(host.Root()->ChildPtrToIndex(v))->Release();
    }
}

TEST_F(UIKinds, ABitmapButtonTogglesOnlyWhenReleasedInside)
{
    auto* button = Put(host.Root(), new CUIBitmapButton, {0, 0, 100, 20});
    // The off picture has red value 10 and the on picture 210, so one pixel shows the state.
    button->SetBitmapOff(Module(), 200);
    button->SetBitmapOn(Module(), 204);
    EXPECT_EQ(Render().pixelColor(50, 10).red(), 10);

    Click(10, 10, 90, 15);
    EXPECT_EQ(button->GetAttributes(UIATTR_ON), UIATTR_ON);
    EXPECT_EQ(Render().pixelColor(50, 10).red(), 210);
    // The release at (150, 50) is outside the 100 x 20 button, so the press is dropped and the
    // button stays on.
    Click(10, 10, 150, 50);
    EXPECT_EQ(button->GetAttributes(UIATTR_ON), UIATTR_ON);
    Click(10, 10, 20, 10);
    EXPECT_EQ(button->GetAttributes(UIATTR_ON), 0u);
    // The button captured the mouse for its presses; none of the three ways of ending one may
    // leave it captured.
    EXPECT_EQ(CUIObject::m_pMouseOwner, nullptr);
}

TEST_F(UIKinds, ABitmapIsPutDownWithItsRasterOperation)
{
    // Sampled before the bitmap is added, since the raster operations combine the picture with
    // this colour.
    const QColor under = Render().pixelColor(2, 2);
    auto* bitmap = Put(host.Root(), new CUIBitmap, {0, 0, 4, 4});
    bitmap->SetBitmap(Module(), 210); // blue
    struct Row {
        DWORD rop;
        QRgb expected;
    };
    // The alpha byte is masked off for the arithmetic and put back in the expected values. Over a
    // ground of C0C0C0, for example, blue gives C0C0FF with SRCPAINT, 0000C0 with SRCAND and
    // C0C03F with SRCINVERT.
    const QRgb blue = qRgb(0, 0, 255), was = under.rgb() & 0xFFFFFF;
    for (const Row row : {Row{SRCCOPY, blue}, Row{SRCPAINT, (was | blue) | 0xFF000000},
                          Row{SRCAND, (was & blue) | 0xFF000000}, Row{SRCINVERT, (was ^ blue) | 0xFF000000}}) {
        bitmap->SetBlitMode(row.rop);
        // Each render starts from a freshly painted ground, so the operations do not build on one
        // another.
        EXPECT_EQ(Render().pixel(2, 2) | 0xFF000000, row.expected) << std::hex << row.rop;
    }
}

TEST_F(UIKinds, VirtualButtonsShowTheirStateCutFromTheParentsBitmaps)
{
    auto* row = Put(host.Root(), new CUIVirtualButtonParent, {0, 0, 100, 20});
    // The number is the first of five consecutive bitmaps; a button's state index is added to it.
    row->_SetBitmaps(Module(), 200);
    EXPECT_EQ(row->_GetBaseSize().cx, 100);
    auto* left = Put(row, new CUIVirtualButton, {0, 0, 50, 20});
    auto* right = Put(row, new CUIVirtualButton, {50, 0, 100, 20});

    Mouse(QEvent::MouseMove, 10, 10);
    Mouse(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton);
    EXPECT_EQ(left->GetBitmapIndex(), 3); // hover and down
    QImage image = Render();
    // Index 3 is bitmap 203 with red value 160. The other button is still at index 0 and shows 10.
    EXPECT_EQ(image.pixelColor(10, 10).red(), 160);
    EXPECT_EQ(image.pixelColor(70, 10).red(), 10);
    // Leaving with the button held lets the virtual button up, and the later release over its
    // neighbour does not press it again.
    Mouse(QEvent::MouseMove, 70, 10, Qt::LeftButton);
    EXPECT_EQ(left->IsButtonDown(), 0);
    Mouse(QEvent::MouseButtonRelease, 70, 10, Qt::LeftButton);
    EXPECT_EQ(left->IsButtonDown(), 0);

    right->SetButtonDisabled(1);
    EXPECT_EQ(right->GetBitmapIndex(), 4);
    // Called directly, a disabled button reports the press as not handled.
    EXPECT_EQ(right->OnButtonDown(1, 0, 0, {5, 5}), 0);
    EXPECT_EQ(Render().pixelColor(70, 10).red(), 210);
}

TEST_F(UIKinds, ScrollViewClampsItsOffsetAndDragsByTheRatio)
{
    auto* view = new CUIScrollView;
    // The view gets its size through OnResize, not SetRect, so the pane inside it is laid out as
    // well.
    view->OnResize({0, 0, 100, 100});
    host.Root()->AppendChild(view);
    view->Release();
    // The pane comes with a reference of its own, which is given back at the end of the test.
    CUIObject* pane = view->ChildIdToPtr(UISCROLLVIEW_PANE);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->GetSize().cx, 100);
    auto* content = Put(pane, new CUIBox(0x00FF00), {0, 0, 100, 300});
    (void)content;

    // The pane fits: arrow cursor, presses ignored.
    EXPECT_EQ(view->GetCursor({50, 50}), Qt::ArrowCursor + 1);
    EXPECT_EQ(view->OnButtonDown(1, 0, 0, {50, 50}), 0);

    // A pane of 300 in a view of 100 may be moved by 200 at most, so offsets are held between -200
    // and 0. The last row of the table leaves the offset at 0 for the drag below.
    pane->SetSize({100, 300});
    EXPECT_EQ(view->GetCursor({50, 50}), UILoadStdKQCursor(UICURSOR_HANDOPEN));
    const int offsets[][2] = {{-500, -200}, {-150, -150}, {50, 0}};
    for (const auto& o : offsets) {
        view->ChangeVerticalOffset(o[0], 0);
        EXPECT_EQ(pane->GetPos().y, o[1]) << o[0];
    }
    // Dragging up by 10 pixels moves the content up by 30.
    Mouse(QEvent::MouseMove, 50, 50);
    Mouse(QEvent::MouseButtonPress, 50, 50, Qt::LeftButton);
    // The ratio is the pane's height over the view's, 300 / 100.
    EXPECT_EQ(view->DragRatio(), 3.0);
    Mouse(QEvent::MouseMove, 50, 40, Qt::LeftButton);
    EXPECT_EQ(pane->GetPos().y, -30);
    // 550 pixels above the press would mean an offset of -1650, which is held at -200. The pointer
    // is outside the view, but the capture still brings the move to it.
    Mouse(QEvent::MouseMove, 50, -500, Qt::LeftButton);
    EXPECT_EQ(pane->GetPos().y, -200);
    Mouse(QEvent::MouseButtonRelease, 50, -500, Qt::LeftButton);
    EXPECT_EQ(CUIObject::m_pMouseOwner, nullptr);

    // A shorter pane drags one to one; a taller view pulls the pane back.
    pane->SetSize({100, 150});
    // The range is now -50 to 0, so this is the lowest offset.
    view->ChangeVerticalOffset(-50, 0);
    Mouse(QEvent::MouseButtonPress, 50, 50, Qt::LeftButton);
    // The heights alone would give 1.5, but the drag runs at 1.0 for a pane this short.
    EXPECT_EQ(view->DragRatio(), 1.0);
    Mouse(QEvent::MouseButtonRelease, 50, 50, Qt::LeftButton);
    // With 120 visible the pane can move by just 30, so the offset of -50 is pulled back to -30.
    view->OnResize({0, 0, 100, 120});
    EXPECT_EQ(pane->GetPos().y, -30);
    pane->Release();
}

TEST_F(UIKinds, BoxesPaintTheirColourAndAWindowHostDiesWithItsPlace)
{
    // Colours are in COLORREF order with red in the lowest byte, so 0x0000FF is red.
    Put(host.Root(), new CUIBox(0x0000FF), {0, 0, 50, 50});
    auto* bitmap = Put(host.Root(), new CUIBitmap, {50, 0, 100, 50});
    bitmap->SetBitmap(Module(), 210);
    bitmap->SetDrawMode(2);
    const QImage image = Render();
    EXPECT_EQ(image.pixelColor(25, 25), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(97, 45), QColor(0, 0, 255)); // tiled over the whole object
    EXPECT_EQ(bitmap->GetBitmapSize().cx, 4);

    // Put is not used here because the test keeps its own reference, which lets it look at the
    // object after it has left the tree.
    auto* place = new CUIWndHost;
    place->SetRect({100, 10, 180, 90});
    QWidget loose;
    EXPECT_EQ(place->Host(&loose), 0); // no container outside a tree
    host.Root()->AppendChild(place);
    ASSERT_NE(place->Container(), nullptr);
    auto* embedded = new QWidget;
    ASSERT_EQ(place->Host(embedded), 1);
    // The embedded widget sits in a container that takes the object's rectangle: 100 to 180 by 10
    // to 90 is 80 x 80.
    EXPECT_EQ(embedded->parentWidget()->geometry(), QRect(100, 10, 80, 80));
    place->SetSize({40, 30});
    EXPECT_EQ(embedded->size(), QSize(40, 30));
    // A QPointer turns null when its widget is deleted. The plain pointer must not be used after
    // the removal.
    QPointer<QWidget> watch(embedded);
    CUIObject* removed = host.Root()->RemoveChild(host.Root()->ChildPtrToIndex(place));
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(removed->GetParent(), nullptr);
    // One release is for the reference the tree handed back, the other for the test's own; both
    // pointers name the same object.
    removed->Release();
    place->Release();
}

} // namespace
