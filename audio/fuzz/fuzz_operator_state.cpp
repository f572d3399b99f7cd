// Feeds arbitrary bytes to the saved-state loaders of the EQ, fade and gain
// operators and of both effect hosts (whose effect class is unknown here, so
// that a host loads the placeholder). What a loader takes is saved and
// loaded again into a new object of its class, which must succeed.
#include "effect_host.h"
#include "eq_op.h"
#include "level_ops.h"

#include <platform/persist_stream.h>
#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

namespace {

template <class T> void LoadInto(const uint8_t* data, size_t size)
{
    auto* object = new T;
    platform::ComPtr<IStream> stream;
    platform::CreateMemoryStream(data, size, stream.put());
    platform::ComPtr<IPersistStream> persist;
    object->QueryInterface(IID_IPersistStream, persist.put_void());
    if (SUCCEEDED(persist->Load(stream.get()))) {
        platform::ComPtr<IStream> saved;
        platform::CreateMemoryStream(nullptr, 0, saved.put());
        // A host saves only with an effect; an operator always.
        if (SUCCEEDED(persist->Save(saved.get(), TRUE))) {
            LARGE_INTEGER zero{};
            saved->Seek(zero, STREAM_SEEK_SET, nullptr);
            auto* again = new T;
            platform::ComPtr<IPersistStream> reload;
            again->QueryInterface(IID_IPersistStream, reload.put_void());
            if (FAILED(reload->Load(saved.get())))
                __builtin_trap(); // what was saved must load
            reload = {};
            again->Release();
        }
    }
    persist = {};
    object->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LoadInto<sonvar::CATEqOp>(data, size);
    LoadInto<sonvar::CATFadeOp>(data, size);
    LoadInto<sonvar::CATGainOp>(data, size);
    LoadInto<sonvar::CAudioTBHost>(data, size);
    LoadInto<sonvar::CAtFilterHost>(data, size);
    return 0;
}
