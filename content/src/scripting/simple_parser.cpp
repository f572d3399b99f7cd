#include "simple_parser.h"

#include "parse_sym_table.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <new>

namespace dovrik {

namespace {

// Tokenizer states; a token's kind is the state that opened it.
constexpr LONG kBetween = 0;
constexpr LONG kSingle = 1;
constexpr LONG kName = 2;
constexpr LONG kString = 3;
constexpr LONG kEscape = 4;
constexpr LONG kNumber = 6;
constexpr LONG kExponent = 7;
constexpr LONG kHex = 8;

bool IsHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

} // namespace

ULONG ReadHexDigits(const wchar_t* text, const wchar_t* end, LONG* used)
{
    unsigned long long value = 0;
    const wchar_t* at = text;
    for (; at < end && IsHexDigit(*at); ++at) {
        wchar_t c = *at;
        unsigned digit = c <= L'9' ? c - L'0' : (std::towlower(static_cast<wint_t>(c)) - L'a' + 10);
        value = std::min<unsigned long long>(value * 16 + digit, 0xFFFFFFFFull + 1);
    }
    *used = static_cast<LONG>(at - text);
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(value);
}

CSimpleParser::CSimpleParser()
{
    for (Row& row : m_table)
        std::fill(std::begin(row), std::end(row), 0);
    // Character 255 stays all 0: it separates tokens and ends a string.
    for (int c = 0; c < 255; ++c) {
        m_table[c][kBetween] = kSingle;
        m_table[c][kSingle] = kSingle;
        m_table[c][kString] = kString;
    }
    m_table[L'\\'][kString] = kEscape;
    for (int c : {L' ', L'\r', L'\n', L'\t', L'\b'})
        m_table[c][kBetween] = m_table[c][kSingle] = m_table[c][kName] = kBetween;
    for (int c = 0; c < 26; ++c) {
        for (int letter : {L'A' + c, L'a' + c}) {
            m_table[letter][kBetween] = kName;
            m_table[letter][kName] = kName;
            m_table[letter][kNumber] = m_table[letter][kExponent] = m_table[letter][kHex] = kNumber;
        }
    }
    for (int c = L'0'; c <= L'9'; ++c) {
        m_table[c][kBetween] = kNumber;
        m_table[c][kName] = kName;
        m_table[c][kNumber] = kNumber;
        m_table[c][kExponent] = kNumber;
        m_table[c][kHex] = kHex;
    }
    for (int c = 0; c < 6; ++c) {
        for (int letter : {L'A' + c, L'a' + c}) {
            m_table[letter][kNumber] = kNumber;
            m_table[letter][kHex] = kHex;
        }
    }
    m_table[L'.'][kBetween] = kNumber;
    m_table[L'.'][kNumber] = kNumber;
    m_table[L'-'][kExponent] = kNumber;
    m_table[L'+'][kExponent] = kNumber;
    m_table[L'_'][kBetween] = kName;
    m_table[L'_'][kName] = kName;
    m_table[L'x'][kNumber] = kHex;
    m_table[L'E'][kNumber] = kExponent;
    m_table[L'e'][kNumber] = kExponent;
    ApplyQuoteRule();
}

CSimpleParser::~CSimpleParser()
{
    for (IParserSupplier* supplier : m_suppliers)
        supplier->Release();
    if (m_symbols)
        m_symbols->Release();
    if (m_site)
        m_site->Release();
}

HRESULT CSimpleParser::FinalConstruct()
{
    return CreateSymbolTable(&m_symbols);
}

void CSimpleParser::ApplyQuoteRule()
{
    if (m_flags & PARSER_NO_STRINGS) {
        m_table[L'"'][kBetween] = kSingle;
    } else {
        m_table[L'"'][kBetween] = kString;
        m_table[L'"'][kString] = kBetween;
    }
}

STDMETHODIMP CSimpleParser::SetText(IUnknown* site, const wchar_t* text, LONG length)
{
    m_tokens.clear();
    SetSite(site);
    m_text.reset();
    m_length = 0;
    m_cursor = 0;
    if (!text)
        return S_OK;
    if (length < 0)
        return E_INVALIDARG;
    m_text.reset(new (std::nothrow) wchar_t[static_cast<size_t>(length) + 2]);
    if (!m_text)
        return E_OUTOFMEMORY;
    std::copy(text, text + length, m_text.get());
    m_text[length] = m_text[length + 1] = L'\0';
    m_length = length;
    Tokenize(length);
    return Reset();
}

LONG CSimpleParser::Escape(const wchar_t* at, const wchar_t* end, wchar_t* value) const
{
    if (m_flags & PARSER_NO_ESCAPES) {
        *value = L'\\';
        return 1;
    }
    if (at + 1 >= end) {
        *value = L'\\';
        return 1; // a backslash that ends the text escapes nothing
    }
    *value = at[1];
    if (at[1] != L'x')
        return 2;
    LONG used = 0;
    *value = static_cast<wchar_t>(ReadHexDigits(at + 2, end, &used) & 0xFFFF);
    return 2 + used;
}

LONG CSimpleParser::SkipComment(LONG at, LONG length, LONG* line) const
{
    const wchar_t* text = m_text.get();
    if (text[at + 1] == L'*') {
        // Block comment, nested; the search for its end starts at the "*".
        int depth = 1;
        LONG j = at + 1;
        while (j < length) {
            wchar_t c = text[j];
            if (c == L'\n')
                ++*line;
            if (c == L'*' && j + 1 < length && text[j + 1] == L'/') {
                if (--depth == 0)
                    return j + 1;
                j += 2;
                continue;
            }
            if (c == L'/' && j + 1 < length && text[j + 1] == L'*') {
                ++depth;
                ++j;
                continue;
            }
            ++j;
        }
        return length - 1;
    }
    LONG j = at + 1;
    while (j < length && text[j] != L'\n')
        ++j;
    ++*line;
    return std::min(j, length - 1);
}

void CSimpleParser::Tokenize(LONG length)
{
    const wchar_t* text = m_text.get();
    length = static_cast<LONG>(std::find(text, text + length, L'\0') - text);
    LONG state = kBetween;
    LONG line = 0;
    bool open = false;
    tagParserToken token{};
    auto close = [&](LONG end) {
        token.length = end - token.offset;
        m_tokens.push_back(token);
        open = false;
    };
    for (LONG i = 0; i < length; ++i) {
        wchar_t c = text[i];
        if (static_cast<ULONG>(c) > 255)
            continue;
        if (c == L'\n')
            ++line;
        if (state == kBetween && (c == L'#' || (c == L'/' && (text[i + 1] == L'*' || text[i + 1] == L'/')))) {
            i = SkipComment(i, length, &line);
            continue;
        }
        if (c == L'\\') {
            wchar_t ignored;
            i += Escape(text + i, text + length, &ignored) - 1;
            continue;
        }
        LONG next = m_table[c][state];
        if (next == state)
            continue;
        if (next == kBetween) {
            if (open)
                close(i);
            // A character that ends one token and would open another is read
            // again between tokens; a string's closing quote is its own end.
            if (state != kBetween && state != kString && m_table[c][kBetween] != kBetween)
                --i;
            state = kBetween;
            continue;
        }
        if (!open) {
            token = tagParserToken{text + i, next, i, 0, line};
            open = true;
        }
        if (next == kSingle) {
            close(i + 1);
            state = kBetween;
        } else {
            state = next;
        }
    }
    if (open)
        close(length);
}

STDMETHODIMP CSimpleParser::Reset()
{
    m_cursor = 0;
    return m_tokens.empty() ? S_FALSE : S_OK;
}

const tagParserToken* CSimpleParser::Current() const
{
    if (m_cursor < 0 || static_cast<size_t>(m_cursor) >= m_tokens.size())
        return nullptr;
    return &m_tokens[static_cast<size_t>(m_cursor)];
}

std::wstring CSimpleParser::TokenText(const tagParserToken& token) const
{
    const wchar_t* begin = token.start;
    const wchar_t* end = token.start + token.length;
    if (token.kind == kString)
        ++begin;
    if (m_flags & PARSER_NO_ESCAPES)
        return std::wstring(begin, end);
    std::wstring out;
    out.reserve(static_cast<size_t>(end - begin));
    for (const wchar_t* at = begin; at < end;) {
        if (*at != L'\\') {
            out.push_back(*at++);
            continue;
        }
        wchar_t value;
        at += Escape(at, end, &value);
        out.push_back(value);
    }
    return out;
}

LONG CSimpleParser::AdvanceTokens(LONG count)
{
    if (!Current())
        return 0;
    LONG left = static_cast<LONG>(m_tokens.size()) - m_cursor;
    LONG moved = std::min(count, left);
    m_cursor += moved;
    return moved;
}

LONG CSimpleParser::AdvanceChars(LONG count)
{
    LONG moved = 0;
    while (const tagParserToken* token = Current()) {
        ++m_cursor;
        ++moved;
        if (token->length >= count)
            break;
        count -= token->length;
    }
    return moved;
}

STDMETHODIMP CSimpleParser::GetToken(BSTR* token, BOOL advance)
{
    const tagParserToken* current = Current();
    if (!current)
        return E_FAIL;
    if (token) {
        std::wstring text = TokenText(*current);
        *token = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!*token)
            return E_OUTOFMEMORY;
    }
    if (advance)
        AdvanceTokens(1);
    return S_OK;
}

STDMETHODIMP CSimpleParser::GetTokenText(wchar_t* buffer, LONG size, BOOL advance)
{
    if (!buffer || size <= 0)
        return E_POINTER;
    buffer[0] = L'\0';
    const tagParserToken* current = Current();
    if (!current)
        return E_FAIL;
    if (current->length >= size)
        return E_UNEXPECTED;
    std::wstring text = TokenText(*current);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    if (advance)
        AdvanceTokens(1);
    return S_OK;
}

STDMETHODIMP CSimpleParser::MatchText(const wchar_t* text, BOOL advance)
{
    if (!text)
        return E_POINTER;
    const tagParserToken* current = Current();
    if (!current)
        return S_FALSE;
    LONG n = static_cast<LONG>(std::wcslen(text));
    if (n < current->length || n > m_length - current->offset)
        return S_FALSE;
    for (LONG i = 0; i < n; ++i) {
        if (std::towlower(static_cast<wint_t>(current->start[i])) != std::towlower(static_cast<wint_t>(text[i])))
            return S_FALSE;
    }
    if (advance)
        AdvanceChars(n);
    return S_OK;
}

STDMETHODIMP CSimpleParser::MatchOneOf(const wchar_t* const* texts, LONG* index, BOOL advance)
{
    if (!texts || !index)
        return E_POINTER;
    *index = -1;
    for (LONG i = 0; texts[i]; ++i) {
        HRESULT hr = MatchText(texts[i], advance);
        if (hr == S_OK) {
            *index = i;
            return S_OK;
        }
        if (FAILED(hr))
            return hr;
    }
    return S_FALSE;
}

STDMETHODIMP CSimpleParser::MatchChar(wchar_t character, BOOL advance)
{
    const tagParserToken* current = Current();
    if (!current || current->start[0] != character)
        return S_FALSE;
    if (advance)
        AdvanceTokens(1);
    return S_OK;
}

STDMETHODIMP CSimpleParser::Skip()
{
    return AdvanceTokens(1) ? S_OK : E_FAIL;
}

STDMETHODIMP CSimpleParser::ResetSuppliers()
{
    for (IParserSupplier* supplier : m_suppliers)
        supplier->ResetSupplier(0);
    return S_OK;
}

STDMETHODIMP CSimpleParser::Reserved1(LONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSimpleParser::HasMoreTokens()
{
    return Current() ? 1 : 0;
}

STDMETHODIMP CSimpleParser::PushPosition()
{
    m_positions.push_back(m_cursor);
    return S_OK;
}

STDMETHODIMP CSimpleParser::PopPosition()
{
    if (m_positions.empty())
        return E_FAIL;
    m_cursor = m_positions.back();
    m_positions.pop_back();
    return S_OK;
}

STDMETHODIMP CSimpleParser::GetErrorLocation(tagParserErrorInfo* info)
{
    if (!info)
        return E_POINTER;
    *info = tagParserErrorInfo{};
    const tagParserToken* current = Current();
    info->line = current ? current->line : 0;
    info->text = m_text.get();
    info->textLength = m_length;
    info->offset = current ? current->offset : 0;
    return current ? 1 : 0;
}

STDMETHODIMP CSimpleParser::Reserved2(LONG)
{
    return S_OK;
}

namespace {

// Each value item's VARIANT in the record, emptied and zero-filled; `clear`
// frees what it held first.
HRESULT ResetItemFields(BYTE* record, const tagParserItem* items, bool clear)
{
    if (!record || !items)
        return E_POINTER;
    for (; items->name; ++items) {
        if (items->offset == PARSER_ITEM_CUSTOM)
            continue;
        auto* field = reinterpret_cast<VARIANT*>(record + items->offset);
        if (clear)
            VariantClear(field);
        *field = VARIANT{};
        VariantInit(field);
    }
    return S_OK;
}

} // namespace

STDMETHODIMP CSimpleParser::InitItems(BYTE* record, const tagParserItem* items)
{
    return ResetItemFields(record, items, false);
}

STDMETHODIMP CSimpleParser::ClearItems(BYTE* record, const tagParserItem* items)
{
    return ResetItemFields(record, items, true);
}

STDMETHODIMP CSimpleParser::SetFlags(LONG mask, LONG value)
{
    m_flags = (m_flags & ~mask) | value;
    ApplyQuoteRule();
    return S_OK;
}

STDMETHODIMP CSimpleParser::AddSupplier(IUnknown* supplier)
{
    if (!supplier)
        return E_POINTER;
    IParserSupplier* face = nullptr;
    HRESULT hr = supplier->QueryInterface(IID_IParserSupplier, reinterpret_cast<void**>(&face));
    if (FAILED(hr))
        return hr;
    if (std::find(m_suppliers.begin(), m_suppliers.end(), face) != m_suppliers.end()) {
        face->Release();
        return S_FALSE;
    }
    m_suppliers.push_back(face);
    return S_OK;
}

STDMETHODIMP CSimpleParser::RemoveSupplier(IUnknown* supplier)
{
    if (!supplier)
        return E_POINTER;
    IParserSupplier* face = nullptr;
    HRESULT hr = supplier->QueryInterface(IID_IParserSupplier, reinterpret_cast<void**>(&face));
    if (FAILED(hr))
        return hr;
    auto found = std::find(m_suppliers.begin(), m_suppliers.end(), face);
    hr = S_FALSE;
    if (found != m_suppliers.end()) {
        (*found)->Release();
        m_suppliers.erase(found);
        hr = S_OK;
    }
    face->Release();
    return hr;
}

STDMETHODIMP CSimpleParser::SetSite(IUnknown* site)
{
    if (site)
        site->AddRef();
    if (m_site)
        m_site->Release();
    m_site = site;
    return S_OK;
}

STDMETHODIMP CSimpleParser::GetSite(IUnknown** site)
{
    if (!site)
        return E_POINTER;
    *site = m_site;
    if (m_site)
        m_site->AddRef();
    return S_OK;
}

STDMETHODIMP CSimpleParser::CreateSymbolTable(IParserSymTable** table)
{
    if (!table)
        return E_POINTER;
    *table = CParseSymTable::Create();
    return *table ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CSimpleParser::GetSymbolTable(IParserSymTable** table)
{
    if (!table)
        return E_POINTER;
    *table = m_symbols;
    if (m_symbols)
        m_symbols->AddRef();
    return S_OK;
}

STDMETHODIMP CSimpleParser::SetSymbolTable(IParserSymTable* table)
{
    if (table)
        table->AddRef();
    if (m_symbols)
        m_symbols->Release();
    m_symbols = table;
    return S_OK;
}

IParserSite* CSimpleParser::QuerySite(IUnknown* object) const
{
    IParserSite* site = nullptr;
    if (object && FAILED(object->QueryInterface(IID_IParserSite, reinterpret_cast<void**>(&site))))
        site = nullptr;
    return site;
}

HRESULT CSimpleParser::ApplySupplier(const wchar_t* name, VARIANT* operand, VARIANT* result)
{
    for (IParserSupplier* supplier : m_suppliers) {
        if (supplier->IsSymbol(name) == S_OK)
            return supplier->EvaluateSymbol(this, name, operand, result);
    }
    return E_ABORT;
}

} // namespace dovrik
