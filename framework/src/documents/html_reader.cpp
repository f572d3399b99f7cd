// Reads the body of a small subset of HTML as text, tabs, line ends, fonts and
// table tab stops, after the pre-parser has turned the document's CSS into FONT tags.
#include <pendra/html_reader.h>
#include <pendra/ole_exception.h>

#include "windows_1252.h"

#include <platform/text.h>

namespace {

constexpr std::size_t kNotFound = std::u16string::npos;

std::u16string UpperAscii(std::u16string text)
{
    for (auto& c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
    return text;
}

// Stops the reading of the head after the BODY tag; it delivers nothing.
class CHeaderReceiver : public CTHTMLReader::IReceiver {
public:
    void AddCharacter(char16_t) override {}
    void AddTabStop(double, eTAlignment) override {}
    void PushFont(const CTHTMLReader::CFontRecord&) override {}
    void PopFont() override {}
    bool StopAfterTag(const CTHTMLReader::CTag& tag) override { return tag.GetName() == u"BODY"; }
};

// A number as written in a SIZE attribute: decimal, octal with a leading 0,
// hexadecimal with 0x, optionally signed; no digits give 0.
long ParseFontSize(const std::u16string& text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        base = 16, i += 2;
    else if (i < text.size() && text[i] == u'0')
        base = 8;
    long value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                    : c >= u'a' && c <= u'f' ? c - u'a' + 10
                    : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                             : 99;
        if (digit >= base)
            break;
        // Font sizes are small; larger numbers are held at a bound instead of overflowing.
        value = value > 1000000 ? value : value * base + digit;
    }
    return negative ? -value : value;
}

} // namespace

const char16_t* const CTHTMLReader::s_szTags[13] = {u"HTML", u"HEAD", u"TITLE", u"SCRIPT", u"STYLE", u"BODY", u"TABLE",
                                                    u"TR",   u"TH",   u"TD",    u"FONT",   u"P",     u"BR"};
const char16_t* const CTHTMLReader::CFontRecord::s_szArgs[3] = {u"COLOR", u"FACE", u"SIZE"};
const CTHTMLReader::CTag::CArgumentsOfInterest CTHTMLReader::CTag::s_oArgumentsOfInterest;

int CTHTMLReader::CTag::CArgumentsOfInterest::Have(std::u16string_view name) const
{
    return name == u"TD" || name == u"TH" || name == u"FONT" || name == u"P";
}

void CTHTMLReader::CTag::Clear()
{
    m_valid = m_endTag = false;
    m_fullTag.clear();
    m_name.clear();
    m_arguments.clear();
    m_values.clear();
}

void CTHTMLReader::CTag::Init(const std::u16string& text)
{
    Clear();
    m_fullTag = text;
    m_valid = true;
    m_endTag = text.size() > 1 && text[1] == u'/';
    const std::size_t nameStart = m_endTag ? 2 : 1;
    const std::size_t d = text.find_first_of(u" >");
    if (d == kNotFound || d < nameStart) {
        if (d == kNotFound)
            Clear();
        return;
    }
    m_name = UpperAscii(text.substr(nameStart, d - nameStart));
    if (text[d] == u'>' || !s_oArgumentsOfInterest.Have(m_name))
        return;
    std::u16string rest = text.substr(d + 1);
    while (!rest.empty()) {
        const std::size_t g = rest.find(u'=');
        if (g == kNotFound) {
            Clear();
            return;
        }
        m_arguments.push_back(UpperAscii(rest.substr(0, g)));
        const char16_t quote = g + 1 < rest.size() && (rest[g + 1] == u'"' || rest[g + 1] == u'\'') ? rest[g + 1] : 0;
        rest.erase(0, g + (quote ? 2 : 1));
        const std::size_t end = quote ? rest.find(quote) : rest.find_first_of(u" >");
        if (end == kNotFound) {
            Clear();
            return;
        }
        m_values.push_back(rest.substr(0, end));
        if (end + 1 + (quote ? 1 : 0) >= rest.size())
            break;
        rest.erase(0, end + 1);
        if (!rest.empty() && rest.front() == u' ')
            rest.erase(0, 1);
    }
}

void CTHTMLReader::CFontRecord::OverrideWith(const CFontRecord& other)
{
    if (other.Specifies(COLOR))
        m_color = other.m_color;
    if (other.Specifies(FACE))
        m_face = other.m_face;
    if (other.Specifies(SIZE))
        m_size = other.m_size;
    m_flags |= other.m_flags;
}

void CTHTMLReader::CFontRecord::OverrideWith(const CTag& tag)
{
    const auto& arguments = tag.GetArguments();
    const auto& values = tag.GetValues();
    for (std::size_t i = 0; i < arguments.size() && i < values.size(); ++i) {
        const std::u16string& value = values[i];
        if (arguments[i] == s_szArgs[COLOR]) {
            if (value.size() > 1 && value[0] == u'#') {
                unsigned long colour = 0;
                std::size_t digits = 0;
                for (std::size_t k = 1; k < value.size(); ++k, ++digits) {
                    const char16_t c = value[k];
                    const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                                      : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                      : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                               : -1;
                    if (digit < 0)
                        break;
                    colour = ((colour << 4) | static_cast<unsigned long>(digit)) & 0xFFFFFFFFul;
                }
                if (digits > 0)
                    m_color = colour;
            }
            m_flags |= 1u << COLOR;
        } else if (arguments[i] == s_szArgs[FACE]) {
            m_face = value.substr(0, value.find(u','));
            m_flags |= 1u << FACE;
        } else if (arguments[i] == s_szArgs[SIZE]) {
            const long number = ParseFontSize(value);
            m_size = !value.empty() && (value[0] == u'+' || value[0] == u'-') ? m_size + number : number;
            m_flags |= 1u << SIZE;
        }
    }
}

CTHTMLReader::CTHTMLReader(const std::wstring& path)
{
    m_preParser.LoadFile(path);
    m_preParser.ProcessContent();
    const std::wstring& output = m_preParser.GetOutputPath();
    if (!output.empty()) {
        m_stream = std::make_unique<std::ifstream>(platform::ToUtf8(output), std::ios::binary);
        if (!*m_stream)
            m_stream.reset();
    }
    CHeaderReceiver header;
    Execute(header);
    if (!m_currentTag.IsValid() || m_currentTag.IsEndTag() || m_currentTag.GetName() != u"BODY") {
        m_stream.reset();
        m_preParser.ResetState();
        AfxThrowOleException(E_INVALIDARG);
    }
}

CTHTMLReader::~CTHTMLReader() = default;

bool CTHTMLReader::ReadLine()
{
    if (!m_stream)
        return false;
    std::string bytes;
    if (!std::getline(*m_stream, bytes))
        return false;
    if (!bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    m_line = pendra_documents::DecodeWindows1252(bytes);
    m_position = 0;
    return true;
}

void CTHTMLReader::Execute(IReceiver& receiver)
{
    for (;;) {
        while (m_position >= m_line.size())
            if (!ReadLine())
                return;
        const char16_t ch = m_line[m_position++];
        if (!HandleCharacter(receiver, ch))
            return;
    }
}

bool CTHTMLReader::HandleCharacter(IReceiver& receiver, char16_t ch)
{
    bool answer = true;
    if (m_inTag) {
        m_tagBuffer += ch;
        if (m_tagBuffer == u"<!--") {
            m_inTag = false;
            m_inComment = true;
        } else if (ch == u'>') {
            const bool topLevel = m_tableDepth == 1;
            m_inTag = false;
            m_currentTag.Init(m_tagBuffer);
            HandleTag(receiver, m_currentTag);
            const bool end = m_currentTag.IsEndTag();
            const std::u16string& name = m_currentTag.GetName();
            if (receiver.StopAfterTag(m_currentTag) || (end && name == u"TABLE" && topLevel) ||
                (end && name == u"HTML"))
                answer = false;
        }
    } else if (m_inComment) {
        m_tagBuffer += ch;
        if (m_tagBuffer.size() >= 3 && m_tagBuffer.compare(m_tagBuffer.size() - 3, 3, u"-->") == 0)
            m_inComment = false;
    } else if (m_inEntity) {
        m_entityBuffer += ch;
        if (std::u16string_view(u" &<>=;").find(ch) != std::u16string_view::npos) {
            m_inEntity = false;
            const CSpecialCharacter reference(m_entityBuffer);
            if (reference.IsRecognized()) {
                std::u16string result;
                reference.GetResult(result);
                for (char16_t c : result)
                    receiver.AddCharacter(c);
            } else {
                const std::u16string written = m_entityBuffer;
                receiver.AddCharacter(written[0]);
                for (std::size_t i = 1; i < written.size() && answer; ++i)
                    answer = HandleCharacter(receiver, written[i]);
            }
        }
    } else if (ch == u'<') {
        m_inTag = true;
        m_tagBuffer = u"<";
    } else if (m_stateStack.empty() || m_stateStack.back() == BODY) {
        if (ch == u'&') {
            m_inEntity = true;
            m_entityBuffer = u"&";
        } else if (!(ch == u' ' && m_previous == u' ')) {
            receiver.AddCharacter(ch);
        }
    }
    m_previous = ch;
    return answer;
}

bool CTHTMLReader::HandleTextState(const CTag& tag, eTTags index)
{
    if (tag.GetName() != s_szTags[index])
        return false;
    if (tag.IsEndTag()) {
        if (!m_stateStack.empty())
            m_stateStack.pop_back();
    } else if (m_stateStack.size() < kMaxStateDepth) {
        m_stateStack.push_back(index);
    }
    return true;
}

CTHTMLReader::IReceiver::eTAlignment CTHTMLReader::GetAlignmentFromTag(const CTag& tag)
{
    const auto& arguments = tag.GetArguments();
    const auto& values = tag.GetValues();
    for (std::size_t i = 0; i < arguments.size() && i < values.size(); ++i) {
        if (arguments[i] != u"ALIGN")
            continue;
        const std::u16string value = UpperAscii(values[i]);
        return value == u"CENTER" ? IReceiver::Center : value == u"RIGHT" ? IReceiver::Right : IReceiver::Left;
    }
    return IReceiver::Left;
}

void CTHTMLReader::HandleTag(IReceiver& receiver, const CTag& tag)
{
    if (!tag.IsValid())
        return;
    for (eTTags kept : {HTML, TITLE, SCRIPT, STYLE, BODY})
        if (HandleTextState(tag, kept))
            return;
    const std::u16string& name = tag.GetName();
    const bool end = tag.IsEndTag();
    if (name == u"TABLE") {
        if (end) {
            if (m_tableDepth == 1) {
                const std::size_t n = m_columnAlignments.size();
                for (std::size_t i = 0; i < n; ++i)
                    receiver.AddTabStop(static_cast<double>(i) / static_cast<double>(n),
                                        static_cast<IReceiver::eTAlignment>(m_columnAlignments[i]));
                m_columnAlignments.clear();
                m_column = 0;
            }
            // An end tag with no open table leaves the depth at 0.
            if (m_tableDepth > 0)
                --m_tableDepth;
        } else if (++m_tableDepth == 1) {
            m_columnAlignments.clear();
            m_column = 0;
        }
    } else if (name == u"TR") {
        if (m_tableDepth == 1 && end) {
            m_column = 0;
            receiver.AddCharacter(13);
        }
    } else if (name == u"TD" || name == u"TH") {
        if (m_tableDepth != 1)
            return;
        if (end) {
            receiver.AddCharacter(9);
        } else if (++m_column > static_cast<int>(m_columnAlignments.size())) {
            m_columnAlignments.push_back(GetAlignmentFromTag(tag));
        }
    } else if (name == u"FONT") {
        if (end) {
            receiver.PopFont();
        } else {
            CFontRecord font;
            font.OverrideWith(tag);
            receiver.PushFont(font);
        }
    } else if (name == u"P") {
        if (end) {
            receiver.AddCharacter(13);
        } else if (m_tableDepth == 1 && !m_columnAlignments.empty() && m_column >= 1) {
            const IReceiver::eTAlignment alignment = GetAlignmentFromTag(tag);
            const std::size_t column = static_cast<std::size_t>(m_column - 1);
            if (alignment != IReceiver::Left && column < m_columnAlignments.size() &&
                m_columnAlignments[column] == IReceiver::Left)
                m_columnAlignments[column] = alignment;
        }
    } else if (name == u"BR") {
        receiver.AddCharacter(13);
    }
}
