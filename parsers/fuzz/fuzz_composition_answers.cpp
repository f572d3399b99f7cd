// Feeds the composition parser a settings block and a composition described by
// the input: per chunk a track, its place, length and offset in its file
// (any 64-bit values) and whether it names a file (a missing one) or none;
// then reads frames and samples around every chunk's edges.
#include "../tests/audio_block.h"
#include "../tests/fake_mob_chain.h"

#include <corbel/parser_interfaces.h>

#include <oskel/oskel.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

LONGLONG Read64(const std::uint8_t* at)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | at[i];
    return static_cast<LONGLONG>(v);
}

void Probe(IKQMediaFileParser* parser, const std::vector<LONGLONG>& positions)
{
    BOOL count = 0;
    parser->HasStream(KQ_STREAM_IMAGE, &count);
    IKQImageStreamParser* images = nullptr;
    if (SUCCEEDED(
            parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, reinterpret_cast<void**>(&images)))) {
        for (LONGLONG p : positions) {
            IKQImage* image = nullptr;
            if (FAILED(qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&image))))
                break;
            images->ReadImage(image, static_cast<LONG>(p));
            image->Release();
        }
        images->Release();
    }
    for (ULONG index = 0; index < 3; ++index) {
        IKQAudioStreamParser* sound = nullptr;
        if (FAILED(parser->GetStreamParser(KQ_STREAM_AUDIO, index, IID_IKQAudioStreamParser,
                                           reinterpret_cast<void**>(&sound))))
            break;
        LONGLONG length = 0;
        sound->GetLength(&length);
        for (LONGLONG p : positions) {
            harlen_test::AudioBlock block(WAVE_FORMAT_PCM);
            ULONG frames = 64;
            sound->ReadSamples(&block, p, &frames);
        }
        sound->Release();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace harlen_fake_chain;
    IKQMediaFileParser* parser = nullptr;
    if (FAILED(HarlenCreateCompositionParser(&parser)))
        return 0;
    // The first byte chooses the settings block's size; then the block.
    if (size > 0) {
        const std::size_t blockSize = data[0] & 1 ? harlen::kAafSettingsBytes : harlen::kAafSettingsBytes - 1;
        ++data;
        --size;
        if (size >= blockSize) {
            parser->SetSettings(data, static_cast<ULONG>(blockSize));
            data += blockSize;
            size -= blockSize;
        }
        wchar_t name[64] = {};
        parser->GetCompressionName(name, 64);
        std::vector<std::uint8_t> block(harlen::kAafSettingsBytes);
        void* out = block.data();
        ULONG outSize = static_cast<ULONG>(block.size());
        parser->EditSettings(0, &out, &outSize);
    }
    // Chunks of 25 bytes: the track (bits 0-2; 0-1 video, 2-4 audio, bit 3 a file,
    // bit 4 a sampling rate of the chunk's own), start, length, offset.
    std::vector<std::vector<Chunk>> video(2), audio(3);
    std::vector<LONGLONG> positions{0};
    for (; size >= 25; data += 25, size -= 25) {
        const unsigned track = data[0] % 5;
        Chunk chunk{Read64(data + 1), Read64(data + 9), Read64(data + 17),
                    data[0] & 8 ? std::wstring(L"/nonexistent/composition/media.mxf") : std::wstring(),
                    data[0] & 16 ? 48000 : 0};
        positions.push_back(chunk.start);
        positions.push_back(static_cast<LONGLONG>(static_cast<std::uint64_t>(chunk.start) - 1));
        positions.push_back(
            static_cast<LONGLONG>(static_cast<std::uint64_t>(chunk.start) + static_cast<std::uint64_t>(chunk.length)));
        (track < 2 ? video[track] : audio[track - 2]).push_back(chunk);
    }
    Drop(FakeChain::s_model);
    // The sound tracks count at the picture rate when the byte after the chunks asks.
    FakeChain::s_model = Describe(video, audio, size > 0 && (data[0] & 1) ? 25 : 48000);
    CKQMediaFileParserAAF::SetMobChainMaker(&FakeChain::Make);
    if (SUCCEEDED(parser->OpenFile(L"/nonexistent/composition.mxf", KQ_OPEN_READ)))
        Probe(parser, positions);
    parser->Close();
    parser->Release();
    CKQMediaFileParserAAF::SetMobChainMaker(nullptr);
    Drop(FakeChain::s_model);
    FakeChain::s_model = nullptr;
    return 0;
}
