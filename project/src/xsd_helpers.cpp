/*
 * Builds the declarations of an XML schema. A shared element is declared in two halves: a
 * reference inside its parent and a global definition collected in the caller's map through
 * AddUnique. The helpers for single tags only fix the name and type and pass on to AddXSDElement.
 * The last two functions declare their elements in place instead and do not touch the map.
 */
#include <quaymark/xsd_helpers.h>

#include "xml_tags.h"

namespace Quaymark {
namespace {

// The reference inside parent and the detached global definition it names.
bool DeclareReference(const std::wstring& name, const std::wstring& type, const boost::shared_ptr<QZDomElement>& parent,
                      boost::shared_ptr<QZDomElement>& reference, boost::shared_ptr<QZDomElement>& definition,
                      std::wstring& error)
{
    if (!parent || parent->IsNull()) {
        // Appended, not assigned, so messages already gathered in error are kept.
        error += L"AddXSDElement() : no parent element for " + name + L".";
        return false;
    }
    // In XML Schema an element with a ref may not carry a name or type as well, which is why the
    // type goes on a separate definition.
    reference = parent->AppendXSDElement();
    reference->SetRef(name);
    // Created but not appended: a global definition belongs at the top level of the schema, not
    // inside parent.
    definition = parent->CreateXSDElement();
    definition->SetType(type);
    definition->SetName(name);
    return true;
}

} // namespace

bool AddXSDElement(const std::wstring& name, const std::wstring& type, const boost::shared_ptr<QZDomElement>& parent,
                   boost::shared_ptr<QZDomElement>& reference, QZXSDElementMap& map, std::wstring& error)
{
    boost::shared_ptr<QZDomElement> definition;
    if (!DeclareReference(name, type, parent, reference, definition, error))
        return false;
    // The reference is already in parent by now and stays there even when AddUnique fails.
    return Tovaline::AddUnique(definition, map, error);
}

bool WriteXsdEnumerationDoc(const std::wstring& name, const std::wstring& type,
                            const boost::shared_ptr<QZDomElement>& parent, boost::shared_ptr<QZDomElement>& reference,
                            QZXSDElementMap& map, std::wstring& error, std::map<int, std::wstring> valueNames)
{
    boost::shared_ptr<QZDomElement> definition;
    if (!DeclareReference(name, type, parent, reference, definition, error))
        return false;
    std::wstring text = L"Possible values are: [";
    bool first = true;
    // The map yields its values in ascending order. With 0 for None and 1 for Left the text is
    // "Possible values are: [ use 0 for None, use 1 for Left]"; an empty map gives "[]".
    for (const auto& [value, valueName] : valueNames) {
        if (!first)
            text += L",";
        first = false;
        text += L" use " + std::to_wstring(value) + L" for " + valueName;
    }
    text += L"]";
    // The list is only a comment for people. Validation goes by the type alone, so an xs:int
    // element still accepts a number that is not listed.
    definition->AppendXSDComment(text);
    return Tovaline::AddUnique(definition, map, error);
}

bool AddXSDVersionElement(const boost::shared_ptr<QZDomElement>& parent, boost::shared_ptr<QZDomElement>& reference,
                          QZXSDElementMap& map, std::wstring& error)
{
    return AddXSDElement(tags::kVersion, tags::kXsDecimal, parent, reference, map, error);
}

bool AddXSDFileElement(const boost::shared_ptr<QZDomElement>& parent, boost::shared_ptr<QZDomElement>& reference,
                       QZXSDElementMap& map, std::wstring& error)
{
    return AddXSDElement(tags::kFile, tags::kXsString, parent, reference, map, error);
}

// Despite its general name this declares one fixed element, kClipID; other strings go through
// AddXSDElement with kXsString.
bool WriteXsdStringElement(const boost::shared_ptr<QZDomElement>& parent, boost::shared_ptr<QZDomElement>& reference,
                           QZXSDElementMap& map, std::wstring& error)
{
    return AddXSDElement(tags::kClipID, tags::kXsString, parent, reference, map, error);
}

bool AddXSDNameElement(const boost::shared_ptr<QZDomElement>& parent, boost::shared_ptr<QZDomElement>& reference,
                       QZXSDElementMap& map, std::wstring& error)
{
    return AddXSDElement(tags::kName, tags::kXsString, parent, reference, map, error);
}

// Parent must not be null. The returned sequence is where the caller appends the list's entries,
// while element is the outer declaration, for settings such as its occurrence limits.
boost::shared_ptr<QZDomElement> AppendListDeclaration(const boost::shared_ptr<QZDomElement>& parent,
                                                      const std::wstring& tag, boost::shared_ptr<QZDomElement>& element)
{
    element = parent->AppendXSDElement();
    element->SetName(tag);
    return element->AppendXSDComplexType()->AppendXSDSequence();
}

bool DeclareOutputPresetPairXSD(const boost::shared_ptr<QZDomElement>& sequence)
{
    // One declaration for both: a content model may not hold two elements of one
    // name with different types, so the element takes text and any children.
    boost::shared_ptr<QZDomElement> preset = sequence->AppendXSDElement();
    preset->SetName(L"OutputPreset");
    preset->SetMinOccurs(L"0");
    preset->SetMaxOccurs(L"2");
    boost::shared_ptr<QZDomElement> type = preset->AppendXSDComplexType();
    // Without mixed content the schema would refuse text directly inside the element.
    type->SetAttribute(L"mixed", L"true");
    boost::shared_ptr<QZDomElement> content = type->AppendXSDSequence();
    boost::shared_ptr<QZDomElement> any = content->CreateElement(L"xs:any");
    if (!any || !content->AppendChild(any))
        return false;
    // With skip, a validator does not look for declarations of the children, so their names and
    // contents are free.
    any->SetAttribute(L"processContents", L"skip");
    // From none to any number of children, so a preset that holds only text is valid too.
    any->SetMinOccurs(L"0");
    any->SetMaxOccurs(L"unbounded");
    return true;
}

} // namespace Quaymark
