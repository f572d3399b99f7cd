// Feeds arbitrary bytes to the index table segment parsers and writes what
// they accept back out, parsing that again.
#include <tessel/mxf_index.h>

#include <cstddef>
#include <cstdint>

// Sends a segment accepted by the first parser through the serializer and the second parser, then
// gives the raw input to that second parser directly. Return codes only steer the flow; the one
// explicit check is on the consumed count.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MxfIndexTableSegment* segment = nullptr;
    std::size_t consumed = 0;
    std::uint32_t minRun = 0;
    std::uint32_t maxRun = 0;
    const int rc = MxfIndexSegmentParse(data, size, &segment, &consumed, &minRun, &maxRun);
    // Checked whatever rc says: even a rejected input must not report more bytes consumed than
    // were passed.
    if (consumed > size)
        __builtin_trap();
    if (rc == kMxfOk && segment) {
        std::uint8_t* buffer = nullptr;
        std::size_t written = 0;
        if (MxfIndexSegmentSerialize(segment, &buffer, &written) == kMxfOk) {
            MxfIndexTableSegment* again = nullptr;
            std::size_t used = 0;
            MxfIndexTableParse(buffer, written, &again, &used);
            MxfIndexSegmentFree(again);
            MxfFree(buffer);
        }
    }
    MxfIndexSegmentFree(segment);

    MxfIndexTableSegment* table = nullptr;
    consumed = 0;
    MxfIndexTableParse(data, size, &table, &consumed);
    MxfIndexSegmentFree(table);
    return 0;
}
