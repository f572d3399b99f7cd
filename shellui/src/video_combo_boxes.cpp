#include <tamsk/video_combo_boxes.h>

#include "video_control_access.h"

#include <corbel/hal.h>
#include <corbel/video_formats.h>

#include <platform/com.h>

#include <QComboBox>
#include <QVariant>

#include <new>

namespace {

constexpr ULONG kCaptionLength = 300;

HRESULT ComboOf(QWidget* widget, QComboBox*& combo)
{
    combo = nullptr;
    if (!widget)
        return E_POINTER;
    combo = qobject_cast<QComboBox*>(widget);
    return combo ? S_OK : E_FAIL;
}

// The combo box of `widget` and the records that the video control's face
// `Face` lists for `format` through `list`.
template <class Face, class Format, class Records>
HRESULT ComboAndRecords(QWidget* widget, const Format* format, IKQHwVideoControl* given, REFIID faceIid,
                        HRESULT (Face::*list)(const Format*, Records**), QComboBox*& combo,
                        platform::ComPtr<Records>& records)
{
    HRESULT hr = ComboOf(widget, combo);
    if (FAILED(hr))
        return hr;
    if (!format)
        return E_POINTER;
    platform::ComPtr<IKQHwVideoControl> control;
    if (FAILED(hr = tamsk_detail::TakeVideoControl(given, control)))
        return hr;
    platform::ComPtr<Face> face;
    hr = control->QueryInterface(faceIid, face.put_void());
    if (FAILED(hr) || !face)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    hr = (face.get()->*list)(format, records.put());
    if (FAILED(hr) || !records)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    return S_OK;
}

template <class Record> Record* ItemRecord(const QComboBox& combo, int index)
{
    return reinterpret_cast<Record*>(combo.itemData(index).value<quintptr>());
}

template <class Record> HRESULT Terminate(QWidget* widget)
{
    QComboBox* combo = nullptr;
    const HRESULT hr = ComboOf(widget, combo);
    if (FAILED(hr))
        return hr;
    if (combo->count() == 0)
        return S_FALSE;
    for (int i = 0; i < combo->count(); ++i)
        CoTaskMemFree(ItemRecord<Record>(*combo, i));
    combo->clear();
    return S_OK;
}

template <class Record> HRESULT GetSelected(QWidget* widget, Record* out)
{
    QComboBox* combo = nullptr;
    HRESULT hr = ComboOf(widget, combo);
    if (FAILED(hr))
        return hr;
    if (!out)
        return E_POINTER;
    const Record* record = combo->currentIndex() < 0 ? nullptr : ItemRecord<Record>(*combo, combo->currentIndex());
    if (!record)
        return E_UNEXPECTED;
    *out = *record;
    return S_OK;
}

template <class Record, class Match> HRESULT SetSelected(QWidget* widget, const Record* wanted, Match matches)
{
    QComboBox* combo = nullptr;
    HRESULT hr = ComboOf(widget, combo);
    if (FAILED(hr))
        return hr;
    if (!wanted)
        return E_POINTER;
    if (combo->count() == 0)
        return E_UNEXPECTED;
    for (int i = 0; i < combo->count(); ++i) {
        const Record* record = ItemRecord<Record>(*combo, i);
        if (record && matches(*record, *wanted)) {
            combo->setCurrentIndex(i);
            return combo->currentIndex() == i ? S_OK : E_FAIL;
        }
    }
    combo->setCurrentIndex(0);
    return combo->currentIndex() == 0 ? S_FALSE : E_UNEXPECTED;
}

HRESULT SetSelectedIndex(QWidget* widget, int index)
{
    QComboBox* combo = nullptr;
    HRESULT hr = ComboOf(widget, combo);
    if (FAILED(hr))
        return hr;
    if (combo->count() == 0)
        return E_UNEXPECTED;
    if (index < 0 || index >= combo->count())
        return E_INVALIDARG;
    combo->setCurrentIndex(index);
    return S_OK;
}


// Fills the box from the enumeration, each caption once with its first
// record; on a failure nothing is left in the box.
template <class Record, class Enumerator, class Caption, class Keep, class Skip>
HRESULT Fill(QComboBox& combo, Enumerator& records, Caption caption, Keep keep, Skip skip)
{
    combo.clear();
    HRESULT hr = S_OK;
    for (;;) {
        Record record{};
        record.dwSize = sizeof record;
        ULONG fetched = 0;
        hr = records.Next(1, &record, &fetched);
        if (hr == S_FALSE || (SUCCEEDED(hr) && fetched < 1)) {
            combo.setCurrentIndex(0);
            return combo.currentIndex() == 0 ? S_OK : E_UNEXPECTED;
        }
        if (FAILED(hr))
            break;
        if (skip(record))
            continue;
        const QString text = caption(record);
        if (combo.findText(text, Qt::MatchFixedString) >= 0)
            continue;
        using Kept = decltype(keep(record));
        auto* data = static_cast<Kept*>(CoTaskMemAlloc(sizeof(Kept)));
        if (!data) {
            hr = E_OUTOFMEMORY;
            break;
        }
        *data = keep(record);
        const int before = combo.count();
        combo.addItem(text, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
        if (combo.count() != before + 1) {
            CoTaskMemFree(data);
            hr = E_FAIL;
            break;
        }
    }
    for (int i = 0; i < combo.count(); ++i)
        CoTaskMemFree(reinterpret_cast<void*>(combo.itemData(i).value<quintptr>()));
    combo.clear();
    return hr;
}

QString BitDepthCaption(DWORD depth)
{
    switch (depth) {
    case 10:
        return QStringLiteral("10 bits");
    case 16:
        return QStringLiteral("16 bits");
    case 32:
        return QStringLiteral("32 bits float");
    default:
        return QStringLiteral("8 bits");
    }
}

} // namespace

HRESULT KQInitResolutionComboBox(QWidget* widget, const tagKQHwVideoStorageFormat* format, IKQHwVideoControl* given)
{
    QComboBox* combo = nullptr;
    platform::ComPtr<IEnumKQHwVideoFormat> records;
    const HRESULT hr = ComboAndRecords(widget, format, given, IID_IKQHwWorkingResolutions,
                                       &IKQHwWorkingResolutions::EnumWorkingResolutions, combo, records);
    if (FAILED(hr))
        return hr;
    const tagKQHwVideoFormat host = format->format;
    return Fill<tagKQHwVideoFormat>(
        *combo, *records,
        [&host](const tagKQHwVideoFormat& record) {
            wchar_t text[kCaptionLength] = {};
            KQCreateFormatString(text, kCaptionLength, &record, &host);
            return QString::fromWCharArray(text);
        },
        [](const tagKQHwVideoFormat& record) {
            return tagKQRESOLUTION{static_cast<double>(record.dwWidth), static_cast<double>(record.dwHeight)};
        },
        [](const tagKQHwVideoFormat&) { return false; });
}

HRESULT KQGetSelectedResolution(QWidget* comboBox, tagKQRESOLUTION* resolution)
{
    return GetSelected(comboBox, resolution);
}

HRESULT KQSetSelectedResolution(QWidget* comboBox, const tagKQRESOLUTION* resolution)
{
    return SetSelected(comboBox, resolution, [](const tagKQRESOLUTION& a, const tagKQRESOLUTION& b) {
        return a.width == b.width && a.height == b.height;
    });
}

HRESULT KQSetSelectedResolution(QWidget* comboBox, int index)
{
    return SetSelectedIndex(comboBox, index);
}

HRESULT KQTermResolutionComboBox(QWidget* comboBox)
{
    return Terminate<tagKQRESOLUTION>(comboBox);
}

HRESULT KQInitBitDepthComboBox(QWidget* widget, const tagKQHwVideoFormat* format, tagKQBDCOMBOFILTER filter,
                               IKQHwVideoControl* given)
{
    QComboBox* combo = nullptr;
    platform::ComPtr<IEnumKQHwStorageType> records;
    const HRESULT hr = ComboAndRecords(widget, format, given, IID_IKQHwStorageBitDepths,
                                       &IKQHwStorageBitDepths::EnumStorageBitDepths, combo, records);
    if (FAILED(hr))
        return hr;
    return Fill<KQHwStorageType>(
        *combo, *records, [](const KQHwStorageType& record) { return BitDepthCaption(record.dwBitDepth); },
        [](const KQHwStorageType& record) { return record; },
        [filter](const KQHwStorageType& record) {
            return filter == KQBDCOMBOFILTER_NO10BITS && record.dwBitDepth == 10;
        });
}

HRESULT KQGetSelectedBitDepth(QWidget* comboBox, KQHwStorageType* storageType)
{
    return GetSelected(comboBox, storageType);
}

HRESULT KQSetSelectedBitDepth(QWidget* comboBox, const KQHwStorageType* storageType)
{
    return SetSelected(comboBox, storageType, [](const KQHwStorageType& a, const KQHwStorageType& b) {
        return a.dwBitDepth == b.dwBitDepth;
    });
}

HRESULT KQSetSelectedBitDepth(QWidget* comboBox, int index)
{
    return SetSelectedIndex(comboBox, index);
}

HRESULT KQTermBitDepthComboBox(QWidget* comboBox)
{
    return Terminate<KQHwStorageType>(comboBox);
}
