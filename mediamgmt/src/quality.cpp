/*
 * Registers, removes and looks up one quality manager class per media type in the registry, and
 * turns quality descriptors into text, sample rates and media type masks. Registration and lookup
 * build the same key name from the type number, so a CLSID written by one is found by the other. A
 * lookup reads the registry once per type and process and keeps the outcome, good or bad, in a
 * shared cache, so a manager has to be registered before its type is first looked up. The
 * descriptor functions keep no state.
 */
#include <vusk/capture_formats.h>
#include <vusk/media_roots.h>
#include <vusk/quality.h>

#include <corbel/generic_objects.h>
#include <corbel/registry_keys.h>

#include <kestral/time_value.h>
#include <ovt/format_texts.h>

#include <platform/registry.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>

namespace {

// Packs the low 16 bits of a nonzero status into a Win32-facility HRESULT: status 2 becomes
// 0x80070002.
HRESULT VuskFromStatus(LSTATUS status)
{
    return status == 0 ? S_OK : static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(status) & 0xFFFFu));
}

HRESULT VuskFamilyKey(const std::wstring& relative, std::wstring& key)
{
    wchar_t buffer[260] = {};
    const HRESULT hr = KQConstructVersionRegKey(relative.c_str(), nullptr, buffer, 260);
    if (FAILED(hr))
        return hr;
    key = buffer;
    return S_OK;
}

std::wstring VuskManagerKeyName(KQMediaType type)
{
    // Type 1 gives vusk\QualityManager\1; VUSKUnregisterQualityManager deletes the subkey by the
    // same decimal number, so the two must agree.
    return L"vusk\\QualityManager\\" + std::to_wstring(type);
}

HRESULT VuskWriteText(HKEY key, const wchar_t* name, const wchar_t* text)
{
    // The registry counts bytes and expects the terminator among them: "1.0" is passed as 4 *
    // sizeof(wchar_t).
    const auto bytes = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
    return VuskFromStatus(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes));
}

// A failed lookup means the key was not opened. If it opened but held no readable CLSID, lookup is
// S_OK and clsid stays GUID_NULL.
struct VuskManagerCache {
    std::once_flag once;
    GUID clsid = GUID_NULL;
    HRESULT lookup = S_OK;
};

VuskManagerCache g_vuskManagers[2];

void VuskFillManager(KQMediaType type, VuskManagerCache& cache)
{
    std::wstring key;
    cache.lookup = VuskFamilyKey(VuskManagerKeyName(type), key);
    if (FAILED(cache.lookup))
        return;
    HKEY opened = nullptr;
    cache.lookup = VuskFromStatus(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &opened));
    if (FAILED(cache.lookup))
        return;
    wchar_t text[65] = {};
    // Holding back one character keeps the last element zero, so text is terminated even when the
    // stored value is not.
    DWORD size = sizeof(text) - sizeof(wchar_t);
    DWORD kind = 0;
    if (RegQueryValueExW(opened, L"CLSID", nullptr, &kind, reinterpret_cast<BYTE*>(text), &size) == 0 &&
        kind == REG_SZ) {
        GUID clsid{};
        if (SUCCEEDED(CLSIDFromString(text, &clsid)))
            cache.clsid = clsid;
    }
    RegCloseKey(opened);
}

} // namespace

HRESULT VUSKRegisterQualityManager(KQMediaType type, REFGUID clsid, const wchar_t* description, const wchar_t* version)
{
    if (!description || !version)
        return E_FAIL;
    std::wstring key;
    HRESULT hr = VuskFamilyKey(VuskManagerKeyName(type), key);
    if (FAILED(hr))
        return hr;
    HKEY created = nullptr;
    // Opens the key if it already exists, so registering again overwrites the earlier values.
    hr = VuskFromStatus(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr));
    if (FAILED(hr))
        return hr;
    // A GUID as text takes 38 characters with its braces, plus the terminator.
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    hr = VuskWriteText(created, L"CLSID", text);
    if (SUCCEEDED(hr))
        hr = VuskWriteText(created, L"Description", description);
    if (SUCCEEDED(hr))
        hr = VuskWriteText(created, L"Version", version);
    RegCloseKey(created);
    return hr;
}

HRESULT VUSKUnregisterQualityManager(KQMediaType type)
{
    std::wstring key;
    HRESULT hr = VuskFamilyKey(L"vusk\\QualityManager", key);
    if (FAILED(hr))
        return hr;
    HKEY parent = nullptr;
    hr = VuskFromStatus(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &parent));
    if (FAILED(hr))
        return hr;
    // The result of the delete is not passed on: S_OK says that the parent key could be opened,
    // not that a manager was registered.
    RegDeleteKeyW(parent, std::to_wstring(type).c_str());
    RegCloseKey(parent);
    return S_OK;
}

HRESULT VUSKGetQualityManager(KQMediaType type, REFIID iid, void** out)
{
    if (type != KQ_MT_IMAGE && type != KQ_MT_AUDIO)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The type check above keeps this index inside the array: the two types have to be 1 and 2 to
    // land in slots 0 and 1.
    VuskManagerCache& cache = g_vuskManagers[type - 1];
    std::call_once(cache.once, VuskFillManager, type, std::ref(cache));
    if (FAILED(cache.lookup))
        return cache.lookup;
    return KQQueryGenericObject(cache.clsid, iid, out);
}

HRESULT VUSKGetQualityDescription(const tagVUSKQualityDescriptor& quality, BOOL colourSpace, BOOL videoType,
                                  wchar_t* buffer, ULONG size, BOOL full)
{
    if (!buffer)
        return E_POINTER;
    // Zero has to be refused here, because size - 1 further down would wrap to a huge count.
    if (size == 0)
        return E_INVALIDARG;
    std::wstring text;
    wchar_t part[128] = {};
    if (quality.type == KQ_MT_AUDIO) {
        std::swprintf(part, 128, L"Audio: %0.0f Hz, %d-Bit", quality.u.audio.samplerate,
                      static_cast<int>(quality.u.audio.bitdepth));
        text = part;
        if (quality.u.audio.videoformat != VUSK_NO_CAPTURE_FAMILY) {
            const CKQTime time(static_cast<tagKQTIMEFORMAT>(quality.u.audio.videoformat), 0.0);
            std::swprintf(part, 128, L", Captured at %5.2f fps", time.GetTicksPerSecond());
            text += part;
        }
    } else if (quality.type == KQ_MT_IMAGE) {
        const tagVUSKVideoQualityDescriptor& v = quality.u.video;
        wchar_t compression[64], resolution[32], aspect[32], space[64], type[64], dominance[32], depth[32],
            precision[32];
        OvtGetCompressionString(v.compressionamount, compression, 64, v.compressiontype, v.samplerate);
        OvtGetResolutionString(static_cast<int>(v.capturedwidth), static_cast<int>(v.capturedheight), resolution, 32);
        OvtGetAspectRatioStringFromWorldSize(v.worldwidth, v.worldheight, aspect, 32);
        OvtGetColourSpaceString(v.imageformat, colourSpace, space, 64);
        OvtGetVideoTypeString(v.samplerate, v.imageformat, static_cast<LONG>(v.fielddominance), v.worldwidth,
                              v.worldheight, videoType != FALSE, type, 64);
        OvtGetFieldDominanceString(static_cast<LONG>(v.fielddominance), dominance, 32);
        text = std::wstring(L"Video: ") + compression + L", " + resolution + L", " + aspect + L", " + space + L", " +
               type + L", " + dominance;
        if (full) {
            OvtGetBitDepthString(v.imageformat, v.compressiontype, depth, 32);
            text += std::wstring(L", ") + depth;
            KQRenderingPrecision rendering{};
            KQPrecisionMatchingMode mode{};
            VUSKGetRenderingPrecisionFromFlags(v.flags, rendering, mode);
            if (OvtGetPrecisionString(rendering, mode, precision, 32))
                text += std::wstring(L", ") + precision;
        }
    } else {
        text = L"unknown media type";
    }
    // Text that is too long is cut and still returns S_OK: a size of 10 keeps 9 characters and the
    // terminator.
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return S_OK;
}

double VUSKGetQualitySampleRate(const tagVUSKQualityDescriptor& quality)
{
    if (quality.type == KQ_MT_IMAGE)
        return quality.u.video.samplerate;
    if (quality.type == KQ_MT_AUDIO)
        return quality.u.audio.samplerate;
    return 0.0;
}

uint32_t VUSKGetMediaTypeFromSFType(uint32_t fileTypes)
{
    // Bits 0 to 2 select image and bits 3 to 6 audio: 0x09 gives both types combined, 0x80 gives
    // 0.
    return ((fileTypes & 0x07u) ? KQ_MT_IMAGE : 0u) | ((fileTypes & 0x78u) ? KQ_MT_AUDIO : 0u);
}
