// Feeds arbitrary bytes to an audio track's loader. What a track takes is
// saved and loaded again into a new track, which must succeed.
#include "audio_track.h"

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* track = new sonvar::CAudioTrack();
    platform::ComPtr<IStream> stream;
    platform::CreateMemoryStream(data, size, stream.put());
    if (SUCCEEDED(track->OnLoad(stream.get()))) {
        platform::ComPtr<IStream> saved;
        platform::CreateMemoryStream(nullptr, 0, saved.put());
        if (SUCCEEDED(track->OnSave(saved.get(), TRUE))) {
            LARGE_INTEGER zero{};
            saved->Seek(zero, STREAM_SEEK_SET, nullptr);
            auto* again = new sonvar::CAudioTrack();
            if (FAILED(again->OnLoad(saved.get())))
                __builtin_trap(); // what was saved must load
            again->Release();
        }
    }
    track->Release();
    return 0;
}
