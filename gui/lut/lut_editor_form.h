// The widgets of the LUT editor: a LUT row, a grid of per-channel parameters
// (spin box and slider for red, green and blue, and a lock), the LUT buttons and
// the template row. The object names are the ones the dialog's slots are named after.
#pragma once

#include <QString>

class QCheckBox;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QAbstractSpinBox;

class LUTEditorForm {
public:
    // One parameter row: its label, red/green/blue spin boxes and sliders, the lock.
    struct Row {
        QLabel* label = nullptr;
        QAbstractSpinBox* spin[3] = {};
        QSlider* slider[3] = {};
        QCheckBox* lock = nullptr;
    };
    enum RowIndex { WhitePoint, BlackPoint, Gamma, FilmGamma, SoftClip, WhiteGain, BlackGain, RowCount };

    // Builds every widget into the dialog; the dialog's slots are connected by name afterwards.
    void setupUi(QDialog* dialog);
    // Sets every text again, for a change of language.
    void retranslateUi(QDialog* dialog);

    QLabel* LUTLabel = nullptr;
    QComboBox* LUTComboBox = nullptr;
    QLabel* LUTTypeLabel = nullptr;
    QPushButton* renamePushButton = nullptr;
    QGroupBox* groupBox = nullptr;
    QLabel* redLabel = nullptr;
    QLabel* greenLabel = nullptr;
    QLabel* blueLabel = nullptr;
    Row rows[RowCount];
    QPushButton* resetPushButton = nullptr;
    QPushButton* exportPushButton = nullptr;
    QPushButton* deletePushButton = nullptr;
    QCheckBox* clampCheckBox = nullptr;
    QLabel* templateLabel = nullptr;
    QComboBox* templateComboBox = nullptr;
    QPushButton* createPushButton = nullptr;
    QPushButton* closeButton = nullptr;
};
