#include "corbel/guid_filter.h"

#include <corbel/object_identity.h>

#include <platform/guid.h>

#include <string_view>

namespace {

CGUIDFilter::Token MakeFilterToken(DWORD kind, const GUID& id = GUID_NULL)
{
    CGUIDFilter::Token t;
    t.kind = kind;
    t.id = id;
    return t;
}

bool FilterContains(const GUID* families, DWORD count, const GUID& id)
{
    for (DWORD i = 0; i < count; ++i)
        if (families[i] == id)
            return true;
    return false;
}

// Evaluates the tokens [first, last) as one expression or group: `value`
// receives its value and `hasOperand` whether it held any operand.
HRESULT EvaluateFilter(const std::vector<CGUIDFilter::Token>& tokens, std::size_t first, std::size_t last,
                       const GUID* families, DWORD count, bool& value, bool& hasOperand)
{
    value = true;
    hasOperand = false;
    DWORD pending = 0;
    DWORD lastOperator = 0;
    bool negate = false;
    for (std::size_t i = first; i < last; ++i) {
        const CGUIDFilter::Token& t = tokens[i];
        bool operand = false;
        switch (t.kind) {
        case CGUIDFilter::Identifier: operand = FilterContains(families, count, t.id); break;
        case CGUIDFilter::Not:
            // A run of "!" negates the next operand once.
            negate = true;
            continue;
        case CGUIDFilter::And:
        case CGUIDFilter::Or:
            if (!hasOperand)
                return E_INVALIDARG;
            pending = lastOperator = t.kind;
            continue;
        case CGUIDFilter::Open: {
            std::size_t close = i + 1;
            int depth = 1;
            for (; close < last; ++close) {
                if (tokens[close].kind == CGUIDFilter::Open)
                    ++depth;
                else if (tokens[close].kind == CGUIDFilter::Close && --depth == 0)
                    break;
            }
            if (close >= last)
                return E_INVALIDARG;
            bool groupHasOperand = false;
            if (HRESULT hr = EvaluateFilter(tokens, i + 1, close, families, count, operand, groupHasOperand);
                FAILED(hr))
                return hr;
            i = close;
            if (!groupHasOperand)
                continue;
            break;
        }
        case CGUIDFilter::Close: return E_INVALIDARG; // a group consumes its own ")"
        default: return S_OK;                         // the end
        }
        if (negate)
            operand = !operand;
        negate = false;
        // Two operands without an operator between them combine by the last one seen.
        const DWORD op = pending ? pending : lastOperator;
        if (!hasOperand || op == 0)
            value = operand;
        else if (op == CGUIDFilter::And)
            value = value && operand;
        else
            value = value || operand;
        pending = 0;
        hasOperand = true;
    }
    return S_OK;
}

void AppendFilterText(std::wstring& text, const CGUIDFilter::Token& t)
{
    switch (t.kind) {
    case CGUIDFilter::Identifier: text += platform::GuidToString(t.id); break;
    case CGUIDFilter::And: text += L'&'; break;
    case CGUIDFilter::Or: text += L'|'; break;
    case CGUIDFilter::Not: text += L'!'; break;
    case CGUIDFilter::Open: text += L'('; break;
    case CGUIDFilter::Close: text += L')'; break;
    default: break;
    }
}

} // namespace

CGUIDFilter::CGUIDFilter(const wchar_t* text)
{
    if (text)
        SetExpression(text);
}

CGUIDFilter::CGUIDFilter(const GUID& family, bool addDefaults)
{
    m_tokens.push_back(MakeFilterToken(Identifier, family));
    if (addDefaults)
        AddDefaultFamilies();
}

CGUIDFilter::CGUIDFilter(const CGUIDFilter& other) : m_tokens(other.m_tokens), m_invalid(other.m_invalid)
{
}

CGUIDFilter& CGUIDFilter::operator=(const CGUIDFilter& other)
{
    if (this != &other) {
        m_tokens = other.m_tokens;
        m_invalid = other.m_invalid;
    }
    return *this;
}

CGUIDFilter& CGUIDFilter::operator=(const GUID& family)
{
    m_tokens.assign(1, MakeFilterToken(Identifier, family));
    m_invalid = false;
    return *this;
}

HRESULT CGUIDFilter::SetExpression(const wchar_t* text)
{
    m_tokens.clear();
    m_invalid = true;
    if (!text)
        return E_INVALIDARG;
    const std::wstring_view view(text);
    for (std::size_t i = 0; i < view.size(); ++i) {
        switch (view[i]) {
        case L' ': break;
        case L'!': m_tokens.push_back(MakeFilterToken(Not)); break;
        case L'&': m_tokens.push_back(MakeFilterToken(And)); break;
        case L'|': m_tokens.push_back(MakeFilterToken(Or)); break;
        case L'(': m_tokens.push_back(MakeFilterToken(Open)); break;
        case L')': m_tokens.push_back(MakeFilterToken(Close)); break;
        case L'{': {
            const std::size_t close = view.find(L'}', i);
            GUID id{};
            if (close == std::wstring_view::npos || !platform::GuidFromString(view.substr(i, close - i + 1), id))
                return E_INVALIDARG;
            m_tokens.push_back(MakeFilterToken(Identifier, id));
            i = close;
            break;
        }
        default: return E_INVALIDARG;
        }
    }
    m_invalid = false;
    return S_OK;
}

HRESULT CGUIDFilter::GetFilterAsString(BSTR* text)
{
    if (!text)
        return E_POINTER;
    std::wstring joined;
    for (const CGUIDFilter::Token& t : m_tokens)
        AppendFilterText(joined, t);
    *text = SysAllocStringLen(joined.data(), static_cast<UINT>(joined.size()));
    return *text ? S_OK : E_OUTOFMEMORY;
}

CGUIDFilter::operator const wchar_t*()
{
    m_text.clear();
    for (const CGUIDFilter::Token& t : m_tokens)
        AppendFilterText(m_text, t);
    return m_text.c_str();
}

HRESULT CGUIDFilter::AddDefaultFamilies()
{
    if (m_tokens.size() > 1) {
        m_tokens.insert(m_tokens.begin(), MakeFilterToken(Open));
        m_tokens.push_back(MakeFilterToken(Close));
    }
    m_tokens.push_back(MakeFilterToken(And));
    m_tokens.push_back(MakeFilterToken(Open));
    m_tokens.push_back(MakeFilterToken(Identifier, KQ_DEFAULT_FAMILY_1));
    m_tokens.push_back(MakeFilterToken(Or));
    m_tokens.push_back(MakeFilterToken(Identifier, KQ_DEFAULT_FAMILY_2));
    m_tokens.push_back(MakeFilterToken(Close));
    return S_OK;
}

void CGUIDFilter::Combine(DWORD op, const CGUIDFilter& other)
{
    if (m_tokens.empty())
        return;
    // Copied first: the other filter may be this one.
    const std::vector<CGUIDFilter::Token> theirs = other.m_tokens;
    m_tokens.push_back(MakeFilterToken(op));
    if (theirs.size() > 1)
        m_tokens.push_back(MakeFilterToken(Open));
    m_tokens.insert(m_tokens.end(), theirs.begin(), theirs.end());
    if (theirs.size() > 1)
        m_tokens.push_back(MakeFilterToken(Close));
}

CGUIDFilter& CGUIDFilter::operator|=(const CGUIDFilter& other)
{
    Combine(Or, other);
    return *this;
}

CGUIDFilter& CGUIDFilter::operator&=(const CGUIDFilter& other)
{
    Combine(And, other);
    return *this;
}

CGUIDFilter CGUIDFilter::operator|(const CGUIDFilter& other) const
{
    CGUIDFilter result(*this);
    result |= other;
    return result;
}

CGUIDFilter CGUIDFilter::operator&(const CGUIDFilter& other) const
{
    CGUIDFilter result(*this);
    result &= other;
    return result;
}

CGUIDFilter CGUIDFilter::operator!() const
{
    CGUIDFilter result;
    if (m_tokens.empty())
        return result;
    result.m_tokens.push_back(MakeFilterToken(Not));
    if (m_tokens.size() > 1)
        result.m_tokens.push_back(MakeFilterToken(Open));
    result.m_tokens.insert(result.m_tokens.end(), m_tokens.begin(), m_tokens.end());
    if (m_tokens.size() > 1)
        result.m_tokens.push_back(MakeFilterToken(Close));
    result.m_invalid = m_invalid;
    return result;
}

HRESULT CGUIDFilter::IsAccepted(const GUID* families, DWORD count) const
{
    // A text that did not parse refuses to evaluate, even when it left no
    // tokens: it must not pass for the empty filter, which accepts everything.
    if (m_invalid)
        return E_INVALIDARG;
    if (m_tokens.empty())
        return S_OK;
    if (count == 0)
        return S_FALSE;
    if (!families)
        return E_INVALIDARG;
    bool value = false;
    bool hasOperand = false;
    if (HRESULT hr = EvaluateFilter(m_tokens, 0, m_tokens.size(), families, count, value, hasOperand); FAILED(hr))
        return hr;
    return value ? S_OK : S_FALSE;
}

HRESULT CGUIDFilter::IsAccepted(const GUID& object) const
{
    IKQFamiliesManager* manager = nullptr;
    if (HRESULT hr = KQGetFamiliesManager(&manager); FAILED(hr))
        return hr;
    DWORD count = 0;
    HRESULT hr = manager->GetObjectFamilies(object, nullptr, &count);
    std::vector<GUID> families;
    if (SUCCEEDED(hr)) {
        families.resize(count);
        hr = manager->GetObjectFamilies(object, families.data(), &count);
    }
    manager->Release();
    if (FAILED(hr))
        return hr;
    families.resize(count < families.size() ? count : families.size());
    return IsAccepted(families.data(), static_cast<DWORD>(families.size()));
}
