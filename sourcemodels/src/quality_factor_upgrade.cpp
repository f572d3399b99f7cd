// Bringing video quality factors written by older versions to the current
// property vocabulary.
#include <ovt/custom_properties.h>

#include <corbel/content.h>
#include <corbel/pixel_formats.h>

#include <kestral/pixel_format_ids.h>
#include <kestral/time_value.h>
#include <kestral/tolerant_number.h>

namespace {

// Rewrites a quality factor's properties in place, through the property functions, to the current
// names. Missing settings get defaults first; then a readable Field Dominance property decides the
// path. With it, UpdateCurrent adjusts dominance and image format; without it, UpdateOlder derives
// size, rate, dominance and format from older properties or the project's settings. UpdateOlder
// adds Field Dominance, so a later call that finds it takes the first path.
constexpr double kNtscRate = 29.97002997002997;
constexpr double kPalRate = 25.0;

// Gives 0 when the setting is absent or cannot be converted. The conversion works in place, which
// VariantChangeType permits.
LONG ProjectLong(const wchar_t* name)
{
    VARIANT value;
    VariantInit(&value);
    LONG result = 0;
    if (SUCCEEDED(KQContentGetProperty(name, &value)) && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)))
        result = value.lVal;
    VariantClear(&value);
    return result;
}

double ProjectDouble(const wchar_t* name)
{
    VARIANT value;
    VariantInit(&value);
    double result = 0.0;
    if (SUCCEEDED(KQContentGetProperty(name, &value)) && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_R8)))
        result = value.dblVal;
    VariantClear(&value);
    return result;
}

void AddIntWhenMissing(IDispatch* dispatch, const wchar_t* name, LONG value, bool* wasMissing = nullptr)
{
    LONG present = 0;
    // A property stored under another type counts as missing too, since OvtGetPropertyInt fails
    // for it.
    const bool missing = FAILED(OvtGetPropertyInt(dispatch, name, &present));
    if (missing)
        OvtAddPropertyInt(dispatch, name, value);
    if (wasMissing)
        *wasMissing = missing;
}

void ReplaceInt(IDispatch* dispatch, const wchar_t* name, LONG value)
{
    // The result is not looked at, so this also serves when the property does not exist yet.
    OvtRemoveProperty(dispatch, name);
    OvtAddPropertyInt(dispatch, name, value);
}

void ReplaceDouble(IDispatch* dispatch, const wchar_t* name, double value)
{
    OvtRemoveProperty(dispatch, name);
    OvtAddPropertyDouble(dispatch, name, value);
}

struct RateSetup {
    LONG dominance;
    KQHwVideoFrameSetupDesc setup;
    bool known;
};

// The comparison is exact: 25.0 gives even dominance with odd split fields, kNtscRate the reverse.
// For other rates `known` is false, and callers use their own fallback instead of the remaining
// fields.
RateSetup SetupOfRate(double rate)
{
    if (rate == kPalRate)
        return {KQFD_Even, KQFS_SplitFieldsOdd, true};
    if (rate == kNtscRate)
        return {KQFD_Odd, KQFS_SplitFieldsEven, true};
    return {0, KQFS_Progressive, false};
}

// The format without alpha, then on hardware storage its alternative YUV
// format without split fields; the answer of the last lookup made.
HRESULT Associates(GUID& format, bool hardware, bool* found)
{
    GUID next{};
    HRESULT hr = KQHWFindAssociateImageFormatWithoutAlpha(format, &next);
    *found = SUCCEEDED(hr);
    if (SUCCEEDED(hr))
        format = next;
    // Starts from whatever the first lookup left in `format`, so both steps can apply in turn. A
    // failed lookup leaves `format` alone, and `found` is true if either succeeded.
    if (hardware) {
        hr = KQHWFindAssociateAltYUVNonSFImageFormat(format, &next);
        if (SUCCEEDED(hr)) {
            format = next;
            *found = true;
        }
    }
    return hr;
}

HRESULT UpdateCurrent(IDispatch* dispatch, BOOL progressive, bool hardware, LONG dominance)
{
    if (progressive && dominance != KQFD_None)
        ReplaceInt(dispatch, L"Field Dominance", KQFD_None);
    // An unknown dominance is worked out from the sample rate if that is one of the two known
    // rates, and otherwise taken from the project.
    if (dominance == KQFD_Unknown) {
        double rate = 0.0;
        LONG worked = ProjectLong(L"Project Field Dominance");
        if (SUCCEEDED(OvtGetPropertyDouble(dispatch, L"Samples Per Second", &rate))) {
            const RateSetup known = SetupOfRate(rate);
            if (known.known)
                worked = known.dominance;
        }
        ReplaceInt(dispatch, L"Field Dominance", worked);
    }
    GUID format{};
    // Without a readable format the raw 24-bit RGB one is written, and no associate is looked up.
    if (FAILED(OvtGetPropertyGUID(dispatch, L"Image Format", &format))) {
        OvtAddPropertyGUID(dispatch, L"Image Format", MFIF_RGB_RAW_24);
        return S_OK;
    }
    bool found = false;
    Associates(format, hardware, &found);
    if (found) {
        OvtRemoveProperty(dispatch, L"Image Format");
        OvtAddPropertyGUID(dispatch, L"Image Format", format);
    }
    // Whatever the lookups found, the properties were written.
    return S_OK;
}

HRESULT UpdateOlder(IDispatch* dispatch, BOOL progressive, bool hardware)
{
    // The project's frame size stands unless the aspect ratio below picks another.
    double sizeX = ProjectDouble(L"Project Frame World Size (X)");
    double sizeY = ProjectDouble(L"Project Frame World Size (Y)");
    double rate = 0.0;
    LONG dominance = 0;
    KQHwVideoFrameSetupDesc setup = KQFS_Progressive;
    GUID format{};
    bool formatChosen = false;

    LONG numerator = 0;
    // The presence of Aspect Numerator tells two older vocabularies apart; the else branch handles
    // factors without it.
    if (SUCCEEDED(OvtGetPropertyInt(dispatch, L"Aspect Numerator", &numerator))) {
        // This default survives a missing property, because the getter leaves its output unchanged
        // on failure.
        LONG denominator = 3;
        LONG colourSpace = 0;
        OvtGetPropertyInt(dispatch, L"Aspect Denominator", &denominator);
        OvtGetPropertyInt(dispatch, L"Colour Space", &colourSpace);
        // Guards the division. The ratio is height over width: 3 / 4 = 0.75 gives 720 by 540 and 9
        // / 16 = 0.5625 gives 720 by 405, while other ratios keep the project's size.
        if (numerator != 0) {
            const CKQDouble ratio(static_cast<double>(denominator) / numerator);
            if (ratio == CKQDouble(0.75)) {
                sizeX = 720;
                sizeY = 540;
            } else if (ratio == CKQDouble(0.5625)) {
                sizeX = 720;
                sizeY = 405;
            }
        }
        OvtGetPropertyDouble(dispatch, L"Samples Per Second", &rate);
        // The rounded rate would fail SetupOfRate's exact test, so it is replaced both here and in
        // the stored property.
        if (rate == 29.97) {
            rate = kNtscRate;
            ReplaceDouble(dispatch, L"Samples Per Second", rate);
        }
        const RateSetup known = SetupOfRate(rate);
        if (known.known) {
            dominance = known.dominance;
            setup = known.setup;
        } else {
            dominance = ProjectLong(L"Project Field Dominance");
            setup = KQFS_Progressive;
            format = MFIF_RGBA_RAW_32;
            formatChosen = true;
        }
        if (!formatChosen) {
            if (hardware) {
                // Bit 0x200 of the old value selects YCC601 over RGB, and either of the two lowest
                // bits sets the flag passed on. A value of 0x201 thus means YCC601 with TRUE.
                const KQColorModel model = (colourSpace & 0x200) ? KQCM_YCC601 : KQCM_RGB;
                KQHWColorModelToImageGuid(model, (colourSpace & 0x3) ? TRUE : FALSE, setup, &format);
            } else {
                format = MFIF_RGBA_RAW_32;
            }
        }
        OvtRemoveProperty(dispatch, L"Aspect Numerator");
        OvtRemoveProperty(dispatch, L"Aspect Denominator");
        OvtRemoveProperty(dispatch, L"Colour Space");
    } else {
        if (FAILED(OvtGetPropertyDouble(dispatch, L"Samples Per Second", &rate))) {
            LONG width = 0;
            LONG height = 0;
            // The width is tested for presence alone; the height gives the rate: 486 means
            // kNtscRate, 576 means kPalRate, and others 0.0, which SetupOfRate does not know. If
            // either property is missing, the project's frame rate decides.
            if (SUCCEEDED(OvtGetPropertyInt(dispatch, L"Width", &width)) &&
                SUCCEEDED(OvtGetPropertyInt(dispatch, L"Height", &height)))
                rate = height == 486 ? kNtscRate : height == 576 ? kPalRate : 0.0;
            else
                rate =
                    CKQTime(static_cast<tagKQTIMEFORMAT>(ProjectLong(L"Project Frame Rate")), 0.0).GetTicksPerSecond();
            OvtAddPropertyDouble(dispatch, L"Samples Per Second", rate);
        }
        // Runs after the rate was added, so a 29.97 that came from the project is replaced in the
        // property as well.
        if (rate == 29.97) {
            rate = kNtscRate;
            ReplaceDouble(dispatch, L"Samples Per Second", rate);
        }
        const RateSetup known = SetupOfRate(rate);
        // Unlike the branch above, which asks the project, an unlisted rate gives KQFD_Unknown
        // here; UpdateCurrent resolves that on a later call.
        dominance = known.known ? known.dominance : KQFD_Unknown;
        setup = known.known ? known.setup : KQFS_Progressive;
        KQHWColorModelToImageGuid(hardware ? KQCM_YCC601 : KQCM_RGB, FALSE, setup, &format);
    }
    // Placed after both branches, so it overrides the dominance from the rate or the project. The
    // format keeps the setup already chosen.
    if (progressive)
        dominance = KQFD_None;

    // The old sizes go first, so the values added below take their place.
    OvtRemoveProperty(dispatch, L"SizeX");
    OvtRemoveProperty(dispatch, L"SizeY");
    OvtAddPropertyInt(dispatch, L"Field Dominance", dominance);
    OvtAddPropertyDouble(dispatch, L"SizeX", sizeX);
    OvtAddPropertyDouble(dispatch, L"SizeY", sizeY);
    bool found = false;
    // `found` is not consulted, because the format is written below whether or not an associate
    // replaced it.
    Associates(format, hardware, &found);
    OvtAddPropertyGUID(dispatch, L"Image Format", format);
    // Whatever the lookups found, the properties were written.
    return S_OK;
}

} // namespace

HRESULT OvtUpdateQualityFactor(IDispatch* dispatch, BOOL progressive)
{
    if (!dispatch)
        return E_INVALIDARG;
    AddIntWhenMissing(dispatch, L"Rendering Precision", 0);
    AddIntWhenMissing(dispatch, L"Precision Matching Mode", 2);
    bool hardwareMissing = false;
    AddIntWhenMissing(dispatch, L"On Video HAL Storage", 1, &hardwareMissing);
    // Equals the default added above, so the property is read back only if it was there before.
    LONG onHardware = 1;
    if (!hardwareMissing)
        OvtGetPropertyInt(dispatch, L"On Video HAL Storage", &onHardware);
    const bool hardware = onHardware != 0;

    LONG dominance = 0;
    if (SUCCEEDED(OvtGetPropertyInt(dispatch, L"Field Dominance", &dominance)))
        return UpdateCurrent(dispatch, progressive, hardware, dominance);
    return UpdateOlder(dispatch, progressive, hardware);
}
