// The clip as one "Group" element of the project file, its file list in the
// batch-transcode file, and the declarations both schemas carry for it.
#include <quaymark/burnin_manager.h>
#include <quaymark/burnin_preset.h>
#include <quaymark/library_settings.h>
#include <quaymark/media_group.h>
#include <quaymark/name_helpers.h>
#include <quaymark/name_tables.h>
#include <quaymark/output_preset.h>
#include <quaymark/project.h>
#include <quaymark/red_defaults.h>
#include <quaymark/transcode_item.h>
#include <quaymark/xsd_helpers.h>

#include "groups/group_xml_parts.h"
#include "value_domains.h"
#include "xml_support.h"
#include "xml_tags.h"

#include <kestral/time_value.h>
#include <platform/file.h>
#include <tessel/edgecode.h>

#include <climits>
#include <cwctype>

namespace Quaymark {
namespace {

using Tovaline::QZDomElement;
using ElementPtr = boost::shared_ptr<QZDomElement>;

// Counted in wchar_t, not bytes: Save uses it both as the size of its key number buffer and as the
// room it reports to GetStringEx, so the two cannot drift apart.
constexpr int kKeyNumberRoom = 40;

// Takes its argument by value and changes that copy, so the caller's text keeps its case. Folding
// goes one wchar_t at a time through the C locale, which is enough for the plain ASCII extension
// compared below.
std::wstring LowerCase(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The extension must carry its dot, as ExtensionOfPath returns it: ".R3D" and ".r3d" match, "r3d"
// does not. Save and Load both ask this before they touch the RED values, so those elements are
// written and read for the same clips.
bool IsR3DExtension(const std::wstring& extension)
{
    return LowerCase(extension) == L".r3d";
}

// The RED decode values with the library's default for each one a clip cannot give.
struct RedValue {
    // Tag and property are held by address, so building the table does not read the strings
    // themselves; they are read when Save or Load walks it.
    const std::wstring* tag;
    const std::wstring* property;
    // Fills the value from the library and tells whether the library gave one.
    bool (*fallback)(int&);
};

// A RED default as the int the clip's element holds.
template <typename Value, bool (*Get)(Value&)>
bool RedDefaultAsInt(int& out)
{
    // Zeroed first because out is set even when Get fails: a getter that leaves its argument alone
    // then yields 0 rather than an indeterminate number. Save ignores the returned flag and relies
    // on this.
    Value value{};
    const bool ok = Get(value);
    out = static_cast<int>(value);
    return ok;
}

// Save writes the elements in the order of this table, and DeclareXSD lists the same five tags in
// the same order for its sequence. A new row, or a change of order, has to be made in both places.
const RedValue kRedValues[] = {
    {&tags::kChroma, &QZPropertyDictionary::wsChroma, RedDefaultAsInt<unsigned int, RedGetDefaultChroma>},
    {&tags::kDebayer, &QZPropertyDictionary::wsDebayer, RedDefaultAsInt<unsigned int, RedGetDefaultDebayer>},
    {&tags::kOLPF, &QZPropertyDictionary::wsOLPF, RedDefaultAsInt<unsigned int, RedGetDefaultOLPF>},
    {&tags::kISO, &QZPropertyDictionary::wsISO, RedDefaultAsInt<unsigned long, RedGetDefaultIso>},
    {&tags::kResolution, &QZPropertyDictionary::wsRedResolution,
     RedDefaultAsInt<unsigned int, RedGetDefaultResolution>},
};

// Of the rates a file can store, only the NTSC approximations are rewritten as
// their exact ratios; every other stored ratio (12.5 as 25/2) is kept as it is.
void RestoreFrameRate(CSourceFileInfo& info, std::int32_t numerator, std::int32_t denominator)
{
    // The pair -1 over 1 marks a rate the source did not give. It is put back untouched, since
    // dividing it would turn the mark into a rate of -1.
    if (numerator == -1 && denominator == 1) {
        info.m_nRateNumerator = -1;
        info.m_nRateDenominator = 1;
        return;
    }
    // Load lets a denominator of 0 through, so the division is guarded: 24 over 0 becomes a rate
    // of 0.0, as does 0 over 1.
    if (numerator <= 0 || denominator <= 0) {
        info.SetFrameRate(denominator != 0 ? static_cast<double>(numerator) / denominator : 0.0);
        return;
    }
    const double rate = static_cast<double>(numerator) / denominator;
    // Each window is half open and narrow enough to leave out the whole rates beside it. A stored
    // 2997/100 gives 29.97 and falls in the second window, so SetFrameRate picks the ratio; 30/1
    // and 25/2 fall in none and keep their stored numbers.
    const bool ntsc = (rate >= 23.97 && rate < 23.98) || (rate >= 29.96 && rate < 29.98) || (rate >= 59.93 && rate < 59.95);
    if (ntsc) {
        info.SetFrameRate(rate);
        return;
    }
    info.m_nRateNumerator = numerator;
    info.m_nRateDenominator = denominator;
}

// The list element is attached to the parent before it is filled, so a failure part way leaves a
// shortened list in the document and the caller has to give up the save. An empty vector still
// produces the element, which is why Save tests m_duplicates before calling.
bool AppendFileList(QZDomElement& parent, const std::wstring& tag, const std::vector<MediaFilePtr>& files)
{
    ElementPtr list = parent.CreateElement(tag);
    if (!list || !parent.AppendChild(list))
        return false;
    for (const MediaFilePtr& file : files)
        if (!list->AppendChildElement(tags::kFile, file->GetFullPath()))
            return false;
    return true;
}

// Each "File" child of list becomes a file of its own path; false at the first
// child that is not a readable "File".
bool ReadFiles(const QZDomElement& list, std::vector<MediaFilePtr>& files, std::wstring& errorText)
{
    // One list of the children for the whole walk: asking the element for child
    // i each time makes the list afresh, which takes the time of the list.
    const boost::shared_ptr<Tovaline::QZDomNodeList> children = list.ChildNodes();
    // A missing child list counts as zero children and the walk succeeds without adding anything.
    // LoadFileList, which needs at least one file, therefore checks the count itself before
    // calling.
    const unsigned int count = children ? children->Count() : 0;
    // Files are added behind those already in the vector, never in place of them, so the room
    // asked for is the old size plus the new children.
    files.reserve(files.size() + count);
    for (unsigned int i = 0; i < count; ++i) {
        const boost::shared_ptr<Tovaline::QZDomNode> child = children->At(static_cast<int>(i));
        std::wstring path;
        // The tests run left to right: the name and value are asked only of a child that exists.
        // Files read before the offending child stay in the vector, so a false result means the
        // list is incomplete.
        if (!child || child->NodeName() != tags::kFile || !child->Value(path)) {
            errorText = L"Something wrong with <" + tags::kFile + L">";
            return false;
        }
        path = platform::PosixPathOf(path);
        files.push_back(boost::shared_ptr<CQZMediaFile>(new CQZMediaFile(nullptr, path.c_str(), nullptr)));
    }
    return true;
}

// Returns the extension with its dot, or an empty string if the file name has none.
std::wstring ExtensionOfPath(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(platform::kPathSeparator);
    const std::size_t start = separator == std::wstring::npos ? 0 : separator + 1;
    // The last dot may belong to a folder, so it counts only from the start of the file name on.
    // With "/" as the separator, "/a.b/clip" has its name at 5 and its dot at 2, giving an empty
    // result; "/a/clip.r3d" gives ".r3d".
    const std::size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos || dot < start ? std::wstring() : path.substr(dot);
}

// Declares a string element through the shared map and, for an optional one, relaxes the reference
// placed in this sequence. Without that the schema default applies, which is exactly one
// occurrence.
bool DeclareString(const std::wstring& tag, const ElementPtr& sequence, QZXSDElementMap& map, std::wstring& error,
                   bool optional)
{
    ElementPtr reference;
    if (!AddXSDElement(tag, tags::kXsString, sequence, reference, map, error))
        return false;
    if (optional)
        reference->SetMinOccurs(L"0");
    return true;
}

// Joins the names behind the lead: "Modes: " with A and B gives "Modes: [A,B]". With no names the
// lead comes back alone, without brackets.
std::wstring NamesComment(const std::wstring& lead, const std::vector<std::wstring>& names)
{
    if (names.empty())
        return lead;
    std::wstring text = lead + L"[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += L",";
        text += names[i];
    }
    return text + L"]";
}

} // namespace

// Children are written in the order DeclareXSD declares them, so an element added or moved here
// has to be added or moved there too. Any failure returns false at once and leaves the partly
// filled group attached to the parent. Only the output preset and transcode steps are given
// errorText; a failure elsewhere leaves it as the caller passed it.
bool CMediaGroup::Save(const ElementPtr& parent, std::wstring& errorText) const
{
    if (!HasDocument(parent))
        return false;
    ElementPtr group = parent->CreateElement(tags::kGroup);
    if (!group || !parent->AppendChild(group))
        return false;
    QZDomElement& g = *group;
    // Each step is guarded by the result so far, so after the first failure nothing more is
    // appended and one test at the end covers the whole run.
    bool ok = g.AppendChildElement(tags::kVersion, tags::kGroupVersionText);
    ok = ok && g.AppendChildElement(tags::kGroupID, static_cast<int>(m_groupId));
    ok = ok && g.AppendChildElement(tags::kName, m_name);
    ok = ok && g.AppendChildElement(tags::kType, SourceKindToString(m_kind));
    ok = ok && g.AppendChildElement(tags::kFrames, GetFrameCount());
    ok = ok && g.AppendChildElement(tags::kWidth, static_cast<int>(m_info.m_nWidth));
    ok = ok && g.AppendChildElement(tags::kHeight, static_cast<int>(m_info.m_nHeight));
    ok = ok && g.AppendChildElement(tags::kPixelRatio, m_info.m_dPixelAspect, kPixelRatioDecimals);
    ok = ok && g.AppendChildElement(tags::kHasMetadata, m_info.m_bHasMetadata);
    ok = ok && g.AppendChildElement(tags::kAudioChannelCount, static_cast<unsigned int>(m_info.m_nAudioChannels));
    ok = ok && g.AppendChildElement(tags::kBaseName, m_info.m_wsName);
    ok = ok && g.AppendChildElement(tags::kFolder, m_folder);
    ok = ok && g.AppendChildElement(tags::kExtension, m_extension);
    ok = ok && g.AppendChildElement(tags::kFrameRateNum, static_cast<int>(m_info.m_nRateNumerator));
    ok = ok && g.AppendChildElement(tags::kFrameRateDen, static_cast<int>(m_info.m_nRateDenominator));
    // Load requires this element, so it is written even for a clip without the property. The value
    // is set back to 0 in that case, whatever the failed read left in it.
    int bits = 0;
    if (!GetPropertyValueAs(QZPropertyDictionary::wsSrcBitsPerChannel, bits))
        bits = 0;
    ok = ok && g.AppendChildElement(tags::kSrcBitsPerChannel, bits);
    if (!ok)
        return false;

    if (!AppendOutputPresetChildren(group, *this, errorText))
        return false;
    std::wstring text;
    const bool hasTimecode = (m_info.m_nStartKinds & TAPE_SRC) != 0;
    // The drop-frame flag counts only if the clip has a tape start; otherwise false is written
    // whatever the flags hold. The element itself is not optional, because Load fails without it.
    const bool drop = hasTimecode && (m_info.m_Timecode.m_Flags & CSourceFileInfo::TimecodeInfo::kDropFrame) != 0;
    if (!g.AppendChildElement(tags::kDropFrame, drop))
        return false;

    tagEDGECODE keyNumber{};
    if (GetPropertyValueAs(QZPropertyDictionary::wsKNStart, keyNumber)) {
        HJ::EdgeCode code(keyNumber);
        wchar_t buffer[kKeyNumberRoom] = {};
        // A result of 0 is success. A key number that cannot be put into text is left out together
        // with its film type, and the save goes on.
        if (code.GetStringEx(kKeyNumberRoom, buffer, true, true, false, false) == 0) {
            if (!g.AppendChildElement(tags::kKNStart, std::wstring(buffer)))
                return false;
            // Film type 0 is expressed by leaving the element out; Load puts 0 back when it finds
            // none. The film type is written only beside a key number, as Load looks for it only
            // there.
            if (keyNumber.filmType != 0 && !g.AppendChildElement(tags::kFilmType, FilmTypeToString(keyNumber.filmType)))
                return false;
        }
    }
    // The text is cleared before every read so that a property the clip lacks cannot inherit the
    // previous value. The start and edge timecodes are written even when empty, matching their
    // declaration as required elements.
    text.clear();
    GetPropertyValueAs(QZPropertyDictionary::wsTCStart, text);
    if (!g.AppendChildElement(tags::kTCStart, text))
        return false;
    text.clear();
    GetPropertyValueAs(QZPropertyDictionary::wsEdgeTC, text);
    if (!g.AppendChildElement(tags::kEdgeTC, text))
        return false;
    text.clear();
    // An empty tape name is treated like a missing one and gets no element. The three texts in the
    // loop below differ: they are written whenever the property exists, even if it is empty.
    if (GetPropertyValueAs(QZPropertyDictionary::wsTapeName, text) && !text.empty() &&
        !g.AppendChildElement(tags::kTapeName, text))
        return false;
    for (const auto& [tag, property] : {std::pair{&tags::kEye, &QZPropertyDictionary::wsEye},
                                        std::pair{&tags::kScene, &QZPropertyDictionary::wsScene},
                                        std::pair{&tags::kComment, &QZPropertyDictionary::wsComment}}) {
        text.clear();
        if (GetPropertyValueAs(*property, text) && !g.AppendChildElement(*tag, text))
            return false;
    }
    if (!SaveLUTName(g))
        return false;
    if (!AppendBurnInName(g, m_burnInPreset))
        return false;
    if (IsR3DExtension(m_extension)) {
        for (const RedValue& red : kRedValues) {
            int value = 0;
            // A clip without the property gets the library's default written out, so an R3D clip
            // stores all five values. If the library gives none either, the 0 from RedDefaultAsInt
            // is stored.
            if (!GetPropertyValueAs(*red.property, value))
                red.fallback(value);
            if (!g.AppendChildElement(*red.tag, value))
                return false;
        }
    }
    text.clear();
    // Keeps apart a property that is absent, which writes nothing, and one that is present but
    // empty, which writes the kEmpty marker. Load turns the marker back into a property without a
    // set text.
    if (GetPropertyValueAs(QZPropertyDictionary::wsParserSettingsFile, text) &&
        !g.AppendChildElement(tags::kParserSettingsFile, text.empty() ? tags::kEmpty : text))
        return false;
    text.clear();
    if (GetPropertyValueAs(QZPropertyDictionary::wsParserSettingsFileExtension, text) &&
        !g.AppendChildElement(tags::kParserSettingsFileExtension, text))
        return false;

    if (!AppendFileList(g, tags::kFileList, m_files))
        return false;
    // The schema wants at least one file inside this list, so with no duplicates the whole element
    // is left out rather than written empty.
    if (!m_duplicates.empty() && !AppendFileList(g, tags::kDuplicatedFileList, m_duplicates))
        return false;
    return SaveTranscodes(g, errorText);
}

// A project's timecode outside its domain is named in a note and left empty, so
// that the rest of the project opens (a batch file's is refused by the item's
// reader). A clip keeps its source's timecode text, whose rate may not be its
// preset's, and a stored clip's preset may be gone: its timecode is held to the
// limits of every rate.
tagKQTIME CMediaGroup::ReadTimecodeOrNote(const std::wstring& tag, const std::wstring& text,
                                          const boost::shared_ptr<QZOutputPreset>& preset, bool drop)
{
    // Starts as undefined, so a conversion that does not assign it gives an undefined time rather
    // than an arbitrary one.
    tagKQTIME time = CKQTime::Undefined;
    std::wstring invalid;
    // The complaint goes into a text of its own and then into m_loadNotes, not into the loader's
    // errorText, because this value does not stop the load.
    if (!CheckTimecodeLimits(tag, text, invalid)) {
        m_loadNotes.push_back(invalid);
        return CKQTime::Undefined;
    }
    GetKQTimeFromString(time, preset, text, drop);
    return time;
}

// Fills the clip step by step, so a false result can leave it half loaded and it should then be
// dropped. It expects a newly made clip: files are appended to the lists and start kinds are only
// added, never cleared. With startPermissions the first file's header decides at the end which
// start values stay editable.
bool CMediaGroup::Load(const ElementPtr& element, std::wstring& errorText, bool startPermissions)
{
    if (!element || element->IsNull() || element->NodeName() != tags::kGroup) {
        errorText = L"Missing <" + tags::kGroup + L"> section";
        return false;
    }
    const QZDomElement& g = *element;
    std::wstring version;
    if (!g.GetChildElementValue(tags::kVersion, version, errorText))
        return false;
    if (!IsSameMajorVersion(tags::kGroupVersionText, version)) {
        errorText = InvalidVersionError();
        return false;
    }
    int id = 0;
    std::wstring kindText;
    int frames = 0;
    if (!g.GetChildElementValue(tags::kGroupID, id, errorText) || !ChildTextAllowEmpty(g, tags::kName, m_name, errorText) ||
        !g.GetChildElementValue(tags::kType, kindText, errorText) ||
        !g.GetChildElementValue(tags::kFrames, frames, errorText) ||
        !g.GetChildElementValue(tags::kWidth, m_info.m_nWidth, errorText) ||
        !g.GetChildElementValue(tags::kHeight, m_info.m_nHeight, errorText))
        return false;
    // The count is read into a local and checked here, so a negative number never reaches
    // m_nFrameCount.
    if (frames < 0) {
        errorText = L"Invalid <" + tags::kFrames + L"> found";
        return false;
    }
    // Sound-only clips store no picture size.
    if (!CheckRange(tags::kWidth, m_info.m_nWidth, 0, kMaxPictureSide, errorText) ||
        !CheckRange(tags::kHeight, m_info.m_nHeight, 0, kMaxPictureSide, errorText))
        return false;
    m_groupId = id;
    m_kind = SourceKindFromString(kindText);
    m_info.m_nFrameCount = frames;

    int bits = 0;
    if (!g.GetChildElementValue(tags::kSrcBitsPerChannel, bits, errorText) ||
        !CheckBitDepth(tags::kSrcBitsPerChannel, bits, errorText))
        return false;
    // The depth is kept twice: in the source info, and as the property from which Save takes it
    // back.
    m_info.m_nBitsPerComponent = bits;
    SetPropertyValue(QZPropertyDictionary::wsSrcBitsPerChannel, bits, true);

    boost::shared_ptr<QZOutputPreset> preset;
    // A clip whose preset cannot be read still loads; it just keeps whatever output preset
    // property it already had. The timecodes further down cope with that by asking the property
    // again.
    if (ReadOutputPresetChild(g, preset))
        SetPropertyValue(QZPropertyDictionary::wsOutputPreset, preset, true);

    unsigned int channels = 0;
    double ratio = 1.0;
    // The channel count is read as unsigned and held to its range in this chain, before it is
    // narrowed to a signed 32-bit member below.
    if (!g.GetChildElementValue(tags::kAudioChannelCount, channels, errorText) ||
        !g.GetChildElementValue(tags::kPixelRatio, ratio, errorText) ||
        !ChildTextAllowEmpty(g, tags::kBaseName, m_info.m_wsName, errorText) ||
        !ChildTextAllowEmpty(g, tags::kFolder, m_folder, errorText) ||
        !ChildTextAllowEmpty(g, tags::kExtension, m_extension, errorText) ||
        !CheckRange(tags::kAudioChannelCount, channels, 0, kMaxAudioChannels, errorText) ||
        !CheckPositive(tags::kPixelRatio, ratio, true, errorText))
        return false;
    m_folder = platform::PosixPathOf(m_folder);
    m_info.m_nAudioChannels = static_cast<std::int32_t>(channels);
    m_info.SetPixelAspectRatio(ratio);

    int numerator = 0;
    int denominator = 0;
    bool drop = false;
    if (!g.GetChildElementValue(tags::kFrameRateNum, numerator, errorText) ||
        !g.GetChildElementValue(tags::kFrameRateDen, denominator, errorText) ||
        !g.GetChildElementValue(tags::kDropFrame, drop, errorText) ||
        // -1 over 1 stands for a rate the source did not give.
        !CheckRange(tags::kFrameRateNum, numerator, -1, INT_MAX, errorText) ||
        !CheckRange(tags::kFrameRateDen, denominator, 0, INT_MAX, errorText))
        return false;
    // Comes after the range checks, which leave a numerator of at least -1 and a denominator of at
    // least 0, the cases that RestoreFrameRate sorts out.
    RestoreFrameRate(m_info, numerator, denominator);

    std::wstring text;
    if (OptionalChildText(g, tags::kKNStart, text)) {
        // The presence of the element marks the clip as having a film start, even if the key
        // number in it then turns out to be unreadable.
        m_info.m_nStartKinds |= FILM_SRC;
        std::wstring filmText;
        const EDGECODE_FILM_TYPE filmType =
            OptionalChildText(g, tags::kFilmType, filmText) ? static_cast<EDGECODE_FILM_TYPE>(FilmTypeFromString(filmText))
                                                       : static_cast<EDGECODE_FILM_TYPE>(0);
        HJ::EdgeCode code;
        // A key number that does not read is named and the clip keeps none.
        if (FAILED(code.LoadFromString(text.c_str(), filmType, static_cast<EC_FORMAT_TYPE>(1), false)))
            m_loadNotes.push_back(L"Invalid " + tags::kKNStart + L" (" + text + L")");
        else
            m_info.m_EdgeCode = code.GetRecord();
        SetReadOnlyValue(QZPropertyDictionary::wsKNStart, m_info.m_EdgeCode);
    }

    // Timecode text is converted with the preset from the file or, if that gave none, with the one
    // the clip's property holds. It may still be null after this.
    boost::shared_ptr<QZOutputPreset> timePreset = preset;
    if (!timePreset)
        GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, timePreset);
    if (OptionalChildText(g, tags::kTCStart, text)) {
        m_info.m_nStartKinds |= TAPE_SRC;
        const tagKQTIME start = ReadTimecodeOrNote(tags::kTCStart, text, timePreset, drop);
        SetReadOnlyValue(QZPropertyDictionary::wsTCStart, start);
        int h = 0, m = 0, s = 0, f = 0;
        // SetStartTimecode takes separate parts, so the converted time is split again. The drop
        // flag is the one read from kDropFrame, the same that was used to convert the text.
        CKQTime(start).GetTimecode(h, m, s, f);
        m_info.SetStartTimecode(h, m, s, f, drop);
        std::wstring tape;
        // The tape name is looked for only beside a start timecode, and the metadata flag only
        // beside a tape name. With metadata the start timecode becomes read-only, without it
        // editable; KeepScannedStartPermissions may set this anew at the end of the load.
        if (OptionalChildText(g, tags::kTapeName, tape)) {
            m_info.m_Timecode.m_wsTapeName = tape;
            SetReadOnlyValue(QZPropertyDictionary::wsTapeName, tape);
            bool hasMetadata = false;
            if (!g.GetChildElementValue(tags::kHasMetadata, hasMetadata, errorText))
                return false;
            m_info.m_bHasMetadata = hasMetadata;
            SetPropertyPermission(QZPropertyDictionary::wsTCStart,
                                  hasMetadata ? QZProperty::PermissionReadOnly : QZProperty::PermissionReadWrite);
        }
    }
    if (OptionalChildText(g, tags::kEdgeTC, text)) {
        // The edge timecode is always read as non-drop; the clip's drop flag belongs to its start
        // timecode.
        const tagKQTIME edge = ReadTimecodeOrNote(tags::kEdgeTC, text, timePreset, false);
        SetPropertyValue(QZPropertyDictionary::wsEdgeTC, edge, false);
    }
    if (m_kind == FILE_SRC)
        m_info.m_nStartKinds |= FILE_SRC;
    // A missing child is not an error here. The text is cleared first, so the property is then set
    // to an empty string and not to the text of the element read before it.
    for (const auto& [tag, property] : {std::pair{&tags::kEye, &QZPropertyDictionary::wsEye},
                                        std::pair{&tags::kScene, &QZPropertyDictionary::wsScene},
                                        std::pair{&tags::kComment, &QZPropertyDictionary::wsComment}}) {
        text.clear();
        OptionalChildText(g, *tag, text);
        SetPropertyValue(*property, text, false);
    }
    if (OptionalChildText(g, tags::kLUTName, text))
        LoadLUTName(text);
    m_burnInPreset = ReadBurnInChild(g);
    // This tests the extension stored in the element, since the file list, which sets m_extension
    // anew, is read only later. All five properties are first added from their definitions, so a
    // value missing from the file still leaves the clip with that property.
    if (IsR3DExtension(m_extension)) {
        for (const RedValue& red : kRedValues)
            _AddPropertyFromDefinition(*red.property);
        for (const RedValue& red : kRedValues) {
            int value = 0;
            if (OptionalChildInt(g, *red.tag, value))
                SetPropertyValue(*red.property, value, false);
        }
    }
    if (OptionalChildText(g, tags::kParserSettingsFile, text)) {
        // The marker stands for a property that exists without a file name, so it must not be
        // stored as if it were the name.
        if (text == tags::kEmpty)
            _AddPropertyFromDefinition(QZPropertyDictionary::wsParserSettingsFile);
        else
            SetPropertyValue(QZPropertyDictionary::wsParserSettingsFile, text, true);
    }
    if (OptionalChildText(g, tags::kParserSettingsFileExtension, text))
        SetPropertyValue(QZPropertyDictionary::wsParserSettingsFileExtension, text, true);

    // Has to come before the permissions are set, because these are decided by the first entry of
    // m_files.
    if (!LoadFileList(element, errorText))
        return false;
    if (startPermissions)
        KeepScannedStartPermissions();
    // The duplicates are optional, so the message about a missing list goes into a text nobody
    // reads. Once the list is there, a bad entry in it does fail the load.
    std::wstring ignored;
    ElementPtr duplicates = g.FirstChildElement(tags::kDuplicatedFileList, ignored);
    if (duplicates && !duplicates->IsNull() && !ReadFiles(*duplicates, m_duplicates, errorText))
        return false;
    if (!LoadTranscodes(g, errorText))
        return false;
    // Lookups along the way may have left a message although the load went on; a successful load
    // hands back an empty text.
    errorText.clear();
    return true;
}

// The start values are read-only where the source file itself gives them, as
// after the scan; a tape name, key number or timecode the user typed for a
// source without one stays editable after the project is opened again. The
// project file does not say which values came from the source, so the first
// file's own header is asked; a file that cannot be read gives none.
void CMediaGroup::KeepScannedStartPermissions()
{
    CSourceFileInfo source;
    if (!m_files.empty())
        if (const boost::shared_ptr<CSourceFileInfo>& info = m_files.front()->GetSourceFileInfo())
            source = *info;
    const bool film = (source.m_nStartKinds & FILM_SRC) != 0;
    const bool tape = (source.m_nStartKinds & TAPE_SRC) != 0;
    // A value is locked only if the header supplies it. For a source with a timecode but no tape
    // name, the start timecode becomes read-only while the tape name stays editable.
    const std::pair<const std::wstring*, bool> values[] = {
        {&QZPropertyDictionary::wsKNStart, film},
        {&QZPropertyDictionary::wsTapeName, tape && !source.m_Timecode.m_wsTapeName.empty()},
        {&QZPropertyDictionary::wsTCStart, tape},
    };
    for (const auto& [name, fromSource] : values) {
        QZProperty::Permission held = QZProperty::PermissionNone;
        // Properties the clip does not have are passed over; only existing ones get a new
        // permission.
        if (GetPropertyPermission(*name, held))
            SetPropertyPermission(*name, fromSource ? QZProperty::PermissionReadOnly : QZProperty::PermissionReadWrite);
    }
}

// Writes only the file list; the transcode's own elements are added after it by SaveForBatch. A
// group without a document is reported in errorText, a failed append only by the result.
bool CMediaGroup::SaveFileListForBatch(const ElementPtr& group, std::wstring& errorText) const
{
    if (!HasDocument(group)) {
        errorText = L"Missing <" + tags::kGroup + L"> section";
        return false;
    }
    return AppendFileList(*group, tags::kFileList, m_files);
}

bool CMediaGroup::LoadFileList(const ElementPtr& element, std::wstring& errorText)
{
    ElementPtr list = ElementOrFirstChild(element, tags::kFileList, errorText);
    if (!list)
        return false;
    // ReadFiles would accept an empty list, but a clip needs at least one file, so it is refused
    // here.
    if (list->ChildCount() == 0) {
        errorText = L"Something wrong with <" + tags::kFile + L">";
        return false;
    }
    if (!ReadFiles(*list, m_files, errorText))
        return false;
    if (!m_files.empty()) {
        const std::wstring first = m_files.front()->GetFullPath();
        // The first file's path decides the extension and replaces the one Load took from the
        // element. The stream property set with it is what LoadForBatch and TakeBatchFrameCount
        // later use to judge frame counts.
        m_extension = ExtensionOfPath(first);
        SetReadOnlyValue(QZPropertyDictionary::wsIsSrcStream, IsSourceStream(first));
    }
    return true;
}

// Puts a reference to the list into the sequence and hands the definition to the map, so the
// definition is not part of the sequence itself. The reference is returned so that the caller can
// set how often the list may occur.
bool CMediaGroup::DeclareFileListXSD(const ElementPtr& sequence, ElementPtr& reference, QZXSDElementMap& map,
                                     std::wstring& errorText)
{
    reference = sequence->AppendXSDElement();
    if (!reference)
        return false;
    reference->SetRef(tags::kFileList);
    ElementPtr definition = sequence->CreateXSDElement();
    if (!definition)
        return false;
    definition->SetName(tags::kFileList);
    ElementPtr inner = definition->AppendXSDComplexType()->AppendXSDSequence();
    ElementPtr file;
    if (!AddXSDFileElement(inner, file, map, errorText))
        return false;
    // Matches LoadFileList, which refuses a list without files.
    file->SetMinOccurs(L"1");
    file->SetMaxOccurs(L"unbounded");
    return Tovaline::AddUnique(definition, map, errorText);
}

bool CMediaGroup::DeclareXSD(const ElementPtr& sequence, ElementPtr& element, QZXSDElementMap& map,
                             std::wstring& errorText)
{
    // The declarations follow the element in the order the clip writes it, so
    // that the files we save validate against the schema we write beside them.
    ElementPtr inner = AppendListDeclaration(sequence, tags::kGroup, element);
    if (!inner)
        return false;
    ElementPtr reference;
    if (!AddXSDVersionElement(inner, reference, map, errorText))
        return false;
    // A null type marks an element declared in place as a string, without going through the map.
    // The rest are declared by way of the map, the name by its own helper.
    const std::pair<const std::wstring*, const wchar_t*> values[] = {
        {&tags::kGroupID, L"xs:int"},           {&tags::kName, L"xs:string"},
        {&tags::kType, nullptr},                {&tags::kFrames, L"xs:nonNegativeInteger"},
        {&tags::kWidth, L"xs:int"},             {&tags::kHeight, L"xs:int"},
        {&tags::kPixelRatio, L"xs:double"},     {&tags::kHasMetadata, L"xs:boolean"},
        {&tags::kAudioChannelCount, L"xs:int"}, {&tags::kBaseName, L"xs:string"},
        {&tags::kFolder, L"xs:string"},         {&tags::kExtension, L"xs:string"},
        {&tags::kFrameRateNum, L"xs:int"},      {&tags::kFrameRateDen, L"xs:int"},
        {&tags::kSrcBitsPerChannel, L"xs:int"},
    };
    for (const auto& [tag, type] : values) {
        if (!type) {
            ElementPtr local = inner->AppendXSDElement();
            local->SetName(*tag);
            local->SetType(tags::kXsString);
            continue;
        }
        if (*tag == tags::kName ? !AddXSDNameElement(inner, reference, map, errorText)
                                : !AddXSDElement(*tag, type, inner, reference, map, errorText))
            return false;
    }
    if (!DeclareOutputPresetPairXSD(inner))
        return false;
    if (!AddXSDElement(tags::kDropFrame, tags::kXsBoolean, inner, reference, map, errorText))
        return false;
    // Optional, because Save leaves both out for a clip without a printable key number, and the
    // film type also when it is 0.
    for (const std::wstring* tag : {&tags::kKNStart, &tags::kFilmType})
        if (!DeclareString(*tag, inner, map, errorText, true))
            return false;
    // Required, because Save writes both for every clip, if need be with an empty text.
    for (const std::wstring* tag : {&tags::kTCStart, &tags::kEdgeTC})
        if (!DeclareString(*tag, inner, map, errorText, false))
            return false;
    for (const std::wstring* tag :
         {&tags::kTapeName, &tags::kEye, &tags::kScene, &tags::kComment, &tags::kLUTName, &tags::kBurnIn})
        if (!DeclareString(*tag, inner, map, errorText, true))
            return false;

    std::vector<std::wstring> conversions;
    std::vector<std::wstring> formats;
    boost::shared_ptr<QZOutputPresetMgr> manager;
    // The names only feed the schema's comments. Without a preset manager both lists stay empty,
    // the comments end after their lead text, and the declaration still succeeds.
    if (GetOutputPresetMgr(manager) && manager) {
        for (const auto& [code, entry] : manager->GetConversions())
            conversions.emplace_back(entry.name);
        for (const auto& [code, entry] : manager->GetVideoFormats())
            formats.emplace_back(entry.name);
    }
    for (const auto& [tag, comment] :
         {std::pair{&tags::kOutputConversionMode, NamesComment(L"Possible conversion modes are: ", conversions)},
          std::pair{&tags::kOutputVideoFormat, NamesComment(L"Possible video formats types are: ", formats)}}) {
        ElementPtr local = inner->AppendXSDElement();
        local->SetName(*tag);
        local->SetType(tags::kXsString);
        local->AppendXSDComment(comment);
        // The clip never writes these two; they document the names of the presets.
        local->SetMinOccurs(L"0");
    }

    // The order follows kRedValues. ISO has no table of names, so its null entry leads to a plain
    // integer declaration instead of a documented one.
    const std::pair<const std::wstring*, bool (*)(std::map<unsigned int, std::wstring>&)> red[] = {
        {&tags::kChroma, RedGetDefaultChromaMap},
        {&tags::kDebayer, RedGetDefaultDebayerMap},
        {&tags::kOLPF, RedGetDefaultOLPFMap},
        {&tags::kISO, nullptr},
        {&tags::kResolution, RedGetDefaultResolutionMap},
    };
    for (const auto& [tag, names] : red) {
        bool ok = false;
        if (names) {
            std::map<unsigned int, std::wstring> table;
            names(table);
            std::map<int, std::wstring> valueNames;
            // The library's tables are keyed by unsigned int while the documentation helper takes
            // int keys, so each table is copied over.
            for (const auto& [value, name] : table)
                valueNames[static_cast<int>(value)] = name;
            ok = WriteXsdEnumerationDoc(*tag, tags::kXsInt, inner, reference, map, errorText, valueNames);
        } else {
            ok = AddXSDElement(*tag, tags::kXsInt, inner, reference, map, errorText);
        }
        if (!ok)
            return false;
        // Only R3D clips write these elements. Both branches above set reference to the element
        // just declared, so this relaxes the right one.
        reference->SetMinOccurs(L"0");
    }
    for (const std::wstring* tag : {&tags::kParserSettingsFile, &tags::kParserSettingsFileExtension})
        if (!DeclareString(*tag, inner, map, errorText, true))
            return false;

    if (!DeclareFileListXSD(inner, reference, map, errorText))
        return false;
    ElementPtr duplicates;
    ElementPtr duplicateSequence = AppendListDeclaration(inner, tags::kDuplicatedFileList, duplicates);
    if (!duplicateSequence)
        return false;
    // Declared in place rather than through the map used for the main list. The list itself is
    // optional but must hold a file when present, just as Save writes it.
    ElementPtr file = duplicateSequence->AppendXSDElement();
    file->SetName(tags::kFile);
    file->SetType(tags::kXsString);
    file->SetMinOccurs(L"1");
    file->SetMaxOccurs(L"unbounded");
    duplicates->SetMinOccurs(L"0");
    duplicates->SetMaxOccurs(L"1");
    return DeclareTranscodeListXSD(inner, map, errorText);
}

// Having no name to write is a success: a clip that cannot take a LUT, has none, or whose LUT
// gives no name returns true without an element. False means only that the append failed.
bool CMediaGroup::SaveLUTName(QZDomElement& group) const
{
    std::wstring name;
    if (!CanApplyLUT() || !m_lut || !GetLUTName(m_lut.get(), name))
        return true;
    return group.AppendChildElement(tags::kLUTName, name);
}

// A LUT that is not found does not fail the load: its name is kept in m_lostLUTName and m_lut
// stays as it was. A clip without a project has no helper to ask, so the name is passed over.
void CMediaGroup::LoadLUTName(const std::wstring& name)
{
    if (!m_project)
        return;
    QZLUT found;
    QZLUTHelper* helper = m_project->GetLUTHelper();
    if (helper && helper->FindLUT(name, found) && found.GetLUT())
        m_lut = found.GetLUTPtr();
    else
        m_lostLUTName = name;
}

bool CMediaGroup::SaveTranscodes(QZDomElement& group, std::wstring& errorText) const
{
    return AppendTranscodeList(group, m_transcodes, errorText);
}

// The shared reader knows only the abstract item; the factory passed here makes it a
// CTranscodeItem built with a plain pointer to this clip.
bool CMediaGroup::LoadTranscodes(const QZDomElement& group, std::wstring& errorText)
{
    return ReadTranscodeList(
        group, [this] { return boost::shared_ptr<CAbstractTranscodeItem>(new CTranscodeItem(this)); }, m_transcodes,
        errorText);
}

bool CMediaGroup::DeclareTranscodeListXSD(const ElementPtr& sequence, QZXSDElementMap& map, std::wstring& errorText)
{
    ElementPtr list;
    ElementPtr items = AppendListDeclaration(sequence, tags::kTranscodeList, list);
    if (!items)
        return false;
    // Both the list and its items may be missing, so a clip without transcodes is valid either
    // way.
    list->SetMinOccurs(L"0");
    list->SetMaxOccurs(L"1");
    ElementPtr item;
    if (!SaveTranscodeItemSchema(items, item, map, 0, errorText) || !item)
        return false;
    item->SetMinOccurs(L"0");
    item->SetMaxOccurs(L"unbounded");
    return true;
}

// The file list is written before the transcode's elements, the order DeclareBatchXSD declares.
bool CMediaGroup::SaveForBatch(const ElementPtr& group, const std::wstring& lutFilePath,
                               const boost::shared_ptr<QZTranscode>& transcode, std::wstring& errorText)
{
    // The cast gives null both for an empty pointer and for a transcode of another type, so the
    // one test below covers both.
    auto* item = dynamic_cast<CAbstractTranscodeItem*>(transcode.get());
    if (!item) {
        errorText = L"The transcode of the batch file is missing";
        return false;
    }
    return SaveFileListForBatch(group, errorText) && item->SaveToBatch(group, lutFilePath, errorText);
}

// The file list is read first because the frame check needs both the number of files and the
// stream property it sets. The new item joins m_transcodes only after every check has passed, so a
// refused group adds no transcode, though its files stay in m_files.
bool CMediaGroup::LoadForBatch(const ElementPtr& group, boost::shared_ptr<QZTranscode>& transcode,
                               std::wstring& errorText)
{
    if (!LoadFileList(group, errorText))
        return false;
    boost::shared_ptr<CTranscodeItem> item(new CTranscodeItem(this));
    if (!item->LoadFromBatch(group, errorText))
        return false;
    // A sequence has a file for each frame: frames past its last file could
    // only fail once the output is under way.
    bool stream = false;
    GetPropertyValueAs(QZPropertyDictionary::wsIsSrcStream, stream);
    const std::int32_t frames = item->Info().frameCount;
    // Streams and single files are exempt, as one file can hold many frames. With 10 files and a
    // count of 12 the group is refused, and the message names frame 10: frames count from 0, so
    // the files cover 0 to 9. A negative count turns into a huge unsigned number and is refused
    // here as well.
    if (!stream && m_files.size() > 1 && static_cast<std::size_t>(frames) > m_files.size()) {
        errorText = L"Invalid " + tags::kFrames + L" (" + std::to_wstring(frames) + L"): frame " +
                    std::to_wstring(m_files.size()) + L" has no file; the file list holds " +
                    std::to_wstring(m_files.size()) + L" files, the last \"" +
                    platform::PosixPathOf(m_files.back()->GetFullPath()) + L"\"";
        return false;
    }
    TakeBatchFrameCount(frames);
    // The clip and the caller share the same item.
    m_transcodes.push_back(item);
    transcode = item;
    return true;
}

// The batch count is taken for a stream, or for a single file when it is above 1. One file with a
// count of 250 gets 250; a sequence of several files, or a single file with a count of 1, keeps
// the count it has.
void CMediaGroup::TakeBatchFrameCount(std::int32_t frames)
{
    bool stream = false;
    GetPropertyValueAs(QZPropertyDictionary::wsIsSrcStream, stream);
    if ((m_files.size() == 1 && frames > 1) || stream)
        m_info.m_nFrameCount = frames;
}

// A batch group is much smaller than a project one: a single file list followed by the transcode's
// elements. SaveTranscodeItemSchema gets 1 here, where the project's transcode list passes 0.
bool CMediaGroup::DeclareBatchXSD(const ElementPtr& sequence, ElementPtr& element, QZXSDElementMap& map,
                                  std::wstring& errorText)
{
    ElementPtr inner = AppendListDeclaration(sequence, tags::kGroup, element);
    ElementPtr reference;
    if (!inner || !DeclareFileListXSD(inner, reference, map, errorText))
        return false;
    reference->SetMinOccurs(L"1");
    reference->SetMaxOccurs(L"1");
    ElementPtr item;
    return SaveTranscodeItemSchema(inner, item, map, 1, errorText);
}

} // namespace Quaymark
