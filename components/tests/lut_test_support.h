// Helpers of the LUT tests: in-process creation of the components and a
// reference-holding pointer.
#pragma once

#include "catalogue.h"
#include "lut_base.h"

#include <tovaline_testing/zmb_ref.h>

#include <gtest/gtest.h>

#include <utility>

namespace zephal_test {

// A host that is only passed along (the components keep the pointer).
struct NullHost final : IZMBUnknown {
    zmbResult QueryInterface(const _zmbUID&, void** out) override
    {
        *out = nullptr;
        return ZMB_E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
};
inline NullHost g_host;
inline int g_componentSet;

template <class T> using Ref = tovaline_test::ZmbRef<T>;

// A LUT of the given kind, initialised unless asked otherwise.
inline Ref<ILUT> MakeLut(const _zmbUID& kind, bool initialise = true)
{
    Ref<ILUT> lut;
    EXPECT_EQ(zephal::CreateComponent(kind, &g_host, nullptr, IID_ILUT, lut.putVoid()), ZMB_OK);
    if (lut && initialise) {
        EXPECT_EQ(lut->Initialize(&g_host, &g_componentSet), ZMB_OK);
    }
    return lut;
}

inline Ref<ILUTParser> MakeParser(const _zmbUID& kind)
{
    Ref<ILUTParser> parser;
    EXPECT_EQ(zephal::CreateComponent(kind, &g_host, nullptr, IID_ILUTParser, parser.putVoid()), ZMB_OK);
    return parser;
}

struct Tables {
    float* r = nullptr;
    float* g = nullptr;
    float* b = nullptr;
    float* a = nullptr;
};
inline Tables ForwardOf(const Ref<ILUT>& lut)
{
    Tables t;
    auto oneD = lut.as<I1DLUT>(IID_I1DLUT);
    EXPECT_EQ(oneD->GetForwardArrays(&t.r, &t.g, &t.b, &t.a), ZMB_OK);
    return t;
}
inline Tables ReverseOf(const Ref<ILUT>& lut)
{
    Tables t;
    auto oneD = lut.as<I1DLUT>(IID_I1DLUT);
    EXPECT_EQ(oneD->GetReverseArrays(&t.r, &t.g, &t.b, &t.a), ZMB_OK);
    return t;
}

// Save into a vector (the buffer's first four bytes give its size).
inline std::vector<std::uint8_t> Saved(const Ref<ILUT>& lut)
{
    std::uint8_t* buffer = nullptr;
    EXPECT_EQ(lut->Save(&buffer), ZMB_OK);
    if (!buffer)
        return {};
    std::uint32_t size = buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) | (buffer[3] << 24);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    delete[] buffer;
    return bytes;
}

inline _zmbUID UidOf(const Ref<ILUT>& lut)
{
    _zmbUID id{};
    lut->GetUID(&id);
    return id;
}

} // namespace zephal_test
