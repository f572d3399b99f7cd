// Character references of the HTML-subset reader: a fixed table of names and
// decimal references, which give UTF-16 text.
#include <pendra/html_reader.h>

#include "windows_1252.h"

#include <cstdint>
#include <iterator>

namespace {

using EntityEntry = CTHTMLReader::CHardCodedSpecialCharacters::CHCSCEntry;

std::u16string SingleUnit(char32_t code)
{
    return std::u16string(1, static_cast<char16_t>(code));
}

// Decimal references name Unicode code points; past the first plane they
// take two UTF-16 units, past Unicode's end (and as lone surrogates) the
// replacement character.
std::u16string FromReferenceCode(std::uint32_t code)
{
    if (code >= 128 && code < 160)
        return SingleUnit(pendra_documents::kWindows1252High[code - 128]);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return SingleUnit(0xFFFD);
    if (code > 0xFFFF) {
        code -= 0x10000;
        return {static_cast<char16_t>(0xD800 + (code >> 10)), static_cast<char16_t>(0xDC00 + (code & 0x3FF))};
    }
    return SingleUnit(code);
}

} // namespace

CTHTMLReader::CHardCodedSpecialCharacters::CHardCodedSpecialCharacters()
{
    const struct {
        const char16_t* key;
        char16_t value;
    } named[] = {
        {u"nbsp", 32},  {u"lt", 60},   {u"gt", 62},      {u"amp", 38},     {u"quot", 34},
        {u"copy", 169}, {u"reg", 174}, {u"ccedil", 231}, {u"Ccedil", 199},
    };
    for (const auto& n : named)
        m_entries.emplace(n.key, SingleUnit(n.value));

    // Each letter's codes for grave, acute, uml, circ and tilde; 0 where the letter has none.
    const struct {
        char16_t letter;
        char16_t codes[5];
    } accented[] = {
        {u'a', {224, 225, 228, 226, 227}}, {u'A', {192, 193, 196, 194, 195}}, {u'e', {232, 233, 235, 234, 0}},
        {u'E', {200, 201, 203, 202, 0}},   {u'i', {236, 237, 239, 238, 0}},   {u'I', {204, 205, 207, 206, 0}},
        {u'o', {242, 243, 246, 244, 245}}, {u'O', {210, 211, 214, 212, 213}}, {u'u', {249, 250, 252, 251, 0}},
        {u'U', {217, 218, 220, 219, 0}},
    };
    const char16_t* suffixes[] = {u"grave", u"acute", u"uml", u"circ", u"tilde"};
    for (const auto& a : accented)
        for (int i = 0; i < 5; ++i)
            if (a.codes[i] != 0)
                m_entries.emplace(std::u16string(1, a.letter) + suffixes[i], SingleUnit(a.codes[i]));

    // The non-breaking space reads as a plain space however it is written.
    m_entries.emplace(u"#160", SingleUnit(32));
}

const std::u16string& CTHTMLReader::CHardCodedSpecialCharacters::Get(std::u16string_view name) const
{
    static const std::u16string empty;
    const auto found = m_entries.find(EntityEntry(std::u16string(name)));
    return found == m_entries.end() ? empty : found->GetValue();
}

const CTHTMLReader::CHardCodedSpecialCharacters CTHTMLReader::CSpecialCharacter::s_oHardCoded;

void CTHTMLReader::CSpecialCharacter::Init(const std::u16string& text)
{
    m_text = text;
    m_value.clear();
    if (text.size() < 2 || text.back() != u';')
        return;
    const std::u16string_view name = std::u16string_view(text).substr(1, text.size() - 2);
    if (name.find_first_of(u"<>&; ") != std::u16string_view::npos)
        return;
    m_value = s_oHardCoded.Get(name);
    if (!m_value.empty() || name.empty() || name.front() != u'#')
        return;
    // A decimal number, as long as its digits run; no digits, zero or a minus sign name nothing.
    std::size_t i = 1;
    if (i < name.size() && name[i] == u'+')
        ++i;
    std::uint32_t code = 0;
    for (; i < name.size() && name[i] >= u'0' && name[i] <= u'9'; ++i)
        code = code > 0x10FFFF ? code : code * 10 + static_cast<std::uint32_t>(name[i] - u'0');
    if (code != 0)
        m_value = FromReferenceCode(code);
}
