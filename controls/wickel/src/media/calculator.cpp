// The calculator: keypad logic, display formatting and keyboard keys.
#include "wickel/calculator.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <cmath>
#include <cwchar>

namespace {

// Above this a result is shown with an exponent.
constexpr double kLargestFixed = 9999999999999998.0;

// Always with the "C" decimal point, and long enough for any double in "%.3f".
QString Format(const char* format, double value)
{
    return QString::asprintf(format, value);
}

} // namespace

// Builds a frameless popup with the display in row 0 and the keys below it. Every button, like
// every handled keyboard key, ends in OnCommand with a key id, so both kinds of input share one
// state machine.
CKQCalc::CKQCalc(double initial, QWidget* parent) : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    // The display text is the number itself, since OnCommand reads values back from it. An initial
    // 1.23456 is shown as "1.235", and that is what OK then delivers.
    m_display = Format("%.3f", initial);
    auto* grid = new QGridLayout(this);
    m_pDisplay = new QLabel(m_display, this);
    m_pDisplay->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pDisplay->setStyleSheet(QStringLiteral("background: rgb(54,51,51); color: rgb(220,220,220);"));
    grid->addWidget(m_pDisplay, 0, 0, 1, 4);
    // Row 0 belongs to the display. "=" starts in row 4 and spans two rows, which is why row 5 has
    // just three keys of its own.
    struct Key {
        UINT id;
        const char* text;
        int row, column, rows, columns;
    } keys[] = {
        {KQCALC_CLEAR, "C", 1, 0, 1, 1},       {KQCALC_BACKSPACE, "<-", 1, 1, 1, 1},
        {KQCALC_DIVIDE, "/", 1, 2, 1, 1},      {KQCALC_MULTIPLY, "*", 1, 3, 1, 1},
        {KQCALC_DIGIT0 + 7, "7", 2, 0, 1, 1},  {KQCALC_DIGIT0 + 8, "8", 2, 1, 1, 1},
        {KQCALC_DIGIT0 + 9, "9", 2, 2, 1, 1},  {KQCALC_SUBTRACT, "-", 2, 3, 1, 1},
        {KQCALC_DIGIT0 + 4, "4", 3, 0, 1, 1},  {KQCALC_DIGIT0 + 5, "5", 3, 1, 1, 1},
        {KQCALC_DIGIT0 + 6, "6", 3, 2, 1, 1},  {KQCALC_ADD, "+", 3, 3, 1, 1},
        {KQCALC_DIGIT0 + 1, "1", 4, 0, 1, 1},  {KQCALC_DIGIT0 + 2, "2", 4, 1, 1, 1},
        {KQCALC_DIGIT0 + 3, "3", 4, 2, 1, 1},  {KQCALC_EQUALS, "=", 4, 3, 2, 1},
        {KQCALC_DIGIT0, "0", 5, 0, 1, 1},      {KQCALC_SIGN, "+/-", 5, 1, 1, 1},
        {KQCALC_POINT, ".", 5, 2, 1, 1},       {KQCALC_OK, "OK", 6, 0, 1, 2},
        {KQCALC_CANCEL, "Cancel", 6, 2, 1, 2},
    };
    for (const Key& key : keys) {
        auto* button = new QPushButton(QString::fromLatin1(key.text), this);
        // Without focus on the buttons, the keyboard stays with the dialog and its keyPressEvent
        // even after a click.
        button->setFocusPolicy(Qt::NoFocus);
        // Copied for the lambda: key refers to an array that is gone once the constructor returns.
        const UINT id = key.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        grid->addWidget(button, key.row, key.column, key.rows, key.columns);
    }
}

BOOL CKQCalc::IsMouseDownMessage(UINT message)
{
    constexpr UINT kNcLButtonDown = 0xA1, kNcRButtonDown = 0xA4, kNcMButtonDown = 0xA7;
    return (message >= 0x201 && message <= 0x20C) || message == kNcLButtonDown || message == kNcRButtonDown ||
                   message == kNcMButtonDown
               ? TRUE
               : FALSE;
}

// Target is written only when a number was read. For a text such as "Error" it keeps its value,
// and the operator and equals keys rely on that, as they ignore the return value.
bool CKQCalc::ReadDisplay(double& target) const
{
    const std::wstring text = m_display.toStdWString();
    double value = 0.0;
    if (std::swscanf(text.c_str(), L"%le", &value) != 1)
        return false;
    target = value;
    return true;
}

void CKQCalc::Show()
{
    if (m_pDisplay)
        m_pDisplay->setText(m_display);
}

// Applies m_nOperator (1 add, 2 subtract, 3 divide, 4 multiply) to the accumulator and the
// operand. With no operator it returns early, leaving display and state as they were.
void CKQCalc::Calculate()
{
    m_bError = FALSE;
    switch (m_nOperator) {
    case 1: m_dAccumulator += m_dOperand; break;
    case 2: m_dAccumulator -= m_dOperand; break;
    case 4: m_dAccumulator *= m_dOperand; break;
    case 3:
        if (m_dOperand == 0.0)
            m_bError = TRUE;
        else
            m_dAccumulator /= m_dOperand;
        break;
    default: return;
    }
    // An overflow is an error as a division by zero is: OK then delivers nothing.
    if (!std::isfinite(m_dAccumulator))
        m_bError = TRUE;
    if (m_bError)
        m_display = QStringLiteral("Error");
    else if (m_dAccumulator > kLargestFixed || m_dAccumulator < -kLargestFixed)
        m_display = Format("%.3e", m_dAccumulator);
    else
        m_display = Format("%.3f", m_dAccumulator);
    // State 0 means a finished result is shown: the next digit starts a new number, and backspace
    // does nothing.
    m_nState = 0;
}

void CKQCalc::OnCommand(UINT id)
{
    // States 1 and 3 are typing the first and second number, 2 follows an operator. In 0 and 2 the
    // shown number is complete, so the first digit replaces it and moves 0 to 1 or 2 to 3.
    if (id >= KQCALC_DIGIT0 && id <= KQCALC_DIGIT0 + 9) {
        if (m_nState == 0 || m_nState == 2) {
            m_nState = m_nState == 0 ? 1 : 3;
            m_display.clear();
        }
        // A lone zero gives way to the digit, so 0 then 5 reads "5"; "0." is another text and
        // keeps its zero.
        if (m_display == QLatin1String("0"))
            m_display.clear();
        m_display += QChar(u'0' + static_cast<char16_t>(id - KQCALC_DIGIT0));
    } else if (id == KQCALC_POINT) {
        if (m_nState == 0 || m_nState == 2) {
            m_nState = m_nState == 0 ? 1 : 3;
            m_display.clear();
        }
        if (!m_display.contains(QLatin1Char('.')))
            m_display += QLatin1Char('.');
    } else if (id == KQCALC_CLEAR) {
        m_nOperator = 0;
        m_nState = 1;
        m_display = QStringLiteral("0");
    } else if (id == KQCALC_SIGN) {
        // Works on the text and leaves the state alone. Large results carry an exponent such as
        // "e+16", so a minus can be found only at the front.
        if (!m_display.contains(QLatin1Char('-')))
            m_display.prepend(QLatin1Char('-'));
        else
            m_display.remove(0, 1);
    } else if (id == KQCALC_BACKSPACE) {
        if (m_nState != 0) {
            if (m_display.size() <= 1)
                m_display = QStringLiteral("0");
            else
                m_display.chop(1);
        }
    } else if (id >= KQCALC_ADD && id <= KQCALC_DIVIDE) {
        // In state 3 the pending operation runs first, strictly left to right: 2 + 3 * 4 = gives
        // 20.000. In state 2 only the operator changes. In state 0 or 1 the accumulator is read
        // from the display, thus with the decimals shown.
        if (m_nState == 0 || m_nState == 1) {
            ReadDisplay(m_dAccumulator);
            m_nState = 2;
        } else if (m_nState == 3) {
            ReadDisplay(m_dOperand);
            Calculate();
            m_nState = 2;
        }
        m_nOperator = id == KQCALC_ADD ? 1 : id == KQCALC_SUBTRACT ? 2 : id == KQCALC_MULTIPLY ? 4 : 3;
    } else if (id == KQCALC_EQUALS) {
        // After a result the operand is not read again, so a second "=" repeats the operation: 2 +
        // 3 = shows 5.000, then 8.000.
        if (m_nState == 2 || m_nState == 3)
            ReadDisplay(m_dOperand);
        Calculate();
    } else if (id == KQCALC_OK) {
        // A pending second number is worked out first. The dialog closes as accepted even after an
        // error, so m_bResultValid is what tells whether m_dResult was set.
        if (m_nState == 3)
            OnCommand(KQCALC_EQUALS);
        if (!m_bError && ReadDisplay(m_dResult))
            m_bResultValid = TRUE;
        done(QDialog::Accepted);
    } else if (id == KQCALC_CANCEL) {
        reject();
    }
    Show();
}

void CKQCalc::keyPressEvent(QKeyEvent* event)
{
    // The base handler is not called, so Escape clears instead of closing the dialog. Return with
    // Ctrl is tested before plain Return, which would otherwise take it as "=".
    const int key = event->key();
    const bool keypad = event->modifiers().testFlag(Qt::KeypadModifier);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        OnCommand(KQCALC_DIGIT0 + static_cast<UINT>(key - Qt::Key_0));
    else if (key == Qt::Key_Plus)
        OnCommand(KQCALC_ADD);
    else if (key == Qt::Key_Minus)
        OnCommand(KQCALC_SUBTRACT);
    else if (key == Qt::Key_Asterisk)
        OnCommand(KQCALC_MULTIPLY);
    else if (key == Qt::Key_Slash)
        OnCommand(KQCALC_DIVIDE);
    else if (key == Qt::Key_Period && keypad) // the main keyboard's period types nothing
        OnCommand(KQCALC_POINT);
    else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers().testFlag(Qt::ControlModifier))
        OnCommand(KQCALC_OK);
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        OnCommand(KQCALC_EQUALS);
    else if (key == Qt::Key_Escape)
        OnCommand(KQCALC_CLEAR);
    else if (key == Qt::Key_Backspace || key == Qt::Key_Delete)
        OnCommand(KQCALC_BACKSPACE);
    else
        return;
    event->accept();
}
