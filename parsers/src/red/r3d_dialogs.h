// The settings dialogs of the R3D parser: the import dialog, where the user
// grades the clip while watching its first frame, and the read-only list of
// the settings in force.
#pragma once

#include "graph/file_parser_op.h"
#include "ui/viewer_preview.h"

#include <corbel/parser_interfaces.h>
#include <harlen/red_settings.h>

#include <tamsk/rgb_lut_settings.h>

#include <QDialog>

#include <array>
#include <string>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace harlen {

class CColorWheel;
class CCurveEditor;
class CGraphPreview;

// UI flags of the R3D parser that the dialogs read.
constexpr LONG kRedUiReadOnly = 0x1;
constexpr LONG kRedUiNoResolution = 0x8;
constexpr LONG kRedUiMetadataOnly = 0x20;
constexpr LONG kRedUiKeepChecked = 0x80;

class CDialogR3DImport : public QDialog {
public:
    // The number rows, in the order of the control identifiers they stand for.
    enum Row {
        kExposure,
        kContrast,
        kBrightness,
        kDrx,
        kKelvin,
        kTint,
        kSaturation,
        kRed,
        kGreen,
        kBlue,
        kFlut,
        kShadow,
        kRowCount
    };
    enum Wheel { kLift, kGamma, kGain, kWheelCount };

    CDialogR3DImport(const std::wstring& path, LONG uiFlags, IKQMetaDataParser* metadata, LONG lowestColorVersion,
                     QWidget* parent = nullptr);
    ~CDialogR3DImport() override;
    CDialogR3DImport(const CDialogR3DImport&) = delete;
    CDialogR3DImport& operator=(const CDialogR3DImport&) = delete;

    // Loads the caller's settings (the signature words are not taken); with
    // `noStoredSettings` the controls start from the clip's metadata.
    void SetSettings(const tagKQRedDecodeSettings& settings, const CRGBLUTSettings& lut, bool noStoredSettings);
    // The working settings, read back from the controls and handed to the parser.
    tagKQRedDecodeSettings Settings();
    const CRGBLUTSettings& LutSettings() const { return m_lut; }

    int RunModal();
    void OnInitDialog();

    // The buttons' work.
    void FromMetadata(Row row);
    void FromDefault(Row row);
    void WheelDefault(Wheel wheel);
    void AllFromMetadata();
    void AllDefaults();

    QComboBox* colorVersion = nullptr;   // 1148
    QComboBox* denoise = nullptr;        // 1104
    QComboBox* debayer = nullptr;        // 1105
    QComboBox* olpf = nullptr;           // 1106
    QComboBox* colorMatrix = nullptr;    // 1143
    QComboBox* gammaCurve = nullptr;     // 1145
    QComboBox* resolution = nullptr;     // 1129
    QComboBox* iso = nullptr;            // 1103
    QComboBox* timecodeSource = nullptr; // 1146
    std::array<QDoubleSpinBox*, kRowCount> numbers{};
    std::array<QLabel*, kRowCount> numberLabels{};
    std::array<QPushButton*, kRowCount> metadataButtons{}; // null where a row has none
    std::array<QPushButton*, kRowCount> defaultButtons{};
    CCurveEditor* curveEditor = nullptr;     // over 611
    std::array<QDoubleSpinBox*, 10> curve{}; // 1130 to 1139: the editor's points as numbers
    QLabel* curveLabel = nullptr;
    std::array<CColorWheel*, kWheelCount> wheels{};
    std::array<QLabel*, kWheelCount> wheelLabels{};
    std::array<QPushButton*, kWheelCount> wheelDefaults{};
    QLabel* isoLabel = nullptr;
    QSpinBox* frame = nullptr; // 600
    QLabel* frameLabel = nullptr;
    QPushButton* metadataButton = nullptr; // 10
    QPushButton* defaultButton = nullptr;  // 11
    QPushButton* sidecarButton = nullptr;  // 14 "RMD/RSX"
    QPushButton* loadButton = nullptr;     // 12
    QPushButton* saveButton = nullptr;     // 13
    QPushButton* fileInfo = nullptr;       // 1094
    QCheckBox* redRocket = nullptr;        // 1095
    QCheckBox* keepSettings = nullptr;     // 1078
    QLabel* fileName = nullptr;            // 1029
    QLabel* sourceName = nullptr;          // 1030
    QLabel* imageInfo = nullptr;           // 1091
    QLabel* timecode = nullptr;            // 1065
    QLabel* readOnlyText = nullptr;
    QDialogButtonBox* buttons = nullptr;
    CGraphPreview* preview = nullptr; // the preview when the viewer component cannot be made
    QWidget* viewerHost = nullptr;    // "Viewer PlaceHolder"; null without the component
    CViewerPreview viewer;

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillControls();
    // Reads every control into the working settings; false when a matrix or
    // gamma is unselected.
    bool readControls();
    void refreshLabels();
    void colorVersionChanged();
    void gammaChanged();
    void controlChanged();
    void refreshPreview();
    void openPreview();
    void readSidecar(const std::wstring& path);
    void closeSteps(int result);
    float metadataFloat(const wchar_t* name, bool* present) const;
    float* field(Row row);
    float& wheelValue(Wheel wheel, int channel);

    std::wstring m_path;
    LONG m_uiFlags;
    LONG m_lowestVersion;
    IKQMetaDataParser* m_metadata;
    tagKQRedDecodeSettings m_settings{};
    CRGBLUTSettings m_lut;
    tagKQRedSettingValues m_max{}, m_min{}, m_default{};
    bool m_noStoredSettings = false;
    platform::ComPtr<CFileParserOp> m_op;
    platform::ComPtr<IKQMediaFileParser> m_previewParser;
    LONG m_frameNumber = 0;
    std::wstring m_curveSource; // the extension of a loaded look file
    bool m_handling = false;
    bool m_initDone = false;
    int m_result = 2;
};

class CDialogShowSettingR3d : public QDialog {
public:
    CDialogShowSettingR3d(const std::wstring& path, const tagKQRedDecodeSettings& settings, const CRGBLUTSettings& lut,
                          QWidget* parent = nullptr);

    // The value shown beside a caption, or empty.
    QString ValueOf(const QString& caption) const;
    int RunModal();

    QDialogButtonBox* buttons = nullptr;

private:
    std::vector<std::pair<QString, QString>> m_rows;
};

} // namespace harlen
