#include "corbel/property.h"

#include <cstring>
#include <cwchar>

namespace {
constexpr ULONG kOwningFlags = KQPROPERTY_SHORTNAME | KQPROPERTY_LONGNAME | KQPROPERTY_VALUE | KQPROPERTY_PARAMS;
}

HRESULT KQPropertyInit(tagKqProperty* record)
{
    if (!record)
        return E_POINTER;
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    KQVariantInit(&record->vValue);
    KQParamsInit(&record->params);
    record->cbSize = sizeof *record;
    return S_OK;
}

HRESULT KQPropertyClear(tagKqProperty* records, ULONG count)
{
    if (!records)
        return E_POINTER;
    auto* at = reinterpret_cast<BYTE*>(records);
    for (ULONG i = 0; i < count; ++i) {
        auto* record = reinterpret_cast<tagKqProperty*>(at);
        if (record->dwFlags & KQPROPERTY_SHORTNAME) {
            CoTaskMemFree(record->pszShortName);
            record->pszShortName = nullptr;
        }
        if (record->dwFlags & KQPROPERTY_LONGNAME) {
            CoTaskMemFree(record->pszLongName);
            record->pszLongName = nullptr;
        }
        if (record->dwFlags & KQPROPERTY_VALUE)
            KQVariantClear(&record->vValue);
        if (record->dwFlags & KQPROPERTY_PARAMS)
            KQParamsClear(&record->params);
        record->dwFlags &= ~kOwningFlags;
        // A record of size 0 would never move on; it counts as one record.
        at += record->cbSize ? record->cbSize : sizeof(tagKqProperty);
    }
    return S_OK;
}

HRESULT KQSafeWStringCopy(wchar_t** out, const wchar_t* text)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!text)
        return S_OK;
    std::size_t n = std::wcslen(text) + 1;
    *out = static_cast<wchar_t*>(CoTaskMemAlloc(n * sizeof(wchar_t)));
    if (!*out)
        return E_OUTOFMEMORY;
    std::wmemcpy(*out, text, n);
    return S_OK;
}

HRESULT KQSafeAStringCopy(char** out, const char* text)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!text)
        return S_OK;
    std::size_t n = std::strlen(text) + 1;
    *out = static_cast<char*>(CoTaskMemAlloc(n));
    if (!*out)
        return E_OUTOFMEMORY;
    std::memcpy(*out, text, n);
    return S_OK;
}

HRESULT KQPropertyCopy(tagKqProperty* destination, const tagKqProperty* source)
{
    if (!destination || !source)
        return E_POINTER;
    destination->dwFlags = 0;
    ULONG f = source->dwFlags;
    if (f & KQPROPERTY_DEFINITION) {
        destination->guidDefinition = source->guidDefinition;
        destination->dwFlags |= KQPROPERTY_DEFINITION;
    }
    if (f & KQPROPERTY_CLASSIFICATION) {
        destination->usClassification = source->usClassification;
        destination->dwFlags |= KQPROPERTY_CLASSIFICATION;
    }
    if (f & KQPROPERTY_CAPABILITIES) {
        destination->usCapabilities = source->usCapabilities;
        destination->dwFlags |= KQPROPERTY_CAPABILITIES;
    }
    if (f & KQPROPERTY_MINIMUM) {
        destination->dMinimum = source->dMinimum;
        destination->dwFlags |= KQPROPERTY_MINIMUM;
    }
    if (f & KQPROPERTY_MAXIMUM) {
        destination->dMaximum = source->dMaximum;
        destination->dwFlags |= KQPROPERTY_MAXIMUM;
    }
    HRESULT hr = S_OK;
    if (f & KQPROPERTY_SHORTNAME) {
        hr = KQSafeWStringCopy(&destination->pszShortName, source->pszShortName);
        if (SUCCEEDED(hr))
            destination->dwFlags |= KQPROPERTY_SHORTNAME;
    }
    if (SUCCEEDED(hr) && (f & KQPROPERTY_LONGNAME)) {
        hr = KQSafeWStringCopy(&destination->pszLongName, source->pszLongName);
        if (SUCCEEDED(hr))
            destination->dwFlags |= KQPROPERTY_LONGNAME;
    }
    if (SUCCEEDED(hr) && (f & KQPROPERTY_VALUE)) {
        KQVariantInit(&destination->vValue);
        hr = KQVariantCopy(&destination->vValue, &source->vValue);
        if (SUCCEEDED(hr))
            destination->dwFlags |= KQPROPERTY_VALUE;
    }
    if (SUCCEEDED(hr) && (f & KQPROPERTY_PARAMS)) {
        KQParamsInit(&destination->params);
        hr = KQParamsCopy(&destination->params, &source->params);
        if (SUCCEEDED(hr))
            destination->dwFlags |= KQPROPERTY_PARAMS;
    }
    if (FAILED(hr)) {
        KQPropertyClear(destination, 1);
        destination->dwFlags = 0;
        return hr;
    }
    return S_OK;
}

CKQProperty::CKQProperty() { KQPropertyInit(&m_property); }

CKQProperty::CKQProperty(ULONG flags)
{
    KQPropertyInit(&m_property);
    m_property.dwFlags = flags;
}

CKQProperty::~CKQProperty() { KQPropertyClear(&m_property, 1); }
