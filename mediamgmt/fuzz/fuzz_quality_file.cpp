// Feeds arbitrary bytes to both quality managers as a saved store: the
// "QUAL" chunk with its count and audio or video records.
#include <vusk/quality_managers.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (KQMediaType type : {KQ_MT_AUDIO, KQ_MT_IMAGE}) {
        platform::ComPtr<IStream> stream;
        if (FAILED(platform::CreateMemoryStream(data, size, stream.put())))
            return 0;
        platform::ComPtr<IPersistStream> manager;
        if (FAILED(VUSKCreateQualityManager(type, nullptr, IID_IPersistStream, manager.put_void())))
            return 0;
        manager->Load(stream.get());
        // What was read must save again.
        platform::ComPtr<IStream> saved;
        if (SUCCEEDED(platform::CreateMemoryStream(nullptr, 0, saved.put())))
            manager->Save(saved.get(), TRUE);
    }
    return 0;
}
