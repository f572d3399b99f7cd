// The parser side of a scanned file: opening its parser with a clip's settings
// applied, and the clip properties that depend on the parser.
#include "parser_access.h"

#include <harlen/frame_limits.h>

#include <quaymark/library_settings.h>
#include <quaymark/media_folder.h>
#include <quaymark/name_helpers.h>
#include <quaymark/property_set.h>
#include <quaymark/red_defaults.h>

#include <zephal/lut.h>

#include <array>
#include <utility>

namespace Quaymark {
namespace {

// Colour modes of a colour-managed stream: 3 keeps the MXF file's own colour
// handling for a clip without settings, 0 leaves colour to the library.
constexpr LONG kColorModeLibrary = 0;
constexpr LONG kColorModeMXFOwn = 3;

// Ties a clip property to the byte offset of its 32-bit field in the decode settings record. The
// name is a pointer, so the string it points to must outlive the table.
struct RedField {
    const std::wstring* name;
    std::size_t offset;
};

// Sets a property whatever permission it had, then gives it the final permission.
void SetScannedFileProperty(QZPropertySet& properties, const std::wstring& name, const QZVariant& value,
                            QZProperty::Origin origin, QZProperty::Permission permission)
{
    // The value received here is not used; the call's answer decides whether the property must
    // first be set with the last argument true.
    QZProperty::Permission held = QZProperty::PermissionNone;
    if (!properties.GetPropertyPermission(name, held))
        properties.SetPropertyValue(name, value, origin, true);
    // A property may already be read-only from an earlier fill, as the extension list is, so the
    // permission is raised before the value is set and the final one is given last.
    properties.SetPropertyPermission(name, QZProperty::PermissionReadWrite);
    properties.SetPropertyValue(name, value, origin, false);
    properties.SetPropertyPermission(name, permission);
}

} // namespace

// Fails when the parser or its image stream cannot be had; the optional faces are used where
// present and their failures are ignored. Both outputs are written at the very end, so on failure
// the caller's pointers are untouched, and on success the caller owns one reference to each. R3D
// settings are layered in order: defaults, side file, imported settings file, then clip
// properties.
HRESULT CQZMediaFile::OpenSourceParser(IKQMediaFileParser** parserOut, IKQImageStreamParser** streamOut,
                                       const QZPropertySet& properties, ILUT** lut, const bool* prefetch) const
{
    if (!parserOut || !streamOut)
        return E_POINTER;
    const std::wstring path = GetFullPath();
    // Words an earlier call left on this thread are no cause of this open's failure.
    harlen::TakeWhyRefused();
    platform::ComPtr<IKQMediaFileParser> parser;
    GUID parserClass{};
    if (HRESULT hr = OpenParserForFile(path.c_str(), kScannedFileReadMode, parser, &parserClass); FAILED(hr))
        return hr;
    platform::ComPtr<IKQImageStreamParser> stream;
    if (HRESULT hr = GetSingleImageStream(parser.get(), stream); FAILED(hr))
        return hr;

    if (lut && *lut)
        if (auto lutInfo = QueryFace<IKQParserLUTInfo>(parser.get(), IID_IKQParserLUTInfo))
            // A LUT is a component-framework object; its first three slots match IUnknown's.
            lutInfo->SetLUT(reinterpret_cast<IUnknown*>(*lut));
    if (auto optimisation = QueryFace<IKQParserPrefetchOptimisation>(stream.get(), IID_IKQParserPrefetchOptimisation))
        optimisation->SetPrefetch(prefetch && *prefetch ? TRUE : FALSE);
    // The class tested is that of the parser that really opened the file. An MXF file with no
    // properties gets 3 from its own parser, but 0 once it has a property or when the movie parser
    // had to read it.
    if (auto colour = QueryFace<IKQColorManagedParser>(stream.get(), IID_IKQColorManagedParser))
        colour->SetLUTPreset(properties.IsEmpty() && parserClass == kMXFParserClass ? kColorModeMXFOwn
                                                                                    : kColorModeLibrary);

    auto red = QueryFace<IKQRedParser>(parser.get(), IID_IKQRedParser);
    auto fileSettings = QueryFace<IKQParserFileSettings>(parser.get(), IID_IKQParserFileSettings);
    if (red) {
        red->ResetDecodeSettings();
        red->ApplyDecodeSettings();
        // The options are read, changed in one field and written back, so the other fields keep
        // the parser's values. Offset 36 is the last 32-bit field that fits in the 40-byte record.
        if (GetREDForceMinimumColorVersion()) {
            RedColorScienceRecord science;
            if (SUCCEEDED(red->GetDecodeOptions(reinterpret_cast<tagKQRedDecodeOptions*>(science.data())))) {
                science.SetInt(kRedMinimumColorVersionOffset, 1);
                red->SetDecodeOptions(reinterpret_cast<tagKQRedDecodeOptions*>(science.data()), 0);
            }
        }
        if (fileSettings)
            LoadRedSideFile(fileSettings.get(), path);
    }
    std::wstring importSettings;
    if (fileSettings && properties.GetPropertyValueAs(QZPropertyDictionary::wsParserSettingsFile, importSettings) &&
        !importSettings.empty())
        fileSettings->LoadSettingsFile(importSettings.c_str());
    // The record is fetched after both settings files have been loaded; fetched earlier, writing
    // it back would put the older values over theirs.
    if (red) {
        RedDecodeSettingsRecord settings;
        auto* record = reinterpret_cast<tagKQRedDecodeSettings*>(settings.data());
        if (SUCCEEDED(red->GetDecodeSettings(record))) {
            settings.SetInt(kRedWrittenFlagOffset, 1);
            const RedField fields[] = {{&QZPropertyDictionary::wsISO, kRedIsoOffset},
                                       {&QZPropertyDictionary::wsChroma, kRedChromaOffset},
                                       {&QZPropertyDictionary::wsDebayer, kRedDebayerOffset},
                                       {&QZPropertyDictionary::wsOLPF, kRedOlpfOffset},
                                       {&QZPropertyDictionary::wsRedResolution, kRedResolutionOffset}};
            // A property that is absent or gives no int leaves the parser's value in place. An ISO
            // of 800 (0x320) is stored from byte 68 as 0x20, 0x03, 0, 0.
            for (const RedField& field : fields) {
                int value = 0;
                if (properties.GetPropertyValueAs(*field.name, value))
                    settings.SetInt(field.offset, value);
            }
            red->SetDecodeSettings(record);
        }
    }

    *parserOut = parser.detach();
    *streamOut = stream.detach();
    return S_OK;
}

// The image pointer is cast, not queried, so it must already be the image's primary interface.
HRESULT CQZMediaFile::ReadImage(IKQImageStreamParser* stream, int frame, IUnknown* image)
{
    if (!stream)
        return E_POINTER;
    // Words an earlier call left on this thread are no cause of this read's failure.
    harlen::TakeWhyRefused();
    // Images are handed around by their unknown; the image face is its primary one.
    return stream->ReadImage(reinterpret_cast<IKQImage*>(image), frame);
}

// Opens the file anew for each frame and lets go of it on return, so the clip's current properties
// apply to every read.
HRESULT CQZMediaFile::ReadFrame(int frame, const QZPropertySet& properties, ILUT** lut, IUnknown* image,
                                const bool* prefetch) const
{
    platform::ComPtr<IKQMediaFileParser> parser;
    // Declared after the parser so that it is released before it, the order ReleaseStreamAndParser
    // also keeps.
    platform::ComPtr<IKQImageStreamParser> stream;
    if (HRESULT hr = OpenSourceParser(parser.put(), stream.put(), properties, lut, prefetch); FAILED(hr)) {
        ReportFrameReadFailure(GetFullPath(), frame, "opened", hr);
        return hr;
    }
    const HRESULT hr = ReadImage(stream.get(), frame, image);
    // The report is made while the stream is still held, because it may ask it for the frame
    // count. Frame 100 of a 100-frame movie, refused with E_INVALIDARG, is then reported as past
    // the end.
    if (FAILED(hr))
        ReportFrameReadFailure(GetFullPath(), frame, "decoded", hr, stream.get());
    return hr;
}

// True means that R3D settings were read into the properties. A false answer does not mean nothing
// changed: a parser with file settings but no R3D face still gets its two settings-file
// properties.
bool CQZMediaFile::FillParserProperties(QZPropertySet& properties) const
{
    // The scan's parser answered neither face this reads: opening it again gives nothing.
    if (m_info && m_info->m_bReaderHasNoClipSettings)
        return false;
    const std::wstring path = GetFullPath();
    platform::ComPtr<IKQMediaFileParser> parser;
    if (FAILED(OpenParserForFile(path.c_str(), kScannedFileReadMode, parser)))
        return false;

    auto fileSettings = QueryFace<IKQParserFileSettings>(parser.get(), IID_IKQParserFileSettings);
    if (fileSettings) {
        std::array<wchar_t, 256> extensions{};
        if (SUCCEEDED(fileSettings->GetSettingsExtensions(extensions.data(), 64))) {
            // Ends the text inside the array however much of it the parser filled, since a string
            // is built from it below.
            extensions.back() = L'\0';
            std::wstring text;
            if (auto named = QueryFace<IKQParserSettingsFileName>(parser.get(), IID_IKQParserSettingsFileName)) {
                std::array<wchar_t, 2048> name{};
                if (SUCCEEDED(named->GetSettingsFileName(name.data(), static_cast<LONG>(name.size())))) {
                    name.back() = L'\0';
                    text = name.data();
                }
            }
            // The property is set even when the parser names no file; OpenSourceParser skips an
            // empty name.
            SetScannedFileProperty(properties, QZPropertyDictionary::wsParserSettingsFile, text,
                                   QZProperty::OriginUnset, QZProperty::PermissionReadWrite);
            const std::wstring list = extensions[0] ? std::wstring(extensions.data()) : std::wstring(L"*");
            SetScannedFileProperty(properties, QZPropertyDictionary::wsParserSettingsFileExtension, list,
                                   QZProperty::OriginUnset, QZProperty::PermissionReadOnly);
        }
    }

    auto red = QueryFace<IKQRedParser>(parser.get(), IID_IKQRedParser);
    if (!red)
        return false;
    red->ResetDecodeSettings();
    red->ApplyDecodeSettings();
    QZProperty::Origin origin = QZProperty::OriginClip;
    // The side file must be loaded before the settings are fetched below, so that the properties
    // show its values. Once one loads, all the R3D properties set below carry its origin.
    if (fileSettings && LoadRedSideFile(fileSettings.get(), path))
        origin = QZProperty::OriginSideFile;
    RedDecodeSettingsRecord settings;
    auto* record = reinterpret_cast<tagKQRedDecodeSettings*>(settings.data());
    if (FAILED(red->GetDecodeSettings(record)))
        return false;
    const RedField fields[] = {{&QZPropertyDictionary::wsISO, kRedIsoOffset},
                               {&QZPropertyDictionary::wsChroma, kRedChromaOffset},
                               {&QZPropertyDictionary::wsDebayer, kRedDebayerOffset},
                               {&QZPropertyDictionary::wsOLPF, kRedOlpfOffset}};
    for (const RedField& field : fields)
        SetScannedFileProperty(properties, *field.name, settings.GetInt(field.offset), origin,
                               QZProperty::PermissionReadWrite);
    unsigned int resolution = 0;
    // Resolution comes from the library default, not from the record, which is why the table above
    // omits it. OpenSourceParser later writes the property to the record's field.
    RedGetDefaultResolution(resolution);
    SetScannedFileProperty(properties, QZPropertyDictionary::wsRedResolution, static_cast<int>(resolution), origin,
                           QZProperty::PermissionReadWrite);
    settings.SetInt(kRedWrittenFlagOffset, 1);
    red->SetDecodeSettings(record);
    return true;
}

} // namespace Quaymark
