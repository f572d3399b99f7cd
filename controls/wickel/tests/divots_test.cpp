// The divots: skin prefixes and menus from the animation flags, the codes of
// clicks, drags and modifier clicks, and their way through the number row.
#include "cpm_doubles.h"
#include "wickel_test_support.h"

#include <wickel/divots.h>
#include <wickel/number_ctrl.h>

#include <corbel/generic_objects.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace {

using namespace wickel_test;

// The fixture builds one number row with both divots switched on and drives the divots with
// synthetic mouse events. What a divot asks for travels through the row to the test dialog, where
// Requests picks it out of the recorded notifications.
class Divots : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        KQInitGenericObjects();
        m_cpm = new CurrentProperties;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(m_cpm)), S_OK);
        m_number = dynamic_cast<CKqNumberCtrl*>(Control(KQCtlCreateWindow(
            L"kqnewnumberctrl", L";min=0;max=100;value=50;AnimDivot=1;UDV=1", KQ_WS_CHILD, 7, m_dialog.get())));
        ASSERT_NE(m_number, nullptr);
        m_anim = m_number->AnimDivot();
        m_udv = m_number->UDVDivot();
        ASSERT_TRUE(m_anim && m_udv);
    }
    // The controls go before the generic-object table, and the reference to the manager's double
    // is dropped last.
    void TearDown() override
    {
        ControlTest::TearDown();
        KQTermGenericObjects();
        m_cpm->Release();
    }
    static void Mouse(CKqBase* control, QEvent::Type type, QPoint p, Qt::KeyboardModifiers keys = {},
                      Qt::MouseButton button = Qt::LeftButton)
    {
        // Qt separates the button that changed from the buttons held: a move changes none, and a
        // release no longer holds the one it reports.
        const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(p), QPointF(p), changed, held, keys);
        QApplication::sendEvent(control->GetWidget(), &event);
    }
    // The requests the row passed on (codes 16 and above).
    std::vector<LPARAM> Requests() const
    {
        // The order of arrival is kept, so tests can compare whole sequences and notice an extra
        // or a missing code.
        std::vector<LPARAM> codes;
        for (LPARAM code : NotifyCodes())
            if (code >= 16)
                codes.push_back(code);
        return codes;
    }
    // Sets the flags by way of the row's property, so the row's hand-over to its divot is covered
    // as well.
    void SetAnimState(LONG flags)
    {
        VARIANT v = VarI4(flags);
        m_number->SetCtlProperty(L"AnimDivotState", -1, &v);
    }

    CurrentProperties* m_cpm = nullptr;
    CKqNumberCtrl* m_number = nullptr;
    // Both divots belong to the row; the fixture keeps plain pointers and must not use them after
    // the base TearDown.
    CKqAnimDivot* m_anim = nullptr;
    CKQUDVDivot* m_udv = nullptr;
};

TEST_F(Divots, AnimationFlagsNameTheSkin)
{
    // The flags combine: 0x6 is 0x2 with 0x4, and 0x806 adds 0x800 for the CHANGED form. 0x10000
    // puts an EXPR prefix in front, which 0x4000000 turns from REVERSIBLE into NONREVERSIBLE.
    struct Case {
        DWORD flags;
        const wchar_t* prefix;
    } cases[] = {
        {0, L"ANIMATABLE_"},
        {0x2, L"ANIMATED_"},
        {0x6, L"ANIMONKEY_"},
        {0x806, L"ANIMONKEYCHANGED_"},
        {0x10006, L"EXPR_REVERSIBLE_ANIMONKEY_"},
        {0x4010002, L"EXPR_NONREVERSIBLE_ANIMATED_"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKqAnimDivot::SkinPrefix(c.flags), CString(c.prefix)) << c.flags;
    SetAnimState(0x6);
    EXPECT_EQ(m_anim->LoadedPrefix(), CString(L"ANIMONKEY_"));
}

TEST_F(Divots, ClicksSetOrRemoveKeysAndADragStartsOne)
{
    // Each click is pressed at (5, 5) and released at `at`. With flag 0x4 a release at (20, 20)
    // still counts and gives 18, while (21, 21) gives nothing. Flag 0x800 beside 0x4 turns the
    // code back into 17, and 0x4000000 silences the click.
    struct Case {
        LONG flags;
        QPoint at;
        std::vector<LPARAM> codes;
    } cases[] = {
        {0x4, {20, 20}, {18}}, {0x804, {5, 5}, {17}}, {0, {5, 5}, {17}}, {0x4, {21, 21}, {}}, {0x4000004, {5, 5}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        SetAnimState(c.flags);
        m_messages.clear();
        Mouse(m_anim, QEvent::MouseButtonPress, {5, 5});
        Mouse(m_anim, QEvent::MouseButtonRelease, c.at);
        EXPECT_EQ(Requests(), c.codes);
    }
    SetAnimState(0x2);
    m_messages.clear();
    Mouse(m_anim, QEvent::MouseButtonPress, {5, 5});
    // The drag has to exceed the threshold, not just reach it. With a threshold of 10 the pointer
    // at x = 15 starts nothing, x = 16 sends 29, and the later move to x = 30 sends no second one.
    const int threshold = std::max(5, QApplication::startDragDistance());
    Mouse(m_anim, QEvent::MouseMove, {5 + threshold, 5});
    EXPECT_TRUE(Requests().empty());
    Mouse(m_anim, QEvent::MouseMove, {6 + threshold, 5});
    Mouse(m_anim, QEvent::MouseMove, {20 + threshold, 5});
    EXPECT_EQ(Requests(), std::vector<LPARAM>{29});
    Mouse(m_anim, QEvent::MouseButtonRelease, {20 + threshold, 5});
    // The same drag as before, but the added 0x8000000 bit refuses it.
    SetAnimState(0x8000002);
    m_messages.clear();
    Mouse(m_anim, QEvent::MouseButtonPress, {5, 5});
    Mouse(m_anim, QEvent::MouseMove, {40, 5});
    EXPECT_TRUE(Requests().empty());
}

TEST_F(Divots, TheMenuFollowsTheFlags)
{
    // Applies the flags, builds a fresh menu and returns its items keyed by command id. The flags
    // stay on the divot afterwards, so CodeOf must be asked before the next call of this lambda.
    auto state = [this](DWORD flags) {
        m_anim->SetAnimState(flags);
        QMenu menu;
        m_anim->BuildMenu(menu);
        std::map<UINT, std::pair<bool, bool>> items; // enabled, checked
        std::map<UINT, QString> texts;
        for (QAction* action : menu.actions())
            if (!action->isSeparator()) {
                items[action->data().toUInt()] = {action->isEnabled(), action->isChecked()};
                texts[action->data().toUInt()] = action->text();
            }
        return std::make_pair(items, texts);
    };
    auto [expr, exprTexts] = state(0x10006);
    EXPECT_EQ(exprTexts[KQANIM_CMD_EDITOR], QStringLiteral("Expression Editor..."));
    EXPECT_EQ(exprTexts[KQANIM_CMD_REMOVEANIMATION], QStringLiteral("Remove Expression"));
    // Indexing the map with a missing command would create a disabled, unchecked entry, so absence
    // is checked by count.
    EXPECT_EQ(expr.count(KQANIM_CMD_EXPRESSION), 0u);
    EXPECT_FALSE(expr[KQANIM_CMD_REMOVEKEY].first);
    EXPECT_FALSE(expr[KQANIM_CMD_LINEAR].first);
    // The code of a command depends on the current flags: the editor command gives 30 with an
    // expression and 16 for the plain animation below.
    EXPECT_EQ(m_anim->CodeOf(KQANIM_CMD_EDITOR), 30u);
    EXPECT_EQ(m_anim->CodeOf(KQANIM_CMD_REMOVEANIMATION), 19u);

    auto [animated, unused1] = state(0x2);
    for (UINT command : {KQANIM_CMD_FIRSTKEY, KQANIM_CMD_LASTKEY, KQANIM_CMD_PREVIOUSKEY, KQANIM_CMD_NEXTKEY})
        EXPECT_FALSE(animated[command].first) << command;
    // 0x12 is 0x2 with 0x10, which enables first, last and next key but leaves previous key
    // disabled.
    auto [after, unused2] = state(0x12);
    EXPECT_TRUE(after[KQANIM_CMD_NEXTKEY].first);
    EXPECT_TRUE(after[KQANIM_CMD_LASTKEY].first);
    EXPECT_TRUE(after[KQANIM_CMD_FIRSTKEY].first);
    EXPECT_FALSE(after[KQANIM_CMD_PREVIOUSKEY].first);
    EXPECT_EQ(m_anim->CodeOf(KQANIM_CMD_EDITOR), 16u);

    // 0x380 sets 0x80, 0x100 and 0x200 together, and then no interpolation is checked. 0x100 alone
    // checks the linear one.
    auto [mixed, unused3] = state(0x380);
    EXPECT_FALSE(mixed[KQANIM_CMD_CONSTANT].second || mixed[KQANIM_CMD_LINEAR].second ||
                 mixed[KQANIM_CMD_BEZIER].second);
    auto [linear, unused4] = state(0x100);
    EXPECT_TRUE(linear[KQANIM_CMD_LINEAR].second);
}

TEST_F(Divots, TheDefaultValueDivotSendsItsRequestsThroughTheRow)
{
    VARIANT state = VarI4(4);
    m_number->SetCtlProperty(L"UDVState", -1, &state);
    EXPECT_EQ(m_udv->GetUDVState(), 4);
    // In state 4 the modifiers held during the click choose the code, and a plain click gives 49.
    struct Case {
        Qt::KeyboardModifiers keys;
        LPARAM code;
    } cases[] = {{Qt::ControlModifier, 50},
                 {Qt::ControlModifier | Qt::ShiftModifier, 51},
                 {Qt::ShiftModifier, 52},
                 {Qt::NoModifier, 49}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        m_messages.clear();
        Mouse(m_udv, QEvent::MouseButtonPress, {5, 5}, c.keys);
        Mouse(m_udv, QEvent::MouseButtonRelease, {5, 5}, c.keys);
        EXPECT_EQ(Requests(), std::vector<LPARAM>{c.code});
    }
    // State 2 changes the plain click from 49 to 48.
    state = VarI4(2);
    m_number->SetCtlProperty(L"UDVState", -1, &state);
    m_messages.clear();
    Mouse(m_udv, QEvent::MouseButtonPress, {5, 5});
    Mouse(m_udv, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(Requests(), std::vector<LPARAM>{48});
    // Without a user default value it stays disabled.
    state = VarI4(3);
    m_number->SetCtlProperty(L"UDVState", -1, &state);
    EXPECT_FALSE(m_udv->GetWidget()->isEnabled());
    // Enabling the widget from outside does not last: once pending events have run, the divot has
    // disabled itself again.
    m_udv->GetWidget()->setEnabled(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_udv->GetWidget()->isEnabled());
}

} // namespace

namespace {

using namespace wickel_test;

TEST_F(Divots, ADragWhileTheDefaultIsInForceIsOneGroupOfChanges)
{
    VARIANT state = VarI4(2);
    m_number->SetCtlProperty(L"UDVState", -1, &state);
    m_number->GetWidget()->resize(200, 22);
    // The bar's rectangle must be worked out for the new size before its middle is taken as the
    // place to press.
    m_number->RefreshRange(TRUE);
    const int x = (m_number->m_rcBar.left + m_number->m_rcBar.right) / 2;
    // Clears the log first, so that each of the two drags is compared from its own opening code.
    auto press = [&] {
        m_messages.clear();
        Mouse(m_number, QEvent::MouseButtonPress, {x, 10});
        Mouse(m_number, QEvent::MouseMove, {x + 10, 10});
    };
    press();
    Mouse(m_number, QEvent::MouseButtonRelease, {x + 10, 10});
    // The 48 that leaves the default lies between the opening 53 and the closing 54.
    EXPECT_EQ(Requests(), (std::vector<LPARAM>{53, 48, 54}));
    press();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(m_number->GetWidget(), &escape);
    // Escape takes the change back: 49 follows the 48, then 55, and the group is still closed by
    // 54.
    EXPECT_EQ(Requests(), (std::vector<LPARAM>{53, 48, 49, 55, 54}));
}

TEST_F(Divots, EachDivotAnswersItsTipItself)
{
    // The dialog would answer too; the divot's own answer comes first.
    m_handler = [](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message != KQCtlTooltipMessage())
            return 0;
        reinterpret_cast<KQCTLTOOLTIPINFO*>(lParam)->text = L"the dialog's tip";
        return 1;
    };
    CString anim;
    ASSERT_TRUE(m_anim->GetToolTipText(anim));
    EXPECT_STREQ(static_cast<LPCWSTR>(anim), L"Set/Remove Key");
    CString udv;
    ASSERT_TRUE(m_udv->GetToolTipText(udv));
    EXPECT_STREQ(static_cast<LPCWSTR>(udv),
                 L"UDV (Reset: Ctrl + click, Reset at time: Ctrl + Shift + click, User Value: Shift + click)");
    // The animation divot names the library's string; the other hands its text.
    KQCTLTOOLTIPINFO info{};
    info.cbSize = sizeof info;
    // The message goes to the divot's own window. It answers with a module and string id 3 and
    // leaves text null, so the asker has to load the string.
    EXPECT_EQ(KQCtlSendMessage(m_anim->GetCtlWindow(), KQCtlTooltipMessage(), 0, reinterpret_cast<LPARAM>(&info)), 1);
    EXPECT_EQ(info.instance, KQCtlGetModuleInstance());
    EXPECT_EQ(info.resourceId, 3u);
    EXPECT_EQ(info.text, nullptr);
}

} // namespace
