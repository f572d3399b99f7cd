// Handles over the Qt DOM. Each object is one more reference on a node of the Qt
// tree; the Qt DOM shares nodes implicitly, so handles stay valid while any of them
// (or the document) is held.
#include "private_dom.h"

#include <platform/text.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include <QDomAttr>
#include <QDomCDATASection>

namespace Tovaline {
namespace {

// True when candidate is node itself or one of its ancestors: appending it there
// would make the tree a cycle.
bool IsSelfOrAncestor(const QDomNode& candidate, const QDomNode& node)
{
    // Qt's == asks whether two handles refer to the same node, not whether their contents are
    // alike, so an equal-looking node elsewhere does not stop the append.
    for (QDomNode n = node; !n.isNull(); n = n.parentNode())
        if (n == candidate)
            return true;
    return false;
}

// The navigation shared by every node kind, over the Qt handle the class also is.
template <class Interface, class Handle> class PrivateDomBase : public Interface, public Handle {
public:
    // Copying the Qt handle shares the node, so a change made through one object shows in every
    // other object over that node.
    explicit PrivateDomBase(const Handle& handle) : Handle(handle) {}

    const QDomNode& QtNode() const { return *this; }
    QDomNode& QtNode() { return *this; }

    // Gives an empty pointer for an empty child, a child that is no Qt handle, a document, or a
    // node that holds this one. A child that already has a parent is moved by Qt, not copied.
    boost::shared_ptr<QZDomNode> AppendChild(const boost::shared_ptr<QZDomNode>& child) override
    {
        if (!child)
            return {};
        const QDomNode* qtChild = QtNodeOf(child.get());
        if (qtChild == nullptr || qtChild->isDocument() || IsSelfOrAncestor(*qtChild, QtNode()))
            return {};
        // If Qt itself refuses the child it returns a null node, which MakeNode still wraps: the
        // pointer is then set and IsNull is true.
        return MakeNode(QtNode().appendChild(*qtChild));
    }

    // Qt's list is live, so appending or removing children while walking it by index shifts what
    // At returns.
    boost::shared_ptr<QZDomNodeList> ChildNodes() const override { return MakeNodeList(QtNode().childNodes()); }
    int ColumnNumber() const override { return QtNode().columnNumber(); }
    boost::shared_ptr<QZDomNode> FirstChild() const override { return MakeNode(QtNode().firstChild()); }

    boost::shared_ptr<QZDomElement> FirstChildElement(const std::wstring& tag, std::wstring& errorText) const override
    {
        // Qt takes an empty tag as any element, so this then finds the first child element
        // whatever its name. errorText is written only when nothing is found.
        const QDomElement element = QtNode().firstChildElement(ToQString(tag));
        if (element.isNull()) {
            errorText = L"Missing <" + tag + L"> tag";
            return {};
        }
        return MakeElement(element);
    }

    boost::shared_ptr<QZDomElement> NextSiblingElement(const std::wstring& tag) const override
    {
        const QDomElement element = QtNode().nextSiblingElement(ToQString(tag));
        // An empty pointer ends the walk, so a loop over siblings can test the pointer itself.
        if (element.isNull())
            return {};
        return MakeElement(element);
    }

    bool IsText() const override { return QtNode().isText(); }
    bool IsNull() const override { return QtNode().isNull(); }
    int LineNumber() const override { return QtNode().lineNumber(); }
    boost::shared_ptr<QZDomNode> LastChild() const override { return MakeNode(QtNode().lastChild()); }
    boost::shared_ptr<QZDomElement> LastChildElement(const std::wstring& tag) const override
    {
        // No null test here: when nothing matches, the caller gets a handle whose IsNull is true,
        // not an empty pointer.
        return MakeElement(QtNode().lastChildElement(ToQString(tag)));
    }
    std::wstring NodeName() const override { return FromQString(QtNode().nodeName()); }
    std::wstring NodeValue() const override { return FromQString(QtNode().nodeValue()); }
    boost::shared_ptr<QZDomDocument> OwnerDocument() const override { return MakeDocument(QtNode().ownerDocument()); }
};

class PrivateDomNode final : public PrivateDomBase<QZDomNode, QDomNode> {
public:
    using PrivateDomBase::PrivateDomBase;
};

class PrivateDomText final : public PrivateDomBase<QZDomText, QDomText> {
public:
    using PrivateDomBase::PrivateDomBase;
};

class PrivateDomElement final : public PrivateDomBase<QZDomElement, QDomElement> {
public:
    using PrivateDomBase::PrivateDomBase;

    void SetAttribute(const std::wstring& name, const std::wstring& value) override
    {
        // Qt replaces the value of an attribute that already has this name. The text goes in as
        // given; the stored form is applied to element values, in ValueText.
        setAttribute(ToQString(name), ToQString(value));
    }

    void SetAttributeNS(const std::wstring& namespaceURI, const std::wstring& qualifiedName,
                        const std::wstring& value) override
    {
        setAttributeNS(ToQString(namespaceURI), ToQString(qualifiedName), ToQString(value));
    }

    // A value element written straight on the Qt nodes: the same nodes the generic
    // form makes through handles, without a handle for each step.
    bool AppendChildElement(const std::wstring& tag, const std::wstring& value,
                            boost::shared_ptr<QZDomElement>& element) override
    {
        QDomElement made;
        if (!AppendValueElement(tag, value, made))
            return false;
        // element is set only on success, so on failure the caller keeps the handle it passed in.
        element = MakeElement(made);
        return true;
    }

    bool AppendChildElement(const std::wstring& tag, const std::wstring& value) override
    {
        QDomElement made;
        return AppendValueElement(tag, value, made);
    }
    using QZDomNode::AppendChildElement;

    // The qualified name as the file spells it (Qt's tagName drops the prefix of an
    // element made in a namespace).
    std::wstring TagName() const override { return FromQString(nodeName()); }

    bool GetAttribute(const std::wstring& name, std::wstring& value, std::wstring& errorText) const override
    {
        // Qt looks attributes up through a non-const call; a copied handle reads the same node.
        const QDomAttr attribute = QDomElement(*this).attributeNode(ToQString(name));
        // Tests the attribute node, not its text, so an attribute that is present but empty
        // succeeds with an empty value.
        if (attribute.isNull()) {
            // Qt gives -1 for both numbers when the element was made in code and not parsed from a
            // file.
            errorText = L"Element(line " + std::to_wstring(lineNumber()) + L", col " + std::to_wstring(columnNumber()) +
                        L") " + TagName() + L" has no " + name + L" attribute.";
            return false;
        }
        value = FromQString(attribute.value());
        return true;
    }

private:
    bool AppendValueElement(const std::wstring& tag, const std::wstring& value, QDomElement& made)
    {
        // A null element has no owner document, so this test also covers a call on a null handle,
        // before anything is made.
        QDomDocument document = ownerDocument();
        if (document.isNull())
            return false;
        made = document.createElement(ToQString(tag));
        // Whether Qt gives a null element for a name XML does not allow depends on its invalid
        // data policy. Nothing has been appended yet at this point.
        if (made.isNull())
            return false;
        // made and the tree share one node, so the text appended to made next shows up in the tree
        // as well.
        appendChild(made);
        made.appendChild(ValueText(document, value));
        return true;
    }
};

class PrivateDomDocument final : public PrivateDomBase<QZDomDocument, QDomDocument> {
public:
    using PrivateDomBase::PrivateDomBase;

    boost::shared_ptr<QZDomElement> CreateElement(const std::wstring& tag) override
    {
        // The new element belongs to this document but has no place in its tree until it is passed
        // to AppendChild.
        return MakeElement(createElement(ToQString(tag)));
    }

    boost::shared_ptr<QZDomElement> CreateElementNS(const std::wstring& namespaceURI,
                                                    const std::wstring& qualifiedName) override
    {
        return MakeElement(createElementNS(ToQString(namespaceURI), ToQString(qualifiedName)));
    }

    boost::shared_ptr<QZDomText> CreateTextNode(const std::wstring& text) override
    {
        return MakeText(createTextNode(ToQString(text)));
    }

    // Without a root element this is a set pointer whose IsNull is true.
    boost::shared_ptr<QZDomElement> DocumentElement() const override { return MakeElement(documentElement()); }

    bool Save(const std::wstring& fileName, int indentation, std::wstring& errorText) override
    {
        return SaveDomDocument(*this, fileName, indentation, errorText);
    }

    bool Load(const std::wstring& fileName, std::wstring& errorText, int& errorLine, int& errorColumn) override
    {
        // The largest value of the type serves as both bounds, so Load and LoadWithin go through
        // the same loading function.
        constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
        return LoadDomDocument(*this, fileName, kNoLimit, kNoLimit, errorText, errorLine, errorColumn);
    }
    bool LoadWithin(const std::wstring& fileName, std::uint64_t mostBytes, std::uint64_t longestValue,
                    std::wstring& errorText, int& errorLine, int& errorColumn) override
    {
        return LoadDomDocument(*this, fileName, mostBytes, longestValue, errorText, errorLine, errorColumn);
    }

    // A new handle must share this document's Qt document, so an empty document gets
    // its Qt document now; otherwise nodes made through the handle would land in a
    // document of their own.
    boost::shared_ptr<QZDomDocument> OwnerDocument() const override
    {
        if (isNull()) {
            auto& self = const_cast<PrivateDomDocument&>(*this);
            // The constructor with a name makes a real Qt document even for an empty name, while
            // QDomDocument() would stay null. Assigning it to this object first lets the handle
            // made below share it.
            static_cast<QDomDocument&>(self) = QDomDocument(QString());
        }
        return MakeDocument(*this);
    }
};

class PrivateDomNodeList final : public QZDomNodeList, public QDomNodeList {
public:
    explicit PrivateDomNodeList(const QDomNodeList& list) : QDomNodeList(list) {}

    // Qt checks only the upper bound of the index.
    boost::shared_ptr<QZDomNode> At(int index) const override { return MakeNode(index < 0 ? QDomNode() : item(index)); }
    bool IsEmpty() const override { return isEmpty(); }
    unsigned int Count() const override { return static_cast<unsigned int>(length()); }
};

} // namespace

// Picks the class by the node's real kind, so a child read from the tree can be cast to its
// element, text or document interface. Other kinds, and a null node, fail the three tests and get
// the plain handle; the pointer itself is never empty.
boost::shared_ptr<QZDomNode> MakeNode(const QDomNode& node)
{
    if (node.isElement())
        return MakeElement(node.toElement());
    if (node.isText())
        return MakeText(node.toText());
    if (node.isDocument())
        return MakeDocument(node.toDocument());
    return boost::shared_ptr<QZDomNode>(new PrivateDomNode(node));
}

boost::shared_ptr<QZDomElement> MakeElement(const QDomElement& element)
{
    return boost::shared_ptr<QZDomElement>(new PrivateDomElement(element));
}

boost::shared_ptr<QZDomText> MakeText(const QDomText& text)
{
    return boost::shared_ptr<QZDomText>(new PrivateDomText(text));
}

boost::shared_ptr<QZDomDocument> MakeDocument(const QDomDocument& document)
{
    return boost::shared_ptr<QZDomDocument>(new PrivateDomDocument(document));
}

boost::shared_ptr<QZDomNodeList> MakeNodeList(const QDomNodeList& list)
{
    return boost::shared_ptr<QZDomNodeList>(new PrivateDomNodeList(list));
}

namespace {

// Starts an escape in stored text: the mark and two hex digits stand for one byte. It is a Unicode
// noncharacter, so ordinary text has no use for it, and where it does occur it is doubled.
constexpr wchar_t kStoredMark = 0xFDD0;

// Picks control characters other than tab and line ends, U+FFFE and U+FFFF, which XML text cannot
// hold, the units 0xDC80 to 0xDCFF, which stand for single bytes from 0x80 up, and the mark
// itself.
bool NeedsStoredForm(wchar_t c)
{
    const auto v = static_cast<std::uint32_t>(c);
    return (v < 0x20 && v != '\t' && v != '\n' && v != '\r') || (v >= 0xDC80 && v <= 0xDCFF) || v == 0xFFFE ||
           v == 0xFFFF || c == kStoredMark;
}

// byte must be below 256, or the first index runs past the digits. 0x1F becomes the mark followed
// by "1F".
void AppendStoredByte(std::wstring& out, unsigned int byte)
{
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    out += kStoredMark;
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

// Takes upper case only, matching what AppendStoredByte writes; a mark followed by "1f" is
// therefore no escape.
int HexDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9' ? c - L'0' : c >= L'A' && c <= L'F' ? c - L'A' + 10 : -1;
}

} // namespace

std::wstring StoredValue(const std::wstring& value)
{
    // Most values need no escape and come back as they are.
    if (std::none_of(value.begin(), value.end(), NeedsStoredForm))
        return value;
    std::wstring out;
    out.reserve(value.size() + 16);
    // U+0001 becomes the mark and "01"; 0xDC80 becomes the mark and "80", from 0xDC80 - 0xDC00;
    // U+FFFE becomes three escapes, EF, BF and BE. RestoreValue undoes each of these, so the two
    // must change together.
    for (const wchar_t c : value) {
        const auto v = static_cast<std::uint32_t>(c);
        if (!NeedsStoredForm(c))
            out += c;
        else if (c == kStoredMark)
            out.append(2, kStoredMark);
        else if (v < 0x20)
            AppendStoredByte(out, v);
        else if (v >= 0xDC80 && v <= 0xDCFF)
            AppendStoredByte(out, v - 0xDC00);
        else
            // U+FFFE and U+FFFF by their UTF-8 bytes, which read back as the character.
            for (const unsigned char byte : platform::ToUtf8(std::wstring(1, c)))
                AppendStoredByte(out, byte);
    }
    return out;
}

// Finds the escape of U+0000, the mark and "00", one character at a time. State 1 is after a mark,
// 2 after a mark and '0', 3 after a mark and another hex digit, and 0 is anywhere else.
bool StoredNulWatch::TakeOne(char32_t v)
{
    const bool mark = v == kStoredMark;
    const bool digit = HexDigit(static_cast<wchar_t>(v)) >= 0;
    switch (m_state) {
    case 1: // a doubled mark is the mark itself
        m_state = mark ? 0 : v == U'0' ? 2 : digit ? 3 : 0;
        break;
    case 2:
        if (v == U'0')
            return true;
        // Any other character ends the escape, but a mark may begin a new one. A doubled mark
        // followed by "00" is not a hit, as state 1 has gone back to 0 by then.
        m_state = mark ? 1 : 0;
        break;
    case 3: m_state = !digit && mark ? 1 : 0; break;
    default: m_state = mark ? 1 : 0; break;
    }
    return false;
}

bool StoredNulWatch::Take(QStringView piece)
{
    // m_state lives on between calls, so an escape cut between two pieces is still found. The
    // search stops at the first hit and leaves the rest of the piece unread.
    return std::any_of(piece.begin(), piece.end(), [this](QChar c) { return TakeOne(c.unicode()); });
}

bool StoredNulWatch::Take(std::wstring_view piece)
{
    return std::any_of(piece.begin(), piece.end(), [this](wchar_t c) { return TakeOne(static_cast<char32_t>(c)); });
}

std::wstring NulText(const std::wstring& element)
{
    return L"the value of <" + element + L"> holds U+0000, which no name can hold";
}

// Undoes StoredValue in place; text without a mark is left untouched.
void RestoreValue(std::wstring& text)
{
    if (text.find(kStoredMark) == std::wstring::npos)
        return;
    std::wstring out;
    out.reserve(text.size());
    bool bytes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kStoredMark) {
            out += text[i];
            continue;
        }
        // Must come before the digit test: a doubled mark is one literal mark, and digits after it
        // are plain text.
        if (i + 1 < text.size() && text[i + 1] == kStoredMark) {
            out += kStoredMark;
            ++i;
            continue;
        }
        // The bound makes sure both digits exist. A bad first digit makes low -1 too, so one test
        // below covers every failure.
        const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low < 0) {
            // A mark without two digits after it is kept as text, and the characters after it are
            // read as usual.
            out += text[i];
            continue;
        }
        const int byte = high * 16 + low;
        // A high byte is first restored as a unit of its own: E9 becomes 0xDCE9. Only when there
        // was one does the whole text go through the byte conversion below, which can join such
        // units into characters.
        bytes = bytes || byte >= 0x80;
        out += static_cast<wchar_t>(byte < 0x80 ? byte : 0xDC00 + byte);
        // Skips the two digits; the loop's own step skips the mark.
        i += 2;
    }
    // Name bytes that together are UTF-8 text (U+FFFE, say) read back as their character.
    text = bytes ? platform::FromNameBytes(platform::ToUtf8(out)) : std::move(out);
}

QDomText ValueText(QDomDocument& document, const std::wstring& value)
{
    const QString text = ToQString(StoredValue(value));
    // Qt's parser by default drops text nodes that hold only white space, while a CDATA section
    // keeps them. The test is made on the value itself, not on its stored form.
    return IsBlankValue(value) ? document.createCDATASection(text) : document.createTextNode(text);
}

const QDomNode* QtNodeOf(const QZDomNode* node)
{
    // Casts across from the interface to the Qt base of the same object, and gives null when the
    // object has no such base. The pointer owns nothing and lasts only as long as the handle.
    return dynamic_cast<const QDomNode*>(node);
}

boost::shared_ptr<QZDomDocument> QZDomDocument::CreateDocument()
{
    // Starts as a null Qt document; OwnerDocument gives it a real one on the first call that finds
    // it null.
    return MakeDocument(QDomDocument());
}

} // namespace Tovaline
