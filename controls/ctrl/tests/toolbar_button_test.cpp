// The toolbar button bound to a command: its size per mode and size class, its
// faces and states drawn from the theme, its toggle state and its tooltip.
#include "toolbar_test_support.h"

#include <ctrl/module.h>
#include <ctrl/toolbar_button.h>

#include <wickel/edit.h>
#include <wickel/windows.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace toolbar_button_test {

using toolbar_test::PixelAt;
using toolbar_test::SolidImage;
using toolbar_test::StateColour;
using toolbar_test::ToolbarTest;

// Makes command buttons on a host widget and checks their size, display mode and painted pixels
// against a fake command server and fake looks. Cells, faces and texts are coloured by button
// state, so reading one pixel of a grabbed image tells which state was drawn. The test owns the
// buttons although the host is their parent: they go at the end of the test body, before TearDown
// deletes the host, so nothing is deleted twice. Where a test removes the server or the look
// manager, it does so after making the button that has to cope with the loss.
constexpr GUID kMap = {0x7A120001, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kCopy = {0x7A120002, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kPaste = {0x7A120003, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kBig = {0x7A120004, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kNameless = {0x7A120005, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kStylish = {0x7A120006, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

constexpr COLORREF kIconRed = RGB(255, 0, 0);

// The strip's cell colour of a state.
COLORREF CellColour(int state)
{
    // For the six states 0 to 5 the green part runs 20, 50, 80, 110, 140, 170, so the cells are
    // distinct and the value fits a byte.
    return RGB(10, static_cast<BYTE>(30 * state + 20), 90);
}

class CommandButton : public ToolbarTest {
protected:
    void SetUp() override
    {
        ToolbarTest::SetUp();
        InstallServer();
        // Server and looks are installed before any button is made, because creating one needs the
        // command's name and painting one needs a look.
        InstallLooks();
        auto& copy = server->Define(kMap, kCopy);
        copy.texts[KQCMDTEXT_NAME] = L"Copy";
        copy.texts[KQCMDTEXT_TOOLTIP] = L"Copy the selection";
        copy.images[KQCMDIMAGE_ICON] = SolidImage(16, 16, kIconRed);
        server->Define(kMap, kPaste).texts[KQCMDTEXT_NAME] = L"Paste";
        auto& big = server->Define(kMap, kBig);
        big.texts[KQCMDTEXT_NAME] = L"Big";
        // At 40 x 40 the image is too high for the 22 pixels of a small button but fits a large
        // one of 50 x 50.
        big.images[KQCMDIMAGE_PLAIN] = SolidImage(40, 40, kIconRed);
        // The icon is there and only the name is missing, so a refusal must come from the name.
        server->Define(kMap, kNameless).images[KQCMDIMAGE_ICON] = SolidImage(16, 16, kIconRed);
        auto& stylish = server->Define(kMap, kStylish);
        stylish.texts[KQCMDTEXT_NAME] = L"Styled";
        // The strip is 126 pixels wide, six cells of 21.
        tovaline_test::FakeCmdImage strip = SolidImage(126, 20, 0);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 126; ++x) {
                const COLORREF c = CellColour(x / 21);
                // Pixels are stored row by row as opaque 0xAARRGGBB, whereas a COLORREF keeps red
                // in its lowest byte. The channels are therefore moved one by one.
                strip.pixels[static_cast<std::size_t>(y * 126 + x)] =
                    0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
            }
        stylish.images[KQCMDIMAGE_STYLISH] = strip;
        host = std::make_unique<QWidget>();
        host->resize(400, 200);
    }
    void TearDown() override
    {
        // The host goes first, while the objects the base fixture set up are still in place.
        host.reset();
        ToolbarTest::TearDown();
    }
    // Asks for 2 x 1 units and the control id 7, which the click test finds again in the command
    // message.
    std::unique_ptr<CKQCommandButton> Make(REFGUID command, KQCOMMANDTOOLBAR_BUTTONMODE mode)
    {
        auto button = std::make_unique<CKQCommandButton>();
        EXPECT_TRUE(button->Create(kMap, command, mode, KQ_WS_VISIBLE, CKQButtonSize(2, 1), host.get(), 7));
        return button;
    }
    static std::pair<int, int> Size(const QWidget& w) { return {w.width(), w.height()}; }
    static void Mouse(QWidget& w, QEvent::Type type, QPoint at)
    {
        // A release reports no button as still held, while a press reports the left one.
        QMouseEvent event(type, QPointF(at), QPointF(w.mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers at once, so the button has already reacted when the next line of the
        // test runs.
        QApplication::sendEvent(&w, &event);
    }
    std::unique_ptr<QWidget> host;
};

TEST_F(CommandButton, SizesItselfPerModeAndSizeClass)
{
    auto button = Make(kCopy, KQCOMMANDTOOLBAR_BUTTONMODE_ICON);
    EXPECT_EQ(button->text(), QStringLiteral("Copy"));
    EXPECT_EQ(button->GetCurrentDisplayMode(), KQCOMMANDTOOLBAR_BUTTONMODE_ICON);
    EXPECT_EQ(Size(*button), std::make_pair(44, 22)); // the requested (2, 1) of 22-pixel units
    struct Case {
        KQCOMMANDTOOLBAR_BUTTONMODE mode;
        KQCOMMANDTOOLBAR_BUTTONSIZE size;
        std::pair<int, int> pixels;
    };
    // A normal unit is 27 x 28, so text takes 3 * 27 = 81 pixels. A large unit is 50 x 50, with
    // one unit for the icon and two for text, hence 100. Thin returns to 2 x 1 units of 22 pixels
    // in both modes.
    const Case cases[] = {
        {KQCOMMANDTOOLBAR_BUTTONMODE_ICON, KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL, {27, 28}},
        {KQCOMMANDTOOLBAR_BUTTONMODE_TEXT, KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL, {81, 28}}, // always 3 units wide
        {KQCOMMANDTOOLBAR_BUTTONMODE_ICON, KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE, {50, 50}},
        {KQCOMMANDTOOLBAR_BUTTONMODE_TEXT, KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE, {100, 50}},
        {KQCOMMANDTOOLBAR_BUTTONMODE_ICON, KQCOMMANDTOOLBAR_BUTTONSIZE_THIN, {44, 22}},
        {KQCOMMANDTOOLBAR_BUTTONMODE_TEXT, KQCOMMANDTOOLBAR_BUTTONSIZE_THIN, {44, 22}},
    };
    // One button runs through all rows, so each row also checks the change from the row before it.
    for (const Case& c : cases) {
        ASSERT_EQ(button->SetDisplayMode(c.mode), S_OK);
        ASSERT_EQ(button->SetButtonSize(c.size), S_OK);
        EXPECT_EQ(button->GetCurrentDisplayMode(), c.mode) << c.size;
        EXPECT_EQ(Size(*button), c.pixels) << c.mode << " " << c.size;
    }
    // A mode outside the three is refused and changes nothing.
    EXPECT_EQ(button->SetDisplayMode(static_cast<KQCOMMANDTOOLBAR_BUTTONMODE>(5)), E_UNEXPECTED);
    EXPECT_EQ(button->GetPreferredDisplayMode(), KQCOMMANDTOOLBAR_BUTTONMODE_TEXT);
    // The size is still that of the table's last row, thin text.
    EXPECT_EQ(Size(*button), std::make_pair(44, 22));
    // The command button reports the minimum asked for, not the one applied.
    ASSERT_EQ(button->SetButtonSize(CKQButtonSize(3, 1), CKQButtonSize(5, 2)), S_OK);
    CKQButtonSize minimum;
    // A caller may pass null for the size it does not want.
    ASSERT_EQ(button->GetButtonSize(&minimum, nullptr), S_OK);
    EXPECT_EQ(minimum, CKQButtonSize(3, 1));
    // The minimum width of 6 exceeds the 5 of the second size, so the pair is refused.
    EXPECT_EQ(button->SetButtonSize(CKQButtonSize(6, 1), CKQButtonSize(5, 2)), E_INVALIDARG);
}

TEST_F(CommandButton, AnIconThatDoesNotFitShowsTextUntilTheButtonGrows)
{
    auto button = Make(kBig, KQCOMMANDTOOLBAR_BUTTONMODE_ICON); // a 40 x 40 plain image
    EXPECT_EQ(button->GetPreferredDisplayMode(), KQCOMMANDTOOLBAR_BUTTONMODE_ICON);
    // The mode asked for and the mode shown are kept apart. That is how the button can return to
    // its icon once there is room, without a new SetDisplayMode.
    EXPECT_EQ(button->GetCurrentDisplayMode(), KQCOMMANDTOOLBAR_BUTTONMODE_TEXT);
    ASSERT_EQ(button->SetButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE), S_OK);
    EXPECT_EQ(button->GetCurrentDisplayMode(), KQCOMMANDTOOLBAR_BUTTONMODE_ICON);
    EXPECT_EQ(Size(*button), std::make_pair(50, 50));
    // Stylish mode without a strip falls back to the icon, then to text.
    ASSERT_EQ(button->SetDisplayMode(KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH), S_OK);
    EXPECT_EQ(button->GetCurrentDisplayMode(), KQCOMMANDTOOLBAR_BUTTONMODE_ICON);
    auto paste = Make(kPaste, KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH);
    // Paste has a text but no image of any kind, so only the text is left to show.
    EXPECT_EQ(paste->GetCurrentDisplayMode(), KQCOMMANDTOOLBAR_BUTTONMODE_TEXT);
}

TEST_F(CommandButton, AStylishStripIsSixCellsOfWhichTheStatesCellIsDrawn)
{
    auto button = Make(kStylish, KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH);
    EXPECT_EQ(button->GetCurrentDisplayMode(), KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH);
    EXPECT_EQ(toolbar_test::Pair(button->GetStylishCellSize()), toolbar_test::Pair(SIZE{21, 20})); // 126 / 6
    // The button takes the size of one cell, not a multiple of the 22-pixel units.
    EXPECT_EQ(Size(*button), std::make_pair(21, 20));
    EXPECT_EQ(PixelAt(button->grab().toImage(), 10, 10), CellColour(KQBUTTONSTATE_NORMALUP));
    button->SetPushedState(TRUE);
    EXPECT_EQ(PixelAt(button->grab().toImage(), 10, 10), CellColour(KQBUTTONSTATE_NORMALDOWN));
    // Disabling keeps the pushed state, so the cell for disabled and down is drawn, not the one
    // for disabled and up.
    button->setEnabled(false);
    EXPECT_EQ(PixelAt(button->grab().toImage(), 10, 10), CellColour(KQBUTTONSTATE_DISABLEDDOWN));
}

TEST_F(CommandButton, DrawsItsSixStatesFromTheTheme)
{
    auto button = Make(kPaste, KQCOMMANDTOOLBAR_BUTTONMODE_TEXT);
    // The pixel at (1, 1) belongs to the face and not to the caption. Each call grabs the button
    // anew and so sees its latest state.
    auto corner = [&] { return PixelAt(button->grab().toImage(), 1, 1); };
    EXPECT_EQ(corner(), StateColour(0, KQBUTTONSTATE_NORMALUP));
    button->SetHover({2, 2});
    EXPECT_EQ(corner(), StateColour(0, KQBUTTONSTATE_HOVERUP));
    button->SetPushedState(TRUE);
    EXPECT_EQ(corner(), StateColour(0, KQBUTTONSTATE_HOVERDOWN));
    // A point outside the button, here x = -5, ends the hover while the button stays pushed.
    button->SetHover({-5, 2});
    EXPECT_EQ(corner(), StateColour(0, KQBUTTONSTATE_NORMALDOWN));
    host->setEnabled(false); // a disabled parent disables the face too
    EXPECT_EQ(corner(), StateColour(0, KQBUTTONSTATE_DISABLEDDOWN));
    button->SetPushedState(FALSE);
    EXPECT_EQ(corner(), StateColour(0, KQBUTTONSTATE_DISABLEDUP));
    host->setEnabled(true);
    // The caption is drawn in the state's text colour.
    const QImage face = button->grab().toImage();
    // Where the letters fall depends on the font, and smoothed edges mix colours, so the whole
    // face is searched for a single pixel in the pure text colour.
    bool inked = false;
    for (int y = 0; y < face.height() && !inked; ++y)
        for (int x = 0; x < face.width() && !inked; ++x)
            inked = PixelAt(face, x, y) == RGB(KQBUTTONSTATE_NORMALUP, 0, 7);
    EXPECT_TRUE(inked);
}

TEST_F(CommandButton, ADisabledButtonShowsTheGreyedIcon)
{
    auto button = Make(kCopy, KQCOMMANDTOOLBAR_BUTTONMODE_ICON);
    // The middle of the 44 x 22 button, which the 16 x 16 icon covers.
    const QPoint middle(22, 11);
    const COLORREF bright = PixelAt(button->grab().toImage(), middle.x(), middle.y());
    EXPECT_EQ(bright, kIconRed);
    button->setEnabled(false);
    const COLORREF grey = PixelAt(button->grab().toImage(), middle.x(), middle.y());
    // 0.7 of the way toward (171, 168, 166).
    EXPECT_NEAR(GetRValue(grey), 255 + 0.7 * (171 - 255), 2);
    // Green and blue start from 0 in the red icon and rise to about 118 and 116, while red falls
    // from 255 to about 196. The tolerance of 2 absorbs rounding.
    EXPECT_NEAR(GetGValue(grey), 0.7 * 168, 2);
    EXPECT_NEAR(GetBValue(grey), 0.7 * 166, 2);
    EXPECT_NE(button->GetButtonIcon(), nullptr);
    // Around the icon the theme's face shows.
    EXPECT_EQ(PixelAt(button->grab().toImage(), 1, 1), StateColour(0, KQBUTTONSTATE_DISABLEDUP));
}

TEST_F(CommandButton, AClickTogglesThePushedStateOnlyWhenReleasedInside)
{
    auto button = Make(kPaste, KQCOMMANDTOOLBAR_BUTTONMODE_TEXT);
    const HWND parent = KQCtlWindowFromWidget(host.get());
    EXPECT_FALSE(button->GetPushedState());
    Mouse(*button, QEvent::MouseButtonPress, {5, 5});
    Mouse(*button, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_TRUE(button->GetPushedState());
    MSG command{};
    // The last argument takes the message out of the queue, so the later peek can prove that an
    // abandoned click adds none.
    ASSERT_TRUE(KQCtlPeekMessage(&command, parent, KQ_WM_COMMAND, TRUE));
    EXPECT_EQ(LOWORD(command.wParam), 7); // the button's id
    Mouse(*button, QEvent::MouseButtonPress, {5, 5});
    Mouse(*button, QEvent::MouseButtonRelease, {500, 5});
    EXPECT_TRUE(button->GetPushedState()); // released outside: no flip, no click
    EXPECT_FALSE(KQCtlPeekMessage(&command, parent, KQ_WM_COMMAND, TRUE));
    Mouse(*button, QEvent::MouseButtonPress, {5, 5});
    Mouse(*button, QEvent::MouseButtonRelease, {6, 6});
    EXPECT_FALSE(button->GetPushedState());
    // The third click has left its command in the queue; it is delivered here, while the button
    // and its host still exist.
    KQCtlDispatchPosted();
}

// A toolbar face for the ancestor search.
class ToolbarFace final : public IUnknown {
public:
    // Hands out the same pointer for both interfaces without counting, since the object does not
    // manage its own lifetime.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQCommandToolbar)
            return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    // The object lives on the test's stack, so the counts are constants and releasing never
    // deletes it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

TEST_F(CommandButton, TellsItsParentOfResizesAndItsToolbarOfTheMouse)
{
    auto button = Make(kPaste, KQCOMMANDTOOLBAR_BUTTONMODE_TEXT);
    host->show(); // size changes reach a shown widget
    ToolbarFace face;
    const HWND parent = KQCtlWindowFromWidget(host.get());
    // The property gives the parent a toolbar interface, which the button finds when it looks up
    // its ancestors.
    KQCtlSetProp(parent, L"KQCTLIFACE", static_cast<IUnknown*>(&face));
    std::vector<UINT> received;
    // The messages carry the button's window in wParam, which tells the parent which child they
    // concern.
    KQCtlSetWindowProc(parent, [&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        EXPECT_EQ(wParam, reinterpret_cast<WPARAM>(button->GetSafeHwnd()));
        received.push_back(message);
        return 0;
    });
    button->resize(70, 22);
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(button->mapToGlobal(QPoint(3, 3))), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button.get(), &move);
    EXPECT_TRUE(button->GetHover());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button.get(), &leave);
    EXPECT_FALSE(button->GetHover());
    // The order is part of the check: the resize comes first, followed by the mouse entering and
    // leaving.
    EXPECT_EQ(received, (std::vector<UINT>{CKQToolbarButton::m_WM_KQCHILDRESIZED,
                                           CKQToolbarButton::s_WM_KQTOOLBAR_CONTROL_MOUSEENTER,
                                           CKQToolbarButton::s_WM_KQTOOLBAR_CONTROL_MOUSELEAVE}));
    EXPECT_NE(CKQToolbarButton::m_WM_KQCHILDRESIZED, 0u);
    // The procedure and the property refer to local objects. The button was declared before them
    // and outlives them, so both are removed here, before its destruction could reach them.
    KQCtlSetWindowProc(parent, {});
    KQCtlRemoveProp(parent, L"KQCTLIFACE");
}

TEST_F(CommandButton, TheTooltipNamesTheKeyMapping)
{
    auto button = Make(kCopy, KQCOMMANDTOOLBAR_BUTTONMODE_ICON);
    CString tip;
    desktop->shortcut = L"Ctrl+C";
    button->GetToolTip(tip);
    // Three spaces separate the tooltip text from the key mapping in brackets.
    EXPECT_EQ(tip, L"Copy the selection   (Ctrl+C)");
    // The text Undefined counts as having no key mapping, so nothing is appended.
    desktop->shortcut = L"Undefined";
    button->GetStatusBarText(tip);
    EXPECT_EQ(tip, L"Copy the selection");
}

TEST_F(CommandButton, ACommandWithoutANameMakesNoButton)
{
    CKQCommandButton nameless;
    EXPECT_FALSE(nameless.Create(kMap, kNameless, KQCOMMANDTOOLBAR_BUTTONMODE_ICON, KQ_WS_VISIBLE, CKQButtonSize(2, 1),
                                 host.get(), 8));
    // A failed Create leaves the widget without a parent, so the host does not come to own an
    // object on the stack.
    EXPECT_EQ(nameless.parentWidget(), nullptr);
    EXPECT_FALSE(nameless.isVisible());
    // Rebinding a working button to it changes nothing.
    auto button = Make(kCopy, KQCOMMANDTOOLBAR_BUTTONMODE_ICON);
    // The new command is refused before the old text, command and mode are replaced.
    EXPECT_EQ(button->SetCommand(kMap, kNameless), E_INVALIDARG);
    EXPECT_EQ(button->text(), QStringLiteral("Copy"));
    EXPECT_EQ(button->GetCommand(), kCopy);
    EXPECT_EQ(button->GetCurrentDisplayMode(), KQCOMMANDTOOLBAR_BUTTONMODE_ICON);
    // No server: no button either.
    KQTermGenericObjects();
    // Starting the generic objects afresh leaves the registry without the command server.
    KQInitGenericObjects();
    CKQCommandButton orphan;
    EXPECT_FALSE(orphan.Create(kMap, kCopy, KQ_WS_VISIBLE, CKQButtonSize(2, 1), host.get(), 9));
    // The existing button survives the loss of the server, and S_FALSE is a success code saying
    // that nothing was updated.
    EXPECT_EQ(button->UpdateText(), S_FALSE);
}

TEST_F(CommandButton, AChangeOfTheLookRedrawsWithTheNewOne)
{
    auto button = Make(kPaste, KQCOMMANDTOOLBAR_BUTTONMODE_TEXT);
    EXPECT_EQ(PixelAt(button->grab().toImage(), 1, 1), StateColour(0, KQBUTTONSTATE_NORMALUP));
    looks->current = 1;
    auto* theme = dynamic_cast<CKQDefaultButtonTheme*>(button->GetButtonTheme());
    ASSERT_NE(theme, nullptr);
    // The fake look has already been switched; the notification is what makes the theme take up
    // the new one.
    ASSERT_EQ(theme->Notify(L"LookManagerCurrentTheme", 0, nullptr), S_OK);
    EXPECT_EQ(PixelAt(button->grab().toImage(), 1, 1), StateColour(1, KQBUTTONSTATE_NORMALUP));
}

TEST_F(CommandButton, WithoutALookManagerNothingIsPainted)
{
    auto button = Make(kPaste, KQCOMMANDTOOLBAR_BUTTONMODE_TEXT);
    KQTermGenericObjects(); // the look manager goes
    KQInitGenericObjects();
    // The buttons share their themes, so these are loaded again now that no look manager is there
    // to supply them.
    toolbar_test::ReloadSharedThemes();
    EXPECT_FALSE(button->GetButtonTheme()->IsReadyToUse());
    QImage canvas(button->size(), QImage::Format_ARGB32);
    // White serves as the marker: a pixel that nobody paints keeps it.
    canvas.fill(Qt::white);
    button->render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags()); // no window background
    EXPECT_EQ(PixelAt(canvas, 1, 1), RGB(255, 255, 255));
}

} // namespace toolbar_button_test
