// Feeds arbitrary bytes to the audio clip's loader (its current chunk and the
// older layout-code forms with embedded caches). What it takes is saved and
// loaded again into a new clip, which must succeed.
#include "audio_clip.h"

#include <platform/persist_stream.h>
#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

namespace {

platform::ComPtr<IPersistStream> Persist(sonvar::CAudioClip* clip)
{
    platform::ComPtr<IPersistStream> persist;
    clip->QueryInterface(IID_IPersistStream, persist.put_void());
    return persist;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* clip = new sonvar::CAudioClip;
    platform::ComPtr<IStream> stream;
    platform::CreateMemoryStream(data, size, stream.put());
    platform::ComPtr<IPersistStream> persist = Persist(clip);
    if (SUCCEEDED(persist->Load(stream.get()))) {
        platform::ComPtr<IStream> saved;
        platform::CreateMemoryStream(nullptr, 0, saved.put());
        if (SUCCEEDED(persist->Save(saved.get(), TRUE))) {
            LARGE_INTEGER zero{};
            saved->Seek(zero, STREAM_SEEK_SET, nullptr);
            auto* again = new sonvar::CAudioClip;
            platform::ComPtr<IPersistStream> reload = Persist(again);
            if (FAILED(reload->Load(saved.get())))
                __builtin_trap(); // what was saved must load
            reload = {};
            again->Release();
        }
    }
    persist = {};
    clip->Release();
    return 0;
}
