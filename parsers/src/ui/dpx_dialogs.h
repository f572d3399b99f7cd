// The import and export settings dialogs of the DPX and Cineon parser. Both
// edit copies of the parser's settings record and RGB LUT settings; the
// parser takes them back only after OK. The import dialog previews the frame
// shown through the parser graph node and draws its histogram beside the
// LUT's curves.
#pragma once

#include "graph/file_parser_op.h"
#include "still/dpx_settings.h"
#include "ui/viewer_preview.h"

#include <tamsk/rgb_lut_controls.h>
#include <tamsk/rgb_lut_settings.h>

#include <kestral/time_value.h>
#include <platform/com.h>

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
struct IKQFileList;

namespace harlen {

class CCurvePlot;
class CGraphPreview;

// The results of the dialogs' modal runs.
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;

class CDialogDPXImport : public QDialog {
public:
    // `list` is held; bit 0 of `uiFlags` makes the dialog read-only, bit 3
    // locks its import-time-code box.
    CDialogDPXImport(IKQFileList* list, bool dpx, LONG uiFlags, QWidget* parent = nullptr);
    ~CDialogDPXImport() override;
    CDialogDPXImport(const CDialogDPXImport&) = delete;
    CDialogDPXImport& operator=(const CDialogDPXImport&) = delete;

    // Copies of the parser's settings, brought into the record's bounds.
    void SetSettings(const dpx::DpxSettings& record, const CRGBLUTSettings& lut);
    const dpx::DpxSettings& Record() const { return m_record; }
    const CRGBLUTSettings& LutSettings() const { return m_lut; }

    // Runs the dialog: kDialogOk, kDialogCancel.
    int RunModal();
    // Builds the controls' state and shows the first frame; runs when the
    // dialog is first shown.
    void OnInitDialog();
    // The frame control's value v shows frame v - 1.
    void OnFrameChange(int value);
    // The LUT curves and the preview after a change of the settings.
    void RefreshPreview();
    LONG FrameIndex() const { return m_frameIndex; }
    const std::array<float, 768>& Histogram() const { return m_histogram; }

    QSpinBox* frame = nullptr; // 600
    QLabel* frameLabel = nullptr;
    CCurvePlot* histogram = nullptr; // 1089
    QLabel* fileName = nullptr;      // 1029
    QLabel* timecodeLabel = nullptr; // 1064
    QLabel* timecode = nullptr;      // 1065
    QCheckBox* importTimecode = nullptr;
    QCheckBox* keepSettings = nullptr;
    QLabel* sourceLabel = nullptr; // 1090
    QLabel* sourceName = nullptr;  // 1030
    QLabel* imageInfo = nullptr;   // 1091
    QPushButton* fileInfo = nullptr;
    QCheckBox* alternateByteSwap = nullptr;
    QCheckBox* alternateLinePadding = nullptr;
    QLabel* readOnlyText = nullptr;
    QDialogButtonBox* buttons = nullptr;
    CGraphPreview* preview = nullptr; // the preview when the viewer component cannot be made
    QWidget* viewerHost = nullptr;    // the viewer component's placeholder; null without the component
    CViewerPreview viewer;
    CRGBLUTControls* lutControls = nullptr;

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void importBoxesChanged();
    void showFileInfo();
    void close(int result);

    IKQFileList* m_list;
    bool m_dpx;
    bool m_readOnly;
    bool m_timecodeLocked;
    dpx::DpxSettings m_record;
    CRGBLUTSettings m_lut;
    LONG m_frameIndex = -1;
    bool m_timecodeDefined = false;
    std::array<float, 768> m_histogram{};
    platform::ComPtr<CFileParserOp> m_op;
    platform::ComPtr<IKQMediaFileParser> m_parser; // the parser of the frame shown
    bool m_initDone = false;
    int m_result = kDialogCancel;
};

class CDialogDPXExport : public QDialog {
public:
    CDialogDPXExport(bool alpha, bool dpx, QWidget* parent = nullptr);

    void SetSettings(const dpx::DpxSettings& record, const CRGBLUTSettings& lut);
    const dpx::DpxSettings& Record() const { return m_record; }
    const CRGBLUTSettings& LutSettings() const { return m_lut; }
    RGB_LUT_TYPE LutType() const;

    int RunModal();
    // The bit depth of the list's selection.
    std::uint32_t BitDepth() const;

    QComboBox* bitDepth = nullptr; // 542
    QComboBox* channels = nullptr; // 543
    QComboBox* packing = nullptr;  // 544
    QCheckBox* applyPost3DLut = nullptr;
    QPushButton* browse = nullptr;
    QLineEdit* lutPath = nullptr;
    QCheckBox* bigEndian = nullptr;
    QCheckBox* alternateByteSwap = nullptr;
    QCheckBox* alternateLinePadding = nullptr;
    QCheckBox* exportTimecode = nullptr;
    QCheckBox* userTimecode = nullptr;
    QLineEdit* startTimecode = nullptr; // 1003, "hh:mm:ss:ff"
    QLineEdit* sourceName = nullptr;    // 1080
    QLabel* message = nullptr;          // what keeps OK from closing the dialog
    QDialogButtonBox* buttons = nullptr;
    CRGBLUTControls* lutControls = nullptr;

    void accept() override;

private:
    void updateEnabling();
    void chooseLutFile();

    bool m_alpha;
    bool m_dpx;
    dpx::DpxSettings m_record;
    CRGBLUTSettings m_lut;
    tagKQTIMEFORMAT m_timeFormat = KQTF_SMPTE_NTSC_NDF;
    double m_ticks = 1.0;
};

} // namespace harlen
