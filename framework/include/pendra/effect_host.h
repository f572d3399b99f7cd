// The plug-in face of effect hosts: a host operator holds an effect plug-in
// and serves the graph on its behalf.
#pragma once

#include <corbel/object_identity.h>
#include <platform/com.h>

// {8253F440-116D-11CF-8A0D-00AA005FEE20}: the first of the two wrapper
// interfaces, whose first operation (GetInnerObject) is GetEffect here.
inline constexpr const GUID& IID_IKqManagePlugin = IID_IKQObjectWrapperV1;

struct IKqManagePlugin : IUnknown {
    STDMETHOD(GetEffect)(REFIID riid, void** out) PURE;
    STDMETHOD(SetEffect)(IUnknown* plugin) PURE;

protected:
    ~IKqManagePlugin() = default;
};
