#include "platform/env.h"
#include "platform/text.h"

#include <cstdlib>
#include <cwchar>

#include <unistd.h>

namespace platform {

std::optional<std::wstring> GetEnv(std::wstring_view name)
{
    if (name.empty())
        return std::nullopt;
    const char* value = std::getenv(ToUtf8(name).c_str());
    if (!value)
        return std::nullopt;
    return FromUtf8(value);
}

std::wstring ExpandEnv(std::wstring_view text)
{
    std::wstring out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t open = text.find(L'%', pos);
        if (open == std::wstring_view::npos)
            break;
        std::size_t close = text.find(L'%', open + 1);
        if (close == std::wstring_view::npos)
            break;
        out.append(text.substr(pos, open - pos));
        std::wstring_view name = text.substr(open + 1, close - open - 1);
        if (auto value = GetEnv(name)) {
            out += *value;
            pos = close + 1;
        } else {
            // An unset name stays as written; its closing % may open the next reference.
            out += L'%';
            out.append(name);
            pos = close;
        }
    }
    out.append(text.substr(pos));
    return out;
}

} // namespace platform

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    auto value = name ? platform::GetEnv(name) : std::nullopt;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    if (!buffer || value->size() >= size)
        return static_cast<DWORD>(value->size() + 1);
    std::wmemcpy(buffer, value->c_str(), value->size() + 1);
    return static_cast<DWORD>(value->size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    if (!name || !*name || std::wcschr(name, L'=')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string n = platform::ToUtf8(name);
    int rc = value ? setenv(n.c_str(), platform::ToUtf8(value).c_str(), 1) : unsetenv(n.c_str());
    if (rc != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size)
{
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring expanded = platform::ExpandEnv(source);
    DWORD needed = static_cast<DWORD>(expanded.size() + 1);
    if (destination && needed <= size)
        std::wmemcpy(destination, expanded.c_str(), needed);
    return needed;
}

BOOL GetComputerNameW(LPWSTR buffer, DWORD* size)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return FALSE;
    std::string name(host);
    name = name.substr(0, name.find('.'));
    const std::wstring wide = platform::FromUtf8(name);
    if (!buffer || *size < wide.size() + 1) {
        *size = static_cast<DWORD>(wide.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
    *size = static_cast<DWORD>(wide.size());
    return TRUE;
}
