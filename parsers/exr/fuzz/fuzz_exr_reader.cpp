// Feeds one input, as an OpenEXR file, to the OpenEXR parser's whole read
// path (the first layer's stream).
#include "exr_file_parser.h"

#include <fuzz_still_reader.h>

#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

namespace {

// The read decodes the data window's lines across their whole width, and the
// data window may be far larger than the display window the harness sees as
// the frame: an input whose data window passes the harness's limit for
// compressed pictures is left out, as the harness leaves out a frame that does.
bool DataWindowWithinLimit(const std::string& path)
{
    if (FAILED(CheckExrFile(path)))
        return false;
    try {
        Imf::InputFile exr(path.c_str(), 1);
        const Imath::Box2i window = exr.header().dataWindow();
        return std::uint64_t(std::int64_t(window.max.x) - window.min.x + 1) *
                   std::uint64_t(std::int64_t(window.max.y) - window.min.y + 1) <=
               harlen_fuzz::kCompressedFuzzPixels;
    } catch (...) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const harlen_fuzz::InputFile file(".exr", data, size);
    if (!file.Written() || !DataWindowWithinLimit(file.Path()))
        return 0;
    return harlen_fuzz::ReadStillFile(CLSID_KQEXRFileParser, file.Path(), harlen_fuzz::kCompressedFuzzPixels,
                                      0x10000001, 1);
}
