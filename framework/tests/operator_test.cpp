/*
 * Exercises operators, filters, light operators and the render helpers through small fakes that
 * record what reaches them. Most tests build an operator on the stack, act on it through its class
 * or a queried interface, and compare return codes, port order and recorded spans. The routing and
 * proxy tests share a rig in which a producer, an operator with a source behind one property, and
 * a consumer are connected, so a request or notification can be followed across the operator with
 * its times shifted. The saved-state tests write to memory streams and also load streams assembled
 * by hand, including damaged ones. Objects are reference counted, so connections are undone before
 * the last references go.
 */
#include "operator_support.h"

#include <pendra/render_controller.h>
#include <pendra/small_services.h>

#include <corbel/dictionary.h>
#include <corbel/variant.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using platform::ComPtr;

// Named, so that the unity build keeps these helpers apart from other files'.
namespace operator_tests {

// Builds hand-made streams field by field, little-endian.
class Bytes {
public:
    Bytes& u16(USHORT v) { return put(v, 2); }
    Bytes& u32(ULONG v) { return put(v, 4); }
    Bytes& b8(bool v) { return put(v ? 1 : 0, 1); }
    // Written as a 32-bit character count followed by 16-bit units, with no terminator. "In" gives
    // 02 00 00 00 49 00 6E 00.
    Bytes& str(const wchar_t* text)
    {
        const size_t n = std::wcslen(text);
        u32(static_cast<ULONG>(n));
        for (size_t i = 0; i < n; ++i)
            u16(static_cast<USHORT>(text[i]));
        return *this;
    }
    Bytes& raw(const std::vector<BYTE>& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Starts a chunk of id, version and size. The size is not known yet, so a zero is written and
    // its offset remembered for the matching close.
    Bytes& open(ULONG id, ULONG version)
    {
        u32(id).u32(version);
        m_open.push_back(m_bytes.size());
        return u32(0);
    }
    // Ends the chunk opened last, so nested chunks must be closed from the inside out, and each
    // open needs its own close.
    Bytes& close()
    {
        const size_t at = m_open.back();
        m_open.pop_back();
        // The size counts only what follows the size field. A chunk holding a single u32 is 16
        // bytes long with its size field at offset 8, so 16 - 8 - 4 = 4 is written.
        const ULONG size = static_cast<ULONG>(m_bytes.size() - at - 4);
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<BYTE>(size >> (8 * i));
        return *this;
    }
    const std::vector<BYTE>& get() const { return m_bytes; }

private:
    // Appends the low n bytes of the value, lowest first: 0x0320 in two bytes becomes 20 03.
    Bytes& put(unsigned long long v, int n)
    {
        for (int i = 0; i < n; ++i)
            m_bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
        return *this;
    }
    std::vector<BYTE> m_bytes;
    // Offsets rather than pointers, because the byte vector may move its storage as it grows.
    std::vector<size_t> m_open;
};

// An operator with one reference, released at the end of the test.
struct Oper {
    Oper() : p(new CTestOper) {}
    ~Oper() { p->Release(); }
    // Copying is ruled out because two holders would both release the one reference.
    Oper(const Oper&) = delete;
    Oper& operator=(const Oper&) = delete;
    CTestOper* operator->() const { return p; }
    CTestOper* p;
};

// A source node with one reference.
struct Source {
    explicit Source(bool in = true, bool out = true) : p(CFakeSource::Create(in, out)) {}
    ~Source() { p->Release(); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    CFakeSource* operator->() const { return p; }
    CFakeSource* p;
};

// A port without a name reads as an empty string, since a wstring cannot be built from a null
// pointer.
std::wstring PortName(CKQBasePort* port)
{
    tagKQMEDIAPORTINFO info;
    port->GetInfo(&info);
    const wchar_t* name = info.strName;
    return name ? name : L"";
}

std::wstring UserName(CKQBasePort* port)
{
    tagKQMEDIAPORTINFO info;
    port->GetInfo(&info);
    const wchar_t* name = info.strUserName;
    return name ? name : L"";
}

DWORD PortFlags(CKQBasePort* port)
{
    tagKQMEDIAPORTINFO info;
    port->GetInfo(&info);
    return info.dwFlags;
}

// Names are listed by index, so comparing the list checks the position of each port as well as its
// presence.
std::vector<std::wstring> InputNames(CTestOper* oper)
{
    std::vector<std::wstring> names;
    for (ULONG i = 0; i < oper->GetNumInputPorts(); ++i)
        names.push_back(PortName(oper->GetInputPort(i)));
    return names;
}

// Mappings identify a property by a GUID rather than by its id, and this is the one the operator's
// own class derives from 200.
const GUID kSourceKey = CBaseOper::PropertyKey(kSourceDispid);

// The pointer returned carries no reference: callers must not release it and may use it only while
// the operator is alive.
IKQPropertyProxyPorts* Proxy(CTestOper* oper)
{
    IKQPropertyProxyPorts* proxy = nullptr;
    oper->QueryInterface(IID_IKQPropertyProxyPorts, reinterpret_cast<void**>(&proxy));
    proxy->Release(); // the operator outlives every use
    return proxy;
}

// The initialiser fills in the whole record, so a test can change the one field it cares about,
// such as the request id or the tick rate.
tagKQGRAPHPARAM Request(double start, double stop)
{
    tagKQGRAPHPARAM param;
    KQGraphParamInit(&param, CKQTimeSpan(start, stop));
    return param;
}

// Builds an ordinary invalidation. Tests also read the span back afterwards to see whether routing
// left the sender's record as it was.
tagKQGRAPHNOTIFICATION Change(double start, double stop)
{
    tagKQGRAPHNOTIFICATION notification;
    KQGraphNotificationInit(&notification, CKQTimeSpan(start, stop), KQNOTIFY_DIRTY);
    return notification;
}

// A consumer or producer at the far side of an operator's port.
class CPeer final : public CKQLeanOperator {
public:
    // Answers without touching the data record, so a test using this peer can only look at which
    // spans arrived.
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA*) override
    {
        requests.push_back(param->tsSpan);
        return S_OK;
    }
    STDMETHODIMP Notify(IUnknown*, tagKQGRAPHNOTIFICATION* notification) override
    {
        notifications.push_back(notification->tsSpan);
        return S_OK;
    }
    std::vector<tagKQTIMESPAN> requests;
    std::vector<tagKQTIMESPAN> notifications;
};

// ---------------------------------------------------------------- ports

TEST(OperatorPorts, UnmanagedPortsStayBeforeManagedOnes)
{
    Oper oper;
    ASSERT_EQ(oper->CreatePortIn(L"A", 1, nullptr), S_OK);
    ASSERT_EQ(oper->CreatePortIn(L"B", 1, nullptr), S_OK);
    // Unmanaged ports come first and managed ones after them. M is at index 2 for now.
    ASSERT_EQ(oper->CreatePortIn(L"M", 1, nullptr, nullptr, KQPORT_INPUT | KQPORT_MANAGED), S_OK);

    // 99 is no index a list this short could give, so the later check shows that the call wrote
    // the value.
    ULONG index = 99;
    EXPECT_EQ(oper->CreatePortIn(L"C", 1, nullptr, nullptr, KQPORT_INPUT, TRUE, &index), S_OK);
    // C is unmanaged, so it takes index 2, right after B, and pushes M to 3.
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(oper->CreatePortIn(L"N", 1, nullptr, nullptr, KQPORT_INPUT | KQPORT_MANAGED, TRUE, &index), S_OK);
    // N is managed and goes behind M, the last of the four ports there are by now.
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(InputNames(oper.p), (std::vector<std::wstring>{L"A", L"B", L"C", L"M", L"N"}));
}

TEST(OperatorPorts, AManagedPortIsAppendedAtTheEnd)
{
    Oper oper;
    oper->CreatePortIn(L"A", 1, nullptr);
    oper->CreatePortIn(L"B", 1, nullptr);
    oper->CreatePortIn(L"M", 1, nullptr, nullptr, KQPORT_INPUT | KQPORT_MANAGED);
    ULONG index = 99;
    EXPECT_EQ(oper->CreatePortIn(L"N", 1, nullptr, nullptr, KQPORT_INPUT | KQPORT_MANAGED, TRUE, &index), S_OK);
    // Three ports hold indexes 0 to 2, so the new managed one gets 3.
    EXPECT_EQ(index, 3u);
}

TEST(OperatorPorts, InsertsThatBreakTheOrderAreRefusedWithNothingChanged)
{
    Oper oper;
    oper->CreatePortIn(L"A", 1, nullptr);
    oper->CreatePortIn(L"B", 1, nullptr);
    oper->CreatePortIn(L"M", 1, nullptr, nullptr, KQPORT_INPUT | KQPORT_MANAGED);
    // Cleared first, so that a refused insert which still marked the operator as changed would
    // show up at the end.
    oper->SetDirtyState(FALSE);
    // Three ways to break the order with A, B and M at 0 to 2: an unmanaged port behind the
    // managed M, a managed port in front of the unmanaged B, and an index past the end of the
    // list.
    EXPECT_EQ(oper->InsertPortIn(3, L"late", 1, nullptr), E_UNEXPECTED);
    EXPECT_EQ(oper->InsertPortIn(1, L"early", 1, nullptr, nullptr, KQPORT_INPUT | KQPORT_MANAGED), E_UNEXPECTED);
    EXPECT_EQ(oper->InsertPortIn(9, L"far", 1, nullptr, nullptr, KQPORT_INPUT | KQPORT_MANAGED), E_UNEXPECTED);
    EXPECT_EQ(InputNames(oper.p), (std::vector<std::wstring>{L"A", L"B", L"M"}));
    EXPECT_FALSE(oper->IsDirtyFlagSet());
}

TEST(OperatorPorts, CountsLookupsAndEnumerationFollowTheFlags)
{
    Oper oper;
    oper->CreatePortIn(L"Same", 1, nullptr, L"first");
    oper->CreatePortIn(L"Same", 2, nullptr, L"second");
    oper->CreatePortIn(L"P", 2, nullptr, nullptr, KQPORT_INPUT | KQPORT_PROXY | KQPORT_MANAGED);
    oper->CreatePortIn(L"Q", 2, nullptr, nullptr, KQPORT_INPUT | KQPORT_PROXY | KQPORT_MANAGED);
    oper->CreatePortOut(L"Out", 1, nullptr);

    // With all bits set the type matches every port, so only the proxy flag selects: P and Q.
    EXPECT_EQ(oper->GetNumInputPorts(0xFFFFFFFFu, KQPORT_PROXY), 2u);
    // A zero type together with zero flags filters nothing, so all four inputs count.
    EXPECT_EQ(oper->GetNumInputPorts(0, 0), 4u);
    // The second "Same", P and Q have type 2.
    EXPECT_EQ(oper->GetNumInputPorts(2, KQPORT_INPUT), 3u);
    // Types are compared as whole values, not as bits: 3 shares bits with both 1 and 2 and still
    // matches no port.
    EXPECT_EQ(oper->GetNumInputPorts(3, 0), 0u);
    // Names need not be unique. A lookup gives the lowest index, here the port with the user name
    // "first".
    EXPECT_EQ(oper->FindInputPort(L"Same"), 0u);
    EXPECT_EQ(oper->FindInputPort(L"none"), KQPORT_NOTFOUND);
    EXPECT_TRUE(oper->IsProxyInput(2));
    EXPECT_FALSE(oper->IsProxyInput(0));
    // An index past the last input answers false instead of failing.
    EXPECT_FALSE(oper->IsProxyInput(7));

    ComPtr<IKQMediaNodeEx> node;
    ASSERT_EQ(oper->QueryInterface(IID_IKQMediaNodeEx, node.put_void()), S_OK);
    ULONG index = 0;
    EXPECT_EQ(node->FindMediaPortIndex(L"Out", KQPORT_INPUT | KQPORT_OUTPUT, &index), S_OK);
    // The index counts within the port's own direction, so the only output is 0 although four
    // inputs exist and both directions were searched.
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(node->FindMediaPortIndex(L"none", KQPORT_INPUT, &index), S_FALSE);
    // A failed index lookup still writes its result, the not-found value, and answers S_FALSE. A
    // failed lookup of the port itself answers E_FAIL.
    EXPECT_EQ(index, KQPORT_NOTFOUND);
    ComPtr<IKQMediaPort> port;
    ASSERT_EQ(node->FindMediaPort(L"Same", IID_IKQMediaPort, port.put_void()), S_OK);
    EXPECT_EQ(UserName(static_cast<CKQBasePort*>(port.get())), L"first");
    EXPECT_EQ(node->FindMediaPort(L"none", IID_IKQMediaPort, port.put_void()), E_FAIL);
    EXPECT_EQ(node->GetMediaPortAt(5, KQPORT_INPUT, IID_IKQMediaPort, port.put_void()), E_FAIL);
    // Asking for neither direction is answered S_FALSE, while an index out of range is E_FAIL.
    EXPECT_EQ(node->GetMediaPortAt(0, 0, IID_IKQMediaPort, port.put_void()), S_FALSE);

    // Listed when the port's own flags share a bit with the request.
    auto listed = [&](ULONG flags) {
        ComPtr<IEnumUnknown> ports;
        EXPECT_EQ(node->EnumMediaPorts(flags, IID_IKQMediaPort, ports.put()), S_OK);
        ULONG count = 0;
        IUnknown* item = nullptr;
        // The enumerator hands out a reference with each item, so each one is released before the
        // next is fetched.
        while (ports->Next(1, &item, nullptr) == S_OK) {
            ++count;
            item->Release();
        }
        return count;
    };
    EXPECT_EQ(listed(KQPORT_INPUT), 4u);
    EXPECT_EQ(listed(KQPORT_OUTPUT), 1u);
    EXPECT_EQ(listed(KQPORT_INPUT | KQPORT_OUTPUT), 5u);
}

TEST(OperatorPorts, NodeInformationCutsLongNamesAndCountsPorts)
{
    Oper oper;
    tagKQMEDIANODEINFO info;
    ComPtr<IKQMediaNode> node;
    oper->QueryInterface(IID_IKQMediaNode, node.put_void());
    ASSERT_EQ(node->GetInfo(&info), S_OK);
    EXPECT_EQ(info.dwNumInputs, 0u);
    EXPECT_EQ(info.dwNumOutputs, 0u);
    // A node that was never named reports an empty string rather than unset memory.
    EXPECT_STREQ(info.szName, L"");

    oper->SetNodeName(std::wstring(45, L'n').c_str());
    oper->CreatePortOut(L"Out", 1, nullptr);
    ASSERT_EQ(node->GetInfo(&info), S_OK);
    // 45 characters go in and the first 39 come out, still terminated.
    EXPECT_EQ(std::wstring(info.szName), std::wstring(39, L'n'));
    EXPECT_EQ(info.dwNumOutputs, 1u);
}

TEST(OperatorPorts, CreationAndDeletionThroughTheNodeFaceTellTheParent)
{
    class CParent final : public IKQPortChangeSink {
    public:
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            *ppv = riid == IID_IKQPortChangeSink || riid == IID_IUnknown ? this : nullptr;
            return *ppv ? S_OK : E_NOINTERFACE;
        }
        // The parent lives on the stack, so the reference calls count nothing and never destroy
        // it.
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        // Both kinds of event share one list of numbers: an insertion is stored as its index and a
        // removal as minus the index minus one. Index 0 therefore stays distinguishable, as 0 and
        // -1.
        STDMETHODIMP PortInserted(IUnknown*, ULONG index) override { return events.push_back(+int(index)), S_OK; }
        STDMETHODIMP PortRemoved(IUnknown*, ULONG index) override { return events.push_back(-int(index) - 1), S_OK; }
        std::vector<int> events;
    } parent;
    Oper oper;
    oper->OnSetParent(&parent);
    ComPtr<IKQMediaNodeEx> node;
    oper->QueryInterface(IID_IKQMediaNodeEx, node.put_void());

    ComPtr<IUnknown> port;
    EXPECT_EQ(node->CreateMediaPort(L"In", 1, KQPORT_INPUT, port.put_void()), S_OK);
    EXPECT_NE(port.get(), nullptr);
    const tagKQMEDIAPORTDESC desc{L"Out", L"user", 1, KQPORT_OUTPUT};
    ULONG index = 9;
    EXPECT_EQ(node->CreateMediaPortEx(&desc, &index, port.put_void()), S_OK);
    // The 9 is overwritten. Outputs have their own numbering, so the first one is 0 although an
    // input already exists.
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(UserName(oper->GetOutputPort(0)), L"user");
    EXPECT_EQ(node->CreateMediaPortEx(nullptr, &index, port.put_void()), E_POINTER);
    // Flags naming neither direction create nothing, and the parent hears nothing about it.
    EXPECT_EQ(node->CreateMediaPort(L"x", 1, 0, port.put_void()), E_FAIL);
    EXPECT_EQ(node->DeleteMediaPort(L"Out"), S_OK);
    EXPECT_EQ(node->DeleteMediaPort(L"Out"), E_FAIL);
    // In inserted at 0, Out inserted at 0, Out removed from 0. The calls that failed left no
    // event.
    EXPECT_EQ(parent.events, (std::vector<int>{0, 0, -1}));
    // The parent is a local object that ignores references, so the operator is made to forget it
    // before it goes out of scope.
    oper->OnSetParent(nullptr);
}

// An object that only counts its references.
class CCounted final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override { return *ppv = this, AddRef(), S_OK; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Never destroys the object, so it can live on the stack and its count can be read after the
    // last release. The count starts at one for the test itself.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

TEST(OperatorEffectType, NewOperatorsCopiesAndStoragePaths)
{
    Oper oper;
    tagKQExprType* type = nullptr;
    ComPtr<IKqGetEffectType> effect;
    oper->QueryInterface(IID_IKqGetEffectType, effect.put_void());
    ASSERT_EQ(effect->GetEffectType(&type), S_OK);
    // The interface hands out the operator's own record and not a copy, so the writes through this
    // pointer below change the operator.
    EXPECT_EQ(type, oper->GetExpr());
    EXPECT_EQ(type->ulMode, 1u);
    EXPECT_EQ(type->ulFlags, 1u);
    EXPECT_EQ(type->ulKind, 0u);
    EXPECT_EQ(effect->GetEffectType(nullptr), E_POINTER);

    CCounted held;
    // A second reference, for the operator to own: the value is stored straight into the record,
    // which takes none by itself.
    held.AddRef();
    type->pValue = &held;
    type->ulKind = KQEXPRTYPE_KIND_INTERFACE;
    {
        // A copy takes its own reference on an interface value.
        auto* copy = new CTestOper(*oper.p);
        EXPECT_EQ(held.refs, 3u);
        copy->Release();
        EXPECT_EQ(held.refs, 2u);
    }
    // Setting a path replaces the interface value, and the operator must let go of the reference
    // it held: the count drops from 2 to 1.
    EXPECT_EQ(oper->SetFxStgPath(L"fx/path"), S_OK);
    EXPECT_EQ(held.refs, 1u);
    EXPECT_EQ(type->ulKind, KQEXPRTYPE_KIND_PATH);
    EXPECT_STREQ(static_cast<const wchar_t*>(type->pValue), L"fx/path");

    oper->SetFxId(CLSID_TestOper);
    oper->SetFxClass(7);
    oper->SetNodeName(L"node");
    oper->OnSetStartTime(4.0);
    oper->OnSetDuration(6.0);
    oper->CreatePortIn(L"In", 1, nullptr);
    auto* copy = new CTestOper(*oper.p);
    // Ports are not copied. Identity, class, name and times are.
    EXPECT_EQ(copy->GetNumInputPorts(), 0u);
    EXPECT_EQ(copy->GetFxId(), CLSID_TestOper);
    EXPECT_EQ(copy->GetFxClass(), 7u);
    EXPECT_EQ(std::wstring(copy->GetNodeName()), L"node");
    EXPECT_EQ(copy->GetStartTime(), 4.0);
    EXPECT_EQ(copy->GetDuration(), 6.0);
    // The copy's value points at its own storage path.
    EXPECT_EQ(copy->GetExpr()->pValue, static_cast<const wchar_t*>(copy->GetFxStgPath()));
    EXPECT_STREQ(static_cast<const wchar_t*>(copy->GetExpr()->pValue), L"fx/path");
    copy->Release();
}

TEST(OperatorExpressions, AnOperatorsExpressionsNameItAndItsEffectTypeAndNest)
{
    Oper oper;
    oper->SetFxId(CLSID_TestOper);
    oper->SetFxClass(7);
    EXPECT_EQ(oper->CreateExpression(nullptr), E_POINTER);
    // Starts as a non-null dummy, so the check further down shows that the call really stored a
    // pointer.
    IKQExpression* top = reinterpret_cast<IKQExpression*>(1);
    ASSERT_EQ(oper->CreateExpression(&top), S_OK);
    ASSERT_NE(top, nullptr);
    IUnknown* node = nullptr;
    ASSERT_EQ(top->GetNode(&node), S_OK);
    // The expression names its operator by the controlling unknown, the pointer that decides
    // object identity in COM. It comes with a reference, hence the release.
    EXPECT_EQ(node, oper->GetControllingUnknown());
    node->Release();
    tagKQExprType* type = nullptr;
    ASSERT_EQ(top->GetType(&type), S_OK);
    EXPECT_EQ(type->idType, CLSID_TestOper);
    EXPECT_EQ(type->ulClass, 7u);

    IKQExpression* sub = nullptr;
    ASSERT_EQ(oper->CreateExpression(&sub), S_OK);
    // Nesting shows in the count of the outer expression. The test still owns both pointers it was
    // given and releases each.
    EXPECT_EQ(oper->AddSubExpression(top, sub), S_OK);
    ULONG count = 0;
    ASSERT_EQ(top->GetNum(&count), S_OK);
    EXPECT_EQ(count, 1u);
    sub->Release();
    top->Release();
}

TEST(OperatorDefaults, UnimplementedFacesAnswerAsDocumented)
{
    Oper oper;
    ComPtr<IKqCapabilities> capabilities;
    oper->QueryInterface(IID_IKqCapabilities, capabilities.put_void());
    EXPECT_EQ(capabilities->QueryCapability(GUID_NULL), E_NOTIMPL);
    ComPtr<IMFClone> clone;
    oper->QueryInterface(IID_IMFClone, clone.put_void());
    ComPtr<IUnknown> copy;
    EXPECT_EQ(clone->Clone(IID_IUnknown, copy.put()), E_NOTIMPL);
    ComPtr<IKQRenderFrame> render;
    oper->QueryInterface(IID_IKQRenderFrame, render.put_void());
    EXPECT_EQ(render->RenderFrame(1.0), E_NOTIMPL);
    ComPtr<IMFTimeSpanTransformation> transform;
    oper->QueryInterface(IID_IMFTimeSpanTransformation, transform.put_void());
    // Without an override the time transformation succeeds and leaves the span alone, so 1.0 stays
    // 1.0.
    tagKQTIMESPAN span = CKQTimeSpan(1.0, 2.0);
    EXPECT_EQ(transform->TransformToInputTimeSpan(0, &span), S_OK);
    EXPECT_EQ(span.start.seconds, 1.0);
    ComPtr<IKQMediaNode> node;
    // The node also answers to this second interface id, and the pointer is used as the same node
    // interface.
    oper->QueryInterface(IID_IKQMediaNodeOld, node.put_void());
    EXPECT_EQ(node->Validate(), E_NOTIMPL);
}

// ---------------------------------------------------------------- routing

// An operator starting at 10 s whose property 200 is exposed as a proxy
// input "In" and a proxy output "Out", with a producer before the input and
// a consumer after the output.
struct ProxyRig {
    ProxyRig()
    {
        oper->OnSetStartTime(10.0);
        oper->OnSetDuration(20.0);
        // The source has to be in place before the mapping calls, because they look for its ports.
        oper->SetPropertySource(source.p);
        IKQPropertyProxyPorts* proxy = Proxy(oper.p);
        EXPECT_EQ(proxy->MapProperty(kSourceKey, KQPORT_INPUT, L"In", L"In"), S_OK);
        EXPECT_EQ(proxy->MapProperty(kSourceKey, KQPORT_OUTPUT, L"Out", L"Out"), S_OK);
        producer->CreatePortOut(L"Out", 32, nullptr);
        consumer->CreatePortIn(L"In", 32, nullptr);
        // Links the producer's output to the operator's proxy input. Together with the next link
        // this gives the chain producer, operator, consumer that the routing tests follow.
        EXPECT_EQ(KQFullyConnectPorts(static_cast<IKQMediaPort*>(producer->GetOutputPort(0)),
                                      static_cast<IKQMediaPort*>(oper->GetInputPort(0))),
                  S_OK);
        EXPECT_EQ(KQFullyConnectPorts(static_cast<IKQMediaPort*>(oper->GetOutputPort(0)),
                                      static_cast<IKQMediaPort*>(consumer->GetInputPort(0))),
                  S_OK);
        // Setting the times and building the ports may already have notified the operator.
        // Clearing here lets each test count only what it causes itself.
        oper->notified.clear();
    }
    ~ProxyRig()
    {
        // Whatever ports the test left the operator, the peers let go of theirs.
        producer->GetOutputPort(0)->Disconnect(nullptr);
        consumer->GetInputPort(0)->Disconnect(nullptr);
        // The port count is read again on every pass, because tests add and remove ports and the
        // loops have to fit whatever is left.
        for (ULONG i = 0; i < oper->GetNumInputPorts(); ++i)
            oper->GetInputPort(i)->Disconnect(nullptr);
        for (ULONG i = 0; i < oper->GetNumOutputPorts(); ++i)
            oper->GetOutputPort(i)->Disconnect(nullptr);
        // The peers go only after both ends of each link are undone.
        producer->Release();
        consumer->Release();
    }
    ProxyRig(const ProxyRig&) = delete;
    ProxyRig& operator=(const ProxyRig&) = delete;

    // Members are destroyed in reverse order, so the rig gives up its source reference before the
    // operator. The variable holds a reference of its own until the operator goes.
    Oper oper;
    Source source;
    CPeer* producer = new CPeer;
    CPeer* consumer = new CPeer;
};

TEST(OperatorRouting, RequestsAndNotificationsCrossTheProxyPortsInInnerTime)
{
    ProxyRig rig;
    ASSERT_EQ(rig.oper->GetNumOutputPorts(), 1u);
    EXPECT_EQ(PortFlags(rig.oper->GetOutputPort(0)), 0x26u);
    EXPECT_EQ(PortFlags(rig.oper->GetInputPort(0)), 0x25u);

    // A request at the proxy output reaches the source 10 s earlier and the
    // caller's record reads its own span again.
    tagKQGRAPHPARAM param = Request(12.0, 13.0);
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    // Asked at the consumer's input, so the request crosses the link, enters the proxy output and
    // ends at the source. Outer time less the start of 10 is inner time: 12 to 13 becomes 2 to 3.
    ASSERT_EQ(rig.consumer->GetInputPort(0)->RequestData(nullptr, &param, &data), S_OK);
    ASSERT_EQ(rig.source->requests.size(), 1u);
    EXPECT_EQ(rig.source->requests[0].start.seconds, 2.0);
    EXPECT_EQ(rig.source->requests[0].stop.seconds, 3.0);
    EXPECT_EQ(param.tsSpan.start.seconds, 12.0);
    EXPECT_EQ(param.tsSpan.stop.seconds, 13.0);

    // The source's change leaves through the proxy output in outer time.
    tagKQGRAPHNOTIFICATION change = Change(2.0, 3.0);
    ASSERT_EQ(rig.source->NotifyThroughOutput(&change), S_OK);
    ASSERT_EQ(rig.consumer->notifications.size(), 1u);
    EXPECT_EQ(rig.consumer->notifications[0].start.seconds, 12.0);
    EXPECT_EQ(rig.consumer->notifications[0].stop.seconds, 13.0);
    // The sender's notification reads 2 again after the call, just as a request does. The shift
    // lasts only for the crossing.
    EXPECT_EQ(change.tsSpan.start.seconds, 2.0);
    // A notification that crosses a proxy port does not reach the operator's own handler.
    EXPECT_TRUE(rig.oper->notified.empty());

    // A change arriving at the proxy input reaches the source in inner time.
    change = Change(15.0, 16.0);
    ASSERT_EQ(rig.producer->GetOutputPort(0)->Notify(nullptr, &change), S_OK);
    ASSERT_EQ(rig.source->notifications.size(), 1u);
    EXPECT_EQ(rig.source->notifications[0].start.seconds, 5.0);
    EXPECT_EQ(change.tsSpan.start.seconds, 15.0);

    // The source asking for its input's data goes out in outer time.
    param = Request(1.0, 2.0);
    // The same crossing in the other direction: inner time plus 10 is outer time, so the producer
    // is asked for 11.
    ASSERT_EQ(rig.source->RequestThroughInput(&param, &data), S_OK);
    ASSERT_EQ(rig.producer->requests.size(), 1u);
    EXPECT_EQ(rig.producer->requests[0].start.seconds, 11.0);
    EXPECT_EQ(param.tsSpan.start.seconds, 1.0);
}

TEST(OperatorRouting, ATickRateOfZeroIsNotShifted)
{
    ProxyRig rig;
    tagKQGRAPHPARAM param = Request(12.0, 13.0);
    // Only the start loses its tick rate. With a usable rate the source would see 2. With a rate
    // of zero the value passes through as 12.
    param.tsSpan.start.ticksPerSecond = 0.0;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    ASSERT_EQ(rig.consumer->GetInputPort(0)->RequestData(nullptr, &param, &data), S_OK);
    ASSERT_EQ(rig.source->requests.size(), 1u);
    EXPECT_EQ(rig.source->requests[0].start.seconds, 12.0);
}

TEST(OperatorRouting, WithoutAProxyGraphEverythingStaysWithTheOperator)
{
    Oper oper;
    tagKQGRAPHNOTIFICATION change = Change(0.0, 1.0);
    ComPtr<IKQNotify> notify;
    oper->QueryInterface(IID_IKQNotify, notify.put_void());
    // With no proxy graph there is nowhere to route to, so the notification ends in the operator's
    // own handler.
    EXPECT_EQ(notify->Notify(nullptr, &change), S_OK);
    EXPECT_EQ(oper->notified.size(), 1u);
    EXPECT_EQ(notify->Notify(nullptr, nullptr), E_POINTER);
    ComPtr<IKQRequestData> request;
    oper->QueryInterface(IID_IKQRequestData, request.put_void());
    tagKQGRAPHPARAM param = Request(0.0, 1.0);
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    // A request has no default answer of its own: unless a class supplies one, it is not
    // implemented.
    EXPECT_EQ(request->RequestData(nullptr, &param, &data), E_NOTIMPL);
    EXPECT_EQ(request->RequestData(nullptr, nullptr, &data), E_POINTER);
    // There is no input 0 here, which is reported as S_FALSE and not as an error.
    EXPECT_EQ(oper->RequestInputPort(0, &param, &data), S_FALSE);
}

TEST(OperatorRouting, NotifyingAllOutputsSkipsProxyOutputsAndStopsAtTheEnd)
{
    ProxyRig rig;
    CPeer* plain = new CPeer;
    plain->CreatePortIn(L"In", 32, nullptr);
    rig.oper->CreatePortOut(L"Plain", 32, nullptr); // unmanaged: index 0, before the proxy
    ASSERT_EQ(PortName(rig.oper->GetOutputPort(0)), L"Plain");
    KQFullyConnectPorts(static_cast<IKQMediaPort*>(rig.oper->GetOutputPort(0)),
                        static_cast<IKQMediaPort*>(plain->GetInputPort(0)));
    // Reaches the plain output at index 0 and skips the proxy at index 1, which carries only what
    // the source behind it sends.
    rig.oper->SendDirtyNotificationUpstream();
    EXPECT_EQ(plain->notifications.size(), 1u);
    EXPECT_TRUE(rig.consumer->notifications.empty());
    // This extra peer is not known to the rig, so both ends of its link are undone before it is
    // released.
    plain->GetInputPort(0)->Disconnect(nullptr);
    rig.oper->GetOutputPort(0)->Disconnect(nullptr);
    plain->Release();
}

TEST(OperatorRouting, PropertyChangesInvalidateAccordingToTheBraces)
{
    Oper oper;
    oper->OnSetDuration(5.0);
    // Drops whatever setting the duration sent, so the first check below sees one notification
    // only.
    oper->notified.clear();
    // Returns the ids received since the last look and empties the list, so each check covers just
    // the step before it.
    auto kinds = [&] {
        std::vector<GUID> out;
        for (const auto& n : oper->notified)
            out.push_back(n.idNotification);
        oper->notified.clear();
        return out;
    };
    oper->OnPropertyChange(kSourceDispid, KQCHANGE_FLAGS);
    EXPECT_EQ(kinds(), std::vector<GUID>{KQNOTIFY_DIRTY});

    oper->OnPropertyChange(5303, KQCHANGE_FLAGS); // the preset name
    oper->OnPropertyChange(1018, KQCHANGE_FLAGS);
    EXPECT_TRUE(kinds().empty());

    // A brace of mode 2 swallows the change altogether. Nothing arrives when it closes either,
    // since the next check would count that too.
    oper->OnOpenEditBrace(0x2);
    oper->OnPropertyChange(kSourceDispid, KQCHANGE_FLAGS);
    EXPECT_TRUE(kinds().empty());
    oper->OnCloseEditBrace();

    // Two changes inside a brace of mode 5 give one current-frame notification straight away,
    // while the invalidation is held back until the close.
    oper->OnOpenEditBrace(0x5);
    oper->OnPropertyChange(kSourceDispid, KQCHANGE_FLAGS);
    oper->OnPropertyChange(1007, KQCHANGE_FLAGS); // affects expressions
    EXPECT_EQ(kinds(), std::vector<GUID>{KQNOTIFY_CurrentFrame});
    oper->OnCloseEditBrace();
    // The pending changes go out when the brace closes, as one.
    const auto closed = oper->notified;
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].idNotification, KQNOTIFY_DIRTY);
    EXPECT_TRUE(closed[0].dwFlags & 0x10);
    oper->notified.clear();

    // Mode 4 alone does not gather changes: each one is passed on at once, so two changes give two
    // notifications.
    oper->OnOpenEditBrace(0x4);
    oper->OnPropertyChange(kSourceDispid, KQCHANGE_FLAGS);
    oper->OnPropertyChange(kSourceDispid, KQCHANGE_FLAGS);
    EXPECT_EQ(kinds().size(), 2u);
    oper->OnCloseEditBrace();
}

TEST(OperatorRouting, RequestTimesAreClippedToTheOperator)
{
    Oper oper;
    oper->OnSetStartTime(10.0);
    oper->OnSetDuration(10.0);
    struct Case {
        double start, stop;
        HRESULT expected;
        double outStart, outStop;
    };
    // The operator covers 10 to 20. A span starting before it is cut at 10, leaving the part ahead
    // of the operator (5 to 10), with S_FALSE. One starting inside is cut at the end, so 12 to 25
    // becomes 12 to 20. One starting after the end is returned unchanged with S_FALSE.
    const Case forExpr[] = {
        {5, 15, S_FALSE, 5, 10},
        {12, 25, S_OK, 12, 20},
        {21, 25, S_FALSE, 21, 25},
    };
    for (const Case& c : forExpr) {
        tagKQGRAPHPARAM param = Request(c.start, c.stop);
        // The start of the case is printed with a failure, to tell which row it was.
        EXPECT_EQ(oper->AdjustParamTimeForExpr(&param), c.expected) << c.start;
        EXPECT_EQ(param.tsSpan.start.seconds, c.outStart) << c.start;
        EXPECT_EQ(param.tsSpan.stop.seconds, c.outStop) << c.start;
    }
    tagKQGRAPHPARAM param = Request(5, 15);
    // The same span of 5 to 15 as in the first row, but this variant moves the start up to 10 and
    // keeps the part inside the operator.
    EXPECT_EQ(oper->AdjustParamTime(&param), S_OK);
    EXPECT_EQ(param.tsSpan.start.seconds, 10.0);
    EXPECT_EQ(param.tsSpan.stop.seconds, 15.0);
    EXPECT_EQ(oper->AdjustParamTime(nullptr), E_POINTER);
}

TEST(OperatorRouting, OperatorsWithTheSameStateCompareEqual)
{
    Oper a;
    Oper b;
    a->OnSetDuration(3.0);
    b->OnSetDuration(3.0);
    ComPtr<ICompareAliases> compare;
    a->QueryInterface(IID_ICompareAliases, compare.put_void());
    // The operator has several interface bases, so the cast goes through the common object base to
    // pick one definite unknown pointer.
    EXPECT_TRUE(compare->CompareStateAliases(static_cast<IUnknown*>(static_cast<CKQCOMObject*>(b.p))));
    EXPECT_FALSE(compare->CompareStateAliases(static_cast<IUnknown*>(nullptr)));
    // Bypass belongs to the compared state, so changing it on one side is enough to make the two
    // differ.
    b->SetBypass(TRUE);
    EXPECT_FALSE(compare->CompareStateAliases(static_cast<IUnknown*>(static_cast<CKQCOMObject*>(b.p))));
}

// ---------------------------------------------------------------- proxy ports

TEST(ProxyPorts, MappingTwiceGivesOneMapping)
{
    ProxyRig rig;
    IKQPropertyProxyPorts* proxy = Proxy(rig.oper.p);
    // The rig made this mapping already. Repeating it succeeds but adds neither a list entry nor a
    // second port.
    EXPECT_EQ(proxy->MapProperty(kSourceKey, KQPORT_OUTPUT, L"Out", L"Out"), S_OK);
    std::vector<tagPropertyPortID> list;
    EXPECT_EQ(proxy->ListMappedPropertyPorts(KQPORT_OUTPUT, list), S_OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].idProperty, kSourceKey);
    EXPECT_EQ(std::wstring(list[0].strPortName), L"Out");
    EXPECT_EQ(rig.oper->GetNumOutputPorts(), 1u);

    ComPtr<IKQMediaPort> port;
    EXPECT_EQ(proxy->FindPortForProperty(kSourceKey, KQPORT_INPUT, L"In", IID_IKQMediaPort, port.put_void()), S_OK);
    // The answer is the operator's own port that stands for the property, not the port of the
    // source behind it.
    EXPECT_EQ(static_cast<CKQBasePort*>(port.get()), rig.oper->GetInputPort(0));
}

TEST(ProxyPorts, ASecondOperatorPortOnAMappedSourcePortIsRefused)
{
    ProxyRig rig;
    IKQPropertyProxyPorts* proxy = Proxy(rig.oper.p);
    // The source has no port named "Other"; give the operator one to map.
    rig.oper->CreatePortOut(L"Other", 32, nullptr, nullptr, 0x26);
    EXPECT_EQ(proxy->MapProperty(kSourceKey, KQPORT_OUTPUT, L"Out", L"Other"), E_FAIL);
    // A port created by the mapping itself goes again.
    const ULONG inputs = rig.oper->GetNumInputPorts();
    Source second;
    second->CreatePortIn(L"In2", 32, nullptr);
    rig.oper->SetPropertySource(second.p);
    EXPECT_EQ(proxy->MapProperty(kSourceKey, KQPORT_INPUT, L"In", L"In2"), E_FAIL);
    // The input count is taken before the refused call and must be the same after it, so a
    // half-made port may not stay behind.
    EXPECT_EQ(rig.oper->GetNumInputPorts(), inputs);
    // A direction the call does not accept is an invalid argument, told apart from the E_FAIL of a
    // refused mapping.
    EXPECT_EQ(proxy->MapProperty(kSourceKey, 0x8, L"In", L"In"), E_INVALIDARG);
}

TEST(ProxyPorts, DeletingTheLastProxyPortDropsTheGraph)
{
    Oper oper;
    Source source;
    oper->SetPropertySource(source.p);
    IKQPropertyProxyPorts* proxy = Proxy(oper.p);
    ComPtr<IKQMediaPort> port;
    // Before anything is mapped the lookup finds nothing and says so with S_FALSE and a null port.
    EXPECT_EQ(proxy->FindPortForProperty(kSourceKey, KQPORT_INPUT, L"In", IID_IKQMediaPort, port.put_void()), S_FALSE);
    EXPECT_EQ(port.get(), nullptr);
    ASSERT_EQ(proxy->MapProperty(kSourceKey, KQPORT_INPUT, L"In", L"In"), S_OK);
    EXPECT_TRUE(oper->HasProxyGraph());
    // The proxy input is the only mapped port, so deleting it leaves the graph empty and the
    // operator drops it. Listing then answers S_FALSE with an empty list.
    EXPECT_EQ(oper->DeletePortIn(L"In", TRUE), S_OK);
    EXPECT_FALSE(oper->HasProxyGraph());
    std::vector<tagPropertyPortID> list;
    EXPECT_EQ(proxy->ListMappedPropertyPorts(KQPORT_INPUT, list), S_FALSE);
    EXPECT_TRUE(list.empty());
}

TEST(ProxyPorts, RemovingTheSourceKeepsAProxiedOutputOnADefaultSource)
{
    ProxyRig rig;
    // Lets the operator ask for a replacement source, which this test class builds with an output
    // and no input.
    rig.oper->defaultSources = true;
    ComPtr<IKqAnim> anim;
    rig.oper->QueryInterface(IID_IKqAnim, anim.put_void());
    // Goes through the operator this time, so removing the source also rewires its proxies, and
    // exactly one default source is requested for it.
    ASSERT_EQ(anim->SetSource(kSourceDispid, nullptr), S_OK);
    ASSERT_EQ(rig.oper->made.size(), 1u);
    // The rewiring is bracketed by the port-build notifications, and sends no invalidation.
    std::vector<GUID> kinds;
    for (const auto& n : rig.oper->notified)
        kinds.push_back(n.idNotification);
    EXPECT_EQ(kinds, (std::vector<GUID>{KQNOTIFY_PortBuildStart, KQNOTIFY_PortBuildEnd}));
    // The source had an input too, but the default one has none: the proxy input goes.
    EXPECT_EQ(rig.oper->GetNumInputPorts(), 0u);
    ASSERT_EQ(rig.oper->GetNumOutputPorts(), 1u);
    tagKQGRAPHPARAM param = Request(12.0, 13.0);
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    // The consumer was never reconnected. Its request still gets through, now to the replacement
    // and shifted as before, so the proxy output kept its link while the source behind it changed.
    ASSERT_EQ(rig.consumer->GetInputPort(0)->RequestData(nullptr, &param, &data), S_OK);
    ASSERT_EQ(rig.oper->made[0]->requests.size(), 1u);
    EXPECT_EQ(rig.oper->made[0]->requests[0].start.seconds, 2.0);
    EXPECT_TRUE(rig.source->requests.empty());
}

TEST(ProxyPorts, RemovingTheSourceOfProxiedInputsDeletesThem)
{
    Oper oper;
    Source source;
    oper->SetPropertySource(source.p);
    ASSERT_EQ(Proxy(oper.p)->MapProperty(kSourceKey, KQPORT_INPUT, L"In", L"In"), S_OK);
    ComPtr<IKqAnim> anim;
    oper->QueryInterface(IID_IKqAnim, anim.put_void());
    // Default sources are off here and only an input was proxied. The port is deleted with its
    // source, and the graph goes with its last port.
    ASSERT_EQ(anim->SetSource(kSourceDispid, nullptr), S_OK);
    EXPECT_EQ(oper->GetNumInputPorts(), 0u);
    EXPECT_FALSE(oper->HasProxyGraph());
}

// ---------------------------------------------------------------- saved state

std::vector<BYTE> Save(CTestOper* oper, BOOL clearDirty = TRUE)
{
    ComPtr<IStream> stream = OperStream();
    EXPECT_EQ(oper->OnSaveState(stream.get(), clearDirty), S_OK);
    return OperStreamBytes(stream.get());
}

// Loads through the persistence interface. The end position is reported whether or not the load
// succeeded, so tests can check where a failed reader left the stream.
HRESULT Load(CTestOper* oper, const std::vector<BYTE>& bytes, ULONGLONG* end = nullptr)
{
    ComPtr<IStream> stream = OperStream(bytes);
    ComPtr<IPersistStream> persist;
    oper->QueryInterface(IID_IPersistStream, persist.put_void());
    const HRESULT hr = persist->Load(stream.get());
    if (end) {
        ULARGE_INTEGER at{};
        LARGE_INTEGER zero{};
        // Moving by zero from the current position changes nothing and only reports where the
        // stream stands.
        stream->Seek(zero, STREAM_SEEK_CUR, &at);
        *end = at.QuadPart;
    }
    return hr;
}

// The component's own chunk of an operator without ports.
std::vector<BYTE> ComponentChunk()
{
    Oper plain;
    // An operator without ports saves nothing but this part, so its bytes can be put in front of
    // hand-written port records.
    return Save(plain.p);
}

ULONG Word(const std::vector<BYTE>& bytes, size_t at)
{
    // Little-endian, so 28 00 00 00 reads as 40. The top byte is widened to unsigned before the
    // shift, because as an int a value of 0x80 or more would run into the sign bit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<ULONG>(bytes[at + 3]) << 24;
}

TEST(OperatorState, WithoutPortsOrGraphOnlyTheComponentIsWritten)
{
    Oper oper;
    oper->CreatePortIn(L"In", 1, nullptr); // never marked to persist
    const std::vector<BYTE> bytes = Save(oper.p);
    // With no port marked to persist, the component chunk stands alone and is not wrapped in the
    // operator's own chunk.
    EXPECT_EQ(Word(bytes, 0), KQCHUNK_OCEX);
    Oper target;
    // The stream carries no port records, so the loading operator has to keep its own port, name
    // and user name included.
    target->CreatePortIn(L"Mine", 1, nullptr, L"user");
    ASSERT_EQ(Load(target.p, bytes), S_OK);
    EXPECT_EQ(InputNames(target.p), std::vector<std::wstring>{L"Mine"});
    EXPECT_EQ(UserName(target->GetInputPort(0)), L"user");
}

// An operator at 10 s with property 200 behind a proxy input "In" and a proxy
// output "Out", an unmanaged input "Main" renamed by the user, and an unnamed
// output that persists.
void BuildSavedOperator(CTestOper* oper, CFakeSource* source)
{
    oper->OnSetStartTime(10.0);
    oper->OnSetDuration(20.0);
    // Main is unmanaged and so stays at index 0, and the proxy input mapped below follows at 1.
    // The calls by index rely on this order.
    oper->CreatePortIn(L"Main", 1, nullptr);
    oper->GetInputPort(0)->SetUserName(L"Picture");
    oper->SetPropertySource(source);
    Proxy(oper)->MapProperty(kSourceKey, KQPORT_INPUT, L"In", L"In");
    Proxy(oper)->MapProperty(kSourceKey, KQPORT_OUTPUT, L"Out", L"Out");
    oper->GetInputPort(1)->SetNeedToPersist(true);
    oper->CreatePortOut(nullptr, 4, nullptr, nullptr, KQPORT_OUTPUT);
    oper->GetOutputPort(1)->SetNeedToPersist(true);
}

TEST(OperatorState, SavedStateMatchesTheGoldenBytesAndRoundTrips)
{
    Oper oper;
    Source source;
    BuildSavedOperator(oper.p, source.p);
    const std::vector<BYTE> bytes = Save(oper.p);
    // Saving with the clear flag set leaves the operator reporting itself unchanged.
    EXPECT_EQ(oper->OnIsDirty(), S_FALSE);

    std::ifstream golden(TOVALINE_TEST_DATA "/operator_state_0320.bin", std::ios::binary);
    ASSERT_TRUE(golden.good());
    const std::vector<BYTE> expected{std::istreambuf_iterator<char>(golden), {}};
    // Compared byte for byte with a stored file, so any change to the layout fails here even if
    // saving and loading still agree with each other.
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(Word(bytes, 0), KQCHUNK_BSOP);
    EXPECT_EQ(Word(bytes, 4), KQVERSION_0320);

    Oper loaded;
    Source again;
    loaded->OnSetStartTime(10.0);
    // The source is set before loading, because the stream names the property and its ports but
    // the source to bind them to must come from the operator.
    loaded->SetPropertySource(again.p);
    ASSERT_EQ(Load(loaded.p, bytes), S_OK);
    EXPECT_EQ(InputNames(loaded.p), (std::vector<std::wstring>{L"Main", L"In"}));
    EXPECT_EQ(UserName(loaded->GetInputPort(0)), L"Picture");
    ASSERT_EQ(loaded->GetNumOutputPorts(), 2u);
    // A port saved without a name comes back with the literal name "null".
    EXPECT_EQ(PortName(loaded->GetOutputPort(0)), L"null");
    EXPECT_EQ(PortFlags(loaded->GetOutputPort(1)), 0x26u);
    EXPECT_FALSE(loaded->GetInputPort(0)->IsDirty());
    // Freshly loaded, with its proxies bound again, the operator is unchanged.
    EXPECT_EQ(loaded->OnIsDirty(), S_FALSE);

    // Bound again after loading: a request through the proxy output reaches the source.
    tagKQGRAPHPARAM param = Request(12.0, 13.0);
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    // Called directly on the proxy output, since no consumer is connected. The start of 10 turns
    // 12 into 2 at the source.
    ASSERT_EQ(loaded->GetOutputPort(1)->RequestData(nullptr, &param, &data), S_OK);
    ASSERT_EQ(again->requests.size(), 1u);
    EXPECT_EQ(again->requests[0].start.seconds, 2.0);
    // And it saves the same bytes again.
    EXPECT_EQ(Save(loaded.p), bytes);
}

TEST(OperatorState, TheOldestFormOnlyRenamesPorts)
{
    // This version holds just an index and a user name for each port. Two input entries are given,
    // for index 0 and for index 5, followed by a count of zero outputs.
    const std::vector<BYTE> bytes = Bytes()
                                        .open(KQCHUNK_BSOP, KQVERSION_0100)
                                        .raw(ComponentChunk())
                                        .u16(2)
                                        .u16(0)
                                        .str(L"Renamed")
                                        .u16(5)
                                        .str(L"Nobody")
                                        .u16(0)
                                        .close()
                                        .get();
    Oper oper;
    oper->CreatePortIn(L"In", 1, nullptr);
    ASSERT_EQ(Load(oper.p, bytes), S_OK);
    EXPECT_EQ(InputNames(oper.p), std::vector<std::wstring>{L"In"});
    // Only the user name changes, and the port keeps its name "In". The entry for index 5 matches
    // no port and is skipped without failing the load.
    EXPECT_EQ(UserName(oper->GetInputPort(0)), L"Renamed");
    EXPECT_EQ(oper->GetNumOutputPorts(), 0u);
}

// Full records: index, user-name flag, port name, type, flags.
Bytes& Record(Bytes& b, USHORT index, const wchar_t* name, ULONG flags)
{
    // The flag after the index says that no user name follows, so the port name comes next. The
    // type is fixed at 1.
    return b.u16(index).b8(false).str(name).u32(1).u32(flags);
}

TEST(OperatorState, MissingPortsAreCreatedWhereTheirFlagsPutThem)
{
    // The operator makes "A" and a managed "M" itself; the stream also brings
    // back "B", which the user added between them.
    Bytes b;
    // The count of input records comes right after the component chunk. A second count, for the
    // outputs, follows the inputs, and a last byte says whether a proxy graph comes after them.
    b.open(KQCHUNK_BSOP, KQVERSION_0320).raw(ComponentChunk()).u16(3);
    Record(b, 0, L"A", KQPORT_INPUT);
    Record(b, 1, L"B", KQPORT_INPUT);
    Record(b, 2, L"M", KQPORT_INPUT | KQPORT_MANAGED);
    b.u16(1);
    Record(b, 0, L"P", 0x26);
    b.b8(false).close();

    Oper oper;
    oper->CreatePortIn(L"A", 1, nullptr);
    oper->CreatePortIn(L"M", 1, nullptr, nullptr, KQPORT_INPUT | KQPORT_MANAGED);
    // Kept to show that the operator's managed port is moved along to index 2 and not replaced by
    // a new one.
    CKQPortIn* managed = oper->GetInputPort(1);
    ASSERT_EQ(Load(oper.p, b.get()), S_OK);
    EXPECT_EQ(InputNames(oper.p), (std::vector<std::wstring>{L"A", L"B", L"M"}));
    EXPECT_EQ(oper->GetInputPort(2), managed);
    // A port created by loading is marked to persist, so the next save writes it again.
    EXPECT_TRUE(oper->GetInputPort(1)->NeedToPersist());
    ASSERT_EQ(oper->GetNumOutputPorts(), 1u);
    EXPECT_EQ(PortFlags(oper->GetOutputPort(0)), 0x26u);
}

TEST(OperatorState, BadStreamsLeaveTheOperatorAsItWasAndEndAtTheChunk)
{
    Bytes proxies;
    // This version has no yes-or-no byte for proxies: a 32-bit value follows the output count, and
    // the 1 written there is what makes the load fail.
    proxies.open(KQCHUNK_BSOP, KQVERSION_0300).raw(ComponentChunk()).u16(1);
    Record(proxies, 0, L"New", KQPORT_INPUT);
    proxies.u16(0).u32(1).close();

    Bytes tooMany;
    // Claims 400 records and supplies one. The reader has to notice when the chunk runs out
    // instead of trusting the count.
    tooMany.open(KQCHUNK_BSOP, KQVERSION_0320).raw(ComponentChunk()).u16(400);
    Record(tooMany, 0, L"New", KQPORT_INPUT);
    tooMany.close();

    Bytes cut;
    cut.open(KQCHUNK_BSOP, KQVERSION_0320).raw(ComponentChunk()).u16(1);
    // Announces a user name of 1000 characters and ends right after the length, so the string
    // would reach past the chunk.
    cut.u16(0).b8(true).u32(1000).close();

    // A proxy graph that claims more properties than it holds.
    Bytes graph;
    graph.open(KQCHUNK_BSOP, KQVERSION_0320).raw(ComponentChunk()).u16(0).u16(0).b8(true);
    // Claims 1000 properties but holds the beginning of one. The inner chunk is seven 32-bit
    // values, so its size field reads 28.
    graph.open(KQCHUNK_PXMG, KQVERSION_0100).u32(1000).u32(kSourceDispid).u32(0).u32(0).u32(0).u32(0).u32(0);
    // The inner graph chunk is closed first and then the outer one, whose size has to include it.
    graph.close().close();

    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        HRESULT expected;
    };
    const Case cases[] = {
        {"0300 with proxies", proxies.get(), E_FAIL},
        {"more records than the chunk holds", tooMany.get(), STG_E_READFAULT},
        {"a string past the chunk", cut.get(), S_OK}, // any failure of the reader
        {"a proxy graph claiming more than it holds", graph.get(), STG_E_READFAULT},
    };
    for (const Case& c : cases) {
        // Each case starts from a new operator with a plain port and a mapped one, so there is
        // existing state that a failed load could damage.
        Oper oper;
        Source source;
        oper->CreatePortIn(L"Old", 1, nullptr, L"kept");
        oper->SetPropertySource(source.p);
        ASSERT_EQ(Proxy(oper.p)->MapProperty(kSourceKey, KQPORT_INPUT, L"In", L"In"), S_OK);
        std::vector<BYTE> bytes = c.bytes;
        // Two foreign bytes behind the chunk show whether the reader goes too far. The position
        // must be exactly the chunk's length, neither short of it nor beyond it.
        bytes.insert(bytes.end(), {0xAB, 0xCD}); // what follows the chunk
        ULONGLONG end = 0;
        const HRESULT hr = Load(oper.p, bytes, &end);
        EXPECT_TRUE(FAILED(hr)) << c.what;
        if (c.expected != S_OK) {
            EXPECT_EQ(hr, c.expected) << c.what;
        }
        // No "New" port and none missing: records read before the failure must not have been
        // applied.
        EXPECT_EQ(InputNames(oper.p), (std::vector<std::wstring>{L"Old", L"In"})) << c.what;
        EXPECT_EQ(UserName(oper->GetInputPort(0)), L"kept") << c.what;
        EXPECT_EQ(end, c.bytes.size()) << c.what;
        std::vector<tagPropertyPortID> mapped;
        EXPECT_EQ(Proxy(oper.p)->ListMappedPropertyPorts(KQPORT_INPUT, mapped), S_OK) << c.what;
        // The proxy mapping made before the load has to survive the failure too.
        EXPECT_EQ(mapped.size(), 1u) << c.what;
    }
    Oper oper;
    EXPECT_EQ(oper->OnLoadState(nullptr), E_INVALIDARG);
    EXPECT_EQ(oper->OnSaveState(nullptr, TRUE), E_INVALIDARG);
}

// ---------------------------------------------------------------- filter

TEST(Filter, BypassAndSoloChangeOnlyWhenTheyDiffer)
{
    Oper oper;
    // A new filter has both switches off, so setting them off again runs no hook and sends
    // nothing.
    oper->SetBypass(FALSE);
    oper->SetSolo(FALSE);
    EXPECT_EQ(oper->bypassHooks + oper->soloHooks, 0);
    EXPECT_TRUE(oper->notified.empty());

    oper->SetBypass(TRUE);
    EXPECT_EQ(oper->bypassHooks, 1);
    EXPECT_TRUE(oper->GetBypass());
    EXPECT_EQ(oper->notified.size(), 1u);
    oper->notified.clear();

    // Solo's notification is bracketed in a brace of mode 2, so it sends nothing.
    oper->braceModes.clear();
    // The hook still runs even though the notification is held back by the brace around it.
    oper->SetSolo(TRUE);
    EXPECT_EQ(oper->soloHooks, 1);
    EXPECT_EQ(oper->braceModes, std::vector<ULONG>{0x2});
    EXPECT_TRUE(oper->notified.empty());

    oper->SetMaterialSpan(1.0, 4.0);
    double start = 0;
    double end = 0;
    oper->GetMaterialSpan(&start, &end);
    EXPECT_EQ(start, 1.0);
    EXPECT_EQ(end, 4.0);
    ComPtr<IKQMediaNode> node;
    oper->QueryInterface(IID_IKQMediaNode, node.put_void());
    // Resetting to defaults also switches bypass and solo off, both of which were on at this
    // point.
    node->SetDefaults();
    EXPECT_FALSE(oper->GetBypass());
    EXPECT_FALSE(oper->GetSolo());
}

// ---------------------------------------------------------------- light operator

class CTestLight final : public CKQLightOperator {
public:
    CTestLight()
    {
        // Inputs and outputs are numbered separately, so both ports can have index 0.
        CreatePortIn(0, L"Input", KQPORT_INPUT);
        CreatePortOut(0, L"Output", KQPORT_OUTPUT);
    }
    using CKQLightOperator::CreatePortIn;
};

TEST(LightOperator, SavesTwentyEightBytesAndIsDirtyAfterChanges)
{
    auto* light = new CTestLight;
    EXPECT_EQ(light->IsDirty(), S_FALSE);
    // The start is 0 already. Setting a value again answers S_FALSE and leaves the operator clean,
    // as the check after it relies on.
    EXPECT_EQ(light->SetStart(0.0), S_FALSE);
    EXPECT_EQ(light->SetStart(2.0), S_OK);
    EXPECT_EQ(light->IsDirty(), S_OK);
    EXPECT_EQ(light->SetDuration(3.0), S_OK);
    EXPECT_EQ(light->SetDuration(3.0), S_FALSE);
    // The duration is what stays fixed: moving the start from 2 to 4 takes the stop from 5 to 7,
    // and the duration still reads 3.
    EXPECT_EQ(light->SetStart(4.0), S_OK); // the stop moves with it
    double duration = 0;
    light->GetDuration(&duration);
    EXPECT_EQ(duration, 3.0);

    ComPtr<IStream> stream = OperStream();
    ASSERT_EQ(light->Save(stream.get(), TRUE), S_OK);
    const std::vector<BYTE> bytes = OperStreamBytes(stream.get());
    ASSERT_EQ(bytes.size(), KQLIGHTOP_SIZE);
    EXPECT_EQ(Word(bytes, 0), KQCHUNK_KQOP);
    EXPECT_EQ(Word(bytes, 4), KQVERSION_0100);
    // The payload after the 12-byte header of id, version and size. 12 + 16 gives the 28 bytes of
    // the whole record.
    EXPECT_EQ(Word(bytes, 8), 16u);
    EXPECT_EQ(light->IsDirty(), S_FALSE);
    ULARGE_INTEGER size{};
    EXPECT_EQ(light->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, KQLIGHTOP_SIZE);

    auto* other = new CTestLight;
    ComPtr<IStream> in = OperStream(bytes);
    ASSERT_EQ(other->Load(in.get()), S_OK);
    double start = 0;
    other->GetStart(&start);
    other->GetDuration(&duration);
    EXPECT_EQ(start, 4.0);
    EXPECT_EQ(duration, 3.0);
    // Loading counts as a change here, unlike the full operator, which is unchanged after a load.
    EXPECT_EQ(other->IsDirty(), S_OK);

    // A short chunk loads nothing.
    std::vector<BYTE> cut = Bytes().open(KQCHUNK_KQOP, KQVERSION_0100).u32(0).close().get();
    in = OperStream(cut);
    // The chunk holds 4 bytes of payload where 16 are needed. The load fails and the start of 4
    // from the earlier load stays.
    EXPECT_TRUE(FAILED(other->Load(in.get())));
    other->GetStart(&start);
    EXPECT_EQ(start, 4.0);
    other->Release();
    light->Release();
}

TEST(LightOperator, PortsBracesInformationAndContent)
{
    auto* light = new CTestLight;
    // An index out of range is refused with an invalid-argument error, and the port counts below
    // still show one of each.
    EXPECT_EQ(light->CreatePortIn(5, L"x", KQPORT_INPUT), E_INVALIDARG);
    ComPtr<IKQMediaPort> port;
    EXPECT_EQ(light->FindMediaPort(L"Output", IID_IKQMediaPort, port.put_void()), S_OK);
    EXPECT_EQ(light->FindMediaPort(L"none", IID_IKQMediaPort, port.put_void()), E_FAIL);
    EXPECT_EQ(light->CreateMediaPort(L"x", 0, 0, nullptr), E_NOTIMPL);

    light->SetName(std::wstring(50, L'l').c_str());
    tagKQMEDIANODEINFO info;
    ASSERT_EQ(light->GetInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.szName), std::wstring(39, L'l'));
    EXPECT_EQ(info.dwNumInputs, 1u);
    EXPECT_EQ(info.dwNumOutputs, 1u);

    light->OpenBrace(0x1);
    light->OpenBrace(0x4);
    // Open braces combine their modes: 1 and 4 together read as 5. Closing takes off the one
    // opened last, so 1 remains.
    EXPECT_EQ(light->GetBraceModes(), 0x5u);
    light->CloseBrace();
    EXPECT_EQ(light->GetBraceModes(), 0x1u);
    // Closing the last open brace answers S_FALSE.
    EXPECT_EQ(light->CloseBrace(), S_FALSE);

    ComPtr<IUnknown> content;
    EXPECT_EQ(light->GetContent(IID_IUnknown, content.put_void()), E_FAIL);
    CCounted held;
    EXPECT_EQ(light->HandleEvent(KQEVENT_ContentAttach, nullptr), E_POINTER);
    EXPECT_EQ(light->HandleEvent(KQEVENT_ContentAttach, &held), S_OK);
    EXPECT_EQ(light->GetContent(IID_IUnknown, content.put_void()), S_OK);
    // Drops the test's own reference first, so that only the one held by the light operator is
    // left for the detach to release. The count must then be back at 1.
    content = {};
    EXPECT_EQ(light->HandleEvent(KQEVENT_ContentDetach, nullptr), S_OK);
    EXPECT_EQ(held.refs, 1u);
    CLSID clsid;
    EXPECT_EQ(light->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, GUID_NULL);
    light->Release();
}

// ---------------------------------------------------------------- render controller

// A node with a render controller, an image, both or neither.
class CRenderNode final : public IKQRenderController, public IKQImage {
public:
    // The two switches decide which interfaces the node admits to. The class implements both
    // either way, so one fake covers all the combinations.
    CRenderNode(bool controller, bool image) : m_controller(controller), m_image(image) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // The unknown pointer is given out whatever the switches say, and through the same base
        // each time, as COM identity requires.
        if (riid == IID_IUnknown || (m_controller && riid == IID_IKQRenderController))
            *ppv = static_cast<IKQRenderController*>(this);
        else if (m_image && riid == IID_IKQImage)
            *ppv = static_cast<IKQImage*>(this);
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    // The nodes live on the stack, so references are not counted and the query above takes none.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
// Stamps out one stub per reserved method of the interface. They have to exist for the class to be
// instantiable, and none of them does any work.
#define KQ_TEST_RESERVED(n)                                                                                            \
    STDMETHODIMP Reserved##n() override                                                                                \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
    KQ_TEST_RESERVED(2)
    KQ_TEST_RESERVED(3)
    KQ_TEST_RESERVED(4)
    KQ_TEST_RESERVED(6)
    KQ_TEST_RESERVED(7)
    KQ_TEST_RESERVED(8)
    KQ_TEST_RESERVED(10)
    KQ_TEST_RESERVED(11)
    KQ_TEST_RESERVED(12)
    KQ_TEST_RESERVED(24)
    KQ_TEST_RESERVED(25)
    KQ_TEST_RESERVED(26)
#undef KQ_TEST_RESERVED
    STDMETHODIMP SetExpression(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SetImage(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SetOffset(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetFieldDominance(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetFrame(LONGLONG f) override
    {
        return frame = f, S_OK;
    }
    STDMETHODIMP GetFilledAlpha(LONG* v) override
    {
        return *v = 1, S_OK;
    }
    STDMETHODIMP SetFilledAlpha(LONG) override
    {
        return S_OK;
    }
    // Fails on purpose and writes nothing, so a test can see that the helper clears the caller's
    // value itself.
    STDMETHODIMP GetPremultAlpha(LONG*) override
    {
        return E_FAIL;
    }
    STDMETHODIMP SetPremultAlpha(LONG) override
    {
        return E_FAIL;
    }
    STDMETHODIMP GetRes(LONG* x, LONG* y) override
    {
        return *x = resX, *y = resY, S_OK;
    }
    STDMETHODIMP SetRes(LONG x, LONG y) override
    {
        return resX = x, resY = y, S_OK;
    }
    STDMETHODIMP GetPos(float* x, float* y) override
    {
        // Both numbers are exact in a float, so they can be compared with == after being widened
        // to double.
        return *x = 0.25f, *y = 1.5f, S_OK;
    }
    STDMETHODIMP SetPos(float, float) override
    {
        return S_OK;
    }
    // Fails without writing, like the premultiplied getter. The overload with integer pointers
    // further down belongs to the image interface and works.
    STDMETHODIMP GetSize(float*, float*) override
    {
        return E_UNEXPECTED;
    }
    STDMETHODIMP SetSize(float, float) override
    {
        return S_OK;
    }
    STDMETHODIMP GetFormat(GUID* f) override
    {
        return *f = CLSID_TestOper, S_OK;
    }
    STDMETHODIMP SetFormat(REFGUID) override
    {
        return S_OK;
    }

    // The image.
    STDMETHODIMP GetSize(LONG* w, LONG* h) override
    {
        return *w = imageW, *h = imageH, S_OK;
    }
    STDMETHODIMP SetSize(LONG w, LONG h) override
    {
        return imageW = w, imageH = h, S_OK;
    }
    STDMETHODIMP GetAspect(double*, double*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetAspect(double, double) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetPosition(double* x, double* y) override
    {
        return *x = 0.1, *y = 0.2, S_OK;
    }
    STDMETHODIMP SetPosition(double, double) override
    {
        return S_OK;
    }
    STDMETHODIMP GetAttributes(DWORD*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetAttributes(DWORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetChannelArrangement(LONG*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetColorModel(vemtColorModel*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetBytesPerComponent(LONG*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetRowBytes(LONG*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetPixelSize(LONG*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetPixels(void**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetBufferSize(ULONG*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP AttachMemory(void*, ULONG) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Allocate(LONG, LONG) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Free() override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetImageFlag(LONG number, BOOL* value) override
    {
        // Flag number 2 reads as set and any other as clear, so a helper asking for the wrong
        // number would get 0.
        return *value = number == 2, S_OK;
    }
    STDMETHODIMP SetImageFlag(LONG, BOOL) override
    {
        return S_OK;
    }

    IUnknown* Unknown()
    {
        // The class has two interface bases and so two unknown pointers. This picks the one the
        // query also answers with.
        return static_cast<IKQRenderController*>(this);
    }

    // Begins at -1, which no test sends, so a frame that was never set can be told from a real
    // one.
    LONGLONG frame = -1;
    LONG resX = 0, resY = 0, imageW = 0, imageH = 0;

private:
    bool m_controller;
    bool m_image;
};

TEST(RenderController, TheControllerFamilyAnswersWhatTheControllerDid)
{
    CRenderNode none(false, false);
    CRenderNode controller(true, false);
    // A node without a controller is not an error for this family: the call does nothing and
    // answers S_OK. Only a null pointer is refused.
    EXPECT_EQ(KQRenderControllerSetRes(none.Unknown(), 3, 4), S_OK);
    EXPECT_EQ(KQRenderControllerSetRes(nullptr, 3, 4), E_POINTER);
    LONG x = 7, y = 8;
    EXPECT_EQ(KQRenderControllerGetRes(none.Unknown(), &x, &y), S_OK);
    EXPECT_EQ(x, 7); // left alone without a controller
    EXPECT_EQ(KQRenderControllerSetRes(controller.Unknown(), 3, 4), S_OK);
    EXPECT_EQ(KQRenderControllerGetRes(controller.Unknown(), &x, &y), S_OK);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    double px = 0, py = 0;
    EXPECT_EQ(KQRenderControllerGetPos(controller.Unknown(), &px, &py), S_OK);
    EXPECT_EQ(px, 0.25);
    EXPECT_EQ(py, 1.5);
    // A failing getter says so and leaves no stale values behind.
    double w = 9, h = 9;
    EXPECT_EQ(KQRenderControllerGetSize(controller.Unknown(), &w, &h), E_UNEXPECTED);
    // The 9 is overwritten with 0 although the controller wrote nothing, so the helper clears its
    // outputs itself.
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(h, 0.0);
    LONG premultiplied = 5;
    EXPECT_EQ(KQRenderControllerGetPremultAlpha(controller.Unknown(), &premultiplied), E_FAIL);
    EXPECT_EQ(premultiplied, 0);
    EXPECT_EQ(KQRenderControllerGetPremultAlpha(controller.Unknown(), nullptr), E_POINTER);
    EXPECT_EQ(KQRenderControllerSetFrame(controller.Unknown(), 42), S_OK);
    EXPECT_EQ(controller.frame, 42);
}

TEST(RenderController, AnImageFromAProxiedSourceIsToldItsFrame)
{
    ProxyRig rig;
    CRenderNode rendered(true, false);
    // The source hands this node out as its answer. It is a local object that the source holds
    // without a reference.
    rig.source->result = rendered.Unknown();
    tagKQGRAPHPARAM param = Request(12.0, 13.0);
    // Marks the request as one for an image, since telling the result its frame is what this test
    // is about.
    param.idRequest = KQREQUEST_Image;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    ASSERT_EQ(rig.consumer->GetInputPort(0)->RequestData(nullptr, &param, &data), S_OK);
    // The caller's own start, counted in its format (seconds here).
    EXPECT_EQ(rendered.frame, 12);
    // Gives back the reference the source added when it answered.
    data.pUnkResult->Release();
}

TEST(RenderController, RealTimeDataFallsBackToTheImage)
{
    CRenderNode image(false, true);
    CRenderNode none(false, false);
    // The node offers no controller, so the size goes to the image interface.
    EXPECT_EQ(KQRTDataSetRes(image.Unknown(), 64, 36), S_OK);
    EXPECT_EQ(image.imageW, 64);
    EXPECT_EQ(image.imageH, 36);
    // With neither interface this family fails, where the controller family above quietly answers
    // S_OK.
    EXPECT_EQ(KQRTDataSetRes(none.Unknown(), 64, 36), E_NOINTERFACE);
    double x = 0, y = 0;
    EXPECT_EQ(KQRTDataGetPos(image.Unknown(), &x, &y), S_OK);
    EXPECT_EQ(x, 0.1);
    EXPECT_EQ(y, 0.2);
    LONG premultiplied = 0;
    EXPECT_EQ(KQRTDataGetPremultAlpha(image.Unknown(), &premultiplied), S_OK);
    EXPECT_EQ(premultiplied, 1);
    EXPECT_EQ(KQRTDataGetPos(nullptr, &x, &y), E_POINTER);
}

TEST(RenderController, EditBraceHelpers)
{
    CRenderNode none(false, false);
    // An object that knows nothing of braces is answered S_FALSE, so callers can bracket any node
    // without checking it first.
    EXPECT_EQ(KQOpenEditBrace(none.Unknown(), 1), S_FALSE);
    EXPECT_EQ(KQOpenEditBrace(nullptr, 1), E_POINTER);
    EXPECT_EQ(KQGetNumEditBraces(nullptr), 0u);
    Oper oper;
    // The cast goes through the common object base, because the operator has more than one unknown
    // pointer to choose from.
    IUnknown* unknown = static_cast<CKQCOMObject*>(oper.p);
    EXPECT_EQ(KQOpenEditBrace(unknown, 0x1), S_OK);
    EXPECT_EQ(KQGetNumEditBraces(unknown), 1u);
    EXPECT_EQ(KQGetEditBraceModes(unknown), 0x1u);
    // The one open brace is closed, and S_FALSE reports that none remains.
    EXPECT_EQ(KQCloseEditBrace(unknown), S_FALSE);
}

TEST(Thumbnail, A16By16ImageIsStoredAsAHeaderAndItsPixels)
{
    ComPtr<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 16, 16, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    BYTE* pixels = nullptr;
    ASSERT_EQ(image->GetPixels(reinterpret_cast<void**>(&pixels)), S_OK);
    // Every pixel gets the same colour, with a different value in each channel, so the stored
    // pixels can be checked without knowing their order.
    for (int i = 0; i < 16 * 16; ++i) {
        pixels[4 * i] = 10;
        pixels[4 * i + 1] = 20;
        pixels[4 * i + 2] = 30;
        pixels[4 * i + 3] = 255;
    }
    ComPtr<ILockBytes> bytes;
    // The storage is built on memory, so the test writes no file.
    ASSERT_EQ(platform::CreateMemoryLockBytes(nullptr, 0, bytes.put()), S_OK);
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0,
                                           storage.put()),
              S_OK);
    ASSERT_EQ(KQSetThumbnail(image.get(), storage.get()), S_OK);
    EXPECT_EQ(KQSetThumbnail(nullptr, storage.get()), E_POINTER);
    EXPECT_EQ(KQSetThumbnail(image.get(), nullptr), E_POINTER);

    CKQDictionary dictionary;
    // Read back through the property set loader, so the test covers what a reader of the storage
    // would find and not just the return code.
    ASSERT_EQ(KQLoadPropertySet(storage.get(), FMTID_KQThumbnail, dictionary), S_OK);
    CKQVariant value;
    ASSERT_EQ(dictionary.GetProperty(L"Thumbnail", value), S_OK);
    const KQVARIANT* stored = value;
    ASSERT_EQ(stored->vt, VT_BLOB);
    // A 40-byte header plus 16 by 16 pixels of 32 bits each: 40 + 1024 = 1064 bytes.
    ASSERT_EQ(stored->blob.cbSize, 40u + 16 * 16 * 32 / 8);
    const BYTE* blob = stored->blob.pBlobData;
    // The header begins with its own size, so the first word is 40 and the pixels start right
    // behind it.
    EXPECT_EQ(Word(std::vector<BYTE>(blob, blob + 40), 0), 40u);
    // Every pixel decodes to the source colour, whatever the channel order.
    std::vector<BYTE> first(blob + 40, blob + 44);
    for (int i = 0; i < 16 * 16; ++i)
        ASSERT_TRUE(std::equal(first.begin(), first.end(), blob + 40 + 4 * i)) << i;
    // The first three bytes are sorted before they are compared, which accepts both red-first and
    // blue-first storage. The fourth byte is left out of the comparison.
    std::sort(first.begin(), first.begin() + 3);
    EXPECT_EQ(std::vector<BYTE>(first.begin(), first.begin() + 3), (std::vector<BYTE>{10, 20, 30}));
}

} // namespace operator_tests
