// Folds a document's CSS into FONT tags for the HTML-subset reader.
#include <pendra/html_pre_parser.h>

#include "windows_1252.h"

#include <platform/text.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <queue>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Documents this serves are short; a file far larger is refused unread.
constexpr std::uint64_t kMaxDocumentBytes = 64u << 20;

// Rewrites an HTML document so that its CSS styling stands in FONT tags, and saves the result as a
// temporary file. LoadFile decodes the bytes into m_content, ProcessContent runs the rewriting
// steps over that text in a fixed order, and WriteOutput encodes it again and sets m_outputPath.
// Rules of the style block are gathered in m_styles; class and inline styles then go through
// WrapTags, which finds each styled element's end and sets a FONT pair inside the element. The
// temporary file belongs to the object: ResetState deletes it on the next load and on destruction,
// so the output path must not be used after that.
const std::pair<const char16_t*, const char16_t*> kCssColourNames[] = {
    {u"aliceblue", u"#f0f8ff"},
    {u"antiquewhite", u"#faebd7"},
    {u"aqua", u"#00ffff"},
    {u"aquamarine", u"#7fffd4"},
    {u"azure", u"#f0ffff"},
    {u"beige", u"#f5f5dc"},
    {u"bisque", u"#ffe4c4"},
    {u"black", u"#000000"},
    {u"blanchedalmond", u"#ffebcd"},
    {u"blue", u"#0000ff"},
    {u"blueviolet", u"#8a2be2"},
    {u"burlywood", u"#deb887"},
    {u"cadetblue", u"#5f9ea0"},
    {u"chartreuse", u"#7fff00"},
    {u"chocolate", u"#d2691e"},
    {u"coral", u"#ff7f50"},
    {u"cornflowerblue", u"#6495ed"},
    {u"cornsilk", u"#fff8dc"},
    {u"crimson", u"#dc143c"},
    {u"cyan", u"#00ffff"},
    {u"darkblue", u"#00008b"},
    {u"darkcyan", u"#008b8b"},
    {u"darkgoldenrod", u"#b8860b"},
    {u"darkgray", u"#a9a9a9"},
    {u"darkgreen", u"#006400"},
    {u"darkkhaki", u"#bdb76b"},
    {u"darkmagenta", u"#8b008b"},
    {u"darkolivegreen", u"#556b2f"},
    {u"darkorange", u"#ff8c00"},
    {u"darkorchid", u"#9932cc"},
    {u"darkred", u"#8b0000"},
    {u"darksalmon", u"#e9967a"},
    {u"darkseagreen", u"#8fbc8f"},
    {u"darkslateblue", u"#483d8b"},
    {u"darkslategray", u"#2f4f4f"},
    {u"darkturquoise", u"#00ced1"},
    {u"darkviolet", u"#9400d3"},
    {u"deeppink", u"#ff1493"},
    {u"deepskyblue", u"#00bfff"},
    {u"dimgray", u"#696969"},
    {u"dodgerblue", u"#1e90ff"},
    {u"firebrick", u"#b22222"},
    {u"floralwhite", u"#fffaf0"},
    {u"forestgreen", u"#228b22"},
    {u"fuchsia", u"#ff00ff"},
    {u"gainsboro", u"#dcdcdc"},
    {u"ghostwhite", u"#f8f8ff"},
    {u"gold", u"#ffd700"},
    {u"goldenrod", u"#daa520"},
    {u"gray", u"#808080"},
    {u"green", u"#008000"},
    {u"greenyellow", u"#adff2f"},
    {u"honeydew", u"#f0fff0"},
    {u"hotpink", u"#ff69b4"},
    {u"indianred", u"#cd5c5c"},
    {u"indigo", u"#4b0082"},
    {u"ivory", u"#fffff0"},
    {u"khaki", u"#f0e68c"},
    {u"lavender", u"#e6e6fa"},
    {u"lavenderblush", u"#fff0f5"},
    {u"lawngreen", u"#7cfc00"},
    {u"lemonchiffon", u"#fffacd"},
    {u"lightblue", u"#add8e6"},
    {u"lightcoral", u"#f08080"},
    {u"lightcyan", u"#e0ffff"},
    {u"lightgoldenrodyellow", u"#fafad2"},
    {u"lightgreen", u"#90ee90"},
    {u"lightgrey", u"#d3d3d3"},
    {u"lightpink", u"#ffb6c1"},
    {u"lightsalmon", u"#ffa07a"},
    {u"lightseagreen", u"#20b2aa"},
    {u"lightskyblue", u"#87cefa"},
    {u"lightslateblue", u"#8470ff"},
    {u"lightslategray", u"#778899"},
    {u"lightsteelblue", u"#b0c4de"},
    {u"lightyellow", u"#ffffe0"},
    {u"lime", u"#00ff00"},
    {u"limegreen", u"#32cd32"},
    {u"linen", u"#faf0e6"},
    {u"magenta", u"#ff00ff"},
    {u"maroon", u"#800000"},
    {u"mediumaquamarine", u"#66cdaa"},
    {u"mediumblue", u"#0000cd"},
    {u"mediumorchid", u"#ba55d3"},
    {u"mediumpurple", u"#9370d8"},
    {u"mediumseagreen", u"#3cb371"},
    {u"mediumslateblue", u"#7b68ee"},
    {u"mediumspringgreen", u"#00fa9a"},
    {u"mediumturquoise", u"#48d1cc"},
    {u"mediumvioletred", u"#c71585"},
    {u"midnightblue", u"#191970"},
    {u"mintcream", u"#f5fffa"},
    {u"mistyrose", u"#ffe4e1"},
    {u"moccasin", u"#ffe4b5"},
    {u"navajowhite", u"#ffdead"},
    {u"navy", u"#000080"},
    {u"oldlace", u"#fdf5e6"},
    {u"olive", u"#808000"},
    {u"olivedrab", u"#6b8e23"},
    {u"orange", u"#ffa500"},
    {u"orangered", u"#ff4500"},
    {u"orchid", u"#da70d6"},
    {u"palegoldenrod", u"#eee8aa"},
    {u"palegreen", u"#98fb98"},
    {u"paleturquoise", u"#afeeee"},
    {u"palevioletred", u"#d87093"},
    {u"papayawhip", u"#ffefd5"},
    {u"peachpuff", u"#ffdab9"},
    {u"peru", u"#cd853f"},
    {u"pink", u"#ffc0cb"},
    {u"plum", u"#dda0dd"},
    {u"powderblue", u"#b0e0e6"},
    {u"purple", u"#800080"},
    {u"red", u"#ff0000"},
    {u"rosybrown", u"#bc8f8f"},
    {u"royalblue", u"#4169e1"},
    {u"saddlebrown", u"#8b4513"},
    {u"salmon", u"#fa8072"},
    {u"sandybrown", u"#f4a460"},
    {u"seagreen", u"#2e8b57"},
    {u"seashell", u"#fff5ee"},
    {u"sienna", u"#a0522d"},
    {u"silver", u"#c0c0c0"},
    {u"skyblue", u"#87ceeb"},
    {u"slateblue", u"#6a5acd"},
    {u"slategray", u"#708090"},
    {u"snow", u"#fffafa"},
    {u"springgreen", u"#00ff7f"},
    {u"steelblue", u"#4682b4"},
    {u"tan", u"#d2b48c"},
    {u"teal", u"#008080"},
    {u"thistle", u"#d8bfd8"},
    {u"tomato", u"#ff6347"},
    {u"turquoise", u"#40e0d0"},
    {u"violet", u"#ee82ee"},
    {u"violetred", u"#d02090"},
    {u"wheat", u"#f5deb3"},
    {u"white", u"#ffffff"},
    {u"whitesmoke", u"#f5f5f5"},
    {u"yellow", u"#ffff00"},
    {u"yellowgreen", u"#9acd32"},
};

// Elements without an end tag, so there is no place for a "</font>"; ElementName gives no name for
// them. The entries must be in lower case, since IsVoidElement lowers only the name it is given.
const char16_t* const kVoidElements[] = {u"area", u"base",  u"br",     u"col",  u"command", u"embed", u"hr",
                                         u"img",  u"input", u"keygen", u"link", u"meta",    u"param", u"source"};

// Adds 32 to A to Z, so 'A' (65) becomes 'a' (97); any other unit, accented letters included,
// comes back unchanged.
char16_t LowerAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// LowerAscii-cases ASCII letters only, so that positions in the copy and the original agree.
std::u16string LowerAsciiCopy(std::u16string_view text)
{
    std::u16string out(text);
    for (auto& c : out)
        c = LowerAscii(c);
    return out;
}

// Whether the lower-case needle stands at `at` in the text, in any case.
bool MatchesNoCase(const std::u16string& text, const std::u16string& needle, std::size_t at)
{
    // The first test must come before the subtraction: with `at` past the end, the unsigned
    // difference would wrap to a huge number and let the loop read outside the text.
    if (at > text.size() || text.size() - at < needle.size())
        return false;
    for (std::size_t k = 0; k < needle.size(); ++k)
        if (LowerAscii(text[at + k]) != needle[k])
            return false;
    return true;
}

// Where the lower-case needle stands in the text in any case, from `from` on;
// the document is searched in place instead of through a lower-case copy.
std::size_t FindNoCase(const std::u16string& text, const std::u16string& needle, std::size_t from)
{
    // An empty needle is never found; without this test the loop below would read needle[0] of an
    // empty string.
    if (needle.empty() || text.size() < needle.size())
        return std::u16string::npos;
    // The bound is a sum and not a difference, so a `from` past the end simply ends the search.
    for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
        if (LowerAscii(text[at]) != needle[0])
            continue;
        std::size_t k = 1;
        while (k < needle.size() && LowerAscii(text[at + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return at;
    }
    return std::u16string::npos;
}

// Turns line breaks and tabs into single spaces one for one, so the length stays the same. Callers
// do this before they look for a space or call TrimSpaces, which knows no other white space.
std::u16string BreaksToSpaces(std::u16string text)
{
    for (auto& c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    return text;
}

std::u16string TrimSpaces(std::u16string_view text)
{
    const auto first = text.find_first_not_of(u' ');
    // Text of spaces alone gives an empty string; the substr below needs a first position that
    // exists.
    if (first == std::u16string_view::npos)
        return {};
    return std::u16string(text.substr(first, text.find_last_not_of(u' ') - first + 1));
}

// std::to_string gives only ASCII digits and perhaps a minus sign, so widening byte by byte yields
// correct UTF-16.
std::u16string DecimalText(int value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// Reads an optional sign and the digits after leading spaces, and stops at the first other
// character: "12.5pt" gives 12, "pt" gives 0.
int LeadingDecimal(const std::u16string& text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    long value = 0;
    // Once the value passes 100000000 further digits are ignored. The largest result is therefore
    // 100000000 * 10 + 9 = 1000000009, which still fits an int.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value > 100000000 ? value : value * 10 + (text[i] - u'0');
    return static_cast<int>(negative ? -value : value);
}

// An unset TMPDIR and an empty one are treated alike; an empty one would otherwise put the file in
// the root folder.
std::string DocumentTemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// Stands for "not found" in searches of both strings and string views, whose npos have the same
// value.
constexpr std::size_t kNoPos = std::u16string::npos;

} // namespace

CHtmlPreParser::CHtmlPreParser()
{
    InitColorNames();
}

// Only loads the document; the caller still has to run ProcessContent before there is an output
// path.
CHtmlPreParser::CHtmlPreParser(const std::wstring& path) : CHtmlPreParser()
{
    LoadFile(path);
}

CHtmlPreParser::~CHtmlPreParser()
{
    ResetState();
}

// Fills the table once per object. ResetState leaves m_colorNames alone, so later loads find it
// still filled.
void CHtmlPreParser::InitColorNames()
{
    ResetState();
    // ReplaceColorNameInTag looks up runs of the letters a to z in lower case, so a table name
    // with a capital, a digit or a hyphen would never be found.
    for (const auto& [name, value] : kCssColourNames)
        m_colorNames.emplace(name, value);
}

void CHtmlPreParser::ResetState()
{
    // m_written marks the output as our own file. ProcessContent may set m_outputPath to the input
    // path itself, and without the flag this would delete the user's document.
    if (m_written && !m_outputPath.empty())
        ::unlink(platform::ToUtf8(m_outputPath).c_str());
    m_written = false;
    m_loaded = false;
    m_refused = false;
    m_content.clear();
    m_inputPath.clear();
    m_outputPath.clear();
}

void CHtmlPreParser::LoadFile(const std::wstring& path)
{
    // Must come before the new path is stored, because it clears the paths as well as removing the
    // file of the previous document.
    ResetState();
    m_inputPath = path;
    const std::string name = platform::ToUtf8(path);
    struct stat info {};
    // A missing, irregular or empty file leaves m_content empty with m_refused false, and
    // ProcessContent then hands on the input path unchanged.
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
        return;
    // Refused, not passed on unread: the reader must not take it as it stands either.
    m_refused = static_cast<std::uint64_t>(info.st_size) > kMaxDocumentBytes;
    // A file of exactly 64 MiB is still read; one byte more sets m_refused, and ProcessContent
    // then gives an empty output path.
    if (m_refused)
        return;
    std::ifstream file(name, std::ios::binary);
    if (!file)
        return;
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The file may have become shorter since stat, or the read may have failed part way; only the
    // bytes really read are kept.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    // NUL bytes end no text here; they are dropped.
    std::erase(bytes, '\0');
    m_content = pendra_documents::DecodeWindows1252(bytes);
    // A file that held nothing but NUL bytes counts as not loaded.
    m_loaded = !m_content.empty();
}

// Runs each step on the text the step before has left in m_content, so the order of the calls
// matters.
void CHtmlPreParser::ProcessContent()
{
    if (m_content.empty()) {
        m_outputPath = m_refused ? std::wstring() : m_inputPath;
        return;
    }
    // Scripts go first, so that later steps do not take a '<' or a tag written inside script text
    // for markup.
    RemoveScripts();
    ApplyBodyDefaults();
    // Must run before ApplyClassStyles, which reads m_styles, and before RemoveComments, which
    // would delete rules that the page has wrapped in "<!--" and "-->".
    ParseStyleBlock();
    ApplyClassStyles();
    ApplyInlineStyles();
    RemoveComments();
    // Runs after the steps that write FONT tags, so that a colour name copied from CSS, such as
    // color='red', becomes a number too.
    ReplaceColorNames();
    WriteOutput();
}

void CHtmlPreParser::RemoveScripts()
{
    // The search runs on a lower-case copy and both texts lose the same range, so one position
    // serves for both.
    std::u16string lower = LowerAsciiCopy(m_content);
    for (std::size_t at = lower.find(u"<script>"); at != kNoPos; at = lower.find(u"<script>", at)) {
        const std::size_t close = lower.find(u"</script>", at);
        // A script that is never closed stays, along with everything after it.
        if (close == kNoPos)
            break;
        // The 9 is the length of "</script>". After the erase the following text has moved up to
        // `at`, so the search goes on from the same position.
        const std::size_t length = close + 9 - at;
        lower.erase(at, length);
        m_content.erase(at, length);
    }
}

// Gives the whole body a black 15pt font as its base. 15pt becomes size 1, so the inserted tag is
// <font color='#000000' size='1'>. A document without a body tag or its end tag is left as it is.
void CHtmlPreParser::ApplyBodyDefaults()
{
    const std::u16string lower = LowerAsciiCopy(m_content);
    std::size_t start = lower.find(u"<body");
    if (start == kNoPos)
        return;
    std::size_t end = lower.find(u'>', start);
    if (end == kNoPos)
        return;
    TagStyle style;
    style.colour = u"#000000";
    style.size = u"15pt";
    WrapInFont(style, start, end);
}

// Fills m_styles with one entry for each selector of the first style block. The list is cleared
// first, so rules of an earlier document never reach this one.
void CHtmlPreParser::ParseStyleBlock()
{
    m_styles.clear();
    const std::u16string lower = LowerAsciiCopy(m_content);
    const std::size_t open = lower.find(u"<style>");
    const std::size_t close = lower.find(u"</style>");
    if (open == kNoPos || close == kNoPos || close <= open)
        return;
    // The 7 is the length of "<style>". The block is cut from m_content and not from the
    // lower-case copy, so that values such as font names keep their case.
    std::u16string block = m_content.substr(open + 7, close - open - 7);
    // CSS comments go before the braces are read; otherwise their text would join the next
    // selector, and a brace inside one would start or end a rule.
    for (std::size_t at = block.find(u"/*"); at != kNoPos; at = block.find(u"/*", at)) {
        const std::size_t end = block.find(u"*/", at + 2);
        if (end == kNoPos)
            break;
        block.erase(at, end + 2 - at);
    }
    // Only the two markers are removed here, because the text between them holds the rules.
    for (const char16_t* marker : {u"<!--", u"-->"}) {
        const std::u16string_view m(marker);
        for (std::size_t at = block.find(m); at != kNoPos; at = block.find(m, at))
            block.erase(at, m.size());
    }
    std::u16string selectors;
    // Characters gather in `selectors` up to a '{'; the declarations then run to the next '}', and
    // reading goes on after it. A rule without its '}' ends the parse, and the rules before it are
    // kept.
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (block[i] != u'{') {
            selectors += block[i];
            continue;
        }
        const std::size_t end = block.find(u'}', i);
        if (end == kNoPos)
            break;
        const std::u16string declarations = block.substr(i + 1, end - i - 1);
        TagStyle style;
        style.face = GetCssValue(declarations, u"font-family");
        style.size = GetCssValue(declarations, u"font-size");
        style.colour = GetCssValue(declarations, u"color");
        std::size_t from = 0;
        // Each comma-separated selector gets its own entry with the same declarations. "h1,
        // P.Note, .big" gives element h1 without a class, element p with class note, and class big
        // without an element.
        while (from <= selectors.size()) {
            const std::size_t comma = selectors.find(u',', from);
            const std::u16string part =
                TrimSpaces(BreaksToSpaces(selectors.substr(from, comma == kNoPos ? kNoPos : comma - from)));
            const std::size_t dot = part.find(u'.');
            style.element = LowerAsciiCopy(dot == kNoPos ? part : part.substr(0, dot));
            style.cls = dot == kNoPos ? std::u16string() : LowerAsciiCopy(part.substr(dot + 1));
            // Drops empty parts, such as the one after a trailing comma.
            if (!style.element.empty() || !style.cls.empty())
                m_styles.push_back(style);
            if (comma == kNoPos)
                break;
            from = comma + 1;
        }
        selectors.clear();
        i = end;
    }
}

// Returns the value of the first declaration whose whole name is `key`, or an empty string. The
// key must be in lower case. From "COLOR: Red; font-size: 12pt" the key "color" gives "Red", in
// the case it was written.
std::u16string CHtmlPreParser::GetCssValue(const std::u16string& declarations, std::u16string_view key)
{
    const std::u16string lower = LowerAsciiCopy(declarations);
    for (std::size_t at = lower.find(key); at != kNoPos; at = lower.find(key, at + 1)) {
        // The whole property name: "color" is not the end of "background-color".
        const bool startsName = at == 0 || std::u16string_view(u"; \t\r\n{\"'").find(lower[at - 1]) != kNoPos;
        std::size_t after = at + key.size();
        while (after < lower.size() &&
               (lower[after] == u' ' || lower[after] == u'\t' || lower[after] == u'\n' || lower[after] == u'\r'))
            ++after;
        if (!startsName || after >= lower.size() || lower[after] != u':')
            continue;
        const std::size_t end = declarations.find(u';', after + 1);
        std::u16string value = declarations.substr(after + 1, end == kNoPos ? kNoPos : end - after - 1);
        // Quotes must go because FontTagFor sets the value between single quotes, and one inside
        // it would end the attribute early.
        std::erase(value, u'"');
        std::erase(value, u'\'');
        return TrimSpaces(BreaksToSpaces(value));
    }
    return {};
}

// Maps points to FONT sizes in steps of four: 18pt gives 4 / 4 + 1 = 2 and 24pt gives 10 / 4 + 1 =
// 3. Division rounds toward zero, so 11pt to 17pt all give 1, and 10pt gives 0.
int CHtmlPreParser::PointsToFontSize(int points)
{
    return (points - 14) / 4 + 1;
}

bool CHtmlPreParser::IsVoidElement(const std::u16string& name)
{
    const std::u16string lower = LowerAsciiCopy(name);
    for (const char16_t* element : kVoidElements)
        if (lower == element)
            return true;
    return false;
}

std::u16string CHtmlPreParser::FontTagFor(const TagStyle& style)
{
    std::u16string font = u"<font";
    if (!style.colour.empty())
        font += u" color='" + style.colour + u"'";
    if (!style.face.empty())
        font += u" face='" + style.face + u"'";
    // Only sizes that end in "pt" are converted; for others, such as "120%", no size attribute is
    // written.
    if (style.size.size() >= 2 && style.size.compare(style.size.size() - 2, 2, u"pt") == 0)
        font += u" size='" + DecimalText(PointsToFontSize(LeadingDecimal(style.size))) + u"'";
    font += u">";
    return font;
}

// Takes the positions of a tag's '<' and '>' and gives its name in lower case, or an empty string
// for a void element. "<P class='x'>" gives "p" and "<br>" gives nothing.
std::u16string CHtmlPreParser::ElementName(const std::u16string& content, std::size_t start, std::size_t end)
{
    const std::u16string tag = BreaksToSpaces(content.substr(start, end - start + 1));
    std::u16string name;
    if (const std::size_t space = tag.find(u' '); space != kNoPos) {
        name = tag.substr(1, space - 1);
    } else {
        name = tag;
        std::erase(name, u'<');
        std::erase(name, u'>');
    }
    name = LowerAsciiCopy(name);
    return name.empty() || IsVoidElement(name) ? std::u16string() : name;
}

// Does the depth count of FindElementEnd once for the whole text, so that After can answer for
// each tag of this name without another scan. An empty name records nothing, and After then finds
// no end.
CHtmlPreParser::ElementEnds::ElementEnds(const std::u16string& content, const std::u16string& name)
{
    if (name.empty())
        return;
    // The name counts only right after "<" (one more open) or "</" (one more closed).
    for (std::size_t at = content.find(u'<'); at != kNoPos; at = content.find(u'<', at + 1)) {
        const bool closing = at + 1 < content.size() && content[at + 1] == u'/';
        const std::size_t from = at + (closing ? 2 : 1);
        if (MatchesNoCase(content, name, from)) {
            m_positions.push_back(from);
            m_steps.push_back(closing ? -1 : 1);
        }
    }
    // Running levels, and for each the first later event at which the level falls below it.
    std::vector<long> level(m_steps.size() + 1, 0);
    // level[i] is the depth before event i. For "<b>x<b>y</b></b>" the names stand at 1, 5, 10 and
    // 14, the steps are 1, 1, -1, -1 and the levels 0, 1, 2, 1, 0.
    for (std::size_t i = 0; i < m_steps.size(); ++i)
        level[i + 1] = level[i] + m_steps[i];
    m_fall.assign(level.size(), kNoPos);
    // Holds the indexes still waiting for a lower level; their levels never decrease from bottom
    // to top, so only the top needs testing. Each index enters and leaves at most once, which
    // keeps the work linear. In the example m_fall[1] becomes 4 and m_fall[2] becomes 3.
    std::vector<std::size_t> waiting;
    for (std::size_t j = 0; j < level.size(); ++j) {
        while (!waiting.empty() && level[j] < level[waiting.back()]) {
            m_fall[waiting.back()] = j;
            waiting.pop_back();
        }
        waiting.push_back(j);
    }
}

// `end` is the position of a start tag's '>', and the result is the '<' of the matching end tag,
// or kNoPos. In "<b>x<b>y</b></b>" After(2) gives 14 - 2 = 12, and After(6) gives 10 - 2 = 8.
std::size_t CHtmlPreParser::ElementEnds::After(std::size_t end) const
{
    // The number of events up to `end` is also the index of the level there, with the tag's own
    // opening already counted.
    const std::size_t first =
        static_cast<std::size_t>(std::upper_bound(m_positions.begin(), m_positions.end(), end) - m_positions.begin());
    if (first >= m_fall.size() || m_fall[first] == kNoPos)
        return kNoPos;
    // The event that brings the level below its start is the end tag's name; its "</" comes before it.
    return m_positions[m_fall[first] - 1] - 2;
}

std::size_t CHtmlPreParser::FindElementEnd(const std::u16string& content, std::size_t start, std::size_t end)
{
    const std::u16string name = ElementName(content, start, end);
    if (name.empty())
        return kNoPos;
    // The tag at `start` is the first open one. The search begins at its '>', so its own name is
    // not counted again.
    int depth = 1;
    for (std::size_t at = FindNoCase(content, name, end); at != kNoPos;
         at = FindNoCase(content, name, at + name.size())) {
        if (at >= 2 && content[at - 2] == u'<' && content[at - 1] == u'/') {
            if (--depth == 0)
                return at - 2;
        } else if (at >= 1 && content[at - 1] == u'<') {
            ++depth;
        }
    }
    return kNoPos;
}

// Wraps the content of one element directly in m_content and returns the length of the inserted
// FONT tag, or 0 if nothing was changed. Afterwards `end` stands on the '>' of that new tag.
std::size_t CHtmlPreParser::WrapInFont(const TagStyle& style, std::size_t& start, std::size_t& end)
{
    if (style.IsEmpty())
        return 0;
    const std::size_t closing = FindElementEnd(m_content, start, end);
    if (closing == kNoPos)
        return 0;
    const std::u16string font = FontTagFor(style);
    // The later position is filled first; the other way round, the FONT tag would shift `closing`.
    m_content.insert(closing, u"</font>");
    m_content.insert(end + 1, font);
    start += font.size();
    end += font.size();
    return font.size();
}

void CHtmlPreParser::WrapTags(
    const std::function<const TagStyle*(const std::u16string& tag, TagStyle& scratch)>& styleOf)
{
    // The FONT tags go into a new text in one pass; each element's end is
    // found in the text as it was, and its "</font>" written when the copy
    // reaches it. Inserting into the document itself would move all of it
    // once per styled element.
    const std::u16string& in = m_content;
    std::u16string out;
    out.reserve(in.size() + in.size() / 8);
    // The smallest position comes out first, since an inner element is met after its outer one but
    // must be closed before it.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> closings;
    std::size_t copied = 0;
    // Copies the input up to `limit` and writes each "</font>" that falls due on the way, just
    // before its end tag. Limits never go down, and a new closing never lies before `copied`, so
    // the subtractions cannot wrap.
    auto copyTo = [&](std::size_t limit) {
        while (!closings.empty() && closings.top() <= limit) {
            out.append(in, copied, closings.top() - copied);
            out += u"</font>";
            copied = closings.top();
            closings.pop();
        }
        out.append(in, copied, limit - copied);
        copied = limit;
    };
    // Ends are worked out once for each element name. They stay valid for the whole walk because
    // `in` does not change until the last line.
    std::map<std::u16string, ElementEnds> ends;
    TagStyle scratch;
    for (std::size_t pos = 0;;) {
        const std::size_t start = in.find(u'<', pos);
        if (start == kNoPos)
            break;
        const std::size_t end = in.find(u'>', start);
        if (end == kNoPos)
            break;
        // The tag itself is copied before its style is looked up, so that a FONT tag lands right
        // behind its '>'.
        copyTo(end + 1);
        const TagStyle* style = styleOf(in.substr(start, end - start + 1), scratch);
        if (style && !style->IsEmpty()) {
            const std::u16string name = ElementName(in, start, end);
            auto found = ends.find(name);
            if (found == ends.end())
                found = ends.emplace(name, ElementEnds(in, name)).first;
            const std::size_t closing = found->second.After(end);
            // An element without an end tag gets no FONT tag, so no opening is written without its
            // closing.
            if (closing != kNoPos) {
                out += FontTagFor(*style);
                closings.push(closing);
            }
        }
        pos = end + 1;
    }
    // Writes the text after the last tag and any closings still waiting.
    copyTo(in.size());
    m_content = std::move(out);
}

// Finds the rule for each tag in m_styles. The returned pointer goes into that vector, which must
// not change while WrapTags runs.
void CHtmlPreParser::ApplyClassStyles()
{
    WrapTags([this](const std::u16string& original, TagStyle&) -> const TagStyle* {
        const std::u16string tag = LowerAsciiCopy(BreaksToSpaces(original));
        const std::size_t space = tag.find(u' ');
        const std::u16string name = space != kNoPos ? tag.substr(1, space - 1) : tag.substr(1, tag.size() - 2);
        if (name.empty())
            return nullptr;
        std::u16string cls;
        if (const std::size_t at = tag.find(u" class"); at != kNoPos && at > 0) {
            const std::size_t from = at + 6;
            std::size_t stop = tag.find(u' ', from);
            // Without a later space the value ends before the '>'. <p class="note"> gives note,
            // and <p class="note big"> also gives note, since the value is cut at the first space.
            if (stop == kNoPos)
                stop = tag.size() - 1;
            cls = tag.substr(from, stop > from ? stop - from : 0);
            std::erase(cls, u'=');
            std::erase(cls, u'\'');
            std::erase(cls, u'"');
            cls = TrimSpaces(cls);
        }
        // The closest rule is tried first: for <p class="note"> that is p.note, then plain p, then
        // .note. Within each search the earliest rule in the style block is taken.
        for (const auto& s : m_styles)
            if (s.element == name && s.cls == cls)
                return &s;
        for (const auto& s : m_styles)
            if (s.element == name && s.cls.empty())
                return &s;
        if (!cls.empty())
            for (const auto& s : m_styles)
                if (s.element.empty() && s.cls == cls)
                    return &s;
        return nullptr;
    });
}

void CHtmlPreParser::ApplyInlineStyles()
{
    WrapTags([](const std::u16string& tag, TagStyle& scratch) -> const TagStyle* {
        const std::u16string lower = LowerAsciiCopy(tag);
        const std::size_t style = lower.find(u"style");
        const std::size_t equals = style == kNoPos || style == 0 ? kNoPos : lower.find(u'=', style);
        // Only a quoted value is read, and it ends at the next quote of the same kind. So
        // style="font-family: 'Arial'" keeps its inner quotes until GetCssValue drops them.
        if (equals == kNoPos || equals == 0 || equals + 1 >= tag.size() ||
            (tag[equals + 1] != u'\'' && tag[equals + 1] != u'"'))
            return nullptr;
        const std::size_t close = tag.find(tag[equals + 1], equals + 2);
        if (close == kNoPos)
            return nullptr;
        const std::u16string declarations = tag.substr(equals + 2, close - equals - 2);
        // The scratch style is shared by all tags of the walk, so it is cleared for each one. If
        // none of the three properties is present it stays empty and WrapTags adds nothing.
        scratch.Clear();
        scratch.colour = GetCssValue(declarations, u"color");
        scratch.face = GetCssValue(declarations, u"font-family");
        scratch.size = GetCssValue(declarations, u"font-size");
        return &scratch;
    });
}

void CHtmlPreParser::RemoveComments()
{
    for (std::size_t at = m_content.find(u"<!--"); at != kNoPos; at = m_content.find(u"<!--", at)) {
        const std::size_t end = m_content.find(u"-->", at);
        // A comment that is never closed stays in the text.
        if (end == kNoPos)
            break;
        m_content.erase(at, end + 3 - at);
    }
}

void CHtmlPreParser::ReplaceColorNames()
{
    // Each tag is replaced where it stands and the walk goes on after the
    // replacement; every copy of a tag gets the same answer when the walk reaches it.
    std::u16string out;
    out.reserve(m_content.size());
    // Everything before `copied` is already in `out`. Unchanged tags are not copied one by one but
    // go along with the next piece, or with the append at the end.
    std::size_t copied = 0;
    for (std::size_t pos = 0;;) {
        const std::size_t start = m_content.find(u'<', pos);
        if (start == kNoPos)
            break;
        const std::size_t end = m_content.find(u'>', start);
        if (end == kNoPos)
            break;
        const std::u16string tag = m_content.substr(start, end - start + 1);
        const std::u16string replaced = ReplaceColorNameInTag(tag);
        if (!replaced.empty() && replaced != tag) {
            out.append(m_content, copied, start - copied);
            out += replaced;
            copied = end + 1;
        }
        pos = end + 1;
    }
    out.append(m_content, copied, kNoPos);
    m_content = std::move(out);
}

// Returns the tag with its colour name replaced by the number, or an empty string when there is
// nothing to replace. <td bgcolor='Red'> gives <td bgcolor='#ff0000'>, since "color" is also found
// inside "bgcolor".
std::u16string CHtmlPreParser::ReplaceColorNameInTag(const std::u16string& tag) const
{
    const std::u16string lower = LowerAsciiCopy(tag);
    const std::size_t at = lower.find(u"color");
    if (at == kNoPos)
        return {};
    std::size_t name = kNoPos;
    // The 6 skips "color" and the character after it, normally '='. A '#' before any letter means
    // that the value is already a number.
    for (std::size_t i = at + 6; i < lower.size() && name == kNoPos; ++i) {
        if (lower[i] == u'#')
            return {};
        if (lower[i] >= u'a' && lower[i] <= u'z')
            name = i;
    }
    if (name == kNoPos)
        return {};
    std::size_t length = 0;
    while (name + length < lower.size() && lower[name + length] >= u'a' && lower[name + length] <= u'z')
        ++length;
    const auto found = m_colorNames.find(lower.substr(name, length));
    if (found == m_colorNames.end())
        return {};
    const std::u16string written = tag.substr(name, length);
    std::u16string out = tag;
    // The search uses the name as written in the tag, not its lower-case form, and goes on behind
    // each inserted number.
    for (std::size_t i = out.find(written); i != kNoPos; i = out.find(written, i + found->second.size()))
        out.replace(i, written.size(), found->second);
    return out;
}

// On any failure m_outputPath stays empty and m_written false, so the caller never gets the path
// of a half-written file.
void CHtmlPreParser::WriteOutput()
{
    m_outputPath.clear();
    m_written = false;
    const std::string bytes = pendra_documents::EncodeWindows1252(m_content);
    std::string name = DocumentTemporaryFolder() + "/ImportedHtml-XXXXXX.html";
    // A name of our own each time: never someone else's file, never a second reader's.
    const int fd = ::mkstemps(name.data(), 5);
    if (fd < 0)
        return;
    std::size_t done = 0;
    // write may take fewer bytes than asked for, so it is repeated from where it stopped. An error
    // ends the loop and shows below as a short count.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // Closing comes before the check so that the descriptor is released in either case; its result
    // counts because a write error may be reported only here.
    const bool closed = ::close(fd) == 0;
    if (done != bytes.size() || !closed) {
        ::unlink(name.c_str());
        return;
    }
    m_outputPath = platform::FromUtf8(name);
    // From here on the file is ours to delete, and ResetState removes it.
    m_written = true;
}
