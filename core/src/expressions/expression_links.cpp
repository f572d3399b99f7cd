/*
 * Connects and disconnects the inputs of property expressions, either directly on the ports or as
 * undoable events. The direct calls turn an input name into a port index, then into a port, and
 * work on the peers that port is connected to. The undoable calls instead describe the change to
 * an IKQExpressionUndo object as parallel arrays of expressions and input names, and the change
 * takes place when the event is closed. Disconnecting from a node's outputs first gathers the
 * expression inputs they feed, then removes them all through one event.
 */
#include "corbel/expression_links.h"

#include "corbel/generic_objects.h"
#include "corbel/graph_connections.h"

#include <platform/enumerators.h>
#include <platform/inproc.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using platform::ComPtr;

// The expression's input port `index`, counting input ports.
HRESULT inputPort(IKQMediaNode* expression, long index, ComPtr<IUnknown>& port)
{
    // Also catches the -1 that namedInput leaves when no index was supplied.
    if (index < 0)
        return E_UNEXPECTED;
    ComPtr<IEnumUnknown> ports;
    HRESULT hr = expression->EnumMediaPorts(KQPORT_INPUT, IID_IKQMediaPort, ports.put());
    if (FAILED(hr))
        return hr;
    if (!ports)
        return E_UNEXPECTED;
    // Index 2 skips two ports and Next delivers the third. An enumerator that runs out while
    // skipping may still report success, so the Next check below is what catches an index past the
    // end.
    if (index > 0 && FAILED(hr = ports->Skip(static_cast<ULONG>(index))))
        return hr;
    ULONG fetched = 0;
    if (ports->Next(1, port.put(), &fetched) != S_OK || fetched != 1 || !port)
        return E_UNEXPECTED;
    return S_OK;
}

// The expression's node face and the port index of its named input.
HRESULT namedInput(IKQPropertyExpression* expression, const wchar_t* name, ComPtr<IKQMediaNode>& node, long& index)
{
    // Preset so that a call that succeeds without writing an index is still refused by inputPort.
    index = -1;
    HRESULT hr = expression->GetInputPortIndex(name, &index);
    if (FAILED(hr))
        return hr;
    return expression->QueryInterface(IID_IKQMediaNode, node.put_void());
}

// The peers of a port's connections.
std::vector<ComPtr<IUnknown>> peersOf(IUnknown* port)
{
    // A list with its own references is built first, so callers can disconnect ports while walking
    // it without disturbing a live enumerator. A port that can't be enumerated gives an empty
    // list, the same as one with no connections.
    std::vector<ComPtr<IUnknown>> peers;
    ComPtr<IKQMediaPort> media;
    ComPtr<IEnumUnknown> connections;
    if (FAILED(port->QueryInterface(IID_IKQMediaPort, media.put_void())) ||
        FAILED(media->EnumConnections(connections.put())) || !connections)
        return peers;
    for (;;) {
        ComPtr<IUnknown> peer;
        ULONG fetched = 0;
        if (connections->Next(1, peer.put(), &fetched) != S_OK || fetched != 1)
            break;
        if (peer)
            peers.push_back(std::move(peer));
    }
    return peers;
}

HRESULT createUndo(ComPtr<IKQExpressionUndo>& undo)
{
    return CoCreateInstance(CLSID_KQExpressionUndo, nullptr, CLSCTX_INPROC_SERVER, IID_IKQExpressionUndo,
                            undo.put_void());
}

// One connection event of the kind, flagged and closed (which performs it).
HRESULT connectionEvent(ULONG kind, IUnknown** expressions, ULONG count, BSTR* names, IUnknown* node)
{
    ComPtr<IKQExpressionUndo> undo;
    HRESULT hr = createUndo(undo);
    if (FAILED(hr))
        return hr;
    tagKqUndoEvent* event = nullptr;
    hr = undo->CreateConnectionEvent(kind, count, expressions, node, names, &event);
    if (FAILED(hr))
        return hr;
    // The flag must be set before CloseEvent, which carries the event out.
    undo->SetEventFlags(event, KQEXPRESSION_EVENT_FLAG);
    return undo->CloseEvent(event);
}

} // namespace

// Replaces whatever feeds the input. Nothing is recorded for undo here;
// KQExpressionConnectInputWithUndo is the call for that. A source that isn't a media node or has
// no animation output port gives E_UNEXPECTED before anything changes.
HRESULT KQExpressionConnectInput(IKQMediaNode* expression, long index, IUnknown* source)
{
    if (!expression || !source)
        return E_POINTER;
    ComPtr<IKQMediaNode> sourceNode;
    ComPtr<IUnknown> output;
    if (FAILED(source->QueryInterface(IID_IKQMediaNode, sourceNode.put_void())) ||
        FAILED(sourceNode->FindMediaPort(kKQAnimationOutputPort, IID_IKQMediaPort, output.put_void())) || !output)
        return E_UNEXPECTED;

    // The properties manager learns of the source first, when there is one.
    ComPtr<IKQPropertiesManager> properties;
    // The manager is optional: a failed lookup, or a failure to add the source, doesn't stop the
    // connection.
    if (SUCCEEDED(KQQueryGenericObject(CLSID_KQPropertiesManager, IID_IKQPropertiesManager, properties.put_void())) &&
        properties)
        properties->AddAnimationSource(sourceNode.get());

    ComPtr<IUnknown> input;
    HRESULT hr = inputPort(expression, index, input);
    if (FAILED(hr))
        return hr;
    // Old connections go first, so that the new source is the only one left on the input. If the
    // final connect fails, they are not restored.
    for (const auto& peer : peersOf(input.get()))
        KQFullyDisconnectPorts(peer.get(), input.get());
    return KQFullyConnectPorts(output.get(), input.get());
}

HRESULT KQExpressionConnectInput(IKQPropertyExpression* expression, const wchar_t* name, IUnknown* source)
{
    if (!expression || !name || !source)
        return E_POINTER;
    ComPtr<IKQMediaNode> node;
    long index = -1;
    const HRESULT hr = namedInput(expression, name, node, index);
    return FAILED(hr) ? hr : KQExpressionConnectInput(node.get(), index, source);
}

// An unknown name and an input with no connection both give E_UNEXPECTED. On success the caller
// owns the reference placed in source and has to release it.
HRESULT KQExpressionDisconnectInput(IKQPropertyExpression* expression, const wchar_t* name, IKQMediaNode** source)
{
    if (!expression || !name || !source)
        return E_POINTER;
    *source = nullptr;
    ComPtr<IKQMediaNode> node;
    ComPtr<IUnknown> input;
    long index = -1;
    HRESULT hr = namedInput(expression, name, node, index);
    if (SUCCEEDED(hr))
        hr = inputPort(node.get(), index, input);
    if (FAILED(hr))
        return E_UNEXPECTED; // no such input
    const auto peers = peersOf(input.get());
    if (peers.empty())
        return E_UNEXPECTED;
    ComPtr<IKQMediaPort> peer;
    if (FAILED(peers.front()->QueryInterface(IID_IKQMediaPort, peer.put_void())))
        return E_UNEXPECTED;
    // The node is read from the peer port before the two are parted, so that the caller learns
    // what fed the input.
    peer->GetNode(IID_IKQMediaNode, reinterpret_cast<void**>(source));
    KQFullyDisconnectPorts(peers.front().get(), input.get());
    return S_OK;
}

// Both arrays hold count entries and go by index: names[i] is the input on expressions[i]. The one
// source is connected to all of them.
HRESULT KQExpressionConnectInputWithUndo(IUnknown** expressions, ULONG count, BSTR* names, IUnknown* source)
{
    if (!expressions || !names || !source)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    return connectionEvent(KQEXPRESSION_CONNECT, expressions, count, names, source);
}

HRESULT KQExpressionDisconnectInputWithUndo(IUnknown** expressions, ULONG count, BSTR* names)
{
    if (!expressions || !names)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    // A disconnect event carries no source node; the expression and the input name identify what
    // to undo.
    return connectionEvent(KQEXPRESSION_DISCONNECT, expressions, count, names, nullptr);
}

// Returns S_FALSE when no expression input hangs on the given nodes, which includes a count of 0,
// where a null array is allowed.
HRESULT KQExpressionDisconnectFromOutputWithUndo(IUnknown** nodes, ULONG count)
{
    if (!nodes && count)
        return E_POINTER;
    // Every expression input fed by the nodes' outputs, with its port's name.
    std::vector<ComPtr<IUnknown>> expressions;
    std::vector<std::wstring> names;
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IKQMediaNode> node;
        // Null entries and objects that aren't media nodes are passed over, so a mixed selection
        // still works for the rest.
        if (!nodes[i] || FAILED(nodes[i]->QueryInterface(IID_IKQMediaNode, node.put_void())))
            continue;
        ComPtr<IEnumUnknown> outputs;
        if (FAILED(node->EnumMediaPorts(KQPORT_OUTPUT, IID_IKQMediaPort, outputs.put())) || !outputs)
            continue;
        for (;;) {
            ComPtr<IUnknown> output;
            ULONG fetched = 0;
            if (outputs->Next(1, output.put(), &fetched) != S_OK || fetched != 1)
                break;
            for (const auto& peer : peersOf(output.get())) {
                ComPtr<IKQMediaPort> port;
                ComPtr<IUnknown> expression;
                tagKQMEDIAPORTINFO info;
                // Peers whose node isn't a property expression are skipped; their connections stay
                // as they are.
                if (FAILED(peer->QueryInterface(IID_IKQMediaPort, port.put_void())) ||
                    FAILED(port->GetNode(IID_IKQPropertyExpression, expression.put_void())) || !expression ||
                    FAILED(port->GetInfo(&info)))
                    continue;
                // Both vectors grow together. A node feeding two inputs of one expression lists
                // that expression twice, each time with a different input name.
                expressions.push_back(std::move(expression));
                names.emplace_back(static_cast<const wchar_t*>(info.strName));
            }
        }
    }
    // Leaving here, before an undo object exists, avoids recording an empty event.
    if (expressions.empty())
        return S_FALSE;

    std::vector<IUnknown*> objects;
    std::vector<BSTR> bstrs;
    HRESULT hr = S_OK;
    for (std::size_t i = 0; i < expressions.size() && SUCCEEDED(hr); ++i) {
        objects.push_back(expressions[i].get());
        // The string is stored before it is tested, so the cleanup at the end covers every string
        // made, and SysFreeString accepts the null of a failed allocation.
        bstrs.push_back(SysAllocString(names[i].c_str()));
        if (!bstrs.back())
            hr = E_OUTOFMEMORY;
    }
    ComPtr<IKQExpressionUndo> undo;
    if (SUCCEEDED(hr))
        hr = createUndo(undo);
    if (SUCCEEDED(hr) && SUCCEEDED(hr = undo->OpenComplexEvent())) {
        tagKqUndoEvent* event = nullptr;
        hr = undo->CreateConnectionEvent(KQEXPRESSION_DISCONNECT, static_cast<ULONG>(objects.size()), objects.data(),
                                         nullptr, bstrs.data(), &event);
        if (SUCCEEDED(hr)) {
            undo->SetEventFlags(event, KQEXPRESSION_EVENT_FLAG);
            hr = undo->CloseEvent(event);
        }
        // Closed only when the open succeeded, and also when the event inside failed. Its own
        // result is dropped so that hr keeps that of the disconnect.
        undo->CloseComplexEvent();
    }
    // Reached on success and failure alike, since the steps above test hr instead of returning
    // early.
    for (BSTR b : bstrs)
        SysFreeString(b);
    return hr;
}
