// Pieces of XML that the clip's and the stereo pair's elements share: optional
// children, the output preset by name with its embedded copy, and the burn-in
// preset by name.
#pragma once

#include <quaymark/property_set.h>

#include <tovalinelib/dom.h>

#include <platform/guid.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace Quaymark {

class QZOutputPreset;

// The text of an optional child: false when the child is missing.
bool OptionalChildText(const Tovaline::QZDomElement& element, const std::wstring& tag, std::wstring& value);
bool OptionalChildInt(const Tovaline::QZDomElement& element, const std::wstring& tag, int& value);

// When the element has an "OutputPreset" child: the manager's preset of that name,
// else the preset embedded after it, else the default preset (empty without a
// manager), and true. False, preset untouched, when there is no such child.
bool ReadOutputPresetChild(const Tovaline::QZDomElement& element, boost::shared_ptr<QZOutputPreset>& preset);
// Writes the "OutputPreset" name of the set's preset and the preset's own element
// after it; true when the set has no preset to write.
bool AppendOutputPresetChildren(const boost::shared_ptr<Tovaline::QZDomElement>& element,
                                const QZPropertySet& properties, std::wstring& error);

// Writes "BurnIn" with the name of the preset of that identifier when the
// manager holds one; true when there is nothing to write.
bool AppendBurnInName(Tovaline::QZDomElement& element, const GUID& preset);
// The identifier of the burn-in preset named by the element's "BurnIn" child;
// the null identifier when there is none.
GUID ReadBurnInChild(const Tovaline::QZDomElement& element);

} // namespace Quaymark

#include <functional>
#include <list>

namespace Quaymark {

class QZTranscode;
class CAbstractTranscodeItem;

// Writes a "TranscodeList" with each item's project-file element; nothing for no
// items. The first item that fails fails the list.
bool AppendTranscodeList(Tovaline::QZDomElement& element, const std::list<boost::shared_ptr<QZTranscode>>& items,
                         std::wstring& error);
// Reads every child of the element's first "TranscodeList" into an item that
// make gives, appending the items read to items; true without a list.
bool ReadTranscodeList(const Tovaline::QZDomElement& element,
                       const std::function<boost::shared_ptr<CAbstractTranscodeItem>()>& make,
                       std::list<boost::shared_ptr<QZTranscode>>& items, std::wstring& error);

} // namespace Quaymark
