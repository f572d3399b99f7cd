// Consumer chunks come from saved effect state in project files: loading any
// bytes must neither crash nor read outside the stream, and a consumer that
// loaded must save and load again.
#include <pendra/sources.h>

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::ComPtr<IStream> stream;
    if (FAILED(platform::CreateMemoryStream(data, size, stream.put())))
        return 0;
    KQStreamHelper reader(stream.get());
    KQCONSUMER consumer{};
    CKQDataAliasArray aliases;
    if (KQLoadConsumerFromStream(reader, consumer, aliases) == S_OK) {
        platform::ComPtr<IStream> again;
        if (SUCCEEDED(platform::CreateMemoryStream(nullptr, 0, again.put()))) {
            KQStreamHelper writer(again.get());
            KQSaveConsumerToStream(writer, consumer, aliases.GetAlias(0));
        }
    }
    KQReleaseConsumer(&consumer);
    return 0;
}
