/*
 * Clips made from source files: each one keeps what was read from its file's header, the files
 * gathered under it and a set of named properties. A clip starts in one of three ways: with preset
 * property definitions only, as a full clip whose tape name, start and stream flag are worked out
 * from the file, or as a bare gathering that gets just its names and its kind. The stream flag set
 * at construction later decides how frames are counted, and the end time and video details build
 * on that count. Getters for optional values answer with a status that separates no value, a value
 * of the clip's own kind and a value of another kind.
 */
#include <quaymark/library_settings.h>

#include <platform/file.h>

#include <quaymark/media_group.h>
#include <quaymark/output_preset.h>
#include <quaymark/source_info_reader.h>

#include "properties/property_text.h"
#include "text_compare.h"
#include "transcode/transcode_item_support.h"

#include <corbel/generic_objects.h>
#include <corbel/parser_interfaces.h>
#include <tessel/edgecode.h>

#include <kestral/time_value.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>

namespace Quaymark {
namespace {

// Tape names taken from a folder or a file are cut to one less than this, 259 characters.
constexpr std::size_t kTapeNameRoom = 260;
constexpr int kEdgeHeaderRoom = 260;

// Index of the first character after the last separator, or 0 when the path has none, so the whole
// path is then the name.
std::size_t NameStartOf(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(platform::kPathSeparator);
    return separator == std::wstring::npos ? 0 : separator + 1;
}

// The extension keeps its dot, which is why comparisons elsewhere use ".dpx" and not "dpx". A dot
// before the name belongs to a folder: with '/' as separator, "v1.2/shot" has its name at 5 and
// its last dot at 2, so the result is empty.
std::wstring ExtensionOf(const std::wstring& path)
{
    const std::size_t start = NameStartOf(path);
    const std::size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos || dot < start ? std::wstring() : path.substr(dot);
}

// The properties every clip holds, and those a clip read from a project holds
// beside them for what its file gives.
const std::wstring* const kCommonProperties[] = {
    &QZPropertyDictionary::wsComment, &QZPropertyDictionary::wsScene,   &QZPropertyDictionary::wsEye,
    &QZPropertyDictionary::wsProject, &QZPropertyDictionary::wsKNStart, &QZPropertyDictionary::wsTCStart,
    &QZPropertyDictionary::wsOutputPreset};
const std::wstring* const kLoadedFileProperties[] = {
    &QZPropertyDictionary::wsTapeName, &QZPropertyDictionary::wsEdgeTC, &QZPropertyDictionary::wsSrcBitsPerChannel,
    &QZPropertyDictionary::wsIsSrcStream};

// The properties a clip read from a project starts with, each as the dictionary
// defines it: looked up once, and copied to each of the thousands of clips a
// project may hold.
class LoadedClipStart : public QZPropertySet {
public:
    LoadedClipStart()
    {
        for (const std::wstring* name : kCommonProperties)
            _AddPropertyFromDefinition(*name);
        for (const std::wstring* name : kLoadedFileProperties)
            _AddPropertyFromDefinition(*name);
    }
};

} // namespace

// Tells whether one file holds all the frames of a clip. Where no parser is found or one cannot be
// made, the answer is false and is not remembered, so the next call tries again.
bool IsSourceStream(const std::wstring& path)
{
    GUID clsid{};
    if (FAILED(FindParserForFile(path.c_str(), &clsid)))
        return false;
    // What a parser can do belongs to its class, so each class is asked once: a
    // scan or a project of many clips would otherwise make a parser for every clip.
    static std::mutex lock;
    static std::map<GUID, bool> streamClasses;
    {
        // The lock is let go before the parser is made, so a slow parser does not hold up other
        // threads. Two threads may then both ask about a new class; emplace keeps the first
        // answer.
        std::lock_guard hold(lock);
        if (const auto known = streamClasses.find(clsid); known != streamClasses.end())
            return known->second;
    }
    platform::ComPtr<IKQMediaFileParser> parser;
    if (FAILED(KQCoCreateInstance(clsid, IID_IKQMediaFileParser, parser.put_void())) || !parser)
        return false;
    ULONG capabilities = 0;
    bool stream = false;
    // Pictures are asked about first; sound counts only if that call fails or reports no
    // capabilities at all. A parser that has pictures but no stream flag therefore stays false,
    // whatever its sound can do.
    if (SUCCEEDED(parser->GetCapabilities(1, KQ_STREAM_IMAGE, &capabilities)) && capabilities != 0) {
        stream = (capabilities & KQ_CAPS_STREAM_FILE) != 0;
    } else {
        // A parser without pictures reads sound: one file holds all of the clip's sample frames.
        capabilities = 0;
        stream = SUCCEEDED(parser->GetCapabilities(1, KQ_STREAM_AUDIO, &capabilities)) &&
                 (capabilities & KQ_CAPS_STREAM_FILE) != 0;
    }
    std::lock_guard hold(lock);
    streamClasses.emplace(clsid, stream);
    return stream;
}

// The shared start is built on the first call and its values are copied into each clip after that.
// No path or file information is taken here, so name, folder and extension are not filled in.
CMediaGroup::CMediaGroup(CProject* project, const GroupCriteria& criteria) : m_criteria(criteria), m_project(project)
{
    static const LoadedClipStart start;
    TakeValuesFrom(start);
}

// The delegated constructor runs first and fills folder, name, extension and kind, which the tape
// name below depends on.
CMediaGroup::CMediaGroup(CProject* project, const std::wstring& path, const CSourceFileInfo& info,
                         const GroupCriteria& criteria)
    : CMediaGroup(project, path, info, criteria, Gathering{})
{
    // The folder that holds the file names the tape until the user says otherwise.
    // A movie or sound file without timecode is a source of its own: the folder
    // would give every such file of it one tape at one start, so its name names it.
    std::wstring folder = m_folder.substr(0, kTapeNameRoom - 1);
    const std::size_t last = folder.find_last_of(platform::kPathSeparator);
    // More than one frame in a single file marks a movie or sound file. An .r3d file is left out
    // of this, so it takes its tape name from the folder like a file of a sequence.
    const bool fileOfItsOwn = info.m_nFrameCount > 1 && !EqualIgnoringCase(m_extension, L".r3d");
    if (!(info.m_nStartKinds & TAPE_SRC) && fileOfItsOwn && !m_name.empty()) {
        SetPropertyValue(QZPropertyDictionary::wsTapeName, m_name.substr(0, kTapeNameRoom - 1), true);
    } else if (last != std::wstring::npos) {
        // The folder text ends with a separator, which has to go before the last folder name can
        // be found: "/reels/A001/" becomes "/reels/A001", and the text after the separator at 6 is
        // "A001". With no earlier separator, no tape name is set.
        folder.resize(last);
        const std::size_t previous = folder.find_last_of(platform::kPathSeparator);
        if (previous != std::wstring::npos)
            SetPropertyValue(QZPropertyDictionary::wsTapeName, folder.substr(previous + 1), true);
    }
    SetPropertyValue(QZPropertyDictionary::wsSrcBitsPerChannel, static_cast<int>(info.m_nBitsPerComponent), true);
    SetPropertyValue(QZPropertyDictionary::wsEdgeTC, info.GetStartTime(), true);
    SetReadOnlyValue(QZPropertyDictionary::wsIsSrcStream, IsSourceStream(path));
    AddCommonProperties();
}

// Fills in names and kind only and defines no properties; the full constructor adds those
// afterwards.
CMediaGroup::CMediaGroup(CProject* project, const std::wstring& path, const CSourceFileInfo& info,
                         const GroupCriteria& criteria, Gathering)
    : m_info(info), m_criteria(criteria), m_project(project)
{
    m_extension = ExtensionOf(path);
    m_folder = path.substr(0, NameStartOf(path));
    m_name = info.m_wsName;

    E_SOURCE_TYPE criterion = UNKNOWN_SRC;
    bool found = false;
    // The criteria are tried in their own order and the first that fits the file gives the kind.
    // With tape, film, file as the order, a file whose start kinds hold only film becomes
    // FILM_SRC. FILE_SRC fits every file, so criteria listed after it are not reached.
    for (bool more = m_criteria.GetFirstValidCriteria(criterion); more && !found;
         more = m_criteria.GetNextCriteria(criterion, criterion)) {
        if (criterion == TAPE_SRC && (info.m_nStartKinds & TAPE_SRC))
            found = true;
        else if (criterion == FILM_SRC && (info.m_nStartKinds & FILM_SRC))
            found = true;
        else if (criterion == FILE_SRC)
            found = true;
        if (found)
            m_kind = criterion;
    }
    // Criteria that are empty or do not fit still leave the clip with a definite kind.
    if (!found)
        m_kind = FILE_SRC;
}

MediaGroupPtr CMediaGroup::NewGathering(CProject* project, const std::wstring& path, const CSourceFileInfo& info,
                                        const GroupCriteria& criteria)
{
    return boost::make_shared<CMediaGroup>(project, path, info, criteria, Gathering{});
}

CMediaGroup::~CMediaGroup() = default;

// Sets a value that stays read-only to others. The property is defined first if the clip lacks it,
// opened for this one assignment and then closed, so the three steps must keep their order.
void CMediaGroup::SetReadOnlyValue(const std::wstring& name, const QZVariant& value)
{
    QZProperty::Permission permission = QZProperty::PermissionNone;
    if (!GetPropertyPermission(name, permission))
        _AddPropertyFromDefinition(name);
    SetPropertyPermission(name, QZProperty::PermissionReadWrite);
    SetPropertyValue(name, value, false);
    SetPropertyPermission(name, QZProperty::PermissionReadOnly);
}

void CMediaGroup::AddCommonProperties()
{
    for (const std::wstring* name : kCommonProperties)
        _AddPropertyFromDefinition(*name);
}

void CMediaGroup::GetVideoInfo(tagVideoInfo& info) const
{
    info.kinds = static_cast<std::int32_t>(m_info.m_nStartKinds);
    info.filmType = m_info.m_EdgeCode.filmType;
    // A numerator of -1 marks a file without a rate. It is reported as 24/1, so callers get a
    // usable fraction.
    const bool noRate = m_info.m_nRateNumerator == -1;
    info.rateNumerator = noRate ? 24 : m_info.m_nRateNumerator;
    info.rateDenominator = noRate ? 1 : m_info.m_nRateDenominator;
    info.width = m_info.m_nWidth;
    info.height = m_info.m_nHeight;
    info.frameCount = static_cast<std::int32_t>(GetFrameCount());
}

// A stream counts the frames its header gives; otherwise each gathered file is one frame. One
// movie of 240 frames and a sequence of 240 files both give 240.
unsigned int CMediaGroup::GetFrameCount() const
{
    bool stream = false;
    GetPropertyValueAs(QZPropertyDictionary::wsIsSrcStream, stream);
    return stream ? static_cast<unsigned int>(m_info.m_nFrameCount) : static_cast<unsigned int>(m_files.size());
}

bool CMediaGroup::CanApplyLUT() const
{
    return EqualIgnoringCase(m_extension, L".dpx") || EqualIgnoringCase(m_extension, L".cin");
}

// Paths are added after whatever the list already holds, and the result tells whether the list has
// entries afterwards.
bool CMediaGroup::GetDuplicatedFiles(std::list<std::wstring>& paths) const
{
    for (const auto& file : m_duplicates)
        paths.push_back(file->GetFullPath());
    return !paths.empty();
}

// Makes the clip's name unique within the set and records it there. If "shot" and "shot_2" are
// taken, the clip becomes "shot_3"; each try starts again from the unchanged name, so suffixes do
// not pile up.
void CMediaGroup::TakeNameOfItsOwn(std::set<std::wstring>& taken)
{
    if (taken.insert(m_name).second)
        return;
    for (unsigned number = 2;; ++number) {
        std::wstring name = m_name + L"_" + std::to_wstring(number);
        if (taken.insert(name).second) {
            m_name = std::move(name);
            return;
        }
    }
}

bool CMediaGroup::GetFileInfos(bool withDuplicates, std::list<CFileInfo>& infos) const
{
    for (const auto& file : m_files)
        infos.emplace_back(file->GetFullPath(), file->GetSourceFileInfo()->GetStartDescription(), false);
    if (withDuplicates)
        for (const auto& file : m_duplicates)
            infos.emplace_back(file->GetFullPath(), file->GetSourceFileInfo()->GetStartDescription(), true);
    return !infos.empty();
}

bool CMediaGroup::GetStartDescriptions(std::list<std::wstring>& descriptions) const
{
    for (const auto& file : m_files)
        descriptions.push_back(file->GetSourceFileInfo()->GetStartDescription());
    return !descriptions.empty();
}

int CMediaGroup::GetEdgeCodeHeader(std::wstring& header) const
{
    header.clear();
    m_info.GetEdgeCodeHeader(header);
    if (header.empty())
        return ValueNone;
    // A header that exists on a clip grouped by tape or file is still returned, but marked as not
    // being of the clip's kind.
    return m_kind == FILM_SRC ? ValueOfKind : ValueOther;
}

int CMediaGroup::GetBurnInPresetID(GUID& id) const
{
    // An all-zero id means that no preset is chosen; the caller's id is then left untouched.
    if (m_burnInPreset == GUID{})
        return ValueNone;
    id = m_burnInPreset;
    return ValueOfKind;
}

// Returns true only when the id changes, so a caller can tell whether there is anything to update.
// Passing an all-zero id removes the choice.
bool CMediaGroup::SetBurnInPresetID(const GUID& id)
{
    if (id == m_burnInPreset)
        return false;
    m_burnInPreset = id;
    return true;
}

int CMediaGroup::GetEndTime(tagKQTIME& time) const
{
    if (!(m_info.m_nStartKinds & TAPE_SRC))
        return ValueNone;
    boost::shared_ptr<QZOutputPreset> preset;
    GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset);
    const tagKQTIME start = StartAtPresetRate(*this);
    const unsigned int frames = GetFrameCountAtRateOf(preset);
    CKQTime end(start);
    // The end is the last frame itself, not the one after it: 24 frames from 01:00:00:00 at 24
    // frames per second end at 01:00:00:23. A clip with no frames ends at its start.
    AdvanceByFrames(end, frames > 0 ? static_cast<int>(frames - 1) : 0);
    time = end;
    return m_kind == TAPE_SRC ? ValueOfKind : ValueOther;
}

bool CMediaGroup::HasPicture() const
{
    return m_info.m_nWidth > 0 && m_info.m_nHeight > 0;
}

unsigned int CMediaGroup::GetFrameCountAtRateOf(const boost::shared_ptr<QZOutputPreset>& preset) const
{
    unsigned int frames = GetFrameCount();
    // A sound clip counts its own sample frames: its length is that many of the
    // preset's frames, the last one begun counted whole.
    const tagOutputVideoFormat* format = preset ? preset->GetVideoFormatEntry() : nullptr;
    // Each rate part must be positive, which also keeps the divisions below from dividing by zero.
    // If one is not, the clip's own count is returned unconverted.
    if (!HasPicture() && format && format->rateNumerator > 0 && format->rateDenominator > 0 &&
        m_info.m_nRateNumerator > 0 && m_info.m_nRateDenominator > 0) {
        const double seconds = static_cast<double>(frames) * m_info.m_nRateDenominator / m_info.m_nRateNumerator;
        // At 48000 sample frames per second and a preset of 24/1, 96000 sample frames give exactly
        // 48 frames and 96001 give 49. The small subtraction keeps a rounding error just above a
        // whole number from adding a frame.
        frames = static_cast<unsigned int>(std::ceil(seconds * format->rateNumerator / format->rateDenominator - 1e-9));
    }
    return frames;
}

void CMediaGroup::GetAudioFormat(std::int32_t& size, const std::uint8_t*& format) const
{
    size = m_info.GetAudioStreamFormatSize();
    format = m_info.GetAudioStreamFormat();
}

void CMediaGroup::SetFrameRate(std::int32_t numerator, std::int32_t denominator)
{
    // A zero denominator leaves the old rate in place. The cast comes before the division so that
    // 30000/1001 keeps its fraction.
    if (denominator != 0)
        m_info.SetFrameRate(static_cast<double>(numerator) / denominator);
}

bool CMediaGroup::IsSameStream(const CMediaGroup& other) const
{
    // Clips without a stream id never count as the same stream, not even as each other.
    return !other.m_info.m_wsStreamId.empty() && other.m_info.m_wsStreamId == m_info.m_wsStreamId;
}

} // namespace Quaymark
