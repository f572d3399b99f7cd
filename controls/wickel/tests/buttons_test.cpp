// The button family: check box values, radio groups, the repeat timers and
// the click a repeating button reports, and the skin state.
#include "wickel_test_support.h"

#include <wickel/buttons.h>
#include <wickel/edit.h>
#include <wickel/image_list.h>

#include <platform/gdi.h>

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include <cstdint>
#include <vector>

namespace {

using namespace wickel_test;

// An owner that hears notifications through its sink face.
class NotifySink final : public IKQCtlNotify {
public:
    // Answers to just two interfaces, IUnknown and IKQCtlNotify. Anything else gets a null out
    // pointer with E_NOINTERFACE.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQCtlNotify) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IKQCtlNotify*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // The count is only bookkeeping: reaching zero deletes nothing, because the sink is a local
    // variable of the test that uses it.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // Keeps the code alone, in order of arrival. The id and the control are dropped, so one sink
    // cannot tell two controls apart.
    STDMETHODIMP Notify(UINT, IKQControl*, tagKQCTLCOMMANDNOTIFY code) override
    {
        codes.push_back(code);
        return S_OK;
    }
    std::vector<LONG> codes;
    ULONG refs = 1;
};

// Each test makes its buttons as children of the fixture's dialog, then reads what that dialog
// heard back out of m_messages.
class Buttons : public ControlTest {
protected:
    // Style, id and text are given before or with the subclassing, so the control has them from
    // the start. The tests pair the plain style numbers with widgets: 0 with QPushButton, 3 with
    // QCheckBox, 7 with QGroupBox and 9 with QRadioButton.
    template <class Widget> HWND MakeButton(DWORD style, LPCWSTR text = L"", int id = 11)
    {
        // The dialog is the Qt parent and so owns the widget; no test deletes it.
        auto* widget = new Widget(m_dialog.get());
        widget->resize(60, 20);
        HWND window = KQCtlWindowFromWidget(widget);
        KQCtlSetWindowStyle(window, style | KQ_WS_CHILD);
        KQCtlSetDlgCtrlID(window, id);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. The window is returned even when subclassing failed.
        EXPECT_TRUE(KQCtlSubclassThis(window, nullptr, TRUE, text));
        return window;
    }
    // Sends one half of a click, so a whole click takes a press call and a release call. The event
    // is handled before the call returns.
    static void Click(HWND window, QEvent::Type type, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF p(5, 5);
        // Qt's list of held buttons includes the button during its press but no longer during its
        // release, hence the two different values.
        QMouseEvent event(type, p, p, button, type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(KQCtlWidgetFromWindow(window), &event);
    }
    // The notification code sits in the high word of wParam, above the control id, so the shift
    // compares the code whatever the id is.
    int Commands() const
    {
        int count = 0;
        for (const Message& m : m_messages)
            if (m.message == KQ_WM_COMMAND && (m.wParam >> 16) == KQ_BN_CLICKED)
                ++count;
        return count;
    }
    // Other notification codes are left out, so tests can count changes without listing everything
    // else a click causes.
    std::vector<LPARAM> Changes() const
    {
        std::vector<LPARAM> codes;
        for (LPARAM code : NotifyCodes())
            if (code == KQCTLN_CHANGED)
                codes.push_back(code);
        return codes;
    }
};

TEST_F(Buttons, CheckBoxValuesAndSkinStates)
{
    HWND window = MakeButton<QCheckBox>(3);
    auto* box = dynamic_cast<CKqCheckBox*>(Control(window));
    ASSERT_NE(box, nullptr);
    VARIANT on = VarI4(1);
    EXPECT_TRUE(box->SetValue(&on));
    // Setting the value it already has returns FALSE: the result tells whether something changed,
    // not whether the value was accepted.
    EXPECT_FALSE(box->SetValue(&on));
    EXPECT_TRUE(qobject_cast<QCheckBox*>(KQCtlWidgetFromWindow(window))->isChecked());
    EXPECT_EQ(box->GetSkinStateIndex(), 1);
    // Hot adds 2 to a checked box's index (1 becomes 3) but 1 to that of an empty one (6 becomes
    // 7).
    box->SetHot(TRUE);
    EXPECT_EQ(box->GetSkinStateIndex(), 3);
    VARIANT empty;
    VariantInit(&empty);
    // An empty variant is a value of its own. It unchecks the Qt box, yet draws from index 6 or 7
    // rather than as a plain unchecked state.
    EXPECT_TRUE(box->SetValue(&empty));
    EXPECT_FALSE(qobject_cast<QCheckBox*>(KQCtlWidgetFromWindow(window))->isChecked());
    // The box is still hot from the earlier SetHot, hence 7; the 6 follows once that is taken
    // back.
    EXPECT_EQ(box->GetSkinStateIndex(), 7);
    box->SetHot(FALSE);
    EXPECT_EQ(box->GetSkinStateIndex(), 6);

    // A click toggles it and tells the owner twice over: the click and the change.
    m_messages.clear();
    Click(window, QEvent::MouseButtonPress);
    Click(window, QEvent::MouseButtonRelease);
    VARIANT read;
    VariantInit(&read);
    EXPECT_TRUE(box->GetValue(&read));
    // The box held the empty value before the click, and toggling from there gives TRUE.
    EXPECT_EQ(read.boolVal, VARIANT_TRUE);
    EXPECT_EQ(Commands(), 1);
    EXPECT_EQ(Changes().size(), 1u);
}

TEST_F(Buttons, ARadioGroupHoldsItsValueInItsFirstWindow)
{
    HWND first = MakeButton<QRadioButton>(9 | KQ_WS_GROUP, L"", 21);
    HWND second = MakeButton<QRadioButton>(9, L"", 22);
    HWND third = MakeButton<QRadioButton>(9, L"", 23);
    // This window carries the group style, so it ends the first group, which is windows 21 to 23.
    HWND next = MakeButton<QRadioButton>(9 | KQ_WS_GROUP, L"", 24); // another group
    auto* member = dynamic_cast<CKqRadioButton*>(Control(second));
    ASSERT_NE(member, nullptr);
    VARIANT none;
    VariantInit(&none);
    // With nothing checked the read still succeeds and gives -1. It goes through the second
    // window, since any member answers for the group.
    EXPECT_TRUE(member->GetValue(&none));
    EXPECT_EQ(none.iVal, -1);
    // The value is a zero-based position in the group: 21 is 0, 22 is 1 and 23 is 2, so 2 checks
    // the third button.
    VARIANT two = VarI4(2);
    EXPECT_TRUE(member->SetValue(&two));
    EXPECT_TRUE(qobject_cast<QRadioButton*>(KQCtlWidgetFromWindow(third))->isChecked());
    EXPECT_FALSE(qobject_cast<QRadioButton*>(KQCtlWidgetFromWindow(next))->isChecked());
    VARIANT read;
    VariantInit(&read);
    EXPECT_TRUE(Control(third)->GetValue(&read));
    EXPECT_EQ(read.iVal, 2);
    VARIANT held;
    VariantInit(&held);
    // The qualified call skips the virtual override and reads the value stored in the first window
    // itself, although it was set through the second.
    Control(first)->CKqBase::GetValue(&held);
    EXPECT_EQ(held.iVal, 2);
    VARIANT zero = VarI4(0);
    // Setting through the third window moves the check away from that very window, so the window
    // addressed does not matter.
    EXPECT_TRUE(Control(third)->SetValue(&zero));
    EXPECT_TRUE(qobject_cast<QRadioButton*>(KQCtlWidgetFromWindow(first))->isChecked());
    EXPECT_FALSE(qobject_cast<QRadioButton*>(KQCtlWidgetFromWindow(third))->isChecked());

    // A radio button with no group start before it is refused.
    QWidget other;
    // The button gets a parent of its own, apart from the dialog, so the groups made above cannot
    // serve as its group start.
    auto* alone = new QRadioButton(&other);
    HWND lonely = KQCtlWindowFromWidget(alone);
    KQCtlSetWindowStyle(lonely, 9 | KQ_WS_CHILD);
    ASSERT_TRUE(KQCtlSubclassThis(lonely, nullptr, TRUE, L""));
    EXPECT_FALSE(Control(lonely)->SetValue(&two));
    EXPECT_FALSE(alone->isChecked());
}

TEST_F(Buttons, ARepeatingButtonClicksAfterTheFirstDelayThenEveryRepeat)
{
    // The options follow the caption after a semicolon; "repeat=1" is what sets m_bRepeat.
    HWND window = MakeButton<QPushButton>(0, L"Step;repeat=1");
    auto* button = dynamic_cast<CKqButton*>(Control(window));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->m_bRepeat);
    m_messages.clear();
    Click(window, QEvent::MouseButtonPress);
    EXPECT_EQ(button->RunningTimerInterval(), KQBTN_FIRST_DELAY_MS);
    // The test calls OnTimer itself instead of waiting. This first call only swaps the first delay
    // for the repeat interval.
    button->OnTimer(KQBTN_TIMER_FIRST); // 250 ms: nothing clicks yet
    EXPECT_EQ(button->RunningTimerInterval(), KQBTN_REPEAT_MS);
    // Clicks are posted, so the queue has to be emptied before a count of zero means anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(Commands(), 0);
    button->OnTimer(KQBTN_TIMER_REPEAT); // 375 ms
    // Two repeat ticks post two clicks, which become two commands and two changes once the queue
    // runs.
    button->OnTimer(KQBTN_TIMER_REPEAT); // 500 ms
    QCoreApplication::processEvents();   // the event loop delivers the posted clicks
    EXPECT_EQ(Commands(), 2);
    EXPECT_EQ(Changes().size(), 2u);
    Click(window, QEvent::MouseButtonRelease);
    // An interval of 0 means that no timer is running.
    EXPECT_EQ(button->RunningTimerInterval(), 0);
    // The release's own click is not one more change.
    EXPECT_EQ(Changes().size(), 2u);
    // The right button repeats as well.
    Click(window, QEvent::MouseButtonPress, Qt::RightButton);
    EXPECT_EQ(button->RunningTimerInterval(), KQBTN_FIRST_DELAY_MS);
    Click(window, QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_EQ(button->RunningTimerInterval(), 0);
}

TEST_F(Buttons, AShortClickOnARepeatingButtonReachesEveryOwner)
{
    // Release comes before the first delay has run out, so no repeat tick takes part and the
    // single click comes from the release.
    HWND window = MakeButton<QPushButton>(0, L"Step;repeat=1");
    // An owner of messages hears the click only.
    m_messages.clear();
    Click(window, QEvent::MouseButtonPress);
    Click(window, QEvent::MouseButtonRelease);
    EXPECT_EQ(Commands(), 1);
    EXPECT_TRUE(Changes().empty());
    // An owner with a sink hears a change as well.
    NotifySink sink;
    // The sink is attached only now, so its codes cover the second click alone.
    KQCtlAdvise(window, &sink);
    Click(window, QEvent::MouseButtonPress);
    Click(window, QEvent::MouseButtonRelease);
    // Only KQCTLN_CHANGED is counted; other codes the sink may have collected do not matter here.
    EXPECT_EQ(std::count(sink.codes.begin(), sink.codes.end(), KQCTLN_CHANGED), 1);
    // The sink is a local while the window belongs to the dialog and lives longer, so it must be
    // detached before the test returns.
    KQCtlUnadvise(window);
}

} // namespace

#include <QGroupBox>
#include <QImage>

namespace {

using namespace wickel_test;

QImage Solid(int width, int height, QColor colour)
{
    // Format_RGB32 has no alpha, so a pixel drawn unscaled or stretched from this image compares
    // exactly with the colour.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST_F(Buttons, SkinnedButtonsDrawTheirStateAndGroupBoxesOnlyTheirFrame)
{
    HWND window = MakeButton<QPushButton>(0, L"");
    auto* button = dynamic_cast<CKqButton*>(Control(window));
    ASSERT_NE(button, nullptr);
    // Eight different colours, one for each state index, let a single pixel tell which state was
    // drawn.
    const QColor colours[8] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::gray, Qt::white};
    std::vector<QImage> states;
    for (const QColor& colour : colours)
        states.push_back(Solid(20, 20, colour));
    ASSERT_TRUE(button->LoadSkinFromHandles(8, states.data(), nullptr));
    QWidget* widget = KQCtlWidgetFromWindow(window);
    // Each call renders the widget afresh, so a state change shows at once without waiting for a
    // paint event.
    auto colourAt = [widget](int x, int y) { return widget->grab().toImage().pixelColor(x, y); };
    EXPECT_EQ(colourAt(2, 2), colours[6]); // no value yet
    VARIANT up;
    VariantInit(&up);
    up.vt = VT_BOOL;
    // An explicit FALSE is not the same as no value: it selects state 0, where the empty value
    // selected state 6.
    up.boolVal = VARIANT_FALSE;
    button->SetValue(&up);
    EXPECT_EQ(colourAt(2, 2), colours[0]);
    // From state 0, down gives 1 and hot on top of that gives 3, the same steps as for a checked
    // box.
    qobject_cast<QPushButton*>(widget)->setDown(true);
    EXPECT_EQ(colourAt(2, 2), colours[1]);
    button->SetHot(TRUE);
    EXPECT_EQ(colourAt(2, 2), colours[3]);
    button->SetHot(FALSE);
    widget->setEnabled(false); // the Qt button lifts itself as well
    // State 4 and not 5: disabling has also ended the down state that was set above.
    EXPECT_EQ(colourAt(2, 2), colours[4]);

    HWND frame = MakeButton<QGroupBox>(7, L"", 12);
    auto* box = dynamic_cast<CKqGroupBox*>(Control(frame));
    ASSERT_NE(box, nullptr);
    const QImage border = Solid(40, 40, Qt::red);
    // The one-pixel cell at (19, 19) of the 40 by 40 image leaves borders of 19 pixels left and
    // top and 20 right and bottom. On a 100 by 60 box the inside is then x 19 to 79 and y 19 to
    // 39, which holds (50, 30) but none of the three border points.
    const RECT repeat{19, 19, 20, 20};
    ASSERT_TRUE(box->LoadSkinFromHandles(1, &border, &repeat));
    QWidget* boxWidget = KQCtlWidgetFromWindow(frame);
    boxWidget->resize(100, 60);
    const QImage drawn = boxWidget->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(2, 30), QColor(Qt::red));  // left border
    EXPECT_EQ(drawn.pixelColor(50, 57), QColor(Qt::red)); // bottom border
    EXPECT_EQ(drawn.pixelColor(97, 30), QColor(Qt::red)); // right border
    // The image is red all over, its middle cell included, so a box that drew that cell would fail
    // here.
    EXPECT_NE(drawn.pixelColor(50, 30), QColor(Qt::red)); // the inside is left alone
}

// A bitmap handle of one colour, with a `spot` square of another at its centre.
HBITMAP SolidBitmap(int width, int height, QColor colour, QColor spot = QColor(), int spotSize = 0)
{
    // One 32-bit word for each pixel, with the alpha byte masked to zero.
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(width * height), colour.rgb() & 0xFFFFFFu);
    // A spot of 4 in a 10 by 10 bitmap covers 3 to 6 both ways. With the default size of 0 both
    // loops run from the middle to the middle and paint nothing.
    for (int y = (height - spotSize) / 2; y < (height + spotSize) / 2; ++y)
        for (int x = (width - spotSize) / 2; x < (width + spotSize) / 2; ++x)
            rows[static_cast<std::size_t>(y * width + x)] = spot.rgb() & 0xFFFFFFu;
    // The caller owns the handle and has to delete it.
    return CreateBitmap(width, height, 1, 32, rows.data());
}

TEST_F(Buttons, TheButtonFaceReplacesAndMeasuresTheSkin)
{
    HWND window = MakeButton<QPushButton>(0, L"");
    auto* face = static_cast<IKQPushButton*>(KQCtlQueryControl(window, IID_IKQPushButton));
    ASSERT_NE(face, nullptr);
    HWND same = nullptr;
    EXPECT_EQ(face->GetWindow(&same), S_OK);
    EXPECT_EQ(same, window);
    HBITMAP states[2] = {SolidBitmap(30, 10, Qt::red), SolidBitmap(30, 10, Qt::blue)};
    ASSERT_EQ(face->SetSkinFromBitmaps(2, states, nullptr), S_OK);
    SIZE size{};
    EXPECT_EQ(face->GetSkinImageSize(1, &size), S_OK);
    EXPECT_EQ(size.cx, 30);
    EXPECT_EQ(size.cy, 10);
    // An index past the end still returns S_OK and writes nothing, so the 7s are there to show
    // that the structure was not touched. The result code alone does not tell a caller that the
    // state is missing.
    SIZE untouched{7, 7};
    EXPECT_EQ(face->GetSkinImageSize(5, &untouched), S_OK); // past the end
    EXPECT_EQ(untouched.cx, 7);
    RECT rect{};
    EXPECT_EQ(face->GetSkinImageRect(0, &rect), S_OK);
    EXPECT_EQ(rect.right, 30);
    EXPECT_EQ(rect.bottom, 10);
    VARIANT up;
    VariantInit(&up);
    up.vt = VT_BOOL;
    up.boolVal = VARIANT_FALSE;
    // FALSE selects state 0, the red bitmap, and stays set through the skin changes below.
    face->SetValue(&up);
    QWidget* widget = KQCtlWidgetFromWindow(window);
    EXPECT_EQ(widget->grab().toImage().pixelColor(2, 2), QColor(Qt::red));
    // Skins that cannot be made leave the one in place.
    HBITMAP bad[1] = {nullptr};
    // Both failing calls come before the pixel check, which shows that neither of them dropped the
    // red skin.
    EXPECT_EQ(face->SetSkinFromBitmaps(1, bad, nullptr), E_FAIL);
    EXPECT_EQ(face->SetSkinFromResourceName(L"NO_SUCH_SKIN_", nullptr, nullptr), E_FAIL);
    EXPECT_EQ(widget->grab().toImage().pixelColor(2, 2), QColor(Qt::red));
    // A skin by name: the six states from the module's registered images.
    HINSTANCE module = KQCtlGetModuleInstance();
    // The loader is given only the prefix "FACE_TEST_" and adds the endings U, D, HU, HD, XU and
    // XD itself. All six images are green, so this shows that the set loads, not which ending
    // belongs to which state.
    const LPCWSTR names[] = {L"FACE_TEST_U",  L"FACE_TEST_D",  L"FACE_TEST_HU",
                             L"FACE_TEST_HD", L"FACE_TEST_XU", L"FACE_TEST_XD"};
    for (LPCWSTR name : names)
        ASSERT_TRUE(KQCtlRegisterSkinImage(module, name, Solid(12, 12, Qt::green)));
    EXPECT_EQ(face->SetSkinFromResourceName(L"FACE_TEST_", nullptr, module), S_OK);
    EXPECT_EQ(widget->grab().toImage().pixelColor(2, 2), QColor(Qt::green));
    const int ids[1] = {0x7A51};
    ASSERT_TRUE(KQCtlRegisterSkinImage(module, ids[0], Solid(12, 12, Qt::cyan)));
    EXPECT_EQ(face->SetSkinFromResourceIds(1, ids, nullptr, module), S_OK);
    EXPECT_EQ(widget->grab().toImage().pixelColor(2, 2), QColor(Qt::cyan));
    // The test owns both bitmaps and frees them after the named and the numbered skin have taken
    // their place.
    for (HBITMAP bitmap : states)
        DeleteObject(bitmap);
}

TEST_F(Buttons, ButtonMessagesReadAndSetTheQtButtonsState)
{
    HWND window = MakeButton<QCheckBox>(3);
    auto* box = qobject_cast<QCheckBox*>(KQCtlWidgetFromWindow(window));
    EXPECT_EQ(KQCtlSendMessage(window, KQ_BM_GETCHECK, 0, 0), KQ_BST_UNCHECKED);
    KQCtlSendMessage(window, KQ_BM_SETCHECK, KQ_BST_CHECKED, 0);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(KQCtlSendMessage(window, KQ_BM_GETCHECK, 0, 0), KQ_BST_CHECKED);
    // Pushing by message leaves the check alone, so both bits are set together afterwards.
    KQCtlSendMessage(window, KQ_BM_SETSTATE, TRUE, 0);
    // The mask keeps any further state bits from deciding the comparison.
    EXPECT_EQ(KQCtlSendMessage(window, KQ_BM_GETSTATE, 0, 0) & (KQ_BST_CHECKED | KQ_BST_PUSHED),
              KQ_BST_CHECKED | KQ_BST_PUSHED);
    KQCtlSendMessage(window, KQ_BM_SETSTATE, FALSE, 0);
    KQCtlSendMessage(window, KQ_BM_SETCHECK, KQ_BST_UNCHECKED, 0);
    EXPECT_EQ(KQCtlSendMessage(window, KQ_BM_GETSTATE, 0, 0) & (KQ_BST_CHECKED | KQ_BST_PUSHED), 0);
}

TEST_F(Buttons, AnImageShowsCentredOnlyOnAButtonOfAnImageStyle)
{
    struct Case {
        DWORD style;
        WPARAM kind;
        bool shown;
    };
    // The first case sends a bitmap to a button without an image style: the handle is kept and
    // given back later, but not drawn.
    for (const Case c : {Case{0, KQ_IMAGE_BITMAP, false}, Case{KQ_BS_BITMAP, KQ_IMAGE_BITMAP, true},
                         Case{KQ_BS_ICON, KQ_IMAGE_ICON, true}}) {
        SCOPED_TRACE(c.style);
        HWND window = MakeButton<QPushButton>(c.style, L"");
        auto* button = dynamic_cast<CKqButton*>(Control(window));
        // The black face is as large as the button, so a yellow pixel can only come from the
        // picture. The value FALSE below selects state 0, the only one loaded.
        const QImage face = Solid(60, 20, Qt::black);
        ASSERT_TRUE(button->LoadSkinFromHandles(1, &face, nullptr));
        VARIANT up;
        VariantInit(&up);
        up.vt = VT_BOOL;
        up.boolVal = VARIANT_FALSE;
        button->SetValue(&up);
        // A bitmap's light grey is see-through: only its yellow spot shows; an icon shows whole.
        HBITMAP picture = c.kind == KQ_IMAGE_BITMAP ? SolidBitmap(10, 10, QColor(192, 192, 192), Qt::yellow, 4)
                                                    : SolidBitmap(10, 10, Qt::yellow);
        HANDLE image = picture;
        if (c.kind == KQ_IMAGE_ICON) {
            // The same bitmap serves as mask and colour. The icon takes copies of its own, so icon
            // and bitmap are freed separately at the end.
            ICONINFO info{TRUE, 0, 0, picture, picture};
            image = CreateIconIndirect(&info);
        }
        EXPECT_EQ(KQCtlSendMessage(window, KQ_BM_SETIMAGE, c.kind, reinterpret_cast<LPARAM>(image)), 0);
        const QImage drawn = KQCtlWidgetFromWindow(window)->grab().toImage();
        // Centred on 60 by 20, the 10 by 10 picture starts at (25, 5). Point (30, 10) is then its
        // pixel (5, 5), inside the spot, and (26, 6) is its pixel (1, 1), grey in the bitmap but
        // yellow in the icon. Point (20, 2) lies outside it.
        EXPECT_EQ(drawn.pixelColor(30, 10) == QColor(Qt::yellow), c.shown);
        EXPECT_EQ(drawn.pixelColor(26, 6) == QColor(Qt::yellow), c.shown && c.kind == KQ_IMAGE_ICON);
        EXPECT_EQ(drawn.pixelColor(20, 2), QColor(Qt::black));
        // The previous handle comes back; an unknown kind changes nothing.
        EXPECT_EQ(KQCtlSendMessage(window, KQ_BM_SETIMAGE, 5, 0), 0);
        // Setting a null image also takes the handle off the button before the test destroys it.
        EXPECT_EQ(KQCtlSendMessage(window, KQ_BM_SETIMAGE, c.kind, 0), reinterpret_cast<LRESULT>(image));
        if (c.kind == KQ_IMAGE_ICON)
            DestroyIcon(static_cast<HICON>(image));
        DeleteObject(picture);
    }
}

TEST_F(Buttons, ARadioButtonsTipIsLookedUpUnderItsGroupsFirstWindow)
{
    HWND first = MakeButton<QRadioButton>(9 | KQ_WS_GROUP, L"", 21);
    MakeButton<QPushButton>(0, L"", 22); // not a radio button: skipped
    HWND second = MakeButton<QRadioButton>(9, L"", 23);
    HWND next = MakeButton<QRadioButton>(9 | KQ_WS_GROUP, L"", 24);
    auto* radio = dynamic_cast<CKqRadioButton*>(Control(second));
    // The search steps over the push button 22 and lands on 23.
    EXPECT_EQ(radio->GetGroupNext(first), second);
    EXPECT_EQ(radio->GetGroupNext(second), nullptr); // the next one starts its own group
    EXPECT_EQ(radio->GetGroupFirst(), first);
    std::vector<WPARAM> asked;
    // Plays the owner: it notes which id is asked about and answers with a different text for the
    // group's first window. Returning 1 marks the request as answered.
    m_handler = [&](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != KQCtlTooltipMessage())
            return 0;
        asked.push_back(wParam);
        reinterpret_cast<KQCTLTOOLTIPINFO*>(lParam)->text = wParam == 21 ? L"the group's tip" : L"its own tip";
        return 1;
    };
    CString tip;
    ASSERT_TRUE(radio->GetToolTipText(tip));
    EXPECT_STREQ(static_cast<LPCWSTR>(tip), L"the group's tip");
    // One request, for 21, although the tip was asked of button 23.
    EXPECT_EQ(asked, std::vector<WPARAM>{21});
    CString own;
    ASSERT_TRUE(Control(next)->GetToolTipText(own));
    EXPECT_STREQ(static_cast<LPCWSTR>(own), L"its own tip"); // it starts a group of its own
    asked.clear();
    // A push-like radio button keeps its own id.
    VARIANT yes;
    VariantInit(&yes);
    yes.vt = VT_BOOL;
    yes.boolVal = VARIANT_TRUE;
    // The property is set on the live control and takes effect at the next lookup.
    Control(second)->SetCtlProperty(L"push", -1, &yes);
    ASSERT_TRUE(radio->GetToolTipText(tip));
    EXPECT_EQ(asked, std::vector<WPARAM>{23});
}

TEST_F(Buttons, ButtonsWithoutASkinOfTheirOwnDrawTheLibrarysSkins)
{
    HWND window = MakeButton<QCheckBox>(3, L"Loop");
    CKqBase* check = Control(window);
    QWidget* widget = KQCtlWidgetFromWindow(window);
    // The mark is 20 by 20 and the widget 20 high, so (9, 9) falls near the middle of the mark.
    auto markAt = [widget] { return widget->grab().toImage().pixelColor(9, 9); };
    const QImage* unchecked = check->GetImageList()->GetState(0);
    const QImage* checked = check->GetImageList()->GetState(1);
    // Checked fatally, because both pointers are dereferenced below.
    ASSERT_TRUE(unchecked && checked);
    EXPECT_EQ(unchecked->size(), QSize(20, 20));
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_FALSE;
    check->SetValue(&v);
    EXPECT_EQ(markAt(), unchecked->pixelColor(9, 9));
    v.boolVal = VARIANT_TRUE;
    check->SetValue(&v);
    EXPECT_EQ(markAt(), checked->pixelColor(9, 9));
    // Without this difference the two comparisons above could pass with the wrong state drawn.
    EXPECT_NE(unchecked->pixelColor(9, 9), checked->pixelColor(9, 9));

    // "push" puts a check box on the push skin, toggling all the same.
    HWND pushLike = MakeButton<QCheckBox>(3, L"Loop;push=1", 12);
    CKqBase* push = Control(pushLike);
    SIZE size{};
    // The size tells the skins apart: 94 by 32 here against the 20 by 20 check mark.
    push->GetImageList()->GetSize(0, &size);
    EXPECT_EQ(size.cx, 94);
    EXPECT_EQ(size.cy, 32);
    // The variant still holds TRUE from above, so state 1 is the one to compare with.
    push->SetValue(&v);
    EXPECT_EQ(KQCtlWidgetFromWindow(pushLike)->grab().toImage().pixelColor(2, 15),
              push->GetImageList()->GetState(1)->pixelColor(2, 15));

    // A group box draws the library's frame around an inside it leaves alone.
    HWND frame = MakeButton<QGroupBox>(7, L"", 13);
    QWidget* boxWidget = KQCtlWidgetFromWindow(frame);
    boxWidget->resize(100, 60);
    const QImage drawn = boxWidget->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(2, 30), QColor(110, 107, 105));
    EXPECT_EQ(drawn.pixelColor(97, 30), QColor(110, 107, 105));
    // The middle must differ from the frame colour found at both sides.
    EXPECT_NE(drawn.pixelColor(50, 30), QColor(110, 107, 105));
}

} // namespace
