// Drives two audio blocks through arbitrary sequences of layout, extension,
// joining and channel operations, checking after each step that a block stays
// self-consistent and that a refused operation changed nothing. Positions
// stay within a few thousand samples, so that no block grows past memory.
#include "audio_data.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the input into a series of steps on two blocks, four bytes a step: which block, which
// operation, and two arguments. The shape of the chosen block is recorded before the operation,
// and afterwards both blocks are tested for consistency. If the operation answered E_INVALIDARG,
// the recorded shape must still hold. Any broken rule aborts the process, which the fuzzer reports
// as a crash.
struct Shape {
    ULONG channels;
    ULONG count;
    LONGLONG start;
    ULONG tag;
    // Compares the four fields only, so a change to sample values alone goes unnoticed.
    bool operator==(const Shape&) const = default;
};

Shape ShapeOf(IKQAudio* block)
{
    return {block->GetChannelCount(), block->GetCount(), block->GetStart(), block->GetFormatTag()};
}

// A block has at most 8 channels, a total of count times channels (69 frames of 2 channels give
// 138), and an end not before its start. Each channel has a buffer once there are frames, and the
// index just past the last channel gives null.
void Check(IKQAudio* block)
{
    const Shape shape = ShapeOf(block);
    if (shape.channels > 8 || block->GetTotalCount() != shape.count * shape.channels || block->GetEnd() < shape.start)
        std::abort();
    for (ULONG c = 0; c < shape.channels; ++c)
        if (shape.count > 0 && !block->GetChannelBuffer(c))
            std::abort();
    if (block->GetChannelBuffer(shape.channels))
        std::abort();
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    // Past the end this yields zeros, so a step cut short by the input still runs with defined
    // arguments.
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const DWORD kTags[] = {WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT, KQ_WAVE_FORMAT_PEAKS, 2};
    IKQAudio* blocks[2] = {new sonvar::CKQAudioData(), new sonvar::CKQAudioData()};
    Reader in(data, size);
    for (int steps = 0; steps < 256 && in.More(); ++steps) {
        IKQAudio* block = blocks[in.Byte() & 1];
        IKQAudio* other = blocks[0] == block ? blocks[1] : blocks[0];
        const Shape before = ShapeOf(block);
        const std::uint8_t op = in.Byte();
        const DWORD a = in.Byte();
        const DWORD b = in.Byte();
        HRESULT hr = S_OK;
        switch (op % 17) {
        case 0: hr = block->SetFormatTag(kTags[a % 4]); break;
        // Channel counts run from 0 to 9, one beyond what Check accepts, and an odd `a` picks
        // 44100 instead of 48000.
        case 1: hr = block->SetLayout(kTags[a % 4], b % 10, 48000 - (a & 1) * 3900); break;
        case 2: hr = block->SetCount(a % 70); break;
        // Starts range from -100 to 3155, so negative positions are covered as well.
        case 3: hr = block->SetStart(static_cast<LONGLONG>(a) - 100 + static_cast<LONGLONG>(b & 3) * 1000); break;
        case 4: hr = block->ExtendTo(static_cast<LONGLONG>(a) - 100, b % 70); break;
        case 5: hr = block->SetChannelLayout(a % 10, b); break;
        case 6: hr = block->Append(other); break;
        case 7: hr = block->AddChannels(other); break;
        case 8: {
            IKQAudio* split = nullptr;
            hr = block->SplitLastChannel(&split);
            // The split-off block arrives with a reference of its own, and is checked before that
            // is released.
            if (split) {
                Check(split);
                split->Release();
            }
            break;
        }
        case 9: hr = block->Reverse(); break;
        case 10: hr = block->TakeFrom(a % 8, other); break;
        case 11: hr = block->SetQuality(a % 9); break;
        case 12: hr = block->ConvertFrom(other, a & 1); break;
        case 13: hr = block->SetRatio(a % 3, 1 + b % 3); break;
        case 14:
        case 15: {
            IKQAudioDSP* dsp = nullptr;
            if (block->QueryInterface(IID_IKQAudioDSP, reinterpret_cast<void**>(&dsp)) != S_OK || !dsp)
                std::abort();
            hr = op % 17 == 14 ? dsp->Mix(other) : dsp->ApplyGainRamp(a / 64.0f, b / 64.0f);
            dsp->Release();
            break;
        }
        case 16: hr = block->SetSamplesPerElement(1.0 + a % 40); break;
        }
        // The other block is checked too, since it may have been the operand.
        Check(block);
        Check(other);
        // Only E_INVALIDARG counts as a refusal; after other failures the shape may differ.
        if (hr == E_INVALIDARG && !(ShapeOf(block) == before)) {
            std::fprintf(stderr, "operation %d changed a block it refused\n", op % 17);
            std::abort();
        }
    }
    for (IKQAudio* block : blocks)
        block->Release();
    return 0;
}
