// The XML Schema vocabulary that the product's schema writers use: the schema root,
// builders that append schema elements, their attribute setters and the registry of
// global definitions.
#include "private_dom.h"

#include <tovalinelib/xsd.h>

namespace Tovaline {
namespace {

// Schema trees grow from the root that CreateXSDSchema puts into a document: each append call asks
// its element for the owner document, creates the tag there, attaches it and hands it back, so
// calls can be chained. The setters write plain attributes and check nothing here about the value.
// AddUnique works apart from the tree: it collects definitions in the caller's map under their
// name attribute, and leaves appending them to the caller.
const std::wstring kXmlSchemaNamespace = L"http://www.w3.org/2001/XMLSchema";

// Appends a new element with tag to parent and returns it; on a null element the
// result is a handle on a null element.
boost::shared_ptr<QZDomElement> AppendXSD(QZDomElement& parent, const std::wstring& tag)
{
    const boost::shared_ptr<QZDomDocument> document = parent.OwnerDocument();
    // A null handle rather than a null pointer, so that a chain such as
    // AppendXSDComplexType()->AppendXSDSequence() can still be dereferenced.
    if (!document || document->IsNull())
        return MakeElement(QDomElement());
    // The xs: prefix is only part of the tag here; the root made with CreateElementNS binds it
    // once for everything below.
    boost::shared_ptr<QZDomElement> element = document->CreateElement(tag);
    parent.AppendChild(element);
    return element;
}

} // namespace

void QZDomElement::SetName(const std::wstring& value)
{
    SetAttribute(L"name", value);
}
void QZDomElement::SetBase(const std::wstring& value)
{
    SetAttribute(L"base", value);
}
void QZDomElement::SetRef(const std::wstring& value)
{
    SetAttribute(L"ref", value);
}
void QZDomElement::SetType(const std::wstring& value)
{
    SetAttribute(L"type", value);
}
void QZDomElement::SetValue(const std::wstring& value)
{
    SetAttribute(L"value", value);
}
void QZDomElement::SetMinOccurs(const std::wstring& value)
{
    SetAttribute(L"minOccurs", value);
}
void QZDomElement::SetMaxOccurs(const std::wstring& value)
{
    SetAttribute(L"maxOccurs", value);
}

boost::shared_ptr<QZDomElement> QZDomElement::AppendXSDAnnotation()
{
    return AppendXSD(*this, L"xs:annotation");
}
boost::shared_ptr<QZDomElement> QZDomElement::AppendXSDChoice()
{
    return AppendXSD(*this, L"xs:choice");
}
boost::shared_ptr<QZDomElement> QZDomElement::AppendXSDComplexType()
{
    return AppendXSD(*this, L"xs:complexType");
}
boost::shared_ptr<QZDomElement> QZDomElement::AppendXSDElement()
{
    return AppendXSD(*this, L"xs:element");
}
boost::shared_ptr<QZDomElement> QZDomElement::AppendXSDEnumeration()
{
    return AppendXSD(*this, L"xs:enumeration");
}
boost::shared_ptr<QZDomElement> QZDomElement::AppendXSDRestriction()
{
    return AppendXSD(*this, L"xs:restriction");
}
boost::shared_ptr<QZDomElement> QZDomElement::AppendXSDSequence()
{
    return AppendXSD(*this, L"xs:sequence");
}
boost::shared_ptr<QZDomElement> QZDomElement::AppendXSDSimpleType()
{
    return AppendXSD(*this, L"xs:simpleType");
}

boost::shared_ptr<QZDomElement> QZDomElement::AppendXSDDocumentation(const std::wstring& text)
{
    boost::shared_ptr<QZDomElement> documentation = AppendXSD(*this, L"xs:documentation");
    const boost::shared_ptr<QZDomDocument> document = OwnerDocument();
    // A writing document hands out no text nodes and counts the request as a call out of order, so
    // documentation needs a tree.
    if (document && !document->IsNull())
        documentation->AppendChild(document->CreateTextNode(text));
    return documentation;
}

boost::shared_ptr<QZDomElement> QZDomElement::AppendXSDComment(const std::wstring& text)
{
    boost::shared_ptr<QZDomElement> annotation = AppendXSDAnnotation();
    annotation->AppendXSDDocumentation(text);
    return annotation;
}

boost::shared_ptr<QZDomElement> QZDomDocument::CreateXSDSchema()
{
    boost::shared_ptr<QZDomElement> schema = CreateElementNS(kXmlSchemaNamespace, L"xs:schema");
    AppendChild(schema);
    return schema;
}

bool AddUnique(const boost::shared_ptr<QZDomElement>& element, QZXSDElementMap& map, std::wstring& errorText)
{
    if (!element || element->IsNull()) {
        errorText += L"AddUnique() : Can't add a null element.";
        return false;
    }
    std::wstring name;
    if (!element->GetAttribute(L"name", name, errorText)) {
        errorText += L"AddUnique() : Can't add a unnamed element.";
        return false;
    }
    // A new name gets an empty pointer here, which the test below reads as free; the reference
    // then fills the same slot without a second lookup.
    boost::shared_ptr<QZDomElement>& entry = map[name];
    // The first definition under a name stays: a second "Version" leaves the map unchanged and
    // returns true, with the added message as the only sign.
    if (entry) {
        errorText += L"AddUnique() : Element already in map.";
        return true;
    }
    entry = element;
    return true;
}

} // namespace Tovaline
