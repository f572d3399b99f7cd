// The batch-transcode file: one transcode of one clip, with the processor counts
// and the burn-in preset it uses, carried from the GUI program to the console
// program.
#include <quaymark/burnin_manager.h>
#include <quaymark/burnin_preset.h>
#include <quaymark/library_settings.h>
#include <quaymark/project.h>
#include <quaymark/transcode_item.h>
#include <quaymark/xsd_helpers.h>

#include "project_files.h"
#include "xml_support.h"
#include "xml_tags.h"

#include <tovalinelib/xml_keywords.h>

namespace Quaymark {
namespace {

using Tovaline::QZDomElement;
using ElementPtr = boost::shared_ptr<QZDomElement>;

// Given both for a missing root and for a root that holds neither a clip nor a stereo pair.
const std::wstring kInvalidBatch = L"Invalid Batch Transcode file";

// Reads the processor counts: without both the counts stay as they are; a count
// that is no number, or lies outside the bounds the library allows, refuses the file.
bool ReadConfiguration(const QZDomElement& root, std::wstring& error)
{
    // Takes the text of lookups whose failure is allowed, so that an absent optional element
    // leaves no message in error.
    std::wstring ignored;
    ElementPtr configuration = root.FirstChildElement(tags::kConfiguration, ignored);
    if (!configuration || configuration->IsNull())
        return true;
    // Both counts are read into locals first. A file that holds only one of them thus never
    // changes half of the library's setting.
    int local = 0;
    int remote = 0;
    for (const auto& [tag, count] : {std::pair{&tags::kLocal, &local}, {&tags::kRemote, &remote}}) {
        const ElementPtr child = configuration->FirstChildElement(*tag, ignored);
        if (!child || child->IsNull())
            return true;
        if (!configuration->GetChildElementValue(*tag, *count, error))
            return false;
    }
    int minimum = 0, maximum = 0, defaultLocal = 0, defaultRemote = 0;
    GetMinimumMaximumProcessors(minimum, maximum, defaultLocal, defaultRemote);
    // Both bounds are inclusive, and each count is tested on its own. With bounds of 1 and 8, a
    // local count of 8 passes, and a remote count of 9 refuses the file even if the local one is
    // valid.
    if (local < minimum || local > maximum || remote < minimum || remote > maximum) {
        error = L"Invalid <" + tags::kConfiguration + L"> found: the processor counts must lie between " +
                std::to_wstring(minimum) + L" and " + std::to_wstring(maximum);
        return false;
    }
    // This changes the library's setting, not a member of the project, so the counts are already
    // in force while the preset and the clip are read, also when one of those reads then fails.
    SetLocalAndRemoteProcessors(local, remote);
    return true;
}

// How many clips and pairs the root holds; each is a transcode of its own.
int TranscodesIn(const Tovaline::QZDomElement& root)
{
    int count = 0;
    std::wstring ignored;
    // Both tags add to one total, so a clip beside a stereo pair counts as 2, just as two clips
    // do.
    for (const std::wstring* tag : {&tags::kGroup, &tags::kStereoGroup})
        for (ElementPtr element = root.FirstChildElement(*tag, ignored); element && !element->IsNull();
             element = element->NextSiblingElement(*tag))
            ++count;
    return count;
}

} // namespace

// Appends the configuration, the burn-in preset and then the clip or pair, in the order of the
// sequence that SaveBatchXSD declares. A failure part way leaves the elements already appended
// under the root, so the caller must not use that tree. Several of the false returns leave error
// as it was.
bool CProject::SaveBatchTranscode(const ElementPtr& root, const std::wstring& lutFilePath,
                                  const QZAbstractGroupPtr& group, const boost::shared_ptr<QZTranscode>& transcode,
                                  std::wstring& error)
{
    if (!HasDocument(root) || !group || !transcode)
        return false;
    ElementPtr configuration = root->CreateElement(tags::kConfiguration);
    if (!configuration || !root->AppendChild(configuration))
        return false;
    int local = 0;
    int remote = 0;
    GetLocalAndRemoteProcessors(local, remote);
    if (!configuration->AppendChildElement(tags::kLocal, local) ||
        !configuration->AppendChildElement(tags::kRemote, remote))
        return false;
    GUID preset{};
    // The preset is written only when the call answers 2 and the identifier is not null. A
    // transcode without a burn-in gives a file without the preset element, which the schema and
    // LoadBatchTranscode both accept.
    if (transcode->GetBurnInPreset(preset) == 2 && preset != GUID_NULL) {
        boost::shared_ptr<QZBurnInMgr> manager;
        if (GetBurnInMgr(manager) && manager && !manager->SaveBatchTranscode(root, preset, error))
            return false;
    }
    // The kind of group decides the element name and the method that writes it. The casts give
    // null for the wrong kind, and a group that is neither is refused with its own message.
    const boost::shared_ptr<CMediaGroup> clip = boost::dynamic_pointer_cast<CMediaGroup>(group);
    const CStereoGroupPtr pair = boost::dynamic_pointer_cast<CStereoGroup>(group);
    if (!clip && !pair) {
        error = L"Only the transcode of a clip or of a stereo pair can be written to a batch file";
        return false;
    }
    ElementPtr element = root->CreateElement(clip ? tags::kGroup : tags::kStereoGroup);
    if (!element || !root->AppendChild(element))
        return false;
    if (pair)
        return pair->SaveToBatchXML(element, lutFilePath, transcode, error);
    return clip->SaveForBatch(element, lutFilePath, transcode, error);
}

// The count of transcodes is checked before anything takes effect. Then come the processor counts,
// the burn-in preset and last the clip or pair. The transcode is handed out only after its clip or
// pair was read whole, so a failed load leaves the caller's pointer unchanged.
bool CProject::LoadBatchTranscode(const ElementPtr& root, boost::shared_ptr<QZTranscode>& transcode,
                                  std::wstring& error)
{
    if (!root || root->IsNull()) {
        error = kInvalidBatch;
        return false;
    }
    // A batch file carries one transcode: a second would be left unrun without a word.
    if (TranscodesIn(*root) > 1) {
        error = L"The batch transcode file holds more than one clip or stereo pair; it carries one transcode";
        return false;
    }
    if (!ReadConfiguration(*root, error))
        return false;
    std::wstring ignored;
    boost::shared_ptr<QZBurnInMgr> manager;
    // A transcode whose burn-in cannot be read would run without it: the load fails.
    ElementPtr preset = root->FirstChildElement(tags::kBurnInPreset, ignored);
    // The element found here only tells whether a preset is present; the manager is given the root
    // and reads the preset from there itself.
    if (preset && !preset->IsNull() && GetBurnInMgr(manager) && manager &&
        !manager->LoadBatchTranscode(root, error))
        return false;
    ElementPtr element = root->FirstChildElement(tags::kGroup, ignored);
    if (element && !element->IsNull()) {
        // The clip joins the project only after it has loaded. On failure nothing has been
        // appended, and this pointer lets go of it.
        FileGroupPtr clip(new CMediaGroup(this, m_scanOptions.criteria));
        boost::shared_ptr<QZTranscode> item;
        if (!clip->LoadForBatch(element, item, error))
            return false;
        AppendToRoot(clip);
        transcode = item;
        return true;
    }
    element = root->FirstChildElement(tags::kStereoGroup, ignored);
    if (element && !element->IsNull())
        return LoadBatchStereoGroup(element, transcode, error);
    error = kInvalidBatch;
    return false;
}

// Loads into a pair of its own and touches the project only on success. Both eyes are also placed
// in the clip table, unlike the eyes of CreateStereoGroup, which only their pair holds.
bool CProject::LoadBatchStereoGroup(const ElementPtr& element, boost::shared_ptr<QZTranscode>& transcode,
                                    std::wstring& error)
{
    CStereoGroupPtr pair(new CStereoGroup());
    boost::shared_ptr<QZTranscode> item;
    if (!pair->LoadFromBatchXML(element, *this, item, error))
        return false;
    // The item reaches its pair, and the pair its clips, by plain pointers: the
    // project keeps all three alive.
    AppendToRoot(pair->GetLeftEye());
    AppendToRoot(pair->GetRightEye());
    m_stereoGroups.push_back(pair);
    transcode = item;
    return true;
}

// Declares the children in the order SaveBatchTranscode writes them, since an XSD sequence fixes
// the order. The steps collect shared definitions in map, so AppendGlobalDefinitions must come
// last, once each step has added its own.
bool CProject::SaveBatchXSD(const ElementPtr& schemaRoot, std::wstring& error)
{
    if (!schemaRoot)
        return false;
    QZXSDElementMap map;
    ElementPtr rootElement;
    ElementPtr sequence = AppendListDeclaration(schemaRoot, Tovaline::XMLKeywords::k_BatchRootTag, rootElement);
    if (!sequence)
        return false;
    ElementPtr configuration;
    ElementPtr configurationSequence = AppendListDeclaration(sequence, tags::kConfiguration, configuration);
    // The configuration may be absent, as ReadConfiguration accepts a file without it and keeps
    // the current counts.
    configuration->SetMinOccurs(L"0");
    configuration->SetMaxOccurs(L"1");
    for (const std::wstring* tag : {&tags::kLocal, &tags::kRemote}) {
        ElementPtr count = configurationSequence->AppendXSDElement();
        count->SetName(*tag);
        count->SetType(tags::kXsInt);
    }
    ElementPtr presets;
    if (!CBurnInPreset::SaveXSD(sequence, presets, map, error))
        return false;
    // The preset declaration may come back empty without an error, so it is tested before its
    // bounds are set.
    if (presets) {
        presets->SetMinOccurs(L"0");
        presets->SetMaxOccurs(L"1");
    }
    ElementPtr group;
    if (!CMediaGroup::DeclareBatchXSD(sequence, group, map, error))
        return false;
    group->SetMinOccurs(L"0");
    group->SetMaxOccurs(L"1");
    ElementPtr stereo;
    if (!CStereoGroup::SaveBatchXSD(sequence, stereo, map, error))
        return false;
    // Clip and pair are each optional because a file holds one or the other. The schema alone
    // would therefore admit both or neither; LoadBatchTranscode refuses those two cases.
    stereo->SetMinOccurs(L"0");
    stereo->SetMaxOccurs(L"1");
    if (!AppendGlobalDefinitions(schemaRoot, map))
        return false;
    error.clear();
    return true;
}

} // namespace Quaymark
