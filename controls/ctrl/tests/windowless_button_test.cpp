// The window-less button: its press tracking, hover bit, images and copies.
#include <ctrl/module.h>
#include <ctrl/windowless_button.h>

#include <tovaline_testing/offscreen_app.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace windowless_button_test {

// Drives one window-less button at (10, 10), 20 wide and 10 high, by direct calls with points, and
// checks its state, hover bit, painted image and returned handles. SetUp registers five
// plain-coloured images under these ids; the drawing tests load them with SetImageList, and Drawn
// reads one pixel to tell which was painted. Each test gets a fresh fixture, so its button starts
// without images.
const int kIds[5] = {0x7101, 0x7102, 0x7103, 0x7104, 0x7105};
// The image index is the state plus the hover value: 0 and 1 without hover, 2 and 3 with it, and 4
// when disabled. State 1 with hover 2 gives 3. The colours must stay distinct, or a pixel no
// longer tells the images apart.
const QColor kColours[5] = {QColor(10, 20, 30), QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200),
                            QColor(90, 90, 90)};

class WindowlessButton : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        for (int i = 0; i < 5; ++i) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(kColours[i]);
            KQCtlRegisterSkinImage(KqCtrlGetModuleInstance(), kIds[i], image);
        }
        button.SetWindowPos(10, 10, 20, 10);
    }
    // The colour the button paints at its centre.
    QColor Drawn(CWLKQButton& b)
    {
        QImage target(40, 30, QImage::Format_RGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        b.DrawButton(painter);
        painter.end();
        return target.pixelColor(12, 12); // inside the 8 x 8 image at the corner
    }
    CWLKQButton button;
};

TEST_F(WindowlessButton, AClickThatLeavesAndComesBackFlipsOnce)
{
    EXPECT_TRUE(button.OnLButtonDown(POINT{15, 15}));
    EXPECT_EQ(button.GetState(), 1);
    EXPECT_TRUE(button.OnMouseMove(POINT{100, 100}));
    // The press has already flipped 0 to 1; leaving the button puts back 0, and coming back in
    // shows 1 again. The release keeps that 1, so the whole drag flips once.
    EXPECT_EQ(button.GetState(), 0);
    // Moving on while outside changes nothing, so the answer is FALSE.
    EXPECT_FALSE(button.OnMouseMove(POINT{101, 100}));
    EXPECT_TRUE(button.OnMouseMove(POINT{12, 12}));
    BOOL clicked = FALSE;
    EXPECT_TRUE(button.OnLButtonUp(POINT{12, 12}, &clicked));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(button.GetState(), 1);
    // The next completed click flips it back.
    button.OnLButtonDown(POINT{15, 15});
    button.OnLButtonUp(POINT{15, 15}, &clicked);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(button.GetState(), 0);
}

TEST_F(WindowlessButton, AReleaseOutsideRestoresTheStateWithoutAClick)
{
    button.SetState(1);
    button.OnLButtonDown(POINT{15, 15});
    button.OnMouseMove(POINT{0, 0});
    // Starts as TRUE so that the check below proves the release writes FALSE.
    BOOL clicked = TRUE;
    EXPECT_FALSE(button.OnLButtonUp(POINT{0, 0}, &clicked));
    EXPECT_FALSE(clicked);
    EXPECT_EQ(button.GetState(), 1);
    // Without a press nothing is tracked.
    EXPECT_FALSE(button.OnMouseMove(POINT{15, 15}));
    EXPECT_FALSE(button.OnLButtonUp(POINT{15, 15}, &clicked));
    EXPECT_FALSE(clicked);
}

TEST_F(WindowlessButton, HoverFollowsBitZeroOfItsArgument)
{
    // Bit 0 of 2 is clear, so this asks for no hover. The result says whether the bit changed, and
    // GetHover answers 0 or 2, not 0 or 1.
    EXPECT_FALSE(button.SetHover(2));
    EXPECT_EQ(button.GetHover(), 0);
    EXPECT_TRUE(button.SetHover(1));
    EXPECT_EQ(button.GetHover(), 2);
    EXPECT_FALSE(button.SetHover(1));
    EXPECT_FALSE(button.SetHover(2));
    EXPECT_TRUE(button.SetHover(0));
    EXPECT_EQ(button.GetHover(), 0);
    // A press clears the hover bit.
    button.SetHover(1);
    button.OnLButtonDown(POINT{15, 15});
    EXPECT_EQ(button.GetHover(), 0);
}

TEST_F(WindowlessButton, DrawsTheImageOfItsStateAndDisabledWhateverTheState)
{
    EXPECT_EQ(Drawn(button), QColor(Qt::white)); // no images yet: nothing drawn
    SIZE size{};
    EXPECT_FALSE(button.GetImageSize(0, &size));
    ASSERT_TRUE(button.SetImageList(5, kIds, nullptr, KqCtrlGetModuleInstance()));
    EXPECT_TRUE(button.GetImageSize(0, &size));
    EXPECT_EQ(size.cx, 8);
    EXPECT_EQ(Drawn(button), kColours[0]);
    button.SetState(1);
    EXPECT_EQ(Drawn(button), kColours[1]);
    button.SetHover(1);
    EXPECT_EQ(Drawn(button), kColours[3]);
    button.SetState(0);
    EXPECT_EQ(Drawn(button), kColours[2]);
    button.Enable(FALSE);
    // The state can still be set on a disabled button, but image 4 is painted in place of the one
    // for the state.
    button.SetState(1);
    EXPECT_EQ(Drawn(button), kColours[4]);
    EXPECT_EQ(button.ImageIndex(), CWLKQButton::ImageDisabled);
}

TEST_F(WindowlessButton, AFailedImageListKeepsTheOldOneAndCopiesOwnTheirs)
{
    ASSERT_TRUE(button.SetImageList(5, kIds, nullptr, KqCtrlGetModuleInstance()));
    EXPECT_FALSE(button.SetImageList(0, kIds, nullptr, KqCtrlGetModuleInstance()));
    EXPECT_EQ(Drawn(button), kColours[0]);
    CWLKQButton copy;
    {
        // The original is destroyed before the copy is drawn, so images borrowed from it would be
        // gone by then.
        CWLKQButton original(button);
        copy = original;
    }
    EXPECT_EQ(Drawn(copy), kColours[0]);
    EXPECT_EQ(copy.GetRect().right, 30);
}

TEST_F(WindowlessButton, SetImageKeepsOneHandleOfTwoKinds)
{
    auto* bitmap = reinterpret_cast<void*>(0x10);
    auto* icon = reinterpret_cast<void*>(0x20);
    EXPECT_EQ(button.OnSetImage(0, bitmap), nullptr);
    EXPECT_EQ(button.OnSetImage(0, bitmap), bitmap);
    EXPECT_EQ(button.OnSetImage(1, icon), nullptr); // the bitmap was forgotten
    // The icon is held now, so setting the bitmap kind answers null rather than the icon.
    EXPECT_EQ(button.OnSetImage(0, nullptr), nullptr);
    EXPECT_EQ(button.OnSetImage(7, bitmap), nullptr);
}

} // namespace windowless_button_test
