// Loads arbitrary bytes as a preset embedded in a stream, reads back what it
// accepted, and saves it again.
#include <corbel/selection_helpers.h>

#include <platform/persist_stream.h>
#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

// Drives one preset object, made through the module's class factory, from load through its text
// getters to save. Only a load that returns S_OK goes on to the rest, and results after that are
// ignored, so what counts is that no call crashes.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::ComPtr<IClassFactory> factory;
    if (DllGetClassObject(CLSID_KQPreset, IID_IClassFactory, factory.put_void()) != S_OK)
        return 0;
    platform::ComPtr<IPersistStream> preset;
    if (factory->CreateInstance(nullptr, IID_IPersistStream, preset.put_void()) != S_OK)
        return 0;
    platform::ComPtr<IStream> input;
    platform::ComPtr<IStream> output;
    if (platform::CreateMemoryStream(data, size, input.put()) != S_OK ||
        platform::CreateMemoryStream(nullptr, 0, output.put()) != S_OK)
        return 0;
    if (preset->Load(input.get()) == S_OK) {
        platform::ComPtr<IKQPreset> face;
        if (preset->QueryInterface(IID_IKQPreset, face.put_void()) == S_OK) {
            wchar_t text[8];
            ULONG length = 8;
            face->GetDescription(text, &length);
            // The first call may have changed the length, so it is set back to the buffer's 8
            // characters.
            length = 8;
            face->GetAVIPreview(text, &length);
        }
        // Saving doesn't depend on the preset face having been found.
        preset->Save(output.get(), TRUE);
    }
    return 0;
}
