// The faces of other modules' objects that the undo clients call, as far as
// they call them. Each view keeps the positions of the operations it names.
#pragma once

#include <platform/com.h>
#include <platform/variant.h>

#include <corbel/kq_anim.h>
#include <corbel/variant.h>

struct IFCurve;
struct IKQMediaNode;

namespace dovrik::view {

// The animation face of automation components, by DISPID.
using ::IID_IKqAnim;
using ::IKqAnim;
using ::KQANIMMODE;

// An object value of a component: recorded as its copy.
// {D2B960E0-8589-11CE-90A9-00AA006297D6}
DEFINE_GUID(IID_IKQObjectCopy, 0xD2B960E0, 0x8589, 0x11CE, 0x90, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
struct IKQObjectCopy : IUnknown {
    STDMETHOD(Clone)(REFIID iid, void** out) PURE; // 3

protected:
    ~IKQObjectCopy() = default;
};

} // namespace dovrik::view
