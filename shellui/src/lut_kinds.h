// The LUT kinds whose parameters the settings and the panel edit, and the
// identities the plug-in gives its LUTs.
#pragma once

#include <platform/guid.h>

#include <zephal/lut.h>
#include <zmb/zmb_ptr.h>

namespace tamsk {

enum class LutKind { None, Linear, Log, Gamma, Generated, Custom, Other };

inline LutKind KindOf(ILUT* lut)
{
    if (!lut)
        return LutKind::None;
    _zmbUID id{};
    if (lut->GetComponentID(&id) != ZMB_OK)
        return LutKind::Other;
    if (id == CID_1DLinearLut)
        return LutKind::Linear;
    if (id == CID_1DLogLut)
        return LutKind::Log;
    if (id == CID_1DGammaLut)
        return LutKind::Gamma;
    if (id == CID_1DGeneratedLut)
        return LutKind::Generated;
    if (id == CID_1DCustomLut)
        return LutKind::Custom;
    return LutKind::Other;
}

// The content identity of the LUT; all zero for none.
inline GUID LutIdentity(ILUT* lut)
{
    _zmbUID uid{};
    if (lut)
        lut->GetUID(&uid);
    return ZMBToGUID(uid);
}

// The LUT's face of its kind, or null.
template <class Face> ZMBPtr<Face> KindFace(ILUT* lut, const _zmbUID& iid)
{
    ZMBPtr<Face> face;
    if (lut && ZMBFailed(lut->QueryInterface(iid, face.put_void())))
        face.reset();
    return face;
}

} // namespace tamsk
