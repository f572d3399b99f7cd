/*
 * Holds one clip's transcode settings in two places, a property set and the fixed-size record
 * m_info. Setters write to the place that owns the value; GetTranscodeInfo copies several
 * properties into the record before handing it out, while FillPreviewInfo builds a separate
 * preview record and leaves the item unchanged. On a preset change, the start and edge times are
 * recomputed from the time last set, not from the previous conversion. SetResult records how a run
 * ended and locks the properties after a success. The two concrete item types at the end supply
 * the group behind name, length, sound channels and project.
 */
#include <quaymark/transcode_item.h>

#include "properties/property_text.h"
#include "tasks/side_audio.h"
#include "transcode/transcode_item_support.h"

#include <quaymark/frame_composition.h>
#include <quaymark/library_settings.h>
#include <quaymark/media_group.h>
#include <quaymark/name_helpers.h>
#include <quaymark/output_preset.h>
#include <quaymark/project.h>
#include <quaymark/stereo_group.h>

#include <platform/file.h>
#include <platform/text.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

namespace Quaymark {

namespace {

// The clip properties every item starts with, in the order they are added.
const std::wstring* const kItemProperties[] = {
    &QZPropertyDictionary::wsComment,      &QZPropertyDictionary::wsScene,
    &QZPropertyDictionary::wsEye,          &QZPropertyDictionary::wsProject,
    &QZPropertyDictionary::wsTapeName,     &QZPropertyDictionary::wsKNStart,
    &QZPropertyDictionary::wsTCStart,      &QZPropertyDictionary::wsEdgeTC,
    &QZPropertyDictionary::wsUseFilmInfo,  &QZPropertyDictionary::wsUseTapeInfo,
    &QZPropertyDictionary::wsUseMXFAudio,  &QZPropertyDictionary::wsUseWAVAudio,
    &QZPropertyDictionary::wsOutputPreset, &QZPropertyDictionary::wsSrcBitsPerChannel,
};

} // namespace

bool CopyRecordText(const std::wstring& text, wchar_t* field)
{
    return platform::CopyTextToField(text, field, kTranscodeTextSize);
}

std::wstring RecordText(const wchar_t* field)
{
    return platform::TextOfField(field, kTranscodeTextSize);
}

// Adds the frames as seconds, counted in the time's own format and tick rate, so that format stays
// the same. At 25 frames a second, one frame after 23:59:59:24 comes out as hour 24 and is then
// wrapped to 00:00:00:00.
void AdvanceByFrames(CKQTime& time, int frames)
{
    time.SetSeconds(time.GetSeconds() + CKQTime(time.GetFormat(), frames, time.GetTicksPerSecond()).GetSeconds());
    // A tape's timecode runs round at midnight: a time past 23:59:59 is labelled
    // from 00:00:00:00 again, never as hour 24.
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int count = 0;
    // An undefined time, or one whose timecode cannot be read, keeps the plain sum.
    if (time.IsUndefined() || FAILED(time.GetTimecode(hours, minutes, seconds, count)) || hours < 24)
        return;
    wchar_t text[32] = {};
    std::swprintf(text, 32, L"%02d:%02d:%02d:%02d", hours % 24, minutes, seconds, count);
    CKQTime wrapped;
    // Parsing in the same format keeps the frame count's meaning. If it fails, the unwrapped time
    // stays.
    if (SUCCEEDED(wrapped.ParseSMPTE(text, time.GetFormat(), 1.0)))
        time.SetSeconds(wrapped.GetSeconds());
}

QZTranscode::QZTranscode() = default;
QZTranscode::QZTranscode(const QZTranscode& other) = default;
QZTranscode& QZTranscode::operator=(const QZTranscode& other) = default;
QZTranscode::~QZTranscode() = default;

CAbstractTranscodeItem::CAbstractTranscodeItem()
{
    // Zeroing leaves the text fields empty, the stereo mode 0 and the LUT null, which the getters
    // and GetTranscodeInfo test for.
    std::memset(&m_info, 0, sizeof m_info);
    // The first property that cannot be added ends the loop, so the ones after it in the list are
    // missing too.
    for (const std::wstring* name : kItemProperties)
        if (!_AddPropertyFromDefinition(*name))
            break;
}

// The copy takes over the run status and the remembered times as well, so a copy of a finished
// item also counts as transcoded.
CAbstractTranscodeItem::CAbstractTranscodeItem(const CAbstractTranscodeItem& other)
    : QZTranscode(other), m_info(other.m_info), m_status(other.m_status), m_startAsSet(other.m_startAsSet),
      m_edgeAsSet(other.m_edgeAsSet)
{
}

CAbstractTranscodeItem::~CAbstractTranscodeItem() = default;

// The int getters return 2 when they answer and 4 when they have nothing to give. MakeUniqueName
// compares against 2, so the value matters.
int CAbstractTranscodeItem::GetClipName(std::wstring& out) const
{
    out = RecordText(m_info.clipName);
    return 2;
}

int CAbstractTranscodeItem::GetOutputPath(std::wstring& out) const
{
    out = RecordText(m_info.outputPath);
    return 2;
}

int CAbstractTranscodeItem::GetFilmType(int& out) const
{
    tagEDGECODE start{};
    if (GetPropertyValueAs(QZPropertyDictionary::wsKNStart, start))
        out = start.filmType;
    return 2;
}

int CAbstractTranscodeItem::GetEndTimecode(std::wstring& out) const
{
    // Read only to learn whether a start exists; the time used below is the start converted to the
    // preset's rate.
    tagKQTIME start{};
    if (!GetPropertyValueAs(QZPropertyDictionary::wsTCStart, start))
        return 4;
    CKQTime time(GetStartAtPresetRate());
    // A clip without frames ends where it starts.
    const int after = std::max(GetFrameCountAtPresetRate() - 1, 0);
    // The end is the last frame itself, not the one after it: 100 frames from 01:00:00:00 at 25 a
    // second advance by 99 and end at 01:00:03:24.
    AdvanceByFrames(time, after);
    constexpr ULONG kSize = 260;
    wchar_t buffer[kSize] = {};
    time.GetString(buffer, kSize, time.GetFormat(), time.GetTicksPerSecond());
    out.assign(buffer, wcsnlen(buffer, kSize));
    return 2;
}

tagKQTIME CAbstractTranscodeItem::GetStartAtPresetRate() const
{
    return StartAtPresetRate(*this, m_info.dropFrame);
}

int CAbstractTranscodeItem::GetFrameCountAtPresetRate() const
{
    // A sound clip's length is counted in the preset's frames, as its group's is.
    boost::shared_ptr<QZOutputPreset> preset;
    GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset);
    // A group of another type, or no group at all, makes the cast null, and the plain frame count
    // is used.
    const auto* clip = dynamic_cast<const CMediaGroup*>(GetGroup());
    return clip ? static_cast<int>(clip->GetFrameCountAtRateOf(preset)) : GetFrameCount();
}

// The order matters. The times are noted while the old preset is still in place, since a value it
// produced can only be recognised then, and converted once the new preset is set. If the preset is
// refused, neither time is rewritten.
bool CAbstractTranscodeItem::SetOutputPreset(const boost::shared_ptr<QZOutputPreset>& preset)
{
    NoteTimeAsSet(QZPropertyDictionary::wsTCStart, m_startAsSet);
    NoteTimeAsSet(QZPropertyDictionary::wsEdgeTC, m_edgeAsSet);
    if (!SetPropertyValue(QZPropertyDictionary::wsOutputPreset, QZVariant(preset), false))
        return false;
    HoldTimeAsSetAtPresetRate(QZPropertyDictionary::wsTCStart, m_startAsSet);
    HoldTimeAsSetAtPresetRate(QZPropertyDictionary::wsEdgeTC, m_edgeAsSet);
    return true;
}

// Decides whether the property still holds what the last preset change wrote. If so, the
// remembered original stays; if the value was set since, it becomes the new original. With a start
// set at 25 frames a second, going to a 24 preset and then a 30 one converts the 25 value both
// times, so rounding does not add up.
void CAbstractTranscodeItem::NoteTimeAsSet(const std::wstring& name, TimeAsSet& asSet) const
{
    tagKQTIME now{};
    if (!GetPropertyValueAs(name, now)) {
        asSet.known = false;
        return;
    }
    // Seconds are compared within Epsilon because they are floating point; format and tick rate
    // must match exactly.
    const bool heldByPreset = asSet.known && now.format == asSet.held.format &&
                              now.ticksPerSecond == asSet.held.ticksPerSecond &&
                              std::abs(now.seconds - asSet.held.seconds) < CKQTime::Epsilon;
    if (heldByPreset)
        return;
    asSet.time = now;
    // The conversion needs the text as well as the time, so the original counts as known only if
    // both can be read.
    asSet.known = GetPropertyValueAs(name, asSet.text);
}

void CAbstractTranscodeItem::HoldTimeAsSetAtPresetRate(const std::wstring& name, TimeAsSet& asSet)
{
    if (!asSet.known)
        return;
    HoldTime(name, TimeAtPresetRate(*this, asSet.time, asSet.text, m_info.dropFrame));
    // Reads the value back instead of keeping the computed one, so the next NoteTimeAsSet compares
    // with what the property really holds. If it cannot be read, the original is forgotten.
    asSet.known = GetPropertyValueAs(name, asSet.held);
}

// An item without a start is left without one.
void CAbstractTranscodeItem::HoldStartAtPresetRate()
{
    tagKQTIME held{};
    if (!GetPropertyValueAs(QZPropertyDictionary::wsTCStart, held))
        return;
    HoldStart(GetStartAtPresetRate());
}

void CAbstractTranscodeItem::HoldSoundStartAtPresetRate(const std::wstring& sourcePath)
{
    tagKQTIME held{};
    boost::shared_ptr<QZOutputPreset> preset;
    tagKQTIME start{};
    // The start is written only when the item already has one, a preset is set and a frame
    // position was found for the sound file.
    if (GetPropertyValueAs(QZPropertyDictionary::wsTCStart, held) &&
        GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset) && preset &&
        SoundStartAtFrame(sourcePath, GetTimeFormatFromOutputPreset(preset, m_info.dropFrame), start))
        HoldStart(start);
}

void CAbstractTranscodeItem::HoldStart(const tagKQTIME& start)
{
    HoldTime(QZPropertyDictionary::wsTCStart, start);
}

// Lifts a read-only permission for the one write and then puts the old one back, so a held time
// can still be changed on an item that SetResult has locked.
void CAbstractTranscodeItem::HoldTime(const std::wstring& name, const tagKQTIME& time)
{
    QZProperty::Permission permission = QZProperty::PermissionReadWrite;
    const bool known = GetPropertyPermission(name, permission);
    SetPropertyPermission(name, QZProperty::PermissionReadWrite);
    SetPropertyValue(name, QZVariant(time), false);
    if (known)
        SetPropertyPermission(name, permission);
}

int CAbstractTranscodeItem::GetStereoMode(int& out) const
{
    out = m_info.stereoMode;
    return 2;
}

int CAbstractTranscodeItem::GetBurnInPreset(GUID& out) const
{
    out = m_info.burnInPreset;
    return 2;
}

// The return value says whether a run has ended in any way; a cancelled or failed run returns true
// with succeeded set to false.
bool CAbstractTranscodeItem::IsTranscoded(bool& succeeded) const
{
    succeeded = m_status == TranscodeSucceeded;
    return m_status != TranscodeNotStarted;
}

int CAbstractTranscodeItem::GetLUTName(std::wstring& out) const
{
    // The qualifier is needed because the member of the same name hides the free function. A null
    // LUT is never passed to it.
    return m_info.lut && Quaymark::GetLUTName(m_info.lut, out) ? 2 : 4;
}

// Gives 1.0 when the preset, its format or a non-zero denominator is missing, so the result is
// never a division by zero. 30000/1001 gives about 29.97.
double CAbstractTranscodeItem::GetFrameRate() const
{
    boost::shared_ptr<QZOutputPreset> preset;
    GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset);
    const tagOutputVideoFormat* format = preset ? preset->GetVideoFormatEntry() : nullptr;
    if (!format || format->rateDenominator == 0)
        return 1.0;
    return static_cast<double>(format->rateNumerator) / format->rateDenominator;
}

// False means that nothing changed, either because the name is the same or because it was refused.
bool CAbstractTranscodeItem::SetClipName(const std::wstring& name)
{
    if (name == RecordText(m_info.clipName))
        return false;
    // A name that does not fit the record, or that no clip may have, is refused
    // rather than cut.
    return IsValidClipName(name) && CopyRecordText(name, m_info.clipName);
}

bool CAbstractTranscodeItem::SetOutputPath(const std::wstring& path)
{
    // c_str() would end at an embedded null, and a shorter path than the one given would be
    // stored.
    if (path.find(L'\0') != std::wstring::npos)
        return false;
    wchar_t full[kTranscodeTextSize] = {};
    if (!_wfullpath(full, path.c_str(), kTranscodeTextSize))
        return false;
    const std::wstring text = RecordText(full);
    // Both sides are full paths here, so a relative spelling of the path already held counts as no
    // change.
    if (text == RecordText(m_info.outputPath))
        return false;
    return CopyRecordText(text, m_info.outputPath);
}

bool CAbstractTranscodeItem::SetBurnInPreset(const GUID& preset)
{
    m_info.burnInPreset = preset;
    return true;
}

// Only the film type inside the key number changes; its other fields are written back as read.
// Without a key number there is nothing to change, and the result is false.
bool CAbstractTranscodeItem::SetFilmType(int filmType)
{
    tagEDGECODE start{};
    if (!GetPropertyValueAs(QZPropertyDictionary::wsKNStart, start) || start.filmType == filmType)
        return false;
    start.filmType = static_cast<EDGECODE_FILM_TYPE>(filmType);
    return SetPropertyValue(QZPropertyDictionary::wsKNStart, QZVariant(start), QZProperty::OriginUnset, false);
}

bool CAbstractTranscodeItem::SetStereoMode(int mode)
{
    if (mode == m_info.stereoMode)
        return false;
    m_info.stereoMode = mode;
    return true;
}

bool CAbstractTranscodeItem::SetLUT(ILUT* lut)
{
    m_info.lut = lut;
    return true;
}

// The four load and save calls differ only in the batch flag and the LUT file path, which a
// project save leaves empty.
bool CAbstractTranscodeItem::LoadFromBatch(boost::shared_ptr<QZDomElement> element, std::wstring& error)
{
    return Load(element, true, error);
}

bool CAbstractTranscodeItem::SaveToBatch(boost::shared_ptr<QZDomElement> element, const std::wstring& lutFilePath,
                                         std::wstring& error)
{
    return Save(element, true, lutFilePath, error);
}

bool CAbstractTranscodeItem::LoadFromProject(boost::shared_ptr<QZDomElement> element, std::wstring& error)
{
    return Load(element, false, error);
}

bool CAbstractTranscodeItem::SaveToProject(boost::shared_ptr<QZDomElement> element, std::wstring& error)
{
    return Save(element, false, std::wstring(), error);
}

// The properties hold the current project, tape name and start times, so the record's copies may
// be stale until this call. The pointer leads into the item itself: it is valid only while the
// item lives, and later setters write through to the same record.
tagTranscodeInfo* CAbstractTranscodeItem::GetTranscodeInfo()
{
    CopyPropertyText(*this, QZPropertyDictionary::wsProject, m_info.project);
    CopyPropertyText(*this, QZPropertyDictionary::wsTapeName, m_info.tapeName);
    m_info.startTC = GetStartAtPresetRate();
    GetPropertyValueAs(QZPropertyDictionary::wsKNStart, m_info.knStart);

    if (m_info.outputPath[0] != L'\0') {
        boost::shared_ptr<QZOutputPreset> preset;
        GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset);
        const tagPresetTableEntry* fileType = preset ? preset->GetVideoFileTypeEntry() : nullptr;
        wchar_t drive[_MAX_DRIVE] = {};
        wchar_t folder[_MAX_DIR] = {};
        wchar_t name[_MAX_FNAME] = {};
        // A path that names a folder ("/") takes no file type: it is refused as one.
        if (fileType &&
            _wsplitpath_s(m_info.outputPath, drive, _MAX_DRIVE, folder, _MAX_DIR, name, _MAX_FNAME, nullptr, 0) == 0 &&
            name[0] != L'\0') {
            // The old extension was dropped by the split, and the file type's name is appended as
            // it stands, so it has to bring its own dot. With ".new", C:\out\a.old becomes
            // C:\out\a.new, and a second call gives the same path again.
            const std::wstring path = std::wstring(drive) + folder + name + fileType->name;
            // A path that would outgrow the record keeps its old form.
            CopyRecordText(path, m_info.outputPath);
        }
    }
    return &m_info;
}

// Keeps the clip's present name if no other item has it; the group's name is used only when the
// clip has none or a number is needed. For group "A001", with other items named "A001" and
// "A0011", the name goes from "A001" through "A0011" to "A0012".
void CAbstractTranscodeItem::MakeUniqueName(const std::wstring& groupName,
                                            const std::list<boost::shared_ptr<QZTranscode>>& groupItems)
{
    std::wstring base = groupName;
    if (base.empty() || base == L"<>")
        base = L"ClipName";
    else if (base.back() == L'.')
        base.pop_back();
    std::wstring name = RecordText(m_info.clipName);
    if (name.empty())
        name = base;

    int counter = 0;
    for (bool matched = true; matched;) {
        matched = false;
        for (const auto& item : groupItems) {
            std::wstring other;
            if (item && item.get() != this && item->GetClipName(other) == 2 && other == name) {
                // The search starts over after each new name, because an item already passed may
                // hold it. The counter only grows and the list is finite, so the loop ends.
                name = base + std::to_wstring(++counter);
                matched = true;
                break;
            }
        }
    }
    // A name that outgrows the record keeps the one held.
    CopyRecordText(name, m_info.clipName);

    if (m_info.outputPath[0] == L'\0')
        return;
    boost::shared_ptr<QZOutputPreset> preset;
    GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset);
    const tagPresetTableEntry* fileType = preset ? preset->GetVideoFileTypeEntry() : nullptr;
    wchar_t drive[_MAX_DRIVE] = {};
    wchar_t folder[_MAX_DIR] = {};
    // Uses the name read back from the record, so the file matches the clip even when the new name
    // was not taken. The folder stays as it was.
    if (fileType && _wsplitpath_s(m_info.outputPath, drive, _MAX_DRIVE, folder, _MAX_DIR, nullptr, 0, nullptr, 0) == 0)
        CopyRecordText(std::wstring(drive) + folder + RecordText(m_info.clipName) + fileType->name, m_info.outputPath);
}

bool CAbstractTranscodeItem::Clone(boost::shared_ptr<QZTranscode>&)
{
    return false;
}

void* CAbstractTranscodeItem::Preview(unsigned int, QZReadImageCallback*)
{
    return nullptr;
}

// The base class has no run of its own: it reports a failure and leaves the status untouched.
int CAbstractTranscodeItem::Transcode(bool, CTaskProgress*)
{
    return TranscodeFailed;
}

void CAbstractTranscodeItem::GetSourceSize(int& width, int& height) const
{
    width = m_info.width;
    height = m_info.height;
}

// E_ABORT counts as a cancellation and other negative codes as failures; both leave the
// permissions alone, so the settings can still be edited. Any non-negative code is a success,
// S_FALSE included.
void CAbstractTranscodeItem::SetResult(HRESULT result)
{
    if (result < 0) {
        m_status = result == E_ABORT ? TranscodeCancelled : TranscodeFailed;
        return;
    }
    m_status = TranscodeSucceeded;
    SetPermissionsTo(QZProperty::PermissionReadOnly);
}

void CAbstractTranscodeItem::FillPreviewInfo(tagPreviewInfo& out) const
{
    // What is not filled in below reads as 0: without a preset, for example, the output size stays
    // 0 by 0.
    std::memset(&out, 0, sizeof out);
    GetBurnInPreset(out.burnInPreset);
    out.startTC = GetStartAtPresetRate();
    CopyPropertyText(*this, QZPropertyDictionary::wsTapeName, out.tapeName);
    out.hasKeyNumber = GetPropertyValueAs(QZPropertyDictionary::wsKNStart, out.knStart);
    out.lut = GetLUT();
    GetSourceSize(out.sourceWidth, out.sourceHeight);
    boost::shared_ptr<QZOutputPreset> preset;
    GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset);
    if (preset) {
        if (const tagOutputVideoFormat* format = preset->GetVideoFormatEntry()) {
            out.outputWidth = format->width;
            out.outputHeight = format->height;
        }
        out.conversion = preset->GetConversion();
    }
    int mode = 0;
    GetStereoMode(mode);
    out.stereoMode = mode;
    CopyPropertyText(*this, QZPropertyDictionary::wsEye, out.eye);
    CopyPropertyText(*this, QZPropertyDictionary::wsProject, out.project);
    CopyPropertyText(*this, QZPropertyDictionary::wsScene, out.scene);
    CopyPropertyText(*this, QZPropertyDictionary::wsComment, out.comment);
}

// ---------------------------------------------------------------------------
// The item of a single-eye clip.

CTranscodeItem::CTranscodeItem(CMediaGroup* group) : m_group(group)
{
}

CTranscodeItem::CTranscodeItem(const CTranscodeItem& other) = default;

CTranscodeItem::~CTranscodeItem() = default;

std::wstring CTranscodeItem::GetGroupName() const
{
    // Without a group the item answers as an empty clip: no name, 0 frames, 0 channels and no
    // project.
    return m_group ? m_group->GetName() : std::wstring();
}

int CTranscodeItem::GetFrameCount() const
{
    return m_group ? static_cast<int>(m_group->GetFrameCount()) : 0;
}

int CTranscodeItem::GetAudioChannelCount() const
{
    return m_group ? m_group->GetAudioChannelCount() : 0;
}

QZProject* CTranscodeItem::GetProject() const
{
    return m_group ? m_group->GetProject() : nullptr;
}

QZAbstractGroup* CTranscodeItem::GetGroup() const
{
    return m_group;
}

// ---------------------------------------------------------------------------
// The item of a stereo pair: its clip-level answers come from the pair.

CStereoTranscodeItem::CStereoTranscodeItem(CStereoGroup* group) : m_group(group)
{
}

CStereoTranscodeItem::CStereoTranscodeItem(const CStereoTranscodeItem& other) = default;

CStereoTranscodeItem::~CStereoTranscodeItem() = default;

std::wstring CStereoTranscodeItem::GetGroupName() const
{
    return m_group ? m_group->GetName() : std::wstring();
}

int CStereoTranscodeItem::GetFrameCount() const
{
    return m_group ? static_cast<int>(m_group->GetFrameCount()) : 0;
}

int CStereoTranscodeItem::GetAudioChannelCount() const
{
    return m_group ? m_group->GetAudioChannelCount() : 0;
}

QZProject* CStereoTranscodeItem::GetProject() const
{
    return m_group ? m_group->GetProject() : nullptr;
}

QZAbstractGroup* CStereoTranscodeItem::GetGroup() const
{
    return m_group;
}

// The pair's source file gives the size when it is known; otherwise the record's width and height
// are used.
void CStereoTranscodeItem::GetSourceSize(int& width, int& height) const
{
    const CSourceFileInfo* info = m_group ? m_group->GetSourceFileInfo() : nullptr;
    if (!info) {
        CAbstractTranscodeItem::GetSourceSize(width, height);
        return;
    }
    width = info->m_nWidth;
    height = info->m_nHeight;
}

bool CStereoTranscodeItem::Load(boost::shared_ptr<QZDomElement> element, bool batch, std::wstring& error)
{
    if (!CAbstractTranscodeItem::Load(element, batch, error))
        return false;
    // Mode 0 means no stereo, which a pair cannot have. The check needs the loaded mode, so on
    // this failure the item already holds the values that were read.
    if (m_info.stereoMode == 0) {
        error = L"Invalid StereoMode";
        return false;
    }
    return true;
}

} // namespace Quaymark
