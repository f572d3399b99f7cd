// Included by one source file of each program. A test operator (a filter)
// whose property 200 takes its value from a source node, and a source node
// with one input "In" and one output "Out" that records what reaches it.
#pragma once

#include <pendra/filter_oper.h>

#include <corbel/graph_connections.h>
#include <corbel/operator.h>
#include <platform/storage.h>

#include <vector>

// {6E1D5A20-3C4B-4F71-8A2D-9B0C1D2E3F41}
DEFINE_GUID(CLSID_TestOper, 0x6E1D5A20, 0x3C4B, 0x4F71, 0x8A, 0x2D, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x41);

// The property id shared by both halves of the rig: the variable reports it, the operator binds
// the variable under it, and the tests derive their mapping key from it. The three must agree, or
// a mapping finds no source.
constexpr DISPID kSourceDispid = 200;

// A source node: requests reaching it through "Out" are answered S_OK and
// their spans kept; notifications reaching it through "In" are kept too.
class CFakeSource final : public CKQLeanOperator {
public:
    // The node comes back with the single reference it was created with, and the caller has to
    // release it. Leaving out the input gives a node on which a proxied input has nothing to bind
    // to.
    static CFakeSource* Create(bool withInput = true, bool withOutput = true)
    {
        auto* node = new CFakeSource;
        if (withInput)
            node->CreatePortIn(L"In", 32, nullptr);
        if (withOutput)
            node->CreatePortOut(L"Out", 32, nullptr);
        return node;
    }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        // The span is copied at the moment of the call, so what is recorded stays as it was even
        // when the caller's record is changed back afterwards.
        requests.push_back(param->tsSpan);
        // The caller gets a reference of its own and must release it. Without a result the data
        // record is left as it came in.
        if (result) {
            result->AddRef();
            data->pUnkResult = result;
        }
        return S_OK;
    }
    STDMETHODIMP Notify(IUnknown*, tagKQGRAPHNOTIFICATION* notification) override
    {
        notifications.push_back(notification->tsSpan);
        return S_OK;
    }
    // What the source asks of the node before the operator's proxy input.
    HRESULT RequestThroughInput(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
    {
        // Port 0 must exist, so this works only on a node created with its input.
        return GetInputPort(0)->RequestData(nullptr, param, data);
    }
    // A change of the source's result, leaving through "Out".
    HRESULT NotifyThroughOutput(tagKQGRAPHNOTIFICATION* notification)
    {
        return GetOutputPort(0)->Notify(nullptr, notification);
    }

    std::vector<tagKQTIMESPAN> requests;
    std::vector<tagKQTIMESPAN> notifications;
    IUnknown* result = nullptr; // what requests answer with, not referenced
};

// The variable behind property 200: it only holds the source.
class CSourceVar final : public IKqComponentVar {
public:
    BOOL IsA(REFGUID type) const override { return type == KQVARTYPE_Double; }
    void SetDispID(DISPID) override {}
    DISPID GetDispID() override { return kSourceDispid; }
    HRESULT SetOwnerAnimSink(IKqAnimNotifySink*) override { return S_OK; }
    HRESULT SetGlobalStart(double) override { return S_OK; }
    HRESULT GetDuration(double* out) override { return *out = 0.0, S_OK; }
    HRESULT SetDuration(double) override { return S_OK; }
    HRESULT TrimStart(double, int) override { return S_OK; }
    HRESULT TrimEnd(double, int) override { return S_OK; }
    HRESULT Save(IStream*, BOOL) override { return S_OK; }
    HRESULT Load(IStream*) override { return S_OK; }
    HRESULT GetSize(ULARGE_INTEGER* size) override { return size->QuadPart = 0, S_OK; }
    BOOL IsAnimated() override { return FALSE; }
    HRESULT GetFCurve(REFIID iid, void** out, BOOL) override
    {
        *out = nullptr;
        // Having no source is not an error here: the answer is S_FALSE with a null pointer.
        return source ? source->QueryInterface(iid, out) : S_FALSE;
    }
    HRESULT SetSource(IKQMediaNode* node) override
    {
        source = platform::ComPtr<IKQMediaNode>(node);
        return S_OK;
    }
    HRESULT RemoveAnimation() override { return S_OK; }
    HRESULT ResetAnimation(double) override { return S_OK; }
    double Eval(double) override { return 0.0; }
    HRESULT SetKey(double, double, LONG, double) override { return S_OK; }
    HRESULT RemoveKey(double, double) override { return S_OK; }
    HRESULT GetFirstKey(double*) override { return S_FALSE; }
    HRESULT GetLastKey(double*) override { return S_FALSE; }
    HRESULT GetPrevKey(double, double*, double) override { return S_FALSE; }
    HRESULT GetNextKey(double, double*, double) override { return S_FALSE; }
    HRESULT GetState(double, ULONG* state, double) override { return *state = 0, S_OK; }
    HRESULT SetDefaultSegmentType(int) override { return S_OK; }

    platform::ComPtr<IKQMediaNode> source;
};

class CTestOper : public CFilter {
public:
    CTestOper() { BindDispidToVariable(kSourceDispid, &var); }
    // The copy binds its own variable, because the binding holds an address inside one object.
    // Only the base is copied: the variable, the records and the counters of the new operator
    // start empty.
    CTestOper(const CTestOper& other) : CFilter(other) { BindDispidToVariable(kSourceDispid, &var); }
    HRESULT GetClassID(CLSID* clsid) override { return *clsid = CLSID_TestOper, S_OK; }

    HRESULT OnNotify(IUnknown*, tagKQGRAPHNOTIFICATION* notification) override
    {
        // The whole record is stored by value, so tests can look at its flags and id after the
        // sender is done with it.
        notified.push_back(*notification);
        return S_OK;
    }
    HRESULT CreateDefaultSource(IKQMediaNode** out) override
    {
        *out = nullptr;
        // Off unless a test asks for it, so that removing a source normally finds no replacement.
        if (!defaultSources)
            return E_FAIL;
        CFakeSource* node = CFakeSource::Create(false, true);
        // A plain pointer without a reference, valid only while something else holds the node.
        made.push_back(node);
        // The query takes the reference handed out before the creation reference is given up. The
        // other way round the node would be destroyed in between.
        return node->QueryInterface(IID_IKQMediaNode, reinterpret_cast<void**>(out)), node->Release(), S_OK;
    }
    HRESULT OnByPass() override { return ++bypassHooks, 1; }
    HRESULT OnSolo() override { return ++soloHooks, 1; }
    HRESULT OnOpenEditBrace(ULONG mode) override
    {
        // Recorded first and then passed on, so the base still does its brace bookkeeping.
        braceModes.push_back(mode);
        return CFilter::OnOpenEditBrace(mode);
    }
    // The source of property 200 (one reference taken).
    void SetPropertySource(CFakeSource* node)
    {
        // Writes the variable directly, so the operator is not told and rewires no proxies, unlike
        // a change made through its animation interface. Null just clears the source.
        var.source = {};
        if (node)
            node->QueryInterface(IID_IKQMediaNode, var.source.put_void());
    }

    using CBaseOper::m_aInputs;
    CSourceVar var;
    std::vector<tagKQGRAPHNOTIFICATION> notified;
    bool defaultSources = false;
    std::vector<CFakeSource*> made;
    int bypassHooks = 0;
    int soloHooks = 0;
    std::vector<ULONG> braceModes;
};

inline platform::ComPtr<IStream> OperStream(const std::vector<BYTE>& bytes = {})
{
    platform::ComPtr<IStream> stream;
    platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put());
    return stream;
}

inline std::vector<BYTE> OperStreamBytes(IStream* stream)
{
    // Called straight after a save, with no seek in between, so the bytes must cover the stream
    // from its beginning.
    std::vector<BYTE> bytes;
    platform::ReadWholeStream(stream, bytes);
    return bytes;
}
