// Converter insertion over the attribute dispatchers, and the joining of a
// source to a sink through the graph control.
#include "capture/disk_sink_node.h"
#include "capture_doubles.h"
#include "graph_ctrl.h"
#include "graph_doubles.h"
#include "graph_matching.h"
#include "lower_hal_fakes.h"
#include "stream_faces.h"
#include "video_input_node.h"

#include <fennix/hw_control.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace fennix;
using fennix_test::SinkOwner;
using graph_doubles::Attributes;
using graph_doubles::EndNode;

namespace graph_chain_test {

// A node that takes anything and gives the attributes it was made with.
class Converter final : public EndNode {
public:
    // One input is enough for a converter: the mill wires its upstream node to input 0 and its own
    // output to the node below.
    explicit Converter(Attributes a) : EndNode(1, a) {}
    using EndNode::Match;
    // Overriding some of the Match overloads would hide the others, so the using-declaration above
    // keeps the base class's set visible. The four overrides answer true whatever the upstream
    // node gives, so the edge into a converter is not refused for its domain, pixel format,
    // component format or colour model.
    bool Match(AttrTypeDomain&, ExecNode*, int) override { return true; }
    bool Match(AttrTypePixelFormat&, ExecNode*, int) override { return true; }
    bool Match(AttrTypeComponentFormat&, ExecNode*, int) override { return true; }
    bool Match(AttrTypeColorModel&, ExecNode*, int) override { return true; }
};

// Splices a converter to the downstream node's colour model into a refused edge.
class ModelMill final : public nodeMill {
public:
    // The mill lives on the test's stack, so the reference counts are constants and Release never
    // frees it. QueryInterface and ClassCast offer nothing, which leaves Cvtr as the one useful
    // way in.
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD_(void*, ClassCast)(const GUID&) override { return nullptr; }
    // Builds a node whose output equals the upstream node's except for the colour model, which
    // comes from the downstream node. For a source with kRgb and a sink with kYuv the converter
    // gives AttrCM_YCC and keeps the source's pixel format, component format and domain. Returning
    // true reports the edge as repaired.
    bool Cvtr(AttrTypeColorModel&, ExecNode* up, ExecNode* down, int input) override
    {
        Attributes a{};
        up->GetOutput(&a.pixel);
        up->GetOutput(&a.component);
        // GetOutput is overloaded on the pointer type; the domain field is declared with another
        // type, so the cast is what selects the AttrDomain overload.
        up->GetOutput(reinterpret_cast<AttrDomain*>(&a.domain));
        down->GetOutput(&a.model);
        auto converter = std::make_unique<Converter>(a);
        // The old edge is taken off first, so that the input is free when the converter is
        // connected to it two steps later.
        down->DisconnectAtInput(input);
        Connect(up, converter.get(), 0);
        Connect(converter.get(), down, input);
        // Moving the unique_ptr leaves the node at its heap address, so the pointers the graph has
        // just stored stay valid, even when the vector grows.
        made.push_back(std::move(converter));
        return true;
    }
    // Owns the converters. The nodes wired to them hold plain pointers, so a test has to take the
    // edges off before the mill goes out of scope.
    std::vector<std::unique_ptr<Converter>> made;
};

// The two sets differ in the colour model alone, so an edge from kRgb to kYuv can be refused for
// that one reason.
const Attributes kRgb{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 0};
const Attributes kYuv{AttrCM_YCC, AttrPF_FourWithAlpha, VEMT_CT_U8, 0};

} // namespace graph_chain_test

using namespace graph_chain_test;

// Comparing the addresses of two calls' results shows that one list serves the whole process.
// Three positions are pinned: compression at the front, the colour model at index 4 and the domain
// at the end. Moving a dispatcher across one of these changes the order in which edges are
// repaired.
TEST(AttrDispatch, DispatchersRunInDependencyOrderOncePerProcess)
{
    const auto& list = AttrDispatchers();
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(&list, &AttrDispatchers());
    EXPECT_NE(dynamic_cast<AttrDispatchImpl<AttrTypeColorCompression>*>(list.front()), nullptr);
    EXPECT_NE(dynamic_cast<AttrDispatchImpl<AttrTypeColorModel>*>(list[4]), nullptr);
    EXPECT_NE(dynamic_cast<AttrDispatchImpl<AttrTypeDomain>*>(list.back()), nullptr);
}

TEST(AttrDispatch, ARefusedEdgeGetsTheFirstMillsConverter)
{
    EndNode source(0, kRgb);
    EndNode sink(1, kYuv);
    // Connecting only wires the nodes: it answers S_OK although the colour models differ. The
    // mismatch comes to light in InsertConverters.
    ASSERT_EQ(Connect(&source, &sink, 0), S_OK);
    ModelMill mill;
    ASSERT_EQ(InsertConverters(&sink, true, -1, {&mill}), S_OK);
    ASSERT_EQ(mill.made.size(), 1u);
    // Read from the sink upwards, the chain is now source, converter, sink, with one converter
    // made for the one refused edge.
    EXPECT_EQ(sink.InputNode(0), mill.made[0].get());
    EXPECT_EQ(mill.made[0]->InputNode(0), &source);
    EXPECT_TRUE(sink.AllMatched());
    // Matched now: a second pass inserts nothing.
    ASSERT_EQ(InsertConverters(&sink, false, 0, {&mill}), S_OK);
    EXPECT_EQ(mill.made.size(), 1u);
    // Locals are destroyed in reverse order, so the mill frees its converter while the sink still
    // exists. Both edges are removed here so that no node is left pointing at a freed one.
    sink.DisconnectAtInput(0);
    mill.made[0]->DisconnectAtInput(0);
}

TEST(AttrDispatch, WithoutAMillThatRepairsTheEdgeTheInsertionFails)
{
    EndNode source(0, kRgb);
    EndNode sink(1, kYuv);
    ASSERT_EQ(Connect(&source, &sink, 0), S_OK);
    // With an empty mill list nobody can repair the edge. The failure leaves the graph as it was,
    // with the source still on the sink's input 0.
    EXPECT_EQ(InsertConverters(&sink, true, -1, {}), E_FAIL);
    EXPECT_EQ(sink.InputNode(0), &source);
    EXPECT_EQ(InsertConverters(nullptr, true, -1, {}), E_POINTER);
    sink.DisconnectAtInput(0);
}

TEST(RunNodeGraph, TheSinksNewUpstreamIsTheHeadAndTheSinkIsLeftUnwired)
{
    // The test holds its own reference to the lower HAL and to the control, and drops both at the
    // end. The inner scope makes sure that the graph control is destroyed before that.
    lower_hal_fakes::FakeLowerHal* lower = new lower_hal_fakes::FakeLowerHal(lower_hal_fakes::FakeSpec{});
    auto* control = new CFENNIXHwControl;
    {
        CFENNIXGraphCtrl graph(control, lower, nullptr);
        EndNode source(0, kRgb);
        EndNode sink(1, kRgb);
        tagKQHwVideoStorageFormat format{};
        format.dwSize = sizeof format;
        ExecNode* head = nullptr;
        // A missing source and a missing format are both refused with E_POINTER, before the good
        // call below gets to wire anything.
        EXPECT_EQ(graph.RunNodeGraph(nullptr, &sink, true, 0, false, &format, &head), E_POINTER);
        EXPECT_EQ(graph.RunNodeGraph(&source, &sink, true, 0, false, nullptr, &head), E_POINTER);
        ASSERT_EQ(graph.RunNodeGraph(&source, &sink, true, 0, false, &format, &head), S_OK);
        // Source and sink have equal attributes, so no converter comes between them and the head
        // is the source itself. The sink's input is empty again afterwards, which means the caller
        // has to connect the head to the sink if it wants that edge.
        EXPECT_EQ(head, &source);
        EXPECT_EQ(sink.InputNode(0), nullptr);
        // Without an output chain nothing is prepared.
        EXPECT_FALSE(graph.Chain().prepared);
        EXPECT_EQ(graph.ResetOutputChain(), S_OK);
    }
    control->Release();
    lower->Release();
}

namespace graph_chain_test {

// One object plays both the graph object and the stream manager it hands out, so AsStreamInput can
// simply return this. Clearing offersInput makes the same object behave like a stream side without
// an input.
class InputStreams final : public GraphObjectFace, public StreamManagerFace {
public:
    HRESULT InitForContext(ULONG) override { return S_OK; }
    HRESULT Shutdown() override { return S_OK; }
    void Close() override {}
    HRESULT SetState(LONG, LONG, LONG) override { return S_OK; }
    HRESULT Advise(IKQHwAdviseSink*, LONG, LONG, ULONG) override { return S_OK; }
    StreamManagerFace* AsStreamInput() override { return offersInput ? this : nullptr; }
    // A 4x2 8-bit RGBA picture.
    HRESULT LoadDefaultBitmap(LONG, IKQImage* image) override
    {
        // The format goes in before the allocation, since the size of a 4x2 picture in bytes
        // depends on it.
        image->SetFormat(MFIF_RGBA_RAW_32);
        return image->Allocate(4, 2);
    }
    HRESULT GetCurrentLut(GUID* lut) override
    {
        *lut = GUID{};
        return S_OK;
    }
    bool offersInput = true;
};

// Hands out a member instead of a new object, which is why InputStreams::Close frees nothing. The
// mill must therefore outlive the graph control, and the tests declare it first. Kinds other than
// the stream manager get null and S_FALSE, which Init tolerates.
class InputMill final : public GraphObjectMill {
public:
    HRESULT Create(LONG kind, ULONG, GraphObjectFace** out) override
    {
        *out = kind == kObjectStreamManager ? &streams : nullptr;
        return *out ? S_OK : S_FALSE;
    }
    InputStreams streams;
};

} // namespace graph_chain_test

TEST(VideoInputNode, MadeOnceFromTheStreamSidesInputAndMadeAgainAfterItsRelease)
{
    lower_hal_fakes::FakeLowerHal* lower = new lower_hal_fakes::FakeLowerHal(lower_hal_fakes::FakeSpec{});
    auto* control = new CFENNIXHwControl;
    {
        InputMill mill;
        CFENNIXGraphCtrl graph(control, lower, &mill);
        CFENNIXVideoInputNode* node = nullptr;
        // Before Init there is no stream object to ask, and after it the stream side may still
        // offer no input. Both cases give E_NOINTERFACE, and neither stops a later call from
        // succeeding.
        EXPECT_EQ(graph.GetVideoInputNode(&node), E_NOINTERFACE);
        ASSERT_EQ(graph.Init(), S_OK);
        mill.streams.offersInput = false;
        EXPECT_EQ(graph.GetVideoInputNode(&node), E_NOINTERFACE);
        mill.streams.offersInput = true;
        // The node takes the current format, which configuring the output sets.
        tagKQHwVideoStorageFormat format{};
        // The outer description and the format nested in it each carry their own size field, and
        // both are filled in.
        format.dwSize = sizeof format;
        format.format.dwSize = sizeof format.format;
        format.format.videoConfig = KQVC_Custom;
        format.format.dFrameRate = 25;
        format.format.dwWidth = 32;
        format.format.dwHeight = 18;
        format.format.idImageFormat = MFIF_RGBA_RAW_32;
        format.format.fieldDominance = 2;
        // Starts at 1 so that the check for 0 below proves that the call wrote the value.
        DWORD effects = 1;
        ASSERT_EQ(graph.ConfigureVideoFormat(0, &format, &effects), S_OK);
        EXPECT_EQ(effects, 0u);
        ASSERT_EQ(graph.GetVideoInputNode(&node), S_OK);
        ASSERT_NE(node, nullptr);
        CFENNIXVideoInputNode* again = nullptr;
        ASSERT_EQ(graph.GetVideoInputNode(&again), S_OK);
        EXPECT_EQ(again, node);
        // Each successful call hands out a reference that the caller must release. The graph
        // control keeps one of its own, which ReleaseVideoInputNode drops.
        again->Release();
        node->Release();
        graph.ReleaseVideoInputNode();
        EXPECT_EQ(graph.GetVideoInputNode(nullptr), E_POINTER);
    }
    control->Release();
    lower->Release();
}

TEST(ConfigureVideoFormat, ADescriptionWithoutAHardwareFormatIsRefusedAndClearsTheLowerFlags)
{
    lower_hal_fakes::FakeLowerHal* lower = new lower_hal_fakes::FakeLowerHal(lower_hal_fakes::FakeSpec{});
    auto* control = new CFENNIXHwControl;
    {
        InputMill mill;
        CFENNIXGraphCtrl graph(control, lower, &mill);
        ASSERT_EQ(graph.Init(), S_OK);
        tagKQHwVideoStorageFormat format{};
        format.dwSize = sizeof format;
        // The lower HAL reports GPU processing (0x40) for this description.
        format.format.dwAttributes = 0x40;
        DWORD effects = 0;
        ASSERT_EQ(graph.ConfigureVideoFormat(0, &format, &effects), S_OK);
        EXPECT_TRUE(graph.GpuFlag());
        // Bit 0x40 is still set here, yet the flag it raised a moment ago must go down. A refused
        // description clears the flags and does not leave those of the last accepted one standing.
        format.format.dwAttributes = 0x1000 | 0x40;
        EXPECT_EQ(graph.ConfigureVideoFormat(0, &format, &effects), KQHW_E_RES_NOT_SUPPORTED);
        EXPECT_FALSE(graph.GpuFlag());
        EXPECT_FALSE(graph.HardwareEffectsFlag());
        EXPECT_EQ(graph.ConfigureVideoFormat(0, nullptr, &effects), E_POINTER);
    }
    control->Release();
    lower->Release();
}

TEST(ConfigureVideoFormat, AnotherLowerHalForTheFormatDropsWhatWasBuiltOnTheOldOne)
{
    lower_hal_fakes::FakeLowerHal* lower = new lower_hal_fakes::FakeLowerHal(lower_hal_fakes::FakeSpec{});
    auto* control = new CFENNIXHwControl;
    {
        InputMill mill;
        CFENNIXGraphCtrl graph(control, lower, &mill);
        ASSERT_EQ(graph.Init(), S_OK);
        // The selector's answer steers the three phases below: S_FALSE keeps the current lower
        // HAL, S_OK means that another one was chosen, and a failure code is passed on to the
        // caller. The lambda captures it by reference, so assigning to it is enough to change the
        // next call's outcome.
        HRESULT answer = S_FALSE;
        std::vector<DWORD> widths;
        graph.SetLowerHalSelector([&](const tagKQHwVideoFormat& format) {
            widths.push_back(format.dwWidth);
            return answer;
        });
        tagKQHwVideoStorageFormat format{};
        format.dwSize = sizeof format;
        format.format.dwSize = sizeof format.format;
        format.format.videoConfig = KQVC_Custom;
        format.format.dFrameRate = 25;
        format.format.dwWidth = 32;
        format.format.dwHeight = 18;
        format.format.idImageFormat = MFIF_RGBA_RAW_32;
        DWORD effects = 0;
        // The same lower HAL: the input node stays.
        ASSERT_EQ(graph.ConfigureVideoFormat(0, &format, &effects), S_OK);
        EXPECT_EQ(graph.LowerHalChanges(), 0u);
        CFENNIXVideoInputNode* before = nullptr;
        ASSERT_EQ(graph.GetVideoInputNode(&before), S_OK);
        ASSERT_EQ(graph.ConfigureVideoFormat(0, &format, &effects), S_OK);
        CFENNIXVideoInputNode* same = nullptr;
        ASSERT_EQ(graph.GetVideoInputNode(&same), S_OK);
        EXPECT_EQ(same, before);
        same->Release();

        // Another lower HAL: the node built on the old one is let go and made anew.
        answer = S_OK;
        ASSERT_EQ(graph.ConfigureVideoFormat(0, &format, &effects), S_OK);
        EXPECT_EQ(graph.LowerHalChanges(), 1u);
        CFENNIXVideoInputNode* after = nullptr;
        ASSERT_EQ(graph.GetVideoInputNode(&after), S_OK);
        // The old node is still referenced at this point, so its memory cannot be reused and the
        // two addresses are sure to differ. Releasing it before the comparison would make the
        // check unreliable.
        EXPECT_NE(after, before);
        after->Release();
        before->Release();

        // No lower HAL serves the format: the failure is the answer and nothing changes.
        answer = E_INVALIDARG;
        EXPECT_EQ(graph.ConfigureVideoFormat(0, &format, &effects), E_INVALIDARG);
        EXPECT_EQ(graph.LowerHalChanges(), 1u);
        // Four calls were made and each asked the selector once with width 32: two answered
        // S_FALSE, one S_OK and one the failure. The unchanged case and the failed case ask too.
        EXPECT_EQ(widths, std::vector<DWORD>(4, 32u));
    }
    control->Release();
    lower->Release();
}

namespace graph_chain_test {

// A lower output node with a second output, which hands on what it records.
class RecordingOutputNode final : public EndNode {
public:
    RecordingOutputNode() : EndNode(1, kRgb), second(0, kRgb) {}
    // Output 1 is served by a separate node, so whatever is connected there sees &second as its
    // upstream; other indices go to the base class. The leading :: is needed because the member
    // function hides the free Connect.
    HRESULT Connect(int outputIndex, ExecNode* downstream, int input) override
    {
        return outputIndex == 1 ? ::Connect(&second, downstream, input)
                                : EndNode::Connect(outputIndex, downstream, input);
    }
    EndNode second;
};

// Borrows the disk-sink node without taking a reference. The test releases the node only after the
// mill and the graph control are gone.
class DiskSinkObject final : public GraphObjectFace {
public:
    explicit DiskSinkObject(CFENNIXDiskSinkNode* sink) : m_sink(sink) {}
    HRESULT InitForContext(ULONG) override { return S_OK; }
    HRESULT Shutdown() override { return S_OK; }
    void Close() override {}
    HRESULT SetState(LONG, LONG, LONG) override { return S_OK; }
    HRESULT Advise(IKQHwAdviseSink*, LONG, LONG, ULONG) override { return S_OK; }
    CFENNIXDiskSinkNode* AsDiskSink() override { return m_sink; }

private:
    CFENNIXDiskSinkNode* m_sink;
};

// Both objects are members, so the pointers handed out are valid as long as the mill is, and
// closing them frees nothing.
class DiskSinkMill final : public GraphObjectMill {
public:
    explicit DiskSinkMill(CFENNIXDiskSinkNode* sink) : object(sink) {}
    HRESULT Create(LONG kind, ULONG, GraphObjectFace** out) override
    {
        // The stream side holds the lower HAL's objects.
        *out = kind == kObjectDiskSink ? static_cast<GraphObjectFace*>(&object)
               : kind == kObjectStreamManager ? static_cast<GraphObjectFace*>(&streams)
                                              : nullptr;
        return *out ? S_OK : S_FALSE;
    }
    DiskSinkObject object;
    InputStreams streams;
};

} // namespace graph_chain_test

TEST(OutputChain, TheRecordingPathsFeedTheDiskSinkFromTheLowerOutputsSecondOutput)
{
    // Path kind, and whether the disk-sink node hangs from the second output.
    const std::vector<std::pair<DWORD, bool>> cases = {{1, false}, {2, true}, {4, true}};
    // Nodes, lower HAL and control are built anew for each path kind, so wiring left by one case
    // cannot satisfy the checks of the next.
    for (const auto& [kind, records] : cases) {
        RecordingOutputNode output;
        lower_hal_fakes::FakeSpec spec;
        spec.pathKind = kind;
        spec.outputNode = &output;
        lower_hal_fakes::FakeLowerHal* lower = new lower_hal_fakes::FakeLowerHal(spec);
        auto* control = new CFENNIXHwControl;
        SinkOwner owner;
        auto* sink = new CFENNIXDiskSinkNode(&owner);
        {
            DiskSinkMill mill(sink);
            CFENNIXGraphCtrl graph(control, lower, &mill);
            ASSERT_EQ(graph.Init(), S_OK);
            ULONG context = 0;
            // The disk sink is asked for by name here, so that the context holds an object whose
            // AsDiskSink can supply the node for the recording paths.
            ASSERT_EQ(graph.OpenContext({kObjectStreamManager, kObjectDiskSink}, &context), S_OK);
            ExecNode* head = nullptr;
            ASSERT_EQ(graph.GetOutputNode(0, &head), S_OK) << kind;
            EXPECT_EQ(head, &output) << kind;
            EXPECT_EQ(graph.Chain().secondary, records ? sink : nullptr) << kind;
            // The head is the output node for all three kinds. For kinds 2 and 4 the sink's
            // upstream must be the second node and not the output itself, which proves that the
            // edge went through output index 1. Kind 1 leaves the sink unwired although it is
            // available.
            EXPECT_EQ(sink->InputNode(0), records ? &output.second : nullptr) << kind;
            // Resetting the chain lets the disk-sink node go again.
            EXPECT_EQ(graph.ResetOutputChain(), S_OK);
            EXPECT_EQ(sink->InputNode(0), nullptr) << kind;
        }
        sink->Release();
        control->Release();
        lower->Release();
    }
}
