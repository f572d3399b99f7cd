// Feeds one input to the OpenEXR parser as an OpenEXR file read with the
// import settings the input gives: the tone mapping, the exposure (any value a
// settings block can carry, not only the dialog's range), the colour mode the
// clip asks for, the layer, and whether the settings come before the open or
// after it (a stored block applied to an open file). The parser keeps its own
// thread count, as in the production programs. The picture is read into float,
// 8-bit and 10-bit YCbCr images, each of which takes another road through the
// tone curve.
//
// The input: 12 bytes of settings, then the file:
//   0  tone mapping (signed; 0 "EXR", 1 "Exposure")
//   1-8  exposure (an IEEE double, little-endian)
//   9  colour mode (0 the library's, 3 the file's own; any other value as given)
//   10  layer (stream index)
//   11  bit 0: settings after the open
#include "exr_file_parser.h"
#include "exr_records.h"

#include <fuzz_still_reader.h>

#include <corbel/parser_interfaces.h>
#include <kestral/pixel_format_ids.h>

#include <platform/text.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kSettingsBytes = 12;
// The mode in which the scan and the transcode open every source.
constexpr ULONG kReadMode = 0x30000001;

void ApplySettings(IKQMediaFileParser* parser, const olvaris::ExrSettings& settings)
{
    const std::vector<std::uint8_t> block = settings.ToBlock();
    parser->SetSettings(block.data(), static_cast<ULONG>(block.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kSettingsBytes)
        return 0;
    olvaris::ExrSettings settings;
    settings.toneMapping = static_cast<std::int8_t>(data[0]);
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | data[1 + i];
    settings.exposure = std::bit_cast<double>(bits);
    const LONG colourMode = data[9];
    const ULONG layer = data[10];
    const bool afterOpen = (data[11] & 1) != 0;

    const harlen_fuzz::InputFile file(".exr", data + kSettingsBytes, size - kSettingsBytes);
    if (!file.Written())
        return 0;
    IKQMediaFileParser* parser = harlen_fuzz::NewParser(CLSID_KQEXRFileParser);
    if (!parser)
        return 0;
    if (!afterOpen)
        ApplySettings(parser, settings);
    if (SUCCEEDED(parser->OpenFile(platform::FromUtf8(file.Path()).c_str(), kReadMode))) {
        if (afterOpen)
            ApplySettings(parser, settings);
        tagKQImageStreamFormat format{};
        format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        const bool described = SUCCEEDED(parser->GetStreamFormat(KQ_STREAM_IMAGE, layer, &format));
        const std::uint64_t pixels = described && format.width > 0 && format.height > 0
                                         ? std::uint64_t(format.width) * std::uint64_t(format.height)
                                         : 0;
        IKQImageStreamParser* stream = nullptr;
        // A compressed picture may honestly unpack to far more than its file.
        if (pixels > 0 && pixels <= harlen_fuzz::kCompressedFuzzPixels &&
            SUCCEEDED(parser->GetStreamParser(KQ_STREAM_IMAGE, layer, IID_IKQImageStreamParser,
                                              reinterpret_cast<void**>(&stream))) &&
            stream) {
            IKQColorManagedParser* colour = nullptr;
            if (SUCCEEDED(stream->QueryInterface(IID_IKQColorManagedParser, reinterpret_cast<void**>(&colour))) &&
                colour) {
                colour->SetLUTPreset(colourMode);
                colour->Release();
            }
            harlen_fuzz::ReadInto(stream, GUID{});
            harlen_fuzz::ReadInto(stream, MFIF_RGBA_RAW_32);
            harlen_fuzz::ReadInto(stream, MFIF_CbYCrY_V210);
            stream->Release();
        }
        parser->Close();
    }
    parser->Release();
    return 0;
}
