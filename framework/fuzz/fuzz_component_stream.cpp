// Feeds arbitrary bytes to a component's state load and preset load; what
// loads is saved, measured and loaded again into a new component.
#include "../tests/component_support.h"

#include <cstddef>
#include <cstdint>

namespace {

void LoadInto(const uint8_t* data, size_t size, bool preset)
{
    auto* component = new CTestComponent;
    platform::ComPtr<IStream> stream;
    platform::CreateMemoryStream(data, size, stream.put());
    platform::ComPtr<IKQPresetPersistStream> persist;
    component->QueryInterface(IID_IKQPresetPersistStream, persist.put_void());
    const HRESULT hr = preset ? persist->LoadPreset(stream.get(), 0) : persist->Load(stream.get());
    if (SUCCEEDED(hr)) {
        ULARGE_INTEGER estimate{};
        persist->GetSizeMax(&estimate);
        platform::ComPtr<IStream> saved;
        platform::CreateMemoryStream(nullptr, 0, saved.put());
        if (SUCCEEDED(persist->Save(saved.get(), TRUE))) {
            LARGE_INTEGER zero{};
            saved->Seek(zero, STREAM_SEEK_SET, nullptr);
            auto* again = new CTestComponent;
            platform::ComPtr<IPersistStream> reload;
            again->QueryInterface(IID_IPersistStream, reload.put_void());
            if (FAILED(reload->Load(saved.get())))
                __builtin_trap(); // what was saved must load
            reload = {};
            again->Release();
        }
    }
    persist = {};
    component->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LoadInto(data, size, false);
    LoadInto(data, size, true);
    return 0;
}
