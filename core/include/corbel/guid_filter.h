// A boolean expression over family identifiers ("objects of family A or B,
// but not of C") that lists, menus and inspectors use to decide which objects
// they offer: an object is accepted when the expression is true for the set
// of families it belongs to.
//
// Text form: identifiers in registry form with braces and the operators "&",
// "|", "!", "(" and ")", spaces between them ignored. "&" and "|" have equal
// rank and combine from left to right, so A|B&C means (A|B)&C.
#pragma once

#include <platform/com.h>

#include <string>
#include <vector>

// {183E3834-D79D-11D0-A7AE-00A0C9068107}
DEFINE_GUID(KQ_DEFAULT_FAMILY_1, 0x183E3834, 0xD79D, 0x11D0, 0xA7, 0xAE, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x07);
// {0BC5A2F0-5C49-11CF-A04A-00A02418CFB9}
DEFINE_GUID(KQ_DEFAULT_FAMILY_2, 0x0BC5A2F0, 0x5C49, 0x11CF, 0xA0, 0x4A, 0x00, 0xA0, 0x24, 0x18, 0xCF, 0xB9);

class CGUIDFilter {
public:
    enum TokenKind : DWORD { End = 1, Identifier = 2, And = 3, Or = 4, Not = 5, Open = 6, Close = 7 };
    struct Token {
        DWORD kind = End;
        GUID id{}; // for Identifier
    };

    // The empty filter accepts every set of families.
    CGUIDFilter() = default;
    // Parses the text; a text that does not parse leaves an invalid filter.
    explicit CGUIDFilter(const wchar_t* text);
    explicit CGUIDFilter(wchar_t* text) : CGUIDFilter(static_cast<const wchar_t*>(text)) {}
    // The single family, restricted to the default families when asked.
    CGUIDFilter(const GUID& family, bool addDefaults);
    CGUIDFilter(const CGUIDFilter& other);
    CGUIDFilter& operator=(const CGUIDFilter& other);
    CGUIDFilter& operator=(const GUID& family);
    virtual ~CGUIDFilter() = default;

    // S_OK, or E_INVALIDARG for a character outside the text form or an
    // identifier that does not convert; the filter then stays invalid.
    // Parentheses and operator placement are checked when evaluating.
    HRESULT SetExpression(const wchar_t* text);
    // The expression without spaces; E_POINTER for a null output.
    HRESULT GetFilterAsString(BSTR* text);
    // The same text, kept by the filter until the next conversion.
    operator const wchar_t*();

    // Restricts the filter to objects of the default families: X becomes
    // X&(D1|D2), a longer expression is put in parentheses first.
    HRESULT AddDefaultFamilies();

    // An empty filter stays empty: the other filter is not taken over.
    CGUIDFilter& operator|=(const CGUIDFilter& other);
    CGUIDFilter& operator&=(const CGUIDFilter& other);
    CGUIDFilter operator|(const CGUIDFilter& other) const;
    CGUIDFilter operator&(const CGUIDFilter& other) const;
    CGUIDFilter operator!() const;

    // S_OK when the expression is true for the families, S_FALSE when false
    // (always for an empty set unless the filter is empty), E_INVALIDARG for
    // an invalid or malformed expression.
    HRESULT IsAccepted(const GUID* families, DWORD count) const;
    // The same for the families the families manager gives the object class;
    // its failures are returned.
    HRESULT IsAccepted(const GUID& object) const;

    const std::vector<Token>& Tokens() const { return m_tokens; }
    bool IsInvalid() const { return m_invalid; }

private:
    void Combine(DWORD op, const CGUIDFilter& other);

    std::vector<Token> m_tokens;
    bool m_invalid = false;
    std::wstring m_text;
};
