// Feeds arbitrary bytes to the loaders of the custom property set and of the
// quality factor, then saves what was loaded.
#include <ovt/custom_properties.h>
#include <ovt/quality_factor.h>

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

namespace {

// Takes one object through a load and a save; the caller keeps its own reference to the object.
void LoadAndSave(IUnknown* object, const uint8_t* data, size_t size)
{
    IPersistStream* persist = nullptr;
    if (FAILED(object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))))
        return;
    IStream* in = nullptr;
    IStream* out = nullptr;
    // Each step runs only if the one before succeeded, so a rejected input is never saved. A
    // stream that was not reached stays null, which the releases below check for.
    if (SUCCEEDED(platform::CreateMemoryStream(data, size, &in)) && SUCCEEDED(persist->Load(in)) &&
        SUCCEEDED(platform::CreateMemoryStream(nullptr, 0, &out)))
        persist->Save(out, TRUE);
    if (in)
        in->Release();
    if (out)
        out->Release();
    persist->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IUnknown* set = nullptr;
    if (SUCCEEDED(OvtCreateCustomProperties(nullptr, IID_IUnknown, reinterpret_cast<void**>(&set)))) {
        // Both objects read the same bytes from the start, each through a stream of its own, so
        // one input exercises two formats.
        LoadAndSave(set, data, size);
        set->Release();
    }
    IUnknown* factor = nullptr;
    if (SUCCEEDED(
            CfxCreateInstance(CLSID_OvtQualityFactor, nullptr, IID_IUnknown, reinterpret_cast<void**>(&factor)))) {
        LoadAndSave(factor, data, size);
        factor->Release();
    }
    return 0;
}
