// The "EXR Import" dialog of the OpenEXR file parser: the layer to read, the
// tone mapping and the exposure, on a copy of the parser's settings that the
// parser takes back only after OK.
#pragma once

#include "exr_records.h"

#include <platform/com.h>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
struct IKQMediaFileParser;

class CDialogEXRImport : public QDialog {
public:
    // Bit 0 of `uiFlags` makes the dialog read-only. The layer rows are the
    // first `usable` entries of `table` (those the parser's scan filled), at
    // most the settings' entry count. `parser` is kept referenced.
    CDialogEXRImport(IKQMediaFileParser* parser, LONG uiFlags, const olvaris::ExrSettings& settings,
                     const olvaris::LayerEntry* table, int usable, QWidget* parent = nullptr);
    ~CDialogEXRImport() override;
    CDialogEXRImport(const CDialogEXRImport&) = delete;
    CDialogEXRImport& operator=(const CDialogEXRImport&) = delete;

    const olvaris::ExrSettings& Settings() const { return m_settings; }

    QComboBox* layers = nullptr;        // 1009
    QComboBox* toneMapping = nullptr;   // 1011
    QDoubleSpinBox* exposure = nullptr; // 1008
    QCheckBox* keepSettings = nullptr;  // 1010
    QDialogButtonBox* buttons = nullptr;

    void accept() override;

private:
    IKQMediaFileParser* m_parser;
    bool m_readOnly;
    olvaris::ExrSettings m_settings;
    const olvaris::LayerEntry* m_table;
};
