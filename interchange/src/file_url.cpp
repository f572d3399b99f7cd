#include "tessel/file_url.h"

#include "hex_digit.h"

#include <cstdio>
#include <cwchar>
#include <optional>

namespace HJ {
namespace {

constexpr std::wstring_view kScheme = L"file:";
constexpr std::wstring_view kPrefix = L"file:///";
// Characters written as "%" and two hexadecimal digits; "/" and, in Windows
// paths, "\" are separators and are written as "/".
constexpr std::wstring_view kEscaped = L" <>#%{}|\\^~[]`;?:@=&";

bool isAsciiLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

void appendEscape(std::wstring& out, wchar_t c)
{
    wchar_t buffer[8];
    std::swprintf(buffer, 8, L"%%%2.2X", static_cast<unsigned>(c));
    out += buffer;
}

// The character of a "%XX" escape at pos; none when it is not one, or when it
// would put a zero character into the path.
std::optional<wchar_t> escapeAt(std::wstring_view text, std::size_t pos)
{
    if (pos + 2 >= text.size())
        return std::nullopt;
    const int hi = HexDigitValue(text[pos + 1]);
    const int lo = HexDigitValue(text[pos + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
        return std::nullopt;
    return static_cast<wchar_t>(hi * 16 + lo);
}

// Decodes the URL text; false for a bad escape when `strict`, else a bad "%" is kept.
bool decode(const std::wstring& url, bool strict, std::wstring& path)
{
    if (url.compare(0, kPrefix.size(), kPrefix) != 0) {
        path = url;
        return true;
    }
    std::size_t pos = kScheme.size();
    std::size_t slashes = 0;
    while (pos < url.size() && url[pos] == L'/') {
        ++pos;
        ++slashes;
    }
    const std::wstring_view body = std::wstring_view(url).substr(pos);
    // A drive letter and ":" make a Windows path; four or more slashes a UNC
    // path; three slashes and anything else a POSIX path.
    const bool drive = body.size() >= 2 && isAsciiLetter(body[0]) &&
                       (body[1] == L':' || (body[1] == L'%' && escapeAt(body, 1) == L':'));
    const bool windows = drive || slashes >= 4;
    std::wstring out = drive ? L"" : (windows ? L"\\\\" : L"/");
    for (std::size_t i = 0; i < body.size(); ++i) {
        const wchar_t c = body[i];
        if (c == L'%') {
            if (const auto decoded = escapeAt(body, i)) {
                out += *decoded;
                i += 2;
                continue;
            }
            if (strict)
                return false;
            out += c;
        } else if (c == L'/') {
            out += windows ? L'\\' : L'/';
        } else {
            out += c;
        }
    }
    path = std::move(out);
    return true;
}

} // namespace

FileURL::FileURL() : m_url(L"Uninitialized")
{
}

FileURL::FileURL(const wchar_t* path)
{
    if (!path)
        return;
    const std::wstring_view p(path);
    // A POSIX path starts with "/"; a Windows path with a drive or "\\".
    const bool posix = !p.empty() && p[0] == L'/';
    std::wstring out(posix ? L"file://" : kPrefix);
    for (std::size_t i = 0; i < p.size(); ++i) {
        const wchar_t c = p[i];
        if (posix && i == 1 && (c == L'/' || (isAsciiLetter(c) && p.size() > 2 && p[2] == L':'))) {
            // Escaped so that the URL does not read back as a UNC or drive path.
            appendEscape(out, c);
        } else if (c == L'/' || (c == L'\\' && !posix)) {
            out += L'/';
        } else if (kEscaped.find(c) != std::wstring_view::npos) {
            appendEscape(out, c);
        } else {
            out += c;
        }
    }
    m_url = std::move(out);
}

std::wstring FileURL::GetFilePath() const
{
    std::wstring path;
    decode(m_url, false, path);
    return path;
}

HRESULT FileURL::GetFilePath(std::wstring* path) const
{
    if (!path)
        return E_POINTER;
    std::wstring decoded;
    if (!decode(m_url, true, decoded))
        return E_INVALIDARG;
    *path = std::move(decoded);
    return S_OK;
}

std::wstring FileURL::GetFileName() const
{
    const std::size_t last = m_url.find_last_of(L"\\/");
    return last == std::wstring::npos ? m_url : m_url.substr(last + 1);
}

} // namespace HJ
