// Names of numbered image-sequence files: the text before the frame number,
// the number and the text after it.
#pragma once

#include <platform/hresult.h>

#include <cstddef>
#include <string>

namespace HJ {

class ImageSequence {
public:
    // Splits the name at its last run of digits; a name without digits, or
    // whose digits start it, is not a sequence.
    explicit ImageSequence(const wchar_t* name);
    ImageSequence(const ImageSequence&) = default;
    ImageSequence& operator=(const ImageSequence&) = default;

    bool IsSequence() const { return m_sequence; }

    // Name of the file `index` frames after the given one (index 0), its number
    // written without leading zeros; the whole name when it is not a sequence.
    std::wstring GetFileName(int index) const;
    // The same into a buffer of `capacity` characters with its terminator:
    // E_POINTER for a null buffer, E_INVALIDARG (buffer emptied when it has room)
    // when the name does not fit.
    HRESULT GetFileName(int index, wchar_t* out, std::size_t capacity) const;

private:
    std::wstring m_base;
    std::wstring m_suffix;
    std::int32_t m_start = 0;
    bool m_sequence = false;
};

} // namespace HJ
