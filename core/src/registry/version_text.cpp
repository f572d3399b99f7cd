#include <corbel/registry_keys.h>

#include <cstdio>
#include <cwchar>
#include <string_view>

namespace {

// The platform's decimal conversion: optional blanks and sign, then digits;
// anything else reads as 0.
int decimal(std::wstring_view piece)
{
    std::wstring text(piece);
    return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
}

} // namespace

void CVersionInfo::Parse(const wchar_t* text)
{
    for (int& n : m_numbers)
        n = -1;
    if (!text || !*text)
        return;
    std::wstring_view rest(text);
    for (int i = 0; i < 4; ++i) {
        std::size_t dot = rest.find(L'.');
        m_numbers[i] = decimal(rest.substr(0, dot));
        if (dot == std::wstring_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
}

bool CVersionInfo::IsNotNewerThan(const CVersionInfo& other) const
{
    for (int i = 0; i < 4; ++i) {
        if (m_numbers[i] == -1 || other.m_numbers[i] == -1)
            return true;
        if (m_numbers[i] != other.m_numbers[i])
            return m_numbers[i] < other.m_numbers[i];
    }
    return true;
}

std::wstring CVersionInfo::Text() const
{
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%d.%d.%d.%d", m_numbers[0], m_numbers[1], m_numbers[2], m_numbers[3]);
    return buffer;
}

int KQCompareStringVersion(const wchar_t* a, const wchar_t* b)
{
    CVersionInfo va(a);
    CVersionInfo vb(b);
    if (!va.IsNotNewerThan(vb))
        return 1;
    if (!vb.IsNotNewerThan(va))
        return -1;
    return 0;
}

BOOL KQParseStringVersion(const wchar_t* text, int* major, int* minor, float* majorMinor, int* third, int* fourth)
{
    CVersionInfo v(text);
    if (major)
        *major = v.Number(0);
    if (minor)
        *minor = v.Number(1);
    if (third)
        *third = v.Number(2);
    if (fourth)
        *fourth = v.Number(3);
    if (majorMinor) {
        float combined = static_cast<float>(v.Number(0));
        if (v.Number(1) > 0)
            combined += static_cast<float>(v.Number(1)) / 10.0f;
        *majorMinor = combined;
    }
    return TRUE;
}
