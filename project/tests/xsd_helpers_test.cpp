#include "xml_file.h"

#include <quaymark/name_helpers.h>
#include <quaymark/xsd_helpers.h>

using namespace Quaymark;
using namespace quaymark_test;

namespace {

struct SchemaFixture {
    SchemaFixture() { sequence = document->CreateXSDSchema()->AppendXSDSequence(); }
    std::wstring Attribute(const boost::shared_ptr<QZDomElement>& element, const std::wstring& name)
    {
        std::wstring value;
        std::wstring ignored;
        element->GetAttribute(name, value, ignored);
        return value;
    }
    boost::shared_ptr<QZDomDocument> document = QZDomDocument::CreateDocument();
    boost::shared_ptr<QZDomElement> sequence;
    QZXSDElementMap map;
    std::wstring error;
};

TEST(XsdHelpers, ADeclarationIsAReferenceAndOneGlobalDefinition)
{
    SchemaFixture s;
    boost::shared_ptr<QZDomElement> first;
    boost::shared_ptr<QZDomElement> second;
    EXPECT_TRUE(AddXSDVersionElement(s.sequence, first, s.map, s.error));
    EXPECT_TRUE(AddXSDVersionElement(s.sequence, second, s.map, s.error));
    EXPECT_EQ(s.sequence->ChildCount(), 2u);
    EXPECT_EQ(s.Attribute(first, L"ref"), L"Version");
    std::wstring ignored;
    EXPECT_FALSE(first->GetAttribute(L"minOccurs", ignored, ignored)) << "bounds are the caller's";
    EXPECT_FALSE(first->GetAttribute(L"type", ignored, ignored));
    ASSERT_EQ(s.map.size(), 1u);
    EXPECT_EQ(s.Attribute(s.map[L"Version"], L"type"), L"xs:decimal");
    EXPECT_EQ(s.error, L"AddUnique() : Element already in map.");
}

TEST(XsdHelpers, NamedFormsDeclareTheirElements)
{
    SchemaFixture s;
    boost::shared_ptr<QZDomElement> reference;
    EXPECT_TRUE(AddXSDFileElement(s.sequence, reference, s.map, s.error));
    EXPECT_TRUE(WriteXsdStringElement(s.sequence, reference, s.map, s.error));
    EXPECT_TRUE(AddXSDNameElement(s.sequence, reference, s.map, s.error));
    EXPECT_TRUE(AddXSDElement(L"Order", L"xs:int", s.sequence, reference, s.map, s.error));
    ASSERT_EQ(s.map.size(), 4u);
    EXPECT_EQ(s.Attribute(s.map[L"File"], L"type"), L"xs:string");
    EXPECT_EQ(s.Attribute(s.map[L"ClipID"], L"type"), L"xs:string");
    EXPECT_EQ(s.Attribute(s.map[L"Name"], L"type"), L"xs:string");
    EXPECT_EQ(s.Attribute(s.map[L"Order"], L"type"), L"xs:int");
    EXPECT_EQ(s.error, L"");
}

TEST(XsdHelpers, EnumerationsDocumentTheirValues)
{
    SchemaFixture s;
    boost::shared_ptr<QZDomElement> reference;
    EXPECT_TRUE(WriteXsdEnumerationDoc(L"Merge", L"xs:int", s.sequence, reference, s.map, s.error,
                                       {{2, L"All"}, {0, L"No Merge"}, {1, L"Across"}}));
    EXPECT_TRUE(WriteXsdEnumerationDoc(L"Empty", L"xs:int", s.sequence, reference, s.map, s.error, {}));
    auto documentation = [&](const std::wstring& name) {
        std::wstring text;
        s.map[name]->FirstChild()->FirstChild()->Value(text);
        return text;
    };
    EXPECT_EQ(documentation(L"Merge"), L"Possible values are: [ use 0 for No Merge, use 1 for Across, use 2 for All]");
    EXPECT_EQ(documentation(L"Empty"), L"Possible values are: []");
    EXPECT_EQ(s.map[L"Merge"]->FirstChild()->NodeName(), L"xs:annotation");
}

TEST(XsdHelpers, AnEmptyParentIsRefused)
{
    SchemaFixture s;
    boost::shared_ptr<QZDomElement> reference;
    EXPECT_FALSE(AddXSDElement(L"Name", L"xs:string", nullptr, reference, s.map, s.error));
    EXPECT_FALSE(reference);
    EXPECT_TRUE(s.map.empty());
    EXPECT_EQ(s.error, L"AddXSDElement() : no parent element for Name.");
}

TEST(IsSameMajorVersion, ComparesTheTextBeforeTheFirstDot)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    };
    for (const Case& c : {Case{L"1.0", L"1.0", true}, Case{L"1.0", L"1.7", true}, Case{L"1.0", L"1.0.3", true},
                          Case{L"1.0", L"2.0", false}, Case{L"1.0", L"10.0", false}, Case{L"1.0", L"1", false},
                          Case{L"1", L"1", false}, Case{L"1.0", L"", false}, Case{L"1.0", L"x.0", false}})
        EXPECT_EQ(IsSameMajorVersion(c.a, c.b), c.same) << Narrow(c.a) << " / " << Narrow(c.b);
}

} // namespace
