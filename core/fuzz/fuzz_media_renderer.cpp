// Feeds random media types and samples (times, type-changed marks, data) to
// the media-stream renderer, and random interleaved audio to its sample
// conversion. Nothing read may lie outside the sample, a refused type is
// refused with the renderer's own code, and converted audio stays in range.
#include <corbel/media_renderer.h>

#include <corbel/kq_audio.h>

#include "audio_block.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Turns one input into a whole renderer session: an expected type, an offered type, up to three
// samples and then direct audio conversions. Bytes are drawn in a fixed order from a single
// cursor, so each value taken decides what the later bytes mean. The offered type is set on the
// pin only if the pin accepted it, and samples are received between Pause and Stop. A broken
// expectation aborts the process.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads the input front to back; past its end every value is 0.
struct Input {
    const uint8_t* data;
    size_t size;
    uint32_t Take(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            // Bytes combine lowest first: 0x34 then 0x12 with Take(2) gives 0x1234.
            v |= static_cast<uint32_t>(size ? *data : 0) << (8 * i);
            if (size) {
                ++data;
                --size;
            }
        }
        return v;
    }
};

const GUID kSubtypes[] = {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_UYVY,
                          MEDIASUBTYPE_AYUV,  MEDIASUBTYPE_PCM,    MEDIASUBTYPE_IEEE_FLOAT};

CMediaType RandomType(Input& in)
{
    // One byte steers the whole type. With 9, bit 0 picks audio, (9 >> 1) % 6 = 4 picks PCM, and
    // the clear bit 4 keeps the wave format type. Subtype and major type are chosen independently,
    // so mismatched pairs such as video with PCM occur.
    const uint32_t kind = in.Take(1);
    CMediaType type(kind & 1 ? MEDIATYPE_Audio : MEDIATYPE_Video);
    type.subtype = kSubtypes[(kind >> 1) % 6];
    type.formattype = kind & 0x10 ? GUID_NULL : (kind & 1 ? FORMAT_WaveFormatEx : FORMAT_VideoInfo);
    const uint32_t blockSize = in.Take(1) % 100; // shorter and longer than the records
    std::vector<BYTE> block(blockSize);
    for (BYTE& b : block)
        b = static_cast<BYTE>(in.Take(1));
    // The header is edited through a local copy, since the block is plain bytes; one too short to
    // hold the structure is left as it was drawn.
    if (kind & 1 && blockSize >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX f{};
        std::memcpy(&f, block.data(), sizeof f);
        // Gives rates from 8000 to 73535.
        f.nSamplesPerSec = 8000 + in.Take(2); // audio rates stay plausible
        std::memcpy(block.data(), &f, sizeof f);
    } else if (!(kind & 1) && blockSize >= sizeof(VIDEOINFOHEADER)) {
        VIDEOINFOHEADER v{};
        std::memcpy(&v, block.data(), sizeof v);
        // Width runs from 0 to 19 and height from -10 to 9, which covers empty pictures and the
        // negative heights that mark top-down rows.
        v.bmiHeader.biWidth = static_cast<LONG>(in.Take(1) % 20);
        v.bmiHeader.biHeight = static_cast<LONG>(in.Take(1) % 20) - 10;
        std::memcpy(block.data(), &v, sizeof v);
    }
    type.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    return type;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    CKQRenderer renderer(static_cast<int>(in.Take(1) & 1));
    const CMediaType expected = RandomType(in);
    renderer.SetMediaType(&expected);
    renderer.SetRes(static_cast<int>(in.Take(1) % 20), static_cast<int>(in.Take(1) % 20));
    const CMediaType offered = RandomType(in);
    const HRESULT accepted = renderer.Pin()->CheckMediaType(&offered);
    // A refusal with another error code counts as a failure too.
    Check(accepted == S_OK || accepted == VFW_E_TYPE_NOT_ACCEPTED);
    if (accepted == S_OK)
        renderer.Pin()->SetMediaType(&offered);

    renderer.Filter()->Pause();
    for (int round = 0; round < 3 && in.size > 0; ++round) {
        const uint32_t flags = in.Take(1);
        const LONG bytes = static_cast<LONG>(in.Take(2) % 4096);
        CMediaSample sample(bytes);
        for (LONG i = 0; i < bytes; ++i)
            sample.GetPointer()[i] = static_cast<BYTE>(in.Take(1));
        // Without bit 1 just half the buffer is declared valid: 5 bytes allocated give an actual
        // length of 2.
        sample.SetActualDataLength(flags & 2 ? bytes : bytes / 2);
        // The cast to a signed type lets start times be negative. Reference time counts 100 ns
        // units, so each step is 10 microseconds.
        const REFERENCE_TIME start = static_cast<int32_t>(in.Take(4)) * 100LL;
        sample.SetTime(flags & 4 ? &start : nullptr, nullptr);
        // Declared outside the branch so that the type is still alive when Receive runs.
        CMediaType changed;
        if (flags & 8) {
            changed = RandomType(in);
            sample.SetMediaType(&changed);
        }
        renderer.Pin()->Receive(&sample);
    }

    // The conversion on its own, into both output kinds.
    const uint32_t frames = in.Take(1) % 64;
    for (WORD tag : {WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT}) {
        WAVEFORMATEX connection{};
        // The expected type is the same for both tags, so a format block too short for the
        // structure ends the loop instead of skipping one pass.
        if (!renderer.ExpectedMediaType().pbFormat || renderer.ExpectedMediaType().cbFormat < sizeof(WAVEFORMATEX))
            break;
        std::memcpy(&connection, renderer.ExpectedMediaType().pbFormat, sizeof connection);
        if (connection.nChannels == 0 || connection.nChannels > 16)
            break;
        // Sized with no slack, so reading beyond the given frames leaves the allocation: 63 frames
        // of 4-byte blocks make exactly 252 bytes.
        const size_t needed = static_cast<size_t>(frames) * connection.nBlockAlign;
        std::vector<BYTE> samples(needed);
        for (BYTE& b : samples)
            b = static_cast<BYTE>(in.Take(1));
        harlen_test::AudioBlock audio(tag, connection.nChannels, 48000);
        audio.SetCount(frames);
        const HRESULT hr = renderer.FillAudio(&audio, frames, samples.empty() ? nullptr : samples.data());
        // Only float output is checked against the -1 to 1 range; for PCM the call itself is the
        // test.
        if (hr != S_OK || tag != WAVE_FORMAT_IEEE_FLOAT)
            continue;
        for (DWORD c = 0; c < connection.nChannels; ++c)
            for (uint32_t i = 0; i < frames; ++i) {
                const float v = audio.Channel<float>(c)[i];
                Check(std::isfinite(v) && v >= -1.0f && v <= 1.0f);
            }
    }
    renderer.Filter()->Stop();
    return 0;
}
