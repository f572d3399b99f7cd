// The simple parser object: tokenizer, token cursor, attachments (site,
// suppliers, symbol table), expressions, item blocks and error reports.
#pragma once

#include "module_lock.h"

#include <corbel/simple_parser.h>
#include <platform/simple_object.h>

#include <memory>
#include <string>
#include <vector>

namespace dovrik {

struct tagParserToken {
    const wchar_t* start;
    LONG kind; // 1 one character, 2 name, 3 string literal, 6 number
    LONG offset;
    LONG length; // a string token covers its opening quote, not its closing one
    LONG line;
};

// Reads hexadecimal digits as an unsigned 32-bit number, saturating as the C
// library's reader does; `*used` is the count of digits read.
ULONG ReadHexDigits(const wchar_t* text, const wchar_t* end, LONG* used);

class CSimpleParser final : public platform::SimpleObject<ISimpleParser, IID_ISimpleParser> {
public:
    CSimpleParser();
    ~CSimpleParser();
    CSimpleParser(const CSimpleParser&) = delete;
    CSimpleParser& operator=(const CSimpleParser&) = delete;
    // Second construction step: the parser's first symbol table.
    HRESULT FinalConstruct();

    STDMETHODIMP SetText(IUnknown* site, const wchar_t* text, LONG length) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP GetToken(BSTR* token, BOOL advance) override;
    STDMETHODIMP GetTokenText(wchar_t* buffer, LONG size, BOOL advance) override;
    STDMETHODIMP MatchText(const wchar_t* text, BOOL advance) override;
    STDMETHODIMP MatchOneOf(const wchar_t* const* texts, LONG* index, BOOL advance) override;
    STDMETHODIMP MatchChar(wchar_t character, BOOL advance) override;
    STDMETHODIMP Skip() override;
    STDMETHODIMP Evaluate(VARIANT* value) override;
    STDMETHODIMP ResetSuppliers() override;
    STDMETHODIMP Reserved1(LONG argument) override;
    STDMETHODIMP HasMoreTokens() override;
    STDMETHODIMP PushPosition() override;
    STDMETHODIMP PopPosition() override;
    STDMETHODIMP GetErrorLocation(tagParserErrorInfo* info) override;
    STDMETHODIMP Reserved2(LONG argument) override;
    STDMETHODIMP EvaluateOperand(VARIANT* value, BOOL advance) override;
    STDMETHODIMP ParseItems(IUnknown* handler, BYTE* record, const tagParserItem* items) override;
    STDMETHODIMP InitItems(BYTE* record, const tagParserItem* items) override;
    STDMETHODIMP ClearItems(BYTE* record, const tagParserItem* items) override;
    STDMETHODIMP ReportError(LONG severity, LONG code, const wchar_t* message) override;
    STDMETHODIMP SetFlags(LONG mask, LONG value) override;
    STDMETHODIMP AddSupplier(IUnknown* supplier) override;
    STDMETHODIMP RemoveSupplier(IUnknown* supplier) override;
    STDMETHODIMP SetSite(IUnknown* site) override;
    STDMETHODIMP GetSite(IUnknown** site) override;
    STDMETHODIMP CreateSymbolTable(IParserSymTable** table) override;
    STDMETHODIMP GetSymbolTable(IParserSymTable** table) override;
    STDMETHODIMP SetSymbolTable(IParserSymTable* table) override;

    // The first supplier that knows the name evaluates it; E_ABORT when none does.
    HRESULT ApplySupplier(const wchar_t* name, VARIANT* operand, VARIANT* result);

    // Evaluations nest (parentheses, signs, the right side of "+") no deeper
    // than this, so a hostile text cannot exhaust the stack.
    static constexpr int kMaxNesting = 200;

private:
    static constexpr int kStates = 9;
    using Row = LONG[kStates];

    void ApplyQuoteRule();
    void Tokenize(LONG length);
    LONG SkipComment(LONG at, LONG length, LONG* line) const;
    // Length and value of the escape whose backslash is at `at`.
    LONG Escape(const wchar_t* at, const wchar_t* end, wchar_t* value) const;
    std::wstring TokenText(const tagParserToken& token) const;
    LONG AdvanceTokens(LONG count);
    LONG AdvanceChars(LONG count);
    const tagParserToken* Current() const;
    IParserSite* QuerySite(IUnknown* object) const;

    // Expression steps.
    HRESULT EvaluateTerm(VARIANT* value);
    HRESULT ProductLoop(VARIANT* running);
    HRESULT Report(LONG code, const wchar_t* message);
    // E_FAIL, reported, once evaluations nest deeper than allowed.
    HRESULT CheckNesting();
    HRESULT NameValue(const std::wstring& name, const tagParserToken* token, VARTYPE type, VARIANT* value);

    ScriptingModuleLock m_moduleLock;
    LONG m_length = 0;
    std::vector<LONG> m_positions;
    LONG m_flags = 0;
    Row m_table[256];
    std::unique_ptr<wchar_t[]> m_text;
    std::vector<IParserSupplier*> m_suppliers;
    IUnknown* m_site = nullptr;
    IParserSymTable* m_symbols = nullptr;
    LONG m_cursor = 0;
    std::vector<tagParserToken> m_tokens;
    int m_nesting = 0;
};

} // namespace dovrik
