// The processing options dialog: a working copy of the project's storage
// format and the choices the user makes, read and written by
// KQDoModalProcessingOptions.
#pragma once

#include <tamsk/processing_options.h>

#include <corbel/storage_descriptors.h>

#include <QDialog>

#include <string>

class CKQColorSpaceComboBox;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace tamsk_detail {

// "%ld hours, %ld minutes" from an hour on, "%ld minutes, %ld seconds" from
// a minute on, else "%ld seconds".
std::wstring FormatTimeAvailable(LONG seconds);

} // namespace tamsk_detail

enum KQProcOptionsControlId : int {
    IDC_PO_TIMELINE = 1027,
    IDC_PO_SELECTION = 1106,
    IDC_PO_OBJECT = 1107,
    IDC_PO_CACHE_LIST = 1019,
    IDC_PO_YELLOW = 1077,
    IDC_PO_GREEN = 1078,
    IDC_PO_MISSING = 1079,
    IDC_PO_MINIMAL = 1023,
    IDC_PO_COMPLETE = 1024,
    IDC_PO_TYPE = 1084,
    IDC_PO_PRECISION = 1085,
    IDC_PO_DITHER = 1163,
    IDC_PO_RESOLUTION = 1034,
    IDC_PO_COLOR_SPACE = 1041,
    IDC_PO_BIT_DEPTH = 1035,
    IDC_PO_REMOTE = 1016,
    IDC_PO_BACKGROUND = 1039,
    IDC_PO_VIDEO_STORAGE = 1011,
    IDC_PO_VIDEO_TIME = 1010,
    IDC_PO_AUDIO_STORAGE = 1012,
    IDC_PO_AUDIO_TIME = 1013,
    IDC_PO_VIDEO_LED = 2100,
    IDC_PO_AUDIO_LED = 2101,
    IDC_PO_VIDEO_STATUS = 2104,
    IDC_PO_AUDIO_STATUS = 2105,
    IDC_PO_EMAIL = 1032,
    IDC_PO_RECIPIENTS = 1033,
    IDC_PO_SOUND = 1036,
    IDC_PO_SOUND_PATH = 1037,
    IDC_PO_BROWSE_SOUND = 1038,
    IDC_PO_UPDATE_VIEWER = 1076,
    IDC_PO_REFRESH = 1020,
    IDC_PO_OK = 1,
    IDC_PO_CANCEL = 2,
    IDC_PO_HELP = 9,
};

class CKQModalDlgProcOptions final : public QDialog {
public:
    struct Values {
        bool updateViewer = false;
        int target = 0;    // radio index, target - 1
        int type = 0;      // 0 frame, 1 field processing
        int precision = 0; // 0 8 bits, 1 16 bits, 2 32 bits float
        bool dither = false;
        int mode = 0; // 0 minimal, 1 complete
        bool yellow = false, green = false, missing = false;
    };

    CKQModalDlgProcOptions(const tagKQHwVideoStorageFormat& format, ULONG localMask, ULONG remoteMask,
                           IKQHwVideoControl* video, IUnknown* audio, QWidget* parent = nullptr);
    ~CKQModalDlgProcOptions() override;

    // QDialog::Accepted, Rejected, or -1 when there is no storage to process to.
    int DoModal();

    Values m_values;
    tagKQHwVideoStorageFormat m_format; // the working storage format

protected:
    void OnOK();

private:
    void Build();
    bool OnInitDialog();
    void ApplyTargetMasks(bool remote);
    void FillStorages(bool fromSettings);
    void RefreshTimeAvailable();
    void FillPrecision(int precision);
    int PrecisionCode() const;
    void OnResolutionChosen();
    void OnColorSpaceChosen();
    void OnBitDepthChosen();
    void RebuildBitDepths();
    // Opens the dialog at its saved corner when the whole window fits the monitors.
    void RestorePosition();
    void OnBrowseSound();

    ULONG m_localMask;
    ULONG m_remoteMask;
    platform::ComPtr<IKQHwVideoControl> m_video;
    platform::ComPtr<IKQHwMediaStores> m_videoStores;
    platform::ComPtr<IKQHwMediaStores> m_audioStores;
    GUID m_chosenColor = GUID_NULL;
    ULONG m_bitsPerChannel = 8;
    bool m_videoRealTime = false;
    bool m_audioRealTime = false;

    QRadioButton* m_targets[4] = {};
    QRadioButton* m_modes[2] = {};
    QCheckBox* m_yellow = nullptr;
    QCheckBox* m_green = nullptr;
    QCheckBox* m_missing = nullptr;
    QComboBox* m_type = nullptr;
    QComboBox* m_precision = nullptr;
    QCheckBox* m_dither = nullptr;
    QComboBox* m_resolution = nullptr;
    CKQColorSpaceComboBox* m_colorSpace = nullptr;
    QComboBox* m_bitDepth = nullptr;
    QCheckBox* m_remote = nullptr;
    QCheckBox* m_background = nullptr;
    QComboBox* m_videoStorage = nullptr;
    QComboBox* m_audioStorage = nullptr;
    QLabel* m_videoTime = nullptr;
    QLabel* m_audioTime = nullptr;
    QLabel* m_videoLed = nullptr;
    QLabel* m_audioLed = nullptr;
    QLabel* m_videoStatus = nullptr;
    QLabel* m_audioStatus = nullptr;
    QCheckBox* m_email = nullptr;
    QLineEdit* m_recipients = nullptr;
    QCheckBox* m_sound = nullptr;
    QLineEdit* m_soundPath = nullptr;
    QCheckBox* m_updateViewer = nullptr;
};
