// Feeds arbitrary bytes to the audio cache's saved-state loader (its own
// state and the older enclosing chunk). What it takes is saved and loaded
// again into a new cache, which must succeed.
#include "audio_cache.h"

#include <platform/persist_stream.h>
#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

namespace {

platform::ComPtr<IPersistStream> Persist(sonvar::CAudioCache* cache)
{
    platform::ComPtr<IPersistStream> persist;
    cache->QueryInterface(IID_IPersistStream, persist.put_void());
    return persist;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* cache = new sonvar::CAudioCache(FALSE);
    platform::ComPtr<IStream> stream;
    platform::CreateMemoryStream(data, size, stream.put());
    platform::ComPtr<IPersistStream> persist = Persist(cache);
    if (SUCCEEDED(persist->Load(stream.get()))) {
        platform::ComPtr<IStream> saved;
        platform::CreateMemoryStream(nullptr, 0, saved.put());
        if (SUCCEEDED(persist->Save(saved.get(), TRUE))) {
            LARGE_INTEGER zero{};
            saved->Seek(zero, STREAM_SEEK_SET, nullptr);
            auto* again = new sonvar::CAudioCache(FALSE);
            platform::ComPtr<IPersistStream> reload = Persist(again);
            if (FAILED(reload->Load(saved.get())))
                __builtin_trap(); // what was saved must load
            reload = {};
            again->Release();
        }
    }
    persist = {};
    cache->Release();
    return 0;
}
