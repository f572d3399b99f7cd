// The expression language, item blocks and error reports of the simple parser.
#include "simple_parser.h"

#include "parser_error_dlg.h"

#include <atomic>
#include <cmath>
#include <cwchar>
#include <limits>

namespace dovrik {

namespace {

// Every conversion in this code names this locale, so "1.5" reads the same whatever regional
// settings the user has.
constexpr LCID kEnglishUnitedStates = 1033;
constexpr LONG kSeverity = 4;

// The position of a text here is the value of the matching Comparison enumerator, so both lists
// must change together. The logical operators stay at the end because Evaluate tests for them with
// which >= And1. The null entry ends the table.
const wchar_t* const kComparisons[] = {L"==", L"!=", L"<>", L"<", L">", L"&&", L"AND", L"||", L"OR", nullptr};
enum Comparison { Equal, NotEqual, Differ, Less, Greater, And1, And2, Or1, Or2 };
const wchar_t* const kProducts[] = {L"*", L"/", nullptr};
const wchar_t* const kSigns[] = {L"+", L"-", nullptr};

// One report at a time in the process: a report raised while another is
// being shown is dropped.
std::atomic<bool> g_reporting{false};

// Owns one VARIANT and clears it on destruction, so each early return in the evaluator releases
// its strings. Copying is disabled because two owners of one BSTR would free it twice.
class Var {
public:
    Var() { VariantInit(&v); }
    // The tag alone is set. EvaluateOperand and Evaluate read the incoming vt as the type the
    // caller wants, with VT_EMPTY meaning no preference.
    explicit Var(VARTYPE type)
    {
        VariantInit(&v);
        v.vt = type;
    }
    ~Var() { VariantClear(&v); }
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
    HRESULT CopyFrom(const VARIANT& from)
    {
        VariantClear(&v);
        return VariantCopy(&v, &from);
    }
    // Hands the value to `to`, which is cleared first; this one is left empty.
    void MoveTo(VARIANT* to)
    {
        VariantClear(to);
        *to = v;
        // VariantInit rather than VariantClear: the target now owns the string or object, and
        // clearing here would free it under the target.
        VariantInit(&v);
    }
    void SetDouble(double value)
    {
        VariantClear(&v);
        v.vt = VT_R8;
        v.dblVal = value;
    }
    void SetBool(bool value)
    {
        VariantClear(&v);
        v.vt = VT_BOOL;
        v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    // Converts in place; a failed conversion leaves the value.
    HRESULT ChangeType(VARTYPE type) { return VariantChangeTypeEx(&v, &v, kEnglishUnitedStates, 0, type); }
    bool IsString() const { return v.vt == VT_BSTR; }
    double Double() const
    {
        VARIANT d;
        VariantInit(&d);
        // A value that cannot become a number counts as 0.0 and v stays as it was. The string
        // "abc" is therefore false to the logical operators.
        if (FAILED(VariantChangeTypeEx(&d, &v, kEnglishUnitedStates, 0, VT_R8)))
            return 0.0;
        return d.dblVal;
    }
    VARIANT v;
};

// Truncates toward zero into 32 bits, saturating where a double does not fit.
LONG TruncateToLong(double value)
{
    // NaN must be caught first: it fails both range tests below and would reach the cast, whose
    // result is then undefined. In range, -2.7 gives -2.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<LONG>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<LONG>::min();
    return static_cast<LONG>(value);
}

// The variant comparison: -1, 0 or 1; 2 when the values cannot be ordered.
int CompareValues(const VARIANT& left, const VARIANT& right)
{
    // Two strings are ordered by character code, not by number or language rules: "10" comes
    // before "9" because '1' is less than '9'. A null BSTR counts as an empty string.
    if (left.vt == VT_BSTR && right.vt == VT_BSTR) {
        const wchar_t* a = left.bstrVal ? left.bstrVal : L"";
        const wchar_t* b = right.bstrVal ? right.bstrVal : L"";
        int order = std::wcscmp(a, b);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    if (FAILED(VariantChangeTypeEx(&a, &left, kEnglishUnitedStates, 0, VT_R8)) ||
        FAILED(VariantChangeTypeEx(&b, &right, kEnglishUnitedStates, 0, VT_R8)))
        return 2;
    if (a.dblVal < b.dblVal)
        return -1;
    if (a.dblVal > b.dblVal)
        return 1;
    // Neither less nor greater nor equal means a NaN is involved. The callers test for exactly -1,
    // 0 or 1, so 2 makes '<', '>' and '==' false.
    return a.dblVal == b.dblVal ? 0 : 2;
}

// Counts the nesting of one evaluation step for as long as it runs.
class NestingGuard {
public:
    // Holds a reference to the parser's own counter, and the destructor takes the step back on
    // every way out of the function, failed returns included.
    explicit NestingGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~NestingGuard() { --m_depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    int& m_depth;
};

} // namespace

HRESULT CSimpleParser::Report(LONG code, const wchar_t* message)
{
    return ReportError(kSeverity, code, message);
}

// Bounds the recursion of Evaluate, EvaluateOperand and ParseItems, which deeply nested input
// would otherwise drive until the stack runs out. Callers create their NestingGuard first, so the
// current step is already counted and kMaxNesting itself is still allowed.
HRESULT CSimpleParser::CheckNesting()
{
    if (m_nesting <= kMaxNesting)
        return S_OK;
    Report(2, L"Expression nested too deeply");
    return E_FAIL;
}

// Asks the symbol table, then the site, then the suppliers, and takes the first S_OK. Each is
// handed `prepared`, tagged with the wanted type, so `value` changes only on success. The answer's
// type is not checked here; Evaluate converts at its end.
HRESULT CSimpleParser::NameValue(const std::wstring& name, const tagParserToken* token, VARTYPE type, VARIANT* value)
{
    Var prepared(type);
    if (m_symbols && m_symbols->GetSymbol(name.c_str(), &prepared.v) == S_OK) {
        prepared.MoveTo(value);
        return S_OK;
    }
    if (IParserSite* site = QuerySite(m_site)) {
        HRESULT hr = site->ResolveSymbol(this, name.c_str(), &prepared.v);
        // The reference from QuerySite is given back before the result is looked at, so both
        // outcomes release it.
        site->Release();
        if (hr == S_OK) {
            prepared.MoveTo(value);
            return S_OK;
        }
    }
    // A bare name has no value to its left, so the supplier gets an integer 0 as operand. Evaluate
    // makes the same call with its running value instead.
    Var operand(VT_I4);
    operand.v.lVal = 0;
    if (ApplySupplier(name.c_str(), &operand.v, &prepared.v) == S_OK) {
        prepared.MoveTo(value);
        return S_OK;
    }
    // A name nothing knows must not pass as a value in a numeric field.
    if (token && token->kind == 2)
        Report(1, (L"Unknown symbol found - " + name).c_str());
    else
        Report(1, L"Invalid token found");
    return S_FALSE;
}

// Reads one operand: a signed operand, a parenthesised expression, a string, a number or a name.
// The incoming value->vt is the wanted type. S_FALSE stands for a reported but milder error, and
// callers stop on anything but S_OK.
STDMETHODIMP CSimpleParser::EvaluateOperand(VARIANT* value, BOOL advance)
{
    if (!value)
        return E_POINTER;
    NestingGuard nesting(m_nesting);
    if (HRESULT hr = CheckNesting(); FAILED(hr))
        return hr;
    // Must be read before anything writes to `value`, since the request and the result share the
    // same variant.
    VARTYPE type = value->vt;
    LONG which = -1;
    // A sign applies to the next operand only and may repeat: -2*3 is (-2)*3, and --5 recurses
    // twice and gives 5. The inner operand is read without a wanted type, so that a string can be
    // recognised and refused for '-'.
    if (MatchOneOf(kSigns, &which, TRUE) == S_OK) {
        Var inner;
        HRESULT hr = EvaluateOperand(&inner.v, advance);
        if (FAILED(hr))
            return hr;
        if (which == 1 && inner.IsString()) {
            Report(2, L"Cannot use '-' with string type");
            return E_FAIL;
        }
        if (which == 1 && SUCCEEDED(inner.ChangeType(VT_R8)))
            inner.v.dblVal = -inner.v.dblVal;
        if (type != VT_EMPTY)
            inner.ChangeType(type);
        inner.MoveTo(value);
        return hr;
    }
    if (MatchChar(L'(', TRUE) == S_OK) {
        // value->vt still holds the wanted type here, so the inner expression is converted to it
        // before the closing brace is checked.
        HRESULT hr = Evaluate(value);
        if (hr != S_OK)
            return hr;
        if (MatchChar(L')', TRUE) == S_OK)
            return S_OK;
        Report(3, L"Missing close brace");
        return E_FAIL;
    }
    const tagParserToken* token = Current();
    // A token of this kind yields a string, which is accepted only when the caller wants a string
    // or has no preference. It is consumed whatever `advance` says.
    if (token && token->kind == 3) {
        if (type != VT_EMPTY && type != VT_BSTR) {
            Report(1, L"Expected a numeric value");
            return S_FALSE;
        }
        Var text(VT_BSTR);
        HRESULT hr = GetToken(&text.v.bstrVal, TRUE);
        if (FAILED(hr))
            return hr;
        text.MoveTo(value);
        return S_OK;
    }
    BSTR raw = nullptr;
    if (FAILED(GetToken(&raw, advance)))
        return E_FAIL;
    Var text(VT_BSTR);
    // From here `text` owns the token's string and frees it on each return below.
    text.v.bstrVal = raw;
    std::wstring name(raw, SysStringLen(raw));
    // Without a preference a literal becomes a double, and NameValue is asked for a double too.
    if (type == VT_EMPTY)
        type = VT_R8;
    if (!name.empty() && ((name[0] >= L'0' && name[0] <= L'9') || name[0] == L'.')) {
        size_t x = name.find(L'x');
        if (x != std::wstring::npos) {
            LONG used = 0;
            const wchar_t* digits = name.c_str() + x + 1;
            ULONG number = ReadHexDigits(digits, name.c_str() + name.size(), &used);
            // All characters after the 'x' must be hex digits. For 0x1F, x is 1 and two digits are
            // used, so 1+1+2 equals the length 4 and the value is 31. For 0x1G one digit is used,
            // 3 is not 4, and the token is refused.
            if (x + 1 + static_cast<size_t>(used) != name.size()) {
                Report(1, L"Invalid hex value found");
                return S_FALSE;
            }
            VariantClear(value);
            // A hex literal comes back as VT_I4 whatever type was wanted; the conversion at the
            // end of Evaluate settles the final type.
            value->vt = VT_I4;
            value->lVal = static_cast<LONG>(number);
            return S_OK;
        }
        // The token's text is converted in place. When a string is wanted, 12.5 simply stays the
        // text "12.5".
        if (FAILED(text.ChangeType(type))) {
            Report(1, L"Invalid token found");
            return S_FALSE;
        }
        text.MoveTo(value);
        return S_OK;
    }
    return NameValue(name, token, type, value);
}

// Applies a run of '*' and '/' from left to right onto `running`: 8/2*3 becomes 4, then 12. With
// no such operator next it returns S_OK and changes nothing.
HRESULT CSimpleParser::ProductLoop(VARIANT* running)
{
    LONG which = -1;
    while (MatchOneOf(kProducts, &which, TRUE) == S_OK) {
        Var right;
        // The copy is made for its type: EvaluateOperand reads it as the type wanted for the right
        // operand and then overwrites the value.
        right.CopyFrom(*running);
        HRESULT hr = EvaluateOperand(&right.v, TRUE);
        if (hr != S_OK)
            return hr;
        if (running->vt == VT_BSTR) {
            Report(2, L"Cannot use '*' or '/' with string type");
            return E_FAIL;
        }
        Var left;
        left.CopyFrom(*running);
        double a = left.Double();
        double b = right.Double();
        if (which == 1 && b == 0.0) {
            Report(2, L"Divide by zero");
            return E_FAIL;
        }
        // The result is a double even for whole operands, so 7/2 is 3.5.
        left.SetDouble(which == 0 ? a * b : a / b);
        left.MoveTo(running);
    }
    return S_OK;
}

// One operand with the products that follow it. Evaluate uses it for the right side of '-', so
// 10-2*3 subtracts 6.
HRESULT CSimpleParser::EvaluateTerm(VARIANT* value)
{
    HRESULT hr = EvaluateOperand(value, TRUE);
    if (hr != S_OK)
        return hr;
    return ProductLoop(value);
}

// Keeps a running value and folds one operator after another into it. '+', the bit operators and
// the logical operators take the whole rest of the expression as their right side, '-' takes one
// term and a comparison one operand. So 1+2*3 is 1 plus the recursive result 6.
STDMETHODIMP CSimpleParser::Evaluate(VARIANT* value)
{
    if (!value)
        return E_POINTER;
    NestingGuard nesting(m_nesting);
    if (HRESULT hr = CheckNesting(); FAILED(hr))
        return hr;
    VARTYPE type = value->vt;
    Var running;
    if (FAILED(running.CopyFrom(*value)))
        return E_FAIL;
    HRESULT hr = EvaluateOperand(&running.v, TRUE);
    if (hr != S_OK)
        return hr;
    // `last` keeps the result of the last completed step. The supplier call below may set `hr` to
    // S_FALSE or E_ABORT just to end the expression, and that must not be returned as the outcome.
    HRESULT last = hr;
    while (HasMoreTokens()) {
        LONG which = -1;
        if (MatchOneOf(kComparisons, &which, TRUE) == S_OK) {
            Var right;
            bool logical = which >= And1;
            // The logical operators evaluate everything to their right, so 1<2 && 3<4 compares
            // both pairs first. The right side is evaluated even when the left already decides the
            // result, because its tokens must be consumed.
            hr = logical ? Evaluate(&right.v) : EvaluateOperand(&right.v, TRUE);
            if (hr != S_OK)
                return hr;
            // The left side sets the rule: a string accepts only a string, while a number converts
            // its right side, so 5=="5" is true. A failed conversion keeps the old type, and the
            // vt test below then makes 5=="abc" false.
            if (running.IsString()) {
                if (!right.IsString()) {
                    Report(2, L"Cannot compare 2 different types");
                    return E_FAIL;
                }
            } else {
                running.ChangeType(VT_R8);
                right.ChangeType(VT_R8);
            }
            bool result = false;
            // VT_NULL does not convert to a double, so it is still recognisable here. Two nulls
            // count as equal, and neither is less or greater.
            bool bothNull = running.v.vt == VT_NULL && right.v.vt == VT_NULL;
            switch (which) {
            case Equal:
            case NotEqual:
            case Differ:
                result = bothNull || (running.v.vt == right.v.vt && CompareValues(running.v, right.v) == 0);
                if (which != Equal)
                    result = !result;
                break;
            case Less: result = !bothNull && CompareValues(running.v, right.v) == -1; break;
            case Greater: result = !bothNull && CompareValues(running.v, right.v) == 1; break;
            case And1:
            case And2: result = running.Double() != 0.0 && right.Double() != 0.0; break;
            default: result = running.Double() != 0.0 || right.Double() != 0.0; break;
            }
            // True converts to -1 as a number, not 1: (1<2)+1 gives 0.
            running.SetBool(result);
            last = hr;
        } else if (MatchChar(L'+', TRUE) == S_OK) {
            // The right side is requested in the type of the left. With a string on the left the
            // rest is joined as text: "a"+1+2 evaluates 1+2 to "12" and gives "a12".
            Var right(running.IsString() ? VT_BSTR : VT_R8);
            hr = Evaluate(&right.v);
            if (hr != S_OK)
                return hr;
            if (running.IsString()) {
                // The join goes by stored length, so zero characters inside either string survive.
                std::wstring joined(running.v.bstrVal ? running.v.bstrVal : L"", SysStringLen(running.v.bstrVal));
                joined.append(right.v.bstrVal ? right.v.bstrVal : L"", SysStringLen(right.v.bstrVal));
                Var sum(VT_BSTR);
                sum.v.bstrVal = SysAllocStringLen(joined.data(), static_cast<UINT>(joined.size()));
                if (!sum.v.bstrVal)
                    return E_OUTOFMEMORY;
                sum.MoveTo(&running.v);
            } else {
                running.SetDouble(running.Double() + right.Double());
            }
            last = hr;
        } else if (MatchChar(L'-', TRUE) == S_OK) {
            if (running.IsString()) {
                Report(2, L"Cannot use '-' with string type");
                return E_FAIL;
            }
            // Subtraction takes one term, so that 10-3-2 is (10-3)-2.
            Var right(VT_R8);
            hr = EvaluateTerm(&right.v);
            if (hr != S_OK)
                return hr;
            running.SetDouble(running.Double() - right.Double());
            last = hr;
        } else if (MatchChar(L'|', TRUE) == S_OK || MatchChar(L'&', TRUE) == S_OK || MatchChar(L'~', TRUE) == S_OK) {
            // The successful MatchChar has already moved past the operator, so it is the token
            // just before the cursor. The || chain stops at the first match and consumes only that
            // one.
            wchar_t op = m_tokens[static_cast<size_t>(m_cursor - 1)].start[0];
            if (running.IsString()) {
                Report(2, op == L'|'   ? L"Cannot use '|' with string type"
                          : op == L'&' ? L"Cannot use '&' with string type"
                                       : L"Cannot use '~' with string type");
                return E_FAIL;
            }
            Var right(VT_I4);
            hr = Evaluate(&right.v);
            if (hr != S_OK)
                return hr;
            // Bit operations work on 32 bits, so the double is cut down first: 6.9|1 works on 6
            // and gives 7. The result goes back to a double like any other number.
            LONG left = TruncateToLong(running.Double());
            LONG bits = right.v.vt == VT_I4 ? right.v.lVal : TruncateToLong(right.Double());
            LONG combined = op == L'|' ? (left | bits) : op == L'&' ? (left & bits) : ~bits;
            running.SetDouble(combined);
            // Only a look ahead: ProductLoop matches the operator itself and would miss it if it
            // were consumed here.
            last = hr;
        } else if (MatchOneOf(kProducts, &which, FALSE) == S_OK) {
            hr = ProductLoop(&running.v);
            if (hr != S_OK)
                return hr;
        } else {
            BSTR raw = nullptr;
            if (FAILED(GetToken(&raw, FALSE)))
                break;
            Var text(VT_BSTR);
            text.v.bstrVal = raw;
            Var result;
            result.CopyFrom(running.v);
            hr = ApplySupplier(raw, &running.v, &result.v);
            // The token was read without advancing, so one that no supplier takes, such as a
            // closing brace or a semicolon, ends the expression and stays there for the caller.
            if (hr == E_ABORT || hr == S_FALSE)
                break;
            if (FAILED(hr))
                return hr;
            // The supplier's token is consumed only once it has produced a result.
            Skip();
            result.MoveTo(&running.v);
            last = hr;
        }
    }
    if (type != VT_EMPTY) {
        // Converted into a separate variant, so `value` stays untouched when the result does not
        // fit the wanted type.
        Var converted;
        hr = VariantChangeTypeEx(&converted.v, &running.v, kEnglishUnitedStates, 0, type);
        if (FAILED(hr))
            return hr;
        converted.MoveTo(value);
        return hr;
    }
    running.MoveTo(value);
    return last;
}

// Parses either one item, "name = expression;" or a custom one, or a block in braces whose entries
// go through this method again, so blocks can nest. The first entry that does not return S_OK ends
// the whole block.
STDMETHODIMP CSimpleParser::ParseItems(IUnknown* handler, BYTE* record, const tagParserItem* items)
{
    if (!record || !items)
        return E_POINTER;
    NestingGuard nesting(m_nesting);
    if (HRESULT hr = CheckNesting(); FAILED(hr))
        return hr;
    if (MatchChar(L'{', TRUE) == S_OK) {
        if (MatchChar(L'}', TRUE) == S_OK)
            return S_OK;
        for (;;) {
            HRESULT hr = ParseItems(handler, record, items);
            if (hr != S_OK)
                return hr;
            if (MatchChar(L'}', TRUE) == S_OK)
                return S_OK;
        }
    }
    BSTR raw = nullptr;
    HRESULT hr = GetToken(&raw, TRUE);
    if (FAILED(hr))
        return hr;
    std::wstring name(raw, SysStringLen(raw));
    SysFreeString(raw);
    // Custom items go to the caller's handler when there is one, otherwise to the parser's own
    // site.
    IUnknown* target = handler ? handler : m_site;
    const tagParserItem* item = items;
    // Names match without regard to case, and the entry with a null name ends the table.
    while (item->name && wcscasecmp(item->name, name.c_str()) != 0)
        ++item;
    if (!item->name) {
        Report(1, (L"Invalid item found - " + name).c_str());
        return S_FALSE;
    }
    if (item->offset == PARSER_ITEM_CUSTOM) {
        if (IParserSite* site = QuerySite(target)) {
            // The handler receives the parser itself and reads whatever follows the name; no '='
            // or ';' is expected on its behalf.
            hr = site->ParseItem(this, record, item->parameter);
            site->Release();
            if (hr != S_OK)
                return hr;
        }
        return S_OK;
    }
    if (MatchChar(L'=', TRUE) != S_OK)
        return S_FALSE;
    // The offset counts bytes from the start of the record and must lead to an initialised
    // VARIANT, because VariantClear reads its vt to decide what to free.
    auto* field = reinterpret_cast<VARIANT*>(record + item->offset);
    VariantClear(field);
    *field = VARIANT{};
    // Tells Evaluate which type to convert the expression to before it is stored.
    field->vt = item->type;
    hr = Evaluate(field);
    if (hr != S_OK)
        return hr;
    // The field already holds its new value when the semicolon turns out to be missing.
    return MatchChar(L';', TRUE) == S_OK ? S_OK : S_FALSE;
}

// Tells the site about an error and then moves the cursor to where parsing may go on. The dialog
// appears only when the site answers E_NOTIMPL.
STDMETHODIMP CSimpleParser::ReportError(LONG severity, LONG code, const wchar_t* message)
{
    bool expected = false;
    // A report raised from inside OnError or the dialog ends here with S_FALSE and does not move
    // the cursor.
    if (!g_reporting.compare_exchange_strong(expected, true))
        return S_FALSE;
    if (IParserSite* site = QuerySite(m_site)) {
        tagParserErrorInfo info{};
        GetErrorLocation(&info);
        info.severity = severity;
        info.message = message;
        info.code = code;
        if (site->OnError(&info) == E_NOTIMPL)
            ShowParserErrorDialog(info);
        site->Release();
        // The site can change the code in `info` and so choose how far the parser skips.
        code = info.code;
    }
    // Codes from 2 up end the parse by putting the cursor behind the last token. Lower codes skip
    // to the next semicolon but leave it unread; running out of tokens also ends that loop.
    if (code >= 2) {
        m_cursor = static_cast<LONG>(m_tokens.size());
    } else {
        while (MatchChar(L';', FALSE) != S_OK && Skip() == S_OK) {
        }
    }
    // Each path after the flag was taken must reach this line, or all later reports in the process
    // would be dropped.
    g_reporting.store(false);
    return S_OK;
}

} // namespace dovrik
