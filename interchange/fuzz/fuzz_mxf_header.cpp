// Feeds arbitrary bytes to the header reader (whole and in two chunks), to
// every set codec and to the partition pack reader.
#include <tessel/mxf_reader.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// Runs one input through the readers in turn and discards what they produce, so a failure shows
// only as a crash, a hang or a sanitizer report. Each stage starts again from the same bytes with
// fresh state.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MxfHeaderDescription* whole = nullptr;
    std::size_t consumed = 0;
    MxfReadHeader(data, size, &whole, &consumed);
    MxfHeaderDescriptionFree(whole);

    MxfHeaderDescription* split = nullptr;
    consumed = 0;
    const std::size_t half = size / 2;
    // The second chunk goes in with the same split pointer, and only when the first half ended in
    // kMxfNeedMore; 7 bytes are cut into 3 and 4.
    if (MxfReadHeader(data, half, &split, &consumed) == kMxfNeedMore)
        MxfReadHeader(data + half, size - half, &split, &consumed);
    MxfHeaderDescriptionFree(split);

    for (int kind = kMxfSetPreface; kind <= kMxfSetSoundDescriptor; ++kind) {
        alignas(8) std::uint8_t record[sizeof(MxfDescriptor) + sizeof(MxfIdentification)] = {};
        MxfCursor cursor = MxfCursorForRead(data, size);
        if (MxfSetCodec(&cursor, kMxfRead, kind, record) == kMxfOk) {
            std::uint32_t value = 0;
            MxfSetMeasure(kind, record, &value);
        }
        // Runs after a failed decode too, which is why the record starts zeroed for each kind.
        MxfSetRelease(kind, record);
    }
    MxfPartitionPack pack{};
    MxfCursor cursor = MxfCursorForRead(data, size);
    MxfPartitionPackCodec(&cursor, kMxfRead, &pack);
    std::free(pack.essenceContainers.items);

    std::size_t searched = 0;
    std::size_t offset = 0;
    MxfFindRunIn(&searched, data, size, &offset);
    return 0;
}
