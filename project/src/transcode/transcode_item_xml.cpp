// The "Transcode" element of project and batch-transcode files, and its schema.
#include <quaymark/transcode_item.h>

#include "presets/output_preset_manager.h"
#include "presets/wide_field.h"
#include "properties/property_text.h"
#include "transcode/transcode_item_support.h"
#include "value_domains.h"
#include "xml_support.h"
#include "xml_tags.h"

#include <quaymark/burnin_manager.h>
#include <quaymark/burnin_preset.h>
#include <quaymark/failure_report.h>
#include <quaymark/frame_composition.h>
#include <quaymark/library_settings.h>
#include <quaymark/lut_helper.h>
#include <quaymark/media_file.h>
#include <quaymark/media_group.h>
#include <quaymark/name_helpers.h>
#include <quaymark/name_tables.h>
#include <quaymark/output_preset.h>
#include <quaymark/project.h>
#include <quaymark/red_defaults.h>
#include <quaymark/source_file_info.h>
#include <quaymark/stereo_group.h>
#include <quaymark/xsd_helpers.h>

#include <kestral/com_registration.h>
#include <platform/file.h>
#include <platform/text.h>

#include <cwctype>
#include <regex>

namespace Quaymark {

namespace {

using ElementPtr = boost::shared_ptr<QZDomElement>;
using P = QZPropertyDictionary;
const std::wstring kXsDouble = L"xs:double";

bool HasChild(const ElementPtr& element, const std::wstring& tag)
{
    std::wstring ignored;
    const ElementPtr child = element->FirstChildElement(tag, ignored);
    return child && !child->IsNull();
}

// An optional text element: its text, or empty when absent (the error is cleared).
std::wstring OptionalText(const ElementPtr& element, const std::wstring& tag, std::wstring& error)
{
    std::wstring text;
    if (!ChildTextAllowEmpty(*element, tag, text, error)) {
        error.clear();
        text.clear();
    }
    return text;
}

// The file a clip is read from, as its user finds it: the clip's first file,
// a pair's left eye's; the clip's name where it has no file.
std::wstring SourceShown(const QZAbstractGroup& group)
{
    const CMediaGroup* clip = dynamic_cast<const CMediaGroup*>(&group);
    MediaGroupPtr left;
    MediaGroupPtr right;
    if (const auto* pair = dynamic_cast<const CStereoGroup*>(&group); pair && pair->GetEyes(left, right))
        clip = left.get();
    if (clip && !clip->GetFiles().empty() && clip->GetFiles().front())
        return clip->GetFiles().front()->GetFullPath();
    return group.GetName();
}

bool HasDigit(const std::wstring& text)
{
    for (wchar_t c : text)
        if (std::iswdigit(c))
            return true;
    return false;
}

// Whether a text without digits stands for "no time": one without letters
// either (empty, or separators only), or the text the undefined time is shown as.
bool IsNoTimeText(const std::wstring& text)
{
    for (wchar_t c : text)
        if (std::iswalpha(c))
            return text == QZVariant(static_cast<const tagKQTIME&>(CKQTime::Undefined)).toStdWString();
    return true;
}

// Whether a text is a timecode as the files hold one: four fields of one or two
// digits, hours first, parted by ":" (";" or "." before the frames of drop-frame
// or field counts). The shorter forms a user types ("10" for ten frames) are no
// timecode of a file.
bool HasTimecodeForm(const std::wstring& text)
{
    int fields = 0;
    int digits = 0;
    for (wchar_t c : text) {
        if (c >= L'0' && c <= L'9') {
            if (++digits > 2)
                return false;
            continue;
        }
        const bool beforeFrames = fields == 2;
        if (digits == 0 || !(c == L':' || (beforeFrames && (c == L';' || c == L'.'))))
            return false;
        ++fields;
        digits = 0;
    }
    return fields == 3 && digits > 0;
}

// Whether a text is a key number as the files hold one: an identifier of letters
// and digits and a dash, then the count and, after "+" (or "&"), the frames,
// with a perforation after a dot. A text without digits holds none (the words
// a record without one is written with among them) and reads as none.
bool HasKeyNumberForm(const std::wstring& text)
{
    if (!HasDigit(text))
        return true;
    static const std::wregex form(LR"(([A-Za-z0-9 ]{0,20}-)?-?[0-9]{1,10}([+&][0-9]{1,6}(\.[0-9])?)?)");
    return std::regex_match(text, form);
}

// A timecode text of the file as a time in the preset's format. A text that
// stands for "no time" gives the undefined time; any other text that is no
// timecode is an error, so that a typing slip ("noon") is never taken silently
// for a missing time.
bool ReadTimeText(const std::wstring& text, const boost::shared_ptr<QZOutputPreset>& preset, const std::wstring& tag,
                  bool dropFrame, tagKQTIME& time, std::wstring& error)
{
    time = CKQTime::Undefined;
    if (!HasDigit(text)) {
        if (IsNoTimeText(text))
            return true;
    } else if (HasTimecodeForm(text) && GetKQTimeFromString(time, preset, text, dropFrame)) {
        if (CheckTimecodeFields(tag, text, time, error))
            return true;
        // A label whose fields overflow is not kept as the time it carried into.
        time = CKQTime::Undefined;
        return false;
    }
    time = CKQTime::Undefined;
    error = L"Invalid " + tag + L" (" + text + L")";
    return false;
}

bool AppendText(const ElementPtr& element, const std::wstring& tag, const std::wstring& text)
{
    return element->AppendChildElement(tag, text);
}

} // namespace

bool CAbstractTranscodeItem::Save(boost::shared_ptr<QZDomElement> parent, bool batch, const std::wstring& lutFilePath,
                                  std::wstring& error)
{
    if (!parent || !HasDocument(parent))
        return false;
    ElementPtr item;
    if (!parent->AppendChildElement(tags::kTranscode, item) || !item)
        return false;

    bool ok = AppendText(item, tags::kVersion, tags::kTranscodeVersionText);
    if (!batch) {
        ok = ok && item->AppendChildElement(tags::kClipID, m_info.clipID) &&
             item->AppendChildElement(tags::kTapeID, m_info.tapeID) &&
             item->AppendChildElement(tags::kFilmID, m_info.filmID);
    }
    std::wstring project;
    GetPropertyValueAs(P::wsProject, project);
    std::wstring tapeName;
    GetPropertyValueAs(P::wsTapeName, tapeName);
    ok = ok && AppendText(item, tags::kFile, RecordText(m_info.outputPath)) &&
         AppendText(item, tags::kClipName, RecordText(m_info.clipName)) &&
         AppendText(item, tags::kProjectName, project) && AppendText(item, tags::kTapeName, tapeName);
    if (!ok)
        return false;

    // A batch states a sound file's start as its run counts it, at the preset's rate.
    if (batch && IsSoundOnly(m_info) && GetGroup())
        HoldSoundStartAtPresetRate(SourceShown(*GetGroup()));
    std::wstring start;
    if (!GetPropertyValueAs(P::wsTCStart, start)) {
        error = L"Unable to get the Transcode <Start_TC>";
        return false;
    }
    // The start a run of the row counts: a time held at an earlier preset's rate
    // is written as it reads at this one.
    const tagKQTIME held = GetStartAtPresetRate();
    start = QZVariant(held).toStdWString();
    // A batch's flag says how its start counts, which a start typed as drop frame
    // does though the clip's own time does not.
    const bool dropFrame = m_info.dropFrame || (batch && CKQTime(held).IsDropFrame());
    if (!AppendText(item, tags::kTCStart, start) || !item->AppendChildElement(tags::kDropFrame, dropFrame))
        return false;
    std::wstring edge;
    if (!GetPropertyValueAs(P::wsEdgeTC, edge)) {
        error = L"Unable to get the Transcode <EdgeTC>";
        return false;
    }
    edge = QZVariant(TimeAtPresetRate(*this, P::wsEdgeTC, m_info.dropFrame)).toStdWString();
    if (!AppendText(item, tags::kEdgeTC, edge))
        return false;

    int filmType = 0;
    GetFilmType(filmType);
    if (filmType != 0 && !AppendText(item, tags::kFilmType, FilmTypeToString(filmType)))
        return false;
    std::wstring keyNumber;
    GetPropertyValueAs(P::wsKNStart, keyNumber);
    if (!AppendText(item, tags::kKNStart, keyNumber))
        return false;

    std::wstring lutName;
    if (!batch && GetLUTName(lutName) == 2 && !AppendText(item, tags::kLUTName, lutName))
        return false;
    // A batch file carries the item's LUT as a file of its own, written through
    // the project's LUT list; a built-in LUT too, since the batch names no LUT
    // any other way and its run would go without it. A LUT that cannot be
    // written fails the batch file, which would run without it.
    QZLUTHelper* helper = GetProject() ? GetProject()->GetLUTHelper() : nullptr;
    QZLUT found;
    if (batch && helper && GetLUTName(lutName) == 2 && !lutName.empty() && helper->FindLUT(lutName, found)) {
        if (lutFilePath.empty() || !helper->ExportLUT(lutFilePath, found.GetLUT())) {
            error = L"Unable to write the LUT file " + lutFilePath;
            return false;
        }
        if (!AppendText(item, tags::kLUTFilename, lutFilePath))
            return false;
    }

    if (m_info.burnInPreset != GUID_NULL) {
        boost::shared_ptr<QZBurnInMgr> manager;
        boost::shared_ptr<QZBurnInPreset> preset;
        if (GetBurnInMgr(manager) && manager && manager->FindPreset(m_info.burnInPreset, preset) && preset &&
            !AppendText(item, tags::kBurnIn, preset->GetName()))
            return false;
    }
    if (m_info.stereoMode != 0 && !AppendText(item, tags::kStereoMode, StereoModeToString(m_info.stereoMode)))
        return false;

    bool useFilm = false;
    bool useTape = false;
    bool useMXF = false;
    bool useWAV = false;
    int bits = 0;
    GetPropertyValueAs(P::wsUseFilmInfo, useFilm);
    GetPropertyValueAs(P::wsUseTapeInfo, useTape);
    GetPropertyValueAs(P::wsUseMXFAudio, useMXF);
    GetPropertyValueAs(P::wsUseWAVAudio, useWAV);
    GetPropertyValueAs(P::wsSrcBitsPerChannel, bits);
    const unsigned int channels = m_info.audioChannelCount;
    ok = item->AppendChildElement(tags::kFrames, static_cast<int>(m_info.frameCount)) &&
         item->AppendChildElement(tags::kWidth, static_cast<int>(m_info.width)) &&
         item->AppendChildElement(tags::kHeight, static_cast<int>(m_info.height)) &&
         item->AppendChildElement(tags::kPixelRatio, m_info.pixelAspectRatio, kPixelRatioDecimals) &&
         item->AppendChildElement(tags::kUseFilmInfo, useFilm) &&
         item->AppendChildElement(tags::kUseTapeInfo, useTape) &&
         item->AppendChildElement(tags::kAudioChannelCount, channels) &&
         item->AppendChildElement(tags::kUseMXFAudio, useMXF) && item->AppendChildElement(tags::kUseWAVAudio, useWAV) &&
         item->AppendChildElement(tags::kSrcBitsPerChannel, bits);
    if (!ok)
        return false;

    std::wstring presetName;
    if (GetPropertyValueAs(P::wsOutputPreset, presetName) && !AppendText(item, tags::kOutputPreset, presetName))
        return false;
    boost::shared_ptr<QZOutputPreset> preset;
    if (GetPropertyValueAs(P::wsOutputPreset, preset) && preset && !preset->Save(item, error))
        return false;

    for (const std::wstring* name : {&P::wsEye, &P::wsScene, &P::wsComment}) {
        std::wstring text;
        if (GetPropertyValueAs(*name, text) && !AppendText(item, *name, text))
            return false;
    }
    const std::pair<const std::wstring*, const std::wstring*> levels[] = {
        {&P::wsChroma, &tags::kChroma}, {&P::wsDebayer, &tags::kDebayer},          {&P::wsOLPF, &tags::kOLPF},
        {&P::wsISO, &tags::kISO},       {&P::wsRedResolution, &tags::kResolution},
    };
    for (const auto& [name, tag] : levels) {
        int value = 0;
        if (GetPropertyValueAs(*name, value) && !item->AppendChildElement(*tag, value))
            return false;
    }
    const std::pair<const std::wstring*, const std::wstring*> files[] = {
        {&P::wsParserSettingsFile, &tags::kParserSettingsFile},
        {&P::wsParserSettingsFileExtension, &tags::kParserSettingsFileExtension},
    };
    for (const auto& [name, tag] : files) {
        std::wstring text;
        if (GetPropertyValueAs(*name, text) && !AppendText(item, *tag, text))
            return false;
    }

    if (!batch && m_status != TranscodeNotStarted) {
        // A write-access error is stored as a failure and a vanished output as the
        // success it was, so that every item of a project can be saved; the load
        // checks the output file again.
        std::int32_t stored = m_status;
        if (stored == TranscodeWriteAccessError)
            stored = TranscodeFailed;
        else if (stored == TranscodeOutputMissing)
            stored = TranscodeSucceeded;
        std::wstring keyword;
        if (!TranscodeResultToString(stored, keyword)) {
            error = L"Invalid " + tags::kOutputResult;
            return false;
        }
        if (!AppendText(item, tags::kOutputResult, keyword))
            return false;
    }
    return true;
}

bool CAbstractTranscodeItem::Load(boost::shared_ptr<QZDomElement> element, bool batch, std::wstring& error)
{
    if (!element || element->IsNull())
        return false;
    ElementPtr item = element;
    if (element->NodeName() != tags::kTranscode) {
        if (!batch) {
            error += L"Invalid transcode section\n";
            return false;
        }
        item = element->FirstChildElement(tags::kTranscode, error);
        if (!item || item->IsNull())
            return false;
    }

    std::wstring version;
    if (!item->GetChildElementValue(tags::kVersion, version, error))
        return false;
    if (!IsSameMajorVersion(tags::kTranscodeVersionText, version)) {
        error = InvalidVersionError();
        return false;
    }

    if (batch) {
        KSGenerateOMFGuid(&m_info.clipID);
        KSGenerateOMFGuid(&m_info.tapeID);
        KSGenerateOMFGuid(&m_info.filmID);
    } else if (!item->GetChildElementValue(tags::kClipID, m_info.clipID, error) ||
               !item->GetChildElementValue(tags::kTapeID, m_info.tapeID, error) ||
               !item->GetChildElementValue(tags::kFilmID, m_info.filmID, error)) {
        return false;
    }

    for (const auto& [tag, field] : {std::pair{&tags::kFile, m_info.outputPath}, {&tags::kClipName, m_info.clipName}}) {
        std::wstring text;
        if (!ChildTextAllowEmpty(*item, *tag, text, error))
            return false;
        if (tag == &tags::kFile)
            text = platform::PosixPathOf(text);
        // A text that does not fit the record is refused rather than cut.
        if (!CopyRecordText(text, field)) {
            error = L"Invalid " + *tag + L" (" + std::to_wstring(text.size()) + L" characters, at most " +
                    std::to_wstring(kTranscodeTextSize - 1) + L")";
            return false;
        }
        // A batch transcode writes where its file says: every name of the path
        // must be one the file system can hold.
        if (batch && tag == &tags::kFile) {
            if (const platform::NameTooLong tooLong = platform::WrittenNameTooLong(text); tooLong.bytes != 0) {
                error = L"Invalid " + *tag + L" (a name of " + std::to_wstring(tooLong.bytes) + L" bytes, at most " +
                        std::to_wstring(tooLong.most) + L")";
                return false;
            }
        }
    }
    SetPropertyValue(P::wsProject, QZVariant(OptionalText(item, tags::kProjectName, error)), false);
    SetPropertyValue(P::wsEye, QZVariant(OptionalText(item, tags::kEye, error)), false);
    SetPropertyValue(P::wsScene, QZVariant(OptionalText(item, tags::kScene, error)), false);
    SetPropertyValue(P::wsComment, QZVariant(OptionalText(item, tags::kComment, error)), false);
    std::wstring tapeName;
    if (!ChildTextAllowEmpty(*item, tags::kTapeName, tapeName, error))
        return false;
    SetPropertyValue(P::wsTapeName, QZVariant(tapeName), false);
    // These texts travel in fixed fields of the transcode's records: one that
    // does not fit is refused here rather than cut or dropped later.
    if (const std::wstring tooLong = ClipTextTooLong(*this, kTranscodeTextSize); !tooLong.empty()) {
        error = L"Invalid " + tooLong;
        return false;
    }
    std::wstring startText;
    std::wstring edgeText;
    bool dropFrame = false;
    if (!ChildTextAllowEmpty(*item, tags::kTCStart, startText, error) ||
        !ChildTextAllowEmpty(*item, tags::kEdgeTC, edgeText, error) ||
        !item->GetChildElementValue(tags::kDropFrame, dropFrame, error))
        return false;
    m_info.dropFrame = dropFrame;
    std::int32_t filmType = 0;
    const std::wstring filmText = HasChild(item, tags::kFilmType) ? OptionalText(item, tags::kFilmType, error) : L"";
    if (!filmText.empty())
        filmType = FilmTypeFromString(filmText);

    // A batch file's start value outside its domain refuses the file, since the
    // output it asks for could not be made as it says; a project's is named in a
    // note and left empty, so that the rest of the project opens.
    m_loadNotes.clear();
    const auto refused = [&] {
        if (batch)
            return true;
        m_loadNotes.push_back(error);
        error.clear();
        return false;
    };

    // A film type is one of the schema's list, never taken as unknown unsaid.
    if (filmType == 0 && !filmText.empty() && filmText != FilmTypeToString(0)) {
        error = L"Invalid " + tags::kFilmType + L" (" + filmText + L")";
        if (refused())
            return false;
    }

    std::wstring keyNumber;
    if (!ChildTextAllowEmpty(*item, tags::kKNStart, keyNumber, error))
        return false;
    HJ::EdgeCode edgeCode;
    if (!HasKeyNumberForm(keyNumber) || FAILED(edgeCode.LoadFromString(keyNumber.c_str(), static_cast<EDGECODE_FILM_TYPE>(filmType), EC_FORMAT_FEET_4,
                                       false))) {
        error = L"Invalid " + tags::kKNStart + L" (" + keyNumber + L")";
        if (refused())
            return false;
        edgeCode = HJ::EdgeCode();
    }
    SetPropertyValue(P::wsKNStart, QZVariant(edgeCode.GetRecord()), false);

    // LUTs come from the project's LUT list, which an item reaches through its
    // project; an item without one has no LUT. The list holds the reference.
    m_info.lut = nullptr;
    if (QZLUTHelper* helper = GetProject() ? GetProject()->GetLUTHelper() : nullptr) {
        QZLUT lut;
        const std::wstring& lutTag = batch ? tags::kLUTFilename : tags::kLUTName;
        if (HasChild(item, lutTag)) {
            const std::wstring text = OptionalText(item, lutTag, error);
            if (batch ? helper->ImportLUT(platform::PosixPathOf(text), lut) : helper->FindLUT(text, lut)) {
                m_info.lut = lut.GetLUT();
            } else if (batch) {
                // A batch transcode never runs without the LUT it names.
                error = L"Unable to read the LUT file " + text;
                return false;
            }
            // A clip whose frames take no LUT (as the GUI offers none for it) is
            // read as one without a LUT, its codes as its source holds them; the
            // LUT its file names is said to be left off rather than dropped unseen.
            const QZAbstractGroup* group = GetGroup();
            if (m_info.lut && group && !group->CanApplyLUT()) {
                m_info.lut = nullptr;
                const std::string named = batch ? "The LUT file \"" + FailurePath(platform::PosixPathOf(text)) + "\""
                                                : "The LUT \"" + platform::ToUtf8(text) + "\"";
                const std::string note = named + " is not applied to \"" + FailurePath(SourceShown(*group)) +
                                         "\": a LUT applies to DPX and Cineon frames only, and this clip is "
                                         "transcoded without it";
                if (batch)
                    ReportFailure(note + ".");
                else
                    m_loadNotes.push_back(platform::FromUtf8(note));
            }
        }
    }

    m_info.burnInPreset = GUID_NULL;
    if (HasChild(item, tags::kBurnIn)) {
        const std::wstring name = OptionalText(item, tags::kBurnIn, error);
        boost::shared_ptr<QZBurnInMgr> manager;
        boost::shared_ptr<QZBurnInPreset> preset;
        if (GetBurnInMgr(manager) && manager && manager->FindPreset(name, preset) && preset) {
            m_info.burnInPreset = preset->GetGUID();
        } else if (batch) {
            // A batch transcode never runs without the burn-in it names.
            error = L"The burn-in preset \"" + name + L"\" is not one of this installation's";
            return false;
        }
    }
    m_info.stereoMode = 0;
    if (HasChild(item, tags::kStereoMode))
        m_info.stereoMode = StereoModeFromString(OptionalText(item, tags::kStereoMode, error));

    int frames = 0;
    int width = 0;
    int height = 0;
    double pixelRatio = 0.0;
    if (!item->GetChildElementValue(tags::kFrames, frames, error) ||
        !item->GetChildElementValue(tags::kWidth, width, error) ||
        !item->GetChildElementValue(tags::kHeight, height, error) ||
        !item->GetChildElementValue(tags::kPixelRatio, pixelRatio, error))
        return false;
    // An item without frames could only produce an empty output.
    if (frames <= 0) {
        error = L"Invalid " + tags::kFrames;
        return false;
    }
    // A sound file's clip has no pictures: its item stores no picture size and
    // writes only its side audio.
    unsigned int soundChannels = 0;
    std::wstring ignored;
    item->GetChildElementValue(tags::kAudioChannelCount, soundChannels, ignored);
    const int leastSide = width == 0 && height == 0 && soundChannels > 0 ? 0 : 1;
    if (!CheckRange(tags::kWidth, width, leastSide, kMaxPictureSide, error) ||
        !CheckRange(tags::kHeight, height, leastSide, kMaxPictureSide, error) ||
        !CheckPixelRatio(tags::kPixelRatio, pixelRatio, error))
        return false;
    m_info.frameCount = frames;
    m_info.width = width;
    m_info.height = height;
    m_info.pixelAspectRatio = pixelRatio;
    CSourceFileInfo picture;
    picture.m_nWidth = width;
    picture.m_nHeight = height;
    picture.SetPixelAspectRatio(pixelRatio);
    int aspectNumerator = 0;
    int aspectDenominator = 0;
    picture.GetAspectRatio(aspectNumerator, aspectDenominator);
    m_info.aspectNumerator = aspectNumerator;
    m_info.aspectDenominator = aspectDenominator;

    bool useFilm = false;
    unsigned int channels = 0;
    bool useMXF = false;
    bool useWAV = false;
    int bits = 0;
    if (!item->GetChildElementValue(tags::kUseFilmInfo, useFilm, error))
        return false;
    SetPropertyValue(P::wsUseFilmInfo, QZVariant(useFilm), false);
    if (!item->GetChildElementValue(tags::kAudioChannelCount, channels, error))
        return false;
    m_info.audioChannelCount = channels;
    if (!item->GetChildElementValue(tags::kUseMXFAudio, useMXF, error) ||
        !item->GetChildElementValue(tags::kUseWAVAudio, useWAV, error) ||
        !item->GetChildElementValue(tags::kSrcBitsPerChannel, bits, error) ||
        !CheckBitDepth(tags::kSrcBitsPerChannel, bits, error, batch ? kMaxReadBitDepth : 64))
        return false;
    // Side audio carries eight channels at most; without it the item keeps
    // what its source holds.
    if (!CheckRange(tags::kAudioChannelCount, channels, 0,
                    useMXF || useWAV ? kMaxSideAudioChannels : kMaxAudioChannels, error))
        return false;
    // A batch's clip of sound alone writes its side audio and nothing else; a
    // project keeps such an item as it was saved.
    if (batch && leastSide == 0 && !CheckSideAudioChannelCount(tags::kAudioChannelCount, channels, error))
        return false;
    // A clip of sound alone carries its sound's depth, which the side audio reads.
    if (leastSide == 0 && !CheckSoundSampleDepth(tags::kSrcBitsPerChannel, bits, error))
        return false;
    SetPropertyValue(P::wsUseMXFAudio, QZVariant(useMXF), false);
    SetPropertyValue(P::wsUseWAVAudio, QZVariant(useWAV), false);
    SetPropertyValue(P::wsSrcBitsPerChannel, QZVariant(bits), false);

    std::wstring presetName;
    if (!ChildTextAllowEmpty(*item, tags::kOutputPreset, presetName, error))
        return false;
    boost::shared_ptr<QZOutputPreset> preset;
    boost::shared_ptr<QZOutputPresetMgr> manager;
    if (GetOutputPresetMgr(manager) && manager) {
        std::wstring presetError;
        if (manager->FindPreset(presetName, preset) && preset) {
            // A known preset is the one used; the batch file's own preset beside
            // it is not used, and a field of it that cannot be read, or that
            // differs from the preset used, is named.
            auto* concrete = dynamic_cast<COutputPresetManager*>(manager.get());
            if (batch && concrete && !concrete->EmbeddedPresetMatches(item, preset, presetError))
                ReportFailure("The output preset \"" + platform::ToUtf8(presetName) +
                              "\" is used; the batch file's own preset beside it is ignored (" +
                              platform::ToUtf8(presetError) + ")");
        } else {
            preset.reset();
            if (!manager->LoadPreset(item, preset, presetError) || !preset) {
                // A batch preset that cannot be made as its file spells it is
                // refused: any other preset would make another output.
                if (batch && !presetError.empty()) {
                    error = presetError;
                    return false;
                }
                preset = GetDefaultOutputPreset();
            }
        }
    }
    SetPropertyValue(P::wsOutputPreset, QZVariant(preset), false);

    for (const auto& [name, tag] : {std::pair{&P::wsChroma, &tags::kChroma},
                                    {&P::wsDebayer, &tags::kDebayer},
                                    {&P::wsOLPF, &tags::kOLPF},
                                    {&P::wsISO, &tags::kISO},
                                    {&P::wsRedResolution, &tags::kResolution}}) {
        // A setting that is there must be a number: one the reader cannot take is
        // named, never passed over for the default.
        int value = 0;
        if (!HasChild(item, *tag))
            continue;
        if (item->GetChildElementValue(*tag, value, error))
            SetPropertyValue(*name, QZVariant(value), true);
        else if (refused())
            return false;
    }
    for (const auto& [name, tag] : {std::pair{&P::wsParserSettingsFile, &tags::kParserSettingsFile},
                                    {&P::wsParserSettingsFileExtension, &tags::kParserSettingsFileExtension}}) {
        if (HasChild(item, *tag))
            SetPropertyValue(*name, QZVariant(OptionalText(item, *tag, error)), true);
    }

    m_status = TranscodeNotStarted;
    if (HasChild(item, tags::kOutputResult)) {
        std::int32_t status = TranscodeNotStarted;
        if (!TranscodeResultFromString(OptionalText(item, tags::kOutputResult, error), status)) {
            error = L"Invalid " + tags::kOutputResult;
            return false;
        }
        m_status = status;
    }
    // A finished item's output is what its run wrote under its own names: for a
    // clip without pictures, its side audio files alone.
    if (m_status == TranscodeSucceeded && m_info.outputPath[0] != L'\0') {
        std::list<std::wstring> written;
        bool whole = SUCCEEDED(GetWrittenPaths(written)) && !written.empty();
        for (const std::wstring& path : written) {
            HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                whole = false;
            else
                CloseHandle(file);
        }
        if (!whole)
            m_status = TranscodeOutputMissing;
    }

    // Drop frame counts only at rates that have it: a batch that asks for it at
    // another rate has its timecodes read as non-drop, and is told so.
    if (batch && m_info.dropFrame && preset) {
        const tagOutputVideoFormat* format = preset->GetVideoFormatEntry();
        if (format && !RateHasDropFrame(GetFrameRateOfVideoFormat(preset->GetVideoFormat()))) {
            m_info.dropFrame = false;
            ReportFailure("DropFrame is true, which has no meaning at " +
                          platform::ToUtf8(ReadWideField(format->name)) +
                          ": the batch file's timecodes are read as non-drop");
        }
    }
    tagKQTIME start{};
    if (!ReadTimeText(startText, preset, tags::kTCStart, m_info.dropFrame, start, error) && refused())
        return false;
    QZProperty::Permission permission = QZProperty::PermissionReadWrite;
    const bool held = GetPropertyPermission(P::wsTCStart, permission);
    SetPropertyPermission(P::wsTCStart, QZProperty::PermissionReadWrite);
    SetPropertyValue(P::wsTCStart, QZVariant(start), true);
    if (held)
        SetPropertyPermission(P::wsTCStart, permission);

    tagKQTIME edge{};
    if (!ReadTimeText(edgeText, preset, tags::kEdgeTC, false, edge, error) && refused())
        return false;
    SetPropertyValue(P::wsEdgeTC, QZVariant(edge), false);

    if (m_status == TranscodeSucceeded || m_status == TranscodeWriteAccessError)
        SetPermissionsTo(QZProperty::PermissionReadOnly);
    return true;
}

// ---------------------------------------------------------------------------
// Schema.

namespace {

// "Possible ... are: [a,b,c]"; the text alone for an empty list.
template <typename Table, typename NameOf>
std::wstring BracketedList(const std::wstring& lead, const Table& table, NameOf nameOf)
{
    std::wstring text = lead;
    bool first = true;
    for (const auto& entry : table) {
        text += first ? L"[" : L",";
        text += nameOf(entry);
        first = false;
    }
    if (!first)
        text += L"]";
    return text;
}

bool AddReferences(const std::initializer_list<std::pair<const std::wstring*, const std::wstring*>>& list,
                   const ElementPtr& sequence, QZXSDElementMap& definitions, bool optional, std::wstring& error)
{
    for (const auto& [name, type] : list) {
        ElementPtr reference;
        if (!AddXSDElement(*name, *type, sequence, reference, definitions, error))
            return false;
        if (optional && reference)
            reference->SetMinOccurs(L"0");
    }
    return true;
}

ElementPtr InPlaceElement(const ElementPtr& sequence, const std::wstring& name, const std::wstring& type)
{
    ElementPtr element = sequence->AppendXSDElement();
    element->SetName(name);
    element->SetType(type);
    return element;
}

std::map<int, std::wstring> SignedTable(bool (*fill)(std::map<unsigned int, std::wstring>&))
{
    std::map<unsigned int, std::wstring> names;
    fill(names);
    std::map<int, std::wstring> out;
    for (const auto& [value, name] : names)
        out.emplace(static_cast<int>(value), name);
    return out;
}

} // namespace

bool SaveTranscodeItemSchema(boost::shared_ptr<QZDomElement>& parent, boost::shared_ptr<QZDomElement>& element,
                             Tovaline::QZXSDElementMap& definitions, int batch, std::wstring& error)
{
    if (!parent)
        return false;
    element = parent->AppendXSDElement();
    element->SetName(tags::kTranscode);
    const ElementPtr sequence = element->AppendXSDComplexType()->AppendXSDSequence();

    // The declarations follow the order in which Save writes the section, so that
    // the files we write validate against the schemas we write beside them.
    ElementPtr reference;
    if (!AddXSDVersionElement(sequence, reference, definitions, error))
        return false;
    const std::wstring& text = tags::kXsString;
    if (!batch && !AddReferences({{&tags::kClipID, &text}, {&tags::kTapeID, &text}, {&tags::kFilmID, &text}}, sequence,
                                 definitions, false, error))
        return false;
    if (!AddReferences({{&tags::kFile, &text},
                        {&tags::kClipName, &text},
                        {&tags::kProjectName, &text},
                        {&tags::kTapeName, &text},
                        {&tags::kTCStart, &text},
                        {&tags::kDropFrame, &tags::kXsBoolean},
                        {&tags::kEdgeTC, &text}},
                       sequence, definitions, false, error))
        return false;

    std::vector<std::wstring> filmTypes;
    for (std::int32_t type = 1; type <= 14; ++type)
        filmTypes.push_back(FilmTypeToString(type));
    const ElementPtr filmType = InPlaceElement(sequence, tags::kFilmType, text);
    filmType->SetMinOccurs(L"0");
    filmType->AppendXSDComment(
        BracketedList(L"Possible film types are: ", filmTypes, [](const std::wstring& name) { return name; }));

    if (!AddReferences({{&tags::kKNStart, &text}}, sequence, definitions, false, error) ||
        !AddReferences({{batch ? &tags::kLUTFilename : &tags::kLUTName, &text},
                        {&tags::kBurnIn, &text},
                        {&tags::kStereoMode, &text}},
                       sequence, definitions, true, error) ||
        !AddReferences({{&tags::kFrames, &tags::kXsInt},
                        {&tags::kWidth, &tags::kXsInt},
                        {&tags::kHeight, &tags::kXsInt},
                        {&tags::kPixelRatio, &kXsDouble},
                        {&tags::kUseFilmInfo, &tags::kXsBoolean},
                        {&tags::kUseTapeInfo, &tags::kXsBoolean},
                        {&tags::kAudioChannelCount, &tags::kXsInt},
                        {&tags::kUseMXFAudio, &tags::kXsBoolean},
                        {&tags::kUseWAVAudio, &tags::kXsBoolean},
                        {&tags::kSrcBitsPerChannel, &tags::kXsInt}},
                       sequence, definitions, false, error))
        return false;
    if (!DeclareOutputPresetPairXSD(sequence))
        return false;

    boost::shared_ptr<QZOutputPresetMgr> manager;
    GetOutputPresetMgr(manager);
    VideoFormatTable videoFormats;
    PresetTable conversions;
    if (manager) {
        videoFormats = manager->GetVideoFormats();
        conversions = manager->GetConversions();
    }
    // These three document the preset's names; the section itself carries the preset.
    ElementPtr documented = InPlaceElement(sequence, tags::kOutputVideoFormat, text);
    documented->SetMinOccurs(L"0");
    documented->AppendXSDComment(BracketedList(L"Possible video formats types are: ", videoFormats,
                                               [](const auto& entry) { return std::wstring(entry.second.name); }));
    documented = InPlaceElement(sequence, tags::kOutputConversionMode, text);
    documented->SetMinOccurs(L"0");
    documented->AppendXSDComment(BracketedList(L"Possible conversion modes are: ", conversions,
                                               [](const auto& entry) { return std::wstring(entry.second.name); }));
    ElementPtr compression = InPlaceElement(sequence, tags::kOutputCompression, text);
    compression->SetMinOccurs(L"0");
    AppendCompressionSchemaDocs(compression);

    if (!AddReferences({{&tags::kEye, &text}, {&tags::kScene, &text}, {&tags::kComment, &text}}, sequence, definitions,
                       true, error))
        return false;
    const std::pair<const std::wstring*, bool (*)(std::map<unsigned int, std::wstring>&)> levels[] = {
        {&tags::kChroma, RedGetDefaultChromaMap},
        {&tags::kDebayer, RedGetDefaultDebayerMap},
        {&tags::kOLPF, RedGetDefaultOLPFMap},
    };
    for (const auto& [tag, fill] : levels) {
        if (!WriteXsdEnumerationDoc(*tag, tags::kXsInt, sequence, reference, definitions, error, SignedTable(fill)))
            return false;
        reference->SetMinOccurs(L"0");
    }
    if (!AddReferences({{&tags::kISO, &tags::kXsInt}}, sequence, definitions, true, error) ||
        !WriteXsdEnumerationDoc(tags::kResolution, tags::kXsInt, sequence, reference, definitions, error,
                                SignedTable(RedGetDefaultResolutionMap)))
        return false;
    reference->SetMinOccurs(L"0");
    if (!AddReferences({{&tags::kParserSettingsFile, &text}, {&tags::kParserSettingsFileExtension, &text}}, sequence,
                       definitions, true, error))
        return false;
    if (!batch && !AddReferences({{&tags::kOutputResult, &text}}, sequence, definitions, true, error))
        return false;
    return true;
}

void AppendCompressionSchemaDocs(boost::shared_ptr<QZDomElement>& element)
{
    boost::shared_ptr<QZOutputPresetMgr> manager;
    if (!element || !GetOutputPresetMgr(manager) || !manager)
        return;
    std::wstring name;
    boost::shared_ptr<QZOutputPreset> preset;
    if (!manager->MakeUniqueName(L"_TL%&$_This_is_a_temp_name_for_generating_the_list_of_possible_compressions_TL%&$_",
                                 name) ||
        !manager->CreatePreset(name, preset) || !preset)
        return;

    const ElementPtr annotation = element->AppendXSDAnnotation();
    for (const auto& [colorModel, colorEntry] : manager->GetColorModels()) {
        preset->SetColorModel(colorModel);
        const std::vector<int> valid = preset->GetValidVideoFormats();
        for (const auto& [bitDepth, depthEntry] : manager->GetBitDepths()) {
            preset->SetBitDepth(bitDepth);
            for (int videoFormat : valid) {
                preset->SetVideoFormat(videoFormat);
                const tagOutputVideoFormat* entry = preset->GetVideoFormatEntry();
                std::wstring text =
                    L"Possible compressions for video format " + std::wstring(entry ? entry->name : L"") + L" are: ";
                AppendCompressionNames(preset, text);
                annotation->AppendXSDDocumentation(text);
            }
        }
    }
    manager->DeletePreset(name);
}

bool AppendCompressionNames(boost::shared_ptr<QZOutputPreset> preset, std::wstring& text)
{
    if (!preset)
        return false;
    bool first = true;
    for (const tagKQHwVideoCompressionFormat& compression : preset->GetCompressions()) {
        text += first ? L"[" : L",";
        text += ReadWideField(compression.szDataRateLabel);
        first = false;
    }
    if (!first)
        text += L"]";
    return !first;
}

} // namespace Quaymark
