// The property record that property containers and their callers exchange:
// the caller sets flags for the parts it wants, the container fills them and
// sets their flags, and the caller clears the record, which frees exactly what
// the flags say it holds.
#pragma once

#include <corbel/variant.h>

constexpr ULONG KQPROPERTY_DEFINITION = 0x1;
constexpr ULONG KQPROPERTY_SHORTNAME = 0x2;
constexpr ULONG KQPROPERTY_LONGNAME = 0x4;
constexpr ULONG KQPROPERTY_VALUE = 0x8;
constexpr ULONG KQPROPERTY_CAPABILITIES = 0x10;
constexpr ULONG KQPROPERTY_PARAMS = 0x20;
constexpr ULONG KQPROPERTY_CLASSIFICATION = 0x40;
constexpr ULONG KQPROPERTY_MINIMUM = 0x80;
constexpr ULONG KQPROPERTY_MAXIMUM = 0x100;

struct tagKqProperty {
    ULONG cbSize; // set by KQPropertyInit; arrays of records step by it
    ULONG dwFlags;
    GUID guidDefinition;
    wchar_t* pszShortName; // CoTaskMemAlloc
    wchar_t* pszLongName;  // CoTaskMemAlloc
    KQVARIANT vValue;
    USHORT usCapabilities;
    USHORT usClassification;
    KQPARAMS params;
    double dMinimum;
    double dMaximum;
};

HRESULT KQPropertyInit(tagKqProperty* record);
HRESULT KQPropertyClear(tagKqProperty* records, ULONG count);
// The destination must be empty; on failure it is left cleared.
HRESULT KQPropertyCopy(tagKqProperty* destination, const tagKqProperty* source);
HRESULT KQSafeWStringCopy(wchar_t** out, const wchar_t* text);
HRESULT KQSafeAStringCopy(char** out, const char* text);

class CKQProperty {
public:
    CKQProperty();
    explicit CKQProperty(ULONG flags);
    virtual ~CKQProperty();
    CKQProperty(const CKQProperty&) = delete;
    CKQProperty& operator=(const CKQProperty&) = delete;

    virtual operator const tagKqProperty*() const { return &m_property; }
    virtual operator tagKqProperty*() { return &m_property; }

protected:
    tagKqProperty m_property;
};
