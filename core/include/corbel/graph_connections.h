// Inspecting and wiring media graphs through their interfaces only: a node's
// ports and a port's node, names and information, connections in both
// directions, and the rule that no connection may close a loop. Questions
// answer S_OK for yes and S_FALSE for no; a cycle test's S_OK means the
// connection would close a cycle.
//
// The cycle tests ask the graph itself through a graph query: a RequestData
// call with a null requester, a 120-byte parameter record and one of the two
// result records below.
#pragma once

#include <corbel/media_node.h>
#include <kestral/collections/array.h>

#include <vector>

// {2E2909D0-9026-11D0-8300-00A0243E3665}
DEFINE_GUID(KQDATATYPE_GRAPHQUERY, 0x2E2909D0, 0x9026, 0x11D0, 0x83, 0x00, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
// {63237B82-01F6-4E34-BEC9-82B84EC5404E}
DEFINE_GUID(KQDATATYPE_QUERYRESULT, 0x63237B82, 0x01F6, 0x4E34, 0xBE, 0xC9, 0x82, 0xB8, 0x4E, 0xC5, 0x40, 0x4E);
// {EB3298D0-90B3-11D0-8302-00A0243E3665}
DEFINE_GUID(KQDATATYPE_OBJECTRESULT, 0xEB3298D0, 0x90B3, 0x11D0, 0x83, 0x02, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
// {88B2779C-AEE6-4314-B5E2-92DE40E476BE}: is pUnkResult this node or upstream of it
DEFINE_GUID(KQREQUEST_FINDNODE, 0x88B2779C, 0xAEE6, 0x4314, 0xB5, 0xE2, 0x92, 0xDE, 0x40, 0xE4, 0x76, 0xBE);
// {12868714-9171-4D1F-B2D1-9F285A3E89F5}
DEFINE_GUID(KQREQUEST_GETPROPERTYID, 0x12868714, 0x9171, 0x4D1F, 0xB2, 0xD1, 0x9F, 0x28, 0x5A, 0x3E, 0x89, 0xF5);
// {4843F2AB-2388-4FF3-8E21-2D805D9BEB8B}
DEFINE_GUID(KQREQUEST_SETPROPERTYID, 0x4843F2AB, 0x2388, 0x4FF3, 0x8E, 0x21, 0x2D, 0x80, 0x5D, 0x9B, 0xEB, 0x8B);
// {65CF8A4C-5B30-42C1-8CA7-5473974460B8}
DEFINE_GUID(KQREQUEST_GETINNERMOSTPROPERTYNODE, 0x65CF8A4C, 0x5B30, 0x42C1, 0x8C, 0xA7, 0x54, 0x73, 0x97, 0x44, 0x60,
            0xB8);
// {C19F9121-DE5A-45CD-93F1-FC5B04AFEEB2}
DEFINE_GUID(KQREQUEST_REPLACEINNERMOSTPROPERTYNODE, 0xC19F9121, 0xDE5A, 0x45CD, 0x93, 0xF1, 0xFC, 0x5B, 0x04, 0xAF,
            0xEE, 0xB2);
// {DF1BDA48-CCDE-407F-831D-C32928FB2423}: the family registered as "Expressions"
DEFINE_GUID(KQFAMILY_Expressions, 0xDF1BDA48, 0xCCDE, 0x407F, 0x83, 0x1D, 0xC3, 0x29, 0x28, 0xFB, 0x24, 0x23);

constexpr ULONG KQGRAPHQUERYPARAM_SIZE = 120;
constexpr ULONG KQOBJECTRESULT_SIZE = 32;
constexpr ULONG KQQUERYRESULT_SIZE = 56;

struct tagKQGRAPHQUERYPARAM : tagKQGRAPHPARAM {
    tagKQTIME tTime;
};

struct tagKQOBJECTRESULT : tagKQGRAPHDATA {
    double dValue;
};

struct tagKQQUERYRESULT : tagKQOBJECTRESULT {
    bool bFound;
    GUID idProperty;
};

// Graph-query records as the queries send them: the empty span, the zero time,
// no abort flag, flags 0.
void KQGraphQueryParamInit(tagKQGRAPHQUERYPARAM* param, REFGUID request);
void KQObjectResultInit(tagKQOBJECTRESULT* result, IUnknown* object);
void KQQueryResultInit(tagKQQUERYRESULT* result, IUnknown* object);

// Node and port access.
HRESULT KQIsSameObject(IUnknown* a, IUnknown* b);
HRESULT KQNodeInitialize(IUnknown* node, void* reserved);
HRESULT KQNodeSetStart(IUnknown* node, double start);
HRESULT KQNodeSetDuration(IUnknown* node, double duration);
HRESULT KQNodeGetStart(IUnknown* node, double* start);
HRESULT KQNodeGetDuration(IUnknown* node, double* duration);
HRESULT KQNodeNotify(IUnknown* node, tagKQGRAPHNOTIFICATION* notification);
// E_FAIL for a port without node.
HRESULT KQGetNodeFromPort(IUnknown* port, REFIID riid, IUnknown** out);
// The index counts only the ports that answer riid; S_FALSE past them.
HRESULT KQGetInputFromNode(IUnknown* node, UINT index, REFIID riid, IUnknown** out);
HRESULT KQGetOutputFromNode(IUnknown* node, UINT index, REFIID riid, IUnknown** out);
HRESULT KQGetPortInfo(IUnknown* port, tagKQMEDIAPORTINFO* info);
// `length` counts characters, the terminator included.
HRESULT KQGetPortName(IUnknown* port, wchar_t* buffer, UINT length);
HRESULT KQGetPortFromName(IUnknown* node, const wchar_t* name, REFIID riid, IUnknown** out);
HRESULT KQGetNodeInfo(IUnknown* node, tagKQMEDIANODEINFO* info);
HRESULT KQNodeGetName(IUnknown* node, wchar_t* buffer, UINT length);
HRESULT KQEnumPortsFromNode(IUnknown* node, ULONG which, REFIID riid, IEnumUnknown** out);
HRESULT KQEnumPortsFromPort(IUnknown* port, ULONG which, REFIID riid, IEnumUnknown** out);
// E_FAIL with *index 0xFFFFFFFF when the port is not the node's.
HRESULT KQGetPortIndex(IKQMediaNode* node, ULONG which, IKQMediaPort* port, ULONG* index);
HRESULT KQGetPortIndex(IKQMediaNode* node, ULONG which, const wchar_t* name, ULONG* index);

// Connections. A full link is made of both one-way connections, or of none.
HRESULT KQConnectPorts(IUnknown* a, IUnknown* b);
HRESULT KQDisconnectPorts(IUnknown* a, IUnknown* b);
HRESULT KQFullyConnectPorts(IUnknown* a, IUnknown* b);
HRESULT KQFullyDisconnectPorts(IUnknown* a, IUnknown* b);
// E_FAIL for a link that would close a cycle; the failure of the test itself
// is returned and nothing is connected.
HRESULT KQFullyConnectPortsNoCycle(IUnknown* a, IUnknown* b);
HRESULT KQNodesConnectionWouldCreateCycle(IUnknown* consumer, IUnknown* producer);
HRESULT KQPortsConnectionWouldCreateCycle(IUnknown* a, IUnknown* b);
// Moves the "Expressions" consumers of one animation source's "Animation
// Output" port to another's; S_FALSE when there were none.
HRESULT KQTransferAllConsumersOfSource(IUnknown* oldSource, IUnknown* newSource);
// The "Expressions" consumer ports of an animation source's "Animation
// Output", each with a reference; S_FALSE when there are none.
HRESULT KQGetExpressionConsumers(IUnknown* source, std::vector<platform::ComPtr<IUnknown>>& consumers);
// The expression consumers of an animation source: the connections of its
// "Animation Output" whose node is of the "Expressions" family, appended with
// a reference each. S_OK when some were found, S_FALSE when none; E_POINTER
// for a null source, else the failure of finding the port or its connections.
// Without an array the search stops at the first consumer.
HRESULT KQListSourceConsumers(IUnknown* source,
                              CKQArray<IUnknown*, IUnknown*, CKQDefaultAllocator<IUnknown*>>& consumers);
HRESULT KQDoesSourceHaveConsumers(IUnknown* source);
HRESULT KQAreNodesDirectlyConnected(IUnknown* producer, IUnknown* consumer, tagKQMEDIAPORTINFO* outInfo,
                                    tagKQMEDIAPORTINFO* inInfo);
