// The order and equality of data descriptors that choose between a copy and a
// conversion in the image front.
#include <corbel/data_descriptor_compare.h>

#include <gtest/gtest.h>

namespace {

GUID FromWords(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3)
{
    GUID g{};
    g.Data1 = w0;
    g.Data2 = static_cast<USHORT>(w1 & 0xFFFF);
    g.Data3 = static_cast<USHORT>(w1 >> 16);
    for (int i = 0; i < 4; ++i) {
        g.Data4[i] = static_cast<BYTE>(w2 >> (8 * i));
        g.Data4[4 + i] = static_cast<BYTE>(w3 >> (8 * i));
    }
    return g;
}

_zmbUID Uid(std::uint32_t d1, std::uint16_t d2 = 0, std::uint16_t d3 = 0, std::uint8_t b0 = 0, std::uint8_t b1 = 0)
{
    return _zmbUID{d1, d2, d3, {b0, b1, 0, 0, 0, 0, 0, 0}};
}

VEMT::ACDataDescriptor Descriptor()
{
    VEMT::ACDataDescriptor d{};
    d.kind = Uid(10, 1, 2, 3);
    d.format = 7;
    d.domain = Uid(20, 4, 5, 6);
    d.pixelFormat = Uid(30, 7, 8, 9);
    return d;
}

} // namespace

TEST(DataDescriptorCompare, IdentifiersOrderByFourStorageWords)
{
    const GUID a = FromWords(1, 5, 2, 0), b = FromWords(2, 5, 1, 0);
    EXPECT_TRUE(KQIsLessGUID(a, b));
    EXPECT_FALSE(KQIsLessGUID(b, a));
    EXPECT_FALSE(KQIsLessGUID(a, a));
    // Data2 0xFFFF with Data3 0 is a smaller second word than Data2 0 with Data3 1.
    GUID hi2{}, hi3{};
    hi2.Data2 = 0xFFFF;
    hi3.Data3 = 1;
    EXPECT_TRUE(KQIsLessGUID(hi2, hi3));
    EXPECT_FALSE(KQIsLessGUID(hi3, hi2));
    // Data4 bytes are read little-endian: 01 00 is the word 1, 00 01 the word 256.
    GUID d41{}, d42{};
    d41.Data4[0] = 1;
    d42.Data4[1] = 1;
    EXPECT_TRUE(KQIsLessGUID(d41, d42));
    EXPECT_TRUE(KQIsLessGUID(Uid(0, 0xFFFF), Uid(0, 0, 1)));
}

TEST(DataDescriptorCompare, AttributesAndDescriptorsOrderByTheirKeys)
{
    const KQLessACAttribute attributeLess;
    VEMT::ACAttribute a{}, b{};
    a.kind = Uid(1);
    a.format = 99;
    b.kind = Uid(2);
    b.format = 1;
    EXPECT_TRUE(attributeLess(a, b)); // the leading identifier decides before the number
    EXPECT_FALSE(attributeLess(b, a));
    b.kind = a.kind;
    EXPECT_TRUE(attributeLess(b, a));
    b.format = a.format;
    b.domain = Uid(1);
    EXPECT_TRUE(attributeLess(a, b));
    a.format = -1; // read unsigned: the largest number
    EXPECT_TRUE(attributeLess(b, a));

    const KQLessACDataDescriptor less;
    VEMT::ACDataDescriptor x = Descriptor(), y = Descriptor();
    y.pixelFormat = Uid(31);
    y.kind = Uid(0); // a smaller attribute does not outweigh the descriptor identifier
    EXPECT_TRUE(less(x, y));
    EXPECT_FALSE(less(y, x));
    y.pixelFormat = x.pixelFormat;
    EXPECT_TRUE(less(y, x));
}

TEST(DataDescriptorCompare, EqualOnlyWhenAllFourFieldsAgree)
{
    const VEMT::ACDataDescriptor base = Descriptor();
    EXPECT_EQ(KQIsEqualDataDescriptor(base, Descriptor()), 1);
    const struct {
        const char* field;
        void (*change)(VEMT::ACDataDescriptor&);
    } cases[] = {
        {"leading identifier", [](VEMT::ACDataDescriptor& d) { d.kind.Data4[7] ^= 1; }},
        {"number", [](VEMT::ACDataDescriptor& d) { d.format += 1; }},
        {"trailing identifier", [](VEMT::ACDataDescriptor& d) { d.domain.Data3 ^= 0x8000; }},
        {"descriptor identifier", [](VEMT::ACDataDescriptor& d) { d.pixelFormat.Data1 ^= 0x80000000u; }},
    };
    for (const auto& c : cases) {
        VEMT::ACDataDescriptor other = base;
        c.change(other);
        EXPECT_EQ(KQIsEqualDataDescriptor(base, other), 0) << c.field;
        EXPECT_EQ(KQIsEqualDataDescriptor(other, base), 0) << c.field;
    }
}
