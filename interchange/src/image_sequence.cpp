/*
 * Splits a file name around its last run of digits and builds numbered names by adding an index to
 * that number. From "shot98.tif" come the base "shot", the start 98 and the suffix ".tif", so
 * index 2 gives "shot100.tif".
 */
#include "tessel/image_sequence.h"
#include "value_helpers.h"

#include <cwchar>

namespace HJ {
using detail::isDigit;

ImageSequence::ImageSequence(const wchar_t* name)
{
    const std::wstring text = name ? name : L"";
    std::size_t digitsEnd = text.size();
    while (digitsEnd > 0 && !isDigit(text[digitsEnd - 1]))
        --digitsEnd;
    std::size_t digitsBegin = digitsEnd;
    while (digitsBegin > 0 && isDigit(text[digitsBegin - 1]))
        --digitsBegin;
    // A name without digits, or one whose last digit run opens it, such as "12.tif", is kept whole
    // and returned for every index.
    if (digitsEnd == 0 || digitsBegin == 0) {
        m_base = text;
        return;
    }
    m_base = text.substr(0, digitsBegin);
    m_suffix = text.substr(digitsEnd);
    std::uint32_t value = 0; // 32 bits, as the number is kept; longer runs wrap
    for (std::size_t i = digitsBegin; i < digitsEnd; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - L'0');
    m_start = static_cast<std::int32_t>(value);
    m_sequence = true;
}

std::wstring ImageSequence::GetFileName(int index) const
{
    if (!m_sequence)
        return m_base;
    // Unsigned, so a negative index works by wrapping: 98 with index -3 gives 95.
    const auto number = static_cast<std::uint32_t>(m_start) + static_cast<std::uint32_t>(index);
    return m_base + std::to_wstring(number) + m_suffix;
}

HRESULT ImageSequence::GetFileName(int index, wchar_t* out, std::size_t capacity) const
{
    if (!out)
        return E_POINTER;
    const std::wstring name = GetFileName(index);
    // The capacity must leave room for the terminator.
    if (name.size() >= capacity) {
        if (capacity > 0)
            out[0] = L'\0';
        return E_INVALIDARG;
    }
    std::wmemcpy(out, name.c_str(), name.size() + 1);
    return S_OK;
}

} // namespace HJ
