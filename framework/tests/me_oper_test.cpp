#include "me_oper_support.h"

#include <corbel/time_manager.h>
#include <tovaline_testing/com_doubles.h>

#include <cstring>
#include <string>

namespace me_test {
namespace {

class MEOperTest : public RegisteredModule {
protected:
    void SetUp() override
    {
        RegisteredModule::SetUp();
        oper = new CTestOper;
    }
    void TearDown() override
    {
        oper->Release();
        RegisteredModule::TearDown();
    }
    IUnknown* Self() { return static_cast<IMEContainer*>(oper); }
    CKQTimeSpan Window()
    {
        tagKQTIMESPAN window{};
        EXPECT_EQ(oper->GetWindowSpan(&window), S_OK);
        return CKQTimeSpan(window);
    }
    CKQTimeRegn MaskOf(IUnknown* node) { return MEGetNodeMask(oper, node); }

    CTestOper* oper = nullptr;
    CGraphLog log;
};

TEST_F(MEOperTest, NewOperatorHasOneOutputNoLayersAndFreshState)
{
    ULONG layers = 7;
    EXPECT_EQ(oper->GetNumLayers(&layers), S_OK);
    EXPECT_EQ(layers, 0u);
    EXPECT_EQ(oper->GetRebuildStamp(), 1u);
    EXPECT_EQ(oper->IsDirty(), S_FALSE);
    double start = -1, duration = -1;
    EXPECT_EQ(oper->GetStart(&start), S_OK);
    EXPECT_EQ(oper->GetDuration(&duration), S_OK);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(duration, 0.0);
    EXPECT_EQ(Window(), CKQTimeSpan(0.0, 0.0));
    EXPECT_TRUE(oper->IsRebuildPending());

    tagKQMEDIANODEINFO info{};
    info.idNode = IID_IMEContainer;
    EXPECT_EQ(oper->GetInfo(&info), S_OK);
    EXPECT_EQ(info.idNode, GUID_NULL);
    EXPECT_EQ(info.dwNumInputs, 0u);
    EXPECT_EQ(info.dwNumOutputs, 1u);

    ComPtr<IKQRequestData> port;
    EXPECT_EQ(oper->FindMediaPort(L"ME Output", IID_IKQRequestData, port.put_void()), S_OK);
    EXPECT_TRUE(port);
    ComPtr<IUnknown> other;
    EXPECT_EQ(oper->FindMediaPort(L"Other", IID_IUnknown, other.put_void()), E_FAIL);
    EXPECT_FALSE(other);

    for (ULONG flags : {KQENUM_INPUTS, KQENUM_OUTPUTS}) {
        ComPtr<IEnumUnknown> ports;
        ASSERT_EQ(oper->EnumMediaPorts(flags, IID_IKQRequestData, ports.put()), S_OK);
        IUnknown* got = nullptr;
        const HRESULT next = ports->Next(1, &got, nullptr);
        EXPECT_EQ(next, flags == KQENUM_OUTPUTS ? S_OK : S_FALSE);
        if (got) {
            EXPECT_EQ(KQIsSameObject(got, port.get()), S_OK);
            got->Release();
        }
    }
    ComPtr<IUnknown> content;
    EXPECT_EQ(oper->GetContent(IID_IUnknown, content.put_void()), E_UNEXPECTED);
    EXPECT_FALSE(content);
}

TEST_F(MEOperTest, InfoCutsTheNameTo39Characters)
{
    const std::wstring name(50, L'n');
    oper->SetName(name.c_str());
    tagKQMEDIANODEINFO info{};
    ASSERT_EQ(oper->GetInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.szName), name.substr(0, 39));
}

TEST_F(MEOperTest, StartAndWindowTranslateTime)
{
    EXPECT_EQ(oper->SetStart(2.5), S_OK);
    EXPECT_EQ(oper->SetStart(2.5), S_FALSE);
    double outer = 0;
    EXPECT_EQ(oper->InnerToOuter(1.0, &outer), S_OK);
    EXPECT_DOUBLE_EQ(outer, 3.5);
    tagKQTIMESPAN window = CKQTimeSpan(2.0, 6.0);
    EXPECT_EQ(oper->SetWindowSpan(&window), S_OK);
    EXPECT_EQ(oper->InnerToOuter(1.0, &outer), S_OK);
    EXPECT_DOUBLE_EQ(outer, 1.5);
    double inner = 0;
    EXPECT_EQ(oper->OuterToInner(1.5, &inner), S_OK);
    EXPECT_DOUBLE_EQ(inner, 1.0);
    // The duration moves the window's stop and keeps its start.
    EXPECT_EQ(oper->SetDuration(10.0), S_OK);
    EXPECT_EQ(Window(), CKQTimeSpan(2.0, 12.0));
}

TEST_F(MEOperTest, ANewWindowInvalidatesTheOperatorAndTheSameOneDoesNothing)
{
    ASSERT_EQ(oper->InsertLayer(0), S_OK);
    ASSERT_EQ(oper->Rebuild(), S_OK);
    ASSERT_FALSE(oper->IsRebuildPending());
    const LONG changes = oper->GetChangeCounter();
    tagKQTIMESPAN same = CKQTimeSpan(0.0, 0.0);
    EXPECT_EQ(oper->SetWindowSpan(&same), S_FALSE);
    EXPECT_FALSE(oper->IsRebuildPending());
    EXPECT_EQ(oper->GetChangeCounter(), changes);

    tagKQTIMESPAN window = CKQTimeSpan(0.0, 8.0);
    EXPECT_EQ(oper->SetWindowSpan(&window), S_OK);
    EXPECT_TRUE(oper->IsRebuildPending());
    EXPECT_EQ(oper->GetChangeCounter(), changes + 1);
    EXPECT_EQ(oper->NeedSynchronization(oper->GetRebuildStamp()), S_OK);
    EXPECT_TRUE(oper->GetDirtySpan().Contains(CKQTimeSpan(0.0, 8.0)));
}

TEST_F(MEOperTest, MaskModesCombineWithTheCurrentMask)
{
    CGraphNode* node = TimedNode("n", nullptr, 0, 10);
    ASSERT_EQ(oper->InsertLayer(0), S_OK);
    ASSERT_EQ(oper->InsertNode(0, 0, Unknown(node)), S_OK);
    struct Case {
        tagTIMEMASKMODE mode;
        double start, stop;
        std::vector<std::pair<double, double>> expected;
    };
    // Each case starts from the mask [2, 6).
    const Case cases[] = {
        {TMM_REPLACE, 7, 9, {{7, 9}}},
        {TMM_CLEAR, 7, 9, {}},
        {TMM_UNION, 5, 8, {{2, 8}}},
        {TMM_INTERSECT, 4, 9, {{4, 6}}},
        {TMM_SUBTRACT, 3, 4, {{2, 3}, {4, 6}}},
    };
    for (bool arrayForm : {false, true}) {
        for (const Case& c : cases) {
            tagKQTIMESPAN base = CKQTimeSpan(2.0, 6.0);
            ASSERT_EQ(oper->SetNodeMask(Unknown(node), TMM_REPLACE, &base), S_OK);
            tagKQTIMESPAN span = CKQTimeSpan(c.start, c.stop);
            const double pairs[] = {c.start, c.stop};
            EXPECT_EQ(arrayForm ? oper->SetNodeMask(Unknown(node), c.mode, 1, pairs)
                                : oper->SetNodeMask(Unknown(node), c.mode, &span),
                      S_OK);
            CKQTimeRegn expected;
            for (auto [a, b] : c.expected)
                expected |= CKQTimeSpan(a, b);
            EXPECT_EQ(MaskOf(Unknown(node)), expected) << "mode " << c.mode << (arrayForm ? " array" : " span");
        }
    }
    node->Release();
}

TEST_F(MEOperTest, BadMaskCallsChangeNothing)
{
    CGraphNode* node = TimedNode("n", nullptr, 0, 10);
    CGraphNode* stranger = TimedNode("s", nullptr, 0, 10);
    ASSERT_EQ(oper->InsertLayer(0), S_OK);
    ASSERT_EQ(oper->InsertNode(0, 0, Unknown(node)), S_OK);
    tagKQTIMESPAN base = CKQTimeSpan(2.0, 6.0);
    ASSERT_EQ(oper->SetNodeMask(Unknown(node), TMM_REPLACE, &base), S_OK);
    const double pairs[] = {0.0, 1.0};
    const auto five = static_cast<tagTIMEMASKMODE>(5);
    EXPECT_EQ(oper->SetNodeMask(Unknown(node), five, &base), E_INVALIDARG);
    EXPECT_EQ(oper->SetNodeMask(Unknown(node), five, 1, pairs), E_INVALIDARG);
    EXPECT_EQ(oper->SetNodeMask(Unknown(node), TMM_REPLACE, nullptr), E_POINTER);
    EXPECT_EQ(oper->SetNodeMask(Unknown(node), TMM_REPLACE, 1, nullptr), E_POINTER);
    EXPECT_EQ(oper->SetNodeMask(nullptr, TMM_REPLACE, &base), E_POINTER);
    EXPECT_EQ(oper->SetNodeMask(Unknown(stranger), TMM_REPLACE, &base), E_FAIL);
    EXPECT_EQ(oper->SetNodeMask(Unknown(stranger), TMM_REPLACE, 1, pairs), E_FAIL);
    EXPECT_EQ(MaskOf(Unknown(node)), CKQTimeRegn(CKQTimeSpan(2.0, 6.0)));
    // The clear mode needs no span.
    EXPECT_EQ(oper->SetNodeMask(Unknown(node), TMM_CLEAR, nullptr), S_OK);
    EXPECT_TRUE(MaskOf(Unknown(node)).IsEmpty());
    node->Release();
    stranger->Release();
}

TEST_F(MEOperTest, StructureCallsCheckTheirArguments)
{
    CGraphNode* node = TimedNode("n", nullptr, 0, 10, 1);
    ULONG count = 0;
    EXPECT_EQ(oper->GetNumNodes(0, &count), E_INVALIDARG);
    ASSERT_EQ(oper->InsertLayer(0), S_OK);
    EXPECT_EQ(oper->GetNumNodes(0, nullptr), E_POINTER);
    EXPECT_EQ(oper->InsertNode(0, 1, Unknown(node)), E_INVALIDARG);
    ASSERT_EQ(oper->InsertNode(0, 0, Unknown(node)), S_OK);
    ComPtr<IUnknown> got;
    EXPECT_EQ(oper->GetNode(0, 1, IID_IUnknown, got.put()), E_INVALIDARG);
    EXPECT_EQ(oper->GetNode(0, 0, IID_IKQMediaNode, got.put()), S_OK);
    ULONG layer = 9, index = 9;
    EXPECT_EQ(oper->GetNodeLoc(Unknown(node), &layer, &index), S_OK);
    EXPECT_EQ(layer, 0u);
    EXPECT_EQ(oper->GetNodeLoc(Unknown(node), nullptr, &index), E_POINTER);
    tagKQTIMESPAN span{};
    EXPECT_EQ(oper->GetNodeSpan(Unknown(node), &span), S_OK);
    EXPECT_EQ(CKQTimeSpan(span), CKQTimeSpan(0.0, 10.0));
    EXPECT_EQ(oper->GetNodeSpan(Unknown(node), nullptr), E_POINTER);
    tagMEFEEDERINFO feeder{};
    EXPECT_EQ(oper->GetFeeder(Out(node), &feeder), E_INVALIDARG);
    EXPECT_EQ(oper->GetFeeder(In(node), nullptr), E_POINTER);
    EXPECT_EQ(oper->GetFeeder(In(node), &feeder), S_OK);
    EXPECT_EQ(feeder.pOutput, nullptr);
    EXPECT_EQ(oper->CreateMediaPort(L"x", 0, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(oper->DeleteMediaPort(L"x"), E_NOTIMPL);
    ULARGE_INTEGER size{};
    EXPECT_EQ(oper->GetSizeMax(&size), E_NOTIMPL);
    got.reset();
    node->Release();
}

TEST_F(MEOperTest, ANodeThatHasAnOwnerIsRefused)
{
    CGraphNode* node = TimedNode("n", nullptr, 0, 10);
    CTestOper* other = new CTestOper;
    ASSERT_EQ(other->InsertLayer(0), S_OK);
    ASSERT_EQ(other->InsertNode(0, 0, Unknown(node)), S_OK);
    ASSERT_EQ(oper->InsertLayer(0), S_OK);
    EXPECT_EQ(oper->InsertNode(0, 0, Unknown(node)), E_FAIL);
    ULONG count = 9;
    EXPECT_EQ(oper->GetNumNodes(0, &count), S_OK);
    EXPECT_EQ(count, 0u);
    ComPtr<IUnknown> owner;
    EXPECT_EQ(KQNodeGetOwner(Unknown(node), IID_IUnknown, owner.put()), S_OK);
    EXPECT_EQ(KQIsSameObject(owner.get(), static_cast<IMEContainer*>(other)), S_OK);
    owner.reset();
    other->Release();
    node->Release();
}

TEST_F(MEOperTest, SaveWrites36BytesThatLoadRestores)
{
    ASSERT_EQ(oper->SetStart(1.25), S_OK);
    tagKQTIMESPAN window = CKQTimeSpan(0.5, 7.75);
    ASSERT_EQ(oper->SetWindowSpan(&window), S_OK);
    ComPtr<IStream> stream = Saved(Self());
    const std::vector<BYTE> bytes = Bytes(stream.get());
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "POEM");
    EXPECT_EQ(Le32(bytes, 4), ME_CHUNK_VERSION_0100);
    EXPECT_EQ(Le32(bytes, 8), 24u);
    double stored = 0;
    std::memcpy(&stored, bytes.data() + 12, 8);
    EXPECT_EQ(stored, 1.25);

    CTestOper* loaded = new CTestOper;
    EXPECT_EQ(loaded->Load(StreamOf(bytes).get()), S_OK);
    double start = 0;
    loaded->GetStart(&start);
    EXPECT_EQ(start, 1.25);
    tagKQTIMESPAN got{};
    loaded->GetWindowSpan(&got);
    EXPECT_EQ(CKQTimeSpan(got), CKQTimeSpan(0.5, 7.75));
    EXPECT_EQ(loaded->IsDirty(), S_FALSE);
    loaded->Release();
}

TEST_F(MEOperTest, BadStreamsFailAndLeaveTheOperatorAsItWas)
{
    ASSERT_EQ(oper->SetStart(1.25), S_OK);
    const std::vector<BYTE> good = Bytes(Saved(Self()).get());
    std::vector<BYTE> truncated(good.begin(), good.begin() + 20);
    std::vector<BYTE> wrongId = good;
    wrongId[0] = 'X';
    std::vector<BYTE> shortChunk = good;
    shortChunk[8] = 8; // declares 8 bytes where the operator reads 24
    const std::vector<BYTE> inputs[] = {{}, truncated, wrongId, shortChunk};
    for (const auto& input : inputs) {
        CTestOper* target = new CTestOper;
        target->SetStart(9.0);
        const HRESULT hr = target->Load(StreamOf(input).get());
        EXPECT_TRUE(FAILED(hr)) << input.size();
        EXPECT_EQ(HRESULT_FACILITY(hr), FACILITY_STORAGE) << std::hex << hr;
        double start = 0;
        target->GetStart(&start);
        EXPECT_EQ(start, 9.0);
        target->Release();
    }
    EXPECT_EQ(oper->Load(nullptr), E_POINTER);
    EXPECT_EQ(oper->Save(nullptr, TRUE), E_POINTER);
}

TEST_F(MEOperTest, BracesCountAndMergeModes)
{
    ULONG count = 9;
    EXPECT_EQ(oper->GetNumBraces(&count), S_FALSE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(oper->CloseBrace(), S_FALSE);
    EXPECT_EQ(oper->OpenBrace(1), S_OK);
    EXPECT_EQ(oper->OpenBrace(2), S_OK);
    EXPECT_EQ(oper->GetBraceModes(), 3u);
    EXPECT_EQ(oper->CloseBrace(), S_OK);
    EXPECT_EQ(oper->GetBraceModes(), 3u);
    EXPECT_EQ(oper->CloseBrace(), S_FALSE);
    EXPECT_EQ(oper->GetBraceModes(), 0u);
    EXPECT_EQ(oper->GetNumBraces(nullptr), S_FALSE);
    // KQGetEditBraceModes reads the same state through the face.
    oper->OpenBrace(4);
    EXPECT_EQ(KQGetEditBraceModes(Self()), 4u);
    oper->CloseBrace();
}

TEST_F(MEOperTest, CloneCopiesNameTimesAndPortButNoLayers)
{
    oper->SetName(L"tl");
    oper->SetStart(3.0);
    tagKQTIMESPAN window = CKQTimeSpan(1.0, 4.0);
    oper->SetWindowSpan(&window);
    CGraphNode* node = TimedNode("n", nullptr, 0, 10);
    ASSERT_EQ(oper->InsertLayer(0), S_OK);
    ASSERT_EQ(oper->InsertNode(0, 0, Unknown(node)), S_OK);

    ComPtr<IMEContainer> clone;
    ASSERT_EQ(oper->Clone(IID_IMEContainer, reinterpret_cast<IUnknown**>(clone.put())), S_OK);
    ULONG layers = 9;
    clone->GetNumLayers(&layers);
    EXPECT_EQ(layers, 0u);
    ComPtr<IKQMediaNode> media;
    ASSERT_EQ(clone->QueryInterface(IID_IKQMediaNode, media.put_void()), S_OK);
    tagKQMEDIANODEINFO info{};
    media->GetInfo(&info);
    EXPECT_EQ(std::wstring(info.szName), L"tl");
    ComPtr<IUnknown> port;
    EXPECT_EQ(media->FindMediaPort(L"ME Output", IID_IUnknown, port.put_void()), S_OK);
    ComPtr<IKQTimeSpan> time;
    clone->QueryInterface(IID_IKQTimeSpan, time.put_void());
    double start = 0;
    time->GetStart(&start);
    EXPECT_EQ(start, 3.0);
    ComPtr<IMFTimeWindow> windowFace;
    clone->QueryInterface(IID_IMFTimeWindow, windowFace.put_void());
    tagKQTIMESPAN got{};
    windowFace->GetWindowSpan(&got);
    EXPECT_EQ(CKQTimeSpan(got), CKQTimeSpan(1.0, 4.0));
    ComPtr<IKQContentAccessor> content;
    clone->QueryInterface(IID_IKQContentAccessor, content.put_void());
    ComPtr<IUnknown> none;
    EXPECT_EQ(content->GetContent(IID_IUnknown, none.put_void()), E_UNEXPECTED);
    EXPECT_EQ(oper->Clone(IID_IEnumKQTimeSpans, reinterpret_cast<IUnknown**>(none.put())), E_NOINTERFACE);
    EXPECT_FALSE(none);
    EXPECT_EQ(oper->Clone(IID_IUnknown, nullptr), E_POINTER);
    node->Release();
}

TEST_F(MEOperTest, ActivationAttachesOnceAndDeactivationTellsTheGraph)
{
    CGraphNode* child = TimedNode("child", nullptr, 0, 10);
    ASSERT_EQ(oper->InsertLayer(0), S_OK);
    ASSERT_EQ(oper->InsertNode(0, 0, Unknown(child)), S_OK);
    oper->SetStart(5.0);
    tagKQTIMESPAN window = CKQTimeSpan(0.0, 2.0);
    oper->SetWindowSpan(&window);
    CGraphNode* sink = AttachSink(Self(), &log);
    tovaline_test::CountedUnknown content;

    EXPECT_EQ(oper->HandleEvent(KQEVENT_ContentAttach, &content), S_OK);
    ComPtr<IUnknown> attached;
    ASSERT_EQ(oper->GetContent(IID_IUnknown, attached.put_void()), S_OK);
    attached.reset();
    const int eventsAfterFirst = child->events;
    EXPECT_EQ(eventsAfterFirst, 1);
    oper->HandleEvent(KQEVENT_ContentAttach, &content);
    EXPECT_EQ(child->events, eventsAfterFirst);

    sink->heard.clear();
    EXPECT_EQ(KQNodeActivate(Self(), false), S_OK);
    ASSERT_EQ(sink->heard.size(), 1u);
    EXPECT_EQ(sink->heard[0].idNotification, KQNOTIFY_MEDeactivated);
    // [start, start + duration), then moved into the parent's time.
    EXPECT_EQ(CKQTimeSpan(sink->heard[0].tsSpan), CKQTimeSpan(10.0, 12.0));
    EXPECT_EQ(oper->GetContent(IID_IUnknown, attached.put_void()), E_UNEXPECTED);
    EXPECT_EQ(KQNodeActivate(Self(), false), S_OK);
    EXPECT_EQ(sink->heard.size(), 1u);
    sink->Release();
    child->Release();
}

// ---- the default container class ----

using MEDefaultClass = RegisteredModule;

TEST_F(MEDefaultClass, TheModuleServesTheDefaultContainerClass)
{
    ComPtr<IMEContainer> nucleus;
    ASSERT_EQ(MEOperCreateInstance(IID_IMEContainer, nucleus.put_void()), S_OK);
    for (const GUID* iid : {&IID_IKQMediaNode, &IID_IKQTimeSpan, &IID_IKQLock, &IID_IKQEditBrace, &IID_IPersistStream}) {
        ComPtr<IUnknown> face;
        EXPECT_EQ(nucleus->QueryInterface(*iid, face.put_void()), S_OK);
    }
    EXPECT_EQ(KQNodeInitialize(nucleus.get(), nullptr), S_OK);
    EXPECT_TRUE(OutputOf(nucleus.get()));
    ComPtr<IPersistStream> persist;
    nucleus->QueryInterface(IID_IPersistStream, persist.put_void());
    CLSID id{};
    EXPECT_EQ(persist->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_MEContainerDefault);

    ComPtr<IUnknown> other;
    EXPECT_EQ(KQCoCreateInstance(CLSID_MEContainerDefault, IID_IUnknown, other.put_void()), S_OK);
    EXPECT_EQ(KQIsSameObject(other.get(), nucleus.get()), S_FALSE);
}

TEST_F(MEDefaultClass, ANucleusWindowIsItsRenderingTime)
{
    ComPtr<IMEContainer> nucleus;
    ASSERT_EQ(MEOperCreateInstance(IID_IMEContainer, nucleus.put_void()), S_OK);
    CGraphNode* child = TimedNode("child", nullptr, 2, 6);
    ASSERT_EQ(nucleus->InsertLayer(0), S_OK);
    ASSERT_EQ(nucleus->InsertNode(0, 0, Unknown(child)), S_OK);
    ComPtr<IMFTimeWindow> window;
    ASSERT_EQ(nucleus->QueryInterface(IID_IMFTimeWindow, window.put_void()), S_OK);
    tagKQTIMESPAN set = CKQTimeSpan(0.0, 100.0);
    EXPECT_EQ(window->SetWindowSpan(&set), S_FALSE);
    ComPtr<IKQTimeSpan> time;
    nucleus->QueryInterface(IID_IKQTimeSpan, time.put_void());
    EXPECT_EQ(time->SetDuration(50.0), S_FALSE);
    tagKQTIMESPAN got{};
    EXPECT_EQ(window->GetWindowSpan(&got), S_OK);
    EXPECT_EQ(CKQTimeSpan(got), CKQTimeSpan(0.0, 6.0));
    double duration = 0;
    time->GetDuration(&duration);
    EXPECT_EQ(duration, 6.0);
    nucleus.reset();
    child->Release();
}

TEST_F(MEDefaultClass, NucleusChunkRoundTrips)
{
    ComPtr<IKQTimeSpan> nucleus;
    ASSERT_EQ(MEOperCreateInstance(IID_IKQTimeSpan, nucleus.put_void()), S_OK);
    nucleus->SetStart(4.0);
    const std::vector<BYTE> bytes = Bytes(Saved(nucleus.get()).get());
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "UNRT");
    EXPECT_EQ(Le32(bytes, 8), 36u);
    ComPtr<IKQTimeSpan> loaded;
    ASSERT_EQ(MEOperCreateInstance(IID_IKQTimeSpan, loaded.put_void()), S_OK);
    ComPtr<IPersistStream> persist;
    loaded->QueryInterface(IID_IPersistStream, persist.put_void());
    EXPECT_EQ(persist->Load(StreamOf(bytes).get()), S_OK);
    double start = 0;
    loaded->GetStart(&start);
    EXPECT_EQ(start, 4.0);
    std::vector<BYTE> wrong = bytes;
    wrong[12] = 'X'; // the inner chunk's id
    EXPECT_EQ(persist->Load(StreamOf(wrong).get()), STG_E_INVALIDHEADER);
}

} // namespace
} // namespace me_test
