/*
 * Builds the LUT editor's widgets and layouts and keeps pointers to the ones the dialog works
 * with. One constant table drives the parameter grid: setupUi walks it to create each row's label,
 * spin boxes, sliders and lock, and retranslateUi walks it again for the label texts. setupUi
 * creates the widgets first, then sets the texts and links the tab order, as both later steps use
 * the pointers stored by the first. The widgets belong to their Qt parents, so the form's pointers
 * do not own them.
 */
#include "lut/lut_editor_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// What differs between parameter rows. The stem is the start of the object names and must stay
// stable, while the text is the source string for translation.
struct LutParamRow {
    const char* stem;
    const char* text;
    bool integer;
    int maximum; // integer rows only
};

// Indexed by LUTEditorForm::RowIndex, so the order here must match that enum. An enum value added
// without an entry still compiles and leaves a zeroed entry at the end, with a null stem and text.
constexpr LutParamRow kLutParamRows[LUTEditorForm::RowCount] = {
    {"whitePoint", "White Point", true, 1023}, {"blackPoint", "Black Point", true, 1023},
    {"gamma", "Gamma", false, 0},             {"filmGamma", "Film Gamma", false, 0},
    {"softClip", "Soft Clip", true, 250},     {"whiteGain", "White Gain", false, 0},
    {"blackGain", "Black Gain", false, 0},
};

// These words go into the object names and are not shown; the visible headers R, G and B are set
// in retranslateUi.
constexpr const char* kLutChannelNames[3] = {"Red", "Green", "Blue"};

QString LutFormText(const char* text)
{
    // The context is part of the lookup key, so it has to match the one in the translation files.
    // Without a translation Qt returns the source text itself.
    return QCoreApplication::translate("LUTEditorClass", text);
}

// Makes a button that takes focus by Tab but not by a click, so clicking it leaves the focus where
// it was. Push buttons inside a QDialog are auto-default unless told otherwise, and then Enter
// pressed in a spin box could trigger one.
QPushButton* TabOnlyButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFocusPolicy(Qt::TabFocus);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Call it once for a dialog: the outer layout is installed as the dialog's own, and a widget can
// hold one layout at a time. Layouts made without a parent get theirs when they are added to an
// outer one.
void LUTEditorForm::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("LUTEditorClass"));
    dialog->resize(600, 431);
    // Only the width has a lower bound; a height of 0 leaves the minimum to the layout.
    dialog->setMinimumSize(600, 0);
    auto* vboxLayout = new QVBoxLayout(dialog);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(6);
    vboxLayout->setContentsMargins(9, 9, 9, 9);

    auto* hboxLayout = new QHBoxLayout();
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(6);
    hboxLayout->setContentsMargins(0, 0, 0, 0);
    LUTLabel = new QLabel(dialog);
    LUTLabel->setObjectName(QStringLiteral("LUTLabel"));
    hboxLayout->addWidget(LUTLabel);
    LUTComboBox = new QComboBox(dialog);
    LUTComboBox->setObjectName(QStringLiteral("LUTComboBox"));
    QSizePolicy comboPolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The stretch of 2 here and of 1 on the type label shares the spare width about two to one,
    // while the rename button has no stretch.
    comboPolicy.setHorizontalStretch(2);
    LUTComboBox->setSizePolicy(comboPolicy);
    hboxLayout->addWidget(LUTComboBox);
    LUTTypeLabel = new QLabel(dialog);
    LUTTypeLabel->setObjectName(QStringLiteral("LUTTypeLabel"));
    QSizePolicy typePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    typePolicy.setHorizontalStretch(1);
    LUTTypeLabel->setSizePolicy(typePolicy);
    LUTTypeLabel->setLineWidth(-1);
    LUTTypeLabel->setAlignment(Qt::AlignCenter);
    hboxLayout->addWidget(LUTTypeLabel);
    renamePushButton = TabOnlyButton(dialog, "renamePushButton");
    hboxLayout->addWidget(renamePushButton);
    vboxLayout->addLayout(hboxLayout);

    groupBox = new QGroupBox(dialog);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* vboxLayout1 = new QVBoxLayout(groupBox);
    vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
    vboxLayout1->setSpacing(6);
    vboxLayout1->setContentsMargins(9, 9, 9, 9);
    auto* gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    // Addresses of the members, so that the loop can both create the labels and store them in the
    // form.
    QLabel** headers[3] = {&redLabel, &greenLabel, &blueLabel};
    const char* headerNames[3] = {"redLabel", "greenLabel", "blueLabel"};
    for (int c = 0; c < 3; ++c) {
        *headers[c] = new QLabel(groupBox);
        (*headers[c])->setObjectName(QLatin1String(headerNames[c]));
        (*headers[c])->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        // Each channel takes two columns, and the header stands over the first of them, the spin
        // box: columns 1, 3 and 5.
        gridLayout->addWidget(*headers[c], 0, 1 + 2 * c);
    }
    for (int r = 0; r < RowCount; ++r) {
        const LutParamRow& shape = kLutParamRows[r];
        // Object names are built as stem, channel and kind, for example "whitePoint" + "Red" +
        // "SpinBox". Slots connected by name depend on this exact spelling, and a mismatch shows
        // up at run time, not when compiling.
        const QString stem = QLatin1String(shape.stem);
        Row& row = rows[r];
        row.label = new QLabel(groupBox);
        row.label->setObjectName(stem + QStringLiteral("Label"));
        // Grid row 0 holds the channel headers, so parameter r sits in grid row r + 1.
        gridLayout->addWidget(row.label, r + 1, 0);
        for (int c = 0; c < 3; ++c) {
            const QString channel = QLatin1String(kLutChannelNames[c]);
            if (shape.integer) {
                auto* spin = new QSpinBox(groupBox);
                // A QSpinBox stops at 99 by default, so the table's maximum is needed to reach
                // 1023 or 250. The slider below gets the same maximum, so both cover the same
                // range.
                spin->setMaximum(shape.maximum);
                row.spin[c] = spin;
            } else {
                // Fractional rows keep Qt's default ranges here: 0 to 99.99 for the spin box and 0
                // to 99 for the slider. The pointer is stored as QAbstractSpinBox, which has no
                // value accessors, so code that reads the number must cast to the type the row
                // uses.
                row.spin[c] = new QDoubleSpinBox(groupBox);
            }
            row.spin[c]->setObjectName(stem + channel + QStringLiteral("SpinBox"));
            row.spin[c]->setFocusPolicy(Qt::StrongFocus);
            gridLayout->addWidget(row.spin[c], r + 1, 1 + 2 * c);
            row.slider[c] = new QSlider(Qt::Horizontal, groupBox);
            row.slider[c]->setObjectName(stem + channel + QStringLiteral("Slider"));
            if (shape.integer)
                row.slider[c]->setMaximum(shape.maximum);
            // The film gamma's blue slider keeps the default focus policy.
            if (!(r == FilmGamma && c == 2))
                row.slider[c]->setFocusPolicy(Qt::NoFocus);
            // With c = 2 the spin box lands in column 5 and the slider in column 6, which leaves
            // column 7 for the lock.
            gridLayout->addWidget(row.slider[c], r + 1, 2 + 2 * c);
        }
        row.lock = new QCheckBox(groupBox);
        row.lock->setObjectName(stem + QStringLiteral("LockCheckBox"));
        gridLayout->addWidget(row.lock, r + 1, 7);
    }
    vboxLayout1->addLayout(gridLayout);
    // Takes up the spare height, so the parameter rows stay together at the top of the group box
    // when the dialog grows.
    vboxLayout1->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    vboxLayout->addWidget(groupBox);

    auto* gridLayout1 = new QGridLayout();
    gridLayout1->setObjectName(QStringLiteral("gridLayout1"));
    gridLayout1->setSpacing(30);
    gridLayout1->setContentsMargins(9, 9, 9, 9);
    // This spacer and the one in column 6 expand equally and keep the buttons centred between
    // them.
    gridLayout1->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    resetPushButton = TabOnlyButton(dialog, "resetPushButton");
    gridLayout1->addWidget(resetPushButton, 0, 1);
    exportPushButton = TabOnlyButton(dialog, "exportPushButton");
    gridLayout1->addWidget(exportPushButton, 0, 2);
    deletePushButton = TabOnlyButton(dialog, "deletePushButton");
    gridLayout1->addWidget(deletePushButton, 0, 4);
    clampCheckBox = new QCheckBox(dialog);
    clampCheckBox->setObjectName(QStringLiteral("clampCheckBox"));
    gridLayout1->addWidget(clampCheckBox, 0, 5);
    gridLayout1->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 6);
    vboxLayout->addLayout(gridLayout1);

    auto* hboxLayout1 = new QHBoxLayout();
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    hboxLayout1->setSpacing(24);
    hboxLayout1->setContentsMargins(18, 18, 18, 18);
    templateLabel = new QLabel(dialog);
    templateLabel->setObjectName(QStringLiteral("templateLabel"));
    hboxLayout1->addWidget(templateLabel);
    templateComboBox = new QComboBox(dialog);
    templateComboBox->setObjectName(QStringLiteral("templateComboBox"));
    QSizePolicy templatePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    templatePolicy.setHorizontalStretch(1);
    templateComboBox->setSizePolicy(templatePolicy);
    hboxLayout1->addWidget(templateComboBox);
    createPushButton = TabOnlyButton(dialog, "createPushButton");
    hboxLayout1->addWidget(createPushButton);
    vboxLayout->addLayout(hboxLayout1);

    closeButton = TabOnlyButton(dialog, "closeButton");
    closeButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The fixed size makes the button narrower than its layout cell, and Qt places a right-to-left
    // widget that has no alignment of its own at the right edge of the cell.
    closeButton->setLayoutDirection(Qt::RightToLeft);
    vboxLayout->addWidget(closeButton);

    // Has to come after all the widgets exist, because it uses their pointers without testing
    // them.
    retranslateUi(dialog);

    QWidget* previous = LUTComboBox;
    // Links each widget after the one passed before it. Qt's setTabOrder works on pairs, so the
    // calls must run in the order wanted.
    const auto chain = [&previous](QWidget* next) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    };
    chain(renamePushButton);
    // Tab goes through the red, green and blue spin boxes of a row, then its lock, before it moves
    // to the next row.
    for (const Row& row : rows) {
        for (QAbstractSpinBox* spin : row.spin)
            chain(spin);
        chain(row.lock);
    }
    for (QWidget* next : std::initializer_list<QWidget*>{resetPushButton, exportPushButton, deletePushButton,
                                                         clampCheckBox, templateComboBox, createPushButton,
                                                         closeButton})
        chain(next);
    // Sliders come last in the chain. Tab passes over those set to NoFocus, so only film gamma's
    // blue slider can still be reached this way.
    for (const Row& row : rows)
        for (QSlider* slider : row.slider)
            chain(slider);
}

// Can be called again at any time after setupUi. It touches texts only; object names and values
// stay as they are.
void LUTEditorForm::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(LutFormText("LUTEditor"));
    LUTLabel->setText(LutFormText("LUT:"));
    LUTTypeLabel->setText(LutFormText("LINEAR"));
    renamePushButton->setText(LutFormText("Rename"));
    redLabel->setText(LutFormText("R"));
    greenLabel->setText(LutFormText("G"));
    blueLabel->setText(LutFormText("B"));
    for (int r = 0; r < RowCount; ++r) {
        rows[r].label->setText(LutFormText(kLutParamRows[r].text));
        rows[r].lock->setText(LutFormText("Lock"));
    }
    resetPushButton->setText(LutFormText("Reset"));
    exportPushButton->setText(LutFormText("Export"));
    deletePushButton->setText(LutFormText("Delete"));
    clampCheckBox->setText(LutFormText("Clamp"));
    templateLabel->setText(LutFormText("Template:"));
    createPushButton->setText(LutFormText("Create"));
    closeButton->setText(LutFormText("Close"));
}
