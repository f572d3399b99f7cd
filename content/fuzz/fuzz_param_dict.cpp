// Feeds arbitrary bytes to the parameter dictionary as stored definitions:
// every definition the stream holds is loaded in one load context, and what
// loads is saved again.
#include <corbel/param_dict.h>

#include <platform/com.h>
#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::ComPtr<IClassFactory> factory;
    if (DllGetClassObject(CLSID_KQParamDict, IID_IClassFactory, factory.put_void()) != S_OK)
        return 0;
    platform::ComPtr<IKQParamDict> dictionary;
    if (factory->CreateInstance(nullptr, IID_IKQParamDict, dictionary.put_void()) != S_OK)
        return 0;
    platform::ComPtr<IStream> input;
    platform::ComPtr<IStream> output;
    if (FAILED(platform::CreateMemoryStream(data, size, input.put())) ||
        FAILED(platform::CreateMemoryStream(nullptr, 0, output.put())))
        return 0;
    dictionary->BeginLoad();
    dictionary->BeginSave();
    for (int i = 0; i < 64; ++i) {
        platform::ComPtr<IKQParamDef> definition;
        if (dictionary->LoadParamDef(input.get(), definition.put()) != S_OK)
            break;
        dictionary->SaveParamDef(output.get(), definition.get());
    }
    dictionary->EndSave();
    dictionary->EndLoad();
    return 0;
}
