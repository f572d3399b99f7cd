// Outgoing interfaces: an object keeps connection points, each holding the
// sinks of one outgoing interface that callers advised, and calls them when
// something happens. The property-notify sink is the one the components use.
#pragma once

#include "platform/variant.h"

// {B196B284-BAB4-101A-B69C-00AA00341D07}
DEFINE_GUID(IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
// {B196B286-BAB4-101A-B69C-00AA00341D07}
DEFINE_GUID(IID_IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
// {B196B285-BAB4-101A-B69C-00AA00341D07}
DEFINE_GUID(IID_IEnumConnectionPoints, 0xB196B285, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
// {B196B287-BAB4-101A-B69C-00AA00341D07}
DEFINE_GUID(IID_IEnumConnections, 0xB196B287, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
// {9BFBBC02-EFF1-101A-84ED-00AA00341D07}
DEFINE_GUID(IID_IPropertyNotifySink, 0x9BFBBC02, 0xEFF1, 0x101A, 0x84, 0xED, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

// The connection-point results.
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202);

struct IConnectionPointContainer;

// One connection: the sink (with a reference the receiver releases) and its cookie.
struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};

struct IEnumConnections : IUnknown {
    STDMETHOD(Next)(ULONG count, CONNECTDATA* connections, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumConnections** clone) PURE;

protected:
    ~IEnumConnections() = default;
};

struct IConnectionPoint : IUnknown {
    STDMETHOD(GetConnectionInterface)(IID* iid) PURE;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) PURE;
    // The sink must answer the point's interface; the cookie names the connection.
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) PURE;
    STDMETHOD(Unadvise)(DWORD cookie) PURE;
    STDMETHOD(EnumConnections)(IEnumConnections** connections) PURE;

protected:
    ~IConnectionPoint() = default;
};

struct IEnumConnectionPoints : IUnknown {
    STDMETHOD(Next)(ULONG count, IConnectionPoint** points, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumConnectionPoints** clone) PURE;

protected:
    ~IEnumConnectionPoints() = default;
};

struct IConnectionPointContainer : IUnknown {
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** points) PURE;
    // CONNECT_E_NOCONNECTION when the object has no point for the interface.
    STDMETHOD(FindConnectionPoint)(REFIID iid, IConnectionPoint** point) PURE;

protected:
    ~IConnectionPointContainer() = default;
};

// Told of property changes by DISPID (DISPID_UNKNOWN: many or all).
struct IPropertyNotifySink : IUnknown {
    STDMETHOD(OnChanged)(DISPID dispid) PURE;
    // S_OK lets the edit go ahead, S_FALSE refuses it.
    STDMETHOD(OnRequestEdit)(DISPID dispid) PURE;

protected:
    ~IPropertyNotifySink() = default;
};

namespace platform {

// Enumerators over a snapshot taken when they are made: later advises and
// unadvises do not change them. Each holds a reference on every object it
// lists; Next hands out one more reference per element (the receiver
// releases it, and a CONNECTDATA's pUnk). Next answers S_OK when it filled
// all `count` elements, S_FALSE when fewer remained; `fetched` may be null
// only when count is 1. Born with one reference for the caller.
HRESULT CreateConnectionsEnum(const CONNECTDATA* connections, ULONG count, IEnumConnections** out);
HRESULT CreateConnectionPointsEnum(IConnectionPoint* const* points, ULONG count, IEnumConnectionPoints** out);

} // namespace platform
