// Typed access to the properties of an AAF object by AUID.
#include "tessel/aaf/object.h"

#include "aaf/aaf_query.h"

#include <platform/text.h>

#include <cstring>
#include <limits>
#include <vector>

namespace KA {

namespace {

// Interchange enumeration values and the AAF element written for them.
LONG EnumValueToAAF(LONG value)
{
    switch (value) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    default: return 1;
    }
}

LONG EnumValueFromAAF(std::int64_t value)
{
    switch (value) {
    case 0: return 3;
    case 1: return 1;
    case 2: return 2;
    default: return 0;
    }
}

// Windows-1252 in the range where it differs from Latin-1; 0 marks the five unassigned bytes.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

wchar_t FromWindows1252(std::uint8_t byte)
{
    if (byte >= 0x80 && byte < 0xA0) {
        const char16_t mapped = kWindows1252High[byte - 0x80];
        // An unassigned byte keeps its own value, as the Windows conversion does.
        return mapped ? static_cast<wchar_t>(mapped) : static_cast<wchar_t>(byte);
    }
    return static_cast<wchar_t>(byte);
}

// The type of `value` as interface `I`, when the type is of the `expected` category; kWrongPropertyType otherwise.
template <typename I>
HRESULT TypeOfCategory(IAAFPropertyValue* value, eAAFTypeCategory_t expected, platform::ComPtr<I>& out)
{
    platform::ComPtr<IAAFTypeDef> type;
    eAAFTypeCategory_t category = kAAFTypeCatUnknown;
    HRESULT hr = TypeCategory(value, type, &category);
    if (FAILED(hr))
        return hr;
    if (category != expected)
        return kWrongPropertyType;
    out = QueryAAF<I>(type.get(), &hr);
    return hr;
}

// An enumeration value made from the element `value` names in `enumeration`.
HRESULT EnumerationValue(IAAFTypeDefEnum* enumeration, std::int64_t value, IAAFPropertyValue** out)
{
    aafCharacter name[128] = {};
    const HRESULT hr = enumeration->GetNameFromInteger(value, name, sizeof name);
    if (FAILED(hr))
        return hr;
    return enumeration->CreateValueFromName(name, out);
}

bool FitsInteger(std::int64_t value, std::uint32_t size, bool isSigned)
{
    if (size >= 8)
        return isSigned || value >= 0;
    const int bits = static_cast<int>(size * 8);
    if (isSigned)
        return value >= -(std::int64_t{1} << (bits - 1)) && value < (std::int64_t{1} << (bits - 1));
    return value >= 0 && value < (std::int64_t{1} << bits);
}

// Reads through `read` into a temporary and copies its bits out only on exactly S_OK.
template <typename Out, typename Temporary, typename Read> HRESULT CopyOnSuccess(Out* out, Read read)
{
    if (!out)
        return E_POINTER;
    Temporary value{};
    const HRESULT hr = read(&value);
    if (hr == S_OK)
        *out = static_cast<Out>(value);
    return hr;
}

} // namespace

HRESULT Object::LookupPropertyValue(const aafUID_t& id, IAAFPropertyValue** out)
{
    if (!m_aaf)
        return E_POINTER;
    platform::ComPtr<IAAFClassDef> classDef;
    HRESULT hr = m_aaf->GetDefinition(classDef.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFPropertyDef> definition;
    if (classDef->LookupPropertyDef(id, definition.put()) != S_OK)
        return S_FALSE;
    aafBoolean_t present = 0;
    if (m_aaf->IsPropertyPresent(definition.get(), &present) != S_OK || !present)
        return S_FALSE;
    return m_aaf->GetPropertyValue(definition.get(), out);
}

HRESULT Object::ReadSignedInteger(const aafUID_t& id, const std::uint32_t* acceptedSizes, std::size_t sizeCount,
                                  std::int64_t* out)
{
    platform::ComPtr<IAAFPropertyValue> value;
    HRESULT hr = LookupPropertyValue(id, value.put());
    if (hr != S_OK)
        return hr;
    platform::ComPtr<IAAFTypeDefInt> integer;
    if (FAILED(hr = TypeOfCategory(value.get(), kAAFTypeCatInt, integer)))
        return hr;
    std::uint32_t size = 0;
    if (FAILED(hr = integer->GetSize(&size)))
        return hr;
    bool accepted = false;
    for (std::size_t i = 0; i < sizeCount; ++i)
        accepted = accepted || acceptedSizes[i] == size;
    if (!accepted)
        return E_UNEXPECTED;
    std::uint8_t bytes[8] = {};
    if (FAILED(hr = integer->GetInteger(value.get(), bytes, size)))
        return hr;
    // Sign-extended whatever the type's signedness, as readers of these files expect.
    switch (size) {
    case 1: {
        std::int8_t v;
        std::memcpy(&v, bytes, 1);
        *out = v;
        break;
    }
    case 2: {
        std::int16_t v;
        std::memcpy(&v, bytes, 2);
        *out = v;
        break;
    }
    case 4: {
        std::int32_t v;
        std::memcpy(&v, bytes, 4);
        *out = v;
        break;
    }
    default: {
        std::int64_t v;
        std::memcpy(&v, bytes, 8);
        *out = v;
        break;
    }
    }
    return hr;
}

HRESULT Object::GetInt32Property(const aafUID_t& id, std::int32_t* out)
{
    static constexpr std::uint32_t kSizes[] = {1, 2, 4};
    return CopyOnSuccess<std::int32_t, std::int64_t>(
        out, [&](std::int64_t* v) { return ReadSignedInteger(id, kSizes, 3, v); });
}

HRESULT Object::GetInt64Property(const aafUID_t& id, std::int64_t* out)
{
    static constexpr std::uint32_t kSizes[] = {8};
    return CopyOnSuccess<std::int64_t, std::int64_t>(
        out, [&](std::int64_t* v) { return ReadSignedInteger(id, kSizes, 1, v); });
}

HRESULT Object::GetUInt32Property(const aafUID_t& id, std::uint32_t* out)
{
    return CopyOnSuccess<std::uint32_t, std::int32_t>(out, [&](std::int32_t* v) { return GetInt32Property(id, v); });
}

HRESULT Object::GetUInt64Property(const aafUID_t& id, std::uint64_t* out)
{
    return CopyOnSuccess<std::uint64_t, std::int64_t>(out, [&](std::int64_t* v) { return GetInt64Property(id, v); });
}

HRESULT Object::GetInt8Property(const aafUID_t& id, std::int8_t* out)
{
    static constexpr std::uint32_t kSizes[] = {1, 2, 4};
    // Only the lowest byte is kept, without a range check.
    return CopyOnSuccess<std::int8_t, std::int64_t>(out, [&](std::int64_t* v) {
        const HRESULT hr = ReadSignedInteger(id, kSizes, 3, v);
        *v &= 0xFF;
        *v = static_cast<std::int8_t>(*v);
        return hr;
    });
}

HRESULT Object::GetUInt8Property(const aafUID_t& id, std::uint8_t* out)
{
    return CopyOnSuccess<std::uint8_t, std::int8_t>(out, [&](std::int8_t* v) { return GetInt8Property(id, v); });
}

template <typename Create> HRESULT Object::StoreCreatedValue(const aafUID_t& id, Create create)
{
    if (!m_aaf)
        return E_POINTER;
    platform::ComPtr<IAAFPropertyDef> definition;
    HRESULT hr = LookupPropertyDef(id, definition.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFPropertyValue> value;
    if (FAILED(hr = create(definition.get(), value.put())))
        return hr;
    return m_aaf->SetPropertyValue(definition.get(), value.get());
}

HRESULT Object::SetInteger(const aafUID_t& id, std::int64_t value)
{
    return StoreCreatedValue(id, [&](IAAFPropertyDef* definition, IAAFPropertyValue** created) -> HRESULT {
        platform::ComPtr<IAAFTypeDef> type;
        HRESULT hr = definition->GetTypeDef(type.put());
        if (FAILED(hr))
            return hr;
        if (auto integer = QueryAAF<IAAFTypeDefInt>(type.get())) {
            std::uint32_t size = 0;
            aafBool isSigned = kAAFFalse;
            if (FAILED(hr = integer->GetSize(&size)) || FAILED(hr = integer->IsSigned(&isSigned)))
                return hr;
            std::int64_t stored = value;
            // A 32-bit value keeps its bits in a 32-bit property of the other signedness.
            if (size == 4 && !FitsInteger(stored, size, isSigned != kAAFFalse))
                stored = isSigned ? static_cast<std::int32_t>(value) : static_cast<std::uint32_t>(value);
            if (!FitsInteger(stored, size, isSigned != kAAFFalse))
                return E_INVALIDARG;
            std::uint8_t bytes[8] = {};
            std::memcpy(bytes, &stored, size <= 8 ? size : 8);
            return integer->CreateValue(bytes, size, created);
        }
        auto enumeration = QueryAAF<IAAFTypeDefEnum>(type.get(), &hr);
        if (FAILED(hr))
            return hr;
        return EnumerationValue(enumeration.get(), value, created);
    });
}

HRESULT Object::SetInt32Property(const aafUID_t& id, std::int32_t value)
{
    return SetInteger(id, value);
}

HRESULT Object::SetUInt32Property(const aafUID_t& id, std::uint32_t value)
{
    return SetInteger(id, static_cast<std::int64_t>(value));
}

HRESULT Object::SetEnumProperty(const aafUID_t& id, LONG value)
{
    return StoreCreatedValue(id, [&](IAAFPropertyDef* definition, IAAFPropertyValue** created) -> HRESULT {
        platform::ComPtr<IAAFTypeDef> type;
        HRESULT hr = definition->GetTypeDef(type.put());
        if (FAILED(hr))
            return hr;
        auto enumeration = QueryAAF<IAAFTypeDefEnum>(type.get(), &hr);
        if (FAILED(hr))
            return hr;
        return EnumerationValue(enumeration.get(), EnumValueToAAF(value), created);
    });
}

HRESULT Object::GetEnumProperty(const aafUID_t& id, LONG* out)
{
    if (!out)
        return E_POINTER;
    platform::ComPtr<IAAFPropertyValue> value;
    HRESULT hr = LookupPropertyValue(id, value.put());
    if (hr != S_OK)
        return hr;
    platform::ComPtr<IAAFTypeDef> type;
    eAAFTypeCategory_t category = kAAFTypeCatUnknown;
    if (FAILED(hr = TypeCategory(value.get(), type, &category)))
        return hr;
    std::int64_t stored = 0;
    if (category == kAAFTypeCatInt) {
        auto integer = QueryAAF<IAAFTypeDefInt>(type.get(), &hr);
        if (FAILED(hr))
            return hr;
        std::int32_t four = 0;
        std::uint8_t bytes[4] = {};
        if (FAILED(hr = integer->GetInteger(value.get(), bytes, 4)))
            return hr;
        std::memcpy(&four, bytes, 4);
        stored = four;
    } else {
        auto enumeration = QueryAAF<IAAFTypeDefEnum>(type.get(), &hr);
        if (FAILED(hr))
            return hr;
        if (FAILED(hr = enumeration->GetIntegerValue(value.get(), &stored)))
            return hr;
        stored = static_cast<std::int32_t>(stored & 0xFFFFFFFF);
    }
    *out = EnumValueFromAAF(stored);
    return hr;
}

HRESULT Object::GetRecordProperty(const aafUID_t& id, const aafUID_t& typeID, std::uint8_t* data, std::uint32_t size)
{
    platform::ComPtr<IAAFPropertyValue> value;
    HRESULT hr = LookupPropertyValue(id, value.put());
    if (hr != S_OK)
        return hr;
    platform::ComPtr<IAAFTypeDefRecord> record;
    if (FAILED(hr = TypeOfCategory(value.get(), kAAFTypeCatRecord, record)))
        return hr;
    auto meta = QueryAAF<IAAFMetaDefinition>(record.get(), &hr);
    if (FAILED(hr))
        return hr;
    aafUID_t actual{};
    if (FAILED(hr = meta->GetAUID(&actual)))
        return hr;
    if (!SameAUID(actual, typeID))
        return kWrongPropertyType;
    return record->GetStruct(value.get(), data, size);
}

HRESULT Object::SetRecordProperty(const aafUID_t& id, const aafUID_t& typeID, const std::uint8_t* data,
                                  std::uint32_t size)
{
    return StoreCreatedValue(id, [&](IAAFPropertyDef*, IAAFPropertyValue** created) -> HRESULT {
        platform::ComPtr<IAAFTypeDef> type;
        HRESULT hr = LookupDictionaryType(typeID, type.put());
        if (FAILED(hr))
            return hr;
        auto record = QueryAAF<IAAFTypeDefRecord>(type.get(), &hr);
        if (FAILED(hr))
            return hr;
        return record->CreateValueFromStruct(data, size, created);
    });
}

HRESULT Object::GetRationalProperty(const aafUID_t& id, HJ::Rational* out)
{
    if (!out)
        return E_POINTER;
    aafRational_t value{};
    const HRESULT hr = GetRecordProperty(id, kTypeRational, reinterpret_cast<std::uint8_t*>(&value), sizeof value);
    if (hr == S_OK) {
        out->numerator = value.numerator;
        out->denominator = value.denominator;
    }
    return hr;
}

HRESULT Object::SetRationalProperty(const aafUID_t& id, const HJ::Rational& value)
{
    const aafRational_t stored{value.numerator, value.denominator};
    return SetRecordProperty(id, kTypeRational, reinterpret_cast<const std::uint8_t*>(&stored), sizeof stored);
}

HRESULT Object::GetAUIDProperty(const aafUID_t& id, aafUID_t* out)
{
    if (!out)
        return E_POINTER;
    aafUID_t value{};
    const HRESULT hr = GetRecordProperty(id, kTypeAUID, reinterpret_cast<std::uint8_t*>(&value), sizeof value);
    if (hr == S_OK)
        *out = value;
    return hr;
}

HRESULT Object::SetAUIDProperty(const aafUID_t& id, const aafUID_t& value)
{
    const aafUID_t stored = value;
    return SetRecordProperty(id, kTypeAUID, reinterpret_cast<const std::uint8_t*>(&stored), sizeof stored);
}

HRESULT Object::SetStringProperty(const aafUID_t& id, const std::wstring& text)
{
    return StoreCreatedValue(id, [&](IAAFPropertyDef*, IAAFPropertyValue** created) -> HRESULT {
        platform::ComPtr<IAAFTypeDef> type;
        HRESULT hr = LookupDictionaryType(kTypeString, type.put());
        if (FAILED(hr))
            return hr;
        auto stringType = QueryAAF<IAAFTypeDefString>(type.get(), &hr);
        if (FAILED(hr))
            return hr;
        const std::u16string units = platform::ToUtf16(text);
        const std::uint64_t bytes = (units.size() + 1) * sizeof(char16_t);
        if (bytes > std::numeric_limits<std::uint32_t>::max())
            return E_INVALIDARG;
        return stringType->CreateValueFromCString(reinterpret_cast<const std::uint8_t*>(units.c_str()),
                                                  static_cast<std::uint32_t>(bytes), created);
    });
}

HRESULT Object::GetStringProperty(const aafUID_t& id, std::wstring* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    HJ::ContainerIF* container = Container(&hr);
    if (!container || !m_aaf)
        return FAILED(hr) ? hr : E_POINTER;
    aafUID_t type{};
    std::uint32_t size = 0;
    hr = ReadPropertyData(m_aaf.get(), container, id, &kTypeString, &type, &size, 0, nullptr);
    if (FAILED(hr) && hr != kSmallBuffer)
        return hr;
    if (size == 0)
        return hr;
    std::vector<char16_t> units(size / sizeof(char16_t));
    if (FAILED(hr = ReadPropertyData(m_aaf.get(), container, id, &kTypeString, &type, &size,
                                     static_cast<std::uint32_t>(units.size() * sizeof(char16_t)),
                                     reinterpret_cast<std::uint8_t*>(units.data()))))
        return hr;
    std::u16string text(units.begin(), units.end());
    if (const auto end = text.find(u'\0'); end != std::u16string::npos)
        text.resize(end);
    *out = ReadString(text);
    return hr;
}

std::wstring Object::ReadString(const std::u16string& text)
{
    aafUID_t writer{};
    if (auto* identity = dynamic_cast<ContainerIdentity*>(Container()))
        identity->GetWriterProductID(&writer);
    if (!SameAUID(writer, kEditorWriterID))
        return platform::FromUtf16(text);
    // That writer stored one Windows-1252 byte in each unit; the high byte is not part of the text.
    std::wstring narrowed;
    narrowed.reserve(text.size());
    for (const char16_t unit : text) {
        const auto byte = static_cast<std::uint8_t>(unit & 0xFF);
        if (byte == 0)
            break;
        narrowed.push_back(FromWindows1252(byte));
    }
    return narrowed;
}

HRESULT Object::GetPropertyDataSize(const aafUID_t& id, aafUID_t* type, std::uint32_t* size)
{
    HRESULT hr = S_OK;
    HJ::ContainerIF* container = Container(&hr);
    if (!container || !m_aaf)
        return FAILED(hr) ? hr : E_POINTER;
    if (size)
        *size = 0;
    if (type)
        *type = aafUID_t{};
    return ReadPropertyData(m_aaf.get(), container, id, nullptr, type, size, 0, nullptr);
}

HRESULT Object::GetPropertyData(const aafUID_t& id, const aafUID_t* expectedType, std::uint32_t bufferSize,
                                std::uint8_t* buffer, std::uint32_t* bytesRead)
{
    HRESULT hr = S_OK;
    HJ::ContainerIF* container = Container(&hr);
    if (!container || !m_aaf)
        return FAILED(hr) ? hr : E_POINTER;
    if (!buffer)
        return E_POINTER;
    if (bytesRead)
        *bytesRead = 0;
    aafUID_t type{};
    return ReadPropertyData(m_aaf.get(), container, id, expectedType, &type, bytesRead, bufferSize, buffer);
}

HRESULT Object::SetPropertyData(const aafUID_t&, const aafUID_t*, std::uint32_t, const std::uint8_t*)
{
    return E_NOTIMPL;
}

} // namespace KA
