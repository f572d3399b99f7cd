// Loads arbitrary bytes as the current-properties manager's stream, then
// saves what it holds, so that whatever a load accepted can be written again.
#include <corbel/cpm.h>

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::ComPtr<IClassFactory> factory;
    if (DllGetClassObject(CLSID_KQCurrentProperties, IID_IClassFactory, factory.put_void()) != S_OK)
        return 0;
    platform::ComPtr<IPersistStream> manager;
    if (factory->CreateInstance(nullptr, IID_IPersistStream, manager.put_void()) != S_OK)
        return 0;
    platform::ComPtr<IStream> input;
    platform::ComPtr<IStream> output;
    if (platform::CreateMemoryStream(data, size, input.put()) != S_OK ||
        platform::CreateMemoryStream(nullptr, 0, output.put()) != S_OK)
        return 0;
    manager->Load(input.get());
    manager->Save(output.get(), TRUE);
    return 0;
}
