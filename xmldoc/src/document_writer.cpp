// The document written as it is built. The handles share one state: the bytes
// written so far, the elements made but not yet appended, and the chain of open
// elements from the root down; an element is named by a number, so any number of
// handles may stand for it. Every rule of layout is the one the tree writer
// follows for a document whose elements hold either elements or one value.
#include <tovalinelib/document_writer.h>

#include "private_dom.h"
#include "xml_text.h"

#include <platform/text.h>

#include <QHash>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Tovaline {
namespace {

// One attribute as the caller gave it. Its value is escaped only when the start tag is ended, so a
// value that cannot be spelled in XML is refused then and not when it is set.
struct Attribute {
    std::wstring name;
    std::wstring value;
};

// The state all handles of one document share. Text in m_out is never taken back, so elements must
// arrive in file order: what lies above the parent in the open chain is closed for good when a new
// child comes. Once m_inOrder is false it stays false, and Finish then hands out nothing, which is
// why a failing step may leave half a tag behind in m_out.
class WriterState {
public:
    explicit WriterState(int indentation) : m_indentation(indentation)
    {
        // The same declaration a tree save puts first, with its line break whatever the
        // indentation, -1 included.
        m_out = "<?xml version='1.0' encoding='UTF-8'?>\n";
    }

    bool InOrder() const { return m_inOrder; }
    int Indentation() const { return m_indentation; }
    // Every later building call fails too, so the caller learns of it once it asks.
    bool Refuse()
    {
        // The false it returns lets callers write "return Refuse()"; those that return a number
        // write "Refuse(), 0", 0 being no element's number.
        m_inOrder = false;
        return false;
    }

    std::uint64_t Create(const std::wstring& tag)
    {
        // Create does not look at m_inOrder: after a refusal it still gives out numbers, and the
        // element fails when it is appended.
        if (!IsPlainName(tag))
            return Refuse(), 0;
        const std::uint64_t id = m_nextId++;
        m_detached.emplace(id, Detached{Ascii(tag), {}});
        return id;
    }

    // Appends the detached element child to the open element parent (0: the document).
    bool Append(std::uint64_t parent, std::uint64_t child)
    {
        // An element leaves m_detached when it is appended, so appending it a second time finds
        // nothing and is refused. OpenForChild does not touch this map, so the iterator stays
        // valid across that call.
        const auto detached = m_detached.find(child);
        if (!m_inOrder || detached == m_detached.end())
            return Refuse();
        if (parent == 0) {
            // The flag stays set after the root is closed, so a second root is refused at any
            // time.
            if (m_rootPlaced)
                return Refuse();
            m_rootPlaced = true;
        } else if (!OpenForChild(parent)) {
            return false;
        }
        // The depth is read only after OpenForChild has closed the earlier siblings: the root gets
        // 0 and its children 1. The tag is copied to the output before the next lines move it out
        // of the detached entry.
        Indent(m_open.size());
        m_out.push_back('<');
        m_out.append(detached->second.tag);
        // The start tag stays without its ">" so that attributes can still be added; the first
        // child or the closing of the element ends it.
        m_open.push_back(Open{child, std::move(detached->second.tag), true, std::move(detached->second.attributes)});
        m_detached.erase(detached);
        return true;
    }

    // Writes a value element into the open element parent; its number is returned.
    std::uint64_t AppendValue(std::uint64_t parent, const std::wstring& tag, const std::wstring& value)
    {
        // A value element is written whole, end tag included, and never enters m_open. The number
        // returned at the end only names it for a handle: a later child or attribute for that
        // number finds no element and is refused.
        if (!IsPlainName(tag) || !OpenForChild(parent))
            return Refuse(), 0;
        Indent(m_open.size());
        const std::string name = Ascii(tag);
        m_out.push_back('<');
        m_out.append(name);
        m_out.push_back('>');
        bool spelled = true;
        // A blank value goes into CDATA because the library's parser drops blank plain text, so
        // the value would be lost on the next load.
        if (IsBlankValue(value)) {
            m_out.append("<![CDATA[");
            spelled = xml_text::AppendVerbatim(m_out, value.data(), value.size());
            m_out.append("]]>");
        } else {
            const std::wstring stored = StoredValue(value);
            spelled = xml_text::AppendEscaped(m_out, stored.data(), stored.size(), false);
        }
        // By now part of the element is already in m_out. The refusal is what keeps those bytes
        // from being saved.
        if (!spelled)
            return Refuse(), 0;
        m_out.append("</");
        m_out.append(name);
        m_out.push_back('>');
        LineEnd();
        return m_nextId++;
    }

    bool SetAttribute(std::uint64_t element, const std::wstring& name, const std::wstring& value)
    {
        // Attributes can be set while the element is detached, and after it is appended until its
        // first child is written. Only the innermost open element can still have an unfinished
        // start tag, since OpenForChild ends the parent's before any child goes in, so looking at
        // the back of m_open is enough.
        if (!m_inOrder || !IsPlainName(name))
            return Refuse();
        std::vector<Attribute>* attributes = nullptr;
        if (const auto detached = m_detached.find(element); detached != m_detached.end())
            attributes = &detached->second.attributes;
        else if (!m_open.empty() && m_open.back().id == element && m_open.back().startTagOpen)
            attributes = &m_open.back().attributes;
        if (attributes == nullptr)
            return Refuse();
        // A second value of a name replaces the first where it stands.
        for (Attribute& attribute : *attributes)
            if (attribute.name == name) {
                attribute.value = value;
                return true;
            }
        attributes->push_back(Attribute{name, value});
        return true;
    }

    // The whole document once every element is closed; false when it is not whole.
    const std::string* Finish()
    {
        // Elements created but never appended do not count here and are not written.
        if (!m_inOrder || !m_rootPlaced)
            return nullptr;
        // Closes from the innermost up to the root. A second call finds m_open empty and returns
        // the same text, so a document can be saved again; any further append is refused, as no
        // element is open. The pointer is into this state and lives no longer than it.
        while (!m_open.empty())
            if (!CloseInnermost())
                return nullptr;
        return &m_out;
    }

    bool RootPlaced() const { return m_rootPlaced; }

private:
    // An element made but not yet placed: nothing of it is in the output.
    struct Detached {
        std::string tag;
        std::vector<Attribute> attributes;
    };
    // One link of the chain in m_open, whose first entry is the root and whose last is the
    // innermost element. While startTagOpen is true the output ends right after the tag name and
    // the attributes wait here.
    struct Open {
        std::uint64_t id;
        std::string tag;
        bool startTagOpen;
        std::vector<Attribute> attributes;
    };

    static bool IsPlainName(const std::wstring& name) { return xml_text::IsPlainName(name.data(), name.size()); }
    // A name already checked to be plain ASCII.
    static std::string Ascii(const std::wstring& name) { return std::string(name.begin(), name.end()); }

    void Indent(std::size_t depth)
    {
        // With indentation 2 and depth 3 this adds 6 blanks. Indentation 0 gives line breaks
        // without blanks, and -1 gives neither.
        if (m_indentation >= 1)
            m_out.append(depth * static_cast<std::size_t>(m_indentation), ' ');
    }
    void LineEnd()
    {
        if (m_indentation != -1)
            m_out.push_back('\n');
    }

    // The attributes in the order the tree writer walks them: that of Qt's hash
    // of the names, as the element's own attribute map holds them.
    bool EndStartTag(Open& element, const char* end)
    {
        // The pointers refer into element.attributes, so that vector must stay unchanged until the
        // loop below has written them all. A single attribute has only one possible order and
        // skips the hash. SetAttribute keeps names unique, so no entry replaces another in the
        // map.
        std::vector<const Attribute*> order;
        order.reserve(element.attributes.size());
        if (element.attributes.size() == 1) {
            order.push_back(&element.attributes.front());
        } else if (!element.attributes.empty()) {
            QHash<QString, const Attribute*> map;
            for (const Attribute& attribute : element.attributes)
                map.insert(ToQString(attribute.name), &attribute);
            for (auto at = map.cbegin(); at != map.cend(); ++at)
                order.push_back(at.value());
        }
        for (const Attribute* attribute : order) {
            m_out.push_back(' ');
            m_out.append(Ascii(attribute->name));
            m_out.append("=\"");
            if (!xml_text::AppendEscaped(m_out, attribute->value.data(), attribute->value.size(), true))
                return Refuse();
            m_out.push_back('"');
        }
        m_out.append(end);
        element.startTagOpen = false;
        element.attributes.clear();
        return true;
    }

    bool CloseInnermost()
    {
        Open& element = m_open.back();
        // A start tag still open means no child was written, so the element becomes "<tag/>".
        // Otherwise its last child ended with LineEnd, and the end tag is indented at the
        // element's own depth, one less than the size of the chain that still includes it.
        if (element.startTagOpen) {
            if (!EndStartTag(element, "/>"))
                return false;
        } else {
            Indent(m_open.size() - 1);
            m_out.append("</");
            m_out.append(element.tag);
            m_out.push_back('>');
        }
        LineEnd();
        m_open.pop_back();
        return true;
    }

    // Makes the open element id the innermost, its start tag ended, ready for a child element.
    bool OpenForChild(std::uint64_t id)
    {
        if (!m_inOrder)
            return false;
        // Searches from the innermost outwards; at ends as the position of the match plus one, or
        // 0 when id is not open. With elements 1, 2 and 3 open and id 1, it stops at 1, so 3 and
        // then 2 are closed and 1 is left at the back. A later child for 2 or 3 is then refused.
        std::size_t at = m_open.size();
        while (at > 0 && m_open[at - 1].id != id)
            --at;
        if (at == 0)
            return Refuse();
        while (m_open.size() > at)
            if (!CloseInnermost())
                return false;
        Open& parent = m_open.back();
        // True only for the first child; later ones find the start tag ended and follow the line
        // break of the sibling before them.
        if (parent.startTagOpen) {
            if (!EndStartTag(parent, ">"))
                return false;
            LineEnd();
        }
        return true;
    }

    std::string m_out;
    int m_indentation;
    bool m_inOrder = true;
    bool m_rootPlaced = false;
    // Numbering starts at 1 because 0 means the document as a parent and "no element" as a result.
    std::uint64_t m_nextId = 1;
    std::unordered_map<std::uint64_t, Detached> m_detached;
    std::vector<Open> m_open;
};

using StatePtr = std::shared_ptr<WriterState>;

class WritingElement;

// No node list is kept: reading children back is a call the writer does not follow.
class NoNodes final : public QZDomNodeList {
public:
    boost::shared_ptr<QZDomNode> At(int) const override;
    bool IsEmpty() const override { return true; }
    unsigned int Count() const override { return 0; }
};

// The navigation every writing handle refuses: the document is not kept to be read.
template <class Interface> class WritingNode : public Interface {
public:
    // Handles share ownership of the state, so an element handle keeps working after the document
    // handle is gone.
    explicit WritingNode(StatePtr state) : m_state(std::move(state)) {}

    boost::shared_ptr<QZDomNodeList> ChildNodes() const override
    {
        m_state->Refuse();
        return boost::shared_ptr<QZDomNodeList>(new NoNodes);
    }
    int ColumnNumber() const override { return 0; }
    int LineNumber() const override { return 0; }
    // This and the other members without a body here create a WritingElement or WritingDocument,
    // which are only complete further down, so they are defined after both classes.
    boost::shared_ptr<QZDomNode> FirstChild() const override;
    boost::shared_ptr<QZDomNode> LastChild() const override;
    boost::shared_ptr<QZDomElement> FirstChildElement(const std::wstring& tag, std::wstring& errorText) const override
    {
        // The refusal marks the whole document, even though the caller sees only a missing tag: a
        // save after such a lookup fails.
        m_state->Refuse();
        errorText = L"Missing <" + tag + L"> tag";
        return {};
    }
    boost::shared_ptr<QZDomElement> NextSiblingElement(const std::wstring&) const override
    {
        m_state->Refuse();
        return {};
    }
    boost::shared_ptr<QZDomElement> LastChildElement(const std::wstring&) const override;
    bool IsText() const override { return false; }
    std::wstring NodeValue() const override { return {}; }
    boost::shared_ptr<QZDomDocument> OwnerDocument() const override;

protected:
    const StatePtr m_state;
};

class WritingElement final : public WritingNode<QZDomElement> {
public:
    // Number 0 stands for no element.
    WritingElement(StatePtr state, std::uint64_t id, std::wstring tag)
        : WritingNode(std::move(state)), m_id(id), m_tag(std::move(tag))
    {
    }

    std::uint64_t Id() const { return m_id; }
    const WriterState* State() const { return m_state.get(); }

    boost::shared_ptr<QZDomNode> AppendChild(const boost::shared_ptr<QZDomNode>& child) override
    {
        // A handle with number 0 would name the document as parent here, but such handles are made
        // only after a refusal, so Append fails on m_inOrder.
        return Appended(*m_state, m_id, child);
    }

    // Appended to its parent as it is made, the parent must be open: see Append.
    static boost::shared_ptr<QZDomNode> Appended(WriterState& state, std::uint64_t parent,
                                                 const boost::shared_ptr<QZDomNode>& child)
    {
        // An empty pointer is passed over without refusing, so building can go on after it.
        if (!child)
            return {};
        const auto* element = dynamic_cast<const WritingElement*>(child.get());
        // Numbers have meaning only within one state: number 3 of another document could match an
        // unrelated element here, so the states are compared before Append is asked.
        if (element == nullptr || element->State() != &state || element->Id() == 0 ||
            !state.Append(parent, element->Id())) {
            state.Refuse();
            return {};
        }
        // A new handle on the same number; the one passed in stays usable and stands for the same
        // element.
        return boost::shared_ptr<QZDomNode>(new WritingElement(element->m_state, element->Id(), element->m_tag));
    }

    bool AppendChildElement(const std::wstring& tag, const std::wstring& value,
                            boost::shared_ptr<QZDomElement>& element) override
    {
        const std::uint64_t id = m_id == 0 ? 0 : m_state->AppendValue(m_id, tag, value);
        if (id == 0)
            return m_state->Refuse();
        element = boost::shared_ptr<QZDomElement>(new WritingElement(m_state, id, tag));
        return true;
    }
    bool AppendChildElement(const std::wstring& tag, const std::wstring& value) override
    {
        if (m_id == 0 || m_state->AppendValue(m_id, tag, value) == 0)
            return m_state->Refuse();
        return true;
    }
    using QZDomNode::AppendChildElement;

    bool IsNull() const override { return m_id == 0; }
    std::wstring NodeName() const override { return m_tag; }
    std::wstring TagName() const override { return m_tag; }

    void SetAttribute(const std::wstring& name, const std::wstring& value) override
    {
        // The result is dropped because the interface returns nothing; a refused attribute shows
        // up later, in WrittenInOrder or in Save.
        m_state->SetAttribute(m_id, name, value);
    }
    void SetAttributeNS(const std::wstring&, const std::wstring&, const std::wstring&) override { m_state->Refuse(); }
    bool GetAttribute(const std::wstring& name, std::wstring&, std::wstring& errorText) const override
    {
        m_state->Refuse();
        errorText = L"Element " + m_tag + L" has no " + name + L" attribute.";
        return false;
    }

private:
    const std::uint64_t m_id;
    const std::wstring m_tag;
};

class WritingDocument final : public WritingNode<QZDomDocument> {
public:
    using WritingNode::WritingNode;

    const WriterState& State() const { return *m_state; }

    boost::shared_ptr<QZDomNode> AppendChild(const boost::shared_ptr<QZDomNode>& child) override
    {
        return WritingElement::Appended(*m_state, 0, child);
    }
    bool IsNull() const override { return false; }
    std::wstring NodeName() const override { return L"#document"; }

    boost::shared_ptr<QZDomElement> CreateElement(const std::wstring& tag) override
    {
        const std::uint64_t id = m_state->Create(tag);
        if (id == 0)
            return {};
        return boost::shared_ptr<QZDomElement>(new WritingElement(m_state, id, tag));
    }
    boost::shared_ptr<QZDomElement> CreateElementNS(const std::wstring&, const std::wstring&) override
    {
        m_state->Refuse();
        return {};
    }
    boost::shared_ptr<QZDomText> CreateTextNode(const std::wstring&) override
    {
        m_state->Refuse();
        return {};
    }
    boost::shared_ptr<QZDomElement> DocumentElement() const override
    {
        m_state->Refuse();
        return boost::shared_ptr<QZDomElement>(new WritingElement(m_state, 0, {}));
    }

    bool Save(const std::wstring& fileName, int indentation, std::wstring& errorText) override
    {
        // Saving an empty document does not refuse the state, so elements can still be added and
        // saved afterwards.
        if (m_state->InOrder() && !m_state->RootPlaced()) {
            errorText = L"File " + platform::EscapedName(fileName) + L" not written: the document is empty.";
            return false;
        }
        // The layout is already in the bytes, so the indentation must be the one given at
        // creation. Another value does not even reach Finish, and it refuses the document for
        // later saves too.
        const std::string* bytes = indentation == m_state->Indentation() ? m_state->Finish() : nullptr;
        if (bytes == nullptr) {
            m_state->Refuse();
            errorText = L"File " + platform::EscapedName(fileName) +
                        L" not written: the document was not built in the order it is written.";
            return false;
        }
        // fromRawData copies nothing: the array points into the shared state, which this handle
        // keeps alive during the write. If the write fails the text is still whole and Save can be
        // tried again.
        return WriteDocumentBytes(
            fileName, QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size())), errorText);
    }

    bool Load(const std::wstring& fileName, std::wstring& errorText, int&, int&) override
    {
        m_state->Refuse();
        errorText =
            L"File " + platform::EscapedName(fileName) + L" can not be read into a document that is being written.";
        return false;
    }
    bool LoadWithin(const std::wstring& fileName, std::uint64_t, std::uint64_t, std::wstring& errorText, int& line,
                    int& column) override
    {
        // The limits are dropped because no file is opened; line and column are left as the caller
        // set them.
        return Load(fileName, errorText, line, column);
    }
};

boost::shared_ptr<QZDomNode> NoNodes::At(int) const
{
    return {};
}

template <class Interface> boost::shared_ptr<QZDomNode> WritingNode<Interface>::FirstChild() const
{
    // Returns a handle whose IsNull is true instead of an empty pointer, so the caller can still
    // call methods on the result.
    m_state->Refuse();
    return boost::shared_ptr<QZDomNode>(new WritingElement(m_state, 0, {}));
}

template <class Interface> boost::shared_ptr<QZDomNode> WritingNode<Interface>::LastChild() const
{
    m_state->Refuse();
    return boost::shared_ptr<QZDomNode>(new WritingElement(m_state, 0, {}));
}

template <class Interface>
boost::shared_ptr<QZDomElement> WritingNode<Interface>::LastChildElement(const std::wstring&) const
{
    m_state->Refuse();
    return boost::shared_ptr<QZDomElement>(new WritingElement(m_state, 0, {}));
}

template <class Interface> boost::shared_ptr<QZDomDocument> WritingNode<Interface>::OwnerDocument() const
{
    return boost::shared_ptr<QZDomDocument>(new WritingDocument(m_state));
}

} // namespace

boost::shared_ptr<QZDomDocument> CreateWritingDocument(int indentation)
{
    return boost::shared_ptr<QZDomDocument>(new WritingDocument(std::make_shared<WriterState>(indentation)));
}

bool WrittenInOrder(const QZDomDocument& document)
{
    // A document of another kind has no order to break and answers true. For a writing one, false
    // means some call was refused and Save will fail, so a caller can find out before saving.
    const auto* writing = dynamic_cast<const WritingDocument*>(&document);
    return writing == nullptr || writing->State().InOrder();
}

} // namespace Tovaline
