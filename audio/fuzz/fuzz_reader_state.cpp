// Feeds arbitrary bytes to the saved-state loader of the audio source
// operator (its own chunk and the older layout without it). What it takes is
// saved and loaded again into a new operator, which must succeed.
#include "audio_reader.h"

#include <platform/persist_stream.h>
#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* reader = new sonvar::CAudioReader();
    platform::ComPtr<IStream> stream;
    platform::CreateMemoryStream(data, size, stream.put());
    platform::ComPtr<IPersistStream> persist;
    reader->QueryInterface(IID_IPersistStream, persist.put_void());
    if (persist && SUCCEEDED(persist->Load(stream.get()))) {
        platform::ComPtr<IStream> saved;
        platform::CreateMemoryStream(nullptr, 0, saved.put());
        if (SUCCEEDED(persist->Save(saved.get(), TRUE))) {
            LARGE_INTEGER zero{};
            saved->Seek(zero, STREAM_SEEK_SET, nullptr);
            auto* again = new sonvar::CAudioReader();
            platform::ComPtr<IPersistStream> reload;
            again->QueryInterface(IID_IPersistStream, reload.put_void());
            if (FAILED(reload->Load(saved.get())))
                __builtin_trap(); // what was saved must load
            reload = {};
            again->Release();
        }
    }
    persist = {};
    reader->Release();
    return 0;
}
