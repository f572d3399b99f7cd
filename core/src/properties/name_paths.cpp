// Name paths: component parameter names joined by periods, and the text
// helpers that split and search them.
#include "corbel/component_hierarchy.h"

#include <cwchar>

int KQReverseFind(const wchar_t* string, const wchar_t* token, int start)
{
    if (!string || !token || !*string || !*token)
        return -1;
    const int length = static_cast<int>(std::wcslen(string));
    const size_t tokenLength = std::wcslen(token);
    int position = start == -1 || start >= length ? length - 1 : start;
    for (; position >= 0; --position)
        if (std::wcsncmp(string + position, token, tokenLength) == 0)
            return position;
    return -1;
}

int KQReverseFindToken(const wchar_t* string, const wchar_t* token, wchar_t separator, int start)
{
    int r = KQReverseFind(string, token, start);
    const size_t tokenLength = token ? std::wcslen(token) : 0;
    while (r >= 0) {
        const wchar_t after = string[static_cast<size_t>(r) + tokenLength];
        const bool endsToken = after == separator || after == L'\0';
        if (r == 0)
            return endsToken ? 0 : -1;
        if (string[r - 1] == separator && endsToken)
            return r;
        r = KQReverseFind(string, token, r - 1);
    }
    return -1;
}

HRESULT KQGetNamePath(const wchar_t* path, wchar_t** rest, wchar_t* segment, ULONG cchSegment)
{
    if (!rest || !segment)
        return E_POINTER;
    if (!path || !*path)
        return S_FALSE;
    const wchar_t* period = std::wcschr(path, L'.');
    const size_t length = period ? static_cast<size_t>(period - path) : std::wcslen(path);
    // The segment and its terminator must fit the caller's buffer.
    if (length >= cchSegment)
        return E_ABORT;
    std::wmemcpy(segment, path, length);
    segment[length] = L'\0';
    *rest = const_cast<wchar_t*>(period ? period + 1 : path + length);
    return S_OK;
}
