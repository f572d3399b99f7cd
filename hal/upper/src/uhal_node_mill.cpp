// The upper HAL's mill: each repair splices a node in, matches it against
// both neighbours and takes it out again when either refuses, so a failed
// repair leaves the graph as it was.
#include "uhal_node_mill.h"

#include "format_converter.h"
#include "lut_proxy_nodes.h"

namespace fennix {

// Repairs a link whose two ends disagree on an attribute by putting a converting node between
// them. Each Cvtr overload handles one attribute; four share InsertConverter, while the table
// overload sets up its own node. Both paths splice first and match afterwards, upstream side
// before downstream side, because the consumer is matched against what the new node offers. The
// old link has to be cut before the new ones are made, since both use the same input of the
// consumer.
void Splice(ExecNode* upstream, ExecNode* converter, ExecNode* downstream, int input)
{
    downstream->DisconnectAtInput(input);
    Connect(upstream, converter, 0);
    Connect(converter, downstream, input);
}

// Must run before the converter is released, while its links can still be undone. Cutting the
// consumer's input and the converter's own input leaves it out of the graph, and then the direct
// link is restored.
void Unsplice(ExecNode* upstream, ExecNode* converter, ExecNode* downstream, int input)
{
    downstream->DisconnectAtInput(input);
    converter->DisconnectAtInput(0);
    Connect(upstream, downstream, input);
}

STDMETHODIMP UhalNodeMill::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (iid != IID_IKQIdentify)
        return E_NOINTERFACE;
    *out = static_cast<IKQIdentify*>(this);
    AddRef();
    return S_OK;
}

// Returns a plain pointer and adds no reference, unlike QueryInterface.
STDMETHODIMP_(void*) UhalNodeMill::ClassCast(const GUID& classId)
{
    return classId == CLSID_nodeMill ? static_cast<nodeMill*>(this) : nullptr;
}

// Returns true with the converter left in the graph, or false with the old link restored.
template <class Tag> bool UhalNodeMill::InsertConverter(Tag& tag, ExecNode* upstream, ExecNode* downstream, int input)
{
    if (!upstream || !downstream)
        return false;
    auto* converter = new (std::nothrow) CFormatConverter;
    if (!converter)
        return false;
    Splice(upstream, converter, downstream, input);
    // Evaluation stops at the first refusal, so the asynchronous mode is configured only after
    // both neighbours have accepted.
    if (converter->Match(tag, upstream, 0) && downstream->Match(tag, converter, input) &&
        SUCCEEDED(converter->ConfigureAsyncMode()))
        return true; // the graph holds the converter now
    Unsplice(upstream, converter, downstream, input);
    converter->Release();
    return false;
}

bool UhalNodeMill::Cvtr(AttrTypeDomain& tag, ExecNode* upstream, ExecNode* downstream, int input)
{
    return InsertConverter(tag, upstream, downstream, input);
}

bool UhalNodeMill::Cvtr(AttrTypePixelFormat& tag, ExecNode* upstream, ExecNode* downstream, int input)
{
    return InsertConverter(tag, upstream, downstream, input);
}

bool UhalNodeMill::Cvtr(AttrTypeComponentFormat& tag, ExecNode* upstream, ExecNode* downstream, int input)
{
    return InsertConverter(tag, upstream, downstream, input);
}

bool UhalNodeMill::Cvtr(AttrTypeColorModel& tag, ExecNode* upstream, ExecNode* downstream, int input)
{
    return InsertConverter(tag, upstream, downstream, input);
}

bool UhalNodeMill::Cvtr(AttrTypeLookUpTable& tag, ExecNode* upstream, ExecNode* downstream, int input)
{
    if (!upstream || !downstream)
        return false;
    auto* lut = new (std::nothrow) CLutNode;
    if (!lut)
        return false;
    AttrLookUpTable carried{LUTID_Unset};
    upstream->GetOutput(&carried);
    // A frame without a LUT gets its consumer's; one with a LUT loses it.
    const bool none = carried.value == GUID{};
    // Exactly one side follows the neighbour: without an upstream table the destination does,
    // otherwise the source does and the destination is empty.
    const GUID source = none ? GUID{} : LUTID_Follow;
    const GUID destination = none ? LUTID_Follow : GUID{};
    LONG domain = 7;
    // Only these two kinds of consumer replace the preset domain with the one they report
    // themselves.
    if (downstream->ClassCast(CLSID_SoftwareEffectNode) || downstream->ClassCast(CLSID_ProxyNode)) {
        AttrDomain theirs{};
        downstream->GetOutput(&theirs);
        domain = theirs;
    }
    // Nothing has been spliced yet, so releasing the node is all the cleanup needed.
    if (FAILED(lut->Configure(source, destination, domain, VEMT_CT_NONE))) {
        lut->Release();
        return false;
    }
    Splice(upstream, lut, downstream, input);
    if (lut->Match(tag, upstream, 0) && downstream->Match(tag, lut, input))
        return true;
    Unsplice(upstream, lut, downstream, input);
    lut->Release();
    return false;
}

} // namespace fennix
