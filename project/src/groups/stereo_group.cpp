// The stereo pair as a clip: what it answers from its eyes, its own burn-in, LUT,
// extracted values, transcode items and previews.
#include <quaymark/frame_composition.h>
#include <quaymark/library_settings.h>
#include <quaymark/output_preset.h>
#include <quaymark/project.h>
#include <quaymark/stereo_group.h>
#include <quaymark/stereo_preview_tasks.h>
#include <quaymark/task_manager.h>
#include <quaymark/transcode_item.h>

#include "groups/extracted_values.h"
#include "groups/preview_fill.h"

#include <algorithm>
#include <cstring>

namespace Quaymark {
namespace {

// The fixed eye text that marks a clip as a pair, in place of the eye value copied from the left
// clip.
const std::wstring kStereoEye = L"<STEREO>";

} // namespace

// Starts a pair without eyes, so the properties are defined here and not copied from a clip.
// TakeEyes can supply the eyes later.
CStereoGroup::CStereoGroup()
{
    _AddPropertyFromDefinition(QZPropertyDictionary::wsComment);
    _AddPropertyFromDefinition(QZPropertyDictionary::wsScene);
    AddStereoEye();
    for (const std::wstring* name :
         {&QZPropertyDictionary::wsProject, &QZPropertyDictionary::wsTapeName, &QZPropertyDictionary::wsKNStart,
          &QZPropertyDictionary::wsTCStart, &QZPropertyDictionary::wsEdgeTC, &QZPropertyDictionary::wsOutputPreset,
          &QZPropertyDictionary::wsIsSrcStream})
        _AddPropertyFromDefinition(*name);
}

// The left eye provides the starting property values; the right one is only stored. This
// constructor does not set the InStereo mark on the eyes, which TakeEyes does.
CStereoGroup::CStereoGroup(const MediaGroupPtr& left, const MediaGroupPtr& right) : m_pLeftEye(left), m_pRightEye(right)
{
    if (m_pLeftEye)
        TakeValuesFrom(*m_pLeftEye);
    // This has to follow the copy from the left eye, or that clip's own eye value would replace
    // the stereo text.
    AddStereoEye();
    _AddPropertyFromDefinition(QZPropertyDictionary::wsEdgeTC);
    std::wstring edge;
    if (m_pLeftEye && m_pLeftEye->GetPropertyValueAs(QZPropertyDictionary::wsEdgeTC, edge))
        SetPropertyValue(QZPropertyDictionary::wsEdgeTC, edge, false);
    // Both start values can be edited on the pair just as far as on the left eye. Without a left
    // eye they become read-only.
    for (const std::wstring* name : {&QZPropertyDictionary::wsTCStart, &QZPropertyDictionary::wsKNStart}) {
        QZProperty::Permission permission = QZProperty::PermissionReadOnly;
        if (m_pLeftEye)
            m_pLeftEye->GetPropertyPermission(*name, permission);
        SetPropertyPermission(*name, permission);
    }
}

CStereoGroup::~CStereoGroup() = default;

// The property is opened only to write the fixed text and is then left with no permission at all,
// so this order matters.
void CStereoGroup::AddStereoEye()
{
    _AddPropertyFromDefinition(QZPropertyDictionary::wsEye);
    SetPropertyPermission(QZPropertyDictionary::wsEye, QZProperty::PermissionReadWrite);
    SetPropertyValue(QZPropertyDictionary::wsEye, kStereoEye, false);
    SetPropertyPermission(QZPropertyDictionary::wsEye, QZProperty::PermissionNone);
}

// Both pointers must be set, since they are used without a test. Eyes held before keep their
// InStereo mark unless ReleaseEyes has been called first.
void CStereoGroup::TakeEyes(const MediaGroupPtr& left, const MediaGroupPtr& right)
{
    m_pLeftEye = left;
    m_pRightEye = right;
    m_pLeftEye->InStereo() = true;
    m_pRightEye->InStereo() = true;
}

// Copies the left eye's stream flag without changing how the property may be edited: the present
// permission is saved, the property opened, and the permission put back. With no left eye, or no
// flag on it, the pair stays as it is.
void CStereoGroup::TakeStreamFlagFromLeftEye()
{
    bool stream = false;
    if (!m_pLeftEye || !m_pLeftEye->GetPropertyValueAs(QZPropertyDictionary::wsIsSrcStream, stream))
        return;
    QZProperty::Permission permission = QZProperty::PermissionReadOnly;
    GetPropertyPermission(QZPropertyDictionary::wsIsSrcStream, permission);
    SetPropertyPermission(QZPropertyDictionary::wsIsSrcStream, QZProperty::PermissionReadWrite);
    SetPropertyValue(QZPropertyDictionary::wsIsSrcStream, stream, false);
    SetPropertyPermission(QZPropertyDictionary::wsIsSrcStream, permission);
}

const std::wstring& CStereoGroup::GetName() const
{
    // The result is a reference, so the empty name needs storage that outlives the call.
    static const std::wstring empty;
    return m_pLeftEye ? m_pLeftEye->GetName() : empty;
}

void CStereoGroup::GetVideoInfo(tagVideoInfo& info) const
{
    if (m_pLeftEye)
        m_pLeftEye->GetVideoInfo(info);
}

unsigned int CStereoGroup::GetFrameCount() const
{
    if (!m_pLeftEye || !m_pRightEye)
        return 0;
    // Only frames present in both eyes count: 100 on the left and 98 on the right give 98. A pair
    // lacking an eye has 0, which makes Preview refuse every frame.
    return std::min(m_pLeftEye->GetFrameCount(), m_pRightEye->GetFrameCount());
}

int CStereoGroup::GetAudioChannelCount() const
{
    return m_pLeftEye ? m_pLeftEye->GetAudioChannelCount() : 0;
}

// A type is given only when both eyes agree; differing types give 0, the same as a missing eye.
int CStereoGroup::GetFilmType() const
{
    if (!m_pLeftEye || !m_pRightEye)
        return 0;
    const int left = m_pLeftEye->GetFilmType();
    return left == m_pRightEye->GetFilmType() ? left : 0;
}

int CStereoGroup::GetEdgeCodeHeader(std::wstring& header) const
{
    if (!m_pLeftEye || !m_pRightEye)
        return CMediaGroup::ValueNone;
    std::wstring left;
    std::wstring right;
    const int status = m_pLeftEye->GetEdgeCodeHeader(left);
    m_pRightEye->GetEdgeCodeHeader(right);
    // Two empty headers are equal, so they lead to the left eye's status. When the headers differ,
    // the caller's text is left unchanged.
    if (left != right)
        return 5;
    header = left;
    return status;
}

// The pair has a preset of its own, and those of its eyes are not consulted.
int CStereoGroup::GetBurnInPresetID(GUID& id) const
{
    if (m_BurnInPresetId == GUID{})
        return CMediaGroup::ValueNone;
    id = m_BurnInPresetId;
    return CMediaGroup::ValueOfKind;
}

bool CStereoGroup::SetBurnInPresetID(const GUID& id)
{
    if (id == m_BurnInPresetId)
        return false;
    m_BurnInPresetId = id;
    return true;
}

int CStereoGroup::GetEndTime(tagKQTIME& time) const
{
    if (!m_pLeftEye)
        return CMediaGroup::ValueNone;
    tagKQTIME last{};
    const int status = m_pLeftEye->GetEndTime(last);
    // With these statuses the time is passed over and the caller's value stays untouched.
    if (status == 0 || status == 4 || status == 5)
        return status;
    boost::shared_ptr<QZOutputPreset> preset;
    GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset);
    // The format's own rate, or 1.0 for the formats that carry an explicit rate;
    // setting the rate through the time would turn its format into user units.
    CKQTime end;
    // The left eye works out the end with its own preset. The pair's preset only decides the
    // format in which that same moment, kept in seconds, is expressed.
    end.SetFormat(GetTimeFormatFromOutputPreset(preset));
    end.SetSeconds(last.seconds);
    time = end;
    return status;
}

// Gives a LUT only when both eyes hold the same pointer, which includes both holding none; the
// result is then the left eye's. The caller's pointer changes only in that case.
bool CStereoGroup::GetLUT(LUTPtr& lut) const
{
    if (!m_pLeftEye || !m_pRightEye)
        return false;
    LUTPtr left;
    LUTPtr right;
    const bool result = m_pLeftEye->GetLUT(left);
    m_pRightEye->GetLUT(right);
    if (left != right)
        return false;
    lut = left;
    return result;
}

bool CStereoGroup::CanApplyLUT() const
{
    return m_pLeftEye && m_pRightEye && m_pLeftEye->CanApplyLUT() && m_pRightEye->CanApplyLUT();
}

// The LUT goes to both eyes or to neither, since CanApplyLUT needs both to accept one. The pair's
// own pointer is set last because the move empties the argument.
bool CStereoGroup::SetLUT(LUTPtr lut)
{
    if (!CanApplyLUT())
        return false;
    m_pLeftEye->SetLUT(lut);
    m_pRightEye->SetLUT(lut);
    m_pLUT = std::move(lut);
    return true;
}

// Replaces the contents of the caller's list. Passing the pair's own list changes nothing.
void CStereoGroup::GetTranscodes(std::list<boost::shared_ptr<QZTranscode>>& transcodes)
{
    if (&transcodes != &m_Transcodes)
        transcodes = m_Transcodes;
}

bool CStereoGroup::CreateTranscode(boost::shared_ptr<QZTranscode>& transcode)
{
    boost::shared_ptr<CStereoTranscodeItem> item(new CStereoTranscodeItem(this));
    // An item of a pair is composed as the pair is; without a mode it could not be read back.
    item->InitFromGroup();
    transcode = item;
    // The item is listed only after it has been set up from the pair, and the caller and the list
    // share it.
    m_Transcodes.push_back(transcode);
    return true;
}

// Takes out the first entry that is this very item; the item itself lives on while others hold it.
// The result is 0 when removed and 2 when it was not in the list.
int CStereoGroup::RemoveTranscode(boost::shared_ptr<QZTranscode> transcode)
{
    const auto it = std::find(m_Transcodes.begin(), m_Transcodes.end(), transcode);
    if (it == m_Transcodes.end())
        return 2;
    m_Transcodes.erase(it);
    return 0;
}

// Nothing checks whether the item is already listed, so one added twice has two entries and needs
// two removals.
bool CStereoGroup::AddTranscode(boost::shared_ptr<QZTranscode> transcode)
{
    m_Transcodes.push_back(std::move(transcode));
    return true;
}

// Splits the pair's name, which is the left eye's, into values and writes them to the pair, both
// eyes and their unfinished items. The parameters are first copied into the pair's own extractor,
// so they stay with it after the call. A name that yields no values counts as success and changes
// no property.
bool CStereoGroup::ExtractData(const QZDataExtractor& extractor, std::wstring& errorText)
{
    std::vector<QZKeyword> keywords;
    std::vector<std::wstring> separators;
    extractor.GetParameters(keywords, separators);
    m_DataExtractor.SetParameters(keywords, separators);
    m_DataExtractor.SetName(extractor.GetName());
    std::vector<std::wstring> values;
    m_DataExtractor.Extract(GetName(), values);
    if (values.empty())
        return true;

    // The items of the pair and of both eyes follow it, all but those already made.
    std::list<boost::shared_ptr<QZTranscode>> items = m_Transcodes;
    for (const MediaGroupPtr& eye : {m_pLeftEye, m_pRightEye}) {
        if (!eye)
            continue;
        std::list<boost::shared_ptr<QZTranscode>> own;
        eye->GetTranscodes(own);
        // Splicing moves the entries out of the temporary list, so the combined list holds the
        // same items and not copies of them.
        items.splice(items.end(), own);
    }
    // Values and keywords are matched by position and the shorter list sets the end: three
    // keywords with two values use the first two.
    for (std::size_t i = 0; i < values.size() && i < keywords.size(); ++i) {
        const std::wstring* property = nullptr;
        QZVariant value;
        boost::shared_ptr<QZOutputPreset> preset;
        GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset);
        // A value that cannot be turned into its property stops the work with the error text
        // filled in by the helper. Properties written for earlier keywords keep their new values.
        if (!ExtractedProperty(static_cast<int>(keywords[i].GetID()), values[i], GetFilmType(), preset, true, property,
                               value, errorText))
            return false;
        // A keyword that stands for no property is passed over without an error.
        if (!property)
            continue;
        SetPropertyValue(*property, value, false);
        for (const MediaGroupPtr& eye : {m_pLeftEye, m_pRightEye})
            if (eye)
                eye->SetPropertyValue(*property, value, false);
        for (const auto& item : items)
            if (item && item->GetStatus() != TranscodeSucceeded)
                item->SetPropertyValue(*property, value, false);
    }
    return true;
}

// Both eyes are handed out or neither: if one is missing, the caller's pointers stay as they were.
// The other overload does the same with the concrete clip type.
bool CStereoGroup::GetEyes(boost::shared_ptr<QZFileGroup>& left, boost::shared_ptr<QZFileGroup>& right) const
{
    if (!m_pLeftEye || !m_pRightEye)
        return false;
    left = m_pLeftEye;
    right = m_pRightEye;
    return true;
}

bool CStereoGroup::GetEyes(MediaGroupPtr& left, MediaGroupPtr& right) const
{
    if (!m_pLeftEye || !m_pRightEye)
        return false;
    left = m_pLeftEye;
    right = m_pRightEye;
    return true;
}

// The mark has to be cleared before the pointer is dropped, as the clip cannot be reached through
// the pair afterwards. A clip held elsewhere can then be used as an ordinary one again.
void CStereoGroup::ReleaseEyes()
{
    for (MediaGroupPtr* eye : {&m_pLeftEye, &m_pRightEye}) {
        if (*eye)
            (*eye)->InStereo() = false;
        eye->reset();
    }
}

// The left eye's file information stands for the pair. It is null without a left eye, so callers
// test it as FillPreviewInfo does.
CSourceFileInfo* CStereoGroup::GetSourceFileInfo() const
{
    return m_pLeftEye ? &m_pLeftEye->GetSourceFileInfo() : nullptr;
}

CProject* CStereoGroup::GetProject() const
{
    return m_pLeftEye ? m_pLeftEye->GetProject() : nullptr;
}

// The left eye alone is asked to keep the LUT, and the result is true even when there is no left
// eye.
bool CStereoGroup::KeepLUT(const QZLUT& lut)
{
    if (m_pLeftEye)
        m_pLeftEye->KeepLUT(lut);
    return true;
}

// One local eye is enough, and Preview then uses the local kind of task for the whole pair.
bool CStereoGroup::IsEitherEyeLocal() const
{
    return (m_pLeftEye && m_pLeftEye->IsSourceLocal()) || (m_pRightEye && m_pRightEye->IsSourceLocal());
}

void CStereoGroup::FillPreviewInfo(tagPreviewInfo& previewInfo) const
{
    // Clearing must come first, because several steps below write nothing when they have no value:
    // without a burn-in preset, a shared LUT or a left eye, those fields stay zero.
    std::memset(&previewInfo, 0, sizeof previewInfo);
    GetBurnInPresetID(previewInfo.burnInPreset);
    FillPreviewFromProperties(*this, previewInfo);
    LUTPtr lut;
    if (GetLUT(lut))
        previewInfo.lut = lut.get();
    previewInfo.stereoMode = m_nStereoMode;
    if (const CSourceFileInfo* info = GetSourceFileInfo()) {
        previewInfo.sourceWidth = info->m_nWidth;
        previewInfo.sourceHeight = info->m_nHeight;
    }
}

// Queues a task that reads one frame of both eyes and returns its handle, or null when the request
// is refused. Frames count from 0, so a pair of 98 frames accepts 0 to 97. As a pair lacking an
// eye has no frames, both eyes are present beyond the check.
void* CStereoGroup::Preview(unsigned int frame, const QZPropertySet* properties, const tagPreviewInfo* previewInfo,
                            QZReadImageCallback* callback)
{
    // A pair that no shared pointer holds could not be kept alive by its task.
    const CStereoGroupPtr self = weak_from_this().lock();
    if (frame >= GetFrameCount() || !properties || !previewInfo || !self)
        return nullptr;
    boost::shared_ptr<CTask> task;
    if (IsEitherEyeLocal())
        task.reset(new CStereoPreviewLocalSrcTask(self, frame, properties, previewInfo, callback));
    else
        task.reset(new CStereoPreviewSrcTask(self, frame, properties, previewInfo, callback));
    // The project cancels and waits for its own previews when it goes.
    task->SetOwner(GetProject());
    CTaskMgr::GetInstance()->AddPreviewTask(task);
    return task->GetHandle();
}

void* CStereoGroup::Preview(unsigned int frame, QZReadImageCallback* callback)
{
    // Left without initial values because FillPreviewInfo clears the whole record before filling
    // it.
    tagPreviewInfo previewInfo;
    FillPreviewInfo(previewInfo);
    return Preview(frame, this, &previewInfo, callback);
}

// Tells whether two clips can form a pair: 2 if they can, 5 if not. Lengths may differ, since the
// pair uses the shorter one, but each clip needs at least one frame.
int CheckStereoPair(const QZAbstractGroup& first, const QZAbstractGroup& second)
{
    if (first.GetFrameCount() == 0 && second.GetFrameCount() == 0)
        return 5;
    // Zeroed because GetVideoInfo of a pair without a left eye writes nothing; its frame count
    // then stays 0 and the check fails.
    tagVideoInfo a{};
    tagVideoInfo b{};
    first.GetVideoInfo(a);
    second.GetVideoInfo(b);
    // Rates are compared part by part, so 24/1 and 48/2 do not agree. A media clip without a rate
    // reports 24/1 and therefore agrees with one that really has that rate.
    const bool agree = a.rateNumerator == b.rateNumerator && a.rateDenominator == b.rateDenominator &&
                       a.width == b.width && a.height == b.height && a.frameCount > 0 && b.frameCount > 0;
    return agree ? 2 : 5;
}

} // namespace Quaymark
