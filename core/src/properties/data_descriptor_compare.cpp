/*
 * Orders GUIDs and the descriptors built from them, as sorted containers need. Each identifier
 * becomes four 32-bit words that Less compares in turn; the descriptor comparison looks at the
 * pixel format first and hands ties to the attribute comparison. Equality is derived from the same
 * ordering, so the two can't disagree.
 */
#include "corbel/data_descriptor_compare.h"

#include <cstdint>

namespace {

struct Words {
    std::uint32_t w[4];
};

// Data4 is read low byte first, so the order isn't that of the bytes in memory: 00 01 00 00 gives
// 256 and sorts after 01 00 00 00, which gives 1.
template <class Id> Words ToWords(const Id& id)
{
    const auto le = [&](int i) {
        return std::uint32_t(id.Data4[i]) | std::uint32_t(id.Data4[i + 1]) << 8 | std::uint32_t(id.Data4[i + 2]) << 16 |
               std::uint32_t(id.Data4[i + 3]) << 24;
    };
    return {{std::uint32_t(id.Data1), std::uint32_t(id.Data2) | std::uint32_t(id.Data3) << 16, le(0), le(4)}};
}

template <class Id> bool Less(const Id& a, const Id& b)
{
    const Words x = ToWords(a), y = ToWords(b);
    for (int i = 0; i < 4; ++i)
        if (x.w[i] != y.w[i])
            return x.w[i] < y.w[i];
    return false;
}

template <class Id> bool Same(const Id& a, const Id& b)
{
    return !Less(a, b) && !Less(b, a);
}

} // namespace

bool KQIsLessGUID(const GUID& a, const GUID& b)
{
    return Less(a, b);
}
bool KQIsLessGUID(const _zmbUID& a, const _zmbUID& b)
{
    return Less(a, b);
}

bool KQLessACAttribute::operator()(const VEMT::ACAttribute& a, const VEMT::ACAttribute& b) const
{
    if (!Same(a.kind, b.kind))
        return Less(a.kind, b.kind);
    const auto na = static_cast<std::uint32_t>(a.format), nb = static_cast<std::uint32_t>(b.format);
    if (na != nb)
        return na < nb;
    return Less(a.domain, b.domain);
}

bool KQLessACDataDescriptor::operator()(const VEMT::ACDataDescriptor& a, const VEMT::ACDataDescriptor& b) const
{
    if (!Same(a.pixelFormat, b.pixelFormat))
        return Less(a.pixelFormat, b.pixelFormat);
    // The descriptor is passed as an ACAttribute, so kind, format and domain settle the tie, in
    // that order.
    return KQLessACAttribute()(a, b);
}

int KQIsEqualDataDescriptor(const VEMT::ACDataDescriptor& a, const VEMT::ACDataDescriptor& b)
{
    const KQLessACDataDescriptor less;
    return less(a, b) || less(b, a) ? 0 : 1;
}
