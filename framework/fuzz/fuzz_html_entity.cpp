// Character references come from documents written elsewhere: any text must
// resolve to well-formed UTF-16 or be left as written.
#include <pendra/html_reader.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Widens each input byte to one UTF-16 unit, resolves the text as a character reference and aborts
// if the outcome breaks the contract: unrecognized text comes back unchanged, while recognized
// text ends in a semicolon and yields one or two units.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::u16string text;
    for (std::size_t i = 0; i < size; ++i)
        text.push_back(static_cast<char16_t>(data[i]));
    const CTHTMLReader::CSpecialCharacter reference(text);
    std::u16string result;
    reference.GetResult(result);
    if (!reference.IsRecognized()) {
        if (result != text)
            std::abort();
        return 0;
    }
    if (text.empty() || text.back() != u';' || result.empty() || result.size() > 2)
        std::abort();
    for (std::size_t i = 0; i < result.size(); ++i) {
        const char16_t unit = result[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (low || (high && (i + 1 >= result.size() || result[i + 1] < 0xDC00 || result[i + 1] > 0xDFFF)))
            std::abort();
        // Steps over the low half just checked; otherwise the pair D83D DE00 would be rejected at
        // its second unit.
        if (high)
            ++i;
    }
    return 0;
}
