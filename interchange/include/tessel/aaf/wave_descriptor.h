// The WAVE (or AIFC) descriptor: an 18-byte little-endian WAVEFORMATEX summary
// that the descriptor keeps and writes into the AAF object.
#pragma once

#include "tessel/aaf/file_descriptor.h"

#include <array>

namespace KA {

// The summary as it is stored: 18 bytes, little-endian.
using WaveSummary = std::array<std::uint8_t, 18>;
WaveSummary EncodeWaveSummary(const HJ::WaveFormatRecord& format, WORD extraSize);
bool DecodeWaveSummary(const std::uint8_t* bytes, std::size_t size, HJ::WaveFormatRecord* format);

class WaveDescriptor : public virtual HJ::WaveDescriptorIF, public virtual FileDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Needs a WAVE or AIFC descriptor (E_FAIL otherwise); takes over the summary stored in it.
    HRESULT InitializeDescriptor(IUnknown* aafObject, HJ::MobIF* owner, HJ::ContainerIF* container) override;

    HRESULT GetWaveFormat(HJ::WaveFormatRecord* out) override;
    HRESULT GetBitsPerSample(ULONG* out);
    HRESULT SetBitsPerSample(ULONG bits);
    HRESULT GetFormatTag(ULONG* out);
    HRESULT SetFormatTag(ULONG tag);

protected:
    WaveDescriptor() = default;
    ~WaveDescriptor() override = default;

private:
    // Derives rate, block alignment and bytes per second from the file's sample
    // rate and writes the summary into the AAF object.
    HRESULT StoreFormat();

    platform::ComPtr<IAAFWAVEDescriptor> m_wave;
    platform::ComPtr<IAAFAIFCDescriptor> m_aifc;
    HJ::WaveFormatRecord m_format;
};

} // namespace KA
