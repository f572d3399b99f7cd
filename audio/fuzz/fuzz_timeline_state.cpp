// Feeds arbitrary bytes to the audio timeline's loader (its current chunk
// with the speaker mask and the older forms with a layout code or no output
// block). What it takes is saved and loaded again into a new timeline, which
// must succeed.
#include "audio_timeline.h"

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* timeline = new sonvar::CAudioTimeline();
    platform::ComPtr<IStream> stream;
    platform::CreateMemoryStream(data, size, stream.put());
    if (SUCCEEDED(timeline->OnLoad(stream.get()))) {
        platform::ComPtr<IStream> saved;
        platform::CreateMemoryStream(nullptr, 0, saved.put());
        if (SUCCEEDED(timeline->OnSave(saved.get(), TRUE))) {
            LARGE_INTEGER zero{};
            saved->Seek(zero, STREAM_SEEK_SET, nullptr);
            auto* again = new sonvar::CAudioTimeline();
            if (FAILED(again->OnLoad(saved.get())))
                __builtin_trap(); // what was saved must load
            again->Release();
        }
    }
    timeline->Release();
    return 0;
}
