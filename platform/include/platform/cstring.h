// The framework's wide string and string array, as far as the media-core code
// uses them: a std::wstring with the framework's names for its common
// operations, and an array of such strings.
#pragma once

#include "platform/wintypes.h"

#include <string>
#include <string_view>
#include <vector>

class CString : public std::wstring {
public:
    using std::wstring::wstring;
    CString() = default;
    CString(const std::wstring& text) : std::wstring(text) {}
    CString(std::wstring&& text) : std::wstring(std::move(text)) {}
    // A null pointer gives the empty text.
    CString(const wchar_t* text) : std::wstring(text ? text : L"") {}

    int GetLength() const { return static_cast<int>(size()); }
    BOOL IsEmpty() const { return empty() ? TRUE : FALSE; }
    void Empty() { clear(); }
    const wchar_t* GetString() const { return c_str(); }
    operator const wchar_t*() const { return c_str(); }
    wchar_t GetAt(int index) const { return at(static_cast<std::size_t>(index)); }

    // Removes white space at both ends (or at one).
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    // Removes every `c` at the end.
    CString& TrimRight(wchar_t c);
    // Index of the first or last `c`, −1 when absent.
    int Find(wchar_t c, int start = 0) const;
    int ReverseFind(wchar_t c) const;
    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    // Number of replacements.
    int Replace(wchar_t from, wchar_t to);
    // printf-style formatting of wide text.
    void Format(const wchar_t* format, ...);
};

class CStringArray {
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_items.empty() ? TRUE : FALSE; }
    int Add(const CString& text)
    {
        m_items.push_back(text);
        return GetSize() - 1;
    }
    const CString& GetAt(int index) const { return m_items.at(static_cast<std::size_t>(index)); }
    CString& ElementAt(int index) { return m_items.at(static_cast<std::size_t>(index)); }
    const CString& operator[](int index) const { return GetAt(index); }
    CString& operator[](int index) { return ElementAt(index); }
    void RemoveAll() { m_items.clear(); }

private:
    std::vector<CString> m_items;
};
