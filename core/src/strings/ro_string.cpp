/*
 * Implements a read-only string that holds one counted reference to a text in the shared string
 * manager, where equal texts share one block. The constructors, assignments and resource loading
 * take a reference, and the destructor or the next change gives it back. Narrow text is first
 * widened in the current locale. A null pointer is a valid state, distinct from the empty text.
 */
#include "corbel/ro_string.h"
#include "corbel/string_manager.h"

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

// The current locale's multibyte text as wide text; false when it does not convert.
bool Widen(const char* text, std::wstring& wide)
{
    std::mbstate_t state{};
    const char* source = text;
    // The first pass just measures, without the terminator; -1 reports bytes that are invalid in
    // this locale.
    std::size_t length = std::mbsrtowcs(nullptr, &source, 0, &state);
    if (length == static_cast<std::size_t>(-1))
        return false;
    wide.assign(length, L'\0');
    source = text;
    state = std::mbstate_t{};
    // The limit stops the copy before the terminator, which the wstring already has.
    std::mbsrtowcs(wide.data(), &source, length, &state);
    return true;
}

const wchar_t* Share(const char* text)
{
    std::wstring wide;
    if (!text || !Widen(text, wide))
        return nullptr;
    return KQStringManagerAllocString(wide.c_str());
}

} // namespace

// A default string is the shared empty text, not null.
CKQROString::CKQROString() : m_pszText(KQStringManagerAllocString(L""))
{
}
CKQROString::CKQROString(const wchar_t* text) : m_pszText(KQStringManagerAllocString(text))
{
}
CKQROString::CKQROString(const char* text) : m_pszText(Share(text))
{
}
CKQROString::CKQROString(const CKQROString& other) : m_pszText(KQStringManagerAllocString(other.m_pszText))
{
}
CKQROString::CKQROString(HINSTANCE instance, UINT id) : m_pszText(KQStringManagerAllocString(instance, id))
{
}

CKQROString::~CKQROString()
{
    // The manager ignores pointers that are not a block's own text, so the member must hold
    // exactly what the manager returned.
    KQStringManagerReleaseString(m_pszText);
    m_pszText = nullptr;
}

CKQROString& CKQROString::operator=(const CKQROString& other)
{
    return *this = other.m_pszText;
}

CKQROString& CKQROString::operator=(const wchar_t* text)
{
    if (text != m_pszText) {
        // Taken before the old text goes, which may be the last holder of an equal text.
        const wchar_t* shared = KQStringManagerAllocString(text);
        KQStringManagerReleaseString(m_pszText);
        m_pszText = shared;
    }
    return *this;
}

CKQROString& CKQROString::operator=(const char* text)
{
    // Null or unconvertible text makes the string null; the old text is not kept.
    const wchar_t* shared = Share(text);
    KQStringManagerReleaseString(m_pszText);
    m_pszText = shared;
    return *this;
}

int CKQROString::GetLength() const
{
    return m_pszText ? static_cast<int>(std::wcslen(m_pszText)) : 0;
}

bool CKQROString::operator==(const wchar_t* text) const
{
    // Null equals null alone, never the empty text.
    if (!m_pszText || !text)
        return m_pszText == text;
    return m_pszText == text || std::wcscmp(m_pszText, text) == 0;
}

bool CKQROString::operator==(const char* text) const
{
    std::wstring wide;
    // Text that does not convert equals nothing, not even a null string.
    if (!text || !Widen(text, wide))
        return m_pszText == nullptr && text == nullptr;
    return *this == wide.c_str();
}

const wchar_t* CKQROString::LoadStringW(HINSTANCE instance, UINT id)
{
    // An id that yields no text leaves the string null.
    const wchar_t* shared = KQStringManagerAllocString(instance, id);
    KQStringManagerReleaseString(m_pszText);
    m_pszText = shared;
    return m_pszText;
}
