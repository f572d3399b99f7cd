/*
 * Turns numbers into plain decimal text with a point, whatever the locale. The variant functions
 * read a number, round it with FixToDec, print it through FormatDoubleValue, which trims it with
 * TrimNumber, and copy the result into the caller's buffer.
 */
#include "corbel/nil_storage.h"

#include "text/ansi_text.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

namespace {

// ClampDecimals holds the last index, 29, as a literal, so the two must change together.
constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                              1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
                              1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29};

// The decimals a caller may ask for, kept inside the table.
int ClampDecimals(long long decimals) { return decimals < 0 ? 0 : decimals > 29 ? 29 : static_cast<int>(decimals); }

} // namespace

// The number of entries, 30, which is one more than the highest usable count of decimals.
int GetMaxPow() { return static_cast<int>(std::size(kPowers)); }

double FixToDec(double x, int decimals)
{
    double p = kPowers[ClampDecimals(decimals)];
    // The 1e-9 lifts halves that binary storage puts just too low: 1.005 * 100 is
    // 100.49999999999999, and the sum then floors to 101, giving 1.01 and not 1.
    if (x >= 0)
        return std::floor(p * x + 1e-9 + 0.5) / p;
    return std::ceil(p * x - 1e-9 - 0.5) / p;
}

void TrimNumber(CString* text)
{
    if (!text)
        return;
    text->Trim();
    // Without a point the zeros are part of the number: "100" must not become "1". "12.500"
    // becomes "12.5", and "12.000" loses its point too.
    if (text->Find(L'.') < 0)
        return;
    text->TrimRight(L'0');
    if (!text->empty() && text->back() == L'.')
        text->pop_back();
}

void FormatDoubleValue(CString& out, double x, ULONG decimals, BOOL plusSign, BOOL trim)
{
    // Shown in the "C" conventions whatever the process's locale: printf
    // follows LC_NUMERIC, so a decimal comma is turned back into a point (a
    // fixed-point number has no grouping).
    char buffer[512];
    // The longest finite result, a sign, 309 digits, a point and 29 decimals, takes 340 characters
    // and fits.
    int n = std::snprintf(buffer, sizeof buffer, "%-.*f", ClampDecimals(decimals), x);
    std::string text(buffer, n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1) : 0);
    for (char& c : text)
        if (c == ',')
            c = '.';
    out = corbel::AnsiToWide(text);
    if (plusSign && x > 0)
        out.insert(out.begin(), L'+');
    if (trim)
        TrimNumber(&out);
}

HRESULT FormatDblStrFromKQVariant(wchar_t* buffer, const CKQVariant& value, ULONG bufferLength, ULONG decimals)
{
    const KQVARIANT& v = value.Get();
    double number = 0;
    HRESULT hr = S_OK;
    switch (v.vt) {
    case VT_I2: number = v.iVal; break;
    case VT_UI2: number = v.uiVal; break;
    case VT_I4:
    case VT_BOOL: number = v.lVal; break;
    case VT_UI4: number = v.ulVal; break;
    case VT_R4: number = v.fltVal; break;
    case VT_R8: number = v.dblVal; break;
    // Other types are formatted as 0, and S_FALSE tells the caller so.
    default: hr = S_FALSE; break;
    }
    CString text;
    FormatDoubleValue(text, FixToDec(number, static_cast<int>(ClampDecimals(decimals))), decimals, FALSE, TRUE);
    if (buffer && bufferLength) {
        // bufferLength counts the terminator, and longer text is cut silently: "12.345" in 5
        // characters gives "12.3".
        std::size_t n = std::min<std::size_t>(text.size(), bufferLength - 1);
        std::wmemcpy(buffer, text.c_str(), n);
        buffer[n] = L'\0';
    }
    return hr;
}

HRESULT FormatDblStrFromVariant(wchar_t* buffer, const VARIANT& value, ULONG bufferLength, ULONG decimals)
{
    return FormatDblStrFromKQVariant(buffer, CKQVariant(value), bufferLength, decimals);
}
