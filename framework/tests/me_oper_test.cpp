/*
 * Drives media-engine operators through their COM faces and checks result codes, times and the
 * order in which graph nodes are reached. The fixtures build on one another: a bare operator, then
 * one with nodes or stacks in its layers, and apart from these a timeline of a track and two
 * clips, over which a render cache is put. Requests run from an output port down to the nodes and
 * are moved into inner time on the way; dirty notifications climb to a sink and are moved outward.
 * Nodes write to a log that tests drain before the step they judge.
 */
#include "me_oper_support.h"

#include <pendra/interactive_cache.h>
#include <pendra/render_controller.h>

#include <corbel/cpm.h>
#include <corbel/time_manager.h>
#include <framework_host/framework_host.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <tovaline_testing/com_doubles.h>

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <functional>
#include <type_traits>
#include <thread>
#include <string>

namespace me_test {
namespace {

// Base of the operator tests: one bare CTestOper, made after the module is registered and released
// before the registry is taken down. Fixtures that derive from it must keep that nesting by
// calling its SetUp first and its TearDown last.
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
    // IMEContainer is the fixed route from the operator to IUnknown, as the class has several COM
    // bases.
    IUnknown* Self() { return static_cast<IMEContainer*>(oper); }
    // Copies the plain struct into CKQTimeSpan so that tests can compare windows with == and have
    // them printed by the test framework.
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

// A new operator is empty, zero seconds long at time 0 and not dirty for saving, and yet its first
// rebuild is already pending.
TEST_F(MEOperTest, NewOperatorHasOneOutputNoLayersAndFreshState)
{
    // Out values start at numbers the call has to overwrite, so a call that succeeds without
    // writing is caught. The same is done with counts of 9 further down.
    ULONG layers = 7;
    EXPECT_EQ(oper->GetNumLayers(&layers), S_OK);
    EXPECT_EQ(layers, 0u);
    // The stamp starts at 1, and the wrap-around test below shows that it also returns to 1 and
    // not to 0.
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
    // Preset to a real id, so that the GUID_NULL below must have come from GetInfo.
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

    // Enumerating inputs succeeds with an empty list, so Next gives S_FALSE; enumerating outputs
    // gives the one port that FindMediaPort found by name.
    for (ULONG flags : {KQENUM_INPUTS, KQENUM_OUTPUTS}) {
        ComPtr<IEnumUnknown> ports;
        ASSERT_EQ(oper->EnumMediaPorts(flags, IID_IKQRequestData, ports.put()), S_OK);
        IUnknown* got = nullptr;
        const HRESULT next = ports->Next(1, &got, nullptr);
        EXPECT_EQ(next, flags == KQENUM_OUTPUTS ? S_OK : S_FALSE);
        if (got) {
            EXPECT_EQ(KQIsSameObject(got, port.get()), S_OK);
            // Next hands out a counted reference, which has to be returned by hand as `got` is a
            // raw pointer.
            got->Release();
        }
    }
    ComPtr<IUnknown> content;
    // Content exists between an attach event and a deactivation; outside that time asking for it
    // is unexpected, not merely empty.
    EXPECT_EQ(oper->GetContent(IID_IUnknown, content.put_void()), E_UNEXPECTED);
    EXPECT_FALSE(content);
}

TEST_F(MEOperTest, InfoCutsTheNameTo39Characters)
{
    const std::wstring name(50, L'n');
    oper->SetName(name.c_str());
    tagKQMEDIANODEINFO info{};
    ASSERT_EQ(oper->GetInfo(&info), S_OK);
    // Building a string from szName reads up to the terminator, so this also proves that the
    // shortened name is terminated.
    EXPECT_EQ(std::wstring(info.szName), name.substr(0, 39));
}

// Outer time is inner time minus the window's start plus the operator's start. With start 2.5 and
// a window from 0, 1.0 becomes 3.5; with a window from 2.0 it becomes 1.0 - 2.0 + 2.5 = 1.5.
// OuterToInner reverses this.
TEST_F(MEOperTest, StartAndWindowTranslateTime)
{
    EXPECT_EQ(oper->SetStart(2.5), S_OK);
    // Setting the value already held is reported as S_FALSE, which lets a caller see that nothing
    // changed.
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
    // The start stays 2.0, so a duration of 10 puts the stop at 12.0.
    EXPECT_EQ(Window(), CKQTimeSpan(2.0, 12.0));
}

TEST_F(MEOperTest, ANewWindowInvalidatesTheOperatorAndTheSameOneDoesNothing)
{
    ASSERT_EQ(oper->InsertLayer(0), S_OK);
    // A new operator has a rebuild pending, so it is done first; otherwise the checks for a
    // pending rebuild below would prove nothing.
    ASSERT_EQ(oper->Rebuild(), S_OK);
    ASSERT_FALSE(oper->IsRebuildPending());
    const LONG changes = oper->GetChangeCounter();
    tagKQTIMESPAN same = CKQTimeSpan(0.0, 0.0);
    // The window is still the initial [0, 0), so this call must leave the pending flag and the
    // change counter alone.
    EXPECT_EQ(oper->SetWindowSpan(&same), S_FALSE);
    EXPECT_FALSE(oper->IsRebuildPending());
    EXPECT_EQ(oper->GetChangeCounter(), changes);

    tagKQTIMESPAN window = CKQTimeSpan(0.0, 8.0);
    EXPECT_EQ(oper->SetWindowSpan(&window), S_OK);
    EXPECT_TRUE(oper->IsRebuildPending());
    EXPECT_EQ(oper->GetChangeCounter(), changes + 1);
    // The stamp is still the current one, yet synchronisation is needed: an invalidation counts at
    // once, while the stamp moves when the rebuild runs.
    EXPECT_EQ(oper->NeedSynchronization(oper->GetRebuildStamp()), S_OK);
    EXPECT_TRUE(oper->GetDirtySpan().Contains(CKQTimeSpan(0.0, 8.0)));
}

TEST_F(MEOperTest, MaskModesCombineWithTheCurrentMask)
{
    CGraphNode* node = TimedNode("n", nullptr, 0, 10);
    ASSERT_EQ(oper->InsertLayer(0), S_OK);
    ASSERT_EQ(oper->InsertNode(0, 0, Unknown(node)), S_OK);
    // A mode with its operand [start, stop) and the pieces the mask must consist of afterwards; an
    // empty list stands for an empty mask.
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
    // SetNodeMask has two forms, one taking a single span and one taking a count and an array of
    // start and stop pairs. Both run through the same table and must agree.
    for (bool arrayForm : {false, true}) {
        for (const Case& c : cases) {
            tagKQTIMESPAN base = CKQTimeSpan(2.0, 6.0);
            // Puts [2, 6) back before each case, since a case leaves its own result in the node's
            // mask.
            ASSERT_EQ(oper->SetNodeMask(Unknown(node), TMM_REPLACE, &base), S_OK);
            tagKQTIMESPAN span = CKQTimeSpan(c.start, c.stop);
            const double pairs[] = {c.start, c.stop};
            EXPECT_EQ(arrayForm ? oper->SetNodeMask(Unknown(node), c.mode, 1, pairs)
                                : oper->SetNodeMask(Unknown(node), c.mode, &span),
                      S_OK);
            // Built by union, so a mask in two parts can be expressed: subtracting [3, 4) from [2,
            // 6) leaves [2, 3) and [4, 6). For the clear case nothing is added and the region
            // stays empty.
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
    // Lies outside the modes of the table above, so both forms must refuse it before they touch
    // the mask.
    const auto five = static_cast<tagTIMEMASKMODE>(5);
    EXPECT_EQ(oper->SetNodeMask(Unknown(node), five, &base), E_INVALIDARG);
    EXPECT_EQ(oper->SetNodeMask(Unknown(node), five, 1, pairs), E_INVALIDARG);
    EXPECT_EQ(oper->SetNodeMask(Unknown(node), TMM_REPLACE, nullptr), E_POINTER);
    EXPECT_EQ(oper->SetNodeMask(Unknown(node), TMM_REPLACE, 1, nullptr), E_POINTER);
    EXPECT_EQ(oper->SetNodeMask(nullptr, TMM_REPLACE, &base), E_POINTER);
    // A node the operator does not hold gives E_FAIL, which keeps it apart from a null pointer
    // (E_POINTER) and from a bad mode (E_INVALIDARG).
    EXPECT_EQ(oper->SetNodeMask(Unknown(stranger), TMM_REPLACE, &base), E_FAIL);
    EXPECT_EQ(oper->SetNodeMask(Unknown(stranger), TMM_REPLACE, 1, pairs), E_FAIL);
    // Read after the whole series of refused calls: the mask is still the one set at the
    // beginning.
    EXPECT_EQ(MaskOf(Unknown(node)), CKQTimeRegn(CKQTimeSpan(2.0, 6.0)));
    // The clear mode needs no span.
    EXPECT_EQ(oper->SetNodeMask(Unknown(node), TMM_CLEAR, nullptr), S_OK);
    EXPECT_TRUE(MaskOf(Unknown(node)).IsEmpty());
    node->Release();
    stranger->Release();
}

TEST_F(MEOperTest, StructureCallsCheckTheirArguments)
{
    // Made with one input so that the feeder calls below have an input port to ask about.
    CGraphNode* node = TimedNode("n", nullptr, 0, 10, 1);
    ULONG count = 0;
    // The operator has no layer yet, so even index 0 is out of range.
    EXPECT_EQ(oper->GetNumNodes(0, &count), E_INVALIDARG);
    ASSERT_EQ(oper->InsertLayer(0), S_OK);
    EXPECT_EQ(oper->GetNumNodes(0, nullptr), E_POINTER);
    // The layer is empty and takes a node at index 0; index 1 would leave a gap.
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
    // A feeder belongs to an input, so an output port is refused as an argument.
    EXPECT_EQ(oper->GetFeeder(Out(node), &feeder), E_INVALIDARG);
    EXPECT_EQ(oper->GetFeeder(In(node), nullptr), E_POINTER);
    // An input that nothing feeds is not an error: the call succeeds and pOutput is null.
    EXPECT_EQ(oper->GetFeeder(In(node), &feeder), S_OK);
    EXPECT_EQ(feeder.pOutput, nullptr);
    // Ports are fixed for an operator: creating and deleting them is not offered, and neither is a
    // size estimate for saving.
    EXPECT_EQ(oper->CreateMediaPort(L"x", 0, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(oper->DeleteMediaPort(L"x"), E_NOTIMPL);
    ULARGE_INTEGER size{};
    EXPECT_EQ(oper->GetSizeMax(&size), E_NOTIMPL);
    got.reset();
    node->Release();
}

// A node has one owner at a time. The second operator's insertion fails, its layer stays empty,
// and the node still names the first operator as its owner.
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
    // COM objects are compared by identity, because two faces of one object may have different
    // addresses.
    EXPECT_EQ(KQIsSameObject(owner.get(), static_cast<IMEContainer*>(other)), S_OK);
    owner.reset();
    other->Release();
    node->Release();
}

// The chunk is a 12-byte header of id, version and payload size, followed by 24 bytes of payload:
// the start at offset 12 and the window's two ends. That gives 12 + 24 = 36.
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
    // Copied rather than read through a cast pointer, since offset 12 is not aligned for a double.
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
    // A freshly loaded operator matches its stream, so it does not ask to be saved.
    EXPECT_EQ(loaded->IsDirty(), S_FALSE);
    loaded->Release();
}

TEST_F(MEOperTest, BadStreamsFailAndLeaveTheOperatorAsItWas)
{
    ASSERT_EQ(oper->SetStart(1.25), S_OK);
    const std::vector<BYTE> good = Bytes(Saved(Self()).get());
    // Twenty bytes hold the header and the first payload value, the start. A loader that assigned
    // values while reading would thus have taken 1.25 before it ran out of data.
    std::vector<BYTE> truncated(good.begin(), good.begin() + 20);
    std::vector<BYTE> wrongId = good;
    wrongId[0] = 'X';
    std::vector<BYTE> shortChunk = good;
    // Byte 8 is the low byte of the payload size. The data is complete here, so the declared size
    // alone must make the load fail.
    shortChunk[8] = 8; // declares 8 bytes where the operator reads 24
    const std::vector<BYTE> inputs[] = {{}, truncated, wrongId, shortChunk};
    for (const auto& input : inputs) {
        CTestOper* target = new CTestOper;
        // Differs from the 1.25 in the streams, so a partly applied load would show in the check
        // below.
        target->SetStart(9.0);
        const HRESULT hr = target->Load(StreamOf(input).get());
        EXPECT_TRUE(FAILED(hr)) << input.size();
        // Callers can tell a bad stream by the facility alone: the failures have to be storage
        // errors, whichever of them it is.
        EXPECT_EQ(HRESULT_FACILITY(hr), FACILITY_STORAGE) << std::hex << hr;
        double start = 0;
        target->GetStart(&start);
        EXPECT_EQ(start, 9.0);
        target->Release();
    }
    EXPECT_EQ(oper->Load(nullptr), E_POINTER);
    EXPECT_EQ(oper->Save(nullptr, TRUE), E_POINTER);
}

// CloseBrace gives S_OK while a brace is still open after it, and S_FALSE when none is, including
// when none was open to begin with.
TEST_F(MEOperTest, BracesCountAndMergeModes)
{
    ULONG count = 9;
    EXPECT_EQ(oper->GetNumBraces(&count), S_FALSE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(oper->CloseBrace(), S_FALSE);
    EXPECT_EQ(oper->OpenBrace(1), S_OK);
    EXPECT_EQ(oper->OpenBrace(2), S_OK);
    // Modes are merged by OR: 1 and 2 give 3. They are not kept per brace, so after one close the
    // value is still 3, and it drops to 0 with the last close.
    EXPECT_EQ(oper->GetBraceModes(), 3u);
    EXPECT_EQ(oper->CloseBrace(), S_OK);
    EXPECT_EQ(oper->GetBraceModes(), 3u);
    EXPECT_EQ(oper->CloseBrace(), S_FALSE);
    EXPECT_EQ(oper->GetBraceModes(), 0u);
    // The return code already tells whether braces are open, so a null count pointer is allowed.
    EXPECT_EQ(oper->GetNumBraces(nullptr), S_FALSE);
    // KQGetEditBraceModes reads the same state through the face.
    oper->OpenBrace(4);
    EXPECT_EQ(KQGetEditBraceModes(Self()), 4u);
    oper->CloseBrace();
}

// A node can have one owner, so the clone cannot share the children and comes without layers.
// Name, start, window and output port are copied.
TEST_F(MEOperTest, CloneCopiesNameTimesAndPortButNoLayers)
{
    oper->SetName(L"tl");
    oper->SetStart(3.0);
    tagKQTIMESPAN window = CKQTimeSpan(1.0, 4.0);
    oper->SetWindowSpan(&window);
    CGraphNode* node = TimedNode("n", nullptr, 0, 10);
    ASSERT_EQ(oper->InsertLayer(0), S_OK);
    ASSERT_EQ(oper->InsertNode(0, 0, Unknown(node)), S_OK);

    // Clone returns an interface and not a CTestOper, so the rest of the test reaches the copy's
    // state by querying its faces.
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
    // The operator lacks this face, so no clone is handed out and the out pointer stays null.
    EXPECT_EQ(oper->Clone(IID_IEnumKQTimeSpans, reinterpret_cast<IUnknown**>(none.put())), E_NOINTERFACE);
    EXPECT_FALSE(none);
    EXPECT_EQ(oper->Clone(IID_IUnknown, nullptr), E_POINTER);
    node->Release();
}

// Attaching content passes the event on to the children once; deactivating sends one notification
// out of the output port. Repeating either has no further effect.
TEST_F(MEOperTest, ActivationAttachesOnceAndDeactivationTellsTheGraph)
{
    CGraphNode* child = TimedNode("child", nullptr, 0, 10);
    ASSERT_EQ(oper->InsertLayer(0), S_OK);
    ASSERT_EQ(oper->InsertNode(0, 0, Unknown(child)), S_OK);
    oper->SetStart(5.0);
    tagKQTIMESPAN window = CKQTimeSpan(0.0, 2.0);
    // The window gives a length of 2, which together with the start of 5 makes up the span
    // expected in the notification.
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
    // The second attach is absorbed by the operator: the child's event count has not moved.
    EXPECT_EQ(child->events, eventsAfterFirst);

    // Whatever the sink heard while the operator was being set up and attached is dropped, so the
    // count below belongs to the deactivation.
    sink->heard.clear();
    EXPECT_EQ(KQNodeActivate(Self(), false), S_OK);
    ASSERT_EQ(sink->heard.size(), 1u);
    EXPECT_EQ(sink->heard[0].idNotification, KQNOTIFY_MEDeactivated);
    // [start, start + duration), then moved into the parent's time.
    EXPECT_EQ(CKQTimeSpan(sink->heard[0].tsSpan), CKQTimeSpan(10.0, 12.0));
    EXPECT_EQ(oper->GetContent(IID_IUnknown, attached.put_void()), E_UNEXPECTED);
    // Deactivating an inactive operator succeeds, but the sink hears nothing new.
    EXPECT_EQ(KQNodeActivate(Self(), false), S_OK);
    EXPECT_EQ(sink->heard.size(), 1u);
    sink->Release();
    child->Release();
}

// ---- the default container class ----

using MEDefaultClass = RegisteredModule;

// The default container can be made directly by MEOperCreateInstance or by class id through the
// registration done in SetUp. The second way yields a separate object, so KQIsSameObject answers
// S_FALSE.
TEST_F(MEDefaultClass, TheModuleServesTheDefaultContainerClass)
{
    ComPtr<IMEContainer> nucleus;
    ASSERT_EQ(MEOperCreateInstance(IID_IMEContainer, nucleus.put_void()), S_OK);
    // The faces that a parent or a stream relies on have to be reachable from the container face.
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

// The window of the default container follows from its children and cannot be set. Setting it or
// the duration is not an error but answers S_FALSE and changes nothing.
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
    // Rendering time runs from 0 to the child's end: a child over [2, 6) gives [0, 6), not [2, 6).
    EXPECT_EQ(CKQTimeSpan(got), CKQTimeSpan(0.0, 6.0));
    double duration = 0;
    time->GetDuration(&duration);
    EXPECT_EQ(duration, 6.0);
    nucleus.reset();
    child->Release();
}

// The container wraps the operator's own 36-byte chunk in a second 12-byte header, which gives 48
// bytes in all and a declared payload of 36.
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
    // The outer header stays valid, so the error has to come from reading the nested chunk.
    std::vector<BYTE> wrong = bytes;
    wrong[12] = 'X'; // the inner chunk's id
    EXPECT_EQ(persist->Load(StreamOf(wrong).get()), STG_E_INVALIDHEADER);
}


// ---- graph flow ----

// An operator whose layer 0 holds A [0, 10) and B [10, 20), each answering
// requests with a result that names it; a sink hears its output.
class MEFlowTest : public MEOperTest {
protected:
    // Synchronises once and empties the log at the end, so that a test starts with paths already
    // built, no dirty span and no recorded requests.
    void SetUp() override
    {
        MEOperTest::SetUp();
        a = TimedNode("A", &log, 0, 10);
        b = TimedNode("B", &log, 10, 20);
        AnswerWithSpans(a, "A");
        AnswerWithSpans(b, "B");
        ASSERT_EQ(oper->InsertLayer(0), S_OK);
        ASSERT_EQ(oper->InsertNode(0, 0, Unknown(a)), S_OK);
        ASSERT_EQ(oper->InsertNode(0, 1, Unknown(b)), S_OK);
        // The sink gets no log of its own; tests look at its `heard` list instead.
        sink = AttachSink(Self(), nullptr);
        ASSERT_EQ(oper->Synchronize(), S_OK);
        log.Take();
    }
    void TearDown() override
    {
        // Outside in: the sink lets go of the output, the operator gives up its nodes, and then
        // the test's own references to them are dropped.
        sink->Release();
        oper->RemoveAllLayers();
        a->Release();
        b->Release();
        MEOperTest::TearDown();
    }
    HRESULT Ask(tagKQGRAPHPARAM& param, tagKQGRAPHDATA& data)
    {
        // Asks through the output port, as a node further down the graph would, and not by calling
        // the operator directly.
        return OutputOf(Self())->RequestData(nullptr, &param, &data);
    }

    CGraphNode* a = nullptr;
    CGraphNode* b = nullptr;
    CGraphNode* sink = nullptr;
};

// One notification is seen in two time scales. With a start of 10 the child's [1, 2) leaves the
// operator as [11, 12), while the operator's own dirty span, which is used for rebuilding, keeps
// [1, 2).
TEST_F(MEFlowTest, ADirtyChildLeavesInOuterTimeAndIsRecordedInInnerTime)
{
    oper->SetStart(10.0);
    // Drops what the sink may have heard from the change of start, so that one entry remains to be
    // counted.
    sink->heard.clear();
    EXPECT_EQ(SendDirty(a, 1, 2), S_OK);
    ASSERT_EQ(sink->heard.size(), 1u);
    EXPECT_EQ(sink->heard[0].idNotification, KQNOTIFY_DIRTY);
    EXPECT_EQ(CKQTimeSpan(sink->heard[0].tsSpan), CKQTimeSpan(11.0, 12.0));
    EXPECT_TRUE(oper->GetDirtySpan().Contains(CKQTimeSpan(1.0, 2.0)));
    EXPECT_TRUE(oper->IsRebuildPending());

    // The alias trackers' own notifications are neither recorded nor passed on.
    ASSERT_EQ(oper->Synchronize(), S_OK);
    sink->heard.clear();
    tagKQGRAPHNOTIFICATION tracker{};
    KQGraphNotifyDirtyInit(&tracker, CKQTimeSpan(3.0, 4.0), 3);
    // Marks the notification as coming from an alias tracker, which is the one thing that sets it
    // apart from the dirty notification sent above.
    tracker.idDataType = KQNOTIFYSOURCE_AliasTracker;
    EXPECT_EQ(oper->Notify(nullptr, &tracker), S_OK);
    EXPECT_TRUE(sink->heard.empty());
    EXPECT_TRUE(oper->GetDirtySpan().IsEmpty());
    EXPECT_EQ(oper->Notify(nullptr, nullptr), E_POINTER);
}

// While the brace is open the notifications are held back and merged into one span that encloses
// them: [1, 2) and [4, 5) leave as [1, 5), with the gap between them included.
TEST_F(MEFlowTest, ABlockingBraceMergesDirtyNotificationsUntilItCloses)
{
    sink->heard.clear();
    ASSERT_EQ(oper->OpenBrace(1), S_OK);
    SendDirty(a, 1, 2);
    SendDirty(a, 4, 5);
    EXPECT_TRUE(sink->heard.empty());
    // This is the last open brace, so closing it both gives S_FALSE and sends the merged
    // notification.
    EXPECT_EQ(oper->CloseBrace(), S_FALSE);
    ASSERT_EQ(sink->heard.size(), 1u);
    EXPECT_EQ(CKQTimeSpan(sink->heard[0].tsSpan), CKQTimeSpan(1.0, 5.0));
    // A close with nothing open must not send the merged span a second time.
    EXPECT_EQ(oper->CloseBrace(), S_FALSE);
    EXPECT_EQ(sink->heard.size(), 1u);
}

TEST_F(MEFlowTest, BracesOfBlockingModesRefuseRequests)
{
    // Modes 1, 2 and the top bit turn requests away as busy. Mode 4 lets them through, which the
    // cache tests below depend on when they render inside a brace.
    for (ULONG mode : {1u, 2u, 0x80000000u, 4u}) {
        ASSERT_EQ(oper->OpenBrace(mode), S_OK);
        tagKQGRAPHPARAM param = Request(12, 13, GUID_NULL);
        tagKQGRAPHDATA data = Data();
        EXPECT_EQ(Ask(param, data), mode == 4 ? S_OK : KQ_E_GRAPH_BUSY) << mode;
        // With mode 4 the request yields a result, whose reference belongs to the caller.
        if (data.pUnkResult)
            data.pUnkResult->Release();
        oper->CloseBrace();
    }
}

TEST_F(MEFlowTest, InvalidationMarksTheLayerAndCountsTheChange)
{
    const LONG changes = oper->GetChangeCounter();
    EXPECT_EQ(oper->Invalidate(0, nullptr), S_OK);
    EXPECT_EQ(oper->GetChangeCounter(), changes + 1);
    // A null span stands for all time, which is tested here with a range far wider than the
    // children's 20 seconds.
    EXPECT_TRUE(oper->GetDirtySpan().Contains(CKQTimeSpan(-1e9, 1e9)));
    // The operator has layer 0 alone, so layer 1 is refused; an operator without layers refuses
    // layer 0 as well.
    EXPECT_EQ(oper->Invalidate(1, nullptr), E_INVALIDARG);
    CTestOper* empty = new CTestOper;
    EXPECT_EQ(empty->Invalidate(0, nullptr), E_INVALIDARG);
    empty->Release();
}

// The stamp is how others notice that the paths have changed, so a rebuild with nothing to do must
// leave it alone, however often it is called.
TEST_F(MEFlowTest, TheRebuildStampMovesOnlyWhenARebuildDidWork)
{
    const ULONG stamp = oper->GetRebuildStamp();
    EXPECT_EQ(oper->Rebuild(), S_OK);
    EXPECT_EQ(oper->Rebuild(), S_OK);
    EXPECT_EQ(oper->GetRebuildStamp(), stamp);
    // Put at the highest value, so that the next rebuild that does work has to wrap. The stamp
    // then becomes 1, skipping 0.
    oper->SetRebuildStampForTest(0xFFFFFFFFu);
    tagKQTIMESPAN span = CKQTimeSpan(0.0, 5.0);
    oper->Invalidate(0, &span);
    EXPECT_EQ(oper->NeedSynchronization(0xFFFFFFFFu), S_OK);
    EXPECT_EQ(oper->Rebuild(), S_OK);
    EXPECT_EQ(oper->GetRebuildStamp(), 1u);
    // A holder of the new stamp is up to date once the rebuild is done.
    EXPECT_EQ(oper->NeedSynchronization(1), S_FALSE);
}

// The operator starts at 100, so 112 is 12 in inner time, where B is visible. B gets [12, 13): the
// operator removes its own offset but not the node's start of 10.
TEST_F(MEFlowTest, APlainRequestReachesTheChildVisibleAtItsTime)
{
    oper->SetStart(100.0);
    tagKQGRAPHPARAM param = Request(112, 113, GUID_NULL);
    tagKQGRAPHDATA data = Data();
    ASSERT_EQ(Ask(param, data), S_OK);
    ASSERT_NE(data.pUnkResult, nullptr);
    EXPECT_EQ(CSpanResult::Of(data.pUnkResult)->names, std::vector<std::string>{"B"});
    EXPECT_EQ(CSpanResult::Of(data.pUnkResult)->spans[0], CKQTimeSpan(12.0, 13.0));
    data.pUnkResult->Release();
    EXPECT_EQ(log.Take(), std::vector<std::string>{"B"});

    // Time no child covers: nothing is asked.
    param = Request(150, 151, GUID_NULL);
    data = Data();
    EXPECT_EQ(Ask(param, data), S_FALSE);
    EXPECT_EQ(data.pUnkResult, nullptr);
    EXPECT_TRUE(log.Take().empty());
}

// The span crosses the border between the children at 10, so it is split there: A answers for [5,
// 10), B for [10, 15), and the two results are joined in time order.
TEST_F(MEFlowTest, AnObjectRequestJoinsTheResultsOfConsecutivePaths)
{
    tagKQGRAPHPARAM param = Request(5, 15);
    tagKQGRAPHDATA data = Data();
    ASSERT_EQ(Ask(param, data), S_OK);
    auto* joined = CSpanResult::Of(data.pUnkResult);
    EXPECT_EQ(joined->names, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(joined->spans, (std::vector<CKQTimeSpan>{CKQTimeSpan(5.0, 10.0), CKQTimeSpan(10.0, 15.0)}));
    data.pUnkResult->Release();

    // Now A's result denies the concatenation face. The request fails as a whole and hands out
    // nothing, not even A's part.
    AnswerWithSpans(a, "A", false);
    param = Request(5, 15);
    data = Data();
    EXPECT_EQ(Ask(param, data), E_NOINTERFACE);
    EXPECT_EQ(data.pUnkResult, nullptr);
}

// A non-zero abort value is noticed before a child is asked, for object, expression and plain
// requests alike; the empty log shows it.
TEST_F(MEFlowTest, RequestsWithTheInterruptFlagSetAreRefused)
{
    LONG abort = 1;
    for (const GUID* kind : {&KQREQUEST_Object, &KQREQUEST_Expression, &GUID_NULL}) {
        tagKQGRAPHPARAM param = Request(1, 2, *kind);
        param.plAbort = &abort;
        tagKQGRAPHDATA data = Data();
        EXPECT_EQ(Ask(param, data), KQ_E_GRAPH_INTERRUPTED);
        EXPECT_EQ(data.pUnkResult, nullptr);
    }
    EXPECT_TRUE(log.Take().empty());
    tagKQGRAPHDATA data = Data();
    EXPECT_EQ(oper->RequestData(nullptr, nullptr, &data), E_POINTER);
}

// Without A there is a gap before B. The request [105, 115) is [5, 15) in inner time, and the
// first path begins at 10. The operator answers S_FALSE and shortens the caller's span to [105,
// 110), which tells how far the empty part reaches.
TEST_F(MEFlowTest, AnExpressionRequestBeforeTheFirstPathIsCutWhereItStarts)
{
    oper->RemoveNode(Unknown(a));
    oper->SetStart(100.0);
    tagKQGRAPHPARAM param = Request(105, 115, KQREQUEST_Expression);
    tagKQGRAPHDATA data = Data();
    EXPECT_EQ(Ask(param, data), S_FALSE);
    EXPECT_EQ(CKQTimeSpan(param.tsSpan), CKQTimeSpan(105.0, 110.0));
    EXPECT_TRUE(log.Take().empty());

    param = Request(112, 113, KQREQUEST_Expression);
    data = Data();
    EXPECT_EQ(Ask(param, data), S_OK);
    // A span that lies inside one path comes back as it was sent, in outer time, although the
    // operator worked on it in inner time.
    EXPECT_EQ(CKQTimeSpan(param.tsSpan), CKQTimeSpan(112.0, 113.0));
    if (data.pUnkResult)
        data.pUnkResult->Release();
}

// The operator answers this kind itself and returns its own identity with a reference that the
// caller releases.
TEST_F(MEFlowTest, AnIdentityRequestAnswersTheOperator)
{
    tagKQGRAPHPARAM param = Request(0, 1, KQREQUEST_SELF);
    tagKQGRAPHDATA data = Data();
    ASSERT_EQ(Ask(param, data), S_OK);
    EXPECT_EQ(KQIsSameObject(data.pUnkResult, Self()), S_OK);
    data.pUnkResult->Release();
}

TEST_F(MEFlowTest, AnInvalidateRequestRecordsItsSpanInInnerTime)
{
    oper->SetStart(100.0);
    tagKQGRAPHPARAM param = Request(103, 104, KQREQUEST_MEInvalidate);
    tagKQGRAPHDATA data = Data();
    // The result code does not matter here; the test looks at the dirty span that the request
    // leaves behind.
    Ask(param, data);
    if (data.pUnkResult)
        data.pUnkResult->Release();
    EXPECT_TRUE(oper->GetDirtySpan().Contains(CKQTimeSpan(3.0, 4.0)));
    // Checks the other reading too: had the span been recorded untranslated, it would stand at
    // [103, 104).
    EXPECT_FALSE(oper->GetDirtySpan().Contains(CKQTimeSpan(103.0, 104.0)));
}

// The feeder connects an output in layer 0 to an input in layer 1. Synchronising the operator then
// tells that input which content its source delivers, and leaves no dirty span behind.
TEST_F(MEFlowTest, SynchronisationCarriesAnOutputsContentToTheInputItFeeds)
{
    // Both nodes keep their own aliases.
    CGraphNode* source = CGraphNode::Create("S", &log, 0, 1);
    CGraphNode* upper = CGraphNode::Create("U", &log, 1, 1);
    upper->duration = 20.0;
    CTestOper* host = new CTestOper;
    ASSERT_EQ(host->InsertLayer(0), S_OK);
    ASSERT_EQ(host->InsertLayer(1), S_OK);
    ASSERT_EQ(host->InsertNode(0, 0, Unknown(source)), S_OK);
    ASSERT_EQ(host->InsertNode(1, 0, Unknown(upper)), S_OK);
    // Names the source's output and the feeding mode. The mode is read back at the end to show
    // that synchronisation keeps it.
    tagMEFEEDERINFO feeder{Out(source), MEFM_CONSUME};
    ASSERT_EQ(host->SetFeeder(In(upper), &feeder), S_OK);
    EXPECT_EQ(host->Synchronize(), S_OK);
    EXPECT_EQ(upper->InputContent(), source->content);
    EXPECT_TRUE(host->GetDirtySpan().IsEmpty());
    tagMEFEEDERINFO read{};
    ASSERT_EQ(host->GetFeeder(In(upper), &read), S_OK);
    EXPECT_EQ(read.mode, MEFM_CONSUME);
    host->Release();
    source->Release();
    upper->Release();
}

// Callers can go through the enumerator without a null check: an operator without children still
// returns one, with no aliases in it.
TEST_F(MEFlowTest, OutputAliasesOfAnOperatorWithoutChildrenAreEmpty)
{
    CTestOper* empty = new CTestOper;
    IKQEnumGraphDataAliases* aliases = nullptr;
    ASSERT_EQ(empty->GetOutputAliases(nullptr, 0, 10, &aliases), S_OK);
    ASSERT_NE(aliases, nullptr);
    EXPECT_EQ(CKQEnumDataAliases::ArrayOf(aliases).GetNumAliases(), 0u);
    aliases->Release();
    empty->Release();

    // With children, the aliases cover what the children output, in outer time.
    a->withAliases = true;
    oper->SetStart(100.0);
    ASSERT_EQ(oper->GetOutputAliases(nullptr, 100, 105, &aliases), S_OK);
    const CKQDataAliasArray got = CKQEnumDataAliases::ArrayOf(aliases);
    ASSERT_GT(got.GetNumAliases(), 0u);
    // 102 lies inside the asked range, in the operator's outer time; in inner time it is 2, which
    // A covers.
    EXPECT_NE(got.FindAlias(102.0), ME_NOTFOUND);
    aliases->Release();
}

// Requests on one thread while another invalidates and rewires: every answer
// is whole (a result of the right child over the right span) or interrupted.
TEST_F(MEFlowTest, RequestsStayConsistentWhileAnotherThreadRewires)
{
    // Both variables are shared by the two threads: `stop` ends the requester's loop, and
    // `answers` shows the main thread that real results came through.
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::thread requester([&] {
        while (!stop) {
            tagKQGRAPHPARAM param = Request(12, 13, GUID_NULL);
            tagKQGRAPHDATA data = Data();
            const HRESULT hr = Ask(param, data);
            if (hr == S_OK) {
                ASSERT_NE(data.pUnkResult, nullptr);
                EXPECT_EQ(CSpanResult::Of(data.pUnkResult)->spans[0], CKQTimeSpan(12.0, 13.0));
                EXPECT_EQ(CSpanResult::Of(data.pUnkResult)->names[0], "B");
                ++answers;
            } else {
                // While B is out of the layer, time 12 is empty and S_FALSE is right. Interruption
                // is right too, as a rewiring may cut into a running request.
                EXPECT_TRUE(hr == KQ_E_GRAPH_INTERRUPTED || hr == S_FALSE) << std::hex << hr;
            }
            if (data.pUnkResult)
                data.pUnkResult->Release();
        }
    });
    // Odd rounds take B out and even rounds put it in. Round 0 finds B still in its layer, so the
    // results of these calls are not checked.
    for (int i = 0; i < 200; ++i) {
        tagKQTIMESPAN span = CKQTimeSpan(0.0, 20.0);
        oper->Invalidate(0, &span);
        if (i % 2) {
            oper->RemoveNode(Unknown(b));
        } else {
            oper->InsertNode(0, 1, Unknown(b));
        }
        SendDirty(a, 1, 2);
    }
    // Round 199 is odd and leaves B out. It has to go back in, or the wait below could go on for
    // ever.
    oper->InsertNode(0, 1, Unknown(b));
    // Waits for at least one complete answer; otherwise the test could pass without a single
    // result having been compared.
    while (answers == 0)
        std::this_thread::yield();
    stop = true;
    requester.join();
    log.Take();
}

// ---- effect and filter stacks ----

// An operator whose layer 0 holds the content C [0, 10); the stacks stand
// from layer 1 up.
class MEStackTest : public MEOperTest {
protected:
    void SetUp() override
    {
        MEOperTest::SetUp();
        content = TimedNode("C", &log, 0, 10);
        AnswerWithSpans(content, "C");
        ASSERT_EQ(oper->InsertLayer(0), S_OK);
        ASSERT_EQ(oper->InsertNode(0, 0, Unknown(content)), S_OK);
        // The two stacks share the operator and the base layer, so a test works with one of them.
        // SetBaseLayer(1) keeps both off the content in layer 0.
        for (MEEffectStack* stack : {static_cast<MEEffectStack*>(&effects), static_cast<MEEffectStack*>(&filters)}) {
            ASSERT_EQ(stack->SetContainer(Self()), S_OK);
            stack->SetBaseLayer(1);
        }
    }
    void TearDown() override
    {
        // The operator gives up the effects before the test drops its own references to them.
        oper->RemoveAllLayers();
        for (CGraphNode* node : nodes)
            node->Release();
        content->Release();
        MEOperTest::TearDown();
    }
    // With pullUpstream set, the node hands a request on to its input, so the log shows the chain
    // it runs through. The fixture owns the node and releases it in TearDown.
    CGraphNode* Effect(const char* name, ULONG inputs = 1)
    {
        CGraphNode* node = TimedNode(name, &log, 0, 10, inputs);
        node->pullUpstream = true;
        nodes.push_back(node);
        return node;
    }
    // The names of the nodes of each container layer, bottom up.
    std::vector<std::vector<IUnknown*>> Layers()
    {
        std::vector<std::vector<IUnknown*>> layers;
        ULONG count = 0;
        oper->GetNumLayers(&count);
        for (ULONG l = 0; l < count; ++l) {
            ULONG n = 0;
            oper->GetNumNodes(l, &n);
            layers.emplace_back();
            for (ULONG i = 0; i < n; ++i) {
                ComPtr<IUnknown> node;
                oper->GetNode(l, i, IID_IUnknown, node.put());
                // Kept as a bare address for comparison; the ComPtr drops its reference at the end
                // of the round, while the fixture keeps the node alive.
                layers.back().push_back(node.get());
            }
        }
        return layers;
    }

    CGraphNode* content = nullptr;
    std::vector<CGraphNode*> nodes;
    MEEffectStack effects;
    MEFilterStack filters;
};

// The last argument asks for a layer of its own. Without it an effect joins the layer of the
// effect at that index, but the first effect gets a new layer either way, since the stack has none
// yet.
TEST_F(MEStackTest, EffectsJoinALayerOrTakeANewOne)
{
    CGraphNode* e = Effect("e");
    CGraphNode* f = Effect("f");
    CGraphNode* g = Effect("g");
    ASSERT_EQ(effects.InsertEffect(0, Unknown(e), false), S_OK);
    EXPECT_EQ(Layers(), (std::vector<std::vector<IUnknown*>>{{Unknown(content)}, {Unknown(e)}}));
    ASSERT_EQ(effects.InsertEffect(0, Unknown(f), false), S_OK);
    EXPECT_EQ(Layers(), (std::vector<std::vector<IUnknown*>>{{Unknown(content)}, {Unknown(f), Unknown(e)}}));
    // Goes in at the bottom of the stack and pushes the layer of f and e from container layer 1 to
    // 2.
    ASSERT_EQ(effects.InsertEffect(0, Unknown(g), true), S_OK);
    EXPECT_EQ(Layers(),
              (std::vector<std::vector<IUnknown*>>{{Unknown(content)}, {Unknown(g)}, {Unknown(f), Unknown(e)}}));
    // The stack counts its own layers, not the content's: 2 here, while the container holds 3.
    EXPECT_EQ(effects.GetNumLayers(), 2u);
    unsigned long count = 0;
    EXPECT_EQ(effects.GetNumEffects(&count), S_OK);
    EXPECT_EQ(count, 3u);

    // Numbering runs across the layers.
    ComPtr<IUnknown> third;
    // Counted from the bottom: g is 0, f is 1 and e is 2.
    EXPECT_EQ(effects.GetEffect(2, IID_IUnknown, third.put()), S_OK);
    EXPECT_EQ(third.get(), Unknown(e));
    third.reset();
    EXPECT_EQ(effects.GetEffect(3, IID_IUnknown, third.put()), E_INVALIDARG);

    // An index past the stack asks for a layer that is not there.
    CGraphNode* h = Effect("h");
    EXPECT_EQ(effects.InsertEffect(5, Unknown(h), false), E_INVALIDARG);
    EXPECT_EQ(effects.GetNumLayers(), 2u);
    // The refused insertion has left no empty layer behind in the container.
    EXPECT_EQ(Layers().size(), 3u);
}

TEST_F(MEStackTest, RemovingTheLastEffectOfALayerRemovesTheLayer)
{
    CGraphNode* e = Effect("e");
    CGraphNode* f = Effect("f");
    ASSERT_EQ(effects.InsertEffect(0, Unknown(e), false), S_OK);
    // Index 1 is just past the one effect present, so f gets a second layer although none was
    // asked for.
    ASSERT_EQ(effects.InsertEffect(1, Unknown(f), false), S_OK);
    ASSERT_EQ(effects.GetNumLayers(), 2u);
    const int events = e->events;
    EXPECT_EQ(effects.RemoveEffect(Unknown(e)), S_OK);
    EXPECT_EQ(effects.GetNumLayers(), 1u);
    // With e's layer gone, f moves down to container layer 1.
    EXPECT_EQ(Layers(), (std::vector<std::vector<IUnknown*>>{{Unknown(content)}, {Unknown(f)}}));
    EXPECT_EQ(e->events, events + 1); // deactivated
    // The effect is no longer in the stack; removing it again is reported as S_FALSE and not as an
    // error.
    EXPECT_EQ(effects.RemoveEffect(Unknown(e)), S_FALSE);
    // The content in layer 0 is not the stack's.
    EXPECT_EQ(effects.RemoveEffect(Unknown(content)), S_OK);
    // The call on the content succeeds, but layer 0 still holds its node.
    EXPECT_EQ(Layers()[0].size(), 1u);
    EXPECT_EQ(effects.RemoveEffect(nullptr), E_POINTER);
}

// The stack keeps no spans or feeders of its own: it passes them to the container, and so it needs
// one for these calls.
TEST_F(MEStackTest, SpansAndFeedersGoThroughTheContainer)
{
    CGraphNode* e = Effect("e");
    ASSERT_EQ(effects.InsertEffect(0, Unknown(e), false), S_OK);
    tagKQTIMESPAN span = CKQTimeSpan(2.0, 4.0);
    EXPECT_EQ(effects.SetEffectSpan(Unknown(e), &span), S_OK);
    tagKQTIMESPAN got{};
    EXPECT_EQ(effects.GetEffectSpan(Unknown(e), &got), S_OK);
    EXPECT_EQ(CKQTimeSpan(got), CKQTimeSpan(2.0, 4.0));

    ComPtr<IUnknown> feeder;
    // An input that is not fed yet gives S_FALSE. The input is chosen by its name.
    EXPECT_EQ(effects.GetEffectFeeder(Unknown(e), L"In", IID_IUnknown, feeder.put()), S_FALSE);
    EXPECT_EQ(effects.SetEffectFeeder(Unknown(e), L"In", Unknown(content)), S_OK);
    EXPECT_EQ(effects.GetEffectFeeder(Unknown(e), L"In", IID_IUnknown, feeder.put()), S_OK);
    // The feeder is set and read back as a node; the stack finds the output port to connect.
    EXPECT_EQ(KQIsSameObject(feeder.get(), Unknown(content)), S_OK);
    feeder.reset();
    EXPECT_EQ(effects.SetEffectFeeder(Unknown(e), L"In", nullptr), E_POINTER);
    // Has no output at all, so there is nothing that could feed the effect.
    CGraphNode* sourceless = CGraphNode::Create("none", nullptr, 0, 0);
    EXPECT_TRUE(FAILED(effects.SetEffectFeeder(Unknown(e), L"In", Unknown(sourceless))));
    sourceless->Release();
    EXPECT_EQ(effects.Invalidate(0, nullptr), E_NOTIMPL);

    // Before SetContainer the calls below fail with E_POINTER, and a null container is refused in
    // the same way.
    MEEffectStack unbound;
    unsigned long count = 0;
    EXPECT_EQ(unbound.GetNumEffects(&count), E_POINTER);
    EXPECT_EQ(unbound.InsertEffect(0, Unknown(e), false), E_POINTER);
    EXPECT_EQ(unbound.RemoveEffect(Unknown(e)), E_POINTER);
    EXPECT_EQ(unbound.GetEffectSpan(Unknown(e), &got), E_POINTER);
    EXPECT_EQ(unbound.SetContainer(nullptr), E_POINTER);
}

// Each filter takes the one below it as its source: F1 reads the content and F2 reads F1. The
// paths therefore show F2's output alone.
TEST_F(MEStackTest, FiltersChainAndOnlyTheTopOneIsVisible)
{
    CGraphNode* first = Effect("F1");
    CGraphNode* second = Effect("F2");
    ASSERT_EQ(filters.InsertEffect(0, Unknown(first), true), S_OK);
    ASSERT_EQ(filters.InsertEffect(1, Unknown(second), true), S_OK);
    ASSERT_EQ(oper->Rebuild(), S_OK);
    ASSERT_GT(oper->GetNumGraphPaths(), 0u);
    // The time line may be cut into several paths; the rule has to hold for each of them.
    for (ULONG p = 0; p < oper->GetNumGraphPaths(); ++p) {
        const MEPath& path = oper->GetGraphPath(p);
        ASSERT_EQ(path.GetNumOutputs(), 1u);
        EXPECT_EQ(KQIsSameObject(path.GetOutput(0, IID_IUnknown), Out(second)), S_OK);
    }
    // Building the stack and the paths has left entries in the log, which would come before the
    // request's own.
    log.Take();
    tagKQGRAPHPARAM param = Request(3, 4, GUID_NULL);
    tagKQGRAPHDATA data = Data();
    ASSERT_EQ(OutputOf(Self())->RequestData(nullptr, &param, &data), S_OK);
    // The request runs down the chain (what follows is the synchronisation telling the inputs).
    std::vector<std::string> reached = log.Take();
    // Cuts off the later entries. Were the log shorter than three, this would pad it with empty
    // strings, so the comparison fails cleanly instead of reading past the end.
    reached.resize(3);
    EXPECT_EQ(reached, (std::vector<std::string>{"F2", "F1", "C"}));
    if (data.pUnkResult)
        data.pUnkResult->Release();
}

// A filter without an input cannot take the layer below as its source. The insertion fails and is
// undone: the filter is gone, and so is the layer made for it.
TEST_F(MEStackTest, AFilterThatCannotBeFedIsTakenOutAgain)
{
    CGraphNode* inputless = Effect("X", 0);
    EXPECT_TRUE(FAILED(filters.InsertEffect(0, Unknown(inputless), true)));
    EXPECT_EQ(filters.GetNumLayers(), 0u);
    unsigned long count = 9;
    filters.GetNumEffects(&count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Layers().size(), 1u);
}

// ---- the timeline family ----

// A timeline with one track holding two clips over sources: S1 at [0, 10)
// and S2 at [10, 20) of the track.
class METimelineTest : public RegisteredModule {
protected:
    // Timeline and track are initialised before they are filled, as they refuse tracks and clips
    // until then. Clips get their source and start first, then go into the track, and the track
    // goes into the timeline.
    void SetUp() override
    {
        RegisteredModule::SetUp();
        timeline = new CTLOper;
        ASSERT_EQ(KQNodeInitialize(Unknown(timeline), nullptr), S_OK);
        track = new CTrackOper;
        ASSERT_EQ(KQNodeInitialize(Unknown(track), nullptr), S_OK);
        s1 = TimedNode("S1", &log, 0, 10);
        s2 = TimedNode("S2", &log, 0, 10);
        AnswerWithSpans(s1, "S1");
        AnswerWithSpans(s2, "S2");
        // Both sources run over [0, 10) in their own time; the clips' starts of 0 and 10 put them
        // one after the other on the track.
        clip1 = NewClip(s1, 0.0);
        clip2 = NewClip(s2, 10.0);
        ASSERT_EQ(Face<IMFTrack>(track)->InsertClip(0, Unknown(clip1)), S_OK);
        ASSERT_EQ(Face<IMFTrack>(track)->InsertClip(1, Unknown(clip2)), S_OK);
        ASSERT_EQ(Face<IMFTimeline>(timeline)->InsertTrack(0, Unknown(track)), S_OK);
        sink = AttachSink(Unknown(timeline), nullptr);
    }
    void TearDown() override
    {
        sink->Release();
        // Released from the outermost operator inwards, and the sources last. The list is typed as
        // MEOper* because the four operators are of different classes.
        for (MEOper* oper : std::initializer_list<MEOper*>{timeline, track, clip1, clip2})
            static_cast<IMEContainer*>(oper)->Release();
        s1->Release();
        s2->Release();
        RegisteredModule::TearDown();
    }
    // Hides the namespace's Unknown for graph nodes inside this fixture, which is why tests write
    // me_test::Unknown when they mean a node.
    static IUnknown* Unknown(MEOper* oper) { return static_cast<IMEContainer*>(oper); }
    // Queries an operator for the face T and returns it with its own reference.
    template <class T> static ComPtr<T> Face(MEOper* oper)
    {
        ComPtr<T> face;
        // Maps T to its interface id. A type that is not in this list is queried as IUnknown, so a
        // new face has to be added here before it is used.
        const GUID& iid = std::is_same_v<T, IMFTrack>          ? IID_IMFTrack
                          : std::is_same_v<T, IMFTimeline>     ? IID_IMFTimeline
                          : std::is_same_v<T, IMFFilterStack>  ? IID_IMFFilterStack
                          : std::is_same_v<T, IMFEffectStack>  ? IID_IMFEffectStack
                          : std::is_same_v<T, IMFClip>         ? IID_IMFClip
                          : std::is_same_v<T, IMFTimeWarp>     ? IID_IMFTimeWarp
                          : std::is_same_v<T, IPersistStream>  ? IID_IPersistStream
                                                               : IID_IUnknown;
        Unknown(oper)->QueryInterface(iid, face.put_void());
        return face;
    }
    CClipOper* NewClip(CGraphNode* source, double start)
    {
        auto* clip = new CClipOper;
        EXPECT_EQ(Face<IMFClip>(clip)->SetSource(me_test::Unknown(source)), S_OK);
        // The start comes after SetSource, which gives the clip a time window taken from its
        // source. The caller owns the new clip.
        clip->SetStart(start);
        return clip;
    }
    HRESULT Ask(MEOper* oper, tagKQGRAPHPARAM& param, tagKQGRAPHDATA& data)
    {
        return OutputOf(Unknown(oper))->RequestData(nullptr, &param, &data);
    }
    // The node names the log holds, without the notifications.
    std::vector<std::string> Requested()
    {
        std::vector<std::string> names;
        for (auto& entry : log.Take())
            if (entry.rfind("notify", 0) != 0)
                names.push_back(entry);
        return names;
    }

    CGraphLog log;
    // The fixture holds one reference to each of the operators and nodes below, apart from those
    // that their parents take.
    CTLOper* timeline = nullptr;
    CTrackOper* track = nullptr;
    CClipOper* clip1 = nullptr;
    CClipOper* clip2 = nullptr;
    CGraphNode* s1 = nullptr;
    CGraphNode* s2 = nullptr;
    CGraphNode* sink = nullptr;
};

// Timeline and track start at 0, so time 12 passes through them unchanged; the second clip starts
// at 10 and turns it into 2 for its source.
TEST_F(METimelineTest, ARequestAtTwelveReachesTheSecondClipsSource)
{
    tagKQGRAPHPARAM param = Request(12, 13, GUID_NULL);
    tagKQGRAPHDATA data = Data();
    ASSERT_EQ(Ask(timeline, param, data), S_OK);
    ASSERT_NE(data.pUnkResult, nullptr);
    EXPECT_EQ(CSpanResult::Of(data.pUnkResult)->names, std::vector<std::string>{"S2"});
    // In the source's own time.
    EXPECT_EQ(CSpanResult::Of(data.pUnkResult)->spans[0], CKQTimeSpan(2.0, 3.0));
    data.pUnkResult->Release();
    // The first source was not asked at all.
    EXPECT_EQ(Requested(), std::vector<std::string>{"S2"});
}

// The span [1, 2) climbs through the first clip and the track, which both start at 0, and the
// timeline adds its start of 10. One notification arrives, not one per level.
TEST_F(METimelineTest, ASourcesDirtySpanLeavesTheTimelineInItsParentsTime)
{
    ASSERT_EQ(timeline->SetStart(10.0), S_OK);
    ASSERT_EQ(timeline->Synchronize(), S_OK);
    sink->heard.clear();
    EXPECT_EQ(SendDirty(s1, 1, 2), S_OK);
    ASSERT_EQ(sink->heard.size(), 1u);
    EXPECT_EQ(CKQTimeSpan(sink->heard[0].tsSpan), CKQTimeSpan(11.0, 12.0));
}

// The same holding back and merging as on a bare operator, but now the notifications come from two
// levels further down.
TEST_F(METimelineTest, BracesHoldNotificationsBackAndBlockRequests)
{
    ASSERT_EQ(timeline->Synchronize(), S_OK);
    sink->heard.clear();
    ASSERT_EQ(timeline->OpenBrace(1), S_OK);
    // The brace belongs to the timeline alone; the track does not take over its modes.
    EXPECT_EQ(track->GetBraceModes(), 0u);
    SendDirty(s1, 1, 2);
    SendDirty(s1, 4, 5);
    EXPECT_TRUE(sink->heard.empty());
    EXPECT_EQ(timeline->CloseBrace(), S_FALSE);
    ASSERT_EQ(sink->heard.size(), 1u);
    EXPECT_EQ(CKQTimeSpan(sink->heard[0].tsSpan), CKQTimeSpan(1.0, 5.0));

    // Mode 2 is used here for its effect on requests: the timeline turns them away as busy.
    ASSERT_EQ(timeline->OpenBrace(2), S_OK);
    tagKQGRAPHPARAM param = Request(12, 13, GUID_NULL);
    tagKQGRAPHDATA data = Data();
    EXPECT_EQ(Ask(timeline, param, data), KQ_E_GRAPH_BUSY);
    timeline->CloseBrace();
    EXPECT_EQ(timeline->GetBraceModes(), 0u);
}

// The timeline puts its filters above the nucleus that holds its tracks, so a request meets the
// top filter first, then the lower one, and then the source that is visible at 12.
TEST_F(METimelineTest, FiltersChainOverTheNucleus)
{
    CGraphNode* f1 = TimedNode("F1", &log, 0, 100, 1);
    CGraphNode* f2 = TimedNode("F2", &log, 0, 100, 1);
    f1->pullUpstream = f2->pullUpstream = true;
    auto filters = Face<IMFFilterStack>(timeline);
    ASSERT_EQ(filters->InsertFilter(0, me_test::Unknown(f1)), S_OK);
    ASSERT_EQ(filters->InsertFilter(1, me_test::Unknown(f2)), S_OK);
    ULONG count = 0;
    EXPECT_EQ(filters->GetNumFilters(&count), S_OK);
    EXPECT_EQ(count, 2u);
    // A filter has no span of its own on a timeline, so this is refused even before the null
    // pointer matters.
    EXPECT_EQ(filters->GetFilterSpan(me_test::Unknown(f1), nullptr), E_NOTIMPL);
    log.Take();
    tagKQGRAPHPARAM param = Request(12, 13, GUID_NULL);
    tagKQGRAPHDATA data = Data();
    ASSERT_EQ(Ask(timeline, param, data), S_OK);
    EXPECT_EQ(Requested(), (std::vector<std::string>{"F2", "F1", "S2"}));
    if (data.pUnkResult)
        data.pUnkResult->Release();
    // Taken out from the top down, so the chain stays whole in between; the test then drops its
    // own references.
    EXPECT_EQ(filters->RemoveFilter(me_test::Unknown(f2)), S_OK);
    EXPECT_EQ(filters->RemoveFilter(me_test::Unknown(f1)), S_OK);
    f1->Release();
    f2->Release();
}

// Neither window can be set: the calls answer S_FALSE. The timeline reports what its nucleus
// renders, while the track reports a fixed two days.
TEST_F(METimelineTest, TheTimelinesWindowIsItsRenderingTimeAndATracksIsTwoDays)
{
    tagKQTIMESPAN set = CKQTimeSpan(0.0, 5.0);
    EXPECT_EQ(timeline->SetWindowSpan(&set), S_FALSE);
    EXPECT_EQ(timeline->SetDuration(5.0), S_FALSE);
    EXPECT_EQ(track->SetWindowSpan(&set), S_FALSE);
    tagKQTIMESPAN got{};
    EXPECT_EQ(track->GetWindowSpan(&got), S_OK);
    EXPECT_EQ(CKQTimeSpan(got), CKQTimeSpan::Days);
    // The track is two days long, so the timeline is too.
    EXPECT_EQ(timeline->GetWindowSpan(&got), S_OK);
    EXPECT_EQ(CKQTimeSpan(got), CKQTimeSpan::Days);
    // The nucleus of the track renders what its clips cover.
    ComPtr<IMFTimeWindow> nucleus;
    ASSERT_EQ(track->GetNucleus()->QueryInterface(IID_IMFTimeWindow, nucleus.put_void()), S_OK);
    EXPECT_EQ(nucleus->GetWindowSpan(&got), S_OK);
    EXPECT_EQ(CKQTimeSpan(got), CKQTimeSpan(0.0, 20.0));
}

// The clip moves from [0, 10) to [20, 30). The dirty span contains the whole of [0, 30), so the
// stretch between the two places counts as changed as well.
TEST_F(METimelineTest, MovingAClipInvalidatesWhereItWasAndWhereItGoes)
{
    // Starts with an empty dirty span, so that what is found later comes from the move.
    ASSERT_EQ(track->Synchronize(), S_OK);
    ASSERT_TRUE(track->GetDirtySpan().IsEmpty());
    tagKQTIMESPAN moved = CKQTimeSpan(20.0, 30.0);
    EXPECT_EQ(Face<IMFTrack>(track)->SetClipSpan(Unknown(clip1), &moved), S_OK);
    EXPECT_TRUE(track->GetDirtySpan().Contains(CKQTimeSpan(0.0, 30.0)));
    tagKQTIMESPAN got{};
    EXPECT_EQ(Face<IMFTrack>(track)->GetClipSpan(Unknown(clip1), &got), S_OK);
    EXPECT_EQ(CKQTimeSpan(got), CKQTimeSpan(20.0, 30.0));
}

TEST_F(METimelineTest, ANotificationWithTheTracksFlagSynchronisesTheTracksFirst)
{
    ASSERT_EQ(timeline->Synchronize(), S_OK);
    // Clips keep the flag from their sources, so it comes to the timeline itself.
    tagKQGRAPHNOTIFICATION n{};
    // Flags 3, as in a plain dirty notification, plus the bit 0x200, which tells the timeline that
    // its tracks have to be synchronised first.
    KQGraphNotifyDirtyInit(&n, CKQTimeSpan(1.0, 2.0), 0x203);
    EXPECT_EQ(timeline->Notify(nullptr, &n), S_OK);
    EXPECT_TRUE(timeline->TracksNeedSynchronization());
    EXPECT_EQ(timeline->Synchronize(), S_OK);
    // The mark is used up by one synchronisation.
    EXPECT_FALSE(timeline->TracksNeedSynchronization());
}

TEST_F(METimelineTest, OperationsBeforeInitialisationAreUnexpected)
{
    // Not passed to KQNodeInitialize, so it has no nucleus to keep clips in.
    auto* bare = new CTrackOper;
    auto face = Face<IMFTrack>(bare);
    ULONG count = 0;
    EXPECT_EQ(face->GetNumClips(&count), E_UNEXPECTED);
    EXPECT_EQ(face->InsertClip(0, Unknown(clip1)), E_UNEXPECTED);
    EXPECT_EQ(face->Invalidate(0, nullptr), E_UNEXPECTED);
    // The face holds a reference of its own and is dropped before the operator's last one.
    face.reset();
    bare->Release();
    auto* shell = new CTLOper;
    EXPECT_EQ(Face<IMFTimeline>(shell)->GetNumTracks(&count), E_UNEXPECTED);
    // The effect stack has no container yet and answers E_POINTER, as an unbound stack does; the
    // track calls answer E_UNEXPECTED.
    EXPECT_EQ(Face<IMFEffectStack>(shell)->InsertEffect(0, Unknown(clip1)), E_POINTER);
    static_cast<IMEContainer*>(shell)->Release();
}

// A clip takes over the length of its source. A source as long as 1e39 seconds counts as endless,
// and the clip gets [0, 1) instead.
TEST_F(METimelineTest, SetSourceGivesTheClipTheSourcesTimeOrOneSecond)
{
    CGraphNode* endless = TimedNode("E", nullptr, 0, 1e39);
    auto* clip = NewClip(endless, 0.0);
    EXPECT_EQ(clip->GetTimeWindow(), CKQTimeSpan(0.0, 1.0));
    // Removing the source keeps the window.
    EXPECT_EQ(Face<IMFClip>(clip)->SetSource(nullptr), S_OK);
    ComPtr<IUnknown> none;
    EXPECT_EQ(Face<IMFClip>(clip)->GetSource(IID_IUnknown, none.put()), S_FALSE);
    EXPECT_EQ(clip->GetTimeWindow(), CKQTimeSpan(0.0, 1.0));
    ComPtr<IUnknown> owner;
    // After SetSource(nullptr) the source has no owner and could be given to another clip.
    EXPECT_EQ(KQNodeGetOwner(me_test::Unknown(endless), IID_IUnknown, owner.put()), S_FALSE);
    static_cast<IMEContainer*>(clip)->Release();
    endless->Release();

    // The clip keeps only its flags of the graph.
    ASSERT_EQ(timeline->Synchronize(), S_OK);
    sink->heard.clear();
    // Carries the bit 0x40000 next to the usual 3. The mask below lists the bits that may come
    // through, and 0x40000 is not among them.
    SendDirty(s1, 1, 2, 0x40003);
    ASSERT_EQ(sink->heard.size(), 1u);
    EXPECT_EQ(sink->heard[0].dwFlags & ~0x801Bu, 0u);
}

// The stream holds a 12-byte header, the operator's 36-byte chunk at offset 12 and the nucleus's
// 48-byte chunk at offset 48, which makes 96 bytes.
TEST_F(METimelineTest, ATimelineRoundTripsWithItsNucleus)
{
    timeline->SetStart(3.0);
    ComPtr<IKQTimeSpan> nucleus;
    timeline->GetNucleus()->QueryInterface(IID_IKQTimeSpan, nucleus.put_void());
    // Set apart from the timeline's 3.0, so that mixing up the two chunks on loading would show.
    nucleus->SetStart(0.5);
    const std::vector<BYTE> bytes = Bytes(Saved(Unknown(timeline)).get());
    ASSERT_EQ(bytes.size(), 12u + 36u + 48u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "POLT");
    EXPECT_EQ(Le32(bytes, 4), ME_CHUNK_VERSION_0101);
    EXPECT_EQ(std::string(bytes.begin() + 48, bytes.begin() + 52), "UNRT");

    // Loaded without being initialised first: Load itself has to provide the nucleus.
    auto* loaded = new CTLOper;
    ASSERT_EQ(Face<IPersistStream>(loaded)->Load(StreamOf(bytes).get()), S_OK);
    double start = 0;
    loaded->GetStart(&start);
    EXPECT_EQ(start, 3.0);
    ComPtr<IKQTimeSpan> loadedNucleus;
    ASSERT_NE(loaded->GetNucleus(), nullptr);
    loaded->GetNucleus()->QueryInterface(IID_IKQTimeSpan, loadedNucleus.put_void());
    loadedNucleus->GetStart(&start);
    EXPECT_EQ(start, 0.5);

    // An older stream holds no nucleus.
    std::vector<BYTE> older(bytes.begin(), bytes.begin() + 48);
    // Byte 4 is the low byte of the version and turns 0101 into 0100. Byte 8 is the low byte of
    // the payload size, now 36, as the operator's chunk is what is left.
    older[4] = '0';
    older[8] = 36;
    auto* old = new CTLOper;
    EXPECT_EQ(Face<IPersistStream>(old)->Load(StreamOf(older).get()), S_OK);
    old->GetStart(&start);
    EXPECT_EQ(start, 3.0);
    // A nucleus is there even though the stream had none, so the timeline can take tracks.
    EXPECT_NE(old->GetNucleus(), nullptr);
    for (MEOper* oper : std::initializer_list<MEOper*>{loaded, old})
        static_cast<IMEContainer*>(oper)->Release();
}

TEST_F(METimelineTest, EveryOperatorClassRoundTripsItsChunk)
{
    // One operator class: the chunk id its stream starts with, a factory, and the full size of the
    // stream.
    struct Case {
        const char* id; // as the stream holds it
        std::function<MEOper*()> make;
        size_t size;
    };
    const Case cases[] = {
        {"PORT", [] { return new CTrackOper; }, 48},
        {"POLC", [] { return new CClipOper; }, 48},
        {"PWLT", [] { return new CTLWarpOper; }, 12 + 12 + 36 + 48},
    };
    for (const Case& c : cases) {
        MEOper* source = c.make();
        KQNodeInitialize(Unknown(source), nullptr);
        source->SetStart(7.0);
        const std::vector<BYTE> bytes = Bytes(Saved(Unknown(source)).get());
        EXPECT_EQ(bytes.size(), c.size) << c.id;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), c.id);
        MEOper* loaded = c.make();
        EXPECT_EQ(Face<IPersistStream>(loaded)->Load(StreamOf(bytes).get()), S_OK) << c.id;
        double start = 0;
        loaded->GetStart(&start);
        EXPECT_EQ(start, 7.0) << c.id;
        // Truncated, or with another chunk's id: refused, nothing taken.
        for (auto broken : {std::vector<BYTE>(bytes.begin(), bytes.begin() + 30), bytes}) {
            if (broken.size() == bytes.size())
                broken[0] ^= 0x20;
            MEOper* target = c.make();
            // Not 7.0, the value in the stream, so a start taken from a broken stream would be
            // seen.
            target->SetStart(1.0);
            EXPECT_TRUE(FAILED(Face<IPersistStream>(target)->Load(StreamOf(broken).get()))) << c.id;
            target->GetStart(&start);
            EXPECT_EQ(start, 1.0) << c.id;
            Unknown(target)->Release();
        }
        Unknown(source)->Release();
        Unknown(loaded)->Release();
    }
}

// Clone leaves the copy initialised: without a call to KQNodeInitialize it counts its tracks,
// where a bare timeline answers E_UNEXPECTED.
TEST_F(METimelineTest, ACloneIsReadyAtOnce)
{
    timeline->SetStart(4.0);
    ComPtr<IUnknown> clone;
    ASSERT_EQ(timeline->Clone(IID_IUnknown, clone.put()), S_OK);
    ComPtr<IMFTimeline> tracks;
    ASSERT_EQ(clone->QueryInterface(IID_IMFTimeline, tracks.put_void()), S_OK);
    ULONG count = 9;
    EXPECT_EQ(tracks->GetNumTracks(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ComPtr<IKQTimeSpan> time;
    clone->QueryInterface(IID_IKQTimeSpan, time.put_void());
    double start = 0;
    time->GetStart(&start);
    EXPECT_EQ(start, 4.0);
    tagKQGRAPHPARAM param = Request(12, 13, GUID_NULL);
    tagKQGRAPHDATA data = Data();
    // The clone has no tracks, so its output has nothing to give at 12. S_FALSE shows that the
    // request was handled and did not fail.
    EXPECT_EQ(OutputOf(clone.get())->RequestData(nullptr, &param, &data), S_FALSE);
    EXPECT_TRUE(OutputOf(clone.get()));
}

// A timeline that warps time holds a single track and no effects, but filters are allowed.
TEST_F(METimelineTest, ATimeWarpTimelineTakesOneTrackAndNoEffect)
{
    auto* warp = new CTLWarpOper;
    ASSERT_EQ(KQNodeInitialize(Unknown(warp), nullptr), S_OK);
    auto tracks = Face<IMFTimeline>(warp);
    auto* other = new CTrackOper;
    KQNodeInitialize(Unknown(other), nullptr);
    auto* first = new CTrackOper;
    KQNodeInitialize(Unknown(first), nullptr);
    ASSERT_EQ(tracks->InsertTrack(0, Unknown(first)), S_OK);
    // The refusal is about the number of tracks, not the track, and leaves the first one in place.
    EXPECT_EQ(tracks->InsertTrack(1, Unknown(other)), E_FAIL);
    ULONG count = 0;
    tracks->GetNumTracks(&count);
    EXPECT_EQ(count, 1u);
    auto effects = Face<IMFEffectStack>(warp);
    EXPECT_EQ(effects->InsertEffect(0, me_test::Unknown(s1)), E_NOTIMPL);
    EXPECT_EQ(effects->RemoveEffect(me_test::Unknown(s1)), E_NOTIMPL);
    CGraphNode* filter = TimedNode("F", nullptr, 0, 10, 1);
    EXPECT_EQ(Face<IMFFilterStack>(warp)->InsertFilter(0, me_test::Unknown(filter)), S_OK);
    ComPtr<IUnknown> warpObject;
    // No warp object is available here, so reading and setting one both fail with E_NOINTERFACE.
    EXPECT_EQ(Face<IMFTimeWarp>(warp)->GetTimeWarp(IID_IUnknown, warpObject.put()), E_NOINTERFACE);
    EXPECT_EQ(Face<IMFTimeWarp>(warp)->SetTimeWarp(nullptr), E_NOINTERFACE);
    tagKQTIMESPAN rendering{};
    EXPECT_EQ(warp->GetRenderingSpan(&rendering), S_OK);
    // The one track is two days long, and the warp timeline renders the same length.
    EXPECT_EQ(CKQTimeSpan(rendering), CKQTimeSpan::Days);
    // The faces hold references to the warp timeline, so they go before the operators are
    // released.
    tracks.reset();
    effects.reset();
    for (MEOper* oper : std::initializer_list<MEOper*>{warp, other, first})
        Unknown(oper)->Release();
    filter->Release();
}

// On a timeline, effects go into the nucleus: the tracks are in its layer 0 and the first effect
// in layer 1. Filters, in contrast, stand above the nucleus.
TEST_F(METimelineTest, EffectsStandInTheNucleusAboveTheTracks)
{
    CGraphNode* effect = TimedNode("E", &log, 0, 100, 1);
    auto effects = Face<IMFEffectStack>(timeline);
    ASSERT_EQ(effects->InsertEffect(0, me_test::Unknown(effect)), S_OK);
    ULONG count = 0;
    EXPECT_EQ(effects->GetNumEffects(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<IUnknown> got;
    ASSERT_EQ(timeline->GetNucleus()->GetNode(1, 0, IID_IUnknown, got.put()), S_OK);
    EXPECT_EQ(got.get(), me_test::Unknown(effect));
    got.reset();
    // The feeder is named by a node of the nucleus.
    Face<IMFTrack>(track)->SetName(L"T1");
    EXPECT_EQ(effects->SetEffectFeeder(me_test::Unknown(effect), L"In", L"T1"), S_OK);
    EXPECT_EQ(effects->GetEffectFeeder(me_test::Unknown(effect), L"In", IID_IUnknown, got.put()), S_OK);
    EXPECT_EQ(KQIsSameObject(got.get(), Unknown(track)), S_OK);
    got.reset();
    // A name that no node of the nucleus has is a bad argument.
    EXPECT_EQ(effects->SetEffectFeeder(me_test::Unknown(effect), L"In", L"none"), E_INVALIDARG);
    tagKQTIMESPAN span = CKQTimeSpan(2.0, 8.0);
    EXPECT_EQ(effects->SetEffectSpan(me_test::Unknown(effect), &span), S_OK);
    tagKQTIMESPAN read{};
    EXPECT_EQ(effects->GetEffectSpan(me_test::Unknown(effect), &read), S_OK);
    EXPECT_EQ(CKQTimeSpan(read), CKQTimeSpan(2.0, 8.0));
    EXPECT_EQ(effects->RemoveEffect(me_test::Unknown(effect)), S_OK);
    EXPECT_EQ(effects->GetNumEffects(&count), S_OK);
    EXPECT_EQ(count, 0u);
    effects.reset();
    effect->Release();
}

// Requests at the timeline's output while another thread takes the second
// clip out of its track and puts it back: every answer is the second
// source's frame, nothing, or interrupted.
TEST_F(METimelineTest, RequestsStayConsistentWhileATrackIsRewired)
{
    // `stop` ends the requester's loop, and `answers` counts results that were really compared.
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::thread requester([&] {
        while (!stop) {
            tagKQGRAPHPARAM param = Request(12, 13, GUID_NULL);
            tagKQGRAPHDATA data = Data();
            const HRESULT hr = Ask(timeline, param, data);
            if (hr == S_OK && data.pUnkResult) {
                EXPECT_EQ(CSpanResult::Of(data.pUnkResult)->names[0], "S2");
                EXPECT_EQ(CSpanResult::Of(data.pUnkResult)->spans[0], CKQTimeSpan(2.0, 3.0));
                ++answers;
            } else {
                // S_OK is listed too, because this branch also takes a successful answer without a
                // result.
                EXPECT_TRUE(hr == KQ_E_GRAPH_INTERRUPTED || hr == S_FALSE || hr == S_OK) << std::hex << hr;
            }
            if (data.pUnkResult)
                data.pUnkResult->Release();
        }
    });
    auto clips = Face<IMFTrack>(track);
    // Each round ends with the clip back in its place, so after the loop the second source can be
    // reached and the wait below can end.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(clips->RemoveClip(Unknown(clip2)), S_OK);
        ASSERT_EQ(clips->InsertClip(1, Unknown(clip2)), S_OK);
        // Layer 0 with a null span invalidates the timeline over all time, on top of what the
        // rewiring causes.
        timeline->Invalidate(0, nullptr);
    }
    while (answers == 0)
        std::this_thread::yield();
    stop = true;
    requester.join();
}

// ---- the interactive render cache ----

// The application's current properties: the values set while the test runs.
class CRuntimeValues final
    : public tovaline_test::GenericObjectDouble<IKqCurrentProperties, IID_IKqCurrentProperties> {
public:
    STDMETHODIMP SetValue(const wchar_t* name, const VARIANT* value) override { return SetRuntimeValue(name, value); }
    // Hands a stored value out as VT_I4. For a name that was not set it answers S_FALSE and leaves
    // the caller's VARIANT as it is.
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        std::lock_guard hold(m_lock);
        auto it = m_values.find(name);
        if (it == m_values.end())
            return S_FALSE;
        value->vt = VT_I4;
        value->lVal = it->second;
        return S_OK;
    }
    // The comma expression clears the out pointer first and then returns the error, so a caller is
    // not left with a stray pointer.
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t* name) override
    {
        std::lock_guard hold(m_lock);
        return m_values.count(name) ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetRuntimeValue(const wchar_t* name, const VARIANT* value) override
    {
        std::lock_guard hold(m_lock);
        // A value that is not VT_I4 is read as a 16-bit integer, which also fits VARIANT_BOOL:
        // true is kept as -1.
        m_values[name] = value->vt == VT_I4 ? value->lVal : value->iVal;
        return S_OK;
    }

private:
    // Guards m_values, which is read and written under this lock; SetValue gets it through
    // SetRuntimeValue.
    std::mutex m_lock;
    std::map<std::wstring, LONG> m_values;
};

// A 4x4 image whose pixels all hold `value`.
IUnknown* ImageOf(BYTE value)
{
    // The new image is returned with one reference, which the caller or the request's result takes
    // over.
    IKQImage* image = nullptr;
    qbILCreateAndAllocImage(IID_IKQImage, 4, 4, MFIF_RGBA_RAW_32, 0, reinterpret_cast<void**>(&image));
    BYTE* pixels = nullptr;
    ULONG bytes = 0;
    image->GetPixels(reinterpret_cast<void**>(&pixels));
    // The size comes from the image itself, so the fill covers the whole buffer whatever its row
    // layout is.
    image->GetBufferSize(&bytes);
    std::memset(pixels, value, bytes);
    return image;
}

// Finds the image inside a request's result, wrapped or not, and returns its first byte. 0 stands
// for no image, which is why the render counter gives its first image the value 1.
BYTE FirstByteOf(IUnknown* object)
{
    ComPtr<IKQImage> image;
    if (FAILED(KQGetImageFromRTData(object, IID_IKQImage, GUID_NULL, image.put_void())) || !image)
        return 0;
    BYTE* pixels = nullptr;
    image->GetPixels(reinterpret_cast<void**>(&pixels));
    return pixels ? pixels[0] : 0;
}

// A timer with a chosen duration that already counts as stopped, so the statistics are fed exact
// numbers and not measured ones.
class CTestTimer final : public CProcessingTimerImpl {
public:
    explicit CTestTimer(LONGLONG ticks)
    {
        ComputeDelta(LARGE_INTEGER{.QuadPart = ticks});
        m_state = eStopped;
    }
};

// A renderer over the timeline's output with an output cache of its own: it
// asks the cache first and renders (pulls the timeline) on a miss. Each
// render of the second source gives an image of a new value.
class MECacheTest : public METimelineTest {
protected:
    void SetUp() override
    {
        METimelineTest::SetUp();
        ASSERT_EQ(KQFrameworkHostRegisterClasses(), S_OK);
        values = new CRuntimeValues;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(values)), S_OK);
        // Replaces the span results of the base fixture by images. Both sources raise the same
        // counter, so a pixel value tells which render an image came from.
        for (CGraphNode* source : {s1, s2})
            source->makeResult = [this](tagKQGRAPHPARAM*) { return ImageOf(static_cast<BYTE>(++renders)); };
        // Made last, when the classes are registered and the current properties are in place.
        cache = std::make_unique<CInteractiveCacheHelperLRU>(eOutputCache);
    }
    void TearDown() override
    {
        cache.reset();
        // Bypassing and the slice tree are static and shared by the caches of the process; left as
        // they are, they would leak into the next test.
        CInteractiveCacheHelper::SetCacheBypassing(FALSE);
        CInteractiveCacheHelper::s_oSingleSliceProcessingTree.FlushAll();
        values->Release();
        METimelineTest::TearDown();
    }
    // A 4x4 image request for the 0.04 seconds from t. Both Render and the tests that call the
    // cache directly build their requests here, so their requests match.
    tagKQGRAPHIMAGEPARAM ImageRequest(double t, DWORD flags = 3)
    {
        tagKQGRAPHIMAGEPARAM param{};
        KQGraphParamInit(&param, CKQTimeSpan(t, t + 0.04));
        param.idDataType = KQGRAPHDATATYPE_IMAGEPARAM;
        param.idRequest = KQREQUEST_Object;
        param.dwFlags = flags;
        param.lRasterWidth = param.lRasterHeight = 4;
        param.dwImageFlags = 0x2;
        return param;
    }
    // What the renderer hands out for time t: the first byte of its image.
    BYTE Render(double t, DWORD flags = 3, tagKQGRAPHDATAALIAS* alias = nullptr)
    {
        // Registers this processing before the cache is asked. An invalidation that comes between
        // here and the store raises the counter, and the cache then refuses the image.
        CProcessingsRefereeCookie cookie(*cache);
        tagKQGRAPHIMAGEPARAM param = ImageRequest(t, flags);
        tagKQGRAPHDATA data = Data();
        CProcessingTimerImpl timer;
        // Holds pointers to param and data, so Cache later sees what the request has written into
        // them.
        CCachingParam caching(&renderer, &param, &data, cookie.Counter(), &timer, alias);
        if (!cache->Fetch(caching)) {
            timer.Start();
            EXPECT_EQ(Ask(timeline, param, data), S_OK);
            // Put back because an operator may rewrite the request's span on the way; the image
            // has to be stored under the time that was asked for.
            param.tsSpan = CKQTimeSpan(t, t + 0.04);
            cache->Cache(caching);
        }
        const BYTE value = FirstByteOf(data.pUnkResult);
        if (data.pUnkResult)
            data.pUnkResult->Release();
        return value;
    }
    ULONG Stored()
    {
        ULONG count = 0;
        // Asks the store itself, so a test can tell an image that was kept from one that was
        // merely returned.
        cache->GetStore()->GetNumImages(&count);
        return count;
    }

    tovaline_test::CountedUnknown renderer;
    CRuntimeValues* values = nullptr;
    std::unique_ptr<CInteractiveCacheHelperLRU> cache;
    // Counts the images made and also supplies their pixel value.
    int renders = 0;
};

// The same pixel value for the same time, with the counter still at 1, shows that the timeline was
// not asked again. Another time gives a new image and a second entry.
TEST_F(MECacheTest, ARepeatedFrameIsServedFromTheCache)
{
    EXPECT_EQ(Render(12.0), 1);
    EXPECT_EQ(Render(12.0), 1);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(Render(13.0), 2);
    EXPECT_EQ(Stored(), 2u);

    // A hit comes wrapped in a render controller with the image's measures.
    CProcessingsRefereeCookie cookie(*cache);
    tagKQGRAPHIMAGEPARAM param = ImageRequest(12.0);
    tagKQGRAPHDATA data = Data();
    CProcessingTimerImpl timer;
    ASSERT_TRUE(cache->Fetch(CCachingParam(&renderer, &param, &data, cookie.Counter(), &timer)));
    LONG x = 0, y = 0;
    EXPECT_EQ(KQRenderControllerGetRes(data.pUnkResult, &x, &y), S_OK);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 4);
    // The fetch leaves the caller's image flags as they were.
    EXPECT_EQ(param.dwImageFlags, 0x2u);
    data.pUnkResult->Release();
}

TEST_F(MECacheTest, AnInvalidationDuringAProcessingPreventsItsStore)
{
    {
        // The block ends this processing before the next one starts, so the raised counter does
        // not reach the later renders.
        CProcessingsRefereeCookie cookie(*cache);
        tagKQGRAPHIMAGEPARAM param = ImageRequest(12.0);
        tagKQGRAPHDATA data = Data();
        CProcessingTimerImpl timer;
        CCachingParam caching(&renderer, &param, &data, cookie.Counter(), &timer);
        ASSERT_FALSE(cache->Fetch(caching));
        ASSERT_EQ(Ask(timeline, param, data), S_OK);
        param.tsSpan = CKQTimeSpan(12.0, 12.04);
        // Falls between rendering and storing. The image was made from a state that is no longer
        // valid, so Cache must drop it.
        cache->Invalidate(CKQTimeSpan(0.0, 100.0));
        cache->Cache(caching);
        data.pUnkResult->Release();
    }
    EXPECT_EQ(Stored(), 0u);
    // A processing that starts afterwards stores.
    EXPECT_EQ(Render(12.0), 2);
    EXPECT_EQ(Stored(), 1u);
    // Invalidation drops what it covers.
    cache->Invalidate(CKQTimeSpan(12.0, 13.0));
    EXPECT_EQ(Stored(), 0u);
}

TEST_F(MECacheTest, NothingIsCachedDuringContinuousUserInput)
{
    // The count of 2 includes the null entry, which the call has to tolerate.
    IUnknown* objects[] = {Unknown(timeline), nullptr};
    // Here 3 opens the brace and 4, further down, closes it, as the global count of 1 and then 0
    // shows.
    CInteractiveCacheHelper::SetContinuousUserInputBrace(objects, 2, 3);
    EXPECT_EQ(CCUIBState::GetGlobal(), 1);
    // Mode 4 does not block requests, so the timeline still renders for the next line; just the
    // storing is held back.
    EXPECT_EQ(timeline->GetBraceModes() & 4u, 4u);
    Render(12.0);
    EXPECT_EQ(Stored(), 0u);
    // Inputs of an object in the brace are still cached; of others not.
    EXPECT_TRUE(CCUIBState(Unknown(timeline)).ShouldCache(eInputCache));
    EXPECT_FALSE(CCUIBState(Unknown(track)).ShouldCache(eInputCache));
    // The unconditional kind is cached even for an object outside the brace.
    EXPECT_TRUE(CCUIBState(Unknown(track)).ShouldCache(eUnconditional));
    CInteractiveCacheHelper::SetContinuousUserInputBrace(objects, 2, 4);
    EXPECT_EQ(CCUIBState::GetGlobal(), 0);
    EXPECT_EQ(timeline->GetBraceModes(), 0u);
    Render(12.0);
    EXPECT_EQ(Stored(), 1u);
}

TEST_F(MECacheTest, ANonAnimatedSliceIsServedOverItsSpan)
{
    // Declares that the picture does not change over [10, 20). One image then serves the whole
    // slice: the render at 12 also answers 15.
    cache->GetNonAnimatedSlices().Add(CKQTimeSpan(10.0, 20.0), 1);
    EXPECT_EQ(Render(12.0), 1);
    EXPECT_EQ(Render(15.0), 1);
    EXPECT_EQ(renders, 1);
    // The slice already has its image: a second store is refused.
    CProcessingsRefereeCookie cookie(*cache);
    tagKQGRAPHIMAGEPARAM param = ImageRequest(17.0);
    tagKQGRAPHDATA data = Data();
    data.pUnkResult = ImageOf(9);
    CProcessingTimerImpl timer;
    // Time 17 falls into the same slice, so the image with value 9 is not taken and the count
    // stays 1.
    cache->Cache(CCachingParam(&renderer, &param, &data, cookie.Counter(), &timer));
    data.pUnkResult->Release();
    EXPECT_EQ(Stored(), 1u);
}

// The tree records which nodes are visited while one slice is processed. A single visit under the
// parent is no reason to store; a second visit to the renderer is.
TEST_F(MECacheTest, SingleSliceProcessingCachesOnlyWhatTheSliceReuses)
{
    CSingleSliceProcessingTree& tree = CInteractiveCacheHelper::s_oSingleSliceProcessingTree;
    tovaline_test::CountedUnknown parent;
    tree.StartNode(&parent, 0);
    tree.StartNode(&renderer, 0);
    tree.EndNode(&renderer);
    // Flag 0x40, added to the usual 3, marks a request that belongs to single-slice processing.
    Render(12.0, 0x43);
    EXPECT_EQ(Stored(), 0u);
    tree.StartNode(&renderer, 0);
    tree.EndNode(&renderer);
    // Nothing was stored before, so this renders again and stores the image with value 2.
    Render(12.0, 0x43);
    EXPECT_EQ(Stored(), 1u);
    tree.FlushAll();
    // Bypassed caches still serve single-slice requests, and only them.
    CInteractiveCacheHelper::SetCacheBypassing(TRUE);
    // Value 2 comes from the store although caches are bypassed. The plain request below has the
    // same time but is rendered anew.
    EXPECT_EQ(Render(12.0, 0x43), 2);
    const int before = renders;
    Render(12.0);
    EXPECT_EQ(renders, before + 1);
}

TEST_F(MECacheTest, WhatGivesNoImageIsNotStored)
{
    CProcessingsRefereeCookie cookie(*cache);
    for (bool withObject : {false, true}) {
        tagKQGRAPHIMAGEPARAM param = ImageRequest(12.0);
        tagKQGRAPHDATA data = Data();
        if (withObject)
            data.pUnkResult = &renderer; // not an image
        CProcessingTimerImpl timer;
        // Called once without a result and once with an object that has no image in it; neither
        // may leave an entry that a later fetch could find.
        cache->Cache(CCachingParam(&renderer, &param, &data, cookie.Counter(), &timer));
        EXPECT_EQ(Stored(), 0u);
        EXPECT_FALSE(cache->Fetch(CCachingParam(&renderer, &param, &data, cookie.Counter(), &timer)));
        // The renderer was lent without taking a reference, so the pointer is cleared and not
        // released.
        data.pUnkResult = nullptr;
    }
    // An empty span, an aborted request and a disabled cache neither fetch nor store.
    Render(12.0);
    // An image for 12.0 is now in the store, so the failed fetches below are due to the empty
    // span, the abort or the switched-off cache.
    ASSERT_EQ(Stored(), 1u);
    tagKQGRAPHIMAGEPARAM empty = ImageRequest(12.0);
    empty.tsSpan = CKQTimeSpan(12.0, 12.0);
    LONG abort = 1;
    tagKQGRAPHIMAGEPARAM aborted = ImageRequest(12.0);
    aborted.plAbort = &abort;
    for (tagKQGRAPHIMAGEPARAM* param : {&empty, &aborted}) {
        tagKQGRAPHDATA data = Data();
        CProcessingTimerImpl timer;
        EXPECT_FALSE(cache->Fetch(CCachingParam(&renderer, param, &data, cookie.Counter(), &timer)));
    }
    cache->Enable(FALSE);
    tagKQGRAPHIMAGEPARAM param = ImageRequest(12.0);
    tagKQGRAPHDATA data = Data();
    CProcessingTimerImpl timer;
    EXPECT_FALSE(cache->Fetch(CCachingParam(&renderer, &param, &data, cookie.Counter(), &timer)));
}

// This cache finds images by the content that an alias names, not by the time of the request.
TEST_F(MECacheTest, TheAliasStoreKeysByContent)
{
    auto aliases = std::make_unique<CInteractiveCacheHelperDA>(eOutputCache);
    CProcessingsRefereeCookie cookie(*aliases);
    // An alias over [0, 100) whose source time is not a number, meaning that its content does not
    // depend on time. The new id keeps it apart from other content.
    tagKQGRAPHDATAALIAS alias{0.0, 100.0, std::numeric_limits<double>::quiet_NaN(), GUID{}};
    CoCreateGuid(&alias.idContent);
    tagKQGRAPHIMAGEPARAM param = ImageRequest(12.0);
    tagKQGRAPHDATA data = Data();
    data.pUnkResult = ImageOf(7);
    CProcessingTimerImpl timer;
    aliases->Cache(CCachingParam(&renderer, &param, &data, cookie.Counter(), &timer, &alias));
    data.pUnkResult->Release();
    data.pUnkResult = nullptr;
    ULONG count = 0;
    aliases->GetStore()->GetNumImages(&count);
    EXPECT_EQ(count, 1u);
    // Content without source time is the same image at any time; the
    // field bit is ignored for the fetch and given back.
    param = ImageRequest(40.0);
    // Stored at 12 and found at 40: the content id matches, and the time plays no part.
    ASSERT_TRUE(aliases->Fetch(CCachingParam(&renderer, &param, &data, cookie.Counter(), &timer, &alias)));
    EXPECT_EQ(FirstByteOf(data.pUnkResult), 7);
    EXPECT_EQ(param.dwImageFlags, 0x2u);
    data.pUnkResult->Release();
    data.pUnkResult = nullptr;
    // Without an alias nothing is stored or found; invalidation keeps the images.
    EXPECT_FALSE(aliases->Fetch(CCachingParam(&renderer, &param, &data, cookie.Counter(), &timer)));
    aliases->Invalidate();
    aliases->GetStore()->GetNumImages(&count);
    EXPECT_EQ(count, 1u);
    // The image is still in the store, but this processing was registered before the invalidation
    // and gets no more hits.
    EXPECT_FALSE(aliases->Fetch(CCachingParam(&renderer, &param, &data, cookie.Counter(), &timer, &alias)));
}

// Adding [4, 6) with the value 0 cuts the first slice into [0, 4), [4, 6) and [6, 10), of which
// the first and last still count as not animated.
TEST(MECacheParts, SlicesSplitWhereANewOneIsAdded)
{
    CNonAnimatedSlices slices(TRUE);
    slices.Add(CKQTimeSpan(0.0, 10.0), 1);
    slices.Add(CKQTimeSpan(4.0, 6.0), 0);
    CKQTimeSpan found;
    EXPECT_TRUE(slices.Contain(CKQTimeSpan(1.0, 2.0), found));
    // Contain reports the whole slice around the span, so a caller knows how far one image is
    // good.
    EXPECT_EQ(found, CKQTimeSpan(0.0, 4.0));
    EXPECT_FALSE(slices.Contain(CKQTimeSpan(4.5, 5.0)));
    EXPECT_TRUE(slices.Contain(CKQTimeSpan(7.0, 8.0), found));
    EXPECT_EQ(found, CKQTimeSpan(6.0, 10.0));
    // [3, 7) reaches across the animated middle, so no single slice holds it.
    EXPECT_FALSE(slices.Contain(CKQTimeSpan(3.0, 7.0)));
    // Touch asks for contact and not for containment. It reports the range of the slices touched,
    // which is [0, 10) here, middle included.
    EXPECT_TRUE(slices.Touch(CKQTimeSpan(3.0, 8.0), found));
    EXPECT_EQ(found, CKQTimeSpan(0.0, 10.0));
    EXPECT_FALSE(slices.Touch(CKQTimeSpan(20.0, 30.0), found));
    // Made with FALSE, the collection does not take slices, and so finds none.
    CNonAnimatedSlices none(FALSE);
    none.Add(CKQTimeSpan(0.0, 10.0), 1);
    EXPECT_FALSE(none.Contain(CKQTimeSpan(1.0, 2.0)));
}

// The average is built from samples near it; a sample far off is left out of both the count and
// the average.
TEST(MECacheParts, StatisticsAverageTheLastSamplesAndLeaveOutliers)
{
    CInteractiveCacheHelper::CProcessingStats stats;
    stats.AverageWith(CTestTimer(100));
    stats.AverageWith(CTestTimer(500)); // 400 away from 100: an outlier
    EXPECT_EQ(stats.GetCount(), 1u);
    EXPECT_EQ(stats.GetAverage(), 100);
    // 300 is 200 away from the average of 100 and still counts: (100 + 300) / 2 = 200.
    stats.AverageWith(CTestTimer(300));
    EXPECT_EQ(stats.GetCount(), 2u);
    EXPECT_EQ(stats.GetAverage(), 200);
    // More samples than are kept; the count stops at s_ulSampling.
    for (int i = 0; i < 20; ++i)
        stats.AverageWith(CTestTimer(200));
    EXPECT_EQ(stats.GetCount(), CInteractiveCacheHelper::CProcessingStats::s_ulSampling);
    // A first sample of 0 does not make every later one an outlier.
    CInteractiveCacheHelper::CProcessingStats fromZero;
    // Around an average of 0 a limit in proportion to it would shut out whatever follows. 80 is
    // accepted, and the average is (0 + 80) / 2 = 40.
    fromZero.AverageWith(CTestTimer(0));
    fromZero.AverageWith(CTestTimer(80));
    EXPECT_EQ(fromZero.GetCount(), 2u);
    EXPECT_EQ(fromZero.GetAverage(), 40);
}

// A cookie registers its counter for as long as it lives. An invalidation raises the counters of
// running processings, and a raised counter means that the result may no longer be stored.
TEST(MECacheParts, TheRefereeRaisesTheCountersOfRunningProcessings)
{
    CProcessingsReferee referee;
    LONG counter = 0;
    {
        CProcessingsRefereeCookie cookie(referee);
        EXPECT_TRUE(referee.IsRegistered(cookie));
        ASSERT_TRUE(referee.AcquirePermissionFor(cookie));
        // Permission that was granted has to be given back before the invalidation; a refusal, as
        // below, leaves nothing to give back.
        referee.ReleasePermission();
        referee.InvalidateAll();
        EXPECT_EQ(static_cast<LONG&>(cookie), 1);
        EXPECT_FALSE(referee.AcquirePermissionFor(cookie));
    }
    // A plain counter that was not registered through a cookie is unknown to the referee.
    EXPECT_FALSE(referee.IsRegistered(counter));
    tagKQGRAPHPARAM param{};
    KQGraphParamInit(&param, CKQTimeSpan(0.0, 1.0));
    tovaline_test::CountedUnknown controller;
    // The object is not a render controller, so setting it up fails; a null controller is S_FALSE,
    // meaning there was nothing to do.
    EXPECT_EQ(CInteractiveCacheHelper::ParametrizeRenderController(&param, &controller, 5, TRUE, TRUE), E_FAIL);
    EXPECT_EQ(CInteractiveCacheHelper::ParametrizeRenderController(&param, static_cast<IUnknown*>(nullptr), 5, TRUE,
                                                                   TRUE),
              S_FALSE);
}
} // namespace
} // namespace me_test
