// Combo boxes of what the active video HAL offers: the working resolutions of
// a storage format and the storage bit depths of a video format. Each item
// holds a copy of the HAL's record, owned by the combo box until its
// terminating function runs; the owner calls it before the box is destroyed
// or refilled.
//
// The box is given as a widget: null gives E_POINTER, a widget that is not a
// combo box E_FAIL. `control` stands for the active video HAL when given.
#pragma once

#include <corbel/hal_records.h>

class QWidget;

// Which bit depths the bit-depth box leaves out.
enum tagKQBDCOMBOFILTER : LONG {
    KQBDCOMBOFILTER_NONE = 0,
    KQBDCOMBOFILTER_NO10BITS = 1, // leaves out bit depth 10
};

HRESULT KQInitResolutionComboBox(QWidget* comboBox, const tagKQHwVideoStorageFormat* format,
                                 IKQHwVideoControl* control = nullptr);
HRESULT KQGetSelectedResolution(QWidget* comboBox, tagKQRESOLUTION* resolution);
// The first item of exactly that width and height: S_OK; item 0 and S_FALSE when none matches.
HRESULT KQSetSelectedResolution(QWidget* comboBox, const tagKQRESOLUTION* resolution);
HRESULT KQSetSelectedResolution(QWidget* comboBox, int index);
// S_FALSE for an empty list.
HRESULT KQTermResolutionComboBox(QWidget* comboBox);

HRESULT KQInitBitDepthComboBox(QWidget* comboBox, const tagKQHwVideoFormat* format, tagKQBDCOMBOFILTER filter,
                               IKQHwVideoControl* control = nullptr);
HRESULT KQGetSelectedBitDepth(QWidget* comboBox, KQHwStorageType* storageType);
// The first item of that bit depth: S_OK; item 0 and S_FALSE when none matches.
HRESULT KQSetSelectedBitDepth(QWidget* comboBox, const KQHwStorageType* storageType);
HRESULT KQSetSelectedBitDepth(QWidget* comboBox, int index);
HRESULT KQTermBitDepthComboBox(QWidget* comboBox);
