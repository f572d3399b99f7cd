// Declarations of the simple elements of the product schemas: inside a parent's
// "xs:sequence" a reference names a global definition, and the definitions of one
// schema are collected in one map, the first of a name winning.
#pragma once

#include <tovalinelib/xsd.h>

#include <map>
#include <string>

namespace Quaymark {

using Tovaline::QZDomElement;
using Tovaline::QZXSDElementMap;

// Appends <xs:element ref="name"/> to parent (handed out through reference, for
// occurrence bounds) and registers a global <xs:element type="type" name="name"/>.
// The result is AddUnique's: true also when the name was already declared.
bool AddXSDElement(const std::wstring& name, const std::wstring& type, const boost::shared_ptr<QZDomElement>& parent,
                   boost::shared_ptr<QZDomElement>& reference, QZXSDElementMap& map, std::wstring& error);

// As AddXSDElement, the definition documenting the allowed values:
// "Possible values are: [ use 0 for A, use 1 for B]".
bool WriteXsdEnumerationDoc(const std::wstring& name, const std::wstring& type,
                            const boost::shared_ptr<QZDomElement>& parent, boost::shared_ptr<QZDomElement>& reference,
                            QZXSDElementMap& map, std::wstring& error, std::map<int, std::wstring> valueNames);

// "Version" of type "xs:decimal".
bool AddXSDVersionElement(const boost::shared_ptr<QZDomElement>& parent, boost::shared_ptr<QZDomElement>& reference,
                          QZXSDElementMap& map, std::wstring& error);
// "File" of type "xs:string".
bool AddXSDFileElement(const boost::shared_ptr<QZDomElement>& parent, boost::shared_ptr<QZDomElement>& reference,
                       QZXSDElementMap& map, std::wstring& error);
// "ClipID" of type "xs:string".
bool WriteXsdStringElement(const boost::shared_ptr<QZDomElement>& parent, boost::shared_ptr<QZDomElement>& reference,
                           QZXSDElementMap& map, std::wstring& error);
// "Name" of type "xs:string".
bool AddXSDNameElement(const boost::shared_ptr<QZDomElement>& parent, boost::shared_ptr<QZDomElement>& reference,
                       QZXSDElementMap& map, std::wstring& error);

// A structural element written in place: <xs:element name="tag"><xs:complexType>
// <xs:sequence/>; the element goes to `element`, the sequence is returned.
boost::shared_ptr<QZDomElement> AppendListDeclaration(const boost::shared_ptr<QZDomElement>& parent,
                                                      const std::wstring& tag,
                                                      boost::shared_ptr<QZDomElement>& element);

// "OutputPreset" as the writers give it: the preset's name, then the preset's own
// element of the same tag; both optional.
bool DeclareOutputPresetPairXSD(const boost::shared_ptr<QZDomElement>& sequence);

} // namespace Quaymark
