// Standard button drawing (skin states, caption colours and wrapping, the
// large-button font by code page) and the in-place edit's modal loop.
#include <ctrl/button_drawing.h>

#include <tovaline_testing/offscreen_app.h>
#include <wickel/module.h>
#include <wickel/windows.h>

#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace button_drawing_test {

// Draws buttons into a memory image and judges them by their pixels. No window is needed for that.
class ButtonDrawing : public tovaline_test::OffscreenApplicationTest {
protected:
    void TearDown() override
    {
        // The drawing code keeps its font between calls. Releasing it after each test stops one
        // test's code page from reaching the next, and it happens while the application still
        // exists.
        KQCtlReleaseButtonDrawing();
        OffscreenApplicationTest::TearDown();
    }
    // The image has the size of a standard button and starts white, so any pixel still white
    // afterwards was not painted.
    QImage Draw(LPCWSTR caption, KqButtonType type, KqControlStyle style)
    {
        QImage target(80, 28, QImage::Format_RGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        RECT rect{0, 0, 80, 28};
        KqDrawButton(&painter, caption, type, style, &rect, nullptr);
        // The painter has to finish before the image is handed out, since it must not be active on
        // an image that is copied or destroyed.
        painter.end();
        return target;
    }
    // Counts exact matches only. The blended pixels at the edges of smoothed text have other
    // colours and are left out.
    static int CountColour(const QImage& image, QColor colour)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == colour;
        return n;
    }
};

TEST_F(ButtonDrawing, TheLargeButtonFontIsBoldTahomaOnlyForCodePage1252)
{
    KQCtlResetLargeButtonFont(L"1252");
    QFont font;
    ASSERT_TRUE(KQCtlGetFontOf(KQCtlGetLargeButtonFont(), font));
    EXPECT_EQ(font.family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_TRUE(KQCtlLargeButtonFontIsOwn());
    // The handle is kept so that it can be looked up again after the release, when the getter
    // would no longer name the same font.
    const HFONT made = KQCtlGetLargeButtonFont();
    KQCtlReleaseButtonDrawing();
    EXPECT_FALSE(KQCtlGetFontOf(made, font)); // the made font is deleted

    KQCtlResetLargeButtonFont(L"1251");
    // For another code page the shared default font is used. It is not the drawing code's own, so
    // the release below must leave it alone.
    EXPECT_EQ(KQCtlGetLargeButtonFont(), KQCtlGetFont());
    EXPECT_FALSE(KQCtlLargeButtonFontIsOwn());
    KQCtlReleaseButtonDrawing();
    EXPECT_TRUE(KQCtlGetFontOf(KQCtlGetFont(), font)); // the default GUI font lives on
    EXPECT_FALSE(KQCtlUserAnsiCodePage().empty());
}

TEST_F(ButtonDrawing, OnlyStandardTypesAreDrawnAndSized)
{
    EXPECT_EQ(KqGetStandardButtonSize(KQBUTTON_STANDARD).cx, 80);
    EXPECT_EQ(KqGetStandardButtonSize(KQBUTTON_STANDARD2).cy, 28);
    // The value 2 is neither of the standard types. It has an empty size, and the draw call below
    // paints nothing: all 80 * 28 pixels stay white.
    const SIZE none = KqGetStandardButtonSize(static_cast<KqButtonType>(2));
    EXPECT_EQ(none.cx, 0);
    EXPECT_EQ(none.cy, 0);
    const QImage nothing = Draw(L"OK", static_cast<KqButtonType>(2), KQCTLSTYLE_UP);
    EXPECT_EQ(CountColour(nothing, Qt::white), 80 * 28);
    const QImage drawn = Draw(nullptr, KQBUTTON_STANDARD, KQCTLSTYLE_UP);
    // With no caption the skin alone is drawn, and it covers every pixel of the rectangle.
    EXPECT_EQ(CountColour(drawn, Qt::white), 0);
}

TEST_F(ButtonDrawing, StatesPickTheSkinAndCaptionColour)
{
    // Fixes the caption font, so the pixels do not depend on the code page of the machine running
    // the test.
    KQCtlResetLargeButtonFont(L"1252");
    const QImage up = Draw(nullptr, KQBUTTON_STANDARD, KQCTLSTYLE_UP);
    const QImage down = Draw(nullptr, KQBUTTON_STANDARD, KQCTLSTYLE_DOWN);
    EXPECT_NE(up.pixelColor(40, 14), down.pixelColor(40, 14));
    // An unknown style is drawn as the normal raised button and is not skipped.
    EXPECT_EQ(Draw(nullptr, KQBUTTON_STANDARD, static_cast<KqControlStyle>(9)), up);
    const QImage enabled = Draw(L"OK", KQBUTTON_STANDARD, KQCTLSTYLE_UP);
    const QImage disabled = Draw(L"OK", KQBUTTON_STANDARD, KQCTLSTYLE_DISABLED);
    EXPECT_GT(CountColour(enabled, QColor(16, 16, 16)), 0);
    EXPECT_GT(CountColour(disabled, QColor(130, 130, 130)), 0);
    EXPECT_EQ(CountColour(disabled, QColor(16, 16, 16)), 0);
}

TEST_F(ButtonDrawing, AFittingCaptionIsCentredAndALongOneWrapsThreePixelsCloser)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    const RECT rect{0, 0, 80, 28};
    const KqButtonCaptionLayout one = KqLayoutButtonCaption(font, QStringLiteral("OK"), KQCTLSTYLE_UP, rect);
    EXPECT_EQ(one.lines, 1);
    // The corners of a QRect made from two points are inclusive, so the caption area is 68 by 22
    // inside the 80 by 28 button.
    EXPECT_EQ(one.first, QRect(QPoint(6, 2), QPoint(73, 23)));
    const KqButtonCaptionLayout sunk = KqLayoutButtonCaption(font, QStringLiteral("OK"), KQCTLSTYLE_HOTDOWN, rect);
    // A pressed button moves its caption down by one pixel, so the text sinks together with the
    // skin.
    EXPECT_EQ(sunk.first.top(), one.first.top() + 1);
    EXPECT_EQ(sunk.skinState, 3);

    // Two spaces stand between the words on purpose: neither the end of the first line nor the
    // start of the second may keep one.
    const QString caption = QStringLiteral("Wonderfully  Longwinded");
    const KqButtonCaptionLayout two = KqLayoutButtonCaption(font, caption, KQCTLSTYLE_UP, rect);
    ASSERT_EQ(two.lines, 2);
    EXPECT_EQ(two.firstLine, QStringLiteral("Wonderfully"));
    EXPECT_EQ(two.rest, QStringLiteral("Longwinded")); // the white space between is skipped
    const int lineHeight = QFontMetrics(font).height();
    EXPECT_EQ(two.first.height(), lineHeight);
    EXPECT_EQ(two.second.top() - two.first.top(), lineHeight - 3);
    EXPECT_TRUE(KqLayoutButtonCaption(font, QString(), KQCTLSTYLE_UP, rect).lines == 0);
}

// Runs the edit's modal loop over a visible parent. DoModal blocks, so each test arranges its keys
// and clicks beforehand with WhenUp.
class InplaceEdit : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        parent = std::make_unique<QWidget>();
        parent->resize(200, 100);
        parent->show();
        window = KQCtlWindowFromWidget(parent.get());
    }
    void TearDown() override
    {
        parent.reset();
        OffscreenApplicationTest::TearDown();
    }
    // Once the edit is up, lets `work` use it.
    static void WhenUp(CInplaceEdit& edit, std::function<void(QLineEdit&)> work)
    {
        // A zero timer fires once an event loop runs, here the one inside DoModal. WhenUp must
        // therefore be called before DoModal, and the edit, captured by reference, must still
        // exist when the timer fires.
        QTimer::singleShot(0, [&edit, work] {
            ASSERT_NE(edit.Window(), nullptr);
            work(*edit.Window());
        });
    }
    // Sends the key straight to the field, so the tests do not depend on which window has the
    // keyboard focus.
    static void Key(QLineEdit& field, int key, const QString& text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&field, &press);
    }
    std::unique_ptr<QWidget> parent;
    HWND window = nullptr;
};

TEST_F(InplaceEdit, EnterAcceptsTheTypedTextOverTheRectangle)
{
    const RECT rect{10, 20, 110, 40};
    CInplaceEdit edit(window, &rect, L"old", 0);
    // The geometry and the selection are saved while the field exists, because the window is gone
    // when DoModal returns.
    QRect placed;
    bool selected = false;
    WhenUp(edit, [&](QLineEdit& field) {
        placed = field.geometry();
        selected = field.selectedText() == QStringLiteral("old");
        EXPECT_EQ(KQCtlGetDlgCtrlID(KQCtlFindWindow(&field)), CInplaceEdit::EditId);
        EXPECT_EQ(field.maxLength(), 32767); // 0 sets no limit
        // The old text is selected when the edit opens, so the typed letter replaces it whole and
        // the result is "n", not "oldn".
        Key(field, Qt::Key_N, QStringLiteral("n"));
        Key(field, Qt::Key_Return);
    });
    EXPECT_TRUE(edit.DoModal());
    // The right and bottom of a RECT are exclusive, so the width is 110 - 10 = 100 and the height
    // 40 - 20 = 20.
    EXPECT_EQ(placed, QRect(10, 20, 100, 20));
    EXPECT_TRUE(selected);
    std::wstring text;
    edit.GetText(text);
    EXPECT_EQ(text, L"n");
    EXPECT_EQ(edit.Window(), nullptr);
}

TEST_F(InplaceEdit, EscapeCancelsAndKeepsTheTextAsSet)
{
    CInplaceEdit edit(window, nullptr, L"kept", 3);
    // The letter does reach the field before Escape, so the unchanged text below shows that typed
    // input is thrown away.
    WhenUp(edit, [](QLineEdit& field) {
        EXPECT_EQ(field.maxLength(), 3);
        Key(field, Qt::Key_X, QStringLiteral("x"));
        Key(field, Qt::Key_Escape);
    });
    EXPECT_FALSE(edit.DoModal());
    std::wstring text;
    edit.GetText(text);
    EXPECT_EQ(text, L"kept");
}

TEST_F(InplaceEdit, AClickOutsideOrLosingTheFocusAccepts)
{
    CInplaceEdit edit(window, nullptr, L"", -1);
    WhenUp(edit, [](QLineEdit& field) {
        EXPECT_EQ(field.maxLength(), 32767);
        field.setText(QStringLiteral("clicked"));
        // The press is delivered to the field itself although its point lies outside, and the
        // position decides that the edit ends.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(150, 50), field.mapToGlobal(QPointF(150, 50)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&field, &press);
    });
    EXPECT_TRUE(edit.DoModal());
    std::wstring text;
    edit.GetText(text);
    EXPECT_EQ(text, L"clicked");

    CInplaceEdit second(window, nullptr, L"", -1);
    WhenUp(second, [](QLineEdit& field) {
        field.setText(QStringLiteral("focus"));
        // The event is sent directly, so the outcome does not depend on how the window system
        // moves the focus.
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(&field, &out);
    });
    EXPECT_TRUE(second.DoModal());
    second.GetText(text);
    EXPECT_EQ(text, L"focus");
}

TEST_F(InplaceEdit, ACancelledModeClosesWithoutTakingTheText)
{
    CInplaceEdit edit(window, nullptr, L"before", 0);
    WhenUp(edit, [&edit](QLineEdit& field) {
        field.setText(QStringLiteral("typed"));
        // Ends the loop from outside. The return value alone does not say whether the text was
        // taken: DoModal gives true here and the old text stays.
        edit.OnCancelMode();
    });
    EXPECT_TRUE(edit.DoModal()); // not cancelled by Escape
    std::wstring text;
    edit.GetText(text);
    EXPECT_EQ(text, L"before");
}

TEST_F(InplaceEdit, WithoutAParentNothingIsMadeAndAHeapEditDeletesItself)
{
    CInplaceEdit orphan;
    EXPECT_FALSE(orphan.DoModal());
    // Has to come from the heap, since the edit deletes itself when its loop ends. The pointer
    // must not be used after DoModal returns.
    auto* edit = new CInplaceEdit(window, nullptr, L"x", 0);
    edit->SetDeleteWhenClosed(TRUE);
    // Key_Enter is the key on the numeric pad and Key_Return the main one. Both accept the text.
    WhenUp(*edit, [](QLineEdit& field) { Key(field, Qt::Key_Enter); });
    EXPECT_TRUE(edit->DoModal()); // freed after its loop (the sanitizer sees a leak otherwise)
}

} // namespace button_drawing_test
