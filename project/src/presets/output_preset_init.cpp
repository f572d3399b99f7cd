// Initialisation of the output-preset manager: tables, the compressions the codec
// manager offers per video format and pixel format, and the built-in presets.
#include "presets/codec_enumeration.h"
#include "presets/output_preset_impl.h"
#include "presets/output_preset_manager.h"
#include "presets/wide_field.h"

#include <kestral/pixel_format_ids.h>
#include <pendra/codec_manager.h>

#include <memory>

namespace Quaymark {
namespace {

constexpr DWORD kWithdrawnCodecId = 1254;
constexpr int kDefaultBitDepth = 10;

// Codec manager objects are released, never deleted.
struct CodecManagerRelease {
    void operator()(SWCodecManager* manager) const { manager->Release(); }
};

} // namespace

// Each step runs even after an earlier one failed, because its call stands before && ok. The
// tables come first, since the codec lists are built per table entry, and the presets last, since
// their constructor checks the compression against those lists. On failure everything is cleared
// again, so no half-filled manager remains.
bool COutputPresetManager::Initialize()
{
    bool ok = BuildVideoFormats();
    ok = BuildColorModels() && ok;
    ok = BuildBitDepths() && ok;
    ok = BuildConversions() && ok;
    ok = BuildVideoFileTypes() && ok;
    ok = BuildValidVideoFormats() && ok;
    ok = BuildCompressions() && ok;
    ok = CreateDefaultPresets() && ok;
    if (!ok) {
        Uninitialize();
        return false;
    }
    m_initialized = true;
    // With the built-in presets in the baseline, a later Save does not take them for changes made
    // by this program.
    TakeBaseline();
    return true;
}

// Two bit depths, three colour models and ten video formats would make 60 enumerations. Pairs that
// share a pixel format write to the same list, which is cleared and filled again. A single empty
// list makes the result false and so fails Initialize.
bool COutputPresetManager::BuildCompressions()
{
    bool ok = true;
    for (const auto& [bitDepth, bitEntry] : m_bitDepths) {
        for (const auto& [colorModel, modelEntry] : m_colorModels) {
            GUID pixelFormat = GUID_NULL;
            GetPixelFormat(bitDepth, colorModel, pixelFormat);
            for (const auto& [code, videoFormat] : m_videoFormats)
                ok = EnumerateCompressions(videoFormat, pixelFormat, m_compressions[{code, pixelFormat}]) && ok;
        }
    }
    return ok;
}

bool COutputPresetManager::EnumerateCompressions(const tagOutputVideoFormat& videoFormat, const GUID& pixelFormat,
                                                 CompressionList& out)
{
    out.clear();
    std::unique_ptr<SWCodecManager, CodecManagerRelease> codecs(new SWCodecManager());
    if (FAILED(codecs->Initialize()))
        return false;
    tagKQHwVideoFormat uncompressed{};
    FillHwVideoFormat(videoFormat, pixelFormat, uncompressed);
    // Declared after codecs, so that it is destroyed before the codec manager it was given is
    // released.
    SWCodecEnumCompressionFormats enumerator(codecs.get(), uncompressed, 0);
    for (;;) {
        tagKQHwVideoCompressionFormat record{};
        ULONG fetched = 0;
        enumerator.Next(1, &record, &fetched);
        if (fetched < 1)
            break;
        FormatCodecDisplayName(record);
        // 10-bit 709 pictures are offered the packed 10-bit codecs, never the 8-bit "Uncompressed".
        if (record.vcid == kWithdrawnCodecId ||
            (record.vcid == kUncompressedCodecId && pixelFormat == VEMTUID_CbYCrY709_S2_14))
            continue;
        // The enumerator's order is kept, and it matters: ValidateCompression falls back on the
        // first entry.
        out.push_back(record);
    }
    return !out.empty();
}

const CompressionList& COutputPresetManager::GetCompressions(int videoFormat, const GUID& pixelFormat)
{
    static const CompressionList none;
    // Unlike operator[], find adds no empty list for an unknown key; the static list gives the
    // returned reference something lasting to refer to.
    const auto it = m_compressions.find({videoFormat, pixelFormat});
    return it == m_compressions.end() ? none : it->second;
}

bool COutputPresetManager::CreateDefaultPresets()
{
    bool ok = true;
    for (const auto& [bitDepth, bitEntry] : m_bitDepths) {
        for (const auto& [code, videoFormat] : m_videoFormats) {
            std::wstring name;
            GetDefaultPresetName(code, bitDepth, name);
            // Uncompressed is only a request: where the list lacks it, the COutputPreset
            // constructor takes the first offered codec.
            const OutputPresetSettings settings{kColorModelYCC709,     bitDepth,         code, kCompressionUncompressed,
                                                kConversionAnamorphic, kVideoFileTypeMxf};
            ok = AddDefaultPreset(name, settings) && ok;
        }
    }
    return ok;
}

bool COutputPresetManager::AddDefaultPreset(const std::wstring& name, const OutputPresetSettings& settings)
{
    if (name.empty() || m_presets.count(name) != 0)
        return false;
    m_presets[name] = boost::shared_ptr<QZOutputPreset>(new COutputPreset(name, settings, 1));
    return true;
}

bool COutputPresetManager::GetDefaultPresetName(int videoFormat, int bitDepth, std::wstring& out)
{
    const tagOutputVideoFormat* format = GetVideoFormatEntry(videoFormat);
    // The format "1080 24p" at 10 bits gives "1080 24p (10 bits)". GetDefaultPreset builds the
    // same text to find the preset, so the pattern serves as a key.
    out = (format ? ReadWideField(format->name) : std::wstring()) + L" (" + std::to_wstring(bitDepth) + L" bits)";
    return true;
}

bool COutputPresetManager::GetDefaultPreset(int videoFormat, int bitDepth, boost::shared_ptr<QZOutputPreset>& out)
{
    std::wstring name;
    GetDefaultPresetName(videoFormat, bitDepth, name);
    boost::shared_ptr<QZOutputPreset> found;
    // A user preset may bear a name of this pattern, so the built-in flag is checked too.
    if (FindPreset(name, found) && found->IsDefault()) {
        out = found;
        return true;
    }
    out.reset();
    return false;
}

boost::shared_ptr<QZOutputPreset> GetDefaultOutputPreset()
{
    boost::shared_ptr<QZOutputPreset> preset;
    // The result is null while the manager holds no such built-in preset, as before Initialize;
    // GetOutputPresetMgr creates the manager but does not fill it.
    GetOutputPresetMgr()->GetDefaultPreset(kVideoFormat1080p24, kDefaultBitDepth, preset);
    return preset;
}

} // namespace Quaymark
