#include "tessel/aaf/parameters.h"

#include "aaf/aaf_query.h"

#include <cstring>
#include <iterator>

namespace KA {

namespace {

// An integer type the readers widen: its stored width and signedness.
struct IntegerType {
    const aafUID_t* id;
    ULONG size;
    bool isSigned;
};

constexpr IntegerType kIntegerTypes[] = {
    {&kTypeInt32, 4, true},   {&kTypeUInt32, 4, false}, {&kTypeInt16, 2, true},
    {&kTypeUInt16, 2, false}, {&kTypeInt8, 1, true},    {&kTypeUInt8, 1, false},
};

const IntegerType* FindInteger(const aafUID_t& type)
{
    for (const auto& entry : kIntegerTypes)
        if (SameAUID(*entry.id, type))
            return &entry;
    return nullptr;
}

// The stored integer of `size` bytes (native order) widened to 64 bits.
std::int64_t Widen(const BYTE* bytes, const IntegerType& type)
{
    switch (type.size) {
    case 1: {
        std::uint8_t v = bytes[0];
        return type.isSigned ? static_cast<std::int8_t>(v) : static_cast<std::int64_t>(v);
    }
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, bytes, 2);
        return type.isSigned ? static_cast<std::int16_t>(v) : static_cast<std::int64_t>(v);
    }
    default: {
        std::uint32_t v;
        std::memcpy(&v, bytes, 4);
        return type.isSigned ? static_cast<std::int32_t>(v) : static_cast<std::int64_t>(v);
    }
    }
}

// One read of a value: whole or at a position. `strict` accepts only S_OK as
// a success for the conversion, as the whole-value readers do.
struct Reader {
    HJ::ParameterIF* value;
    bool positioned;
    LONGLONG position;
    HJ::Rational* detail;

    HRESULT Raw(ULONG size, BYTE* buffer) const
    {
        return positioned ? value->GetValueAt(position, detail, size, buffer) : value->GetValue(size, buffer);
    }
    bool Converts(HRESULT hr) const { return positioned ? SUCCEEDED(hr) : hr == S_OK; }
};

HRESULT ReadDouble(const Reader& reader, const aafUID_t& type, double* out)
{
    BYTE bytes[8] = {};
    if (SameAUID(type, kTypeFloat8)) {
        const HRESULT hr = reader.Raw(8, bytes);
        if (SUCCEEDED(hr))
            std::memcpy(out, bytes, 8);
        return hr;
    }
    if (SameAUID(type, kTypeRational)) {
        const HRESULT hr = reader.Raw(8, bytes);
        if (!reader.Converts(hr))
            return hr;
        std::int32_t numerator, denominator;
        std::memcpy(&numerator, bytes, 4);
        std::memcpy(&denominator, bytes + 4, 4);
        if (denominator == 0)
            return E_UNEXPECTED;
        *out = static_cast<double>(numerator) / static_cast<double>(denominator);
        return hr;
    }
    if (const IntegerType* integer = FindInteger(type)) {
        const HRESULT hr = reader.Raw(integer->size, bytes);
        if (reader.Converts(hr))
            *out = static_cast<double>(Widen(bytes, *integer));
        return hr;
    }
    return E_INVALIDARG;
}

// An AAF Boolean is stored in one byte; the effect library's records keep it in four.
HRESULT ReadBoolean(const Reader& reader, LONG* out)
{
    ULONG stored = 0;
    const bool oneByte = SUCCEEDED(reader.value->GetValueSize(&stored)) && stored == 1;
    BYTE bytes[4] = {};
    const HRESULT hr = reader.Raw(oneByte ? 1 : 4, bytes);
    if (SUCCEEDED(hr)) {
        if (oneByte) {
            *out = bytes[0];
        } else {
            std::int32_t v;
            std::memcpy(&v, bytes, 4);
            *out = v;
        }
    }
    return hr;
}

HRESULT ReadInt32(const Reader& reader, const aafUID_t& type, LONG* out)
{
    if (SameAUID(type, kTypeBoolean))
        return ReadBoolean(reader, out);
    if (const IntegerType* integer = FindInteger(type)) {
        BYTE bytes[4] = {};
        const HRESULT hr = reader.Raw(integer->size, bytes);
        if (integer->size == 4) {
            // Stored straight: an unsigned value keeps its bits.
            if (SUCCEEDED(hr))
                std::memcpy(out, bytes, 4);
        } else if (reader.Converts(hr)) {
            *out = static_cast<LONG>(Widen(bytes, *integer));
        }
        return hr;
    }
    if (SameAUID(type, kTypeRational) && !reader.positioned) {
        // Callers rely on a rational reading as a flag: 1 for any non-zero numerator.
        BYTE bytes[8] = {};
        const HRESULT hr = reader.value->GetValue8(bytes);
        if (hr == S_OK) {
            std::int32_t numerator;
            std::memcpy(&numerator, bytes, 4);
            *out = numerator != 0 ? 1 : 0;
        }
        return hr;
    }
    return E_INVALIDARG;
}

} // namespace

HRESULT ReadValueAsDouble(HJ::ParameterIF* value, const aafUID_t& type, double* out)
{
    if (!value || !out)
        return E_POINTER;
    return ReadDouble(Reader{value, false, 0, nullptr}, type, out);
}

HRESULT ReadValueAsInt32(HJ::ParameterIF* value, const aafUID_t& type, LONG* out)
{
    if (!value || !out)
        return E_POINTER;
    return ReadInt32(Reader{value, false, 0, nullptr}, type, out);
}

HRESULT ReadElementAsDouble(HJ::ParameterIF* value, const aafUID_t& type, LONGLONG position, HJ::Rational* detail,
                            double* out)
{
    if (!value || !out || !detail)
        return E_POINTER;
    return ReadDouble(Reader{value, true, position, detail}, type, out);
}

HRESULT ReadElementAsInt32(HJ::ParameterIF* value, const aafUID_t& type, LONGLONG position, HJ::Rational* detail,
                           LONG* out)
{
    if (!value || !out || !detail)
        return E_POINTER;
    return ReadInt32(Reader{value, true, position, detail}, type, out);
}

HJ::ErrorCode ResultToErrorCode(HRESULT result)
{
    static constexpr struct {
        std::uint32_t result;
        HJ::ErrorCode code;
    } kTable[] = {
        {0x00000000u, 0},  {0x80120114u, 2},  {0x80120111u, 3},  {0x8012015Eu, 5},  {0x8012001Du, 6},
        {0x80120021u, 7},  {0x80120020u, 8},  {0x80120017u, 10}, {0x80120018u, 11}, {0x8012009Eu, 12},
        {0x8012007Eu, 13}, {0x80120196u, 14}, {0x801200D0u, 15}, {0x80120117u, 16}, {0x80120164u, 17},
        {0x80004001u, 18}, {0x801200CFu, 24},
    };
    for (const auto& row : kTable)
        if (static_cast<std::uint32_t>(result) == row.result)
            return row.code;
    return 1;
}

} // namespace KA
