// Reading and handing out registry texts with the bounds the callers give.
#pragma once

#include <platform/registry.h>

#include <string>
#include <string_view>

namespace corbel {

// Reads the string value `name` into `out`, in room for `room` characters
// including the terminator: a longer value fails with ERROR_MORE_DATA. A value
// stored without terminator is read by its stored length.
LSTATUS ReadRegString(HKEY key, const wchar_t* name, std::size_t room, std::wstring& out);
// Reads a REG_DWORD value of 4 bytes; another type or size is ERROR_INVALID_DATA.
LSTATUS ReadRegDword(HKEY key, const wchar_t* name, DWORD& out);
// Writes a REG_SZ (or REG_EXPAND_SZ) value with its terminator.
LSTATUS WriteRegString(HKEY key, const wchar_t* name, std::wstring_view text, DWORD type = REG_SZ);
LSTATUS WriteRegDword(HKEY key, const wchar_t* name, DWORD value);
// Copies at most size - 1 characters and a terminator; nothing when size is 0.
void CopyBounded(std::wstring_view text, wchar_t* out, std::size_t size);

// Closes the key when it goes out of scope.
class RegKeyHolder {
public:
    RegKeyHolder() = default;
    RegKeyHolder(const RegKeyHolder&) = delete;
    RegKeyHolder& operator=(const RegKeyHolder&) = delete;
    ~RegKeyHolder() { reset(); }
    HKEY* put()
    {
        reset();
        return &m_key;
    }
    HKEY get() const { return m_key; }
    void reset()
    {
        if (m_key)
            RegCloseKey(m_key);
        m_key = nullptr;
    }

private:
    HKEY m_key = nullptr;
};

} // namespace corbel
