#include "registry/reg_text.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace corbel {

LSTATUS ReadRegString(HKEY key, const wchar_t* name, std::size_t room, std::wstring& out)
{
    std::vector<wchar_t> buffer(room + 1, L'\0');
    DWORD size = static_cast<DWORD>(room * sizeof(wchar_t));
    DWORD type = 0;
    LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    buffer[std::min<std::size_t>(size / sizeof(wchar_t), room)] = L'\0';
    out = buffer.data();
    return ERROR_SUCCESS;
}

LSTATUS ReadRegDword(HKEY key, const wchar_t* name, DWORD& out)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type != REG_DWORD || size != sizeof value)
        return ERROR_INVALID_DATA;
    out = value;
    return ERROR_SUCCESS;
}

LSTATUS WriteRegString(HKEY key, const wchar_t* name, std::wstring_view text, DWORD type)
{
    std::wstring terminated(text);
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(terminated.c_str()),
                          static_cast<DWORD>((terminated.size() + 1) * sizeof(wchar_t)));
}

LSTATUS WriteRegDword(HKEY key, const wchar_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void CopyBounded(std::wstring_view text, wchar_t* out, std::size_t size)
{
    if (!out || size == 0)
        return;
    std::size_t n = std::min(text.size(), size - 1);
    std::wmemcpy(out, text.data(), n);
    out[n] = L'\0';
}

} // namespace corbel
