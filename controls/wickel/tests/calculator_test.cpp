// The calculator's keypad: left-to-right chaining, repeated equals, the
// exponent form, errors and what OK delivers.
#include <wickel/calculator.h>

#include <tovaline_testing/offscreen_app.h>

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

class Calculator : public tovaline_test::OffscreenApplicationTest {
protected:
    // Feeds the commands one by one, as if the keys were pressed in that order.
    static void Keys(CKQCalc& calc, std::initializer_list<UINT> keys)
    {
        for (UINT key : keys)
            calc.OnCommand(key);
    }
    // Relies on the ten digit commands having consecutive ids.
    static constexpr UINT Digit(int n) { return KQCALC_DIGIT0 + static_cast<UINT>(n); }
};

TEST_F(Calculator, ChainsLeftToRightAndRepeatsEquals)
{
    // Chaining gives (7 + 3) * 2 = 20, not 13. A missing second operand is taken from the display,
    // so 5 + = is 10, and another equals adds the same 5 again for 15. Equals with no operator
    // leaves the typed "9" unformatted, and backspace edits typed digits but not a result.
    struct Case {
        std::initializer_list<UINT> keys;
        const char* shown;
    } cases[] = {
        {{Digit(7), KQCALC_ADD, Digit(3), KQCALC_MULTIPLY, Digit(2), KQCALC_EQUALS}, "20.000"},
        {{Digit(5), KQCALC_ADD, KQCALC_EQUALS}, "10.000"},
        {{Digit(5), KQCALC_ADD, KQCALC_EQUALS, KQCALC_EQUALS}, "15.000"},
        {{Digit(9), KQCALC_EQUALS}, "9"},
        {{Digit(1), Digit(0), Digit(0), Digit(0), Digit(0), Digit(0), Digit(0), Digit(0), Digit(0), KQCALC_MULTIPLY,
          Digit(1), Digit(0), Digit(0), Digit(0), Digit(0), Digit(0), Digit(0), Digit(0), Digit(0), KQCALC_EQUALS},
         "1.000e+16"},
        {{KQCALC_POINT, Digit(5), KQCALC_SIGN}, "-.5"},
        {{KQCALC_POINT, Digit(5), KQCALC_SIGN, KQCALC_SIGN}, ".5"},
        {{Digit(4), KQCALC_BACKSPACE}, "0"},
        {{Digit(4), KQCALC_ADD, Digit(1), KQCALC_EQUALS, KQCALC_BACKSPACE}, "5.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // A fresh calculator for each case; the first digit or point replaces the 12.5 it starts
        // with.
        CKQCalc calc(12.5, nullptr);
        EXPECT_EQ(calc.Display(), QStringLiteral("12.500"));
        Keys(calc, c.keys);
        EXPECT_EQ(calc.Display(), QString::fromLatin1(c.shown));
    }
}

TEST_F(Calculator, OkDeliversTheDisplayUnlessTheLastResultFailed)
{
    CKQCalc plain(0, nullptr);
    Keys(plain, {Digit(9), KQCALC_EQUALS, KQCALC_OK});
    EXPECT_TRUE(plain.m_bResultValid);
    EXPECT_DOUBLE_EQ(plain.m_dResult, 9);

    CKQCalc pending(0, nullptr);
    Keys(pending, {Digit(6), KQCALC_DIVIDE, Digit(4), KQCALC_OK}); // OK completes the pending division
    EXPECT_TRUE(pending.m_bResultValid);
    EXPECT_DOUBLE_EQ(pending.m_dResult, 1.5);

    CKQCalc divided(0, nullptr);
    Keys(divided, {Digit(8), KQCALC_DIVIDE, Digit(0), KQCALC_EQUALS});
    EXPECT_EQ(divided.Display(), QStringLiteral("Error"));
    EXPECT_TRUE(divided.HasError());
    // OK after an error leaves m_bResultValid false, so a caller has to look at it before using
    // m_dResult.
    divided.OnCommand(KQCALC_OK);
    EXPECT_FALSE(divided.m_bResultValid);

    // An overflow is an error too.
    CKQCalc overflow(1e300, nullptr);
    // With no second operand typed, equals multiplies the starting value by itself, which is
    // beyond the range of a double.
    Keys(overflow, {KQCALC_MULTIPLY});
    overflow.OnCommand(KQCALC_EQUALS); // 1e300 * 1e300
    EXPECT_EQ(overflow.Display(), QStringLiteral("Error"));
    EXPECT_TRUE(overflow.HasError());
    overflow.OnCommand(KQCALC_OK);
    EXPECT_FALSE(overflow.m_bResultValid);
}

TEST_F(Calculator, MouseDownMessagesCloseIt)
{
    // The values sit close to the limits on purpose: 0x20C counts but 0x20D does not, and 0xA1
    // counts but 0xA0 does not.
    for (UINT message : {0x201u, 0x204u, 0x20Au, 0x20Cu, 0xA1u, 0xA4u, 0xA7u})
        EXPECT_TRUE(CKQCalc::IsMouseDownMessage(message)) << message;
    for (UINT message : {0x200u, 0x20Du, 0xA0u, 0x100u})
        EXPECT_FALSE(CKQCalc::IsMouseDownMessage(message)) << message;
}

} // namespace

#include <QApplication>
#include <QKeyEvent>

namespace {

TEST_F(Calculator, TheKeyboardWorksTheKeypad)
{
    CKQCalc calc(0, nullptr);
    // Sends the press straight to the calculator, so the test needs neither keyboard focus nor a
    // release event.
    auto key = [&calc](int code, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, keys);
        QApplication::sendEvent(&calc, &press);
    };
    key(Qt::Key_1);
    key(Qt::Key_Period); // the main keyboard's period types nothing
    key(Qt::Key_Period, Qt::KeypadModifier);
    key(Qt::Key_5);
    EXPECT_EQ(calc.Display(), QStringLiteral("1.5"));
    key(Qt::Key_Asterisk);
    key(Qt::Key_4);
    key(Qt::Key_Return);
    EXPECT_EQ(calc.Display(), QStringLiteral("6.000"));
    // Escape clears the display, and the calculator goes on taking keys.
    key(Qt::Key_Escape);
    EXPECT_EQ(calc.Display(), QStringLiteral("0"));
    key(Qt::Key_7);
    // Return alone means equals; with Ctrl it acts as OK and delivers the 7.
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(calc.m_bResultValid);
    EXPECT_DOUBLE_EQ(calc.m_dResult, 7);
}

} // namespace
