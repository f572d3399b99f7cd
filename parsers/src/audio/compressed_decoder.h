// Decoding of compressed WAV-style sample blocks (ADPCM, A-law, mu-law, GSM,
// MPEG audio ...) into interleaved 16-bit samples, through FFmpeg's decoders
// chosen by the format tag.
#pragma once

#include <corbel/kq_audio.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace harlen {

class CompressedDecoder {
public:
    CompressedDecoder();
    ~CompressedDecoder();
    CompressedDecoder(const CompressedDecoder&) = delete;
    CompressedDecoder& operator=(const CompressedDecoder&) = delete;

    // `format` is the stream's WAVEFORMATEX with its extra bytes. E_NOTIMPL
    // when no decoder knows the tag, E_FAIL when it cannot be opened.
    HRESULT Open(const BYTE* format, std::size_t formatSize);
    // Sample frames one block of the stream decodes to; 0 when it cannot tell.
    ULONG SamplesPerBlock();
    // Decodes whole blocks, appending interleaved 16-bit frames to `out`.
    HRESULT Decode(const BYTE* data, std::size_t bytes, std::vector<std::int16_t>& out);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace harlen
