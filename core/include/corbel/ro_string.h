// A read-only text shared through the string manager: one pointer, copied
// freely. Equal texts held anywhere in the process share one copy.
#pragma once

#include <platform/wintypes.h>

class CKQROString {
public:
    // The shared empty text (not null).
    CKQROString();
    // Null stays null.
    CKQROString(const wchar_t* text);
    // Converted from the current locale's multibyte text; null, or text that
    // does not convert, gives the null string.
    CKQROString(const char* text);
    CKQROString(const CKQROString& other);
    // String resource `id` of `instance` (null: the core module).
    CKQROString(HINSTANCE instance, UINT id);
    ~CKQROString();

    CKQROString& operator=(const CKQROString& other);
    CKQROString& operator=(const wchar_t* text);
    CKQROString& operator=(const char* text);

    operator const wchar_t*() const { return m_pszText; }
    int GetLength() const;
    wchar_t operator[](int index) const { return m_pszText ? m_pszText[index] : L'\0'; }
    // Exact comparison; null equals only null.
    bool operator==(const wchar_t* text) const;
    bool operator!=(const wchar_t* text) const { return !(*this == text); }
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }

    // Replaces the text with string resource `id`; returns the new text.
    const wchar_t* LoadStringW(HINSTANCE instance, UINT id);

private:
    const wchar_t* m_pszText;
};
