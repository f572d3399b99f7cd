// Typed child values: a small element whose only content is the value's text. All
// of it rests on the navigation and creation operations of the handles, so it is
// written once for every node kind.
#include "private_dom.h"

#include <platform/guid.h>

#include <QDomCDATASection>

#include <charconv>
#include <system_error>

namespace Tovaline {
namespace {

// The text forms of the six value types.
std::wstring TextOf(const GUID& value)
{
    return platform::GuidToString(value);
}
std::wstring TextOf(double value, int precision)
{
    // The 'f' format never writes an exponent, so a finite number comes out in the shape PlainForm
    // recognises: 2.5 with a precision of 3 becomes "2.500". Digits past the precision are rounded
    // away here and cannot be read back.
    return FromQString(QString::number(value, 'f', precision));
}
// The digits std::to_wstring gives, without its formatted printing.
std::wstring Digits(unsigned long long magnitude, bool negative)
{
    // The longest 64-bit magnitude has 20 digits, so 24 places hold it together with a sign.
    wchar_t buffer[24];
    wchar_t* end = buffer + sizeof(buffer) / sizeof(buffer[0]);
    wchar_t* at = end;
    // The digits come out lowest first, so the buffer is filled from its end towards its start.
    // Testing after the first pass lets zero give "0" instead of an empty text.
    do {
        *--at = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // The sign goes in last because filling runs backwards, which puts it in front of the digits.
    if (negative)
        *--at = L'-';
    return std::wstring(at, end);
}
std::wstring TextOf(int value)
{
    // Widening comes before the negation: the lowest int, -2147483648, has no positive counterpart
    // in an int, while in a long long it negates to 2147483648.
    const long long wide = value;
    return Digits(static_cast<unsigned long long>(wide < 0 ? -wide : wide), wide < 0);
}
std::wstring TextOf(unsigned int value)
{
    return Digits(value, false);
}
std::wstring TextOf(bool value)
{
    // The return type matters to the callers: it makes the literal a std::wstring, which selects
    // the text form of AppendChildElement. A bare wide character pointer converts to bool in
    // preference to std::wstring.
    return value ? L"true" : L"false";
}

// GUID texts are handed to the parser in a buffer of this many wide characters,
// so a longer text is refused before parsing.
constexpr std::size_t kGuidBufferSize = 64;

bool ParseText(const std::wstring& text, GUID& value)
{
    // The length test must stay on the left, as it keeps a text of 64 or more characters from
    // reaching the parser.
    return text.size() < kGuidBufferSize && platform::GuidFromString(text, value);
}

// The plain forms the writer gives (an optional sign, up to nine digits, for a
// number a dot and more digits) are read here; any other text goes to Qt's
// reader, which also takes spaces around the number, exponents and longer ones.
// Both give the same value for a plain form: the nearest double to its digits.
struct PlainNumber {
    // Kept apart from the digits because the readers convert the digits without their sign and
    // negate afterwards.
    bool negative = false;
    std::size_t digitsAt = 0; // the first digit, after any sign
};

bool IsDigit(wchar_t c)
{
    // Takes ASCII digits alone, not the digits of other scripts. The readers depend on this when
    // they subtract L'0' or narrow a character to char.
    return c >= L'0' && c <= L'9';
}

// Fills `plain` as it goes, so its contents count only when the result is true. For "-12.50" it
// sets negative, puts digitsAt at 1, counts two whole digits and two fraction digits, and accepts
// the text if a fraction is allowed.
bool PlainForm(const std::wstring& text, bool allowFraction, PlainNumber& plain)
{
    std::size_t at = 0;
    if (!text.empty() && (text[0] == L'+' || text[0] == L'-')) {
        plain.negative = text[0] == L'-';
        at = 1;
    }
    plain.digitsAt = at;
    std::size_t whole = 0;
    while (at < text.size() && IsDigit(text[at]))
        ++at, ++whole;
    // At least one digit must come before any dot, so "", "+" and ".5" are not plain. Nine digits
    // reach at most 999999999, which fits an int; a longer number such as 2147483647 goes to Qt's
    // reader, which checks the range.
    if (whole == 0 || whole > 9)
        return false;
    if (at == text.size())
        return true;
    if (!allowFraction || text[at] != L'.')
        return false;
    std::size_t fraction = 0;
    // The first step moves past the dot, so the count covers just the digits after it.
    for (++at; at < text.size() && IsDigit(text[at]); ++at)
        ++fraction;
    // Anything left after the digits, as in "1.5e3", makes the text not plain, and so does a dot
    // with nothing behind it. The limit of 17 also bounds the buffer in the double reader: 9
    // digits, a dot and 17 more make 27 characters.
    return at == text.size() && fraction > 0 && fraction <= 17;
}

bool ParseText(const std::wstring& text, double& value)
{
    PlainNumber plain;
    if (PlainForm(text, true, plain)) {
        char digits[32];
        std::size_t n = 0;
        // Copying starts after the sign because std::from_chars accepts no leading plus. The
        // narrowing loses nothing, since PlainForm has let through only ASCII digits and one dot.
        for (std::size_t i = plain.digitsAt; i < text.size(); ++i)
            digits[n++] = static_cast<char>(text[i]);
        double parsed = 0;
        // std::from_chars ignores the locale, so the dot is the decimal separator whatever the
        // user's settings are. The test below also wants the whole text consumed; otherwise the
        // text falls through to Qt's reader.
        const auto [end, error] = std::from_chars(digits, digits + n, parsed);
        if (error == std::errc() && end == digits + n) {
            // Negating the parsed number keeps the sign of a zero: "-0" gives negative zero.
            value = plain.negative ? -parsed : parsed;
            return true;
        }
    }
    bool ok = false;
    const double parsed = ToQString(text).toDouble(&ok);
    // A failed conversion leaves the caller's value as it was.
    if (ok)
        value = parsed;
    return ok;
}

// The value of a plain form without a fraction (at most nine digits: no overflow).
long long WholeValue(const std::wstring& text, const PlainNumber& plain)
{
    long long v = 0;
    // Relies on a PlainForm call that refused fractions: a dot would be taken for a digit here.
    // For "-42" the sum goes 4, then 42, and the sign makes it -42.
    for (std::size_t i = plain.digitsAt; i < text.size(); ++i)
        v = v * 10 + (text[i] - L'0');
    return plain.negative ? -v : v;
}

bool ParseText(const std::wstring& text, int& value)
{
    PlainNumber plain;
    if (PlainForm(text, false, plain)) {
        value = static_cast<int>(WholeValue(text, plain));
        return true;
    }
    bool ok = false;
    // Base 10 is fixed, so leading zeros do not mean octal and "0x10" is refused. A number outside
    // the range of int, such as 2147483648, also fails instead of wrapping.
    const int parsed = ToQString(text).toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

bool ParseText(const std::wstring& text, unsigned int& value)
{
    PlainNumber plain;
    // A negative plain form must not take the short way, because the cast would wrap -5 to
    // 4294967291. Qt's reader decides on such a text, and on ten-digit values such as 4294967295.
    if (PlainForm(text, false, plain) && !plain.negative) {
        value = static_cast<unsigned int>(WholeValue(text, plain));
        return true;
    }
    bool ok = false;
    const unsigned int parsed = ToQString(text).toUInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

// The forms of a schema boolean, with the spaces around it that the schema's
// whitespace rule drops; any other text is no boolean, never a false.
bool ParseText(const std::wstring& text, bool& value)
{
    const std::size_t first = text.find_first_not_of(L" \t\r\n");
    const std::size_t last = text.find_last_not_of(L" \t\r\n");
    // A text of nothing but blanks has no first position, and substr would throw on it, so it
    // becomes an empty word that matches none of the forms below. For " true " first is 1 and last
    // is 4, which takes four characters.
    const std::wstring word = first == std::wstring::npos ? std::wstring() : text.substr(first, last - first + 1);
    // The comparison is exact, so "TRUE" or "yes" is refused and the caller's value stays
    // unchanged.
    if (word == L"true" || word == L"1")
        value = true;
    else if (word == L"false" || word == L"0")
        value = false;
    else
        return false;
    return true;
}

bool ParseText(const std::wstring& text, std::wstring& value)
{
    // Copies without restoring, because some callers pass a text that is already restored.
    // ParseStored adds that step for the ones that hold the stored form.
    value = text;
    return true;
}

// The value of a text as a node holds it (its stored form, StoredValue): the
// readers that take a text straight from its node read it through this.
template <class T> bool ParseStored(const std::wstring& text, T& value)
{
    if (!ParseText(text, value))
        return false;
    // Only a string can carry stored characters into its result. Restoring has to happen exactly
    // once: the value U+FDD0 "41" is stored with its mark doubled, and after one restore a second
    // would take the remaining mark and digits for a stored character.
    if constexpr (std::is_same_v<T, std::wstring>)
        RestoreValue(value);
    return true;
}

const wchar_t* TypeName(const GUID&)
{
    // The argument only selects the overload; its value is not looked at, so a reader may pass a
    // value it failed to fill.
    return L"GUID";
}
const wchar_t* TypeName(const double&)
{
    return L"number";
}
const wchar_t* TypeName(const int&)
{
    return L"integer";
}
const wchar_t* TypeName(const unsigned int&)
{
    return L"unsigned integer";
}
const wchar_t* TypeName(const bool&)
{
    return L"boolean";
}

std::wstring Position(const QZDomNode& node, const wchar_t* separator)
{
    // The separator follows both colons: L" " gives "line: 12 column: 5" and L"" gives "line:12
    // column:5".
    return L"line:" + std::wstring(separator) + std::to_wstring(node.LineNumber()) + L" column:" + separator +
           std::to_wstring(node.ColumnNumber());
}

// The stored text quoted in a message, cut short so a huge value cannot swamp it.
std::wstring Quoted(const std::wstring& text)
{
    constexpr std::size_t kShown = 40;
    if (text.size() <= kShown)
        return L"\"" + text + L"\"";
    // A text of 41 characters is the first to be cut: 40 of them are shown, followed by the dots.
    return L"\"" + text.substr(0, kShown) + L"...\"";
}

// Reads the child's text and converts it; the one reader behind every typed form.
template <class T>
bool ReadTyped(const QZDomNode& node, const std::wstring& tag, boost::shared_ptr<QZDomElement>& element, T& value,
               std::wstring& errorText)
{
    std::wstring text;
    // This is the text form, which sets `element`, restores the text and words the error for a
    // missing child or a missing text. Past this point only the conversion can fail.
    if (!node.GetChildElementValue(tag, element, text, errorText))
        return false;
    // An overlong GUID text gets its own message, placed at the parent node and without quoting
    // the text. It must be tested before ParseText, which would refuse it too but lead to the
    // general message below.
    if constexpr (std::is_same_v<T, GUID>) {
        if (text.size() >= kGuidBufferSize) {
            errorText = Position(node, L"") + L" Value under " + tag + L" does not appear to be a valie GUID.";
            return false;
        }
    }
    if (ParseText(text, value))
        return true;
    // The position is the element's own, which a user finds the value at.
    const QZDomNode& holder = element && !element->IsNull() ? static_cast<const QZDomNode&>(*element) : node;
    // There is no TypeName for a string, and a string conversion cannot fail, so this message is
    // compiled for the other types alone.
    if constexpr (!std::is_same_v<T, std::wstring>)
        errorText = Position(holder, L" ") + L" <" + tag + L"> holds " + Quoted(text) + L", which is not a valid " +
                    TypeName(value) + L".";
    return false;
}

// The element-less readers: the child's text without a handle on it where the
// node can give one, and the reader above (which words any failure) otherwise.
template <class T> bool ReadTypedText(const QZDomNode& node, const std::wstring& tag, T& value, std::wstring& errorText)
{
    // A held text is in its stored form and goes through ParseStored, while ChildElementText in
    // the other branch gives a restored text and goes through ParseText. Swapping the two would
    // leave marks in a string or restore it twice.
    if (const std::wstring* held = node.HeldChildElementText(tag)) {
        if (ParseStored(*held, value))
            return true;
    } else {
        std::wstring text;
        if (node.ChildElementText(tag, text) && ParseText(text, value))
            return true;
    }
    // Reached after any failure above. The child is looked up again through the form with a
    // handle, which does not come back to this function, so the cost of wording an error falls on
    // failures alone.
    boost::shared_ptr<QZDomElement> element;
    return node.GetChildElementValue(tag, element, value, errorText);
}

template <class T>
bool CompareTyped(const QZDomNode& node, const std::wstring& tag, const T& expected, bool& equal,
                  std::wstring& errorText)
{
    T stored{};
    // The result says whether the value could be read, and `equal` whether it matches. On failure
    // `equal` is not written, so a caller must test the result first.
    if (!node.GetChildElementValue(tag, stored, errorText))
        return false;
    // Values are compared, not texts, so a stored "1" equals true and "+5" equals 5. Doubles must
    // match exactly: one third written with a precision of 2 is stored as "0.33" and no longer
    // equals the number it came from.
    equal = stored == expected;
    return true;
}

template <class T> bool OwnValue(const QZDomNode& node, T& value)
{
    const boost::shared_ptr<QZDomNode> first = node.FirstChild();
    // An element without content has no first child, so it yields false even for a string, not an
    // empty value.
    if (!first || first->IsNull() || !first->IsText())
        return false;
    return ParseStored(first->NodeValue(), value);
}

template <class T> bool ValueAt(const QZDomNode& node, unsigned int index, const std::wstring& tag, T& value)
{
    const boost::shared_ptr<QZDomNodeList> children = node.ChildNodes();
    if (!children)
        return false;
    const unsigned int count = children->Count();
    // The range is checked while the index is still unsigned, before the cast to int that At
    // needs.
    if (count == 0 || index >= count)
        return false;
    const boost::shared_ptr<QZDomNode> child = children->At(static_cast<int>(index));
    // The index counts all child nodes in the list, not just those named `tag`; the tag only
    // confirms what stands at that place. With children a, b, a, index 1 and tag "a" gives false,
    // not the second a.
    if (!child || child->NodeName() != tag)
        return false;
    return child->Value(value);
}

} // namespace

// Writers. Every typed form turns its value into text and uses the text form.

bool QZDomNode::AppendChildElement(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element)
{
    const boost::shared_ptr<QZDomDocument> document = OwnerDocument();
    // Both cases occur: no handle at all, and a handle whose document is null. Either one leaves
    // `element` untouched.
    if (!document || document->IsNull())
        return false;
    element = document->CreateElement(tag);
    if (!element)
        return false;
    AppendChild(element);
    // A handle may exist with no element behind it, so success is judged by the element and not by
    // the pointer.
    return !element->IsNull();
}

bool QZDomNode::AppendChildElement(const std::wstring& tag, const std::wstring& value,
                                   boost::shared_ptr<QZDomElement>& element)
{
    if (!AppendChildElement(tag, element))
        return false;
    // Needs no second check, since the call above succeeds only with a document that is there. The
    // handle must outlive the next line, which reads the Qt node behind it.
    const boost::shared_ptr<QZDomDocument> document = OwnerDocument();
    // Qt's document objects are references to shared data, so the text made through this copy
    // belongs to the same document as the new element.
    QDomDocument qtDocument = QtNodeOf(document.get())->toDocument();
    const boost::shared_ptr<QZDomText> text = MakeText(ValueText(qtDocument, value));
    if (!text)
        return false;
    element->AppendChild(text);
    return true;
}

bool QZDomNode::AppendChildElement(const std::wstring& tag, const GUID& value, boost::shared_ptr<QZDomElement>& element)
{
    // The converted text is a std::wstring, so the call goes to the text form above and not back
    // to a typed one.
    return AppendChildElement(tag, TextOf(value), element);
}

bool QZDomNode::AppendChildElement(const std::wstring& tag, const double& value, const int& precision,
                                   boost::shared_ptr<QZDomElement>& element)
{
    return AppendChildElement(tag, TextOf(value, precision), element);
}

bool QZDomNode::AppendChildElement(const std::wstring& tag, const int& value, boost::shared_ptr<QZDomElement>& element)
{
    return AppendChildElement(tag, TextOf(value), element);
}

bool QZDomNode::AppendChildElement(const std::wstring& tag, const unsigned int& value,
                                   boost::shared_ptr<QZDomElement>& element)
{
    return AppendChildElement(tag, TextOf(value), element);
}

bool QZDomNode::AppendChildElement(const std::wstring& tag, const bool& value, boost::shared_ptr<QZDomElement>& element)
{
    return AppendChildElement(tag, TextOf(value), element);
}

bool QZDomNode::AppendChildElement(const std::wstring& tag, const GUID& value)
{
    return AppendChildElement(tag, TextOf(value));
}

bool QZDomNode::AppendChildElement(const std::wstring& tag, const double& value, const int& precision)
{
    return AppendChildElement(tag, TextOf(value, precision));
}

bool QZDomNode::AppendChildElement(const std::wstring& tag, const int& value)
{
    return AppendChildElement(tag, TextOf(value));
}

bool QZDomNode::AppendChildElement(const std::wstring& tag, const unsigned int& value)
{
    return AppendChildElement(tag, TextOf(value));
}

bool QZDomNode::AppendChildElement(const std::wstring& tag, const std::wstring& value)
{
    // The handle is needed only for the call; the element itself stays in the tree when the handle
    // goes.
    boost::shared_ptr<QZDomElement> element;
    return AppendChildElement(tag, value, element);
}

bool QZDomNode::AppendChildElement(const std::wstring& tag, const bool& value)
{
    return AppendChildElement(tag, TextOf(value));
}

// Readers. The text form finds the child and its text; the typed forms convert.

bool QZDomNode::ChildElementText(const std::wstring& tag, std::wstring& text) const
{
    boost::shared_ptr<QZDomElement> element;
    std::wstring ignored;
    // The error is worded and then dropped, so a caller learns that the read failed but not why.
    return GetChildElementValue(tag, element, text, ignored);
}

const std::wstring* QZDomNode::HeldChildElementText(const std::wstring&) const
{
    // Null means that this node has no text ready, not that the child is missing; ReadTypedText
    // then asks ChildElementText. A node that does answer must return the stored form, because the
    // caller restores it.
    return nullptr;
}

bool QZDomNode::ChildElementTextAllowEmpty(const std::wstring& tag, std::wstring& text) const
{
    // A failure here may mean a missing child, an empty one, or one that starts with something
    // other than text. The steps below tell these apart and accept just the empty one.
    if (ChildElementText(tag, text))
        return true;
    std::wstring ignored;
    const boost::shared_ptr<QZDomElement> child = FirstChildElement(tag, ignored);
    if (!child || child->IsNull())
        return false;
    const boost::shared_ptr<QZDomNode> first = child->FirstChild();
    if (first && !first->IsNull())
        return false;
    // Clearing is needed because the failed read above leaves the caller's earlier text in place.
    text.clear();
    return true;
}

bool QZDomNode::GetChildElementValue(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element,
                                     std::wstring& value, std::wstring& errorText) const
{
    element = FirstChildElement(tag, errorText);
    if (!element) {
        // Replaces whatever FirstChildElement put in the error text with a message that names both
        // the tag and its parent.
        errorText = Position(*this, L" ") + L" missing <" + tag + L"> child under <" + NodeName() + L"> tag.";
        return false;
    }
    const boost::shared_ptr<QZDomNode> first = element->FirstChild();
    if (!first || first->IsNull()) {
        errorText = Position(*this, L" ") + L" missing a text child under <" + tag + L"> tag.";
        return false;
    }
    // The message takes the position of the unexpected child, not of this node, since that is the
    // place to look at.
    if (!first->IsText()) {
        errorText =
            Position(*first, L" ") + L", <" + first->NodeName() + L"> is not a TEXT child under <" + tag + L"> tag.";
        return false;
    }
    // Takes the first child alone; text in later children is not joined to it. `value` is first
    // written here, so the failures above leave it alone.
    value = first->NodeValue();
    // From here on the value is in its real form, and callers must not restore it again.
    RestoreValue(value);
    return true;
}

bool QZDomNode::GetChildElementValue(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element, GUID& value,
                                     std::wstring& errorText) const
{
    // The type of `value` picks the conversion, the GUID length check and the type's name in the
    // error message.
    return ReadTyped(*this, tag, element, value, errorText);
}

bool QZDomNode::GetChildElementValue(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element, double& value,
                                     std::wstring& errorText) const
{
    return ReadTyped(*this, tag, element, value, errorText);
}

bool QZDomNode::GetChildElementValue(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element, int& value,
                                     std::wstring& errorText) const
{
    return ReadTyped(*this, tag, element, value, errorText);
}

bool QZDomNode::GetChildElementValue(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element,
                                     unsigned int& value, std::wstring& errorText) const
{
    return ReadTyped(*this, tag, element, value, errorText);
}

bool QZDomNode::GetChildElementValue(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element, bool& value,
                                     std::wstring& errorText) const
{
    return ReadTyped(*this, tag, element, value, errorText);
}

bool QZDomNode::GetChildElementValue(const std::wstring& tag, GUID& value, std::wstring& errorText) const
{
    return ReadTypedText(*this, tag, value, errorText);
}

bool QZDomNode::GetChildElementValue(const std::wstring& tag, double& value, std::wstring& errorText) const
{
    return ReadTypedText(*this, tag, value, errorText);
}

bool QZDomNode::GetChildElementValue(const std::wstring& tag, int& value, std::wstring& errorText) const
{
    return ReadTypedText(*this, tag, value, errorText);
}

bool QZDomNode::GetChildElementValue(const std::wstring& tag, unsigned int& value, std::wstring& errorText) const
{
    return ReadTypedText(*this, tag, value, errorText);
}

bool QZDomNode::GetChildElementValue(const std::wstring& tag, std::wstring& value, std::wstring& errorText) const
{
    // For a string the fallback in ReadTypedText is the text form itself, so its errors concern
    // the child and its text, never a conversion.
    return ReadTypedText(*this, tag, value, errorText);
}

bool QZDomNode::GetChildElementValue(const std::wstring& tag, bool& value, std::wstring& errorText) const
{
    return ReadTypedText(*this, tag, value, errorText);
}

bool QZDomNode::CompareChildNodeValue(const std::wstring& tag, const GUID& expected, bool& equal,
                                      std::wstring& errorText) const
{
    return CompareTyped(*this, tag, expected, equal, errorText);
}

bool QZDomNode::CompareChildNodeValue(const std::wstring& tag, const double& expected, bool& equal,
                                      std::wstring& errorText) const
{
    return CompareTyped(*this, tag, expected, equal, errorText);
}

bool QZDomNode::CompareChildNodeValue(const std::wstring& tag, const int& expected, bool& equal,
                                      std::wstring& errorText) const
{
    return CompareTyped(*this, tag, expected, equal, errorText);
}

bool QZDomNode::CompareChildNodeValue(const std::wstring& tag, const unsigned int& expected, bool& equal,
                                      std::wstring& errorText) const
{
    return CompareTyped(*this, tag, expected, equal, errorText);
}

bool QZDomNode::CompareChildNodeValue(const std::wstring& tag, const std::wstring& expected, bool& equal,
                                      std::wstring& errorText) const
{
    // The comparison is with the restored value, so `expected` is given in its real form; blanks
    // and letter case count.
    return CompareTyped(*this, tag, expected, equal, errorText);
}

bool QZDomNode::CompareChildNodeValue(const std::wstring& tag, const bool& expected, bool& equal,
                                      std::wstring& errorText) const
{
    return CompareTyped(*this, tag, expected, equal, errorText);
}

bool QZDomNode::Value(GUID& value) const
{
    return OwnValue(*this, value);
}
bool QZDomNode::Value(double& value) const
{
    return OwnValue(*this, value);
}
bool QZDomNode::Value(int& value) const
{
    return OwnValue(*this, value);
}
bool QZDomNode::Value(unsigned int& value) const
{
    return OwnValue(*this, value);
}
bool QZDomNode::Value(bool& value) const
{
    return OwnValue(*this, value);
}
bool QZDomNode::Value(std::wstring& value) const
{
    // Goes through ParseStored like the other types, which restores a string taken straight from
    // its node.
    return OwnValue(*this, value);
}

bool QZDomNode::ChildValueAt(const unsigned int& index, const std::wstring& tag, GUID& value) const
{
    return ValueAt(*this, index, tag, value);
}

bool QZDomNode::ChildValueAt(const unsigned int& index, const std::wstring& tag, double& value) const
{
    return ValueAt(*this, index, tag, value);
}

bool QZDomNode::ChildValueAt(const unsigned int& index, const std::wstring& tag, unsigned int& value) const
{
    return ValueAt(*this, index, tag, value);
}

bool QZDomNode::ChildValueAt(const unsigned int& index, const std::wstring& tag, int& value) const
{
    return ValueAt(*this, index, tag, value);
}

bool QZDomNode::ChildValueAt(const unsigned int& index, const std::wstring& tag, bool& value) const
{
    return ValueAt(*this, index, tag, value);
}

bool QZDomNode::ChildValueAt(const unsigned int& index, const std::wstring& tag, std::wstring& value) const
{
    return ValueAt(*this, index, tag, value);
}

unsigned int QZDomNode::ChildCount() const
{
    const boost::shared_ptr<QZDomNodeList> children = ChildNodes();
    // Counts the same list that ChildValueAt indexes, so its valid indexes run from 0 to one below
    // this number. Without a list the count is 0.
    return children ? children->Count() : 0;
}

boost::shared_ptr<QZDomElement> QZDomNode::CreateElement(const std::wstring& tag)
{
    const boost::shared_ptr<QZDomDocument> document = OwnerDocument();
    // A caller may get an empty pointer from here, or from the next check a handle whose element
    // is null, so both need testing before use.
    if (!document)
        return {};
    // A null node belongs to no document; making one here would start a stray document.
    if (document->IsNull())
        return MakeElement(QDomElement());
    // The new element belongs to the document but is not placed in the tree here; the caller has
    // to append it.
    return document->CreateElement(tag);
}

boost::shared_ptr<QZDomElement> QZDomNode::CreateXSDElement()
{
    // The prefix is simply part of the tag. Nothing here declares it, so the document must bind xs
    // to a namespace itself.
    return CreateElement(L"xs:element");
}

} // namespace Tovaline
