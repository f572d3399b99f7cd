/*
 * Manages the lifetime of VARIANT values and converts them between types. A conversion runs in two
 * halves: Take unpacks the source into a neutral Value, then Convert builds the target type in a
 * fresh VARIANT, with helpers for dates, number parsing, range checks and text. ChangeVariantType
 * drives both and replaces the destination only after the conversion has succeeded, so source and
 * destination may be the same object. Clearing and copying follow one ownership rule: strings,
 * arrays and interface pointers are owned, while references and plain values are not.
 */
#include "platform/variant.h"

#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <limits>
#include <string>

void VariantInit(VARIANT* v)
{
    // All zero bits also make the type VT_EMPTY, so the result can be cleared or overwritten at
    // once. Whatever the variant held before is not released.
    if (v)
        std::memset(static_cast<void*>(v), 0, sizeof *v);
}

// Lists the types whose whole value sits inside the VARIANT, with nothing to free or count. The
// match is exact, so a type with an array or reference bit is not plain. VariantClear and
// VariantCopy ask this last, after the owning types, to tell a plain value from an unknown type.
bool platform::IsPlainVariantType(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_ERROR:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT: return true;
    default: return false;
    }
}

HRESULT VariantClear(VARIANT* v)
{
    if (!v)
        return E_INVALIDARG;
    VARTYPE vt = v->vt;
    // The reference bit has to be tested first: a reference to an array carries both bits, and
    // destroying that array would free something the variant does not own.
    if (vt & VT_BYREF) {
        // A reference owns nothing.
    } else if (vt & VT_ARRAY) {
        HRESULT hr = SafeArrayDestroy(v->parray);
        // On failure the variant is left as it was, so it still owns its array.
        if (FAILED(hr))
            return hr;
    } else if (vt == VT_BSTR) {
        SysFreeString(v->bstrVal);
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (v->punkVal)
            v->punkVal->Release();
    } else if (!platform::IsPlainVariantType(vt)) {
        // An unknown type is also left unchanged, since there is no telling what it holds.
        return DISP_E_BADVARTYPE;
    }
    // Resetting to empty drops the stale pointer, so clearing the same variant twice does not
    // release anything twice.
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src)
{
    if (!dst || !src)
        return E_INVALIDARG;
    // Without this test, copying a variant onto itself would clear the source before it was read.
    if (dst == src)
        return S_OK;
    // The old value goes first, so if a later step fails the destination is left empty and does
    // not keep its former content. The destination must already be initialised, because its type
    // decides what is freed.
    HRESULT hr = VariantClear(dst);
    if (FAILED(hr))
        return hr;
    // The flat copy is enough for plain values and references. The branches below replace an owned
    // pointer in it or add a reference, and the destination is written only when the copy is
    // complete.
    VARIANT copy = *src;
    VARTYPE vt = src->vt;
    if (vt & VT_BYREF) {
        // The reference itself is copied.
    } else if (vt & VT_ARRAY) {
        hr = SafeArrayCopy(src->parray, &copy.parray);
        if (FAILED(hr))
            return hr;
    } else if (vt == VT_BSTR) {
        if (src->bstrVal) {
            // The length comes from the string's own prefix, so embedded null characters survive.
            // A null string skips this and stays null.
            copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        }
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        // Both variants now hold the same pointer and each will release it, so the count must go
        // up by one.
        if (src->punkVal)
            src->punkVal->AddRef();
    } else if (!platform::IsPlainVariantType(vt)) {
        return DISP_E_BADVARTYPE;
    }
    *dst = copy;
    return S_OK;
}

namespace {

// One value on its way from one type to another.
struct Value {
    enum Kind { Empty, Null, Signed, Unsigned, Float, Currency, Date, Bool, Text, Error, Interface } kind = Empty;
    // Used by Signed, by Currency as ten-thousandths (1.25 is 12500) and by Error as the raw code.
    long long s = 0;
    unsigned long long u = 0;
    // Used by Float and by Date, where it is a serial day number.
    double d = 0;
    bool b = false;
    std::wstring text;
    // Borrowed: Value neither adds nor releases a reference, so its user must keep the object
    // alive.
    IUnknown* unk = nullptr;
    // The source type, kept because kind alone no longer tells a VT_R4 from a VT_R8, and ToText
    // prints them with different precision.
    VARTYPE vt = VT_EMPTY;
};

// Tells which types Convert can produce. Besides numbers these include strings, error codes,
// interface pointers, empty and null.
bool IsNumericTarget(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_BSTR:
    case VT_ERROR:
    case VT_EMPTY:
    case VT_NULL:
    case VT_UNKNOWN:
    case VT_DISPATCH: return true;
    default: return false;
    }
}

// Reads by exact type, so array and reference variants are refused here. Strings are copied into
// the Value, which lets the source be cleared afterwards.
HRESULT Take(const VARIANT& v, Value& out)
{
    out.vt = v.vt;
    switch (v.vt) {
    case VT_EMPTY: out.kind = Value::Empty; return S_OK;
    case VT_NULL: out.kind = Value::Null; return S_OK;
    case VT_I1: out.kind = Value::Signed, out.s = v.cVal; return S_OK;
    case VT_I2: out.kind = Value::Signed, out.s = v.iVal; return S_OK;
    case VT_I4: out.kind = Value::Signed, out.s = v.lVal; return S_OK;
    case VT_INT: out.kind = Value::Signed, out.s = v.intVal; return S_OK;
    case VT_I8: out.kind = Value::Signed, out.s = v.llVal; return S_OK;
    case VT_UI1: out.kind = Value::Unsigned, out.u = v.bVal; return S_OK;
    case VT_UI2: out.kind = Value::Unsigned, out.u = v.uiVal; return S_OK;
    case VT_UI4: out.kind = Value::Unsigned, out.u = v.ulVal; return S_OK;
    case VT_UINT: out.kind = Value::Unsigned, out.u = v.uintVal; return S_OK;
    case VT_UI8: out.kind = Value::Unsigned, out.u = v.ullVal; return S_OK;
    case VT_R4: out.kind = Value::Float, out.d = v.fltVal; return S_OK;
    case VT_R8: out.kind = Value::Float, out.d = v.dblVal; return S_OK;
    case VT_CY: out.kind = Value::Currency, out.s = v.cyVal.int64; return S_OK;
    case VT_DATE: out.kind = Value::Date, out.d = v.date; return S_OK;
    // Any nonzero value counts as true, not just VARIANT_TRUE.
    case VT_BOOL: out.kind = Value::Bool, out.b = v.boolVal != 0; return S_OK;
    case VT_ERROR: out.kind = Value::Error, out.s = v.scode; return S_OK;
    case VT_BSTR:
        out.kind = Value::Text;
        // A null string is the same as an empty one: the text simply stays empty.
        if (v.bstrVal)
            out.text.assign(v.bstrVal, SysStringLen(v.bstrVal));
        return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH: out.kind = Value::Interface, out.unk = v.punkVal; return S_OK;
    default: return DISP_E_BADVARTYPE;
    }
}

using platform::NumberRules;

// A fraction as a whole number: half to even, as automation's conversions do
// (the default rounding mode is to nearest, ties to even), or toward zero.
double Round(double x, const NumberRules& rules)
{
    // To nearest, 2.5 gives 2 and 3.5 gives 4; toward zero, 2.7 gives 2 and -2.7 gives -2.
    return rules.rounding == NumberRules::Rounding::TowardZero ? std::trunc(x) : std::nearbyint(x);
}

std::wstring Trimmed(const std::wstring& text)
{
    std::size_t a = 0, b = text.size();
    while (a < b && std::iswspace(static_cast<wint_t>(text[a])))
        ++a;
    while (b > a && std::iswspace(static_cast<wint_t>(text[b - 1])))
        --b;
    return text.substr(a, b - a);
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) { return platform::CompareNoCase(a, b) == 0; }

// Days from 1899-12-30 for a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // January and February are counted with the year before, which puts the leap day at the very
    // end of the shifted year, where it cannot move any other month.
    y -= m <= 2;
    // The calendar repeats every 400 years, or 146097 days. Subtracting 399 first makes the
    // division round down for negative years.
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March. For 30 December the month index is 9, giving (153 * 9
    // + 2) / 5 = 275, plus 29 is 304. With the year 1899 the function then returns exactly 0.
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long unixDays = era * 146097 + static_cast<long long>(doe) - 719468;
    return unixDays + 25569; // 1970-01-01 is day 25569
}

// The inverse of DaysFromCivil, using the same March-based year. Serial 25569 gives era 4, year of
// era 369 and day 306, which is 1 January 1970 after the month and year are shifted back.
void CivilFromDays(long long serial, long long& y, unsigned& m, unsigned& d)
{
    long long z = serial - 25569 + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The three corrections take out the leap days gathered so far, so that dividing by 365 gives
    // the right year even on the last day of a leap year.
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Index 0 is March, so 10 and 11 are January and February, and for these two the year moves
    // forward again below.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// 1 January of the year 100; the upper bound is the end of 31 December 9999. These are the same
// years that ValidCivil accepts.
constexpr double kMinDate = -657434.0;
constexpr double kMaxDate = 2958465.99999999;

bool ValidCivil(long long y, unsigned m, unsigned d)
{
    static const unsigned days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes the table. ParseDate casts signed input to unsigned,
    // so a negative month or day arrives as a huge number and fails here too.
    if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days[m - 1])
        return false;
    // The table allows 29 days in February, so only 29 February of a common year is left to
    // refuse.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return !(m == 2 && d == 29 && !leap);
}

// The serial of a day and a fraction of a day; negative serials keep the
// fraction as a positive time of day.
double MakeDate(long long days, double fraction) { return days >= 0 ? days + fraction : days - fraction; }

// Accepts year-month-day or month/day/year, optionally followed by a time, or a time alone. The
// output is written only on success.
bool ParseDate(const std::wstring& raw, double& out)
{
    std::wstring text = Trimmed(raw);
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    bool haveDate = false, haveTime = false;
    int n = 0;
    std::string s = platform::ToUtf8(text);
    int used = 0;
    // A failed first pattern may already have stored a number, as "3/4/2020" puts 3 in the year,
    // but a match of the second overwrites all three. If neither matches, the leftovers are
    // ignored because haveDate stays false.
    if (std::sscanf(s.c_str(), "%d-%d-%d%n", &y, &m, &d, &used) == 3 ||
        (std::sscanf(s.c_str(), "%d/%d/%d%n", &m, &d, &y, &used) == 3)) {
        haveDate = true;
        s = s.substr(static_cast<std::size_t>(used));
    }
    // Skips the blank or the T between date and time. If nothing remains, the text was a date
    // alone.
    std::size_t first = s.find_first_not_of(" T");
    s = first == std::string::npos ? std::string() : s.substr(first);
    if (!s.empty()) {
        used = 0;
        n = std::sscanf(s.c_str(), "%d:%d:%d%n", &hh, &mm, &ss, &used);
        if (n != 3) {
            // The attempt with seconds failed, so start again with hours and minutes, as in
            // "12:30".
            ss = 0;
            used = 0;
            n = std::sscanf(s.c_str(), "%d:%d%n", &hh, &mm, &used);
            if (n != 2)
                return false;
        }
        // The time must use up the rest of the text, so "12:30 PM" is refused rather than read as
        // 12:30.
        if (static_cast<std::size_t>(used) != s.size())
            return false;
        haveTime = true;
    }
    if (!haveDate && !haveTime)
        return false;
    if (haveTime && (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59))
        return false;
    long long days = 0;
    if (haveDate) {
        if (!ValidCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)))
            return false;
        days = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    }
    // A time alone keeps day 0, so "12:00" gives 0.5. For 1899-12-29 06:00 the day is -1 and the
    // fraction 0.25, which gives -1.25.
    out = MakeDate(days, (hh * 3600.0 + mm * 60.0 + ss) / 86400.0);
    return true;
}

std::wstring FormatDate(double serial)
{
    // Cutting toward zero splits the serial the way MakeDate joined it: -1.25 is day -1 plus a
    // quarter of a day, not day -2 plus three quarters.
    long long days = static_cast<long long>(serial); // toward zero
    double fraction = std::fabs(serial - static_cast<double>(days));
    long long seconds = std::llround(fraction * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        days += serial >= 0 ? 1 : -1;
    }
    long long y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    wchar_t buffer[64];
    int hh = static_cast<int>(seconds / 3600), mi = static_cast<int>(seconds / 60 % 60), ss = static_cast<int>(seconds % 60);
    // Day 0 with a time prints the time alone, so 0.5 is "12:00:00". A whole serial prints the
    // date alone, so 0 is "12/30/1899", and 25569.5 prints both as "01/01/1970 12:00:00".
    if (days == 0 && seconds != 0)
        std::swprintf(buffer, 64, L"%02d:%02d:%02d", hh, mi, ss);
    else if (seconds == 0)
        std::swprintf(buffer, 64, L"%02u/%02u/%04lld", m, d, y);
    else
        std::swprintf(buffer, 64, L"%02u/%02u/%04lld %02d:%02d:%02d", m, d, y, hh, mi, ss);
    return buffer;
}

// Text to a number: integers exactly, everything else as a double.
HRESULT ParseNumber(const std::wstring& raw, Value& out)
{
    std::string s = platform::ToUtf8(Trimmed(raw));
    if (s.empty())
        return DISP_E_TYPEMISMATCH;
    const char* begin = s.c_str();
    const char* end = begin + s.size();
    const char* start = begin;
    // from_chars does not accept a leading plus sign, so it is skipped here.
    if (*start == '+')
        ++start;
    long long sv = 0;
    auto ri = std::from_chars(start, end, sv);
    if (ri.ec == std::errc() && ri.ptr == end) {
        out.kind = Value::Signed;
        out.s = sv;
        return S_OK;
    }
    // Reached by whole numbers above the signed range, such as 9223372036854775808, which a double
    // could not hold exactly in every case.
    unsigned long long uv = 0;
    ri = std::from_chars(start, end, uv);
    if (ri.ec == std::errc() && ri.ptr == end) {
        out.kind = Value::Unsigned;
        out.u = uv;
        return S_OK;
    }
    double dv = 0;
    auto rd = std::from_chars(start, end, dv);
    // When the value is out of range the pointer still moves past the number, so this test can
    // come first: "1e999" is an overflow, but "1e999x" is a type mismatch.
    if (rd.ptr != end)
        return DISP_E_TYPEMISMATCH;
    if (rd.ec == std::errc::result_out_of_range)
        return DISP_E_OVERFLOW;
    if (rd.ec != std::errc())
        return DISP_E_TYPEMISMATCH;
    out.kind = Value::Float;
    out.d = dv;
    return S_OK;
}

// A number as a double (currency scaled down).
double AsDouble(const Value& v)
{
    switch (v.kind) {
    case Value::Signed: return static_cast<double>(v.s);
    case Value::Unsigned: return static_cast<double>(v.u);
    case Value::Currency: return static_cast<double>(v.s) / 10000.0;
    // True is -1 in automation, as in the integer conversions.
    case Value::Bool: return v.b ? -1.0 : 0.0;
    default: return v.d;
    }
}

// Integer in [lo, hi] (signed targets) from any number.
HRESULT ToSigned(const Value& v, long long lo, long long hi, const NumberRules& rules, long long& out)
{
    // Under the narrower limits the 64-bit minimum is no integer an I8 takes.
    if (rules.narrow64BitLimits && lo == std::numeric_limits<long long>::min() && v.kind != Value::Float &&
        v.kind != Value::Date)
        ++lo;
    switch (v.kind) {
    case Value::Empty: out = 0; return S_OK;
    case Value::Bool: out = v.b ? -1 : 0; return S_OK;
    case Value::Signed:
        if (v.s < lo || v.s > hi)
            return DISP_E_OVERFLOW;
        out = v.s;
        return S_OK;
    case Value::Unsigned:
        // An upper limit is never negative here, so the cast keeps its value and the comparison
        // stays unsigned.
        if (v.u > static_cast<unsigned long long>(hi))
            return DISP_E_OVERFLOW;
        out = static_cast<long long>(v.u);
        return S_OK;
    case Value::Currency: {
        // Ten-thousandths rounded half to even, or cut toward zero.
        long long whole = v.s / 10000, rest = v.s % 10000;
        if (rules.rounding == NumberRules::Rounding::TowardZero)
            rest = 0;
        // For 2.5 the parts are 2 and 5000, and the even 2 stays; 3.5 has an odd whole part and
        // becomes 4. Negative amounts have a negative remainder, so -3.5 becomes -4.
        if (rest > 5000 || (rest == 5000 && (whole & 1)))
            ++whole;
        else if (rest < -5000 || (rest == -5000 && (whole & 1)))
            --whole;
        if (whole < lo || whole > hi)
            return DISP_E_OVERFLOW;
        out = whole;
        return S_OK;
    }
    case Value::Float:
    case Value::Date: {
        if (!std::isfinite(v.d))
            return DISP_E_OVERFLOW;
        // The limits apply after rounding: for VT_I2, 32767.4 fits as 32767, while 32767.5 rounds
        // to 32768 and overflows.
        double r = Round(v.d, rules);
        // The largest 64-bit integer turns into 2^63 as a double, one too many, so that case needs
        // a strict comparison against 2^63 instead of the limit itself.
        bool fits = hi == std::numeric_limits<long long>::max()
                        ? (r >= -9223372036854775808.0 && r < 9223372036854775808.0)
                        : (r >= static_cast<double>(lo) && r <= static_cast<double>(hi));
        if (!fits)
            return DISP_E_OVERFLOW;
        out = static_cast<long long>(r);
        return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ToUnsigned(const Value& v, unsigned long long hi, const NumberRules& rules, unsigned long long& out)
{
    switch (v.kind) {
    case Value::Empty: out = 0; return S_OK;
    case Value::Bool:
        // True is −1, which no unsigned type holds but as its all-ones value.
        out = v.b ? hi : 0;
        return S_OK;
    case Value::Signed:
        // The sign is tested first, because a negative number cast to unsigned would look like a
        // large positive one.
        if (v.s < 0 || static_cast<unsigned long long>(v.s) > hi)
            return DISP_E_OVERFLOW;
        out = static_cast<unsigned long long>(v.s);
        return S_OK;
    case Value::Unsigned:
        if (v.u > hi)
            return DISP_E_OVERFLOW;
        out = v.u;
        return S_OK;
    case Value::Currency:
    case Value::Float:
    case Value::Date: {
        double x = AsDouble(v);
        if (!std::isfinite(x))
            return DISP_E_OVERFLOW;
        double r = Round(x, rules);
        // For VT_UI8 the limit becomes 2^64 as a double, so the separate test with >= is what
        // stops 2^64 itself. A small negative such as -0.4 rounds to zero before this point and is
        // accepted.
        if (r < 0 || r >= 18446744073709551616.0 || r > static_cast<double>(hi) ||
            (rules.narrow64BitLimits && r > 9223372036854775808.0))
            return DISP_E_OVERFLOW;
        out = static_cast<unsigned long long>(r);
        return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
}

std::wstring FormatDouble(double x, int digits)
{
    wchar_t buffer[64];
    // The G format drops trailing zeros and turns to an exponent for large values: 0.1 with 15
    // digits prints as "0.1" and 1e20 as "1E+20".
    std::swprintf(buffer, 64, L"%.*G", digits, x);
    return buffer;
}

HRESULT ToText(const Value& v, USHORT flags, std::wstring& out)
{
    wchar_t buffer[64];
    switch (v.kind) {
    case Value::Empty: out.clear(); return S_OK;
    case Value::Text: out = v.text; return S_OK;
    case Value::Signed: std::swprintf(buffer, 64, L"%lld", v.s), out = buffer; return S_OK;
    case Value::Unsigned: std::swprintf(buffer, 64, L"%llu", v.u), out = buffer; return S_OK;
    case Value::Float: out = FormatDouble(v.d, v.vt == VT_R4 ? 7 : 15); return S_OK;
    case Value::Date: out = FormatDate(v.d); return S_OK;
    case Value::Currency: {
        // Negating as unsigned also works for the smallest 64-bit value, whose magnitude no signed
        // type of that width holds.
        unsigned long long mag = v.s < 0 ? 0ull - static_cast<unsigned long long>(v.s) : static_cast<unsigned long long>(v.s);
        std::swprintf(buffer, 64, L"%s%llu.%04llu", v.s < 0 ? L"-" : L"", mag / 10000, mag % 10000);
        out = buffer;
        // The point stops this loop, so zeros of the whole part are kept: 12500 goes from "1.2500"
        // to "1.25", and 100000 from "10.0000" to "10." and then to "10".
        while (out.back() == L'0')
            out.pop_back();
        if (out.back() == L'.')
            out.pop_back();
        return S_OK;
    }
    case Value::Bool:
        out = (flags & VARIANT_ALPHABOOL) ? (v.b ? L"True" : L"False") : (v.b ? L"-1" : L"0");
        return S_OK;
    default: return DISP_E_TYPEMISMATCH;
    }
}

// Kinds that hardly convert are settled first, then text, then numbers. The type of out is set
// only on success; after a failure its value field may have been written, but it owns nothing.
HRESULT Convert(const Value& in, USHORT flags, VARTYPE type, const NumberRules& rules, VARIANT& out)
{
    Value v = in;
    // Every source converts to empty, even null, which is why this comes before the null test.
    if (type == VT_EMPTY) {
        out.vt = VT_EMPTY;
        return S_OK;
    }
    if (v.kind == Value::Null) {
        if (type != VT_NULL)
            return DISP_E_TYPEMISMATCH;
        out.vt = VT_NULL;
        return S_OK;
    }
    if (type == VT_NULL)
        return v.kind == Value::Empty ? (out.vt = VT_NULL, S_OK) : DISP_E_TYPEMISMATCH;
    if (v.kind == Value::Error || type == VT_ERROR) {
        if (v.kind != Value::Error || type != VT_ERROR)
            return DISP_E_TYPEMISMATCH;
        out.vt = VT_ERROR;
        out.scode = static_cast<SCODE>(v.s);
        return S_OK;
    }
    if (v.kind == Value::Interface || type == VT_UNKNOWN || type == VT_DISPATCH) {
        if (v.kind != Value::Interface || (type != VT_UNKNOWN && type != VT_DISPATCH))
            return DISP_E_TYPEMISMATCH;
        IUnknown* p = nullptr;
        if (v.unk) {
            if (type == VT_DISPATCH) {
                // QueryInterface hands back a reference already counted, while the plain pointer
                // below needs its own AddRef. Either way the result owns exactly one.
                if (FAILED(v.unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&p))))
                    return DISP_E_TYPEMISMATCH;
            } else {
                p = v.unk;
                p->AddRef();
            }
        }
        out.vt = type;
        out.punkVal = p;
        return S_OK;
    }
    if (type == VT_BSTR) {
        std::wstring text;
        HRESULT hr = ToText(v, flags, text);
        if (FAILED(hr))
            return hr;
        BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!b)
            return E_OUTOFMEMORY;
        out.vt = VT_BSTR;
        out.bstrVal = b;
        return S_OK;
    }
    // Text becomes a number (or a date or a truth value) first.
    if (v.kind == Value::Text) {
        if (type == VT_BOOL && (EqualsNoCase(v.text, L"True") || EqualsNoCase(Trimmed(v.text), L"True"))) {
            v.kind = Value::Bool, v.b = true;
        } else if (type == VT_BOOL && EqualsNoCase(Trimmed(v.text), L"False")) {
            v.kind = Value::Bool, v.b = false;
        } else if (type == VT_DATE) {
            double serial;
            // A date is tried before a number. "43831" matches no date or time pattern, so it is
            // read as a number and becomes a serial.
            if (ParseDate(v.text, serial)) {
                out.vt = VT_DATE;
                out.date = serial;
                return S_OK;
            }
            HRESULT hr = ParseNumber(v.text, v);
            if (FAILED(hr))
                return DISP_E_TYPEMISMATCH;
        } else {
            HRESULT hr = ParseNumber(v.text, v);
            if (FAILED(hr))
                return hr;
        }
    }
    HRESULT hr = S_OK;
    long long s = 0;
    unsigned long long u = 0;
    switch (type) {
    case VT_I1: hr = ToSigned(v, -128, 127, rules, s), out.cVal = static_cast<CHAR>(s); break;
    case VT_I2: hr = ToSigned(v, -32768, 32767, rules, s), out.iVal = static_cast<SHORT>(s); break;
    case VT_I4:
    case VT_INT: hr = ToSigned(v, -2147483648LL, 2147483647LL, rules, s), out.lVal = static_cast<LONG>(s); break;
    case VT_I8:
        hr = ToSigned(v, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max(), rules, s);
        out.llVal = s;
        break;
    case VT_UI1: hr = ToUnsigned(v, 0xFF, rules, u), out.bVal = static_cast<BYTE>(u); break;
    case VT_UI2: hr = ToUnsigned(v, 0xFFFF, rules, u), out.uiVal = static_cast<USHORT>(u); break;
    case VT_UI4:
    case VT_UINT: hr = ToUnsigned(v, 0xFFFFFFFFull, rules, u), out.ulVal = static_cast<ULONG>(u); break;
    case VT_UI8: hr = ToUnsigned(v, std::numeric_limits<unsigned long long>::max(), rules, u), out.ullVal = u; break;
    case VT_R4: {
        double x = v.kind == Value::Empty ? 0.0 : AsDouble(v);
        // NaN passes, since comparing it is false. Infinity passes too unless the rules count it
        // as an overflow, while a finite 1e39 always fails.
        if ((std::isfinite(x) || rules.infinityOverflows) && std::fabs(x) > std::numeric_limits<float>::max())
            hr = DISP_E_OVERFLOW;
        out.fltVal = static_cast<float>(x);
        break;
    }
    case VT_R8: {
        double x = v.kind == Value::Empty ? 0.0 : AsDouble(v);
        if (rules.infinityOverflows && std::isinf(x))
            hr = DISP_E_OVERFLOW;
        out.dblVal = x;
        break;
    }
    case VT_DATE: {
        double x = v.kind == Value::Empty ? 0.0 : AsDouble(v);
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // as well.
        if (!(x >= kMinDate && x <= kMaxDate))
            hr = DISP_E_OVERFLOW;
        out.date = x;
        break;
    }
    case VT_CY: {
        if (v.kind == Value::Currency) {
            out.cyVal.int64 = v.s;
        } else if (v.kind == Value::Empty) {
            out.cyVal.int64 = 0;
        } else if (v.kind == Value::Signed || v.kind == Value::Bool) {
            long long x = v.kind == Value::Bool ? (v.b ? -1 : 0) : v.s;
            // Checking against the limit divided by 10000 keeps the multiplication below from
            // overflowing; the largest whole amount is 922337203685477.
            if (x > std::numeric_limits<long long>::max() / 10000 || x < std::numeric_limits<long long>::min() / 10000)
                hr = DISP_E_OVERFLOW;
            else
                out.cyVal.int64 = x * 10000;
        } else if (v.kind == Value::Unsigned) {
            if (v.u > static_cast<unsigned long long>(std::numeric_limits<long long>::max() / 10000))
                hr = DISP_E_OVERFLOW;
            else
                out.cyVal.int64 = static_cast<long long>(v.u) * 10000;
        } else {
            // Scaling comes before rounding, so four decimals are kept: 0.03125 becomes 312.5 and,
            // half to even, 312.
            double x = Round(AsDouble(v) * 10000.0, rules);
            if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
                hr = DISP_E_OVERFLOW;
            else
                out.cyVal.int64 = static_cast<long long>(x);
        }
        break;
    }
    case VT_BOOL:
        switch (v.kind) {
        case Value::Empty: out.boolVal = VARIANT_FALSE; break;
        case Value::Bool: out.boolVal = v.b ? VARIANT_TRUE : VARIANT_FALSE; break;
        case Value::Signed:
        // No rounding takes place for a truth value, so even the smallest currency amount, 0.0001,
        // is true.
        case Value::Currency: out.boolVal = v.s ? VARIANT_TRUE : VARIANT_FALSE; break;
        case Value::Unsigned: out.boolVal = v.u ? VARIANT_TRUE : VARIANT_FALSE; break;
        default: out.boolVal = v.d != 0.0 ? VARIANT_TRUE : VARIANT_FALSE; break;
        }
        break;
    default: return DISP_E_BADVARTYPE;
    }
    if (FAILED(hr))
        return hr;
    out.vt = type;
    return S_OK;
}

} // namespace

HRESULT platform::ChangeVariantType(VARIANT* dst, const VARIANT* src, USHORT flags, VARTYPE type,
                                    const NumberRules& rules)
{
    if (!dst || !src)
        return E_INVALIDARG;
    // Arrays and references are not converted. The one request granted is an array type equal to
    // the source's own, which is a plain copy.
    if ((src->vt & (VT_ARRAY | VT_BYREF)) || (type & (VT_ARRAY | VT_BYREF | VT_VECTOR)) || !IsNumericTarget(type))
        return (src->vt == type && (type & VT_ARRAY)) ? VariantCopy(dst, src) : DISP_E_BADVARTYPE;
    Value value;
    HRESULT hr = Take(*src, value);
    if (FAILED(hr))
        return hr;
    if (value.kind == Value::Interface && value.unk)
        value.unk->AddRef(); // held while dst, which may be src, is cleared
    VARIANT result;
    VariantInit(&result);
    hr = Convert(value, flags, type, rules, result);
    // After a successful conversion the result holds a reference of its own, so the object
    // outlives the clearing of dst.
    if (value.kind == Value::Interface && value.unk)
        value.unk->Release();
    // A failed conversion leaves nothing owned in result, so it can be dropped, and dst still has
    // its old value.
    if (FAILED(hr))
        return hr;
    hr = VariantClear(dst);
    if (FAILED(hr)) {
        // The result may own a string or an interface pointer, which would leak if dst cannot take
        // it over.
        VariantClear(&result);
        return hr;
    }
    *dst = result;
    return S_OK;
}

// The locale is ignored: dates and numbers are read and written the same way everywhere, under the
// default rules.
HRESULT VariantChangeTypeEx(VARIANT* dst, const VARIANT* src, LCID, USHORT flags, VARTYPE type)
{
    return platform::ChangeVariantType(dst, src, flags, type, NumberRules{});
}

HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, USHORT flags, VARTYPE type)
{
    return VariantChangeTypeEx(dst, src, LOCALE_USER_DEFAULT, flags, type);
}

namespace platform {

// Compares type and value without converting, so 1 as VT_I2 differs from 1 as VT_I4. Arrays,
// references and unknown types are never the same, not even compared with themselves.
bool SameVariant(const VARIANT& a, const VARIANT& b)
{
    if (a.vt != b.vt)
        return false;
    switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_I1:
    // The union's members share storage, so one member of the right width can compare the signed
    // and unsigned types alike.
    case VT_UI1: return a.bVal == b.bVal;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return a.iVal == b.iVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: return a.lVal == b.lVal;
    case VT_I8:
    case VT_UI8:
    case VT_CY: return a.llVal == b.llVal;
    // Floating-point equality applies: NaN differs from itself, and 0.0 equals -0.0.
    case VT_R4: return a.fltVal == b.fltVal;
    case VT_R8:
    case VT_DATE: return a.dblVal == b.dblVal;
    case VT_BSTR: {
        // A null string counts as length 0 and so equals an empty one; the length test below also
        // keeps a null pointer away from wmemcmp.
        const UINT la = a.bstrVal ? SysStringLen(a.bstrVal) : 0;
        const UINT lb = b.bstrVal ? SysStringLen(b.bstrVal) : 0;
        return la == lb && (la == 0 || std::wmemcmp(a.bstrVal, b.bstrVal, la) == 0);
    }
    case VT_UNKNOWN:
    // Compares the pointers alone, so two different interface pointers to one object count as
    // different.
    case VT_DISPATCH: return a.punkVal == b.punkVal;
    default: return false;
    }
}

} // namespace platform
