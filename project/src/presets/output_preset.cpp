/*
 * Keeps one output preset as a set of codes that must fit together, and carries them to and from
 * XML. The colour model decides which video formats are allowed; the video format, with the pixel
 * format that bit depth and colour model give, decides which compressions are offered. Changes and
 * loads therefore run in that order, and a step may replace a later choice that no longer fits.
 * The lists and names come from the process-wide manager, whose tables are empty until it is
 * initialised. Current files store the table names of the codes, older ones the codes themselves.
 */
#include "presets/output_preset_impl.h"

#include "presets/output_preset_manager.h"
#include "presets/wide_field.h"
#include "text_compare.h"
#include "xml_support.h"
#include "xml_tags.h"

#include <quaymark/name_helpers.h>

namespace Quaymark {
namespace {

constexpr int kInitialBitDepth = 8;
constexpr int kExportIndent = 3;

std::wstring EntryName(const tagPresetTableEntry* entry)
{
    // A code without a table entry gives an empty text, so a save still writes its element.
    return entry ? ReadWideField(entry->name) : std::wstring();
}

// The first entry of a code table whose name equals name, ignoring case.
bool CodeFromTable(const PresetTable& table, const std::wstring& name, int& code)
{
    // On a miss code stays untouched, which lets the loaders pass a member directly.
    for (const auto& [tableCode, entry] : table) {
        if (EqualIgnoringCase(ReadWideField(entry.name), name)) {
            code = tableCode;
            return true;
        }
    }
    return false;
}

// Whether any video format of the manager's table bears the name, allowed or not.
bool IsKnownVideoFormatName(const std::wstring& name)
{
    // The whole table is searched, not the list for the colour model, so that LoadNamedSettings
    // can tell an unknown format, which it refuses, from one that is merely not allowed, which it
    // replaces.
    for (const auto& [code, record] : GetOutputPresetManager()->GetVideoFormats())
        if (EqualIgnoringCase(ReadWideField(record.name), name))
            return true;
    return false;
}

std::wstring InvalidValue(const std::wstring& tag, const std::wstring& text)
{
    return L"Invalid " + tag + L" (" + text + L")";
}

} // namespace

COutputPreset::COutputPreset(const std::wstring& name)
    : m_name(name), m_colorModel(kColorModelYCC709), m_bitDepth(kInitialBitDepth), m_videoFormat(kVideoFormat1080p24),
      m_compression(kCompressionUncompressed), m_conversion(kConversionAnamorphic), m_videoFileType(kVideoFileTypeMxf),
      m_isDefault(0)
{
    // Both checks are needed: a valid format equal to the current one returns without looking at
    // the compression. As virtual calls in a constructor they reach this class's versions, even
    // when a derived object is being built.
    ValidateVideoFormat(kVideoFormat1080p24);
    ValidateCompression(kCompressionUncompressed);
}

COutputPreset::COutputPreset(const std::wstring& name, const OutputPresetSettings& settings, int isDefault)
    : m_name(name), m_colorModel(settings.colorModel), m_bitDepth(settings.bitDepth),
      m_videoFormat(settings.videoFormat), m_compression(settings.compression), m_conversion(settings.conversion),
      m_videoFileType(settings.videoFileType), m_isDefault(isDefault)
{
    // The manager's codec lists must be filled by now; with an empty list the given codec is kept
    // unchecked.
    ValidateCompression(m_compression);
}

COutputPreset::~COutputPreset() = default;

bool COutputPreset::IsDefault()
{
    return m_isDefault != 0;
}

bool COutputPreset::GetName(std::wstring& name)
{
    name = m_name;
    return true;
}

const std::wstring& COutputPreset::GetNameRef()
{
    return m_name;
}

// The manager files presets by name, so one that is already filed is renamed through RenamePreset,
// which moves its entry as well.
bool COutputPreset::SetName(const std::wstring& name)
{
    if (name.empty())
        return false;
    m_name = name;
    return true;
}

// The initialisation is positional, so the order must follow the fields of OutputPresetSettings.
// The manager compares these values with its baseline to see whether a preset has changed.
OutputPresetSettings COutputPreset::GetSettings() const
{
    return {m_colorModel, m_bitDepth, m_videoFormat, m_compression, m_conversion, m_videoFileType};
}

bool COutputPreset::IsEqual(boost::shared_ptr<QZOutputPreset> other)
{
    if (!other)
        return false;
    // Name and built-in flag are left out, so a caller that cares about the name looks the preset
    // up by it first.
    return other->GetColorModel() == m_colorModel && other->GetBitDepth() == m_bitDepth &&
           other->GetVideoFormat() == m_videoFormat && other->GetCompression() == m_compression &&
           other->GetConversion() == m_conversion && other->GetVideoFileType() == m_videoFileType;
}

const tagPresetTableEntry* COutputPreset::GetColorModelEntry()
{
    return GetOutputPresetManager()->GetColorModelEntry(m_colorModel);
}

const tagPresetTableEntry* COutputPreset::GetBitDepthEntry()
{
    return GetOutputPresetManager()->GetBitDepthEntry(m_bitDepth);
}

const tagOutputVideoFormat* COutputPreset::GetVideoFormatEntry()
{
    return GetOutputPresetManager()->GetVideoFormatEntry(m_videoFormat);
}

const tagPresetTableEntry* COutputPreset::GetConversionEntry()
{
    return GetOutputPresetManager()->GetConversionEntry(m_conversion);
}

const tagPresetTableEntry* COutputPreset::GetVideoFileTypeEntry()
{
    return GetOutputPresetManager()->GetVideoFileTypeEntry(m_videoFileType);
}

const std::vector<int>& COutputPreset::GetValidVideoFormats()
{
    return GetOutputPresetManager()->GetValidVideoFormats(m_colorModel);
}

// Uses the key under which BuildCompressions filed the list: the same GetPixelFormat call from the
// same GUID_NULL start. The result refers to the manager's own list or to a shared empty one, so
// it must not be kept past the manager's Uninitialize.
const CompressionList& COutputPreset::GetCompressions()
{
    COutputPresetManager* manager = GetOutputPresetManager();
    GUID pixelFormat = GUID_NULL;
    manager->GetPixelFormat(m_bitDepth, m_colorModel, pixelFormat);
    return manager->GetCompressions(m_videoFormat, pixelFormat);
}

tagOutputPresetFormat& COutputPreset::GetOutputFormat(tagOutputPresetFormat& format)
{
    // The whole record is reset first, so nothing of the caller's earlier contents survives and
    // the video part stays zero when the format has no record.
    format = tagOutputPresetFormat{};
    if (const tagOutputVideoFormat* video = GetVideoFormatEntry())
        format.videoFormat = *video;
    format.colorModel = m_colorModel;
    format.pixelFormat = GUID_NULL;
    GetOutputPresetManager()->GetPixelFormat(m_bitDepth, m_colorModel, format.pixelFormat);
    format.conversion = m_conversion;
    format.alpha = 0;
    format.flags[0] = 0;
    format.flags[1] = 1;
    format.flags[2] = 0;
    format.compression = m_compression;
    return format;
}

bool COutputPreset::IsVideoFormatValid(int code)
{
    for (int valid : GetValidVideoFormats())
        if (valid == code)
            return true;
    return false;
}

bool COutputPreset::IsCompressionValid(int codecId)
{
    for (const tagKQHwVideoCompressionFormat& record : GetCompressions())
        if (static_cast<int>(record.vcid) == codecId)
            return true;
    return false;
}

// Adopts code when the colour model allows it, otherwise picks a substitute and returns false.
// Only a change to another allowed format rechecks the compression here; after a fallback the
// callers do that themselves or go on to read the compression from the file.
bool COutputPreset::ValidateVideoFormat(int code)
{
    if (IsVideoFormatValid(code)) {
        if (code != m_videoFormat) {
            m_videoFormat = code;
            ValidateCompression(m_compression);
        }
        return true;
    }
    const std::vector<int>& valid = GetValidVideoFormats();
    // Without a list for the colour model nothing can be chosen; the code is kept.
    if (valid.empty()) {
        m_videoFormat = code;
        return false;
    }
    // The same raster at the field rate of the current progressive format, else the first allowed one.
    COutputPresetManager* manager = GetOutputPresetManager();
    int chosen = valid.front();
    // The search compares with the format held so far, not with the refused code. A held 50/1
    // format matches a 25/1 candidate of equal width and height whose fieldType differs, as 25 * 2
    // = 50.
    if (const tagOutputVideoFormat* current = manager->GetVideoFormatEntry(m_videoFormat)) {
        for (int candidate : valid) {
            const tagOutputVideoFormat* record = manager->GetVideoFormatEntry(candidate);
            if (record && record->width == current->width && record->height == current->height &&
                record->rateNumerator * 2 == current->rateNumerator &&
                record->rateDenominator == current->rateDenominator && record->fieldType != current->fieldType) {
                chosen = candidate;
                break;
            }
        }
    }
    m_videoFormat = chosen;
    return false;
}

// Takes codecId if it is offered, else the first of the list, so the order in which the manager
// fills the list decides the fallback. False means that the requested codec was not found, even
// when it was kept.
bool COutputPreset::ValidateCompression(int codecId)
{
    const CompressionList& offered = GetCompressions();
    if (IsCompressionValid(codecId)) {
        m_compression = codecId;
        return true;
    }
    // With nothing offered the requested codec is kept, so no stored choice is lost.
    m_compression = offered.empty() ? codecId : static_cast<int>(offered.front().vcid);
    return false;
}

// The record's label serves as the stored name, and CompressionFromName searches the same field,
// so a saved compression is found again. When the current codec is not offered, name is left
// untouched, which is how an empty compression reaches a file.
bool COutputPreset::GetCompressionName(std::wstring& name)
{
    for (const tagKQHwVideoCompressionFormat& record : GetCompressions()) {
        if (static_cast<int>(record.vcid) == m_compression) {
            name = ReadWideField(record.szDataRateLabel);
            return true;
        }
    }
    return false;
}

bool COutputPreset::SetColorModel(int value)
{
    if (value == m_colorModel)
        return false;
    m_colorModel = value;
    ValidateVideoFormat(m_videoFormat);
    // Needed even when the format stays: the colour model also changes the pixel format, and
    // ValidateVideoFormat skips the compression for an unchanged format.
    ValidateCompression(m_compression);
    return true;
}

bool COutputPreset::SetBitDepth(int value)
{
    if (value == m_bitDepth)
        return false;
    m_bitDepth = value;
    // The bit depth takes part in the pixel format and so in the codec list, but not in the
    // allowed video formats.
    ValidateCompression(m_compression);
    return true;
}

bool COutputPreset::SetVideoFormat(int value)
{
    // Unlike in ValidateVideoFormat, a format that is not allowed changes nothing here instead of
    // leading to a substitute.
    if (value == m_videoFormat || !IsVideoFormatValid(value))
        return false;
    m_videoFormat = value;
    ValidateCompression(m_compression);
    return true;
}

bool COutputPreset::SetCompression(int value)
{
    if (value == m_compression || !IsCompressionValid(value))
        return false;
    m_compression = value;
    return true;
}

bool COutputPreset::SetConversion(int value)
{
    if (value == m_conversion)
        return false;
    m_conversion = value;
    return true;
}

bool COutputPreset::SetVideoFileType(int value)
{
    if (value == m_videoFileType)
        return false;
    m_videoFileType = value;
    return true;
}

bool COutputPreset::CopySettings(boost::shared_ptr<QZOutputPreset> other)
{
    if (!other)
        return false;
    // The order follows the dependencies: the format is tested against the new colour model, the
    // compression against the new format and pixel format. Set earlier, a codec that only the new
    // format offers would be refused. The setters' results are ignored, as false also means that
    // the value was already equal.
    SetColorModel(other->GetColorModel());
    SetBitDepth(other->GetBitDepth());
    SetVideoFormat(other->GetVideoFormat());
    SetCompression(other->GetCompression());
    SetConversion(other->GetConversion());
    SetVideoFileType(other->GetVideoFileType());
    return true;
}

bool COutputPreset::ColorModelFromName(const std::wstring& name, int& code)
{
    return CodeFromTable(GetOutputPresetManager()->GetColorModels(), name, code);
}

bool COutputPreset::BitDepthFromName(const std::wstring& name, int& code)
{
    return CodeFromTable(GetOutputPresetManager()->GetBitDepths(), name, code);
}

bool COutputPreset::VideoFormatFromName(const std::wstring& name, int& code)
{
    COutputPresetManager* manager = GetOutputPresetManager();
    for (int candidate : GetValidVideoFormats()) {
        const tagOutputVideoFormat* record = manager->GetVideoFormatEntry(candidate);
        if (record && EqualIgnoringCase(ReadWideField(record->name), name)) {
            code = candidate;
            return true;
        }
    }
    return false;
}

bool COutputPreset::CompressionFromName(const std::wstring& name, int& code)
{
    // The list depends on the current format, bit depth and colour model, so these must be set
    // before a name is looked up.
    for (const tagKQHwVideoCompressionFormat& record : GetCompressions()) {
        if (EqualIgnoringCase(ReadWideField(record.szDataRateLabel), name)) {
            code = static_cast<int>(record.vcid);
            return true;
        }
    }
    return false;
}

bool COutputPreset::ConversionFromName(const std::wstring& name, int& code)
{
    return CodeFromTable(GetOutputPresetManager()->GetConversions(), name, code);
}

bool COutputPreset::VideoFileTypeFromName(const std::wstring& name, int& code)
{
    return CodeFromTable(GetOutputPresetManager()->GetVideoFileTypes(), name, code);
}

bool COutputPreset::Save(boost::shared_ptr<QZDomElement> parent, std::wstring& error)
{
    // A preset without a name is left out and counts as success, so it does not stop
    // SavePresetList from writing the rest.
    if (m_name.empty())
        return true;
    if (!HasDocument(parent))
        return false;
    boost::shared_ptr<QZDomElement> element;
    if (!parent->AppendChildElement(tags::kOutputPreset, element) || !element)
        return false;

    const bool isDefault = m_isDefault != 0;

    // Every element is attempted, so one failure does not hide the others.
    bool ok = element->AppendChildElement(tags::kVersion, tags::kOutputPresetVersion);
    // The append stands before && ok, since a false ok on its left would keep it from being
    // called.
    ok = element->AppendChildElement(tags::kName, m_name) && ok;
    for (const auto& [tag, text] : SettingTexts())
        ok = element->AppendChildElement(tag, text) && ok;
    ok = element->AppendChildElement(tags::kIsDefault, isDefault) && ok;
    return ok;
}

// EmbeddedPresetMatches compares two of these lists position by position, so order and number of
// entries must be the same for every preset; a missing name is given as an empty text, not
// dropped.
std::vector<std::pair<std::wstring, std::wstring>> COutputPreset::SettingTexts()
{
    std::wstring compressionName;
    GetCompressionName(compressionName);
    const tagOutputVideoFormat* video = GetVideoFormatEntry();
    const std::wstring formatName = video ? ReadWideField(video->name) : std::wstring();
    return {
        {tags::kColorModel, EntryName(GetColorModelEntry())},
        {tags::kBitDepth, EntryName(GetBitDepthEntry())},
        {tags::kFormat, formatName},
        {tags::kCompression, compressionName},
        {tags::kConversion, EntryName(GetConversionEntry())},
        {tags::kVideoFileType, EntryName(GetVideoFileTypeEntry())},
    };
}

bool COutputPreset::Load(boost::shared_ptr<QZDomElement> element, std::wstring& error)
{
    std::wstring version;
    const boost::shared_ptr<QZDomElement> preset = VersionedElement(element, tags::kOutputPreset, version, error);
    if (!preset)
        return false;
    // The version selects the reader: table names for the current format, plain codes for the
    // older one. Any other version is refused.
    if (IsSameMajorVersion(tags::kOutputPresetVersion, version))
        return LoadNamedSettings(*preset, error);
    if (IsSameMajorVersion(tags::kOutputPresetOldVersion, version))
        return LoadCodedSettings(*preset, error);
    error = InvalidVersionError();
    return false;
}

bool COutputPreset::LoadNamedSettings(const Tovaline::QZDomElement& preset, std::wstring& error)
{
    // Cleared first, so that a tag from an earlier load is not taken for this one's.
    // EmbeddedPresetMatches uses it to tell a refused compression from other failures.
    m_refusedTag.clear();
    const auto refuse = [&](const std::wstring& tag, const std::wstring& text) {
        m_refusedTag = tag;
        error = InvalidValue(tag, text);
        return false;
    };
    std::wstring text;
    if (!preset.GetChildElementValue(tags::kName, text, error))
        return false;
    m_name = text;

    // A name that no table knows would silently turn the stored preset into another
    // one, which the next save would then write back; such a preset is refused.
    if (!preset.GetChildElementValue(tags::kColorModel, text, error))
        return false;
    // The colour model must be resolved first, because it limits the formats searched below;
    // model, bit depth and format together then give the compression list.
    if (!ColorModelFromName(text, m_colorModel))
        return refuse(tags::kColorModel, text);
    if (!preset.GetChildElementValue(tags::kBitDepth, text, error))
        return false;
    if (!BitDepthFromName(text, m_bitDepth))
        return refuse(tags::kBitDepth, text);
    if (!preset.GetChildElementValue(tags::kFormat, text, error))
        return false;
    if (!VideoFormatFromName(text, m_videoFormat)) {
        // A known format that the colour model does not allow falls back to an allowed one.
        if (!IsKnownVideoFormatName(text))
            return refuse(tags::kFormat, text);
        // The format held before the load is tried, not the one the file names: it stays if
        // allowed, else its substitute is taken.
        ValidateVideoFormat(m_videoFormat);
    }
    // Save writes an empty compression when none was offered; that one is chosen again.
    if (!ChildTextAllowEmpty(preset, tags::kCompression, text, error))
        return false;
    if (!CompressionFromName(text, m_compression)) {
        if (!text.empty())
            return refuse(tags::kCompression, text);
        // The codec held before the load stays if it is offered or if nothing is; otherwise the
        // first offered one is taken.
        ValidateCompression(m_compression);
    }
    if (!preset.GetChildElementValue(tags::kConversion, text, error))
        return false;
    if (!ConversionFromName(text, m_conversion))
        return refuse(tags::kConversion, text);
    if (!preset.GetChildElementValue(tags::kVideoFileType, text, error))
        return false;
    if (!VideoFileTypeFromName(text, m_videoFileType))
        return refuse(tags::kVideoFileType, text);
    bool isDefault = false;
    if (!preset.GetChildElementValue(tags::kIsDefault, isDefault, error))
        return false;
    m_isDefault = isDefault ? 1 : 0;
    return true;
}

bool COutputPreset::LoadCodedSettings(const Tovaline::QZDomElement& preset, std::wstring& error)
{
    // All values are read into locals before a member is changed, so a missing element leaves the
    // preset as it was.
    std::wstring name;
    int format = 0;
    int compression = 0;
    int conversion = 0;
    int fileType = 0;
    int isDefault = 0;
    if (!preset.GetChildElementValue(tags::kName, name, error) ||
        !preset.GetChildElementValue(tags::kFormat, format, error) ||
        !preset.GetChildElementValue(tags::kCompression, compression, error) ||
        !preset.GetChildElementValue(tags::kConversion, conversion, error) ||
        !preset.GetChildElementValue(tags::kVideoFileType, fileType, error) ||
        !preset.GetChildElementValue(tags::kIsDefault, isDefault, error))
        return false;
    m_name = name;
    // The older files knew one pixel format, 10-bit YCC 709; the format and the codec
    // are checked against that one, so the preset offers what it holds.
    m_colorModel = kColorModelYCC709;
    m_bitDepth = 10;
    // The format goes first because the codec list depends on it. A code that does not fit is
    // replaced, whereas the current files' unknown names are refused.
    ValidateVideoFormat(format);
    ValidateCompression(compression);
    // The older files stored the flag as a number, 0 or 1.
    if (isDefault != 0 && isDefault != 1) {
        error = InvalidValue(tags::kIsDefault, std::to_wstring(isDefault));
        return false;
    }
    m_conversion = conversion;
    m_videoFileType = fileType;
    m_isDefault = isDefault;
    return true;
}

bool COutputPreset::Export(const std::wstring& path, std::wstring* error)
{
    boost::shared_ptr<Tovaline::QZDomDocument> document;
    const boost::shared_ptr<QZDomElement> root = NewDocumentRoot(tags::kOutputPresetExported, document);
    std::wstring words;
    if (root && Save(root, words) && document->Save(path, kExportIndent, words))
        return true;
    // A failing Save sets no words of its own, so the general message is used then.
    if (error)
        *error = words.empty() ? L"File " + path + L" can not be written." : words;
    return false;
}

bool COutputPreset::Import(const std::wstring& path)
{
    boost::shared_ptr<Tovaline::QZDomDocument> document;
    std::wstring error;
    const boost::shared_ptr<QZDomElement> root = LoadDocumentRoot(path, tags::kOutputPresetExported, document, error);
    return root && Load(root, error);
}

} // namespace Quaymark
