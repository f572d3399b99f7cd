// The selection provider's face with the two operations the frame calls on a
// compound effect's own provider; the shared header keeps them unnamed.
#pragma once

#include <corbel/selection_consumer.h>
#include <corbel/selection_helpers.h>

namespace tamsk_frame::view {

struct IKQSelectionProvider : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(Reserved6)() PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD(AdviseConsumer)(IKQSelectionConsumer* consumer) PURE;   // 9
    STDMETHOD(UnadviseConsumer)(IKQSelectionConsumer* consumer) PURE; // 10

protected:
    ~IKQSelectionProvider() = default;
};

inline IKQSelectionProvider* Full(::IKQSelectionProvider* provider)
{
    return reinterpret_cast<IKQSelectionProvider*>(provider);
}

} // namespace tamsk_frame::view
