// Navigation, creation, ownership and attributes of the DOM handles.
#include "test_support.h"

#include <tovalinelib/dom.h>

#include <boost/pointer_cast.hpp>

using namespace Tovaline;
using tovaline_test::LoadText;
using tovaline_test::TempDir;

namespace {

// A document with a root element and two children, built through the interfaces.
struct SmallTree {
    SmallTree()
    {
        root = document->CreateElement(L"Root");
        document->AppendChild(root);
        root->AppendChildElement(L"A", std::wstring(L"one"));
        root->AppendChildElement(L"B", std::wstring(L"two"));
    }
    boost::shared_ptr<QZDomDocument> document = QZDomDocument::CreateDocument();
    boost::shared_ptr<QZDomElement> root;
};

TEST(DomHandles, TwoHandlesOnOneNodeAreDistinctObjectsThatSeeTheSameChanges)
{
    SmallTree tree;
    const auto first = tree.root->FirstChild();
    const auto again = tree.root->FirstChild();
    ASSERT_TRUE(first && again);
    EXPECT_NE(first.get(), again.get());
    EXPECT_EQ(first->NodeName(), L"A");

    first->AppendChild(tree.document->CreateElement(L"Inner"));
    EXPECT_EQ(again->ChildCount(), 2u);
    EXPECT_EQ(again->LastChild()->NodeName(), L"Inner");
}

TEST(DomHandles, NodeHandlesAreOfTheirNodesKind)
{
    SmallTree tree;
    const auto element = boost::dynamic_pointer_cast<QZDomElement>(tree.root->FirstChild());
    ASSERT_TRUE(element);
    EXPECT_EQ(element->TagName(), L"A");
    const auto text = tree.root->FirstChild()->FirstChild();
    EXPECT_TRUE(text->IsText());
    EXPECT_TRUE(boost::dynamic_pointer_cast<QZDomText>(text));
    EXPECT_EQ(text->NodeValue(), L"one");
    EXPECT_TRUE(boost::dynamic_pointer_cast<QZDomDocument>(tree.root->OwnerDocument()));
}

TEST(DomHandles, MissingChildElementsGiveAnEmptyPointerOrANullHandle)
{
    SmallTree tree;
    std::wstring error;
    EXPECT_FALSE(tree.root->FirstChildElement(L"Absent", error));
    EXPECT_EQ(error, L"Missing <Absent> tag");

    const auto last = tree.root->LastChildElement(L"Absent");
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->IsNull());
    EXPECT_EQ(last->NodeName(), L"");
    EXPECT_EQ(last->ChildCount(), 0u);

    const auto a = tree.root->FirstChildElement(L"A", error);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->NextSiblingElement(L"A"));
    ASSERT_TRUE(a->NextSiblingElement(L"B"));
    EXPECT_EQ(tree.root->LastChildElement(L"B")->NodeName(), L"B");
}

TEST(DomHandles, NodeListIndexesOutOfRangeGiveNullNodes)
{
    SmallTree tree;
    const auto children = tree.root->ChildNodes();
    ASSERT_EQ(children->Count(), 2u);
    EXPECT_FALSE(children->IsEmpty());
    EXPECT_EQ(children->At(1)->NodeName(), L"B");
    EXPECT_TRUE(children->At(2)->IsNull());
    EXPECT_TRUE(children->At(-1)->IsNull());
    EXPECT_TRUE(tree.root->LastChildElement(L"B")->ChildNodes()->At(0)->IsText());
    EXPECT_TRUE(tree.document->CreateElement(L"Lone")->ChildNodes()->IsEmpty());
}

TEST(DomHandles, CreatedNodesStayDetachedUntilAppended)
{
    SmallTree tree;
    const auto detached = tree.root->CreateElement(L"Later");
    const auto definition = tree.root->CreateXSDElement();
    ASSERT_TRUE(detached && definition);
    EXPECT_FALSE(detached->IsNull());
    EXPECT_EQ(definition->TagName(), L"xs:element");
    EXPECT_EQ(tree.root->ChildCount(), 2u);

    const auto appended = tree.root->AppendChild(detached);
    ASSERT_TRUE(appended);
    EXPECT_EQ(appended->NodeName(), L"Later");
    EXPECT_EQ(tree.root->ChildCount(), 3u);
}

TEST(DomHandles, AppendChildRefusesEmptyArgumentsAndCycles)
{
    SmallTree tree;
    EXPECT_FALSE(tree.root->AppendChild(boost::shared_ptr<QZDomNode>()));
    const auto a = tree.root->FirstChild();
    // The root inside its own child would make the tree a loop.
    EXPECT_FALSE(a->AppendChild(tree.root));
    EXPECT_FALSE(tree.root->AppendChild(tree.root));
    EXPECT_FALSE(tree.root->AppendChild(tree.document));
    EXPECT_EQ(tree.document->DocumentElement()->NodeName(), L"Root");
    EXPECT_EQ(tree.root->ChildCount(), 2u);
}

TEST(DomHandles, AppendingAnAttachedNodeMovesIt)
{
    SmallTree tree;
    std::wstring error;
    const auto a = tree.root->FirstChildElement(L"A", error);
    const auto b = tree.root->FirstChildElement(L"B", error);
    b->AppendChild(a);
    EXPECT_EQ(tree.root->ChildCount(), 1u);
    EXPECT_EQ(b->LastChild()->NodeName(), L"A");
}

TEST(DomHandles, NullHandlesAnswerEmptyAndAttachNothing)
{
    SmallTree tree;
    const auto null = tree.root->LastChildElement(L"Absent");
    EXPECT_EQ(null->NodeValue(), L"");
    EXPECT_TRUE(null->FirstChild()->IsNull());
    EXPECT_TRUE(null->OwnerDocument()->IsNull());
    EXPECT_FALSE(null->AppendChildElement(L"X", 1));
    const auto created = null->CreateElement(L"X");
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->IsNull());
    EXPECT_TRUE(null->AppendXSDSequence()->IsNull());
}

TEST(DomDocument, StartsEmptyAndBecomesRealWithItsFirstNode)
{
    const auto document = QZDomDocument::CreateDocument();
    EXPECT_TRUE(document->IsNull());
    EXPECT_TRUE(document->DocumentElement()->IsNull());
    document->AppendChild(document->CreateElement(L"Root"));
    EXPECT_FALSE(document->IsNull());
    EXPECT_EQ(document->DocumentElement()->TagName(), L"Root");
    EXPECT_EQ(document->NodeName(), L"#document");
}

TEST(DomDocument, TypedWritersWorkOnAFreshDocumentItself)
{
    const auto document = QZDomDocument::CreateDocument();
    boost::shared_ptr<QZDomElement> root;
    ASSERT_TRUE(document->AppendChildElement(L"Root", root));
    EXPECT_EQ(document->DocumentElement()->TagName(), L"Root");
    EXPECT_TRUE(root->AppendChildElement(L"Count", 3));
    int count = 0;
    std::wstring error;
    EXPECT_TRUE(document->DocumentElement()->GetChildElementValue(L"Count", count, error));
    EXPECT_EQ(count, 3);
}

TEST(DomAttributes, GetAttributeReadsPresentValuesAndNamesWhatIsMissing)
{
    TempDir dir;
    const auto document = LoadText(dir, "<?xml version='1.0'?>\n<Root>\n  <Item kind=\"\" name=\"x\"/>\n</Root>\n");
    std::wstring error = L"untouched";
    const auto item = document->DocumentElement()->FirstChildElement(L"Item", error);
    ASSERT_TRUE(item);

    std::wstring value = L"old";
    EXPECT_TRUE(item->GetAttribute(L"kind", value, error));
    EXPECT_EQ(value, L"");
    EXPECT_EQ(error, L"untouched");
    EXPECT_TRUE(item->GetAttribute(L"name", value, error));
    EXPECT_EQ(value, L"x");

    value = L"kept";
    EXPECT_FALSE(item->GetAttribute(L"size", value, error));
    EXPECT_EQ(value, L"kept");
    EXPECT_EQ(item->LineNumber(), 3);
    EXPECT_EQ(error,
              L"Element(line 3, col " + std::to_wstring(item->ColumnNumber()) + L") Item has no size attribute.");
}

TEST(DomAttributes, SetAttributeReplacesAndNamespacedAttributesAreWritten)
{
    TempDir dir;
    SmallTree tree;
    tree.root->SetAttribute(L"a", L"1");
    tree.root->SetAttribute(L"a", L"2");
    tree.root->SetAttributeNS(L"http://www.w3.org/2001/XMLSchema-instance", L"xsi:noNamespaceSchemaLocation",
                              L"Schema.xsd");
    std::wstring value;
    std::wstring error;
    EXPECT_TRUE(tree.root->GetAttribute(L"a", value, error));
    EXPECT_EQ(value, L"2");

    ASSERT_TRUE(tree.document->Save(dir.File("attributes.xml"), 3, error));
    const auto loaded = LoadText(dir, tovaline_test::ReadBytes(dir.Path() / "attributes.xml"));
    const auto root = loaded->DocumentElement();
    EXPECT_TRUE(root->GetAttribute(L"xsi:noNamespaceSchemaLocation", value, error));
    EXPECT_EQ(value, L"Schema.xsd");
    EXPECT_TRUE(root->GetAttribute(L"xmlns:xsi", value, error));
    EXPECT_EQ(value, L"http://www.w3.org/2001/XMLSchema-instance");
}

} // namespace
