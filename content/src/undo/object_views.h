// The faces of other modules' objects that the undo clients call, as far as
// they call them. Each view keeps the positions of the operations it names.
#pragma once

#include <platform/com.h>
#include <platform/variant.h>

#include <corbel/content.h>
#include <corbel/kq_anim.h>
#include <corbel/variant.h>

struct IFCurve;
struct IKQMediaNode;

namespace dovrik::view {

// The animation face of automation components, by DISPID.
using ::IID_IKqAnim;
using ::IKqAnim;
using ::KQANIMMODE;

// An object value of a component: recorded as its copy, made through its
// clone face.
inline constexpr const GUID& IID_IKQObjectCopy = IID_IKQMasterClipFactory;
struct IKQObjectCopy : IUnknown {
    STDMETHOD(Clone)(REFIID iid, void** out) PURE; // 3

protected:
    ~IKQObjectCopy() = default;
};

} // namespace dovrik::view
