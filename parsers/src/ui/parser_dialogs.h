// The module's modal settings dialogs: the still-image export choice of pixel
// format, compression and JPEG quality, and the HDR importer's exposure.
#pragma once

#include "ui/export_compression.h"

#include <tamsk/compression_menu.h>

#include <platform/com.h>

#include <corbel/pixel_formats.h>
#include <corbel/running_mode.h>

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;

namespace harlen {

// True when a user can answer a dialog here (the core's rule).
inline bool UserCanAnswerDialogs()
{
    return KQUserCanAnswerDialogs() != FALSE;
}

// The "Still Image Export" dialog over a choice table; OK writes the choice
// into the settings it was given.
class CDialogGeneric : public QDialog {
public:
    CDialogGeneric(const ExportChoice* table, ULONG count, CExportCompression* settings, QWidget* parent = nullptr);

    QComboBox* pixelFormats = nullptr; // item data: index into the table
    QComboBox* compressions = nullptr; // item data: compression code
    QSlider* quality = nullptr;
    QLabel* qualityLabel = nullptr;
    QLabel* qualityText = nullptr;
    QDialogButtonBox* buttons = nullptr;

    void accept() override;

private:
    // Refills the compressions the selected pixel format allows, keeping `previous` when allowed.
    void fillCompressions(const QVariant& previous);
    void compressionChanged();
    bool jpegAllowed() const;

    const ExportChoice* m_table;
    ULONG m_count;
    CExportCompression* m_settings;
};

// The "GEN/OMF/MXF Compression Codec" dialog of the writer of the editing
// system's video media files: a button that opens the menu of the
// compressions the video HAL offers for the project's video format.
class CDialogGenFile : public QDialog {
public:
    // `videoParser` is the parser the dialog serves (kept referenced);
    // `control` the video HAL to ask, null for the active one.
    explicit CDialogGenFile(IUnknown* videoParser, QWidget* parent = nullptr, IKQHwVideoControl* control = nullptr);
    ~CDialogGenFile() override;
    CDialogGenFile(const CDialogGenFile&) = delete;
    CDialogGenFile& operator=(const CDialogGenFile&) = delete;

    // Fills the menu from the project's current video storage format; runs
    // when the dialog is first shown. False when the project gives none.
    bool OnInitDialog();
    // The chosen compression; FALSE without one. For the uncompressed entry
    // and a format that asks for a packed compression, the project's packed
    // compression is given instead.
    BOOL GetCompressionFormat(tagKQHwVideoCompressionFormat* format);
    void SetCompressionFormat(const tagKQHwVideoCompressionFormat& format);

    QPushButton* codecButton = nullptr; // 1069
    QDialogButtonBox* buttons = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void chooseCodec();
    void updateButtonText();

    CCompressionPopupMenu m_menu;
    IUnknown* m_parser;
    IKQHwVideoControl* m_control;
    std::unique_ptr<tagKQHwVideoCompressionFormat> m_chosen;
    bool m_initDone = false;
};

// The "HDR Import" dialog: the exposure of the HDR importer's four 32-bit
// settings (the last two hold the exposure's double, low half first).
class CDialogHDRImport : public QDialog {
public:
    // Bit 0 of `flags` makes the dialog read-only; `object` is kept referenced.
    CDialogHDRImport(IUnknown* object, DWORD flags, const DWORD settings[4], QWidget* parent = nullptr);
    ~CDialogHDRImport() override;
    CDialogHDRImport(const CDialogHDRImport&) = delete;
    CDialogHDRImport& operator=(const CDialogHDRImport&) = delete;

    void GetSettings(DWORD settings[4]) const;
    double Exposure() const;

    QDoubleSpinBox* exposure = nullptr;
    QCheckBox* keepSettings = nullptr;
    QDialogButtonBox* buttons = nullptr;

    void accept() override;

private:
    IUnknown* m_object;
    bool m_readOnly;
    DWORD m_settings[4];
};

// The "YUV Raw Settings" dialog: the colour space of raw YCbCr frames, ITU 601
// (colour model 64) or ITU 709 (512).
class CDialogYUVSettings : public QDialog {
public:
    explicit CDialogYUVSettings(LONG colorModel, QWidget* parent = nullptr);

    KQColorModel ColorModel() const { return m_model; }

    QComboBox* colorSpace = nullptr;
    QDialogButtonBox* buttons = nullptr;

    void accept() override;

private:
    KQColorModel m_model;
};

} // namespace harlen
