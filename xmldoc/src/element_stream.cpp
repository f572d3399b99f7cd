// Elements read one at a time into small trees of their own. The nodes are kept
// as the document reader would keep them (blank text dropped, CDATA, comments and
// processing instructions kept, each with the parser's position), so that every
// reading operation of the DOM interfaces, written once over the navigation
// operations, gives the same answer on them as on a loaded document.
#include <tovalinelib/element_stream.h>

#include "plain_tokens.h"
#include "private_dom.h"

#include <platform/text.h>

#include <QByteArray>
#include <QFile>
#include <QStringView>
#include <QXmlStreamReader>

#include <boost/make_shared.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace Tovaline {
// Named, not anonymous: the stream's state holds these trees.
namespace lightdom {

struct LightNode {
    enum class Kind { Element, Text, CData, Comment, Instruction };

    Kind kind = Kind::Element;
    std::wstring name;  // the element's tag or the instruction's target
    std::wstring value; // text, CDATA, comment or instruction data
    int line = -1;
    int column = -1;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::vector<const LightNode*> children;
    const LightNode* parent = nullptr;
    std::size_t index = 0;    // among the parent's children
    std::uint32_t nameKey = 0; // NameKey of an element's tag, so that most tags differ without a compare

    // Empties the node for another use, keeping the storage of its texts and lists.
    void Clear()
    {
        kind = Kind::Element;
        name.clear();
        value.clear();
        line = -1;
        column = -1;
        attributes.clear();
        children.clear();
        parent = nullptr;
        index = 0;
        nameKey = 0;
    }
};

// A short digest of a tag (FNV-1a over its characters): the lookups among a
// clip's few dozen children compare tags only where their digests agree.
inline std::uint32_t NameKey(std::wstring_view tag)
{
    std::uint32_t key = 2166136261u;
    for (const wchar_t c : tag)
        key = (key ^ static_cast<std::uint32_t>(c)) * 16777619u;
    return key;
}

// Handles keep the whole tree alive: a node reaches its parent and siblings. The
// nodes are made in blocks, since a clip's element alone has dozens. A tree no
// handle holds any more is emptied and filled again by the next element read, so
// that a file of many records reuses one tree's nodes, texts and lists.
struct LightTree {
    static constexpr std::size_t kBlock = 32;

    LightNode* New()
    {
        if (used == blocks.size() * kBlock)
            blocks.push_back(std::make_unique<LightNode[]>(kBlock));
        LightNode* node = &blocks[used / kBlock][used % kBlock];
        ++used;
        node->Clear();
        return node;
    }

    void Clear()
    {
        used = 0;
        top = nullptr;
    }

    std::vector<std::unique_ptr<LightNode[]>> blocks;
    std::size_t used = 0; // nodes handed out, in block order
    const LightNode* top = nullptr;
};
using TreePtr = std::shared_ptr<const LightTree>;

} // namespace lightdom

namespace {

using lightdom::LightNode;
using lightdom::LightTree;
using lightdom::TreePtr;

std::wstring Wide(QStringView text)
{
    std::wstring wide;
    wide.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        if (c.isSurrogate())
            return text.toString().toStdWString();
        wide.push_back(static_cast<wchar_t>(c.unicode()));
    }
    return wide;
}

// The node's name as the DOM gives it.
std::wstring_view NameOf(const LightNode& node)
{
    switch (node.kind) {
    case LightNode::Kind::Text:
        return L"#text";
    case LightNode::Kind::CData:
        return L"#cdata-section";
    case LightNode::Kind::Comment:
        return L"#comment";
    case LightNode::Kind::Element:
    case LightNode::Kind::Instruction:
        break;
    }
    return node.name;
}

// `key` is NameKey(tag).
bool Matches(const LightNode& node, const std::wstring& tag, std::uint32_t key)
{
    return node.kind == LightNode::Kind::Element && (tag.empty() || (node.nameKey == key && node.name == tag));
}

boost::shared_ptr<QZDomNode> MakeLight(const TreePtr& tree, const LightNode* node);
boost::shared_ptr<QZDomElement> MakeLightElement(const TreePtr& tree, const LightNode* node);

class LightNodeList final : public QZDomNodeList {
public:
    LightNodeList(TreePtr tree, const LightNode* node) : m_tree(std::move(tree)), m_node(node) {}

    boost::shared_ptr<QZDomNode> At(int index) const override
    {
        if (!m_node || index < 0 || static_cast<std::size_t>(index) >= m_node->children.size())
            return MakeLight(m_tree, nullptr);
        return MakeLight(m_tree, m_node->children[static_cast<std::size_t>(index)]);
    }
    bool IsEmpty() const override { return Count() == 0; }
    unsigned int Count() const override { return m_node ? static_cast<unsigned int>(m_node->children.size()) : 0; }

private:
    TreePtr m_tree;
    const LightNode* m_node;
};

// The navigation of every node kind; a null node answers as a null Qt node does.
template <class Interface> class LightBase : public Interface {
public:
    LightBase(TreePtr tree, const LightNode* node) : m_tree(std::move(tree)), m_node(node) {}

    boost::shared_ptr<QZDomNode> AppendChild(const boost::shared_ptr<QZDomNode>&) override { return {}; }
    boost::shared_ptr<QZDomNodeList> ChildNodes() const override
    {
        return boost::make_shared<LightNodeList>(m_tree, m_node);
    }
    unsigned int ChildCount() const override { return m_node ? static_cast<unsigned int>(m_node->children.size()) : 0; }
    int ColumnNumber() const override { return m_node ? m_node->column : -1; }
    int LineNumber() const override { return m_node ? m_node->line : -1; }
    boost::shared_ptr<QZDomNode> FirstChild() const override
    {
        return MakeLight(m_tree, m_node && !m_node->children.empty() ? m_node->children.front() : nullptr);
    }
    boost::shared_ptr<QZDomNode> LastChild() const override
    {
        return MakeLight(m_tree, m_node && !m_node->children.empty() ? m_node->children.back() : nullptr);
    }

    boost::shared_ptr<QZDomElement> FirstChildElement(const std::wstring& tag, std::wstring& errorText) const override
    {
        const std::uint32_t key = lightdom::NameKey(tag);
        if (m_node)
            for (const auto& child : m_node->children)
                if (Matches(*child, tag, key))
                    return MakeLightElement(m_tree, child);
        errorText = L"Missing <" + tag + L"> tag";
        return {};
    }

    // The first text or CDATA node of the first child element `tag`, with that
    // child in `child`; null when there is no such child or it starts otherwise.
    const LightNode* TextOfChild(const std::wstring& tag, const LightNode*& child) const
    {
        const std::uint32_t key = lightdom::NameKey(tag);
        if (m_node)
            for (const auto& c : m_node->children)
                if (Matches(*c, tag, key)) {
                    if (c->children.empty())
                        return nullptr;
                    const LightNode* first = c->children.front();
                    if (first->kind != LightNode::Kind::Text && first->kind != LightNode::Kind::CData)
                        return nullptr;
                    child = c;
                    return first;
                }
        return nullptr;
    }

    // The common case straight on the nodes; a missing element or text takes the
    // generic reader, which words the error.
    bool GetChildElementValue(const std::wstring& tag, boost::shared_ptr<QZDomElement>& element, std::wstring& value,
                              std::wstring& errorText) const override
    {
        const LightNode* child = nullptr;
        if (const LightNode* text = TextOfChild(tag, child)) {
            element = MakeLightElement(m_tree, child);
            value = text->value;
            RestoreValue(value);
            return true;
        }
        return Interface::GetChildElementValue(tag, element, value, errorText);
    }
    using Interface::GetChildElementValue;

    bool ChildElementText(const std::wstring& tag, std::wstring& text) const override
    {
        const LightNode* child = nullptr;
        const LightNode* node = TextOfChild(tag, child);
        if (node) {
            text = node->value;
            RestoreValue(text);
        }
        return node != nullptr;
    }

    const std::wstring* HeldChildElementText(const std::wstring& tag) const override
    {
        const LightNode* child = nullptr;
        const LightNode* node = TextOfChild(tag, child);
        return node ? &node->value : nullptr;
    }

    bool ChildElementTextAllowEmpty(const std::wstring& tag, std::wstring& text) const override
    {
        const std::uint32_t key = lightdom::NameKey(tag);
        if (m_node)
            for (const auto& c : m_node->children)
                if (Matches(*c, tag, key)) {
                    if (c->children.empty()) {
                        text.clear();
                        return true;
                    }
                    const LightNode* first = c->children.front();
                    if (first->kind != LightNode::Kind::Text && first->kind != LightNode::Kind::CData)
                        return false;
                    text = first->value;
                    RestoreValue(text);
                    return true;
                }
        return false;
    }

    boost::shared_ptr<QZDomElement> NextSiblingElement(const std::wstring& tag) const override
    {
        if (!m_node || !m_node->parent)
            return {};
        const auto& siblings = m_node->parent->children;
        const std::uint32_t key = lightdom::NameKey(tag);
        for (std::size_t i = m_node->index + 1; i < siblings.size(); ++i)
            if (Matches(*siblings[i], tag, key))
                return MakeLightElement(m_tree, siblings[i]);
        return {};
    }

    boost::shared_ptr<QZDomElement> LastChildElement(const std::wstring& tag) const override
    {
        const std::uint32_t key = lightdom::NameKey(tag);
        if (m_node)
            for (auto child = m_node->children.rbegin(); child != m_node->children.rend(); ++child)
                if (Matches(**child, tag, key))
                    return MakeLightElement(m_tree, *child);
        return MakeLightElement(m_tree, nullptr);
    }

    bool IsText() const override
    {
        return m_node && (m_node->kind == LightNode::Kind::Text || m_node->kind == LightNode::Kind::CData);
    }
    bool IsNull() const override { return m_node == nullptr; }

    std::wstring NodeName() const override { return m_node ? std::wstring(NameOf(*m_node)) : std::wstring(); }

    // The text child at index as ChildValueAt reads it through the handles, without them.
    bool ChildValueAt(const unsigned int& index, const std::wstring& tag, std::wstring& value) const override
    {
        if (!m_node || index >= m_node->children.size())
            return false;
        const LightNode& child = *m_node->children[index];
        if (NameOf(child) != tag || child.children.empty())
            return false;
        const LightNode& first = *child.children.front();
        if (first.kind != LightNode::Kind::Text && first.kind != LightNode::Kind::CData)
            return false;
        value = first.value;
        return true;
    }
    using Interface::ChildValueAt;
    std::wstring NodeValue() const override { return m_node ? m_node->value : std::wstring(); }

    // A read-only tree belongs to no document, so nothing can be written into it.
    boost::shared_ptr<QZDomDocument> OwnerDocument() const override { return MakeDocument(QDomDocument()); }

protected:
    TreePtr m_tree;
    const LightNode* m_node;
};

class LightNodeHandle final : public LightBase<QZDomNode> {
public:
    using LightBase::LightBase;
};

class LightTextHandle final : public LightBase<QZDomText> {
public:
    using LightBase::LightBase;
};

class LightElementHandle final : public LightBase<QZDomElement> {
public:
    using LightBase::LightBase;

    void SetAttribute(const std::wstring&, const std::wstring&) override {}
    void SetAttributeNS(const std::wstring&, const std::wstring&, const std::wstring&) override {}
    std::wstring TagName() const override { return m_node ? m_node->name : std::wstring(); }

    bool GetAttribute(const std::wstring& name, std::wstring& value, std::wstring& errorText) const override
    {
        if (m_node)
            for (const auto& [key, text] : m_node->attributes)
                if (key == name) {
                    value = text;
                    return true;
                }
        errorText = L"Element(line " + std::to_wstring(LineNumber()) + L", col " + std::to_wstring(ColumnNumber()) +
                    L") " + TagName() + L" has no " + name + L" attribute.";
        return false;
    }
};

boost::shared_ptr<QZDomElement> MakeLightElement(const TreePtr& tree, const LightNode* node)
{
    return boost::make_shared<LightElementHandle>(tree, node);
}

boost::shared_ptr<QZDomNode> MakeLight(const TreePtr& tree, const LightNode* node)
{
    if (!node)
        return boost::make_shared<LightNodeHandle>(tree, node);
    if (node->kind == LightNode::Kind::Element)
        return MakeLightElement(tree, node);
    if (node->kind == LightNode::Kind::Text || node->kind == LightNode::Kind::CData)
        return boost::make_shared<LightTextHandle>(tree, node);
    return boost::make_shared<LightNodeHandle>(tree, node);
}

void Adopt(LightNode& parent, LightNode* child)
{
    child->parent = &parent;
    child->index = parent.children.size();
    parent.children.push_back(child);
}

} // namespace

using lightdom::LightNode;
using lightdom::LightTree;

struct QZDomElementStream::State {
    QByteArray bytes;
    // The plain reader takes the tokens while it can; Qt's reader, brought to the
    // same token, takes over from the first one it leaves.
    std::unique_ptr<PlainTokens> plain;
    QXmlStreamReader reader;
    QXmlStreamReader::TokenType type = QXmlStreamReader::NoToken;
    bool needsWholeDocument = false;
    bool pendingElement = false; // Next reached an element nobody has read yet
    bool failed = false;
    std::wstring name;
    std::wstring errorText;
    int errorLine = 0;
    int errorColumn = 0;
    std::vector<std::pair<std::shared_ptr<LightTree>, LightNode*>> entered;
    // The tree of the element last read, filled again by the next once no handle
    // holds it; one of more nodes than a record has is not kept.
    std::shared_ptr<LightTree> spare;
    static constexpr std::size_t kMostSpareNodes = 1024;

    // Elements open where the reader stands.
    int depth = 0;

    QXmlStreamReader::TokenType ReadNext()
    {
        if (!plain || !plain->Read(type)) {
            if (plain && !TakeOver())
                return type = QXmlStreamReader::Invalid;
            type = reader.readNext();
        }
        if (type == QXmlStreamReader::EndElement) {
            --depth;
        } else if (type == QXmlStreamReader::StartElement && ++depth > kDeepestNesting) {
            // Refused as the whole-document reader refuses it, which a caller may fall back to.
            errorText = TooDeepText();
            errorLine = plain ? plain->Line() : static_cast<int>(reader.lineNumber());
            errorColumn = plain ? plain->Column() : static_cast<int>(reader.columnNumber());
            return type = QXmlStreamReader::Invalid;
        }
        return type;
    }

    // Qt's reader reads the tokens the plain one gave and goes on from there. False
    // when it cannot go on: it finds the bytes at fault on the way (it decodes
    // ahead of its tokens, so a fault further on can show early), or it stands
    // anywhere else than the plain reader did, which leaves the file to the
    // whole-document reader.
    bool TakeOver()
    {
        const long count = plain->Count();
        const int line = plain->Line();
        const int column = plain->Column();
        plain.reset();
        reader.addData(bytes);
        reader.setNamespaceProcessing(false);
        QXmlStreamReader::TokenType last = QXmlStreamReader::NoToken;
        for (long i = 0; i < count && last != QXmlStreamReader::Invalid; ++i)
            last = reader.readNext();
        if (last == QXmlStreamReader::Invalid)
            return false;
        const bool sameToken = last == type && (count <= 1 || (reader.lineNumber() == line &&
                                                                reader.columnNumber() == column));
        if (count > 0 && !sameToken) {
            needsWholeDocument = true;
            return false;
        }
        return true;
    }

    bool AtEnd() const { return plain ? plain->AtEnd() : reader.atEnd(); }

    bool Fail()
    {
        failed = true;
        // The stream knows the depth, not the element's name, which the
        // whole-document reader gives such a reference with.
        if (!plain && IsUndeclaredEntityError(reader, nullptr))
            needsWholeDocument = true;
        if (!plain && reader.hasError()) {
            errorText = FromQString(reader.errorString());
            errorLine = static_cast<int>(reader.lineNumber());
            errorColumn = static_cast<int>(reader.columnNumber());
        }
        return false;
    }

    void Locate(LightNode& node) const
    {
        node.line = plain ? plain->Line() : static_cast<int>(reader.lineNumber());
        node.column = plain ? plain->Column() : static_cast<int>(reader.columnNumber());
    }

    // Whether the document reader keeps the characters token it stands on: text of
    // blanks alone is dropped, a CDATA section never.
    bool KeepsCharacters() const
    {
        if (plain)
            return plain->IsCData() || plain->HasNonSpace();
        if (reader.isCDATA())
            return true;
        return !reader.isWhitespace() && !reader.text().trimmed().isEmpty();
    }

    // The name of the element the reader stands on.
    void ElementName(std::wstring& out) const
    {
        if (plain)
            out = plain->Name();
        else
            out = Wide(reader.qualifiedName());
    }

    LightNode* ElementNode(LightTree& tree) const
    {
        LightNode* node = tree.New();
        node->kind = LightNode::Kind::Element;
        if (plain) {
            // Copied into the node's own storage, which a reused node already has.
            node->name.assign(plain->Name());
            node->attributes.swap(plain->Attributes());
        } else {
            node->name = Wide(reader.qualifiedName());
            const QXmlStreamAttributes attributes = reader.attributes();
            node->attributes.reserve(static_cast<std::size_t>(attributes.size()));
            for (const QXmlStreamAttribute& attribute : attributes)
                node->attributes.emplace_back(Wide(attribute.qualifiedName()), Wide(attribute.value()));
        }
        node->nameKey = lightdom::NameKey(node->name);
        Locate(*node);
        return node;
    }

    // The node of the token the reader stands on that is no element.
    LightNode* OtherNode(LightTree& tree) const
    {
        LightNode* node = tree.New();
        if (plain) {
            // The plain reader gives no instructions.
            node->kind = type == QXmlStreamReader::Comment ? LightNode::Kind::Comment
                         : plain->IsCData()                ? LightNode::Kind::CData
                                                           : LightNode::Kind::Text;
            node->value.assign(plain->Text());
        } else if (reader.tokenType() == QXmlStreamReader::Comment) {
            node->kind = LightNode::Kind::Comment;
            node->value = Wide(reader.text());
        } else if (reader.tokenType() == QXmlStreamReader::ProcessingInstruction) {
            node->kind = LightNode::Kind::Instruction;
            node->name = Wide(reader.processingInstructionTarget());
            node->value = Wide(reader.processingInstructionData());
        } else {
            node->kind = reader.isCDATA() ? LightNode::Kind::CData : LightNode::Kind::Text;
            node->value = Wide(reader.text());
        }
        Locate(*node);
        return node;
    }

    // The element the reader stands on, read to its end.
    LightNode* ReadTree(LightTree& tree)
    {
        LightNode* top = ElementNode(tree);
        LightNode* at = top;
        while (true) {
            switch (ReadNext()) {
            case QXmlStreamReader::StartElement: {
                LightNode* child = ElementNode(tree);
                Adopt(*at, child);
                at = child;
                break;
            }
            case QXmlStreamReader::EndElement:
                if (at == top)
                    return top;
                at = const_cast<LightNode*>(at->parent);
                break;
            case QXmlStreamReader::Characters:
                if (KeepsCharacters()) {
                    LightNode* text = OtherNode(tree);
                    // A value holding U+0000 is refused by the whole-document reader,
                    // which names its element and line.
                    StoredNulWatch nul;
                    if (nul.Take(std::wstring_view(text->value))) {
                        needsWholeDocument = true;
                        Fail();
                        return nullptr;
                    }
                    Adopt(*at, text);
                }
                break;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                Adopt(*at, OtherNode(tree));
                break;
            case QXmlStreamReader::EntityReference:
            case QXmlStreamReader::DTD:
                needsWholeDocument = true;
                Fail();
                return nullptr;
            case QXmlStreamReader::Invalid:
                Fail();
                return nullptr;
            default:
                break;
            }
        }
    }
};

QZDomElementStream::QZDomElementStream() : m_state(std::make_unique<State>()) {}

QZDomElementStream::~QZDomElementStream() = default;

bool QZDomElementStream::Open(const std::wstring& fileName, std::wstring& errorText)
{
    // Read as the document reader reads it, line ends included.
    QFile file(ToQString(fileName));
    if (!OpenToRead(file, fileName, errorText))
        return false;
    m_state = std::make_unique<State>();
    m_state->bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        errorText = L"File " + platform::EscapedName(fileName) + L" can not be read (" +
                    FromQString(file.errorString()) + L").";
        return false;
    }
    m_state->plain = std::make_unique<PlainTokens>(m_state->bytes.constData(),
                                                   static_cast<std::size_t>(m_state->bytes.size()));
    return true;
}

bool QZDomElementStream::Next(Item& item)
{
    State& s = *m_state;
    if (s.failed)
        return false;
    if (s.pendingElement && !Skip())
        return false;
    while (true) {
        switch (s.ReadNext()) {
        case QXmlStreamReader::StartElement:
            s.ElementName(s.name);
            s.pendingElement = true;
            item = Item::Element;
            return true;
        case QXmlStreamReader::EndElement:
            if (!s.entered.empty())
                s.entered.pop_back();
            item = Item::End;
            return true;
        case QXmlStreamReader::EndDocument:
            item = Item::End;
            return true;
        case QXmlStreamReader::Characters:
            if (!s.KeepsCharacters())
                break;
            item = Item::Node;
            return true;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            item = Item::Node;
            return true;
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::DTD:
            s.needsWholeDocument = true;
            return s.Fail();
        case QXmlStreamReader::Invalid:
            return s.Fail();
        default:
            break;
        }
    }
}

const std::wstring& QZDomElementStream::Name() const
{
    return m_state->name;
}

boost::shared_ptr<QZDomElement> QZDomElementStream::ReadElement()
{
    State& s = *m_state;
    if (s.failed || !s.pendingElement)
        return {};
    s.pendingElement = false;
    std::shared_ptr<LightTree> tree;
    if (s.spare && s.spare.use_count() == 1) {
        // The last handle may have been dropped on another thread: its reads of the
        // nodes come before they are written again.
        std::atomic_thread_fence(std::memory_order_acquire);
        tree = s.spare;
        tree->Clear();
    } else {
        tree = std::make_shared<LightTree>();
    }
    tree->top = s.ReadTree(*tree);
    if (!tree->top)
        return {};
    if (tree->used <= State::kMostSpareNodes)
        s.spare = tree;
    else
        s.spare.reset();
    const LightNode* top = tree->top;
    return MakeLightElement(tree, top);
}

boost::shared_ptr<QZDomNode> QZDomElementStream::ReadNode()
{
    State& s = *m_state;
    if (s.failed)
        return {};
    if (s.pendingElement)
        return ReadElement();
    auto tree = std::make_shared<LightTree>();
    tree->top = s.OtherNode(*tree);
    const LightNode* top = tree->top;
    return MakeLight(tree, top);
}

boost::shared_ptr<QZDomElement> QZDomElementStream::Enter()
{
    State& s = *m_state;
    if (s.failed || !s.pendingElement)
        return {};
    s.pendingElement = false;
    auto tree = std::make_shared<LightTree>();
    LightNode* top = s.ElementNode(*tree);
    tree->top = top;
    s.entered.emplace_back(tree, top);
    return MakeLightElement(tree, top);
}

bool QZDomElementStream::Keep()
{
    State& s = *m_state;
    if (s.failed || s.entered.empty())
        return false;
    LightTree& tree = *s.entered.back().first;
    LightNode& parent = *s.entered.back().second;
    if (!s.pendingElement) {
        Adopt(parent, s.OtherNode(tree));
        return true;
    }
    s.pendingElement = false;
    LightNode* child = s.ReadTree(tree);
    if (!child)
        return false;
    Adopt(parent, child);
    return true;
}

bool QZDomElementStream::Skip()
{
    State& s = *m_state;
    if (s.failed)
        return false;
    if (!s.pendingElement)
        return true;
    s.pendingElement = false;
    // Read token by token: a document type inside would change what the bytes mean.
    for (int depth = 1; depth > 0;) {
        switch (s.ReadNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::DTD:
            s.needsWholeDocument = true;
            return s.Fail();
        case QXmlStreamReader::Invalid:
            return s.Fail();
        default:
            break;
        }
    }
    return true;
}

bool QZDomElementStream::ReadToEnd()
{
    State& s = *m_state;
    if (s.failed)
        return false;
    s.pendingElement = false;
    while (!s.AtEnd()) {
        switch (s.ReadNext()) {
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::DTD:
            s.needsWholeDocument = true;
            return s.Fail();
        case QXmlStreamReader::Invalid:
            return s.Fail();
        default:
            break;
        }
    }
    return true;
}

bool QZDomElementStream::NeedsWholeDocument() const
{
    return m_state->needsWholeDocument;
}

const std::wstring& QZDomElementStream::ErrorText() const
{
    return m_state->errorText;
}

int QZDomElementStream::ErrorLine() const
{
    return m_state->errorLine;
}

int QZDomElementStream::ErrorColumn() const
{
    return m_state->errorColumn;
}

} // namespace Tovaline
