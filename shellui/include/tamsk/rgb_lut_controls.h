// The panel that edits an RGB LUT settings value in place: the LUT to use,
// LUT creation, deletion, loading and export, and the per-channel parameters
// of linear, log and gamma LUTs. A host dialog puts it in place of a
// placeholder control and hears of every change through settingsChanged.
#pragma once

#include <tamsk/rgb_lut_settings.h>

#include <QWidget>

#include <map>

class QAbstractButton;
class QComboBox;
class QDoubleSpinBox;
class QLabel;

namespace tamsk {
enum class LutKind;
}

enum RGB_LUT_TYPE : int {
    RGB_LUT_LINEAR = 0,
    RGB_LUT_GAMMA = 1,
    RGB_LUT_LOG = 2,
    RGB_LUT_ITU709 = 3,
    RGB_LUT_PRINTING_DENSITY = 4,
    RGB_LUT_FROM_FILE = 5,
};

// Control numbers of the panel (found with tamsk::FindControl).
enum RGBLUTControlId : int {
    IDC_LUT_WHITE = 400, // 400 to 402, lock 403
    IDC_LUT_BLACK = 404, // 404 to 406, lock 407
    IDC_LUT_GAMMA = 408, // 408 to 410, lock 411
    IDC_LUT_FGAMMA = 412, // 412 to 414, lock 415 (white gain for gamma LUTs)
    IDC_LUT_SOFTCLIP = 416, // 416 to 418, lock 419 (black gain for gamma LUTs)
    IDC_LUT_FGAMMA_LABEL = 427,
    IDC_LUT_SOFTCLIP_LABEL = 428,
    IDC_LUT_CLAMP = 429,
    IDC_LUT_EXPORT = 430,
    IDC_LUT_PROPERTIES = 442,
    IDC_LUT_FILENAME = 443,
    IDC_LUT_RESET = 451,
    IDC_LUT_CREATE_KIND = 460,
    IDC_LUT_DELETE = 1164,
    IDC_LUT_SELECT = 1166,
    IDC_LUT_CREATE = 1167,
};

class CRGBLUTControls : public QWidget {
    Q_OBJECT
public:
    explicit CRGBLUTControls(QWidget* parent = nullptr);
    ~CRGBLUTControls() override;
    CRGBLUTControls(const CRGBLUTControls&) = delete;
    CRGBLUTControls& operator=(const CRGBLUTControls&) = delete;

    // The panel edits `settings`, which the caller keeps alive for the panel's life.
    void SetSettings(CRGBLUTSettings& settings, bool refresh);
    void GetSettings(CRGBLUTSettings& out) const;
    // Puts the panel in place of the host's child numbered `placeholderId`
    // (tamsk::SetControlId); false when the host has no such child. The
    // local LUTs of the settings are removed: what the host wants offered
    // must be in the LUT manager or be added afterwards.
    bool CreateControls(QWidget* host, int placeholderId);
    void RefreshUI();
    void SetReadOnlyMode(bool on);
    // The largest shown white value; the largest float and beyond stand for 1.0.
    void SetMaxWhiteValue(double value);
    RGB_LUT_TYPE GetLutType() const;
    void EnableControls(int enable);
    void RefreshSelectLUTCombo();
    bool IsCreated() const { return m_bCreated; }
    // Asks for a LUT file and reads it into the current custom LUT: 0 read,
    // 1 an already listed LUT of that file became current, E_FAIL otherwise.
    HRESULT LoadLUTFilename();

Q_SIGNALS:
    // A change of the settings: the placeholder's number and 0. Posted, and
    // sent once for a burst of changes.
    void settingsChanged(int placeholderId, int code);

private:
    void BuildPanel();
    void SettingsChanged();
    void UpdateControlVisibility();
    void UpdateBlackAndWhiteMinMax();
    void UpdateControls();
    void AutoCheckLocks();
    bool ValueChanged(int id);
    void BuildLutName(ILUT* lut);
    bool NameExist(const std::wstring& name, ZMBPtr<ILUT>& lut) const;
    bool IsLocalLut(ILUT* lut) const;
    void ShowGroups(bool linear, bool gamma, bool file);
    // The rows and groups a kind of LUT shows; `edit` enables its rows.
    void ShowKindControls(tamsk::LutKind kind, bool edit);
    void EnableRange(int first, int last, bool enable);
    void SetRowRange(int row, double minimum, double maximum);
    void ShowNumber(int id, double value);
    double Scale() const { return m_dMaxWhite / 1023.0; }

    void OnLUTFilename();
    void OnLUTExport();
    void OnStdReset();
    void OnLUTSelect();
    void OnLUTTypeCreateSelect();
    void OnLUTCreate();
    void OnClamp();
    void OnDeleteLUT();
    void OnLockPoints(bool white);

    struct CreateKind {
        GUID type;
        std::int32_t preset;
    };

    CRGBLUTSettings* m_pSettings = nullptr;
    int m_nPlaceholderId = 0;
    QWidget* m_hHost = nullptr;
    bool m_bCreated = false;
    double m_dMaxWhite = 1.0;
    bool m_bReadOnly = false;
    std::map<int, ZMBPtr<ILUT>> m_selectLuts;
    std::map<int, CreateKind> m_createKinds;

    bool m_updating = false;      // controls are being filled: their signals are not edits
    bool m_noticePending = false; // a change notice is on its way
    QComboBox* m_select = nullptr;
    QComboBox* m_createKind = nullptr;
    QDoubleSpinBox* m_boxes[19] = {}; // by id - 400; lock slots stay null
    QAbstractButton* m_locks[5] = {};
    QAbstractButton* m_clamp = nullptr;
    QAbstractButton* m_filename = nullptr;
    QAbstractButton* m_export = nullptr;
    QAbstractButton* m_reset = nullptr;
    QAbstractButton* m_delete = nullptr;
    QAbstractButton* m_create = nullptr;
    QLabel* m_properties = nullptr;
    QLabel* m_rowLabels[5] = {};
    QLabel* m_columnLabels[4] = {};
    QLabel* m_fileLabels[2] = {};
};
