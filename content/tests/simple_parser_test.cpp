// The simple parser: its symbol table, tokenizer and cursor, expressions,
// item blocks and error reports, driven through the served class.
#include <corbel/simple_parser.h>

#include <platform/com.h>
#include <platform/variant.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Exercises the parser through its COM class factory alone, so each test builds a fresh object
// with NewParser and sees just what the public interfaces return. Text goes in through SetText,
// optionally with a site. What comes back is checked as tokens, cursor moves, evaluated variants,
// filled records or the reports a RecordingSite has stored. The site and supplier fakes live on
// the stack and count references without deleting themselves, so a test has to detach them from
// the parser before they go out of scope.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

using platform::ComPtr;

namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so only
// work in void functions.
ComPtr<ISimpleParser> NewParser()
{
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(CLSID_SimpleParser, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<ISimpleParser> parser;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ISimpleParser, parser.put_void()), S_OK);
    return parser;
}

// Owns one VARIANT for a scope: the destructor clears it, so a string received from the parser is
// freed even when an ASSERT leaves the test early.
struct Variant {
    Variant() { VariantInit(&v); }
    // Sets only the type tag. Evaluate takes that tag as the type wanted, so Variant(VT_R8) asks
    // for a double, while a default Variant (VT_EMPTY) accepts whatever type the expression
    // produces.
    explicit Variant(VARTYPE type)
    {
        VariantInit(&v);
        v.vt = type;
    }
    ~Variant() { VariantClear(&v); }
    VARIANT v;
};

Variant Long(LONG value)
{
    Variant out(VT_I4);
    out.v.lVal = value;
    return out;
}

// A site that records every error and resolves the names it is given.
class RecordingSite : public IParserSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // The out pointer is already null here, so a refused interface never leaves the caller
        // with a stale pointer.
        if (riid != IID_IUnknown && riid != IID_IParserSite)
            return E_NOINTERFACE;
        *ppv = static_cast<IParserSite*>(this);
        AddRef();
        return S_OK;
    }
    // The count starts at 1 for the stack object itself and reaching 0 deletes nothing. Anything
    // above 1 is therefore a reference somebody else still holds, which the attachment test reads
    // directly.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP ResolveSymbol(ISimpleParser*, const wchar_t* name, VARIANT* value) override
    {
        // S_FALSE means the name is not known here, and the value is left alone in that case.
        if (std::wstring(name) != L"site_pi")
            return S_FALSE;
        // Releases whatever the caller's variant held before its type and payload are overwritten.
        VariantClear(value);
        value->vt = VT_R8;
        value->dblVal = 3.5;
        return S_OK;
    }
    // Handles a custom item after its name has been read. For "special 1;" Skip passes over the
    // "1" and MatchChar consumes the ";", leaving the cursor ready for the next item.
    STDMETHODIMP ParseItem(ISimpleParser* parser, BYTE*, LONG parameter) override
    {
        customParameter = parameter;
        parser->Skip();
        return parser->MatchChar(L';', TRUE);
    }
    STDMETHODIMP OnError(tagParserErrorInfo* info) override
    {
        // The text is copied into a wstring, so the tests can read it after the call has returned.
        messages.push_back(info->message);
        lines.push_back(info->line);
        offsets.push_back(info->offset);
        // Calls back into the parser while it is still delivering this report, to find out how a
        // nested report is answered.
        if (reenter)
            nestedResult = reenter->ReportError(4, 1, L"nested");
        return S_OK;
    }
    ULONG refs = 1;
    LONG customParameter = 0;
    std::vector<std::wstring> messages;
    std::vector<LONG> lines;
    std::vector<LONG> offsets;
    ISimpleParser* reenter = nullptr;
    // Starts as a code the tests do not expect, so S_FALSE here can only have come from the nested
    // call.
    HRESULT nestedResult = E_UNEXPECTED;
};

// A length supplier that knows "cm" (to metres) and nothing else.
class CentimetreSupplier : public IParserSupplier {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IParserSupplier)
            return E_NOINTERFACE;
        *ppv = static_cast<IParserSupplier*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetSymbolName(SHORT, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP ResetSupplier(LONG) override
    {
        ++resets;
        return S_OK;
    }
    // Unlike the symbol table, this comparison is case-sensitive: "cm" is known and "CM" is not.
    STDMETHODIMP IsSymbol(const wchar_t* name) override { return std::wstring(name) == L"cm" ? S_OK : S_FALSE; }
    // Receives the number written before the unit, so "10 cm" arrives as operand 10 and yields 10
    // / 100 = 0.1.
    STDMETHODIMP EvaluateSymbol(ISimpleParser*, const wchar_t*, VARIANT* operand, VARIANT* result) override
    {
        VARIANT d;
        VariantInit(&d);
        // Converts into a local variant, which keeps the operand unchanged and copies its value
        // out before result is cleared. A failed conversion returns with result untouched.
        HRESULT hr = VariantChangeType(&d, operand, 0, VT_R8);
        if (FAILED(hr))
            return hr;
        VariantClear(result);
        result->vt = VT_R8;
        result->dblVal = d.dblVal / 100.0;
        return S_OK;
    }
    ULONG refs = 1;
    int resets = 0;
};

// Collects tokens until GetToken stops returning S_OK, which is how the end of the text shows. The
// flags are set on every call because callers reuse one parser, and a flag from an earlier case
// would otherwise carry over.
std::vector<std::wstring> Tokens(ISimpleParser* parser, const std::wstring& text, LONG flags = 0)
{
    parser->SetFlags(3, flags);
    parser->SetText(nullptr, text.c_str(), static_cast<LONG>(text.size()));
    std::vector<std::wstring> out;
    BSTR token = nullptr;
    while (parser->GetToken(&token, TRUE) == S_OK) {
        // Takes the length from the BSTR instead of looking for a terminator. Each returned token
        // belongs to the caller and is freed on the next line.
        out.emplace_back(token, SysStringLen(token));
        SysFreeString(token);
    }
    return out;
}

// ---- symbol table

TEST(ParserSymbolTable, NamesIgnoreCaseAndReplaceOnlyWhenAsked)
{
    ComPtr<ISimpleParser> parser = NewParser();
    ComPtr<IParserSymTable> table;
    ASSERT_EQ(parser->GetSymbolTable(table.put()), S_OK);
    ASSERT_TRUE(table);
    Variant five = Long(5), seven = Long(7);
    EXPECT_EQ(table->SetSymbol(L"Width", &five.v, FALSE), S_OK);
    // With the replace argument FALSE an existing name keeps its value: S_FALSE comes back and the
    // lookup below still finds 5.
    EXPECT_EQ(table->SetSymbol(L"width", &seven.v, FALSE), S_FALSE);
    Variant got(VT_BSTR);
    EXPECT_EQ(table->GetSymbol(L"WIDTH", &got.v), S_OK);
    EXPECT_EQ(got.v.vt, VT_I4); // the stored type, not the caller's
    EXPECT_EQ(got.v.lVal, 5);
    EXPECT_EQ(table->SetSymbol(L"wIdTh", &seven.v, TRUE), S_OK);
    EXPECT_EQ(table->GetSymbol(L"width", &got.v), S_OK);
    EXPECT_EQ(got.v.lVal, 7);
    EXPECT_EQ(table->RemoveSymbol(L"height"), S_FALSE);
    EXPECT_EQ(table->RemoveSymbol(L"WIDTH"), S_OK);
    // A failed lookup must not touch the output, so it is preset to a value the table never held.
    Variant untouched = Long(42);
    EXPECT_EQ(table->GetSymbol(L"width", &untouched.v), S_FALSE);
    EXPECT_EQ(untouched.v.lVal, 42);
}

TEST(ParserSymbolTable, CloneIsDeep)
{
    ComPtr<ISimpleParser> parser = NewParser();
    ComPtr<IParserSymTable> table;
    ASSERT_EQ(parser->CreateSymbolTable(table.put()), S_OK);
    Variant text(VT_BSTR);
    text.v.bstrVal = SysAllocString(L"shared");
    Variant one = Long(1);
    table->SetSymbol(L"Name", &text.v, FALSE);
    table->SetSymbol(L"One", &one.v, FALSE);
    for (int i = 0; i < 30; ++i) // past one block of entries
        table->SetSymbol((L"n" + std::to_wstring(i)).c_str(), &one.v, FALSE);
    ComPtr<IParserSymTable> copy;
    ASSERT_EQ(table->Clone(copy.put()), S_OK);
    // From here both tables are changed in different ways. The copy's "one" becomes 2 while the
    // original loses everything, so a shared entry would show up in one of the lookups below.
    Variant two = Long(2);
    copy->SetSymbol(L"one", &two.v, TRUE);
    // Removing the string from the original tests ownership: the copy has to hold its own
    // "shared", not a pointer to the one removed here.
    table->RemoveSymbol(L"name");
    table->RemoveAll();
    Variant got;
    EXPECT_EQ(table->GetSymbol(L"one", &got.v), S_FALSE);
    ASSERT_EQ(copy->GetSymbol(L"NAME", &got.v), S_OK);
    EXPECT_EQ(std::wstring(got.v.bstrVal), L"shared");
    ASSERT_EQ(copy->GetSymbol(L"one", &got.v), S_OK);
    EXPECT_EQ(got.v.lVal, 2);
    EXPECT_EQ(copy->GetSymbol(L"N29", &got.v), S_OK);
}

// ---- tokenizer and cursor

TEST(SimpleParserTokens, TokenizerCases)
{
    struct Case {
        const wchar_t* text;
        LONG flags;
        std::vector<std::wstring> tokens;
    } cases[] = {
        {L"1+2", 0, {L"1", L"+", L"2"}},
        {L"a==b", 0, {L"a", L"=", L"=", L"b"}},
        {L"\"abc\"", 0, {L"abc"}},
        {L"\"abc\"", PARSER_NO_STRINGS, {L"\"", L"abc", L"\""}},
        {L"\"a\\\"b\" c", 0, {L"a\"b", L"c"}},
        {L"a\\x41 b", 0, {L"aA", L"b"}},
        {L"a\\x41b", 0, {std::wstring(L"a") + wchar_t(0x41B)}},
        {L"a\\x41 b", PARSER_NO_ESCAPES, {L"a\\x41", L"b"}},
        {L"/* a /* b */ c */ 5", 0, {L"5"}},
        {L"# note\n7", 0, {L"7"}},
        {L"a#b", 0, {L"a"}},
        {L"/*/ 5", 0, {L"5"}},
        {L"// to the end\n8 // more", 0, {L"8"}},
        {L"10cm 2e-3 0x1F", 0, {L"10cm", L"2e-3", L"0x1F"}},
        {L"_a1 b_2", 0, {L"_a1", L"b_2"}},
        // A character that ends one token and opens another is read again.
        {L"x\"a b\"", 0, {L"x", L"a b"}},
        {L"a.b", 0, {L"a", L".b"}},
        {L"\"unterminated", 0, {L"unterminated"}},
        {L"a\xFF"
         L"b",
         0,
         {L"a", L"b"}},
        {L"", 0, {}},
        {L"/* never closed", 0, {}},
    };
    ComPtr<ISimpleParser> parser = NewParser();
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(parser.get(), c.text, c.flags), c.tokens)
            << "text: " << std::string(c.text, c.text + wcslen(c.text));
}

TEST(SimpleParserTokens, LinesAndOffsets)
{
    ComPtr<ISimpleParser> parser = NewParser();
    const std::wstring text = L"a /* one\ntwo */ b\n  c";
    parser->SetText(nullptr, text.c_str(), static_cast<LONG>(text.size()));
    tagParserErrorInfo info;
    std::vector<std::pair<LONG, LONG>> seen;
    // The call returns 1 while a token lies ahead and 0 at the end, so it serves as the loop
    // condition without moving the cursor; Skip does that.
    while (parser->GetErrorLocation(&info) == 1) {
        seen.emplace_back(info.line, info.offset);
        parser->Skip();
    }
    EXPECT_EQ(seen, (std::vector<std::pair<LONG, LONG>>{{0, 0}, {1, 16}, {2, 20}}));
    EXPECT_EQ(parser->GetErrorLocation(&info), 0);
    EXPECT_EQ(info.line, 0);
    EXPECT_EQ(info.textLength, static_cast<LONG>(text.size()));
    EXPECT_EQ(parser->Skip(), E_FAIL);
}

TEST(SimpleParserTokens, MatchingAndCursor)
{
    ComPtr<ISimpleParser> parser = NewParser();
    parser->SetText(nullptr, L"a==b", 4);
    ASSERT_EQ(parser->Skip(), S_OK);
    // One match may span characters that the tokenizer returns separately: "==" comes out of
    // GetToken as two "=" tokens. The last argument decides whether a match moves the cursor
    // (TRUE) or only peeks (FALSE).
    EXPECT_EQ(parser->MatchText(L"==", TRUE), S_OK);
    EXPECT_EQ(parser->MatchChar(L'b', FALSE), S_OK);

    parser->SetText(nullptr, L"and ANDY <>", 11);
    EXPECT_EQ(parser->MatchText(L"AND", TRUE), S_OK);
    // A word has to match whole, so "AND" is refused at "ANDY" and the cursor stays there.
    // Operators are looser: two lines down "<" matches the start of "<>".
    EXPECT_EQ(parser->MatchText(L"AND", TRUE), S_FALSE);
    EXPECT_EQ(parser->Skip(), S_OK);
    EXPECT_EQ(parser->MatchText(L"<", FALSE), S_OK);
    // The list ends at the null pointer. "<" would match at this position too, so index 1 shows
    // that "<>" is chosen ahead of it.
    const wchar_t* list[] = {L"==", L"<>", L"<", nullptr};
    LONG index = 0;
    EXPECT_EQ(parser->MatchOneOf(list, &index, TRUE), S_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(parser->HasMoreTokens(), 0);
    EXPECT_EQ(parser->MatchText(L"x", TRUE), S_FALSE);
    EXPECT_EQ(parser->MatchChar(L'x', TRUE), S_FALSE);
    EXPECT_EQ(parser->MatchOneOf(list, &index, TRUE), S_FALSE);
    // A miss overwrites the index with -1 instead of keeping the earlier hit.
    EXPECT_EQ(index, -1);

    parser->SetText(nullptr, L"one two three", 13);
    EXPECT_EQ(parser->PushPosition(), S_OK);
    parser->Skip();
    parser->Skip();
    EXPECT_EQ(parser->PopPosition(), S_OK);
    EXPECT_EQ(parser->MatchText(L"one", FALSE), S_OK);
    EXPECT_EQ(parser->PopPosition(), E_FAIL); // nothing pushed: the cursor stays
    EXPECT_EQ(parser->MatchText(L"one", FALSE), S_OK);

    // "one" needs four characters with its terminator. The three-character buffer fails, is set to
    // an empty string and does not consume the token, so the next call can still read it.
    wchar_t small[3];
    EXPECT_EQ(parser->GetTokenText(small, 3, FALSE), E_UNEXPECTED);
    EXPECT_EQ(small[0], L'\0');
    wchar_t room[4];
    EXPECT_EQ(parser->GetTokenText(room, 4, TRUE), S_OK);
    EXPECT_EQ(std::wstring(room), L"one");

    EXPECT_EQ(parser->SetText(nullptr, L"", 0), S_FALSE);
    EXPECT_EQ(parser->HasMoreTokens(), 0);
    BSTR token = nullptr;
    EXPECT_EQ(parser->GetToken(&token, TRUE), E_FAIL);
}

TEST(SimpleParserTokens, AttachmentsHoldTheirReferences)
{
    ComPtr<ISimpleParser> parser = NewParser();
    RecordingSite site;
    CentimetreSupplier supplier;
    parser->SetText(&site, L"1", 1);
    // One reference from the stack plus one taken by SetText. Setting a new text with a null site
    // gives the second one back.
    EXPECT_EQ(site.refs, 2u);
    IUnknown* got = nullptr;
    EXPECT_EQ(parser->GetSite(&got), S_OK);
    EXPECT_EQ(got, static_cast<IUnknown*>(&site));
    // GetSite hands out a reference of its own, which must be released or the count below would
    // not return to 1.
    got->Release();
    parser->SetText(nullptr, nullptr, 0);
    EXPECT_EQ(site.refs, 1u);

    EXPECT_EQ(parser->AddSupplier(&supplier), S_OK);
    EXPECT_EQ(parser->AddSupplier(&supplier), S_FALSE);
    // The duplicate was refused without taking another reference, so a single RemoveSupplier is
    // enough to let go.
    EXPECT_EQ(supplier.refs, 2u);
    EXPECT_EQ(parser->ResetSuppliers(), S_OK);
    EXPECT_EQ(supplier.resets, 1);
    EXPECT_EQ(parser->RemoveSupplier(&supplier), S_OK);
    EXPECT_EQ(parser->RemoveSupplier(&supplier), S_FALSE);
    EXPECT_EQ(supplier.refs, 1u);
    // The site does not answer for IParserSupplier, and its refusal comes back to the caller.
    EXPECT_EQ(parser->AddSupplier(&site), E_NOINTERFACE);
}

// ---- expressions

double EvaluateDouble(ISimpleParser* parser, const std::wstring& text, HRESULT* hr)
{
    parser->SetText(nullptr, text.c_str(), static_cast<LONG>(text.size()));
    Variant value(VT_R8);
    // A sentinel outside the expected results, so an Evaluate that writes nothing cannot pass as a
    // computed value.
    value.v.dblVal = -12345;
    *hr = parser->Evaluate(&value.v);
    return value.v.dblVal;
}

TEST(SimpleParserExpressions, NumericResults)
{
    // Comparison binds tighter than "+": "1+2==3" is 1 + (2==3) = 1 + 0 = 1, whereas (1+2)==3
    // would give -1, the value of true as "1 < 2" shows. Subtraction groups from the left, so
    // "10-3-2" is 7 - 2 = 5. Hex fills a signed 32-bit value, which makes 0xFFFFFFFF equal to -1.
    struct Case {
        const wchar_t* text;
        double value;
    } cases[] = {
        {L"2*3+4", 10},   {L"2+3*4", 14},    {L"10-3-2", 5},  {L"8/2/2", 2},     {L"-2*3", -6},
        {L"(1+2)*3", 9},  {L"0x10", 16},     {L"0x10*2", 32}, {L"10-3+2", 9},    {L"2*3-4*5", -14},
        {L"10 - -3", 13}, {L"1+2==3", 1},    {L"1==1+1", 0},  {L"1 < 2", -1},    {L"2 <> 2", 0},
        {L"6|1", 7},      {L"6&3", 2},       {L"5 ~ 3", -4},  {L"1 AND 0", 0},   {L"0 or 2", -1},
        {L"1.5e2", 150},  {L"((((7))))", 7}, {L"+4", 4},      {L"3 # why\n", 3}, {L"0xFFFFFFFF", -1},
    };
    ComPtr<ISimpleParser> parser = NewParser();
    for (const Case& c : cases) {
        HRESULT hr = E_UNEXPECTED;
        double value = EvaluateDouble(parser.get(), c.text, &hr);
        EXPECT_EQ(hr, S_OK) << std::string(c.text, c.text + wcslen(c.text));
        EXPECT_DOUBLE_EQ(value, c.value) << std::string(c.text, c.text + wcslen(c.text));
    }
}

TEST(SimpleParserExpressions, NamesFromSymbolsSiteAndSuppliers)
{
    ComPtr<ISimpleParser> parser = NewParser();
    ComPtr<IParserSymTable> table;
    parser->GetSymbolTable(table.put());
    Variant one = Long(1), zero = Long(0);
    // Symbols and suppliers belong to the parser, not to the text, so they are set once and
    // survive every SetText in the loop.
    table->SetSymbol(L"a", &one.v, FALSE);
    table->SetSymbol(L"b", &zero.v, FALSE);
    CentimetreSupplier supplier;
    parser->AddSupplier(&supplier);
    RecordingSite site;

    // Covers the three sources of names: a and b from the table, site_pi from the site (3.5 * 2 =
    // 7) and cm from the supplier. The unit applies before the addition, so "2.54 cm + 1" is
    // 0.0254 + 1.
    struct Case {
        const wchar_t* text;
        double value;
    } cases[] = {{L"a and b", 0}, {L"A || b", -1}, {L"site_pi*2", 7}, {L"10 cm", 0.1}, {L"2.54 cm + 1", 1.0254}};
    for (const Case& c : cases) {
        std::wstring text = c.text;
        parser->SetText(&site, text.c_str(), static_cast<LONG>(text.size()));
        Variant value(VT_R8);
        EXPECT_EQ(parser->Evaluate(&value.v), S_OK) << std::string(text.begin(), text.end());
        EXPECT_DOUBLE_EQ(value.v.dblVal, c.value) << std::string(text.begin(), text.end());
    }
    EXPECT_TRUE(site.messages.empty());
    // The parser is declared first and therefore destroyed last. Without these two calls it would
    // still hold pointers to the site and supplier after they are gone.
    parser->SetText(nullptr, nullptr, 0);
    parser->RemoveSupplier(&supplier);
}

TEST(SimpleParserExpressions, Strings)
{
    ComPtr<ISimpleParser> parser = NewParser();
    parser->SetText(nullptr, L"\"ab\"+\"cd\"", 9);
    Variant value(VT_BSTR);
    ASSERT_EQ(parser->Evaluate(&value.v), S_OK);
    EXPECT_EQ(std::wstring(value.v.bstrVal), L"abcd");

    parser->SetText(nullptr, L"\"ab\" == \"ab\"", 12);
    // No type is requested, so the comparison keeps its own VT_BOOL instead of being converted to
    // a number.
    Variant same;
    ASSERT_EQ(parser->Evaluate(&same.v), S_OK);
    EXPECT_EQ(same.v.vt, VT_BOOL);
    EXPECT_EQ(same.v.boolVal, VARIANT_TRUE);
}

TEST(SimpleParserExpressions, BadInputIsReportedAndLeavesTheValue)
{
    // "10cm" fails because without a space it is one token, neither number nor name. The quoted
    // "ab" in the last row is a valid expression, but it cannot satisfy the VT_R8 request; rows
    // with VT_EMPTY reach the operator errors without asking for a type.
    struct Case {
        const wchar_t* text;
        HRESULT result;
        const wchar_t* message;
        VARTYPE request = VT_R8;
    } cases[] = {
        {L"1/0", E_FAIL, L"Divide by zero"},
        {L"(1+2", E_FAIL, L"Missing close brace"},
        {L"0xZ", S_FALSE, L"Invalid hex value found"},
        {L"10cm", S_FALSE, L"Invalid token found"},
        {L"foo", S_FALSE, L"Unknown symbol found - foo"},
        {L"1+foo", S_FALSE, L"Unknown symbol found - foo"},
        {L"2*)", S_FALSE, L"Invalid token found"},
        {L"\"ab\"-1", E_FAIL, L"Cannot use '-' with string type", VT_EMPTY},
        {L"\"ab\"*2", E_FAIL, L"Cannot use '*' or '/' with string type", VT_EMPTY},
        {L"\"ab\"|2", E_FAIL, L"Cannot use '|' with string type", VT_EMPTY},
        {L"\"ab\"&2", E_FAIL, L"Cannot use '&' with string type", VT_EMPTY},
        {L"\"ab\"~2", E_FAIL, L"Cannot use '~' with string type", VT_EMPTY},
        {L"\"ab\" == 2", E_FAIL, L"Cannot compare 2 different types", VT_EMPTY},
        {L"\"ab\"", S_FALSE, L"Expected a numeric value"},
    };
    ComPtr<ISimpleParser> parser = NewParser();
    for (const Case& c : cases) {
        RecordingSite site;
        std::wstring text = c.text;
        parser->SetText(&site, text.c_str(), static_cast<LONG>(text.size()));
        Variant value(c.request);
        // Written even when the tag is VT_EMPTY, so that the payload as well as the tag can be
        // checked for being left alone.
        value.v.dblVal = 99;
        EXPECT_EQ(parser->Evaluate(&value.v), c.result) << std::string(text.begin(), text.end());
        EXPECT_EQ(value.v.vt, c.request);
        EXPECT_EQ(value.v.dblVal, 99);
        // Exactly one report per failure: in "1+foo" the unknown name is reported once and not
        // again by the surrounding sum.
        ASSERT_EQ(site.messages.size(), 1u) << std::string(text.begin(), text.end());
        EXPECT_EQ(site.messages[0], c.message);
        parser->SetText(nullptr, nullptr, 0);
    }
}

TEST(SimpleParserExpressions, HostileTextsEndWithAnError)
{
    ComPtr<ISimpleParser> parser = NewParser();
    const std::wstring texts[] = {
        std::wstring(100000, L'(') + L"1",
        std::wstring(100000, L'-') + L"1",
        [] {
            // A flat sum also reaches the nesting limit, so a long run of "+" uses up depth,
            // unlike the run of "*" evaluated further down.
            std::wstring sum = L"1";
            for (int i = 0; i < 50000; ++i)
                sum += L"+1";
            return sum;
        }(),
    };
    for (const std::wstring& text : texts) {
        RecordingSite site;
        parser->SetText(&site, text.c_str(), static_cast<LONG>(text.size()));
        Variant value(VT_R8);
        EXPECT_EQ(parser->Evaluate(&value.v), E_FAIL);
        // Only the first message is checked; how many follow while the nesting unwinds is left
        // open.
        ASSERT_FALSE(site.messages.empty());
        EXPECT_EQ(site.messages[0], L"Expression nested too deeply");
        parser->SetText(nullptr, nullptr, 0);
    }
    // Long chains that need no nesting still evaluate.
    std::wstring product = L"1";
    for (int i = 0; i < 20000; ++i)
        product += L"*1";
    HRESULT hr = E_UNEXPECTED;
    EXPECT_EQ(EvaluateDouble(parser.get(), product, &hr), 1);
    EXPECT_EQ(hr, S_OK);
    // An over-long number is refused as a token, not read past its end.
    std::wstring digits(200000, L'9');
    digits += L"z";
    EvaluateDouble(parser.get(), digits, &hr);
    EXPECT_EQ(hr, S_FALSE);

    // Blocks inside blocks are bounded the same way.
    RecordingSite site;
    std::wstring blocks(20000, L'{');
    parser->SetText(&site, blocks.c_str(), static_cast<LONG>(blocks.size()));
    BYTE record[16] = {};
    // A table holding just the terminator, so no item name can match and nothing is stored in the
    // record.
    const tagParserItem none[] = {{VT_EMPTY, nullptr, 0, 0}};
    EXPECT_EQ(parser->ParseItems(nullptr, record, none), E_FAIL);
    ASSERT_FALSE(site.messages.empty());
    EXPECT_EQ(site.messages[0], L"Expression nested too deeply");
    parser->SetText(nullptr, nullptr, 0);
}

// ---- item blocks and reports

struct Record {
    VARIANT width;
    VARIANT name;
    VARIANT custom;
};

// Each row gives the wanted type, the name, where the value goes in Record and a parameter.
// PARSER_ITEM_CUSTOM in place of an offset sends the item to the site's ParseItem, which receives
// the 17. The row with a null name ends the table.
const tagParserItem kItems[] = {
    {VT_R8, L"w", offsetof(Record, width), 0},
    {VT_BSTR, L"n", offsetof(Record, name), 0},
    {VT_EMPTY, L"special", PARSER_ITEM_CUSTOM, 17},
    {VT_EMPTY, nullptr, 0, 0},
};

TEST(SimpleParserItems, BlockFillsTheRecord)
{
    ComPtr<ISimpleParser> parser = NewParser();
    RecordingSite site;
    Record record;
    // Record holds raw VARIANTs with undefined contents, so InitItems has to run before anything
    // parses into them or clears them.
    ASSERT_EQ(parser->InitItems(reinterpret_cast<BYTE*>(&record), kItems), S_OK);
    // Shows that an item value is a full expression (2*3 is stored as 6.0), that item names ignore
    // case, and that a custom item needs no "=".
    const std::wstring text = L"{ w = 2*3; N = \"x\"; special 1; }";
    parser->SetText(&site, text.c_str(), static_cast<LONG>(text.size()));
    ASSERT_EQ(parser->ParseItems(nullptr, reinterpret_cast<BYTE*>(&record), kItems), S_OK);
    EXPECT_EQ(record.width.vt, VT_R8);
    EXPECT_EQ(record.width.dblVal, 6);
    ASSERT_EQ(record.name.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(record.name.bstrVal), L"x");
    EXPECT_EQ(site.customParameter, 17);
    // Frees the string stored under "n" and resets the field to VT_EMPTY; the record has no
    // destructor to do it.
    EXPECT_EQ(parser->ClearItems(reinterpret_cast<BYTE*>(&record), kItems), S_OK);
    EXPECT_EQ(record.name.vt, VT_EMPTY);
    parser->SetText(nullptr, nullptr, 0);
}

TEST(SimpleParserItems, BadItemsAndWhereTheyLie)
{
    ComPtr<ISimpleParser> parser = NewParser();
    Record record;
    parser->InitItems(reinterpret_cast<BYTE*>(&record), kItems);
    {
        RecordingSite site;
        const std::wstring text = L"{ w = 1;\n  q = 1; }";
        parser->SetText(&site, text.c_str(), static_cast<LONG>(text.size()));
        EXPECT_EQ(parser->ParseItems(nullptr, reinterpret_cast<BYTE*>(&record), kItems), S_FALSE);
        ASSERT_EQ(site.messages.size(), 1u);
        EXPECT_EQ(site.messages[0], L"Invalid item found - q");
        // Lines count from zero, so this is the second line of the text. The name has already been
        // read when the error is raised, which puts the offset at 13 and not at the "q" at 11.
        EXPECT_EQ(site.lines[0], 1);
        EXPECT_EQ(site.offsets[0], 13);                  // the "=" after the name
        EXPECT_EQ(parser->MatchChar(L';', FALSE), S_OK); // recovery stops at the ";"
        parser->SetText(nullptr, nullptr, 0);
    }
    // Three malformed inputs: no "=", no ";" and no closing brace. They fail through the return
    // code alone, without a report, and the exact code is left open.
    for (const wchar_t* text : {L"w 5;", L"w = 5", L"{ w = 1;"}) {
        RecordingSite site;
        parser->SetText(&site, text, static_cast<LONG>(wcslen(text)));
        EXPECT_NE(parser->ParseItems(nullptr, reinterpret_cast<BYTE*>(&record), kItems), S_OK);
        EXPECT_TRUE(site.messages.empty());
        parser->SetText(nullptr, nullptr, 0);
    }
    parser->ClearItems(reinterpret_cast<BYTE*>(&record), kItems);
}

TEST(SimpleParserItems, OneReportAtATime)
{
    ComPtr<ISimpleParser> parser = NewParser();
    RecordingSite site;
    site.reenter = parser.get();
    // The second argument of ReportError selects the recovery: 1 moves the cursor to the next ";",
    // while 2 gives up the rest of the text, so no tokens remain.
    parser->SetText(&site, L"a b ; c", 7);
    EXPECT_EQ(parser->ReportError(4, 1, L"first"), S_OK);
    // The report made from inside OnError is turned away with S_FALSE and never reaches the site.
    // Otherwise OnError would call itself without end.
    EXPECT_EQ(site.nestedResult, S_FALSE);
    ASSERT_EQ(site.messages, std::vector<std::wstring>{L"first"});
    EXPECT_EQ(parser->MatchChar(L';', FALSE), S_OK);
    // Stops the site from calling back, so the second report is an ordinary one. That it succeeds
    // shows the block on nested reports ends with the first.
    site.reenter = nullptr;
    EXPECT_EQ(parser->ReportError(4, 2, L"second"), S_OK);
    EXPECT_EQ(parser->HasMoreTokens(), 0);
    parser->SetText(nullptr, nullptr, 0);
}

} // namespace
