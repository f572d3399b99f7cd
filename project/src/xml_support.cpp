#include "xml_support.h"

namespace Quaymark {

bool HasDocument(const boost::shared_ptr<Tovaline::QZDomElement>& parent)
{
    if (!parent)
        return false;
    const boost::shared_ptr<Tovaline::QZDomDocument> document = parent->OwnerDocument();
    return document && !document->IsNull();
}

bool NodeTextAllowEmpty(const Tovaline::QZDomNode& node, std::wstring& value)
{
    if (node.IsNull())
        return false;
    const boost::shared_ptr<Tovaline::QZDomNode> first = node.FirstChild();
    if (!first || first->IsNull()) {
        value.clear();
        return true;
    }
    return node.Value(value);
}

bool ChildTextAllowEmpty(const Tovaline::QZDomNode& node, const std::wstring& tag, std::wstring& value,
                         std::wstring& error)
{
    boost::shared_ptr<Tovaline::QZDomElement> element;
    std::wstring readError;
    if (node.GetChildElementValue(tag, element, value, readError))
        return true;
    if (element && NodeTextAllowEmpty(*element, value))
        return true;
    error = readError;
    return false;
}

} // namespace Quaymark
