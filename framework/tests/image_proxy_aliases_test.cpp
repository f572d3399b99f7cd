// Data aliases across the property proxy ports of an extended image operator:
// what a proxied property's source puts out leaves through the proxy output
// in the operator's outer time, and what reaches a proxy input goes to the
// source in its inner time.
#include "image_oper_support.h"

#include <pendra/component_var.h>

#include <corbel/alias_enumerator.h>
#include <corbel/graph_connections.h>
#include <corbel/operator.h>

#include <gtest/gtest.h>

#include <vector>

namespace proxy_alias_tests {

using namespace image_oper_tests;
using platform::ComPtr;

// The fixture derives the property key from this number and the operator binds its variable to it,
// so both have to use the same constant.
constexpr DISPID kProxiedDispid = 300;

// A property source with ports "In" and "Out" that keeps its own aliases:
// what it is given arrives through "In", and "Out" gives `produced`.
class CAliasSource final : public CKQLeanOperator, public IKQGraphDataAliases {
public:
    static CAliasSource* Create()
    {
        // The new node's first reference goes to the caller, here the fixture, which releases it
        // in its destructor.
        auto* node = new CAliasSource;
        node->CreatePortIn(L"In", 32, nullptr);
        node->CreatePortOut(L"Out", 32, nullptr);
        return node;
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // Only the alias interface is answered here; the base class does not know it and handles
        // all the others.
        if (riid == IID_IKQGraphDataAliases) {
            *ppv = static_cast<IKQGraphDataAliases*>(this);
            AddRef();
            return S_OK;
        }
        return CKQLeanOperator::QueryInterface(riid, ppv);
    }
    // Both bases bring their own AddRef and Release. These overrides send the two to one count, so
    // a reference taken through either interface keeps the same object alive.
    STDMETHODIMP_(ULONG) AddRef() override { return CKQLeanOperator::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQLeanOperator::Release(); }
    STDMETHODIMP GetOutputAliases(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases** out) override
    {
        // The span is kept as it arrives, which lets the tests see that the operator has already
        // turned it into the source's time.
        asked.push_back(CKQSpan(start, stop));
        // Two interface pointers to one object may differ in value, so the ports are compared by
        // object identity and not by address.
        askedAtOut = KQIsSameObject(port, static_cast<IKQMediaPort*>(GetOutputPort(0))) == S_OK;
        // The enumerator's first reference passes to the caller through the out argument, so it is
        // not released here.
        auto* aliases = new CKQEnumDataAliases;
        produced.GetAliases(CKQSpan(start, stop), *aliases);
        *out = aliases;
        return S_OK;
    }
    STDMETHODIMP SetInputAliases(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases* aliases) override
    {
        given.push_back(CKQSpan(start, stop));
        givenAtIn = KQIsSameObject(port, static_cast<IKQMediaPort*>(GetInputPort(0))) == S_OK;
        tagKQGRAPHDATAALIAS alias;
        ULONG fetched = 0;
        // The enumerator may have been read before, so it is rewound first. The loop then takes
        // one alias at a time until Next no longer returns a full one.
        aliases->Reset();
        while (aliases->Next(1, &alias, &fetched) == S_OK && fetched == 1)
            received.push_back(alias);
        return S_OK;
    }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM*, tagKQGRAPHDATA*) override { return S_OK; }
    STDMETHODIMP Notify(IUnknown*, tagKQGRAPHNOTIFICATION*) override { return S_OK; }

    CKQDataAliasArray produced;
    std::vector<CKQSpan> asked;
    std::vector<CKQSpan> given;
    std::vector<tagKQGRAPHDATAALIAS> received;
    // These two flags describe the latest call only, while the vectors above collect over all
    // calls.
    bool askedAtOut = false;
    bool givenAtIn = false;
};

// The variable behind the proxied property: it only holds the source.
class CProxiedVar final : public IKqComponentVar {
public:
    BOOL IsA(REFGUID type) const override { return type == KQVARTYPE_Double; }
    void SetDispID(DISPID) override {}
    DISPID GetDispID() override { return kProxiedDispid; }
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
        // Without a source the result is S_FALSE and a null pointer. S_FALSE passes a SUCCEEDED
        // test, so a caller has to look at the pointer too.
        return source ? source->QueryInterface(iid, out) : S_FALSE;
    }
    HRESULT SetSource(IKQMediaNode* node) override
    {
        source = ComPtr<IKQMediaNode>(node);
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

    // Holds a counted reference. The fixture fills it directly through put_void and does not go
    // through SetSource.
    ComPtr<IKQMediaNode> source;
};

// An image operator starting at 10 s with an ordinary output "Main" and its
// property 300 taken from `source`.
class CProxiedOper final : public CScriptedOper<> {
public:
    // Members are constructed before this body runs, so the variable exists when its address is
    // bound.
    CProxiedOper() { BindDispidToVariable(kProxiedDispid, &var); }
    CProxiedVar var;
};

std::vector<tagKQGRAPHDATAALIAS> Read(IKQEnumGraphDataAliases* aliases)
{
    std::vector<tagKQGRAPHDATAALIAS> all;
    tagKQGRAPHDATAALIAS alias;
    ULONG fetched = 0;
    // Rewinding first makes the result independent of earlier reads, so an enumerator that the
    // operator has already walked can be checked again.
    aliases->Reset();
    while (aliases->Next(1, &alias, &fetched) == S_OK && fetched == 1)
        all.push_back(alias);
    return all;
}

struct ProxyAliases : ::testing::Test {
    ProxyAliases()
    {
        // In the source's own time: from 0 to 4, reading content 1 from position 50.
        source->produced.AddAlias({0, 4, 50, Content(1)});
        source->QueryInterface(IID_IKQMediaNode, oper->var.source.put_void());
        // The start time sets the shift between the two time scales: inner time is outer time less
        // 10.
        oper->OnSetStartTime(10.0);
        oper->OnSetDuration(20.0);
        // The script is in operator time, so 0 to 20 shows up as 10 to 30 outside.
        oper->Script({{0, 20, kNoSource, Content(7)}});
        oper->CreateOutputPort(L"Main", 32, 0, nullptr);
        oper->QueryInterface(IID_IKQPropertyProxyPorts, proxy.put_void());
        oper->QueryInterface(IID_IKQGraphDataAliases, aliases.put_void());
    }
    ~ProxyAliases() override
    {
        // The interfaces are dropped first, which makes the Release below the last reference to
        // the operator that this fixture holds.
        proxy = nullptr;
        aliases = nullptr;
        oper->Release();
        source->Release();
    }
    IUnknown* Port(bool input, const wchar_t* name)
    {
        // Ports are looked up by name, so tests do not depend on where a proxy port lands among
        // the others. The casts give both branches one type.
        return input ? static_cast<IKQMediaPort*>(oper->GetInputPort(oper->FindInputPort(name)))
                     : static_cast<IKQMediaPort*>(oper->GetOutputPort(oper->FindOutputPort(name)));
    }

    const GUID key = CBaseOper::PropertyKey(kProxiedDispid);
    CAliasSource* source = CAliasSource::Create();
    CProxiedOper* oper = new CProxiedOper;
    ComPtr<IKQPropertyProxyPorts> proxy;
    ComPtr<IKQGraphDataAliases> aliases;
};

TEST_F(ProxyAliases, AProxyOutputGivesTheSourcesAliasesInOuterTime)
{
    ASSERT_EQ(proxy->MapProperty(key, KQPORT_OUTPUT, L"Out", L"Out"), S_OK);
    ComPtr<IKQEnumGraphDataAliases> out;
    // The outer span 10 to 14 less the start of 10 asks the source for 0 to 4.
    ASSERT_EQ(aliases->GetOutputAliases(Port(false, L"Out"), 10, 14, out.put()), S_OK);
    EXPECT_EQ(source->asked, std::vector<CKQSpan>{CKQSpan(0, 4)});
    EXPECT_TRUE(source->askedAtOut);
    const auto got = Read(out.get());
    ASSERT_EQ(got.size(), 1u);
    // On the way out the start time is added again, so 0 to 4 becomes 10 to 14. The source
    // position of 50 belongs to the content and is not shifted.
    EXPECT_EQ(CKQSpan(got[0].dStart, got[0].dStop), CKQSpan(10, 14));
    EXPECT_EQ(got[0].dSource, 50.0);
    EXPECT_EQ(got[0].idContent, Content(1));

    // The ordinary output keeps the operator's own aliases.
    out = nullptr;
    // The proxy must not take over the other outputs: Main still answers from the script, with
    // content 7.
    ASSERT_EQ(aliases->GetOutputAliases(Port(false, L"Main"), 10, 30, out.put()), S_OK);
    const auto own = Read(out.get());
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].idContent, Content(7));
    // Still one entry, the one from the proxy request above, so reading Main did not ask the
    // source.
    EXPECT_EQ(source->asked.size(), 1u);
    EXPECT_EQ(aliases->GetOutputAliases(Port(false, L"Out"), 10, 14, nullptr), E_POINTER);
}

TEST_F(ProxyAliases, AliasesAtAProxyInputReachTheSourceInInnerTime)
{
    ASSERT_EQ(proxy->MapProperty(key, KQPORT_INPUT, L"In", L"In"), S_OK);
    auto* given = new CKQEnumDataAliases;
    // Given in outer time. The source receives 12 to 16 as 2 to 6, and the span 10 to 20 as 0 to
    // 10.
    given->AddAlias({12, 16, 3, Content(2)});
    ASSERT_EQ(aliases->SetInputAliases(Port(true, L"In"), 10, 20, given), S_OK);
    EXPECT_EQ(source->given, std::vector<CKQSpan>{CKQSpan(0, 10)});
    EXPECT_TRUE(source->givenAtIn);
    ASSERT_EQ(source->received.size(), 1u);
    EXPECT_EQ(CKQSpan(source->received[0].dStart, source->received[0].dStop), CKQSpan(2, 6));
    // Only the placement in time is shifted; the position within the content stays at 3.
    EXPECT_EQ(source->received[0].dSource, 3.0);
    // The caller's aliases are as it gave them.
    const auto after = Read(given);
    // The shift has to be made on a copy. Changing the caller's enumerator would leave 2 to 6 in
    // it, and a second use would shift it again.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(CKQSpan(after[0].dStart, after[0].dStop), CKQSpan(12, 16));
    EXPECT_EQ(aliases->SetInputAliases(Port(true, L"In"), 10, 20, nullptr), E_POINTER);
    given->Release();
}

TEST_F(ProxyAliases, AProxyPortWhoseSourceIsGoneHasNoAliases)
{
    ASSERT_EQ(proxy->MapProperty(key, KQPORT_OUTPUT, L"Out", L"Out"), S_OK);
    ASSERT_EQ(proxy->MapProperty(key, KQPORT_INPUT, L"In", L"In"), S_OK);
    // This cuts the link to the source but leaves the proxy ports in place, so both are still
    // found by name below.
    ASSERT_EQ(oper->DisconnectProxiesPreSetSource(key), S_OK);
    ComPtr<IKQEnumGraphDataAliases> out;
    // The answer is success with an empty enumerator and not a null pointer, so callers can read
    // it without a special case.
    ASSERT_EQ(aliases->GetOutputAliases(Port(false, L"Out"), 10, 14, out.put()), S_OK);
    EXPECT_TRUE(Read(out.get()).empty());
    EXPECT_TRUE(source->asked.empty());
    auto* given = new CKQEnumDataAliases;
    given->AddAlias({12, 16, 3, Content(2)});
    // Aliases for a disconnected input are accepted and dropped: the call succeeds and the source
    // hears nothing.
    EXPECT_EQ(aliases->SetInputAliases(Port(true, L"In"), 10, 20, given), S_OK);
    EXPECT_TRUE(source->given.empty());
    given->Release();
}

} // namespace proxy_alias_tests
