// Loading a content: the document's version, the upgrade of older documents
// step by step to the current one, the reconciliation of a project content
// with the audio hardware and the LUT manager, and the top container.
#include "content/content.h"

#include "module.h"
#include "project/runtime_values.h"
#include "ui/sample_rate_dialog.h"

#include <corbel/dve_filters.h>
#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <corbel/hal_records.h>
#include <corbel/lut_helpers.h>
#include <corbel/lut_manager.h>
#include <corbel/message_box.h>
#include <corbel/pixel_formats.h>
#include <corbel/running_mode.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>
#include <corbel/video_compression.h>
#include <corbel/video_formats.h>
#include <kestral/pixel_format_association.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/video_compression_id.h>

#include <platform/resource.h>

#include <QApplication>

#include <cmath>

namespace dovrik {

namespace {

// Versions are four ASCII digits packed with the first digit in the highest byte, so comparing the
// integers orders them as the digits would: 0x30313034 ("0104") is below 0x30343030 ("0400"). An
// upgrade step runs when the document's version is below its constant.
constexpr ULONG kVersionFieldDominance = 0x30313032; // "0102"
constexpr ULONG kVersionRaster = 0x30313033;         // "0103"
constexpr ULONG kVersionHardware = 0x30313034;       // "0104"
constexpr ULONG kVersionImageFormat = 0x30343030;    // "0400"
constexpr ULONG kVersionQuarter = 0x30343032;        // "0402"
constexpr ULONG kVersionDropSetup = 0x30363030;      // "0600"
constexpr ULONG kVersionAltYuv = 0x30363031;         // "0601"
constexpr ULONG kVersionDve = 0x30363032;            // "0602"
// Unlike the constants above, this one is tested with a strict greater-than: a document at exactly
// "0100" has its cache info skipped.
constexpr ULONG kVersionCacheInfo = 0x30313030;      // "0100"
// Stands in for a project rate that is missing or below 1, and is the fallback when no playable
// rate can be chosen.
constexpr DWORD kDefaultSampleRate = 48000;
// 16/15 exactly as the older versions wrote it.
constexpr double kPalFactor = 1.0666666666666667;

// Maps a sample rate to the bit tested against the caps field of the audio hardware's format.
const struct {
    DWORD rate;
    DWORD bit;
} kRateBits[] = {{8000, 0x100},    {11025, 0x200},   {12000, 0x400},   {14700, 0x800},
                 {16000, 0x1000},  {22050, 0x2000},  {24000, 0x4000},  {29400, 0x8000},
                 {32000, 0x10000}, {44100, 0x20000}, {48000, 0x40000}, {96000, 0x80000}};

DWORD RateBit(DWORD rate)
{
    for (const auto& entry : kRateBits)
        if (entry.rate == rate)
            return entry.bit;
    // No bit means no capability: masking caps with 0 gives 0, so a rate outside the table is
    // handled like one the hardware cannot play.
    return 0;
}

// Rounds halves away from zero (2.5 gives 3, -2.5 gives -3). A plain cast would turn a computed
// 485.9999 into 485 and make the raster comparisons miss.
LONG RoundHalfAway(double value)
{
    return static_cast<LONG>(std::lround(value));
}

} // namespace

// Runs in a fixed order: version, properties, upgrade, cache info, top container. Each stage
// relies on what the one before left in the properties. A failure before the top container returns
// at once and leaves m_dirty as it was.
HRESULT CKQContent::LoadDocument(IStorage* storage)
{
    if (!storage)
        return E_POINTER;
    // Dropped before anything is read, so m_current is null after a failed load too.
    if (m_current) {
        m_current->Release();
        m_current = nullptr;
    }
    // The pointer itself is not used: the reference is given back at once, and a failure does not
    // stop the load.
    IUnknown* cache = nullptr;
    if (SUCCEEDED(GetCacheManager(IID_IUnknown, reinterpret_cast<void**>(&cache))))
        cache->Release();

    DWORD storageMode = 0;
    DWORD streamMode = 0;
    HRESULT hr = KQGetStorageAndStreamMode(storage, &storageMode, &streamMode);
    if (FAILED(hr))
        return hr;
    IStream* stream = nullptr;
    if (FAILED(hr = storage->OpenStream(L"Version", nullptr, streamMode, 0, &stream)))
        return hr;
    // The inner scope ends the helper's life before the stream it was built on is released.
    ULONG version = 0;
    {
        CKQStreamHelper helper(stream);
        hr = helper.GetUInt32(&version);
    }
    stream->Release();
    if (FAILED(hr))
        return hr;
    // Only a strictly newer document is refused. The message depends on the text resource being
    // found, but the error code is returned either way.
    if (version > kContentVersion) {
        wchar_t text[512];
        if (LoadStringW(ModuleInstance(), IDS_SEQUENCE_TOO_NEW, text, 512) > 0)
            KQMessageBox(text, MB_ICONEXCLAMATION);
        return KQ_E_CONTENT_TOO_NEW;
    }

    // A property set that cannot be read fails the load: defaults kept in
    // its place would be written over the document's own settings by the next save.
    if (FAILED(hr = OnLoadProperties(storage, FALSE)))
        return hr;
    // Field dominance is derived from the video configuration here: 4 gives 1, every other value
    // gives 0. A configuration that cannot be read fails the load.
    if (version < kVersionFieldDominance) {
        LONG configuration = 0;
        if (FAILED(hr = GetLong(L"Project Video Configuration", &configuration)) ||
            FAILED(hr = SetLong(L"Project Field Dominance", configuration == 4 ? 1 : 0)))
            return hr;
    }
    // The document's own version is published only in mode 0; in other modes the trigger holds the
    // current version. It is set before the upgrade runs.
    ULONG trigger = kContentVersion;
    if (m_mode == 0) {
        // A missing dominance is tolerated, but once it reads 2, failing to store the viewer
        // setting ends the load.
        LONG dominance = 0;
        if (SUCCEEDED(GetLong(L"Project Field Dominance", &dominance)) && dominance == 2 &&
            FAILED(hr = SetShort(L"KQViewer Fields Display", 2)))
            return hr;
        trigger = version;
    }
    SetRuntimeLong(L"Conversion Trigger", static_cast<LONG>(trigger));

    // Only changed matters after the upgrade, where it marks the document dirty.
    // UpgradeAndReconcile acts on renotify itself before it returns.
    bool changed = false;
    bool renotify = false;
    if (m_mode == 0) {
        if (FAILED(hr = UpgradeAndReconcile(version, changed, renotify)))
            return hr;
        if (version > kVersionCacheInfo)
            LoadCacheInfo(storage);
    }
    hr = LoadTopContainer(storage);
    // Dirty after a failed container load, for an untitled content, or when the upgrade altered
    // something the user should save. A plain success with changed false clears the flag.
    m_dirty = FAILED(hr) || hr == KQ_S_CONTENT_UNTITLED || changed;
    return hr;
}

// Reads three property sets from the storage: project, timeline shell and user. Only the first
// must exist. LoadDocument passes notify as FALSE because UpgradeAndReconcile sends the
// notification once the values are up to date.
HRESULT CKQContent::OnLoadProperties(IStorage* storage, BOOL notify)
{
    if (!storage)
        return E_POINTER;
    // The set is read into a local dictionary first, so an unreadable one leaves m_properties
    // untouched.
    CKQDictionary loaded;
    HRESULT hr = KQLoadPropertySet(storage, FMTID_KQProjectProperties, loaded);
    if (FAILED(hr))
        return hr;
    KQPOSITION position = loaded.GetStartPosition();
    // A failing association ends the walk without failing the load; the properties copied so far
    // stay.
    while (position) {
        ULONG id = 0;
        CKQVariant value;
        if (FAILED(loaded.GetNextAssociation(position, id, value)))
            break;
        const CKQROString name = CKQDictionary::GetPropertyName(id).name;
        // In mode 0 each value goes through the content's own SetProperty by name, as an OLE
        // variant. A value without an OLE form is skipped, and a refused property does not stop
        // the others. The other modes store the value directly by id.
        if (m_mode == 0) {
            VARIANT ole;
            VariantInit(&ole);
            if (SUCCEEDED(value.GetOleVariant(&ole)))
                m_xContent.SetProperty(name, &ole);
            VariantClear(&ole);
        } else {
            // The lock is taken afresh for each property, so it is not held across the whole loop.
            std::lock_guard hold(m_lock);
            m_properties.SetProperty(id, value);
        }
    }
    CKQDictionary shell;
    hr = KQLoadPropertySet(storage, FMTID_KQTimelineShell, shell);
    // A document saved without a timeline shell has no such set.
    if (FAILED(hr) && hr != STG_E_FILENOTFOUND)
        return hr;
    CKQVariant frameRate;
    // Property 8010 of the shell set overwrites project property 1028, so this has to come after
    // the project set was copied. When the shell set is absent, hr still holds the failure and the
    // project's own value stays.
    if (SUCCEEDED(hr) && shell.GetProperty(8010, frameRate) == S_OK) {
        std::lock_guard hold(m_lock);
        m_properties.SetProperty(1028, frameRate);
    }
    if (m_mode == 0 && notify)
        NotifyPropertiesChanged(L"CKQContent::OnLoadProperties", L"Loading a project");
    CKQDictionary user;
    hr = KQLoadPropertySet(storage, FMTID_KQUserProperties, user);
    // Without a user set the load succeeds and m_userProperties keeps its earlier contents. Any
    // other failure is returned, although the project properties are already in place by then.
    if (hr == STG_E_FILENOTFOUND)
        return S_OK;
    if (FAILED(hr))
        return hr;
    std::lock_guard hold(m_lock);
    m_userProperties = user;
    return S_OK;
}

// Brings the properties up to the current version, then fits them to the hardware. The version
// steps must stay in ascending order because later ones read what earlier ones wrote. Here changed
// means the user is told and the document becomes dirty, while renotify asks for a second
// notification because values moved after the first.
HRESULT CKQContent::UpgradeAndReconcile(ULONG version, bool& changed, bool& renotify)
{
    HRESULT hr = S_OK;
// Needs a local hr and returns from the enclosing method on failure, so it is used only where the
// method holds no interface pointer it must release itself. It expands to a bare if, so an else
// written directly after it would bind to the macro.
#define KQ_STEP(call)                                                                                                  \
    if (FAILED(hr = (call)))                                                                                           \
    return hr
    if (version < kVersionRaster) {
        KQ_STEP(SetDouble(L"Project Frame World Size (X)", 720.0));
        KQ_STEP(SetDouble(L"Project Frame World Size (Y)", 540.0));
        LONG configuration = 0;
        KQ_STEP(GetLong(L"Project Video Configuration", &configuration));
        // The Y factor is the user height over the world height: 486 / 540 = 0.9 for configuration
        // 2, and 576 / 540 = 16/15 for configuration 4. The widths are both 720, hence 1.0. Other
        // configurations keep the sizes and factors they came with.
        if (configuration == 2 || configuration == 4) {
            const double factorY = configuration == 4 ? kPalFactor : 0.9;
            KQ_STEP(SetDouble(L"Project Frame User Size (X)", 720.0));
            KQ_STEP(SetDouble(L"Project Frame User Size (Y)", configuration == 4 ? 576.0 : 486.0));
            KQ_STEP(SetDouble(L"Project W2U Factor (X)", 1.0));
            KQ_STEP(SetDouble(L"Project W2U Factor (Y)", factorY));
            KQ_STEP(SetDouble(L"Project W2U Offset (X)", 0.0));
            KQ_STEP(SetDouble(L"Project W2U Offset (Y)", 0.0));
            KQ_STEP(SetDouble(L"Project Working W2F Factor (X)", 1.0));
            KQ_STEP(SetDouble(L"Project Working W2F Factor (Y)", factorY));
            KQ_STEP(SetDouble(L"Project Working W2F Offset (X)", 0.0));
            KQ_STEP(SetDouble(L"Project Working W2F Offset (Y)", 0.0));
        }
    }
    if (version < kVersionHardware) {
        // Read back by the "0400" step, which turns it into an image format, and removed again by
        // the "0600" step. A document that enters here passes through both.
        KQ_STEP(SetLong(L"Project Hardware Frame Setup", 4));
        LONG configuration = 0;
        KQ_STEP(GetLong(L"Project Video Configuration", &configuration));
        if (configuration == 2 || configuration == 4) {
            KQ_STEP(SetLong(L"Project Hardware Pixel Format", configuration == 2 ? 2 : 1));
            // These bits lie within 0xFFF00000, so the attribute check further down finds them set
            // and does not derive them again.
            KQ_STEP(SetLong(L"Project Hardware Attributes", configuration == 2 ? 0x100000 : 0x200000));
        }
        double worldY = 0.0;
        KQ_STEP(GetDouble(L"Project Frame World Size (Y)", &worldY));
        const LONG height = static_cast<LONG>(worldY); // truncated, as older versions did
        // With the world width of 720, a height of 540 is 4:3 and 405 is 16:9. Any other height
        // leaves the aspect ratio alone.
        if (height == 540 || height == 405) {
            KQ_STEP(SetLong(L"Project Hardware AspectRatio Numerator", height == 540 ? 4 : 16));
            KQ_STEP(SetLong(L"Project Hardware AspectRatio Denominator", height == 540 ? 3 : 9));
        }
    }
    if (version < kVersionImageFormat) {
        LONG frameSetup = 0;
        LONG pixelFormat = 0;
        KQ_STEP(GetLong(L"Project Hardware Frame Setup", &frameSetup));
        KQ_STEP(GetLong(L"Project Hardware Pixel Format", &pixelFormat));
        GUID format{};
        // The older versions passed the frame setup first.
        KQ_STEP(KQHWVideoPixelFormatToImageGuid(static_cast<lhPixelFormat>(frameSetup),
                                                static_cast<KQHwVideoFrameSetupDesc>(pixelFormat), &format));
        KQ_STEP(SetGuid(L"Image Format (GUID)", format));
        // A null GUID marks the alpha format as still to be found; the lookup near the end of this
        // method fills it in from the final image format.
        KQ_STEP(SetGuid(L"Image Format With Alpha (GUID)", GUID_NULL));
        KQ_STEP(SetShort(L"Media Conversion Mode", 0));
    }
    if (version < kVersionQuarter) {
        KQ_STEP(SetLong(L"Project Quarter Resolution HAL setup", 256));
        KQ_STEP(SetLong(L"Project Quarter Resolution User Selection", 256));
    }
    if (version < kVersionDropSetup) {
        // Must follow the "0400" step, which still reads both properties. The lock is needed
        // because m_properties is changed directly here.
        std::lock_guard hold(m_lock);
        m_properties.RemoveProperty(L"Project Hardware Frame Setup");
        m_properties.RemoveProperty(L"Project Hardware Pixel Format");
    }
    if (version < kVersionAltYuv) {
        GUID format{};
        GUID alternative{};
        KQ_STEP(GetGuid(L"Image Format (GUID)", &format));
        // Only S_OK counts as a match. When the format is swapped, the alpha format is reset to
        // null, since the old one was the partner of the old format.
        if (KQHWFindAssociateAltYUVNonSFImageFormat(format, &alternative) == S_OK) {
            KQ_STEP(SetGuid(L"Image Format (GUID)", alternative));
            KQ_STEP(SetGuid(L"Image Format With Alpha (GUID)", GUID_NULL));
        }
    }
    if (version < kVersionDve) {
        IKQHwVideoControl* video = nullptr;
        // Without video hardware the quality property is not written and the upgrade goes on.
        if (SUCCEEDED(KQHWGetHwVideoControl(IID_IKQHwVideoControl, reinterpret_cast<void**>(&video))) && video) {
            // The best quality when the hardware has a filter whose third field is 0.
            LONG quality = 8;
            IKQHwEnumDVEFilters* filters = nullptr;
            if (SUCCEEDED(video->EnumDVEFilters(&filters)) && filters) {
                tagKQHwDVEFilter filter{};
                ULONG fetched = 0;
                for (;;) {
                    // The size is filled in again before every call because the same structure is
                    // reused. The loop ends at the first matching filter or when the enumerator
                    // yields no more.
                    filter.dwSize = sizeof filter;
                    if (filters->Next(1, &filter, &fetched) != S_OK || fetched != 1)
                        break;
                    if (filter.dwValue3 == 0) {
                        quality = 9;
                        break;
                    }
                }
                filters->Release();
            }
            video->Release();
            KQ_STEP(SetLong(L"Project Default DVE Quality", quality));
        }
    }
    // Runs for every document older than the current version, whichever steps came before. The
    // lambda builds the boolean variant in place.
    if (version < kContentVersion)
        KQ_STEP(SetTyped(L"Media Conversion Mode Locked", [] {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_BOOL;
            v.boolVal = 0;
            return v;
        }()));

    // The compression as stored; the checks below may replace it. Older types
    // are renumbered, and an RGB-packed type works uncompressed in 10-bit RGB.
    LONG storedType = 1;
    double storedRatio = 1.0;
    KQ_STEP(GetLong(L"Project Compression Type", &storedType));
    KQ_STEP(GetDouble(L"Project Compression Ratio", &storedRatio));
    // Three values are kept apart: storedType is what the document had and may be restored later,
    // updatedType is its renumbered form, and currentType is what the content works with from here
    // on. A currentType of 1 means uncompressed.
    LONG currentType = storedType;
    ULONG updatedType = static_cast<ULONG>(storedType);
    KQHWUpdateVcID(static_cast<ULONG>(storedType), &updatedType);
    // Both branches need an active content; an inactive one keeps its stored type at this point,
    // even when that type has a newer number.
    if (KSIsVcIDRGBPacked(updatedType) && m_active) {
        KQ_STEP(SetGuid(L"Image Format (GUID)", MFIF_RGB_10LE));
        KQ_STEP(SetGuid(L"Image Format With Alpha (GUID)", MFIF_RGBA_10LE));
        KQ_STEP(SetLong(L"Project Compression Type", 1));
        KQ_STEP(SetDouble(L"Project Compression Ratio", 1.0));
        currentType = 1;
        changed = true;
        // Without a LUT manager the conversion still goes ahead; the LUT property is then simply
        // not written.
        IKQLUTManager* luts = nullptr;
        if (SUCCEEDED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, reinterpret_cast<void**>(&luts))) &&
            luts) {
            double width = 0.0, height = 0.0;
            LONG configuration = 0, hardware = 0;
            // Results are chained through hr instead of KQ_STEP because luts has to be released
            // before any return.
            hr = GetDouble(L"Project Frame User Size (X)", &width);
            if (SUCCEEDED(hr))
                hr = GetDouble(L"Project Frame User Size (Y)", &height);
            if (SUCCEEDED(hr))
                hr = GetLong(L"Project Video Configuration", &configuration);
            if (SUCCEEDED(hr))
                hr = GetLong(L"Project Hardware Attributes", &hardware);
            GUID lut{};
            if (SUCCEEDED(hr)) {
                lut = KQGetDefaultRGBALUTId(MFIF_RGB_10LE, static_cast<ULONG>(RoundHalfAway(width)),
                                            static_cast<ULONG>(RoundHalfAway(height)),
                                            static_cast<KQVideoConfig>(configuration), (hardware & 0x1000) ? 0 : 1);
                // The manager is asked first and the property is written only after it accepted
                // the LUT. A refusal fails the load here, unlike the LUT call at the end of this
                // method.
                hr = luts->SetRGBLUT(lut);
            }
            luts->Release();
            if (FAILED(hr))
                return hr;
            KQ_STEP(SetGuid(L"RGB LUT", lut));
        }
        LONG precision = 0;
        KQ_STEP(GetLong(L"Project Rendering Precision", &precision));
        // Only a precision of 0 is raised; a nonzero setting is kept.
        if (precision == 0)
            KQ_STEP(SetLong(L"Project Rendering Precision", 1));
    } else if (updatedType != static_cast<ULONG>(storedType) && m_active) {
        KQ_STEP(SetLong(L"Project Compression Type", static_cast<LONG>(updatedType)));
        currentType = static_cast<LONG>(updatedType);
        changed = true;
    }

    // Hardware attributes.
    LONG attributes = 0;
    KQ_STEP(GetLong(L"Project Hardware Attributes", &attributes));
    if (attributes & 0x800) {
        // Keeps the low 20 bits and replaces everything above them: 0x00100800 becomes 0x00F00800.
        KQ_STEP(SetLong(L"Project Hardware Attributes", (attributes & 0xFFFFF) | 0xF00000));
    } else if (!(static_cast<ULONG>(attributes) & 0xFFF00000u)) {
        // None of the upper 12 bits is set, so they are derived from the video configuration and,
        // for 32 and 64, the frame size. Configuration 64 with a height of 720 gets 0x300000, with
        // 1080 it gets 0x400000. An unlisted configuration adds nothing.
        LONG configuration = 0;
        KQ_STEP(GetLong(L"Project Video Configuration", &configuration));
        double size = 0.0;
        switch (configuration) {
        case 2: attributes |= 0x100000; break;
        case 4: attributes |= 0x200000; break;
        case 32:
            // Configuration 32 is told apart by its width, configuration 64 by its height.
            KQ_STEP(GetDouble(L"Project Frame User Size (X)", &size));
            attributes |= RoundHalfAway(size) == 640 ? 0x500000 : 0x600000;
            break;
        case 64:
            KQ_STEP(GetDouble(L"Project Frame User Size (Y)", &size));
            attributes |= RoundHalfAway(size) == 720 ? 0x300000 : 0x400000;
            break;
        default: break;
        }
        KQ_STEP(SetLong(L"Project Hardware Attributes", attributes));
    }

    GUID imageFormat{};
    // May set currentType to 1, which skips the compression check below. imageFormat stays null
    // when this content is not the process's current one or no video format is available.
    KQ_STEP(ReconcileWorkingResolution(currentType, changed, imageFormat));
    NotifyPropertiesChanged(L"CKQContent::XPersistStorage::Load()", L"Loading a project");
    if (currentType != 1) {
        // A compression the hardware reads in real time is kept as the document had it.
        BOOL canRead = FALSE;
        // The reconciliation supplied no format, so the one in the properties is asked about
        // instead.
        if (imageFormat == GUID_NULL)
            GetGuid(L"Image Format (GUID)", &imageFormat);
        // Without video hardware to ask nothing is decided.
        const HRESULT asked = KQHWCanReadInRealTime(imageFormat, static_cast<ULONG>(currentType), &canRead);
        if (SUCCEEDED(asked) && canRead) {
            // Undoes the uncompressed setting ReconcileWithVideoHardware may have written. The
            // first notification has already gone out by now, hence the second.
            KQ_STEP(SetLong(L"Project Compression Type", storedType));
            KQ_STEP(SetDouble(L"Project Compression Ratio", storedRatio));
            renotify = true;
        } else if (SUCCEEDED(asked)) {
            // The hardware answered that it cannot read this compression in real time, so the
            // stored setting is not restored, and the user is told.
            changed = true;
        }
    }

    // Audio: a rate the hardware cannot play is replaced.
    LONG projectRate = 0;
    DWORD rate = SUCCEEDED(GetLong(L"Project Audio Sample Rate", &projectRate)) && projectRate >= 1
                     ? static_cast<DWORD>(projectRate)
                     : kDefaultSampleRate;
    // Taken after the default is applied, so only a replacement made by the hardware check below
    // is written back.
    const DWORD original = rate;
    IKQHwAudioControl* audio = nullptr;
    // Without audio hardware, or when it cannot report its format, the rate stays as it is.
    if (SUCCEEDED(KQHWGetHwAudioControl(IID_IKQHwAudioControl, reinterpret_cast<void**>(&audio))) && audio) {
        tagKQHwAudioFormat format{};
        format.size = sizeof format;
        if (SUCCEEDED(audio->GetHwFormat(&format)) && !(format.caps & RateBit(rate))) {
            // With nobody to ask, a dialog would block the process, so the default is taken.
            if (KQIsAppRunningWithoutUI() || !QApplication::instance()) {
                rate = kDefaultSampleRate;
            } else {
                // Asked until the user picks a rate the hardware has; a list
                // without one falls back as a process without a user does.
                for (;;) {
                    CAtSrSel dialog(QApplication::activeWindow());
                    // The dialog is shown the project's rate on every round, since rate changes
                    // only when the loop is left.
                    dialog.m_sequenceRate = rate;
                    dialog.exec();
                    const DWORD chosen = static_cast<DWORD>(dialog.m_chosenRate);
                    // Zero is the dialog's answer when no rate was chosen, and it ends the loop. A
                    // nonzero rate the hardware lacks brings the dialog up again.
                    if (chosen == 0) {
                        rate = kDefaultSampleRate;
                        break;
                    }
                    if (format.caps & RateBit(chosen)) {
                        rate = chosen;
                        break;
                    }
                }
            }
        }
        audio->Release();
    }
    if (rate != original) {
        KQ_STEP(SetLong(L"Project Audio Sample Rate", static_cast<LONG>(rate)));
        renotify = true;
    }

    GUID withAlpha{};
    KQ_STEP(GetGuid(L"Image Format With Alpha (GUID)", &withAlpha));
    // Fills the gaps left by the "0400" and "0601" steps as well as those of documents that never
    // had an alpha format. If no partner is found the property stays null, and that is no error.
    if (withAlpha == GUID_NULL) {
        GUID format{};
        if (SUCCEEDED(GetGuid(L"Image Format (GUID)", &format)) &&
            SUCCEEDED(KQHWFindAssociateImageFormatWithAlpha(format, &withAlpha)) && withAlpha != GUID_NULL) {
            KQ_STEP(SetGuid(L"Image Format With Alpha (GUID)", withAlpha));
            renotify = true;
        }
    }
    // One message covers all conversions. It comes after the last step that can fail, so a load
    // that failed on the way here shows none.
    if (changed) {
        wchar_t text[512];
        if (LoadStringW(ModuleInstance(), IDS_SEQUENCE_CONVERTED, text, 512) > 0)
            KQMessageBox(text, KQGetWarningMessageBoxIcon());
    }
    if (renotify)
        NotifyPropertiesChanged(L"CKQContent::XPersistStorage::Load()", L"Loading a project");

    // The RGB LUT of the process's current content.
    IKQContent* current = nullptr;
    if (SUCCEEDED(KQContentGetContent(&current)) && current) {
        IUnknown* identity = nullptr;
        current->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        // COM guarantees one IUnknown pointer per object, so comparing these addresses tells
        // whether both are the same content. Only the address is needed, which is why the
        // reference can be given back right away.
        const bool isCurrent = identity == Identity();
        if (identity)
            identity->Release();
        current->Release();
        GUID lut{};
        bool known = false;
        if (isCurrent) {
            VARIANT text;
            VariantInit(&text);
            // A stored LUT is preferred. Only when the property is absent is the default for the
            // current video format worked out.
            if (m_xContent.GetProperty(L"RGB LUT", &text) == S_OK) {
                // A text that names no LUT leaves the LUT manager as it is.
                known = text.vt == VT_BSTR && text.bstrVal && SUCCEEDED(CLSIDFromString(text.bstrVal, &lut));
            } else {
                tagKQHwVideoFormat format{};
                format.dwSize = sizeof format;
                format.dwVersion = 3;
                if (SUCCEEDED(KQContentGetCurrentVideoFormat(&format))) {
                    lut = KQGetDefaultRGBALUTId(format.idImageFormat, format.dwWidth, format.dwHeight,
                                                static_cast<KQVideoConfig>(format.videoConfig),
                                                (format.dwAttributes & 0x1000) ? 0 : 1);
                    known = true;
                }
            }
            VariantClear(&text);
        }
        IKQLUTManager* luts = nullptr;
        if (known &&
            SUCCEEDED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, reinterpret_cast<void**>(&luts))) &&
            luts) {
            // The result is ignored: at this stage a refused LUT does not fail the load.
            luts->SetRGBLUT(lut);
            luts->Release();
        }
    }
    return S_OK;
}

// Takes the process's current video format and fits the properties to it through
// ReconcileWithVideoHardware. Having nothing to compare with is a success: another content being
// current, or no format, returns S_OK with imageFormat untouched.
HRESULT CKQContent::ReconcileWorkingResolution(LONG& currentType, bool& changed, GUID& imageFormat)
{
    // The hardware's answers describe the process's content; another content
    // being loaded must not take them over.
    IKQContent* current = nullptr;
    bool isCurrent = false;
    if (SUCCEEDED(KQContentGetContent(&current)) && current) {
        IUnknown* identity = nullptr;
        current->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        isCurrent = identity == Identity();
        if (identity)
            identity->Release();
        current->Release();
    }
    tagKQHwVideoFormat format{};
    format.dwSize = sizeof format;
    format.dwVersion = 3;
    if (!isCurrent || FAILED(KQContentGetCurrentVideoFormat(&format)))
        return S_OK;
    HRESULT hr = S_OK;
    GUID alpha{};
    if (SUCCEEDED(KQHWFindAssociateImageFormatWithAlpha(format.idImageFormat, &alpha)) &&
        alpha != format.idImageFormatAlpha) {
        // The local format is updated along with the property, so the hardware checks that follow
        // work with the same alpha format.
        KQ_STEP(SetGuid(L"Image Format With Alpha (GUID)", alpha));
        format.idImageFormatAlpha = alpha;
    }
    // Set before the hardware is looked for, so the caller gets the format even when there is
    // none.
    imageFormat = format.idImageFormat;
    IKQHwVideoControl* video = nullptr;
    if (FAILED(KQHWGetHwVideoControl(IID_IKQHwVideoControl, reinterpret_cast<void**>(&video))) || !video)
        return S_OK;
    hr = ReconcileWithVideoHardware(video, format, currentType, changed);
    // Read again because the callee may have replaced the whole format. The release stays here so
    // that the callee can return early from any step.
    imageFormat = format.idImageFormat;
    video->Release();
    return hr;
}

// Works in three stages: find a working resolution, write the matching format and factors, then
// check that the hardware supports the result. format is both input and output, and the caller
// takes its image format from it. The caller also keeps ownership of video.
HRESULT CKQContent::ReconcileWithVideoHardware(IKQHwVideoControl* video, tagKQHwVideoFormat& format,
                                               LONG& currentType, bool& changed)
{
    // A custom raster has no hardware format to be matched with.
    if (format.videoConfig == KQVC_Custom)
        return S_OK;
    HRESULT hr = S_OK;
    double factorX = 1.0, factorY = 1.0, worldX = 0.0, worldY = 0.0;
    KQ_STEP(GetDouble(L"Project Working W2F Factor (X)", &factorX));
    KQ_STEP(GetDouble(L"Project Working W2F Factor (Y)", &factorY));
    KQ_STEP(GetDouble(L"Project Frame World Size (X)", &worldX));
    KQ_STEP(GetDouble(L"Project Frame World Size (Y)", &worldY));
    if (worldX <= 0.0 || worldY <= 0.0)
        return E_UNEXPECTED; // factors are worked out by dividing by these
    DWORD width = format.dwWidth;
    DWORD height = format.dwHeight;
    tagKQRESOLUTION resolution{};
    const HRESULT closest = KQHWGetClosestWorkingRes(&format, worldX, worldY, factorX, factorY, &resolution, video);
    // There are three outcomes: S_OK gives a usable resolution, S_FALSE leads to the fallbacks
    // below, and a failure does neither, so the present width and height go straight to the
    // support check.
    bool atResolution = closest == S_OK;
    if (closest == S_FALSE) {
        // No working resolution of this raster: the largest the hardware offers.
        tagKQHwVideoFormat max{};
        max.dwSize = sizeof max;
        // The maximum is taken only if it is a film format; otherwise the 8-bit attempt follows.
        if (KQHWGetMaxWorkingResVideoFormat(&format, &max, video) == S_OK && max.videoConfig == KQVC_Film) {
            GUID maxAlpha = max.idImageFormatAlpha;
            KQHWFindAssociateImageFormatWithAlpha(max.idImageFormat, &maxAlpha);
            max.idImageFormatAlpha = maxAlpha;
            KQ_STEP(SetLong(L"Project Video Configuration", KQVC_Film));
            KQ_STEP(SetDouble(L"Project Frame User Size (X)", max.dwWidth));
            KQ_STEP(SetDouble(L"Project Frame User Size (Y)", max.dwHeight));
            // Factors are the raster size over the world size: a width of 1440 over a world width
            // of 720 gives 2.0.
            KQ_STEP(SetDouble(L"Project Working W2F Factor (X)", max.dwWidth / worldX));
            KQ_STEP(SetDouble(L"Project Working W2F Factor (Y)", max.dwHeight / worldY));
            KQ_STEP(SetGuid(L"Image Format (GUID)", max.idImageFormat));
            KQ_STEP(SetGuid(L"Image Format With Alpha (GUID)", max.idImageFormatAlpha));
            KQ_STEP(SetLong(L"Project Hardware Attributes", static_cast<LONG>(max.dwAttributes)));
            width = max.dwWidth;
            height = max.dwHeight;
            // From here on the support check, and the caller, see the replaced format.
            format = max;
        } else {
            ULONG pixelSize = 0, bits = 0, channels = 0;
            if (SUCCEEDED(KQHWGetImageGuidInfo(format.idImageFormat, static_cast<ULONG>(currentType), &pixelSize, &bits,
                                               &channels, nullptr, nullptr, nullptr)) &&
                bits == 10) {
                // A 10-bit raster may have an 8-bit working resolution, uncompressed.
                GUID eight{};
                if (SUCCEEDED(KQConvertFormatBasedOnPrecision(format.idImageFormat, 0, &eight))) {
                    // Only the copy gets the 8-bit format. It serves to find a resolution; format
                    // itself changes only if KQHWFindVideoFormat finds a match below.
                    tagKQHwVideoFormat lower = format;
                    lower.idImageFormat = eight;
                    if (KQHWGetClosestWorkingRes(&lower, worldX, worldY, factorX, factorY, &resolution, video) ==
                        S_OK) {
                        if (m_active) {
                            KQ_STEP(SetLong(L"Project Compression Type", 1));
                            KQ_STEP(SetDouble(L"Project Compression Ratio", 1.0));
                            // Passed back to the caller, where it skips the real-time check, so
                            // the stored compression is not restored.
                            currentType = 1;
                            changed = true;
                        }
                        atResolution = true;
                    }
                }
            }
        }
    }
    if (atResolution) {
        width = static_cast<DWORD>(RoundHalfAway(resolution.width));
        height = static_cast<DWORD>(RoundHalfAway(resolution.height));
        tagKQHwVideoFormat pattern = format;
        pattern.dwWidth = width;
        pattern.dwHeight = height;
        tagKQHwVideoFormat found{};
        BOOL ambiguous = FALSE;
        // Without an exact match the properties and format stay as they were, but width and height
        // keep the rounded resolution for the custom raster below.
        if (KQHWFindVideoFormat(&pattern, 1470, &found, &ambiguous, video) == S_OK) {
            // Tests whether the stored factors still yield this raster. A world height of 540 at
            // 0.9 gives 486; if the hardware chose 480, the Y factor becomes 480 / 540, about
            // 0.889. An inactive content keeps its factors.
            const bool factorsHold = RoundHalfAway(worldX * factorX) == static_cast<LONG>(width) &&
                                     RoundHalfAway(worldY * factorY) == static_cast<LONG>(height);
            if (!factorsHold && m_active) {
                changed = true;
                KQ_STEP(SetDouble(L"Project Working W2F Factor (X)", resolution.width / worldX));
                KQ_STEP(SetDouble(L"Project Working W2F Factor (Y)", resolution.height / worldY));
            }
            KQ_STEP(SetGuid(L"Image Format (GUID)", found.idImageFormat));
            KQ_STEP(SetGuid(L"Image Format With Alpha (GUID)", found.idImageFormatAlpha));
            KQ_STEP(SetLong(L"Project Video Configuration", found.videoConfig));
            format = found;
        }
    }

    // The hardware plays its formats uncompressed.
    if (currentType != 1) {
        KQ_STEP(SetLong(L"Project Compression Type", 1));
        KQ_STEP(SetDouble(L"Project Compression Ratio", 1.0));
    }

    LONG attributes = 0;
    KQ_STEP(GetLong(L"Project Hardware Attributes", &attributes));
    DWORD supported = 0;
    if (KQHWIsVideoFormatSupported(&format, &supported, video) == S_OK) {
        // The upper 12 bits stay the document's and the lower 20 come from the hardware:
        // 0x00200123 with supported 0x00045 gives 0x00200045.
        KQ_STEP(SetLong(L"Project Hardware Attributes",
                        static_cast<LONG>((static_cast<DWORD>(attributes) & 0xFFF00000u) | (supported & 0xFFFFFu))));
    } else if (m_active) {
        // A format the hardware cannot show becomes a custom raster in software.
        KQ_STEP(SetLong(L"Project Video Configuration", KQVC_Custom));
        // These are the last dimensions settled above: the film maximum, the rounded working
        // resolution or the original raster.
        KQ_STEP(SetDouble(L"Project Frame User Size (X)", width));
        KQ_STEP(SetDouble(L"Project Frame User Size (Y)", height));
        KQ_STEP(SetGuid(L"Image Format (GUID)", MFIF_RGBA_RAW_32));
        KQ_STEP(SetGuid(L"Image Format With Alpha (GUID)", MFIF_RGBA_RAW_32));
        KQ_STEP(SetLong(L"Project Hardware Attributes", 0));
        format.idImageFormat = MFIF_RGBA_RAW_32;
        changed = true;
    }
    return S_OK;
}
#undef KQ_STEP

// Loads the "TLShell" storage into the kept top container or a newly created one. Success codes
// from the container are passed through, since LoadDocument looks for KQ_S_CONTENT_UNTITLED.
HRESULT CKQContent::LoadTopContainer(IStorage* storage)
{
    VARIANT keep;
    // Accepts a nonzero byte, long or boolean; a missing value or another type means the old
    // container is not kept.
    const bool keeping =
        GetAmbientValue(L"Keep Content on new sequence", &keep) == S_OK &&
        ((keep.vt == VT_UI1 && keep.bVal) || (keep.vt == VT_I4 && keep.lVal) || (keep.vt == VT_BOOL && keep.boolVal));
    VariantClear(&keep);
    // Released before the storage is opened, so a failure after this point leaves the content
    // without a top container.
    if (!keeping && m_top) {
        m_top->Release();
        m_top = nullptr;
    }
    DWORD storageMode = 0;
    DWORD streamMode = 0;
    HRESULT hr = KQGetStorageAndStreamMode(storage, &storageMode, &streamMode);
    if (FAILED(hr))
        return hr;
    IStorage* shell = nullptr;
    if (FAILED(hr = storage->OpenStorage(L"TLShell", nullptr, storageMode, nullptr, 0, &shell)))
        return hr;
    IPersistStorage* persist = nullptr;
    bool made = false;
    // Keeping has no effect when there is no container yet; one is then created as usual.
    if (keeping && m_top) {
        hr = m_top->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&persist));
    } else {
        // The class to create is the one recorded on the shell storage. STATFLAG_NONAME leaves out
        // the name, so there is no string to free.
        STATSTG stat{};
        hr = shell->Stat(&stat, STATFLAG_NONAME);
        IKQContentContainer* container = nullptr;
        if (SUCCEEDED(hr))
            hr = KQCoCreateInstance(stat.clsid, IID_IKQContentContainer, reinterpret_cast<void**>(&container));
        if (SUCCEEDED(hr) && !container)
            hr = E_FAIL;
        // The container is attached to this content before it loads anything.
        if (SUCCEEDED(hr))
            hr = container->Attach(FALSE, Kind(), Identity());
        if (SUCCEEDED(hr))
            hr = container->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&persist));
        if (SUCCEEDED(hr)) {
            // m_top gets a reference of its own, so the local container pointer can be released
            // below. The made flag records that a failed load has to undo this.
            container->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_top));
            made = true;
        }
        if (container)
            container->Release();
    }
    HRESULT loaded = hr;
    if (SUCCEEDED(hr)) {
        loaded = persist->Load(shell);
        // Makes the container let go of the storage, which is released just below.
        if (SUCCEEDED(loaded))
            persist->HandsOffStorage();
    }
    shell->Release();
    if (FAILED(loaded)) {
        if (persist)
            persist->HandsOffStorage();
        // Only a container created by this call is deactivated and dropped. One that was kept from
        // before stays in m_top even though the load failed.
        if (made && m_top) {
            IKQContentContainer* container = nullptr;
            if (SUCCEEDED(m_top->QueryInterface(IID_IKQContentContainer, reinterpret_cast<void**>(&container)))) {
                container->Activate(0);
                container->Release();
            }
            m_top->Release();
            m_top = nullptr;
        }
    }
    if (persist)
        persist->Release();
    return loaded;
}

} // namespace dovrik
