// CKQCalc, the four-function calculator that pops up beside a number field.
// Operations chain from left to right as they are entered; OK hands the
// display back as the result. An overflow or a division by zero shows
// "Error" and OK then delivers nothing.
#pragma once

#include <platform/wintypes.h>

#include <QDialog>
#include <QString>

class QLabel;

// The calculator's commands (its keypad buttons and keys).
enum : UINT {
    KQCALC_POINT = 1078,
    KQCALC_EQUALS = 1079,
    KQCALC_DIGIT0 = 1080, // to 1089 for 9
    KQCALC_OK = 1090,
    KQCALC_ADD = 1091,
    KQCALC_SUBTRACT = 1092,
    KQCALC_MULTIPLY = 1093,
    KQCALC_DIVIDE = 1094,
    KQCALC_CLEAR = 1095,
    KQCALC_SIGN = 1096,
    KQCALC_BACKSPACE = 1097,
    KQCALC_CANCEL = 2,
};

class CKQCalc : public QDialog {
public:
    CKQCalc(double initial, QWidget* parent);

    // One key of the keypad.
    void OnCommand(UINT id);
    const QString& Display() const { return m_display; }
    BOOL HasError() const { return m_bError; }
    // TRUE for a mouse-button press (or release, or wheel) message number.
    static BOOL IsMouseDownMessage(UINT message);

    BOOL m_bResultValid = FALSE;
    double m_dResult = 0.0;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Calculate();
    // Reads the display as one number; FALSE (target unchanged) when it does not start with one.
    bool ReadDisplay(double& target) const;
    void Show();

    QString m_display;
    double m_dAccumulator = 0.0;
    double m_dOperand = 0.0;
    int m_nOperator = 0;
    int m_nState = 0;
    BOOL m_bError = FALSE;
    QLabel* m_pDisplay = nullptr;
};
