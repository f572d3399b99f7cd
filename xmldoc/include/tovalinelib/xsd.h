// Schema building helpers shared by every writer of a product schema.
#pragma once

#include <tovalinelib/dom.h>

#include <map>
#include <string>

namespace Tovaline {

// The global element definitions of one schema, keyed by their "name" attribute.
typedef std::map<std::wstring, boost::shared_ptr<QZDomElement>> QZXSDElementMap;

// Registers element under its "name" attribute. The first definition of a name
// wins: a later one is dropped, noted in errorText and still answers true. An
// empty or unnamed element answers false. Every note is appended to errorText.
bool AddUnique(const boost::shared_ptr<QZDomElement>& element, QZXSDElementMap& map, std::wstring& errorText);

} // namespace Tovaline
