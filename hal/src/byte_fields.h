// Fields of the byte forms the parsers read and write: little-endian, and
// the big-endian ones of DPX and Cineon frame headers.
#pragma once

#include <platform/byte_fields.h>
#include <platform/guid.h>

#include <cstring>

namespace zandor {

inline DWORD Le32At(const BYTE* b)
{
    return platform::LoadLE32(b);
}

inline WORD Le16At(const BYTE* b)
{
    return platform::LoadLE16(b);
}

inline WORD Be16At(const BYTE* b)
{
    return platform::LoadBE16(b);
}

inline DWORD Be32At(const BYTE* b)
{
    return platform::LoadBE32(b);
}

inline ULONGLONG Le64At(const BYTE* b)
{
    return platform::LoadLE64(b);
}

inline double DoubleAt(const BYTE* b)
{
    const ULONGLONG v = Le64At(b);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

// A GUID in its byte form: the first three fields little-endian, then eight bytes.
inline GUID GuidAt(const BYTE* b)
{
    GUID g{};
    g.Data1 = Le32At(b);
    g.Data2 = static_cast<unsigned short>(b[4] | b[5] << 8);
    g.Data3 = static_cast<unsigned short>(b[6] | b[7] << 8);
    std::memcpy(g.Data4, b + 8, 8);
    return g;
}

inline void PutLe32(BYTE* b, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<BYTE>(v >> (8 * i));
}

inline void PutLe64(BYTE* b, ULONGLONG v)
{
    PutLe32(b, static_cast<DWORD>(v));
    PutLe32(b + 4, static_cast<DWORD>(v >> 32));
}

inline void PutDouble(BYTE* b, double d)
{
    ULONGLONG v;
    std::memcpy(&v, &d, 8);
    PutLe64(b, v);
}

inline void PutGuid(BYTE* b, const GUID& g)
{
    PutLe32(b, g.Data1);
    b[4] = static_cast<BYTE>(g.Data2);
    b[5] = static_cast<BYTE>(g.Data2 >> 8);
    b[6] = static_cast<BYTE>(g.Data3);
    b[7] = static_cast<BYTE>(g.Data3 >> 8);
    std::memcpy(b + 8, g.Data4, 8);
}

// Rounding of offsets and lengths to a unit (a unit of 0 or 1 leaves them as they are).
inline ULONGLONG RoundUpTo(ULONGLONG value, ULONGLONG unit)
{
    return unit <= 1 ? value : (value + unit - 1) / unit * unit;
}

inline ULONGLONG RoundDownTo(ULONGLONG value, ULONGLONG unit)
{
    return unit <= 1 ? value : value / unit * unit;
}

} // namespace zandor
