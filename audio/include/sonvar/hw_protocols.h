// The protocols an audio HAL offers, as its drivers list them, and the
// enumerator through which drivers and the audio control hand them out.
#pragma once

#include <platform/com.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

// One protocol of a driver: 24 bytes, no pointers.
struct tagSonvarHwProtocol {
    std::int32_t kind;      // the control keeps kinds 0 to 10
    std::int32_t index;     // within the kind; the control keeps 0 to 8
    std::uint32_t caps;     // capability mask; bits 8 to 19 describe the protocol
    std::uint32_t inputs;   // input channels
    std::uint32_t outputs;  // output channels
    std::uint32_t reserved; // 0
};
static_assert(sizeof(tagSonvarHwProtocol) == 24);
static_assert(offsetof(tagSonvarHwProtocol, caps) == 8 && offsetof(tagSonvarHwProtocol, outputs) == 16);

// The capability bit (8 to 19) of one of the contract's twelve sample rates;
// 0 for a rate no HAL supports.
inline std::uint32_t SonvarHwRateBit(std::uint32_t rate)
{
    constexpr std::uint32_t kRates[] = {8000, 11025, 12000, 14700, 16000, 22050,
                                        24000, 29400, 32000, 44100, 48000, 96000};
    for (std::size_t i = 0; i < std::size(kRates); ++i)
        if (kRates[i] == rate)
            return 0x100u << i;
    return 0;
}

// {DE24542F-8EF6-11D2-8A3E-080036043461}
DEFINE_GUID(IID_IQBHwEnumAudioProtocols, 0xDE24542F, 0x8EF6, 0x11D2, 0x8A, 0x3E, 0x08, 0x00, 0x36, 0x04, 0x34, 0x61);

struct IQBHwEnumAudioProtocols : IUnknown {
    // Copies up to `count` records from the position on; S_OK when all were there.
    STDMETHOD(Next)(ULONG count, tagSonvarHwProtocol* out, ULONG* fetched) PURE;
    // S_FALSE when the end came first; the position then stays at the end.
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    // A new enumerator at the same position, moving on its own.
    STDMETHOD(Clone)(IQBHwEnumAudioProtocols** out) PURE;
};
