/*
 * Stores presets and transcode items as optional XML child elements and restores them. Presets are
 * written by name and looked up again through their manager; an output preset can also carry its
 * own element as a fallback. The readers take a missing child as an ordinary outcome, and the
 * writers count having nothing to write as success. No state is kept here between calls.
 */
#include "groups/group_xml_parts.h"

#include <quaymark/burnin_manager.h>
#include <quaymark/burnin_preset.h>
#include <quaymark/output_preset.h>

#include "xml_support.h"
#include "xml_tags.h"

namespace Quaymark {

using Tovaline::QZDomElement;
using ElementPtr = boost::shared_ptr<QZDomElement>;

bool OptionalChildText(const QZDomElement& element, const std::wstring& tag, std::wstring& value)
{
    return element.ChildElementTextAllowEmpty(tag, value);
}

// False also covers a child whose value cannot be read as an int, so a caller cannot tell that
// from a missing child.
bool OptionalChildInt(const QZDomElement& element, const std::wstring& tag, int& value)
{
    std::wstring ignored;
    ElementPtr child = element.FirstChildElement(tag, ignored);
    return child && !child->IsNull() && child->Value(value);
}

bool ReadOutputPresetChild(const QZDomElement& element, boost::shared_ptr<QZOutputPreset>& preset)
{
    std::wstring name;
    if (!OptionalChildText(element, tags::kOutputPreset, name))
        return false;
    // Cleared only once the child is known to exist: a false return leaves the caller's preset
    // alone, while a true one never leaves the old preset behind.
    preset.reset();
    boost::shared_ptr<QZOutputPresetMgr> manager;
    if (!GetOutputPresetMgr(manager) || !manager)
        return true;
    // A preset the manager already holds under this name wins over the embedded copy, even if
    // their settings differ.
    if (manager->FindPreset(name, preset) && preset)
        return true;
    // The preset's own element follows the element that holds its name; both bear
    // the same tag, so the reader skips the name to reach the preset.
    std::wstring ignored;
    ElementPtr named = element.FirstChildElement(tags::kOutputPreset, ignored);
    ElementPtr embedded = named ? named->NextSiblingElement(tags::kOutputPreset) : ElementPtr();
    if (embedded && !embedded->IsNull() && manager->LoadPreset(embedded, preset, ignored) && preset)
        return true;
    // Reached when there is no embedded copy or it fails to load; the default replaces whatever a
    // failed load left in preset.
    preset = GetDefaultOutputPreset();
    return true;
}

bool AppendOutputPresetChildren(const ElementPtr& element, const QZPropertySet& properties, std::wstring& error)
{
    std::wstring text;
    if (!properties.GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, text))
        return true;
    // The name has to go in before the preset's element, because ReadOutputPresetChild takes the
    // first child of this tag as the name.
    if (!element->AppendChildElement(tags::kOutputPreset, text))
        return false;
    boost::shared_ptr<QZOutputPreset> preset;
    if (properties.GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset) && preset)
        preset->Save(element, error);
    return true;
}

bool AppendBurnInName(QZDomElement& element, const GUID& preset)
{
    if (preset == GUID{})
        return true;
    boost::shared_ptr<QZBurnInMgr> manager;
    boost::shared_ptr<QZBurnInPreset> found;
    if (!GetBurnInMgr(manager) || !manager || !manager->FindPreset(preset, found) || !found)
        return true;
    return element.AppendChildElement(tags::kBurnIn, found->GetName());
}

// A missing child, an unavailable manager and an unknown name all give the same null identifier,
// which AppendBurnInName in turn writes as nothing.
GUID ReadBurnInChild(const QZDomElement& element)
{
    std::wstring name;
    if (!OptionalChildText(element, tags::kBurnIn, name))
        return GUID{};
    boost::shared_ptr<QZBurnInMgr> manager;
    boost::shared_ptr<QZBurnInPreset> found;
    if (GetBurnInMgr(manager) && manager && manager->FindPreset(name, found) && found)
        return found->GetGUID();
    return GUID{};
}

} // namespace Quaymark

#include <quaymark/transcode_item.h>

namespace Quaymark {

bool AppendTranscodeList(QZDomElement& element, const std::list<boost::shared_ptr<QZTranscode>>& items,
                         std::wstring& error)
{
    if (items.empty())
        return true;
    ElementPtr list = element.CreateElement(tags::kTranscodeList);
    // The list is attached before it is filled, so when a later item fails, the element keeps the
    // list with the items saved so far.
    if (!list || !element.AppendChild(list))
        return false;
    for (const auto& transcode : items) {
        // An empty pointer or another kind of QZTranscode gives null here and fails the list.
        auto* item = dynamic_cast<CAbstractTranscodeItem*>(transcode.get());
        if (!item || !item->SaveToProject(list, error))
            return false;
    }
    return true;
}

bool ReadTranscodeList(const QZDomElement& element,
                       const std::function<boost::shared_ptr<CAbstractTranscodeItem>()>& make,
                       std::list<boost::shared_ptr<QZTranscode>>& items, std::wstring& error)
{
    std::wstring ignored;
    ElementPtr list = element.FirstChildElement(tags::kTranscodeList, ignored);
    if (!list || list->IsNull())
        return true;
    const boost::shared_ptr<Tovaline::QZDomNodeList> children = list->ChildNodes();
    if (!children) {
        error = L"Something wrong with " + tags::kTranscodeList;
        return false;
    }
    for (unsigned int i = 0; i < children->Count(); ++i) {
        // A node that is not an element fails the whole read instead of being skipped.
        const ElementPtr child = boost::dynamic_pointer_cast<QZDomElement>(children->At(static_cast<int>(i)));
        if (!child) {
            error = L"Something wrong with " + tags::kTranscodeList;
            return false;
        }
        // make must return a new, non-empty item on each call, since it is dereferenced at once
        // and then kept in items.
        const boost::shared_ptr<CAbstractTranscodeItem> item = make();
        if (!item->LoadFromProject(child, error))
            return false;
        // Added only after loading, and not taken back on a later failure: if the second of three
        // children fails, items has still gained one.
        items.push_back(item);
    }
    return true;
}

} // namespace Quaymark
