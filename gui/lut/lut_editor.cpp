/*
 * Shows the current project's LUTs in a modal dialog, lets the user change their channel values
 * and sets the chosen LUT's name on the first selected group. LUTs are handled by name: an action
 * on the listed LUT takes the combo box text and looks it up in the project again. Values travel
 * two ways. ShowLUT reads them from the LUT object into widgets whose signals are blocked, while a
 * user's edit enters a slot that first brings the paired and locked widgets into line and then
 * calls UpdateLUT to write the spin boxes back. That blocking keeps showing a LUT from counting as
 * editing it.
 */
#include "lut/lut_editor.h"

#include "collection/group_collection_model.h"
#include "common/app_constants.h"
#include "common/app_settings.h"
#include "common/app_utils.h"
#include "common/prompt.h"
#include "common/tovaline_app.h"

#include <quaymark/project.h>
#include <zephal/lut.h>
#include <zmb/zmb_ptr.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <vector>

namespace {

// The enum is local to this file, so SetParamVisibility takes its value as a plain int.
enum LutEditorKind { KindOther, KindLinear, KindGamma, KindLog, KindCustom, KindGenerated };

// A null LUT, a failed ID query and a class ID not listed here all give KindOther, for which
// ShowLUT and ApplyParamsToLUT return false.
LutEditorKind LutKindOf(ILUT* lut)
{
    _zmbUID id{};
    if (!lut || lut->GetComponentID(&id) != ZMB_OK)
        return KindOther;
    if (id == CID_1DLinearLut)
        return KindLinear;
    if (id == CID_1DGammaLut)
        return KindGamma;
    if (id == CID_1DLogLut)
        return KindLog;
    if (id == CID_1DCustomLut)
        return KindCustom;
    if (id == CID_1DGeneratedLut)
        return KindGenerated;
    return KindOther;
}

// Gives an empty pointer for a null LUT or a failed query, so callers test the result before they
// use it.
template <class Face> ZMBPtr<Face> LutFace(ILUT* lut, const _zmbUID& iid)
{
    ZMBPtr<Face> face;
    if (!lut || lut->QueryInterface(iid, face.put_void()) != ZMB_OK)
        face.reset();
    return face;
}

// The two remembered folders and the counter that makes new LUT names unique
// live for the whole process.
QString g_lutExportPath;
QString g_lutImportPath;
int g_lutNameCounter = 1;

// This text is part of the stored key; with a different spelling LoadPaths would miss the folders
// saved earlier.
const QString kLutSettingsGroup = QStringLiteral("LUTEDitor");
const QString kLutFilter = QStringLiteral("Color Lookup Table (*.lut)");
const QString kLutSuffix = QStringLiteral(".lut");
// Compared with the template combo box's text to choose between importing a file and creating from
// a template, so it stays untranslated and must equal the project's template name.
const QString kFromFileTemplate = QStringLiteral("From File");

} // namespace

// The order of steps matters. The form must exist before the records copy its widget pointers,
// ranges are set before the signals are connected, and the group's LUT is selected with signals
// blocked because the slots are live by then.
LUTEditor::LUTEditor(GroupCollectionModel* groupsModel, QItemSelectionModel* groupSelection, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      m_pGroupsModel(groupsModel),
      m_GroupSelectionModel(groupSelection)
{
    m_ui.setupUi(this);
    // Binds one form row to a record and gives its widgets their range. The cast is unchecked, so
    // the row must really hold QSpinBox widgets. The list keeps the record's address, which works
    // because the records are members of the dialog.
    const auto integerRecord = [this](IntegerParam& param, int row, int minimum, int maximum) {
        const LUTEditorForm::Row& form = m_ui.rows[row];
        param.label = form.label;
        for (int c = 0; c < 3; ++c) {
            param.spin[c] = static_cast<QSpinBox*>(form.spin[c]);
            param.slider[c] = form.slider[c];
            param.spin[c]->setRange(minimum, maximum);
            param.slider[c]->setRange(minimum, maximum);
        }
        param.lock = form.lock;
        param.minimum = minimum;
        param.maximum = maximum;
        m_IntegerParams << &param;
    };
    // The ranges are offset by one so that white can stay above black even at the ends: black at
    // 1022 pushes white to 1023, and white at 1 pushes black to 0.
    integerRecord(m_WhitePoint, LUTEditorForm::WhitePoint, 1, 1023);
    integerRecord(m_BlackPoint, LUTEditorForm::BlackPoint, 0, 1022);
    integerRecord(m_SoftClip, LUTEditorForm::SoftClip, 0, 250);
    // Sliders hold integers, so their range is the spin box range times m_SliderScale: 0.01 to 3.0
    // becomes 10 to 3000. The same factor converts values in both directions later.
    const auto doubleRecord = [this](DoubleParam& param, int row, double minimum, double maximum) {
        const LUTEditorForm::Row& form = m_ui.rows[row];
        param.label = form.label;
        for (int c = 0; c < 3; ++c) {
            param.spin[c] = static_cast<QDoubleSpinBox*>(form.spin[c]);
            param.slider[c] = form.slider[c];
            param.spin[c]->setRange(minimum, maximum);
            param.spin[c]->setSingleStep(0.1);
            param.spin[c]->setDecimals(2);
            param.slider[c]->setRange(static_cast<int>(minimum * m_SliderScale),
                                      static_cast<int>(maximum * m_SliderScale));
        }
        param.lock = form.lock;
        param.minimum = minimum;
        param.maximum = maximum;
        m_DoubleParams << &param;
    };
    doubleRecord(m_Gamma, LUTEditorForm::Gamma, 0.01, 3.0);
    doubleRecord(m_FilmGamma, LUTEditorForm::FilmGamma, 0.01, 3.0);
    doubleRecord(m_WhiteGain, LUTEditorForm::WhiteGain, 0.01, 3.0);
    doubleRecord(m_BlackGain, LUTEditorForm::BlackGain, 0.0, 20.0);
    setWindowTitle(tr("LUT Editor"));
    setWindowIcon(AppConstants::Icon("png_1001_edit_3.png"));

    {
        const QSignalBlocker clamp(m_ui.clampCheckBox);
        const QSignalBlocker luts(m_ui.LUTComboBox);
        FillTemplateComboBox(m_ui.templateComboBox);
        m_ui.templateComboBox->setCurrentIndex(0);
        FillLUTComboBox(m_ui.LUTComboBox);
        m_ui.templateComboBox->setInsertPolicy(QComboBox::InsertAlphabetically);
        m_ui.LUTComboBox->setInsertPolicy(QComboBox::InsertAlphabetically);
        // A combo box selects its first item by itself when an empty list is filled, so the
        // selection is cleared again here.
        m_ui.LUTComboBox->setCurrentIndex(-1);
    }
    for (IntegerParam* param : std::as_const(m_IntegerParams)) {
        connect(param->lock, &QCheckBox::toggled, this, &LUTEditor::onIntegerParamLockChanged);
        for (int c = 0; c < 3; ++c) {
            connect(param->spin[c], &QSpinBox::valueChanged, this, &LUTEditor::onIntegerParamSpinChanged);
            connect(param->slider[c], &QSlider::valueChanged, this, &LUTEditor::onIntegerParamSliderChanged);
        }
    }
    for (DoubleParam* param : std::as_const(m_DoubleParams)) {
        connect(param->lock, &QCheckBox::toggled, this, &LUTEditor::onDoubleParamLockChanged);
        for (int c = 0; c < 3; ++c) {
            connect(param->spin[c], &QDoubleSpinBox::valueChanged, this, &LUTEditor::onDoubleParamSpinChanged);
            connect(param->slider[c], &QSlider::valueChanged, this, &LUTEditor::onDoubleParamSliderChanged);
        }
    }
    // Connects the on_object_signal slots by the widgets' object names, so renaming a widget or a
    // slot breaks the link without a compile error. From here on, a change of the LUT combo box's
    // index also assigns the LUT to the group.
    QMetaObject::connectSlotsByName(this);

    // The group's own LUT is shown, never written or assigned again; a group
    // without one (or with one the list lacks) opens with no LUT selected.
    QString current;
    const QModelIndexList selected = m_GroupSelectionModel->selectedIndexes();
    if (!selected.isEmpty()) {
        const QModelIndex first = selected.first();
        current = m_pGroupsModel->index(first.row(), m_pGroupsModel->GetColumnIndex(LUT), first.parent())
                      .data(Qt::DisplayRole)
                      .toString();
    }
    {
        const QSignalBlocker luts(m_ui.LUTComboBox);
        // findText returns -1 for a name that is not in the list, which leaves nothing selected.
        m_ui.LUTComboBox->setCurrentIndex(current.isEmpty() ? -1 : m_ui.LUTComboBox->findText(current));
    }
    // The blocked combo box sent no signal, so the LUT is shown by a direct call. An empty name
    // disables the editing controls.
    ShowNamedLUT(m_ui.LUTComboBox->currentText());
    LoadPaths();
}

Quaymark::QZProject* LUTEditor::Project() const
{
    return TovalineApp::GetCurrentProject();
}

// Clears the list first, so it ends up empty without a project. LUTs whose name cannot be read are
// left out, and of several with one name the first is listed. Clearing and adding can change the
// current index, so the callers here block the box's signals.
void LUTEditor::FillLUTComboBox(QComboBox* combo)
{
    combo->clear();
    Quaymark::QZProject* project = TovalineApp::GetCurrentProject();
    if (!project || !project->GetLUTHelper())
        return;
    std::list<Quaymark::QZLUT> luts;
    project->GetLUTHelper()->GetLUTs(luts);
    for (const Quaymark::QZLUT& lut : luts) {
        QString name;
        if (AppUtils::GetLUTName(lut.GetLUT(), name) && combo->findText(name, Qt::MatchExactly) < 0)
            combo->addItem(QIcon(), name);
    }
}

// Entries without a name are left out, because creating a LUT finds its template by the text shown
// here.
void LUTEditor::FillTemplateComboBox(QComboBox* combo)
{
    combo->clear();
    Quaymark::QZProject* project = TovalineApp::GetCurrentProject();
    if (!project || !project->GetLUTHelper())
        return;
    std::list<Quaymark::QZLUTTemplate> templates;
    project->GetLUTHelper()->GetTemplates(templates);
    for (const Quaymark::QZLUTTemplate& entry : templates) {
        const QString name = QString::fromStdWString(entry.GetName());
        if (!name.isEmpty() && combo->findText(name, Qt::MatchExactly) < 0)
            combo->addItem(QIcon(), name);
    }
}

// Replaces both folders in memory with the stored ones. Each new editor calls this, so a folder
// that was changed but not saved is lost at the next opening.
void LUTEditor::LoadPaths()
{
    // Through the store's table, which keeps a folder by its name's bytes.
    g_lutExportPath = AppSettings::Read(kLutSettingsGroup, QStringLiteral("ExportPath")).toString();
    g_lutImportPath = AppSettings::Read(kLutSettingsGroup, QStringLiteral("ImportPath")).toString();
}

// Writes both folders even if one changed, so a caller updates the global first and then calls
// this.
void LUTEditor::SavePaths()
{
    AppSettings::Write(kLutSettingsGroup, QStringLiteral("ExportPath"), g_lutExportPath);
    AppSettings::Write(kLutSettingsGroup, QStringLiteral("ImportPath"), g_lutImportPath);
}

// Changes memory alone; without a SavePaths call afterwards, the next LoadPaths brings the stored
// folders back.
void LUTEditor::ResetPaths()
{
    g_lutExportPath = QDir::homePath();
    g_lutImportPath = QDir::homePath();
}

QString LUTEditor::ExportPath()
{
    return g_lutExportPath;
}

QString LUTEditor::ImportPath()
{
    return g_lutImportPath;
}

// Edits are written to the LUT as they are made, so closing has nothing to commit or undo.
void LUTEditor::on_closeButton_clicked()
{
    accept();
}

// A permanent LUT can be shown and exported, but its editing controls are disabled. The controls
// are enabled before ShowLUT runs, because ShowLUT disables the clamp box again for the kinds that
// have no clamp to edit.
void LUTEditor::ShowNamedLUT(const QString& name)
{
    Quaymark::QZLUT lut;
    const bool found = !name.isEmpty() && Project() && AppUtils::FindLUTByName(Project(), name, lut);
    const bool editable = found && !lut.IsPermanent();
    m_ui.exportPushButton->setEnabled(found);
    for (QWidget* widget : std::initializer_list<QWidget*>{m_ui.renamePushButton, m_ui.groupBox,
                                                           m_ui.resetPushButton, m_ui.deletePushButton,
                                                           m_ui.clampCheckBox})
        widget->setEnabled(editable);
    if (found)
        ShowLUT(lut);
}

// Also runs when code changes the index with signals open, which SelectLUTByName relies on to show
// and assign a LUT.
void LUTEditor::on_LUTComboBox_currentIndexChanged(int)
{
    const QString name = m_ui.LUTComboBox->currentText();
    ShowNamedLUT(name);
    // Choosing a LUT in the list is the user's choice for the group.
    AssignLUTToGroup(name);
}

// Loads the widgets from the LUT without writing to it. It returns false for KindOther, where the
// type label reads "[]" and the parameter rows stay as they were.
bool LUTEditor::ShowLUT(const Quaymark::QZLUT& lut)
{
    ILUT* object = lut.GetLUT();
    const LutEditorKind kind = LutKindOf(object);
    m_ui.LUTTypeLabel->setText(QStringLiteral("[]"));
    // The first index names the parameter: 0 white point, 1 black point, 2 black gain, 3 white
    // gain, 4 gamma, 5 film gamma, 6 soft clip. The second is the channel.
    double values[8][3] = {};
    int clamp[3] = {};
    // Without this, setChecked could fire the clamp slot, and UpdateLUT would write to the LUT and
    // assign it to the group just for being shown.
    const QSignalBlocker clampBlocker(m_ui.clampCheckBox);
    switch (kind) {
    case KindLinear: {
        const auto face = LutFace<I1DLinearLUT>(object, IID_I1DLinearLUT);
        if (!face)
            break;
        m_ui.LUTTypeLabel->setText(tr("[Linear]"));
        // GetChannel hands out black before white, so row 1 comes before row 0. The SetChannel
        // calls in ApplyParamsToLUT use the same argument order as the reads here.
        for (std::uint32_t c = 0; c < 3; ++c)
            face->GetChannel(c, &values[1][c], &values[0][c], &clamp[c]);
        SetIntegerParamValues(m_WhitePoint, values[0]);
        SetIntegerParamValues(m_BlackPoint, values[1]);
        break;
    }
    case KindGamma: {
        const auto face = LutFace<I1DGammaLUT>(object, IID_I1DGammaLUT);
        if (!face)
            break;
        m_ui.LUTTypeLabel->setText(tr("[Gamma -> Lin]"));
        for (std::uint32_t c = 0; c < 3; ++c)
            face->GetChannel(c, &values[2][c], &values[3][c], &values[4][c], &values[1][c], &values[0][c],
                             &clamp[c]);
        SetIntegerParamValues(m_WhitePoint, values[0]);
        SetIntegerParamValues(m_BlackPoint, values[1]);
        // The gamma row is shared with log LUTs but reaches 5.0 here instead of 3.0. A maximum of
        // 0, as for the two gains, leaves the limits alone.
        SetDoubleParamValues(m_Gamma, values[4], 5.0);
        SetDoubleParamValues(m_WhiteGain, values[3], 0);
        SetDoubleParamValues(m_BlackGain, values[2], 0);
        break;
    }
    case KindLog: {
        const auto face = LutFace<I1DLogLUT>(object, IID_I1DLogLUT);
        if (!face)
            break;
        m_ui.LUTTypeLabel->setText(tr("[Log -> Lin]"));
        for (std::uint32_t c = 0; c < 3; ++c)
            face->GetChannel(c, &values[4][c], &values[5][c], &values[1][c], &values[0][c], &values[6][c],
                             &clamp[c]);
        SetIntegerParamValues(m_WhitePoint, values[0]);
        SetIntegerParamValues(m_BlackPoint, values[1]);
        // Puts the limit back to the 3.0 recorded by the constructor, since a gamma LUT shown
        // earlier may have raised it to 5.0.
        SetDoubleParamValues(m_Gamma, values[4], m_Gamma.maximum);
        SetIntegerParamValues(m_SoftClip, values[6]);
        SetDoubleParamValues(m_FilmGamma, values[5], 0);
        break;
    }
    case KindCustom:
        if (LutFace<I1DCustomLUT>(object, IID_I1DCustomLUT))
            m_ui.LUTTypeLabel->setText(tr("[From File]"));
        // ApplyParamsToLUT writes nothing for this kind, so the box is disabled even where
        // ShowNamedLUT has just enabled it.
        m_ui.clampCheckBox->setEnabled(false);
        break;
    case KindGenerated:
        if (LutFace<I1DGeneratedLUT>(object, IID_I1DGeneratedLUT))
            m_ui.LUTTypeLabel->setText(tr("[Predefined]"));
        m_ui.clampCheckBox->setEnabled(false);
        break;
    case KindOther: return false;
    }
    // One box stands for three channels and is checked if any of them clamps. Flags of 0, 1, 0
    // show as checked, and the next edit then writes 1 to all three.
    if (kind == KindLinear || kind == KindGamma || kind == KindLog)
        m_ui.clampCheckBox->setChecked(clamp[0] || clamp[1] || clamp[2]);
    SetParamVisibility(kind);
    return true;
}

// Each entry of the table is one form row, in the order of the form's row numbers, so a row that
// is added or moved there must be changed here too.
void LUTEditor::SetParamVisibility(int kind)
{
    static const bool kShown[LUTEditorForm::RowCount][3] = {
        // linear, gamma, log
        {true, true, true},    {true, true, true},  {false, true, true}, {false, false, true},
        {false, false, true},  {false, true, false}, {false, true, false},
    };
    // The kind is not itself the column: KindLinear is 1 but uses column 0. Kinds without
    // parameters get -1, which hides all rows and the colour headers.
    const int column = kind == KindLinear ? 0 : kind == KindGamma ? 1 : kind == KindLog ? 2 : -1;
    for (int r = 0; r < LUTEditorForm::RowCount; ++r) {
        // The column test comes first so that -1 is never used as an index.
        const bool shown = column >= 0 && kShown[r][column];
        const LUTEditorForm::Row& row = m_ui.rows[r];
        row.label->setVisible(shown);
        row.lock->setVisible(shown);
        for (int c = 0; c < 3; ++c) {
            row.spin[c]->setVisible(shown);
            row.slider[c]->setVisible(shown);
        }
    }
    for (QLabel* header : {m_ui.redLabel, m_ui.greenLabel, m_ui.blueLabel})
        header->setVisible(column >= 0);
}

// Fractions are cut off for display, but the lock compares the uncut values: 940.2, 940.7 and
// 940.2 all show as 940 and leave the lock off. The lock state comes from the values alone, so a
// LUT with three equal channels opens locked.
void LUTEditor::SetIntegerParamValues(IntegerParam& param, const double values[3])
{
    for (int c = 0; c < 3; ++c) {
        const QSignalBlocker spin(param.spin[c]);
        const QSignalBlocker slider(param.slider[c]);
        param.slider[c]->setValue(static_cast<int>(values[c]));
        param.spin[c]->setValue(static_cast<int>(values[c]));
    }
    const QSignalBlocker lock(param.lock);
    param.lock->setChecked(values[1] == values[0] && values[2] == values[0]);
}

void LUTEditor::SetDoubleParamValues(DoubleParam& param, const double values[3], double maximum)
{
    for (int c = 0; c < 3; ++c) {
        const QSignalBlocker spin(param.spin[c]);
        const QSignalBlocker slider(param.slider[c]);
        // The maximum is set before the value; otherwise a gamma of 4.2 would be cut to the old
        // limit of 3.0. The record's own maximum is not changed, so it can serve to restore the
        // limit.
        if (maximum != 0) {
            param.spin[c]->setMaximum(maximum);
            param.slider[c]->setMaximum(static_cast<int>(maximum * m_SliderScale));
        }
        param.spin[c]->setValue(values[c]);
        param.slider[c]->setValue(static_cast<int>(values[c] * m_SliderScale));
    }
    const QSignalBlocker lock(param.lock);
    param.lock->setChecked(values[1] == values[0] && values[2] == values[0]);
}

// Sets the spin box and slider as a pair with both blocked, so neither calls back into the change
// slots.
void LUTEditor::SetIntegerValue(IntegerParam& param, int channel, int value)
{
    const QSignalBlocker spin(param.spin[channel]);
    const QSignalBlocker slider(param.slider[channel]);
    param.spin[channel]->setValue(value);
    param.slider[channel]->setValue(value);
}

// Expects the changed point to hold its new value already, because the test reads the spin boxes.
// Equal values count as a conflict too.
void LUTEditor::KeepWhiteAboveBlack(int channel, bool whiteChanged, int value)
{
    if (m_WhitePoint.spin[channel]->value() > m_BlackPoint.spin[channel]->value())
        return;
    // The other point moves just past the changed one, on every channel while it is locked.
    IntegerParam& other = whiteChanged ? m_BlackPoint : m_WhitePoint;
    // With white at 940, raising black to 950 moves white to 951; lowering white to 60 with black
    // at 64 moves black to 59.
    const int moved = whiteChanged ? value - 1 : value + 1;
    SetIntegerValue(other, channel, moved);
    // The move raises white or lowers black, so carrying it to the other channels of a locked
    // point does not upset their order.
    if (other.lock->isChecked())
        for (int c = 0; c < 3; ++c)
            if (c != channel)
                SetIntegerValue(other, c, moved);
}

// The record's address tells which parameter changed. White and black points are kept in order;
// soft clip has no partner and is just set.
void LUTEditor::ApplyIntegerChange(IntegerParam& param, int channel, int value)
{
    const bool white = &param == &m_WhitePoint;
    const bool ordered = white || &param == &m_BlackPoint;
    if (!param.lock->isChecked()) {
        SetIntegerValue(param, channel, value);
        if (ordered)
            KeepWhiteAboveBlack(channel, white, value);
        return;
    }
    for (int c = 0; c < 3; ++c)
        SetIntegerValue(param, c, value);
    // Each channel is checked by itself, after all three have the new value. Locked whites set to
    // 60 over unlocked blacks of 64, 10 and 80 leave the blacks at 59, 10 and 59.
    if (ordered)
        for (int c = 0; c < 3; ++c)
            KeepWhiteAboveBlack(c, white, value);
}

// One slot serves all the integer spin boxes and finds the source through sender(), so it works
// only when called by a signal. The widgets are brought into line before UpdateLUT, which reads
// every channel from them.
void LUTEditor::onIntegerParamSpinChanged(int value)
{
    for (IntegerParam* param : std::as_const(m_IntegerParams))
        for (int c = 0; c < 3; ++c)
            if (sender() == param->spin[c]) {
                ApplyIntegerChange(*param, c, value);
                UpdateLUT();
                return;
            }
}

void LUTEditor::onIntegerParamSliderChanged(int value)
{
    for (IntegerParam* param : std::as_const(m_IntegerParams))
        for (int c = 0; c < 3; ++c)
            if (sender() == param->slider[c]) {
                // This copies the slider's value to the spin box, which is where ApplyParamsToLUT
                // reads it; without it the edit would not reach the LUT.
                ApplyIntegerChange(*param, c, value);
                UpdateLUT();
                return;
            }
}

// Locking copies the first channel to the others and keeps white above black. Unlocking changes no
// value, but UpdateLUT still runs and assigns the LUT to the group.
void LUTEditor::onIntegerParamLockChanged(bool checked)
{
    for (IntegerParam* param : std::as_const(m_IntegerParams)) {
        if (sender() != param->lock)
            continue;
        if (checked) {
            const int value = param->spin[0]->value();
            // Each channel must take the value before its order check, since KeepWhiteAboveBlack
            // compares what the spin boxes hold.
            for (int c : {1, 2, 0}) {
                SetIntegerValue(*param, c, value);
                if (param == &m_WhitePoint || param == &m_BlackPoint)
                    KeepWhiteAboveBlack(c, param == &m_WhitePoint, value);
            }
        }
        UpdateLUT();
        return;
    }
}

// The spin box being edited is not set again; only its slider follows, so 1.25 moves it to 1250.
// With the lock on, the other two channels get both values. Blocking stops the sliders from
// answering through their own slot.
void LUTEditor::onDoubleParamSpinChanged(double value)
{
    for (DoubleParam* param : std::as_const(m_DoubleParams))
        for (int c = 0; c < 3; ++c) {
            if (sender() != param->spin[c])
                continue;
            const int position = static_cast<int>(value * m_SliderScale);
            for (int o = 0; o < 3; ++o) {
                if (o != c && !param->lock->isChecked())
                    continue;
                const QSignalBlocker spin(param->spin[o]);
                const QSignalBlocker slider(param->slider[o]);
                if (o != c)
                    param->spin[o]->setValue(value);
                param->slider[o]->setValue(position);
            }
            UpdateLUT();
            return;
        }
}

void LUTEditor::onDoubleParamSliderChanged(int value)
{
    for (DoubleParam* param : std::as_const(m_DoubleParams))
        for (int c = 0; c < 3; ++c) {
            if (sender() != param->slider[c])
                continue;
            for (int o = 0; o < 3; ++o) {
                if (o != c && !param->lock->isChecked())
                    continue;
                const QSignalBlocker spin(param->spin[o]);
                const QSignalBlocker slider(param->slider[o]);
                if (o != c)
                    param->slider[o]->setValue(value);
                // The spin box rounds to two decimals: position 1234 gives 1.234, held as 1.23.
                // Its signal is blocked, so the slider stays at 1234 while the LUT receives 1.23.
                param->spin[o]->setValue(value / m_SliderScale);
            }
            UpdateLUT();
            return;
        }
}

// Copies the first channel's slider position as well as its value, so thousandths that the spin
// box does not hold are kept. Unlocking writes nothing here, unlike the integer lock.
void LUTEditor::onDoubleParamLockChanged(bool checked)
{
    for (DoubleParam* param : std::as_const(m_DoubleParams)) {
        if (sender() != param->lock)
            continue;
        if (checked) {
            const double value = param->spin[0]->value();
            const int position = param->slider[0]->value();
            for (int c = 0; c < 3; ++c) {
                const QSignalBlocker spin(param->spin[c]);
                const QSignalBlocker slider(param->slider[c]);
                param->spin[c]->setValue(value);
                param->slider[c]->setValue(position);
            }
            UpdateLUT();
        }
        return;
    }
}

void LUTEditor::on_clampCheckBox_stateChanged(int)
{
    UpdateLUT();
}

// Every edit is written at once, with all parameters of the LUT's kind and not just the changed
// one. If no group is selected, the LUT still changes and only the assignment is skipped.
void LUTEditor::UpdateLUT()
{
    Quaymark::QZLUT lut;
    const QString name = m_ui.LUTComboBox->currentText();
    // A permanent LUT is read-only, whatever reaches this point.
    if (!Project() || !AppUtils::FindLUTByName(Project(), name, lut) || lut.IsPermanent())
        return;
    ApplyParamsToLUT(lut);
    AssignLUTToGroup(name);
}

// The reference is const, but the LUT object behind it is modified. The result tells whether the
// kind is known, not whether a channel was written; custom and generated LUTs have nothing to
// write and give true.
bool LUTEditor::ApplyParamsToLUT(const Quaymark::QZLUT& lut)
{
    ILUT* object = lut.GetLUT();
    const std::int32_t clamp = m_ui.clampCheckBox->isChecked() ? 1 : 0;
    // Values are read from the spin boxes, not the sliders, so each slot must update the spin box
    // before it calls UpdateLUT.
    const auto white = [this](int c) { return static_cast<double>(m_WhitePoint.spin[c]->value()); };
    const auto black = [this](int c) { return static_cast<double>(m_BlackPoint.spin[c]->value()); };
    switch (LutKindOf(object)) {
    case KindLinear:
        if (const auto face = LutFace<I1DLinearLUT>(object, IID_I1DLinearLUT))
            for (int c = 0; c < 3; ++c)
                face->SetChannel(static_cast<std::uint32_t>(c), black(c), white(c), clamp);
        return true;
    case KindGamma:
        if (const auto face = LutFace<I1DGammaLUT>(object, IID_I1DGammaLUT))
            for (int c = 0; c < 3; ++c)
                face->SetChannel(static_cast<std::uint32_t>(c), m_BlackGain.spin[c]->value(),
                                 m_WhiteGain.spin[c]->value(), m_Gamma.spin[c]->value(), black(c), white(c), clamp);
        return true;
    case KindLog:
        if (const auto face = LutFace<I1DLogLUT>(object, IID_I1DLogLUT))
            for (int c = 0; c < 3; ++c)
                face->SetChannel(static_cast<std::uint32_t>(c), m_Gamma.spin[c]->value(), m_FilmGamma.spin[c]->value(),
                                 black(c), white(c), m_SoftClip.spin[c]->value(), clamp);
        return true;
    case KindCustom:
    case KindGenerated: return true;
    case KindOther: return false;
    }
    return false;
}

// Looks the name up first, so a group is not given a name the project lacks. Only the row of the
// first selected index is changed, through the model's LUT column.
bool LUTEditor::AssignLUTToGroup(const QString& name)
{
    Quaymark::QZLUT lut;
    if (name.isEmpty() || !Project() || !AppUtils::FindLUTByName(Project(), name, lut))
        return false;
    const QModelIndexList selected = m_GroupSelectionModel->selectedIndexes();
    if (selected.isEmpty())
        return false;
    const QModelIndex first = selected.first();
    const QModelIndex index = m_pGroupsModel->index(first.row(), m_pGroupsModel->GetColumnIndex(LUT), first.parent());
    if (!index.isValid())
        return false;
    m_pGroupsModel->setData(index, name, Qt::DisplayRole);
    return true;
}

void LUTEditor::on_deletePushButton_clicked()
{
    Prompts().Message(QMessageBox::Information, this, tr("LUT Delete"), tr("LUT delete unimplemented."));
}

bool LUTEditor::LUTNameExists(const QString& name) const
{
    Quaymark::QZLUT lut;
    return Project() && AppUtils::FindLUTByName(Project(), name, lut);
}

bool LUTEditor::SetLUTName(ILUT* lut, const QString& name)
{
    // Names are whole strings up to one limit; a longer one is refused, never cut.
    if (!lut || name.isEmpty() || name.size() > kMaxLUTName)
        return false;
    // toWCharArray writes no terminator, so the buffer has one element more than the longest name
    // and is filled with zeros.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(kMaxLUTName) + 1, L'\0');
    name.toWCharArray(buffer.data());
    return lut->SetName(buffer.data()) == ZMB_OK;
}

// Rebuilds the list after a LUT was created or renamed, then selects by name with signals open, so
// the LUT is shown and the group receives the new name.
void LUTEditor::SelectLUTByName(const QString& name)
{
    {
        const QSignalBlocker blocker(m_ui.LUTComboBox);
        FillLUTComboBox(m_ui.LUTComboBox);
        // Filling the list may have selected item 0 already; choosing item 0 afterwards would then
        // send no signal, and the LUT would be neither shown nor assigned.
        m_ui.LUTComboBox->setCurrentIndex(-1);
    }
    m_ui.LUTComboBox->setCurrentIndex(m_ui.LUTComboBox->findText(name, Qt::MatchExactly));
}

// Makes a LUT from a file or a template, gives it an unused name and selects it, which also
// assigns it to the group. The chosen template must exist in the project even for a file import.
void LUTEditor::on_createPushButton_clicked()
{
    Quaymark::QZProject* project = Project();
    Quaymark::QZLUTTemplate lutTemplate;
    if (!project || !AppUtils::FindLUTTemplateByName(project, m_ui.templateComboBox->currentText(), lutTemplate))
        return;
    Quaymark::QZLUTHelper* helper = project->GetLUTHelper();
    Quaymark::QZLUT lut;
    QString base;
    if (m_ui.templateComboBox->currentText() == kFromFileTemplate) {
        const QString file = Prompts().OpenFileName(this, tr("Specify Lookup Table"), g_lutImportPath, kLutFilter);
        if (file.isEmpty())
            return;
        const QString folder = QFileInfo(file).absolutePath();
        // The folder is remembered before the import is tried, so it is kept even if the file
        // cannot be read.
        if (folder != g_lutImportPath) {
            g_lutImportPath = folder;
            SavePaths();
        }
        // The library makes the LUT only from a file it could read, so a failed
        // import leaves no LUT behind.
        if (!helper->ImportLUT(AppUtils::ToLibraryText(file), lut)) {
            Prompts().Message(QMessageBox::Warning, this, tr("LUT Creation"),
                              tr("The LUT file %1 could not be read.").arg(QDir::toNativeSeparators(file)));
            return;
        }
        // A permanent LUT can be shown, assigned and exported here, but not edited, renamed or
        // reset.
        helper->MakePermanent(lut);
        // Cuts only the last suffix: "film.v2.lut" gives "film.v2".
        base = QFileInfo(file).completeBaseName();
    } else {
        if (!helper->CreateLUT(lutTemplate, &lut))
            return;
        base = tr("unnamed");
    }
    // Keeps 8 of the 256 characters free for the counter added below: a base of 248 characters
    // passes, one of 249 does not.
    if (base.size() > kMaxLUTName - 8) {
        // A file name too long to become a LUT name: the LUT is named as an unnamed one.
        Prompts().Message(QMessageBox::Warning, this, tr("LUT Creation"), tr("LUT creation failed."));
        base = tr("unnamed");
    }
    QString name = base;
    // The counter is raised before use and is not reset: if "unnamed" is taken, the first try is
    // "unnamed2", and a later clash on "film" then tries "film3".
    while (LUTNameExists(name))
        name = QStringLiteral("%1%2").arg(base).arg(++g_lutNameCounter);
    if (!SetLUTName(lut.GetLUT(), name))
        Prompts().Message(QMessageBox::Warning, this, tr("LUT Creation"), tr("LUT creation failed."));
    SelectLUTByName(name);
}

void LUTEditor::on_renamePushButton_clicked()
{
    Quaymark::QZLUT lut;
    if (!Project() || !AppUtils::FindLUTByName(Project(), m_ui.LUTComboBox->currentText(), lut) || lut.IsPermanent())
        return;
    QString oldName;
    if (!AppUtils::GetLUTName(lut.GetLUT(), oldName))
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Rename LUT"));
    dialog.setSizeGripEnabled(true);
    // The widgets are children of the dialog on the stack, which deletes them on every way out.
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(tr("New LUT Name:"), &dialog));
    auto* edit = new QLineEdit(&dialog);
    edit->setMinimumWidth(200);
    // Allows 1 to 64 letters, digits, spaces and underscores, which is stricter than kMaxLUTName.
    const QRegularExpression pattern(QStringLiteral("\\A[a-zA-Z0-9 _]{1,%1}\\z").arg(64));
    edit->setValidator(new QRegularExpressionValidator(pattern, edit));
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    edit->setText(oldName);
    edit->selectAll();
    // The same dialog is run again after a refused name, so the typed text is still there.
    // Cancelling leaves the LUT as it was.
    for (;;) {
        if (Prompts().Exec(&dialog) != QDialog::Accepted)
            return;
        // Outer spaces are dropped before the checks, so a name of spaces alone counts as empty.
        const QString name = edit->text().trimmed();
        if (name.isEmpty()) {
            Prompts().Message(QMessageBox::Warning, this, tr("LUT Name empty"),
                              tr("The LUT name is empty, please specify a LUT name."));
            continue;
        }
        // The LUT's present name counts as taken too, so accepting the dialog unchanged is
        // refused.
        if (LUTNameExists(name)) {
            Prompts().Message(QMessageBox::Warning, this, tr("LUT Name exists"),
                              tr("The LUT name already exists, please specify a different name, LUT name <b>%1</b> "
                                 "already in use.")
                                  .arg(name));
            continue;
        }
        // The pattern is tested again because the validator does not check text set by code, such
        // as the old name.
        if (!pattern.match(name).hasMatch() || !SetLUTName(lut.GetLUT(), name)) {
            Prompts().Message(QMessageBox::Warning, this, tr("LUT Rename"),
                              tr("The LUT cannot be named <b>%1</b>; it keeps its name.").arg(name));
            continue;
        }
        SelectLUTByName(name);
        return;
    }
}

// Permanent LUTs can be exported too, since this only reads the LUT.
void LUTEditor::on_exportPushButton_clicked()
{
    const QString name = m_ui.LUTComboBox->currentText();
    Quaymark::QZLUT lut;
    if (name.isEmpty() || !Project() || !AppUtils::FindLUTByName(Project(), name, lut))
        return;
    const QString proposed = g_lutExportPath + QDir::separator() + name + kLutSuffix;
    QString file = Prompts().SaveFileName(this, tr("Specify Lookup Table"), proposed, kLutFilter);
    if (file.isEmpty())
        return;
    const QString folder = QFileInfo(file).absolutePath();
    if (folder != g_lutExportPath) {
        g_lutExportPath = folder;
        SavePaths();
    }
    // Adds the suffix only where there is none: "warm" becomes "warm.lut", while "warm.v2" already
    // has the suffix "v2" and stays.
    if (QFileInfo(file).suffix().isEmpty())
        file += kLutSuffix;
    if (!Project()->GetLUTHelper()->ExportLUT(AppUtils::ToLibraryText(file), lut.GetLUT()))
        Prompts().Message(QMessageBox::Warning, this, tr("LUT Export"), tr("LUT file export failed."));
}

// The name must be read before Clear, which replaces it.
void LUTEditor::on_resetPushButton_clicked()
{
    Quaymark::QZLUT lut;
    if (!Project() || !AppUtils::FindLUTByName(Project(), m_ui.LUTComboBox->currentText(), lut) || lut.IsPermanent())
        return;
    QString name;
    if (!AppUtils::GetLUTName(lut.GetLUT(), name))
        return;
    // Resetting restores the kind's parameters, and with them its default name: the whole name is put back.
    lut.GetLUT()->Clear();
    SetLUTName(lut.GetLUT(), name);
    // The combo box keeps its selection and sends no signal, so the restored values are shown by a
    // direct call. The group's assignment is not touched.
    ShowLUT(lut);
}
