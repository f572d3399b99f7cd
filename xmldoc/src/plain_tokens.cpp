// The plain reader checks as much as Qt's reader checks on what it takes, or
// more: whatever it refuses, Qt's reader reads instead, so refusing is always
// safe and taking is done only where both give the same tokens.
#include "plain_tokens.h"

#include <QChar>

#include <cstdint>
#include <cstring>

namespace Tovaline {
namespace {

// Turns a UTF-8 buffer into XML tokens, one per Read, from a position, line and column counters
// and a stack of open element names. Read picks a handler by state: the prolog, outside the root,
// or inside an element. Handlers scan ahead with local indexes and call Advance, then Emit, only
// when the whole token has passed, so a refusal leaves the position, the counters and the stack as
// they were. The text and attribute buffers are scratch and may already be overwritten by then.
bool IsNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// ASCII only: a byte of 0x80 or more fails here, so a name with an accented letter is refused. The
// colon is left to NameEnd, which limits where it may stand.
bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Carriage return is left out on purpose of the callers' checks: it then fits no branch after
// SkipSpace, and the token that holds it is refused.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool IsContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// The gap from 0xD800 to 0xDFFF keeps surrogates out, whether they come as UTF-8 bytes or as a
// numeric reference.
bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Appends plain ASCII bytes as wide characters, without the temporary string a
// generic assignment from a range of another type makes.
void AppendAscii(std::wstring& out, const char* from, const char* to)
{
    const std::size_t old = out.size();
    out.resize(old + static_cast<std::size_t>(to - from));
    // Taken after the resize, which may move the string's storage.
    wchar_t* at = out.data() + old;
    while (from != to)
        *at++ = static_cast<wchar_t>(static_cast<unsigned char>(*from++));
}

// Used for characters that did not come through the ASCII run of CharData, such as U+00A0, which
// counts as a space here though it is none to IsSpace.
bool IsSpaceForQt(char32_t c)
{
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return QChar::isSpace(c);
}

} // namespace

bool PlainTokens::Read(Type& type)
{
    if (m_ended)
        return false;
    if (!m_started)
        return Prolog(type);
    // An empty element such as <a/> gives two tokens from one tag. StartTag has already moved past
    // it, so the end token consumes nothing and repeats the start token's line and column.
    if (m_pendingEnd) {
        m_pendingEnd = false;
        m_open.pop_back();
        type = QXmlStreamReader::EndElement;
        Emit(type);
        return true;
    }
    // An empty stack means before or after the root; m_rootSeen tells Misc which of the two it is.
    if (m_open.empty())
        return Misc(type);
    return Content(type);
}

bool PlainTokens::Prolog(Type& type)
{
    static const char kHead[] = "<?xml";
    const std::size_t headSize = sizeof(kHead) - 1;
    std::size_t end = 0;
    if (m_size >= headSize && std::memcmp(m_data, kHead, headSize) == 0) {
        // Only the declarations the product writes: version 1.0, UTF-8 or none named.
        std::size_t i = headSize;
        // Moves i only on a match, so an optional part can be tried and then passed over. As i
        // never exceeds m_size, the subtraction cannot wrap.
        const auto literal = [&](const char* text) {
            const std::size_t n = std::strlen(text);
            if (m_size - i < n || std::memcmp(m_data + i, text, n) != 0)
                return false;
            i += n;
            return true;
        };
        // Takes either quote sign, but the closing one must equal the opening one. Only the input
        // is lowered, so value must be given in lower case: "UTF-8" matches "utf-8".
        const auto quoted = [&](const char* value) {
            if (i >= m_size || (m_data[i] != '\'' && m_data[i] != '"'))
                return false;
            const char quote = m_data[i++];
            const std::size_t n = std::strlen(value);
            // One byte more than the value, for the closing quote read below.
            if (m_size - i < n + 1)
                return false;
            for (std::size_t k = 0; k < n; ++k)
                if (QChar::toLower(static_cast<char32_t>(static_cast<unsigned char>(m_data[i + k]))) !=
                    static_cast<char32_t>(value[k]))
                    return false;
            i += n;
            return m_data[i++] == quote;
        };
        if (!literal(" version=") || !quoted("1.0"))
            return false;
        // The 'e' tells an encoding from a lone space before the closing mark. Anything else after
        // the space, such as standalone, fails at the "?>" test.
        if (i < m_size && m_data[i] == ' ' && m_size - i > 1 && m_data[i + 1] == 'e' &&
            (!literal(" encoding=") || !quoted("utf-8")))
            return false;
        if (i < m_size && m_data[i] == ' ')
            ++i;
        if (!literal("?>"))
            return false;
        end = i;
    } else if (m_size >= 3 && static_cast<unsigned char>(m_data[0]) == 0xEF) {
        return false; // a byte order mark
    } else {
        // Qt's reader places a document without a declaration oddly; no node takes
        // that place, and the plain reader goes on from the start.
        end = 0;
    }
    Advance(end);
    m_started = true;
    type = QXmlStreamReader::StartDocument;
    Emit(type);
    return true;
}

bool PlainTokens::Misc(Type& type)
{
    // Blanks outside the root give no token. They are consumed only together with the token after
    // them, so a refusal leaves them unread too.
    const std::size_t i = SkipSpace(m_pos);
    if (i >= m_size) {
        // An empty or blank buffer has no root element, so no end of document is reported for it.
        if (!m_rootSeen)
            return false;
        Advance(i);
        m_ended = true;
        type = QXmlStreamReader::EndDocument;
        Emit(type);
        return true;
    }
    if (m_data[i] != '<' || i + 1 >= m_size)
        return false;
    // Comment checks the full opening itself, so a document type is refused there.
    if (m_data[i + 1] == '!')
        return Comment(i, type);
    // Refuses a second root, and also "</" and "<?", whose second character starts no name.
    if (m_rootSeen || !IsNameStart(m_data[i + 1]))
        return false;
    return StartTag(i, type);
}

// Runs only while an element is open, which EndTag relies on when it reads the top of the stack.
bool PlainTokens::Content(Type& type)
{
    const std::size_t i = m_pos;
    if (i >= m_size)
        return false;
    if (m_data[i] != '<')
        return CharData(i, type);
    if (i + 1 >= m_size)
        return false;
    const char next = m_data[i + 1];
    if (next == '/')
        return EndTag(i, type);
    // This only chooses the handler; each one compares its whole opening again. With three bytes
    // or fewer left the choice falls to CData, which needs nine and refuses.
    if (next == '!')
        return m_size - i > 3 && m_data[i + 2] == '-' ? Comment(i, type) : CData(i, type);
    if (!IsNameStart(next))
        return false;
    return StartTag(i, type);
}

// Allows one colon, and only with a name start after it. "a:b" is taken whole, while "a:b:c" ends
// before its second colon, where the callers find neither a space, '=' nor '>' and refuse.
std::size_t PlainTokens::NameEnd(std::size_t at) const
{
    if (at >= m_size || !IsNameStart(m_data[at]))
        return std::string::npos;
    bool colon = false;
    std::size_t k = at + 1;
    while (k < m_size) {
        const char c = m_data[k];
        if (IsNameChar(c)) {
            ++k;
        } else if (c == ':' && !colon && k + 1 < m_size && IsNameStart(m_data[k + 1])) {
            colon = true;
            k += 2;
        } else {
            break;
        }
    }
    return k;
}

std::size_t PlainTokens::SkipSpace(std::size_t at) const
{
    while (at < m_size && IsSpace(m_data[at]))
        ++at;
    return at;
}

bool PlainTokens::StartTag(std::size_t at, Type& type)
{
    const std::size_t nameStart = at + 1;
    const std::size_t nameEnd = NameEnd(nameStart);
    if (nameEnd == std::string::npos)
        return false;
    m_attributes.clear();
    std::size_t i = nameEnd;
    std::size_t end = 0;
    bool empty = false;
    while (true) {
        // j stays equal to i when no space was skipped, which is how <a b="1"c="2"> is caught
        // below, while <a> and <a/> need no space.
        const std::size_t j = SkipSpace(i);
        if (j >= m_size)
            return false;
        if (m_data[j] == '>') {
            end = j + 1;
            break;
        }
        if (m_data[j] == '/') {
            if (j + 1 >= m_size || m_data[j + 1] != '>')
                return false;
            end = j + 2;
            empty = true;
            break;
        }
        if (j == i)
            return false; // attributes are set apart by space
        const std::size_t attributeEnd = NameEnd(j);
        if (attributeEnd == std::string::npos)
            return false;
        std::size_t k = SkipSpace(attributeEnd);
        if (k >= m_size || m_data[k] != '=')
            return false;
        k = SkipSpace(k + 1);
        if (k >= m_size || (m_data[k] != '"' && m_data[k] != '\''))
            return false;
        const char quote = m_data[k++];
        std::wstring value;
        while (true) {
            if (k >= m_size)
                return false;
            const char c = m_data[k];
            if (c == quote)
                break;
            // Literal line ends and tabs are normalised by the parser; left to it.
            if (c == '<' || c == '\t' || c == '\n' || c == '\r')
                return false;
            // Both calls move k past what they read. A reference may yield a character that is
            // refused when literal: &lt; puts '<' in the value.
            if (c == '&' ? !Reference(k, value) : !Character(k, value))
                return false;
        }
        std::wstring name;
        AppendAscii(name, m_data + j, m_data + attributeEnd);
        // Names are compared as spelt, prefix included, and a repeated one refuses the whole tag.
        for (const auto& [existing, unused] : m_attributes)
            if (existing == name)
                return false;
        m_attributes.emplace_back(std::move(name), std::move(value));
        i = k + 1;
    }
    m_name.clear();
    AppendAscii(m_name, m_data + nameStart, m_data + nameEnd);
    // Stored as offset and length into the buffer, not as a copy, so the buffer must stay
    // unchanged for as long as the reader is used.
    m_open.emplace_back(nameStart, nameEnd - nameStart);
    m_rootSeen = true;
    // The name is on the stack for an empty element too; Read pops it when it gives the pending
    // end.
    m_pendingEnd = empty;
    Advance(end);
    type = QXmlStreamReader::StartElement;
    Emit(type);
    return true;
}

bool PlainTokens::EndTag(std::size_t at, Type& type)
{
    const std::size_t nameStart = at + 2;
    const std::size_t nameEnd = NameEnd(nameStart);
    if (nameEnd == std::string::npos)
        return false;
    // The binding holds a copy of the pair, so it does not depend on the stack entry removed
    // below.
    const auto [openStart, openSize] = m_open.back();
    // Sizes are compared first, so memcmp never reads past the scanned name, and </ab> cannot
    // close <a> on a shared beginning.
    if (nameEnd - nameStart != openSize || std::memcmp(m_data + nameStart, m_data + openStart, openSize) != 0)
        return false;
    const std::size_t k = SkipSpace(nameEnd);
    if (k >= m_size || m_data[k] != '>')
        return false;
    m_open.pop_back();
    Advance(k + 1);
    type = QXmlStreamReader::EndElement;
    Emit(type);
    return true;
}

bool PlainTokens::Comment(std::size_t at, Type& type)
{
    if (m_size - at < 4 || std::memcmp(m_data + at, "<!--", 4) != 0)
        return false;
    m_text.clear();
    // The mark must go with the old text: left set, it would make Text append the bytes of an
    // earlier text to this comment.
    m_textPending = false;
    std::size_t k = at + 4;
    while (true) {
        if (k >= m_size)
            return false;
        // Two hyphens may stand only in the closing mark, so "a -- b" and an ending of "--->" are
        // both refused.
        if (m_data[k] == '-' && k + 1 < m_size && m_data[k + 1] == '-') {
            if (k + 2 >= m_size || m_data[k + 2] != '>')
                return false;
            break;
        }
        if (!Character(k, m_text))
            return false;
    }
    Advance(k + 3);
    type = QXmlStreamReader::Comment;
    Emit(type);
    return true;
}

bool PlainTokens::CData(std::size_t at, Type& type)
{
    static const char kOpen[] = "<![CDATA[";
    const std::size_t openSize = sizeof(kOpen) - 1;
    if (m_size - at < openSize || std::memcmp(m_data + at, kOpen, openSize) != 0)
        return false;
    m_text.clear();
    m_textPending = false;
    std::size_t k = at + openSize;
    while (true) {
        if (k >= m_size)
            return false;
        // A single or double ']' without the '>' is ordinary content and goes on to Character.
        if (m_data[k] == ']' && m_size - k >= 3 && m_data[k + 1] == ']' && m_data[k + 2] == '>')
            break;
        if (!Character(k, m_text))
            return false;
    }
    Advance(k + 3);
    m_cdata = true;
    // Not worked out for CDATA: it is false whatever the section holds, so HasNonSpace says
    // something only when IsCData is false.
    m_nonSpace = false;
    type = QXmlStreamReader::Characters;
    Emit(type);
    return true;
}

bool PlainTokens::CharData(std::size_t at, Type& type)
{
    m_text.clear();
    m_textPending = false;
    bool nonSpace = false;
    std::size_t k = at;
    while (true) {
        // A text must be ended by '<'. One that runs to the end of the buffer is refused, since an
        // element is still open.
        if (k >= m_size)
            return false;
        // Runs of plain ASCII at once; tabs and line ends are blanks to Qt's trim.
        std::size_t run = k;
        // The run also stops at ']' so that "]]>" can be tested below, and at control characters,
        // which Character refuses.
        while (run < m_size) {
            const unsigned char b = static_cast<unsigned char>(m_data[run]);
            if (b >= 0x80 || b == '<' || b == '&' || b == ']' || (b < 0x20 && b != '\t' && b != '\n'))
                break;
            if (b != ' ' && b != '\t' && b != '\n')
                nonSpace = true;
            ++run;
        }
        if (run > k) {
            // Only a run that is the whole text is deferred: "abc<" is just marked, while
            // "abc&amp;d<" is copied piece by piece because the reference has to be replaced.
            if (k == at && run < m_size && m_data[run] == '<') {
                // A text of one run is spelt only if it is asked for.
                m_textPending = true;
                m_textFrom = k;
                m_textTo = run;
            } else {
                AppendAscii(m_text, m_data + k, m_data + run);
            }
            k = run;
            continue;
        }
        const char c = m_data[k];
        if (c == '<')
            break;
        // The closing mark of a CDATA section may not stand in plain text; a ']' in other company
        // is taken as a character.
        if (c == ']' && m_size - k >= 3 && m_data[k + 1] == ']' && m_data[k + 2] == '>')
            return false;
        if (c == '&' ? !Reference(k, m_text) : !Character(k, m_text))
            return false;
        // Looks at the character just appended, so a reference counts by its meaning: &#32; leaves
        // the text blank, &#65; does not.
        if (!nonSpace && !IsSpaceForQt(static_cast<char32_t>(m_text.back())))
            nonSpace = true;
    }
    Advance(k);
    m_cdata = false;
    m_nonSpace = nonSpace;
    type = QXmlStreamReader::Characters;
    // Qt's reader has looked at the '<' that ends the text when it reports it.
    Emit(type, 1);
    return true;
}

// Decodes one UTF-8 sequence. On failure neither i nor out has changed.
bool PlainTokens::Character(std::size_t& i, std::wstring& out)
{
    const unsigned char b0 = static_cast<unsigned char>(m_data[i]);
    if (b0 < 0x80) {
        if (b0 < 0x20 && b0 != '\t' && b0 != '\n')
            return false;
        out.push_back(static_cast<wchar_t>(b0));
        ++i;
        return true;
    }
    std::size_t extra = 0;
    char32_t code = 0;
    char32_t lowest = 0;
    // Lead bytes 0xC0 and 0xC1 are missing since they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        code = b0 & 0x1F;
        lowest = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        code = b0 & 0x0F;
        lowest = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        code = b0 & 0x07;
        lowest = 0x10000;
    } else {
        return false;
    }
    if (m_size - i <= extra)
        return false;
    for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned char b = static_cast<unsigned char>(m_data[i + k]);
        if (!IsContinuation(b))
            return false;
        // Each continuation byte adds six bits: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
        code = (code << 6) | (b & 0x3F);
    }
    // lowest refuses overlong forms, such as E0 80 80 for 0. IsXmlChar refuses ED A0 80, which is
    // the surrogate 0xD800, and F4 90 80 80, which is beyond 0x10FFFF.
    if (code < lowest || !IsXmlChar(code))
        return false;
    out.push_back(static_cast<wchar_t>(code));
    i += extra + 1;
    return true;
}

bool PlainTokens::Reference(std::size_t& i, std::wstring& out)
{
    // Bounds the search, so a stray '&' does not scan the rest of the buffer. The longest body
    // accepted below is ten characters, "#x" and eight digits.
    constexpr std::size_t kLongest = 12;
    std::size_t semicolon = i + 1;
    while (semicolon < m_size && semicolon - i <= kLongest && m_data[semicolon] != ';')
        ++semicolon;
    if (semicolon >= m_size || m_data[semicolon] != ';')
        return false;
    const char* body = m_data + i + 1;
    const std::size_t size = semicolon - i - 1;
    const auto is = [&](const char* name) { return std::strlen(name) == size && std::memcmp(body, name, size) == 0; };
    char32_t code = 0;
    if (is("lt")) {
        code = '<';
    } else if (is("gt")) {
        code = '>';
    } else if (is("amp")) {
        code = '&';
    } else if (is("quot")) {
        code = '"';
    } else if (is("apos")) {
        code = '\'';
    } else if (size >= 2 && body[0] == '#') {
        const bool hex = body[1] == 'x';
        const std::size_t first = hex ? 2 : 1;
        // Eight digits at most keep code within 32 bits, even for FFFFFFFF; a longer number is
        // refused even when it is only padded with zeros.
        if (first >= size || size - first > 8)
            return false;
        for (std::size_t k = first; k < size; ++k) {
            const char c = body[k];
            int digit = 0;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            // For "#x41" code goes from 4 to 4 * 16 + 1 = 65, the letter A.
            code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        }
        // Refuses &#0; but takes &#13;, although a literal carriage return is refused.
        if (!IsXmlChar(code))
            return false;
    } else {
        return false;
    }
    out.push_back(static_cast<wchar_t>(code));
    i = semicolon + 1;
    return true;
}

void PlainTokens::Advance(std::size_t end)
{
    std::size_t k = m_pos;
    while (k < end) {
        // Eight bytes at once where they hold ASCII and no line end, as most do.
        if (end - k >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, m_data + k, sizeof word);
            // The XOR turns each line end into a zero byte, and the next expression is nonzero
            // exactly when the word holds a zero byte. Byte order does not matter, as only
            // presence is asked.
            const std::uint64_t lineEnds = word ^ 0x0A0A0A0A0A0A0A0Aull;
            const bool hasLineEnd = ((lineEnds - 0x0101010101010101ull) & ~lineEnds & 0x8080808080808080ull) != 0;
            if (!hasLineEnd && (word & 0x8080808080808080ull) == 0) {
                m_units += 8;
                k += 8;
                continue;
            }
        }
        // A word that fails the test costs one byte here, and the word starting at the next byte
        // is then tried.
        const unsigned char b = static_cast<unsigned char>(m_data[k++]);
        if (b == '\n') {
            ++m_line;
            ++m_units;
            m_lineStart = m_units;
        } else if (!IsContinuation(b)) {
            // Counts UTF-16 units at the lead byte: C3 A9 adds 1, and a four-byte sequence adds 2
            // for its surrogate pair.
            m_units += b >= 0xF0 ? 2 : 1;
        }
    }
    m_pos = end;
}

void PlainTokens::SpellText()
{
    // Appending is right because CharData cleared m_text when it set the mark; dropping the mark
    // afterwards keeps a second Text call from adding the bytes again.
    AppendAscii(m_text, m_data + m_textFrom, m_data + m_textTo);
    m_textPending = false;
}

// Must follow Advance, since it takes the position from the counters: a token is placed at its
// end, so <a> at the start of a line gives column 3.
void PlainTokens::Emit(Type type, int extraColumns)
{
    if (type != QXmlStreamReader::Characters)
        m_cdata = false;
    m_tokenLine = m_line;
    m_tokenColumn = static_cast<int>(m_units - m_lineStart) + extraColumns;
    ++m_count;
}

} // namespace Tovaline
