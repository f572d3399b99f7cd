// Feeds one input, as a DPX file, to the DPX parser as the scan opens it and
// asks for what the scan reads of its source: the timecode (the header's time
// code word with its drop-frame flag, read as frame pairs above 30 frames a
// second), the key number and the source name. The header's word is also
// decoded at every rate a camera writes.
//
// Beside the sanitizers it checks that each timecode read that a word can
// store comes back whole through the writer's encoding at the same rate: the
// frame of a pair, the drop-frame flag and every digit. (The header's check
// holds the fields only to 59, and a digit past 9 passes it: "3F" hours read
// as 45, which the two bits of the hours' tens cannot store.)
#include "fuzz_still_reader.h"

#include "still/dpx_format.h"

#include <corbel/file_parsers.h>
#include <corbel/parser_interfaces.h>
#include <tessel/edgecode.h>

#include <platform/text.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The mode in which the scan opens every source.
constexpr ULONG kScanReadMode = 0x30000001;
// The time code word's place: the television header's first field.
constexpr std::size_t kTimecodeAt = 1920;
// The largest hours and frames (or frame pairs) a word stores: two bits of tens each.
constexpr int kMostStoredHours = 39;
constexpr int kMostStoredFrames = 39;

const double kRates[] = {-1.0, 23.976, 24.0, 25.0, 29.97, 30.0, 47.952, 48.0, 50.0, 59.94, 60.0, 119.88, 120.0};

[[noreturn]] void Fault(const char* what, std::uint32_t word, double rate)
{
    std::fprintf(stderr, "DPX timecode fault: %s (word %08X at %g frames a second)\n", what, word, rate);
    std::abort();
}

void CheckRoundTrip(const harlen::dpx::TimecodeFields& read, double rate, std::uint32_t word)
{
    const int stored = rate > 30.5 ? read.frames / 2 : read.frames;
    if (read.hours > kMostStoredHours || stored > kMostStoredFrames)
        return;
    const harlen::dpx::TimecodeFields again =
        harlen::dpx::DecodeTimecode(harlen::dpx::EncodeTimecode(read, rate), rate);
    if (again.hours != read.hours || again.minutes != read.minutes || again.seconds != read.seconds ||
        again.frames != read.frames || again.dropFrame != read.dropFrame)
        Fault("the timecode read does not come back through the writer's encoding", word, rate);
}

void AskSource(IKQMediaFileParser* parser)
{
    IKQParserSourceInfo* source = nullptr;
    if (FAILED(parser->QueryInterface(IID_IKQParserSourceInfo, reinterpret_cast<void**>(&source))) || !source)
        return;
    LONG hours = 0, minutes = 0, seconds = 0, frames = 0;
    double rate = 0;
    BYTE drop = 0;
    if (SUCCEEDED(source->GetTimecode(&hours, &minutes, &seconds, &frames, &rate, &drop))) {
        harlen::dpx::TimecodeFields read;
        read.hours = static_cast<int>(hours);
        read.minutes = static_cast<int>(minutes);
        read.seconds = static_cast<int>(seconds);
        read.frames = static_cast<int>(frames);
        read.dropFrame = drop != 0;
        if (hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 || frames < 0)
            Fault("the parser answered a timecode no header word holds", 0, rate);
        CheckRoundTrip(read, rate, 0);
    }
    tagEDGECODE code{};
    source->GetEdgeCode(&code);
    wchar_t name[64] = {};
    source->GetSourceName(64, name);
    source->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= kTimecodeAt + 4) {
        const bool big = data[0] == 'S';
        const std::uint8_t* w = data + kTimecodeAt;
        const std::uint32_t stored =
            big ? std::uint32_t(w[0]) << 24 | std::uint32_t(w[1]) << 16 | std::uint32_t(w[2]) << 8 | w[3]
                : std::uint32_t(w[3]) << 24 | std::uint32_t(w[2]) << 16 | std::uint32_t(w[1]) << 8 | w[0];
        const std::uint32_t word = harlen::dpx::ValidateTimecode(stored);
        if (word != 0xFFFFFFFFu)
            for (const double rate : kRates)
                CheckRoundTrip(harlen::dpx::DecodeTimecode(word, rate), rate, word);
    }

    const harlen_fuzz::InputFile file(".dpx", data, size);
    if (!file.Written())
        return 0;
    IKQMediaFileParser* parser = harlen_fuzz::NewParser(CLSID_KQDPXFileParser);
    if (!parser)
        return 0;
    if (SUCCEEDED(parser->OpenFile(platform::FromUtf8(file.Path()).c_str(), kScanReadMode))) {
        tagKQImageStreamFormat format{};
        format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &format);
        AskSource(parser);
        parser->Close();
    }
    parser->Release();
    return 0;
}
