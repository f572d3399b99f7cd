// Schema building, the registry of global definitions, the shared keywords and the
// wide-buffer conversion.
#include "test_support.h"

#include <tovalinelib/dom.h>
#include <tovalinelib/xml_keywords.h>
#include <tovalinelib/xsd.h>

#include <cwchar>

using namespace Tovaline;

namespace {

// Shared set-up for the tests. The default initializer of document runs before the constructor
// body, so the body can already create the schema root through it.
struct Schema {
    Schema() { root = document->CreateXSDSchema(); }
    // Creates the element without attaching it to the tree. A test can therefore offer it to
    // AddUnique first and append only the elements that the map kept.
    boost::shared_ptr<QZDomElement> Named(const std::wstring& name)
    {
        auto element = root->CreateXSDElement();
        element->SetName(name);
        return element;
    }
    boost::shared_ptr<QZDomDocument> document = QZDomDocument::CreateDocument();
    boost::shared_ptr<QZDomElement> root;
};

// Reads one attribute as the test's return value. A failed read is recorded with the library's
// error text but doesn't stop the test, so the caller then compares whatever value holds.
std::wstring Attribute(const boost::shared_ptr<QZDomElement>& element, const std::wstring& name)
{
    std::wstring value;
    std::wstring error;
    EXPECT_TRUE(element->GetAttribute(name, value, error)) << tovaline_test::Narrow(error);
    return value;
}

TEST(XsdBuilders, SchemaRootIsTheNamespacedDocumentElement)
{
    Schema s;
    EXPECT_EQ(s.document->DocumentElement()->TagName(), L"xs:schema");
    EXPECT_EQ(s.root->NodeName(), L"xs:schema");
}

TEST(XsdBuilders, EachBuilderAppendsItsElementAsLastChild)
{
    Schema s;
    using Builder = boost::shared_ptr<QZDomElement> (QZDomElement::*)();
    // Pointers to members let one loop run the same checks on every builder. Each is paired with
    // the qualified tag it must produce.
    const std::pair<Builder, const wchar_t*> builders[] = {
        {&QZDomElement::AppendXSDAnnotation, L"xs:annotation"},
        {&QZDomElement::AppendXSDChoice, L"xs:choice"},
        {&QZDomElement::AppendXSDComplexType, L"xs:complexType"},
        {&QZDomElement::AppendXSDElement, L"xs:element"},
        {&QZDomElement::AppendXSDEnumeration, L"xs:enumeration"},
        {&QZDomElement::AppendXSDRestriction, L"xs:restriction"},
        {&QZDomElement::AppendXSDSequence, L"xs:sequence"},
        {&QZDomElement::AppendXSDSimpleType, L"xs:simpleType"},
    };
    unsigned int count = 0;
    for (const auto& [build, tag] : builders) {
        const auto element = (s.root.get()->*build)();
        // Stops the test here on a null result, because the next line dereferences the element.
        ASSERT_TRUE(element);
        EXPECT_EQ(element->TagName(), tag);
        // The count rises by one per builder, from 1 to 8, so a builder that adds no child or an
        // extra one fails at its own row.
        EXPECT_EQ(s.root->ChildCount(), ++count);
        EXPECT_EQ(s.root->LastChild()->NodeName(), tag);
    }
}

TEST(XsdBuilders, SettersWriteTheirAttributes)
{
    Schema s;
    const auto e = s.root->AppendXSDElement();
    e->SetName(L"n");
    e->SetBase(L"b");
    e->SetRef(L"r");
    e->SetType(L"xs:string");
    e->SetValue(L"v");
    e->SetMinOccurs(L"0");
    e->SetMaxOccurs(L"unbounded");
    // Set a second time on purpose: the read below expects "1", so a setter replaces the earlier
    // "unbounded".
    e->SetMaxOccurs(L"1");
    EXPECT_EQ(Attribute(e, L"name"), L"n");
    EXPECT_EQ(Attribute(e, L"base"), L"b");
    EXPECT_EQ(Attribute(e, L"ref"), L"r");
    EXPECT_EQ(Attribute(e, L"type"), L"xs:string");
    EXPECT_EQ(Attribute(e, L"value"), L"v");
    EXPECT_EQ(Attribute(e, L"minOccurs"), L"0");
    EXPECT_EQ(Attribute(e, L"maxOccurs"), L"1");
}

TEST(XsdBuilders, CommentIsAnAnnotationWithOneDocumentation)
{
    Schema s;
    s.root->AppendXSDElement();
    const auto annotation = s.root->AppendXSDComment(L"About this schema");
    EXPECT_EQ(annotation->TagName(), L"xs:annotation");
    EXPECT_EQ(s.root->LastChild()->NodeName(), L"xs:annotation");
    // Must hold before FirstChild() is dereferenced, hence an assertion that ends the test.
    ASSERT_EQ(annotation->ChildCount(), 1u);
    const auto documentation = annotation->FirstChild();
    EXPECT_EQ(documentation->NodeName(), L"xs:documentation");
    std::wstring text;
    EXPECT_TRUE(documentation->Value(text));
    EXPECT_EQ(text, L"About this schema");
}

TEST(AddUnique, KeepsTheFirstDefinitionOfAName)
{
    Schema s;
    QZXSDElementMap map;
    // The seed character shows whether AddUnique leaves the text alone, appends to it or
    // overwrites it.
    std::wstring error = L"[";
    const auto first = s.Named(L"Version");
    first->SetType(L"xs:decimal");
    const auto second = s.Named(L"Version");
    second->SetType(L"xs:string");
    EXPECT_TRUE(AddUnique(first, map, error));
    EXPECT_EQ(error, L"[");
    // A duplicate name still returns true, and only the appended message tells it from a real
    // insertion. The map keeps the first element, so the type stays xs:decimal.
    EXPECT_TRUE(AddUnique(second, map, error));
    EXPECT_EQ(error, L"[AddUnique() : Element already in map.");
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(Attribute(map[L"Version"], L"type"), L"xs:decimal");
}

TEST(AddUnique, RefusesEmptyNullAndUnnamedElements)
{
    Schema s;
    QZXSDElementMap map;
    std::wstring error = L"[";
    EXPECT_FALSE(AddUnique(boost::shared_ptr<QZDomElement>(), map, error));
    EXPECT_EQ(error, L"[AddUnique() : Can't add a null element.");
    // A lookup that finds no child is treated like the null pointer above. Its message is added to
    // the earlier one, so callers that reuse the string collect both.
    EXPECT_FALSE(AddUnique(s.root->LastChildElement(L"absent"), map, error));
    EXPECT_EQ(error, L"[AddUnique() : Can't add a null element.AddUnique() : Can't add a null element.");

    const auto unnamed = s.root->CreateXSDElement();
    EXPECT_FALSE(AddUnique(unnamed, map, error));
    // The seed and both earlier messages are gone: the missing name attribute replaces the text
    // with its own report, and AddUnique then appends its refusal to that.
    EXPECT_EQ(error, L"Element(line " + std::to_wstring(unnamed->LineNumber()) + L", col " +
                         std::to_wstring(unnamed->ColumnNumber()) +
                         L") xs:element has no name attribute.AddUnique() : Can't add a unnamed element.");
    EXPECT_TRUE(map.empty());
}

TEST(AddUnique, SchemaHoldsOneGlobalDefinitionPerNameInNameOrder)
{
    Schema s;
    const auto root = s.root->AppendXSDElement();
    root->SetName(L"Top");
    const auto sequence = root->AppendXSDComplexType()->AppendXSDSequence();
    QZXSDElementMap map;
    std::wstring error;
    // Six uses of four distinct names. Repeats pass the assertion because AddUnique returns true
    // for them too.
    for (const std::wstring name : {L"Version", L"Name", L"File", L"Name", L"Version", L"ClipID"}) {
        sequence->AppendXSDElement()->SetRef(name);
        ASSERT_TRUE(AddUnique(s.Named(name), map, error));
    }
    EXPECT_EQ(sequence->ChildCount(), 6u);
    s.root->AppendXSDComment(L"Global definitions follow.");
    // Walking the map yields its entries in name order, not in the order they were added.
    for (const auto& entry : map)
        s.root->AppendChild(entry.second);

    std::vector<std::wstring> globals;
    const auto children = s.root->ChildNodes();
    // Child 0 is the Top element and child 1 the comment's annotation, so the global definitions
    // start at index 2.
    for (unsigned int i = 2; i < children->Count(); ++i)
        globals.push_back(Attribute(boost::dynamic_pointer_cast<QZDomElement>(children->At(int(i))), L"name"));
    EXPECT_EQ(globals, (std::vector<std::wstring>{L"ClipID", L"File", L"Name", L"Version"}));
}

TEST(XmlKeywords, HoldTheProductNames)
{
    EXPECT_EQ(XMLKeywords::k_ProjectRootTag, L"Tovaline_Project");
    EXPECT_EQ(XMLKeywords::k_ProjectXSDFilename, L"TovalineProject.xsd");
    EXPECT_EQ(XMLKeywords::k_BatchRootTag, L"Tovaline_BatchTranscode");
    EXPECT_EQ(XMLKeywords::k_BatchXSDFilename, L"TovalineBatchTranscode.xsd");
    EXPECT_EQ(XMLKeywords::k_VersionTag, L"Version");
}

TEST(QStringToWCharArray, CopiesOnlyWhenTextAndTerminatorFit)
{
    wchar_t buffer[64];
    // The filler makes untouched positions recognisable after each call.
    std::wmemset(buffer, L'#', 64);
    // 63 characters plus the terminator fill the 64 places exactly, with the terminator at index
    // 63.
    EXPECT_TRUE(QStringToWCharArray(QString(63, QChar(u'a')), buffer, 64));
    EXPECT_EQ(buffer[62], L'a');
    EXPECT_EQ(buffer[63], L'\0');

    std::wmemset(buffer, L'#', 64);
    // One character more needs 65 places. The call fails and leaves the start of the buffer as it
    // was, rather than truncating.
    EXPECT_FALSE(QStringToWCharArray(QString(64, QChar(u'a')), buffer, 64));
    EXPECT_EQ(buffer[0], L'#');

    // An empty string still needs one place for its terminator, and nothing past that is written.
    EXPECT_TRUE(QStringToWCharArray(QString(), buffer, 1));
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(buffer[1], L'#');

    EXPECT_FALSE(QStringToWCharArray(QStringLiteral("x"), nullptr, 64));
    // With size 0 not even the terminator fits, so an empty string is refused as well.
    EXPECT_FALSE(QStringToWCharArray(QString(), buffer, 0));

    // A character outside the basic plane is one wide character.
    EXPECT_TRUE(QStringToWCharArray(QString::fromStdWString(L"\U0001F3AC"), buffer, 2));
    // QString holds this character as two UTF-16 units, yet it fits a buffer of 2 with its
    // terminator. The size is thus counted in converted wide characters, which relies on a 32-bit
    // wchar_t.
    EXPECT_EQ(buffer[0], L'\U0001F3AC');
}

} // namespace
