// Feeds one input, as an SGI file, to the image-file library parser's read path
// for it: every picture read whole and through its bands.
#include "fuzz_still_reader.h"
#include <harlen/parser_classes.h>

namespace {

const GUID kClass = CLSID_KQSGIFileParser;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader makes the whole frame whatever the client asks, and a few bytes of
    // run-length codes honestly make a picture of its ceiling: a picture larger than
    // a whole frame the fuzzer's ceiling holds is read as far as its format.
    return harlen_fuzz::ReadStill(kClass, ".sgi", data, size, harlen_fuzz::kWholeFramePixels, 1, 0,
                                  harlen_fuzz::Bands::AlsoBanded);
}
