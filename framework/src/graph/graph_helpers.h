// What the graph classes share when they walk a node's ports.
#pragma once

#include <corbel/graph_connections.h>
#include <kestral/time_span.h>

#include <vector>

namespace graph_helpers {

// The object's face for `riid`, held; null when it has none.
template <class T> platform::ComPtr<T> Face(IUnknown* object, REFIID riid)
{
    platform::ComPtr<T> face;
    if (object)
        object->QueryInterface(riid, face.put_void());
    return face;
}

// The node's ports of one direction, each as `riid`, in enumeration order.
template <class T> std::vector<platform::ComPtr<T>> PortsOf(IUnknown* node, ULONG which, REFIID riid)
{
    std::vector<platform::ComPtr<T>> ports;
    platform::ComPtr<IEnumUnknown> ports_enum;
    if (KQEnumPortsFromNode(node, which, riid, ports_enum.put()) != S_OK || !ports_enum)
        return ports;
    ports_enum->Reset();
    IUnknown* port = nullptr;
    while (ports_enum->Next(1, &port, nullptr) == S_OK) {
        ports.emplace_back(static_cast<T*>(port), false);
        port = nullptr;
    }
    return ports;
}

// The media engine compares and stores spans in one time base.
inline CKQTimeSpan InCommonTicks(const CKQTimeSpan& span)
{
    return CKQTimeSpan(KQTF_COMMON_TICKS, span);
}

} // namespace graph_helpers
