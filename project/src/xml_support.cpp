/*
 * Helpers over the Tovaline DOM that read element texts, pick out elements, and create or load
 * documents with a known root. Failure comes back as false or an empty pointer, so a caller tests
 * the result before using it. The larger helpers rest on the smaller ones: a versioned element is
 * first found by tag, and a new document gets its root through the same append step as an existing
 * one. The document travels by reference beside its root, so the caller holds both.
 */
#include "xml_support.h"

#include "xml_tags.h"

#include <quaymark/project.h>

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
    // A null node is a failure and leaves value as it was; only a real node without a child counts
    // as empty text.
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
    // What can be read is read without a handle on the child; the rest is worded below.
    if (node.ChildElementTextAllowEmpty(tag, value))
        return true;
    // The DOM may hand back the element even though reading its value failed. That separates a
    // child that is there but empty, such as <Name/>, from one that is missing.
    boost::shared_ptr<Tovaline::QZDomElement> element;
    std::wstring readError;
    if (node.GetChildElementValue(tag, element, value, readError))
        return true;
    if (element && NodeTextAllowEmpty(*element, value))
        return true;
    // The message waits in readError until both fallbacks have failed, so an empty element that
    // reads successfully leaves no error text behind.
    error = readError;
    return false;
}

boost::shared_ptr<Tovaline::QZDomElement> ElementOrFirstChild(const boost::shared_ptr<Tovaline::QZDomElement>& element,
                                                              const std::wstring& tag, std::wstring& error)
{
    if (!element || element->IsNull())
        return {};
    // The element itself wins over its children: a <Group> that holds another <Group> is returned
    // as it is, without a search inside it.
    if (element->NodeName() == tag)
        return element;
    boost::shared_ptr<Tovaline::QZDomElement> child = element->FirstChildElement(tag, error);
    if (!child || child->IsNull())
        return {};
    return child;
}

boost::shared_ptr<Tovaline::QZDomElement> VersionedElement(const boost::shared_ptr<Tovaline::QZDomElement>& element,
                                                           const std::wstring& tag, std::wstring& version,
                                                           std::wstring& error)
{
    boost::shared_ptr<Tovaline::QZDomElement> found = ElementOrFirstChild(element, tag, error);
    // The version is only read here, not judged; a caller that does not know it has
    // InvalidVersionError for the wording.
    if (!found || !found->GetChildElementValue(tags::kVersion, version, error))
        return {};
    return found;
}

std::wstring InvalidVersionError()
{
    return L"Invalid " + tags::kVersion + L" found";
}

boost::shared_ptr<Tovaline::QZDomElement> NewDocumentRoot(const std::wstring& tag,
                                                          boost::shared_ptr<Tovaline::QZDomDocument>& document)
{
    document = Tovaline::QZDomDocument::CreateDocument();
    if (!document)
        return {};
    return AppendDocumentRoot(tag, *document);
}

boost::shared_ptr<Tovaline::QZDomElement> AppendDocumentRoot(const std::wstring& tag, Tovaline::QZDomDocument& document)
{
    // A created element is not yet in the tree; it becomes the root only once AppendChild
    // succeeds.
    boost::shared_ptr<Tovaline::QZDomElement> root = document.CreateElement(tag);
    if (!root || !document.AppendChild(root))
        return {};
    return root;
}

boost::shared_ptr<Tovaline::QZDomElement> LoadDocumentRoot(const std::wstring& path, const std::wstring& tag,
                                                           boost::shared_ptr<Tovaline::QZDomDocument>& document,
                                                           std::wstring& error, ProjectFileFault* fault,
                                                           std::uint64_t mostBytes, std::uint64_t longestValue)
{
    document = Tovaline::QZDomDocument::CreateDocument();
    if (!document) {
        error = L"No document for " + path + L".";
        return {};
    }
    int line = 0;
    int column = 0;
    // Only when both limits stand at their maximum is the plain Load used. Lowering one sends the
    // file through LoadWithin, with the other still passed as its maximum.
    const bool loaded = mostBytes == std::numeric_limits<std::uint64_t>::max() &&
                                longestValue == std::numeric_limits<std::uint64_t>::max()
                            ? document->Load(path, error, line, column)
                            : document->LoadWithin(path, mostBytes, longestValue, error, line, column);
    if (!loaded) {
        if (fault) {
            fault->notXml = true;
            fault->xmlText = error;
            fault->line = line;
            fault->column = column;
        }
        // Line stays 0 when the load reports no position, and the message then goes without one.
        if (line > 0)
            error += L" (line " + std::to_wstring(line) + L", column " + std::to_wstring(column) + L")";
        return {};
    }
    boost::shared_ptr<Tovaline::QZDomElement> root = document->DocumentElement();
    if (!root || root->IsNull() || root->TagName() != tag) {
        if (fault)
            fault->notAProject = true;
        error = L"File " + path + L" has no <" + tag + L"> root element.";
        return {};
    }
    return root;
}

} // namespace Quaymark
