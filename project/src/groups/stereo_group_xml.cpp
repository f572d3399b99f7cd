// The stereo pair in the project file (by its clips' numbers) and in the
// batch-transcode file (by both clips' file lists and the item), and the schemas
// of both. The schemas declare what the writers write, in their order, so that
// the files we save validate against the schemas we write beside them.
#include <quaymark/name_helpers.h>
#include <quaymark/name_tables.h>
#include <quaymark/project.h>
#include <quaymark/stereo_group.h>
#include <quaymark/transcode_item.h>
#include <quaymark/xsd_helpers.h>

#include "groups/group_xml_parts.h"
#include "xml_support.h"
#include "xml_tags.h"

namespace Quaymark {
namespace {

using Tovaline::QZDomElement;
using ElementPtr = boost::shared_ptr<QZDomElement>;

// The RED decode values a pair carries, in the order they are written.
const std::pair<const std::wstring*, const std::wstring*> kStereoRedValues[] = {
    {&tags::kChroma, &QZPropertyDictionary::wsChroma},
    {&tags::kDebayer, &QZPropertyDictionary::wsDebayer},
    {&tags::kOLPF, &QZPropertyDictionary::wsOLPF},
    {&tags::kISO, &QZPropertyDictionary::wsISO},
    {&tags::kResolution, &QZPropertyDictionary::wsRedResolution},
};

// The writer leaves out an empty one of these, while the loader sets both whether or not the file
// has them, so a missing element does not leave the left clip's text on the pair.
const std::pair<const std::wstring*, const std::wstring*> kStereoTexts[] = {
    {&tags::kScene, &QZPropertyDictionary::wsScene},
    {&tags::kComment, &QZPropertyDictionary::wsComment},
};

// Unlike the scene and comment, these are written even when empty, and a load sets one only when
// its element is found.
const std::pair<const std::wstring*, const std::wstring*> kStereoParserSettings[] = {
    {&tags::kParserSettingsFile, &QZPropertyDictionary::wsParserSettingsFile},
    {&tags::kParserSettingsFileExtension, &QZPropertyDictionary::wsParserSettingsFileExtension},
};

// An XSD element occurs exactly once unless told otherwise, so a tag that is not optional needs no
// limits set here.
void DeclareLocal(const ElementPtr& sequence, const std::wstring& tag, const std::wstring& type, bool optional)
{
    ElementPtr local = sequence->AppendXSDElement();
    local->SetName(tag);
    local->SetType(type);
    if (optional)
        local->SetMinOccurs(L"0");
}

// Restores the eye marks a failed load set, leaving those another pair had set before.
class EyeMarks {
public:
    // The marks are copied as plain values at construction, so the object has to be built before
    // TakeEyes changes them. Built later, it would restore the new marks.
    EyeMarks(const MediaGroupPtr& left, const MediaGroupPtr& right)
        : m_left(left), m_right(right), m_leftWas(left->InStereo()), m_rightWas(right->InStereo())
    {
    }
    void Restore() const
    {
        m_left->InStereo() = m_leftWas;
        m_right->InStereo() = m_rightWas;
    }

private:
    MediaGroupPtr m_left;
    MediaGroupPtr m_right;
    bool m_leftWas;
    bool m_rightWas;
};

} // namespace

// Each step runs only while ok still holds, so the first failure stops the writing that follows.
// The children go in the order SaveProjectXSD declares them; one added here needs its declaration
// at the same place there.
bool CStereoGroup::SaveToProjectXML(const ElementPtr& parent, std::wstring& error) const
{
    if (!HasDocument(parent) || !m_pLeftEye || !m_pRightEye) {
        error = L"Invalid Stereo Group";
        return false;
    }
    ElementPtr element = parent->CreateElement(tags::kStereoGroup);
    if (!element || !parent->AppendChild(element))
        return false;
    QZDomElement& e = *element;
    bool ok = e.AppendChildElement(tags::kVersion, tags::kStereoGroupVersionText);
    // The order carries the meaning: the first number is the left clip's, the second the right
    // one's, and the loader reads them back by position.
    ok = ok && e.AppendChildElement(tags::kGroupID, static_cast<int>(m_pLeftEye->GetGroupID()));
    ok = ok && e.AppendChildElement(tags::kGroupID, static_cast<int>(m_pRightEye->GetGroupID()));
    ok = ok && e.AppendChildElement(tags::kStereoMode, StereoModeToString(m_nStereoMode));
    for (const auto& [tag, property] : kStereoTexts) {
        std::wstring text;
        if (ok && GetPropertyValueAs(*property, text) && !text.empty())
            ok = e.AppendChildElement(*tag, text);
    }
    // A pair that cannot apply a LUT, has none or gets no name for it simply goes without the
    // element; none of these fails the save.
    LUTPtr lut;
    std::wstring lutName;
    if (ok && CanApplyLUT() && GetLUT(lut) && lut && GetLUTName(lut.get(), lutName))
        ok = e.AppendChildElement(tags::kLUTName, lutName);
    ok = ok && AppendBurnInName(e, m_BurnInPresetId);
    ok = ok && AppendOutputPresetChildren(element, *this, error);
    for (const auto& [tag, property] : kStereoRedValues) {
        int value = 0;
        if (ok && GetPropertyValueAs(*property, value))
            ok = e.AppendChildElement(*tag, value);
    }
    for (const auto& [tag, property] : kStereoParserSettings) {
        std::wstring text;
        if (ok && GetPropertyValueAs(*property, text))
            ok = e.AppendChildElement(*tag, text);
    }
    return ok && AppendTranscodeList(e, m_Transcodes, error);
}

// Works in two stages. Up to the EyeMarks object it only reads and checks, so a failure there
// leaves the pair's members and the clips' marks as they were. After that the clips are taken and
// the values set, and the one failure still possible is that of the transcode list, which gives
// the clips back.
bool CStereoGroup::LoadFromProjectXML(const ElementPtr& element, CProject& project, std::wstring& error)
{
    if (!element || element->IsNull() || element->NodeName() != tags::kStereoGroup) {
        error = L"Missing <" + tags::kStereoGroup + L"> section";
        return false;
    }
    const QZDomElement& e = *element;
    std::wstring version;
    if (!e.GetChildElementValue(tags::kVersion, version, error))
        return false;
    if (!IsSameMajorVersion(tags::kStereoGroupVersionText, version)) {
        error = InvalidVersionError();
        return false;
    }
    int ids[2] = {0, 0};
    // Positions count from 1 here. Equal numbers are refused because a pair needs two different
    // clips: 4 and 9 go on, 4 and 4 end the load.
    if (!e.ChildValueAt(1, tags::kGroupID, ids[0]) || !e.ChildValueAt(2, tags::kGroupID, ids[1]) || ids[0] == ids[1]) {
        error = L"Problem with " + tags::kGroupID + L" in the " + tags::kStereoGroup;
        return false;
    }
    MediaGroupPtr eyes[2];
    for (int i = 0; i < 2; ++i) {
        // The file holds only numbers, so both clips have to be in the project before the pair
        // that uses them is loaded.
        eyes[i] = project.FindGroupByID(ids[i]);
        if (!eyes[i]) {
            error = tags::kGroupID + L" " + std::to_wstring(ids[i]) + L" is not found";
            return false;
        }
    }
    std::wstring mode;
    if (!e.GetChildElementValue(tags::kStereoMode, mode, error))
        return false;

    const EyeMarks marks(eyes[0], eyes[1]);
    TakeEyes(eyes[0], eyes[1]);
    // The left clip's values go in first as a base, and what the file holds is laid over them
    // below. Moved further down, this call could overwrite values read from the file.
    TakeValuesFrom(*m_pLeftEye);
    TakeStreamFlagFromLeftEye();
    m_nStereoMode = StereoModeFromString(mode);
    for (const auto& [tag, property] : kStereoTexts) {
        std::wstring text;
        OptionalChildText(e, *tag, text);
        SetPropertyValue(*property, text, false);
    }
    std::wstring text;
    // A name that finds no LUT is not an error: m_pLUT stays as it stands and the load goes on.
    // The same holds without a project or a LUT helper.
    if (OptionalChildText(e, tags::kLUTName, text)) {
        QZLUT found;
        QZLUTHelper* helper = GetProject() ? GetProject()->GetLUTHelper() : nullptr;
        if (helper && helper->FindLUT(text, found) && found.GetLUT())
            m_pLUT = found.GetLUTPtr();
    }
    m_BurnInPresetId = ReadBurnInChild(e);
    boost::shared_ptr<QZOutputPreset> preset;
    ReadOutputPresetChild(e, preset);
    SetPropertyValue(QZPropertyDictionary::wsOutputPreset, preset, false);
    // "Eye" cannot be set on a pair, so it stays "<STEREO>" whatever the file says.
    text.clear();
    OptionalChildText(e, tags::kEye, text);
    SetPropertyValue(QZPropertyDictionary::wsEye, text, false);
    // An absent element leaves the property alone, so the 0 that value starts with is not mistaken
    // for a setting from the file.
    for (const auto& [tag, property] : kStereoRedValues) {
        int value = 0;
        if (OptionalChildInt(e, *tag, value))
            SetPropertyValue(*property, value, true);
    }
    for (const auto& [tag, property] : kStereoParserSettings)
        if (OptionalChildText(e, *tag, text))
            SetPropertyValue(*property, text, true);
    // The list reader is handed a function that makes an empty item, so it need not know the
    // item's class; here each item is built with a pointer to this pair.
    const bool read = ReadTranscodeList(
        e, [this] { return boost::shared_ptr<CAbstractTranscodeItem>(new CStereoTranscodeItem(this)); }, m_Transcodes,
        error);
    if (!read) {
        // A pair that failed to load is dropped: its clips go back to being clips.
        m_Transcodes.clear();
        marks.Restore();
        m_pLeftEye.reset();
        m_pRightEye.reset();
        return false;
    }
    // Success hands back an empty error, whatever text the string held before.
    error.clear();
    return true;
}

// Writes the left file list, the right file list and the item, in that order. LoadFromBatchXML
// takes them by index 0, 1 and 2, so the order of the calls joined by && has to stay.
bool CStereoGroup::SaveToBatchXML(const ElementPtr& element, const std::wstring& lutFilePath,
                                  const boost::shared_ptr<QZTranscode>& transcode, std::wstring& error) const
{
    if (!m_pLeftEye || !m_pRightEye) {
        error = L"Invalid Stereo Group";
        return false;
    }
    // The cast gives null both for an empty pointer and for a transcode of another class, so one
    // test covers both.
    auto* item = dynamic_cast<CAbstractTranscodeItem*>(transcode.get());
    if (!item) {
        error = L"The transcode of the batch file is missing";
        return false;
    }
    return m_pLeftEye->SaveFileListForBatch(element, error) && m_pRightEye->SaveFileListForBatch(element, error) &&
           item->SaveToBatch(element, lutFilePath, error);
}

// The batch file lists the clips' files themselves, so two new groups are built with the project's
// scan criteria instead of being looked up by number. The pair takes them only after both lists
// have loaded and neither is empty.
bool CStereoGroup::LoadFromBatchXML(const ElementPtr& element, CProject& project,
                                    boost::shared_ptr<QZTranscode>& transcode, std::wstring& error)
{
    const boost::shared_ptr<Tovaline::QZDomNodeList> children = element ? element->ChildNodes() : nullptr;
    if (!children || children->Count() < 3) {
        error = L"Something wrong with " + tags::kStereoGroup;
        return false;
    }
    MediaGroupPtr eyes[2];
    for (int i = 0; i < 2; ++i) {
        const ElementPtr list = boost::dynamic_pointer_cast<QZDomElement>(children->At(i));
        eyes[i].reset(new CMediaGroup(&project, project.GetScanOptions()->criteria));
        if (!list) {
            error = L"Something wrong with " + tags::kStereoGroup;
            return false;
        }
        if (!eyes[i]->LoadFileList(list, error))
            return false;
    }
    if (eyes[0]->GetFileCount() == 0 || eyes[1]->GetFileCount() == 0) {
        error = L"Both stereo sub groups should contain at least 1 file";
        return false;
    }
    const ElementPtr itemElement = boost::dynamic_pointer_cast<QZDomElement>(children->At(2));
    TakeEyes(eyes[0], eyes[1]);
    boost::shared_ptr<CStereoTranscodeItem> item(new CStereoTranscodeItem(this));
    // LoadFromBatch reports its own error, so a text is set here only when the third child is not
    // an element. Both cases share this branch because the eyes are already taken and must be
    // released.
    if (!itemElement || !item->LoadFromBatch(itemElement, error)) {
        if (!itemElement)
            error = L"Something wrong with " + tags::kStereoGroup;
        // No EyeMarks are needed as in the project load: these clips were made above, so there are
        // no marks of another pair to keep.
        ReleaseEyes();
        return false;
    }
    // Movie and stream sources take their length from the batch file, as a clip's do.
    for (const MediaGroupPtr& eye : eyes)
        eye->TakeBatchFrameCount(item->Info().frameCount);
    TakeStreamFlagFromLeftEye();
    // The batch element has no stereo mode child of its own; the mode travels inside the item.
    m_nStereoMode = item->Info().stereoMode;
    // The pair's list and the caller's pointer share this one item, so a change made through
    // either shows in both.
    m_Transcodes.push_back(item);
    transcode = item;
    return true;
}

bool CStereoGroup::SaveProjectXSD(const ElementPtr& sequence, QZXSDElementMap& map, std::wstring& error)
{
    ElementPtr element;
    // The returned inner sequence takes the children, while element receives the outer
    // declaration, on which the occurrence limits are set.
    ElementPtr inner = AppendListDeclaration(sequence, tags::kStereoGroup, element);
    if (!inner)
        return false;
    element->SetMinOccurs(L"0");
    element->SetMaxOccurs(L"unbounded");
    ElementPtr reference;
    if (!AddXSDVersionElement(inner, reference, map, error))
        return false;
    ElementPtr ids = inner->AppendXSDElement();
    ids->SetName(tags::kGroupID);
    ids->SetType(tags::kXsInt);
    // Exactly two, since the writer puts both clips' numbers under the same tag.
    ids->SetMinOccurs(L"2");
    ids->SetMaxOccurs(L"2");
    DeclareLocal(inner, tags::kStereoMode, tags::kXsString, false);
    // Optional because the writer leaves out an empty scene or comment and a LUT name it does not
    // have.
    for (const std::wstring* tag : {&tags::kScene, &tags::kComment, &tags::kLUTName, &tags::kBurnIn})
        DeclareLocal(inner, *tag, tags::kXsString, true);
    if (!DeclareOutputPresetPairXSD(inner))
        return false;
    for (const auto& [tag, property] : kStereoRedValues)
        DeclareLocal(inner, *tag, tags::kXsInt, true);
    for (const auto& [tag, property] : kStereoParserSettings)
        DeclareLocal(inner, *tag, tags::kXsString, true);
    return CMediaGroup::DeclareTranscodeListXSD(inner, map, error);
}

bool CStereoGroup::SaveBatchXSD(const ElementPtr& sequence, ElementPtr& element, QZXSDElementMap& map,
                                std::wstring& error)
{
    ElementPtr inner = AppendListDeclaration(sequence, tags::kStereoGroup, element);
    ElementPtr reference;
    if (!inner || !CMediaGroup::DeclareFileListXSD(inner, reference, map, error))
        return false;
    // One reference that must occur twice stands for both eyes' file lists; only their order tells
    // left from right.
    reference->SetMinOccurs(L"2");
    reference->SetMaxOccurs(L"2");
    ElementPtr item;
    return SaveTranscodeItemSchema(inner, item, map, 1, error);
}

} // namespace Quaymark
