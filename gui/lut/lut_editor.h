// The modal LUT editor: pick one of the project's LUTs, see its kind, edit its
// parameters per colour channel, create LUTs from a template or a ".lut" file,
// rename, reset and export them. A LUT goes to the first selected group only
// when the user chooses or edits it.
#pragma once

#include "lut/lut_editor_form.h"

#include <quaymark/lut_helper.h>

#include <QDialog>
#include <QVector>

class GroupCollectionModel;
class QItemSelectionModel;
namespace Quaymark {
class QZProject;
}

class LUTEditor : public QDialog {
    Q_OBJECT
public:
    LUTEditor(GroupCollectionModel* groupsModel, QItemSelectionModel* groupSelection, QWidget* parent);

    static void FillLUTComboBox(QComboBox* combo);
    static void FillTemplateComboBox(QComboBox* combo);
    static void LoadPaths();
    static void SavePaths();
    static void ResetPaths();
    static QString ExportPath();
    static QString ImportPath();

    const LUTEditorForm& form() const { return m_ui; }

    // The longest LUT name, the same everywhere a name is read or written.
    static constexpr int kMaxLUTName = 256;

private Q_SLOTS:
    void on_closeButton_clicked();
    void on_LUTComboBox_currentIndexChanged(int index);
    void on_clampCheckBox_stateChanged(int state);
    void on_deletePushButton_clicked();
    void on_exportPushButton_clicked();
    void on_resetPushButton_clicked();
    void on_createPushButton_clicked();
    void on_renamePushButton_clicked();
    void onIntegerParamLockChanged(bool checked);
    void onIntegerParamSpinChanged(int value);
    void onIntegerParamSliderChanged(int value);
    void onDoubleParamLockChanged(bool checked);
    void onDoubleParamSpinChanged(double value);
    void onDoubleParamSliderChanged(int value);

private:
    struct IntegerParam {
        QLabel* label = nullptr;
        QSpinBox* spin[3] = {};
        QSlider* slider[3] = {};
        QCheckBox* lock = nullptr;
        int minimum = 0;
        int maximum = 0;
    };
    struct DoubleParam {
        QLabel* label = nullptr;
        QDoubleSpinBox* spin[3] = {};
        QSlider* slider[3] = {};
        QCheckBox* lock = nullptr;
        double minimum = 0;
        double maximum = 0;
    };

    bool ShowLUT(const Quaymark::QZLUT& lut);
    void ShowNamedLUT(const QString& name);
    void SetParamVisibility(int kind);
    void SetIntegerParamValues(IntegerParam& param, const double values[3]);
    void SetDoubleParamValues(DoubleParam& param, const double values[3], double maximum);
    bool ApplyParamsToLUT(const Quaymark::QZLUT& lut);
    bool AssignLUTToGroup(const QString& name);
    void UpdateLUT();
    void SetIntegerValue(IntegerParam& param, int channel, int value);
    void KeepWhiteAboveBlack(int channel, bool whiteChanged, int value);
    void ApplyIntegerChange(IntegerParam& param, int channel, int value);
    void SelectLUTByName(const QString& name);
    bool SetLUTName(ILUT* lut, const QString& name);
    bool LUTNameExists(const QString& name) const;
    Quaymark::QZProject* Project() const;

    LUTEditorForm m_ui;
    GroupCollectionModel* m_pGroupsModel;
    QItemSelectionModel* m_GroupSelectionModel;
    const double m_SliderScale = 1000.0;
    IntegerParam m_WhitePoint;
    IntegerParam m_BlackPoint;
    IntegerParam m_SoftClip;
    QVector<IntegerParam*> m_IntegerParams;
    DoubleParam m_Gamma;
    DoubleParam m_FilmGamma;
    DoubleParam m_WhiteGain;
    DoubleParam m_BlackGain;
    QVector<DoubleParam*> m_DoubleParams;
};
