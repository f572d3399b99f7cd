// The simple parser: a tokenizer with a cursor over a short text, an
// evaluator of numeric and string expressions with a symbol table, unit
// suppliers and a site that resolves names and hears of errors, and item
// blocks that fill VARIANT fields of a caller's record.
#pragma once

#include <platform/com.h>
#include <platform/variant.h>

// {13D044EB-35DE-11D2-BC72-00A0C982CE5D}
DEFINE_GUID(CLSID_SimpleParser, 0x13D044EB, 0x35DE, 0x11D2, 0xBC, 0x72, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
// {24810491-56FF-11D2-BF23-00A0C982CE5D}
DEFINE_GUID(IID_ISimpleParser, 0x24810491, 0x56FF, 0x11D2, 0xBF, 0x23, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
// {24810492-56FF-11D2-BF23-00A0C982CE5D}
DEFINE_GUID(IID_IParserSite, 0x24810492, 0x56FF, 0x11D2, 0xBF, 0x23, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
// {2E42097C-8EB6-11D2-BF45-00A0C982CE5D}
DEFINE_GUID(IID_IParserSupplier, 0x2E42097C, 0x8EB6, 0x11D2, 0xBF, 0x45, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
// {C1D306AA-1DC7-11D3-BF48-00A0C982CE5D}
DEFINE_GUID(IID_IParserSymTable, 0xC1D306AA, 0x1DC7, 0x11D3, 0xBF, 0x48, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);

// Flags of SetFlags.
constexpr LONG PARSER_NO_ESCAPES = 1;
constexpr LONG PARSER_NO_STRINGS = 2;

// Where an error lies and how the parser recovers from it.
struct tagParserErrorInfo {
    LONG line;     // 0-based line of the current token
    LONG severity; // 4 for every error the parser reports
    const wchar_t* message;
    const wchar_t* fileName; // null from the parser; a site may set it
    const wchar_t* text;     // the parser's text copy
    LONG textLength;
    LONG offset; // of the current token in the text
    LONG code;   // 1 skip to the next ";", 2 or more skip the rest
};

// One row of an item table; the table ends with a row whose name is null.
struct tagParserItem {
    VARTYPE type;
    const wchar_t* name;
    LONG offset; // byte offset of the item's VARIANT in the record; -1: parsed by the site
    LONG parameter;
};
constexpr LONG PARSER_ITEM_CUSTOM = -1;

struct IParserSymTable : IUnknown {
    STDMETHOD(SetSymbol)(const wchar_t* name, const VARIANT* value, BOOL replace) PURE;
    STDMETHOD(RemoveSymbol)(const wchar_t* name) PURE;
    STDMETHOD(RemoveAll)() PURE;
    STDMETHOD(Clone)(IParserSymTable** clone) PURE;
    STDMETHOD(GetSymbol)(const wchar_t* name, VARIANT* value) PURE;

protected:
    ~IParserSymTable() = default;
};

struct ISimpleParser : IUnknown {
    STDMETHOD(SetText)(IUnknown* site, const wchar_t* text, LONG length) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(GetToken)(BSTR* token, BOOL advance) PURE;
    STDMETHOD(GetTokenText)(wchar_t* buffer, LONG size, BOOL advance) PURE;
    STDMETHOD(MatchText)(const wchar_t* text, BOOL advance) PURE;
    STDMETHOD(MatchOneOf)(const wchar_t* const* texts, LONG* index, BOOL advance) PURE;
    STDMETHOD(MatchChar)(wchar_t character, BOOL advance) PURE;
    STDMETHOD(Skip)() PURE;
    STDMETHOD(Evaluate)(VARIANT* value) PURE;
    STDMETHOD(ResetSuppliers)() PURE;
    STDMETHOD(Reserved1)(LONG argument) PURE;
    STDMETHOD(HasMoreTokens)() PURE;
    STDMETHOD(PushPosition)() PURE;
    STDMETHOD(PopPosition)() PURE;
    STDMETHOD(GetErrorLocation)(tagParserErrorInfo* info) PURE;
    STDMETHOD(Reserved2)(LONG argument) PURE;
    STDMETHOD(EvaluateOperand)(VARIANT* value, BOOL advance) PURE;
    STDMETHOD(ParseItems)(IUnknown* handler, BYTE* record, const tagParserItem* items) PURE;
    STDMETHOD(InitItems)(BYTE* record, const tagParserItem* items) PURE;
    STDMETHOD(ClearItems)(BYTE* record, const tagParserItem* items) PURE;
    STDMETHOD(ReportError)(LONG severity, LONG code, const wchar_t* message) PURE;
    STDMETHOD(SetFlags)(LONG mask, LONG value) PURE;
    STDMETHOD(AddSupplier)(IUnknown* supplier) PURE;
    STDMETHOD(RemoveSupplier)(IUnknown* supplier) PURE;
    STDMETHOD(SetSite)(IUnknown* site) PURE;
    STDMETHOD(GetSite)(IUnknown** site) PURE;
    STDMETHOD(CreateSymbolTable)(IParserSymTable** table) PURE;
    STDMETHOD(GetSymbolTable)(IParserSymTable** table) PURE;
    STDMETHOD(SetSymbolTable)(IParserSymTable* table) PURE;

protected:
    ~ISimpleParser() = default;
};

// Symbol suppliers (the unit suppliers): a name after a number converts it.
struct IParserSupplier : IUnknown {
    STDMETHOD(GetSymbolName)(SHORT unit, BSTR* name) PURE;
    STDMETHOD(ResetSupplier)(LONG reserved) PURE;
    STDMETHOD(IsSymbol)(const wchar_t* name) PURE;
    STDMETHOD(EvaluateSymbol)(ISimpleParser* parser, const wchar_t* name, VARIANT* operand, VARIANT* result) PURE;

protected:
    ~IParserSupplier() = default;
};

// Asked on the parser's site whenever it is needed.
struct IParserSite : IUnknown {
    STDMETHOD(ResolveSymbol)(ISimpleParser* parser, const wchar_t* name, VARIANT* value) PURE;
    STDMETHOD(ParseItem)(ISimpleParser* parser, BYTE* record, LONG parameter) PURE;
    // E_NOTIMPL asks the parser to show its error dialog.
    STDMETHOD(OnError)(tagParserErrorInfo* info) PURE;

protected:
    ~IParserSite() = default;
};
