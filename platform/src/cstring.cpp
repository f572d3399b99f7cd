#include "platform/cstring.h"

#include <cstdarg>
#include <cwchar>
#include <cwctype>

CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::TrimLeft()
{
    std::size_t i = 0;
    while (i < size() && std::iswspace(static_cast<wint_t>((*this)[i])))
        ++i;
    erase(0, i);
    return *this;
}

CString& CString::TrimRight()
{
    while (!empty() && std::iswspace(static_cast<wint_t>(back())))
        pop_back();
    return *this;
}

CString& CString::TrimRight(wchar_t c)
{
    while (!empty() && back() == c)
        pop_back();
    return *this;
}

int CString::Find(wchar_t c, int start) const
{
    if (start < 0)
        start = 0;
    std::size_t at = find(c, static_cast<std::size_t>(start));
    return at == npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(wchar_t c) const
{
    std::size_t at = rfind(c);
    return at == npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int count) const
{
    return count <= 0 ? CString() : CString(substr(0, static_cast<std::size_t>(count)));
}

CString CString::Mid(int first) const
{
    if (first < 0)
        first = 0;
    return static_cast<std::size_t>(first) >= size() ? CString() : CString(substr(static_cast<std::size_t>(first)));
}

CString CString::Mid(int first, int count) const
{
    if (first < 0)
        first = 0;
    if (count <= 0 || static_cast<std::size_t>(first) >= size())
        return CString();
    return CString(substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

int CString::Replace(wchar_t from, wchar_t to)
{
    int n = 0;
    for (wchar_t& c : *this)
        if (c == from) {
            c = to;
            ++n;
        }
    return n;
}

void CString::Format(const wchar_t* format, ...)
{
    std::wstring buffer(256, L'\0');
    for (;;) {
        va_list args;
        va_start(args, format);
        int n = std::vswprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (n >= 0 && static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            assign(buffer);
            return;
        }
        if (buffer.size() >= (1u << 24)) {
            clear();
            return;
        }
        buffer.resize(buffer.size() * 4);
    }
}
