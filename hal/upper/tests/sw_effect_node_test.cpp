/*
 * Runs an SWEffectNode between two source nodes and a sink, with HalfMix as the effect it calls.
 * EffectRig sets up the shared buffer pools, wires the graph and lends input frames; a test then
 * sets parameters and an effect, hands in both inputs and calls Execute. The node calls
 * HalfMix::Render, and the finished buffer is read from the sink. Render's result picks the path:
 * success delivers what the effect drew, S_FALSE makes the node copy its first input.
 */
#include "graph_doubles.h"
#include "sw_effect_node.h"

#include <fennix/buffer_pools.h>
#include <fennix/hw_enumerators.h>

#include <kestral/pixel_format_ids.h>
#include <platform/com.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace sw_effect_node_test {

using namespace fennix;
using graph_doubles::Attributes;
using graph_doubles::SinkNode;

// The stream format, the input frames and the blend call share this size. At two bytes a pixel a
// picture takes 64 * 36 * 2 = 4608 bytes.
constexpr ULONG kWidth = 64;
constexpr ULONG kHeight = 36;

// An effect that mixes its two inputs half and half through the blend effect,
// or, told to, lets the frame pass.
class HalfMix final : public IKQRealTimeEffects {
public:
    HalfMix() { CreateBlendEffect(m_blend.put()); }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQRealTimeEffects)
            return E_NOINTERFACE;
        *out = static_cast<IKQRealTimeEffects*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    STDMETHODIMP Op3() override { return E_NOTIMPL; }
    STDMETHODIMP Op4() override { return E_NOTIMPL; }
    STDMETHODIMP Describe(tagKQRealTimeEffectOutput*) override { return E_NOTIMPL; }
    STDMETHODIMP Render(tagKQRealTimeEffectFrame* frame) override
    {
        // Recorded before the pass check, so a passed frame is listed as well.
        frames.push_back(*frame);
        if (pass)
            return S_FALSE;
        const unsigned char* const sources[2] = {static_cast<const unsigned char*>(frame->inputs[0]),
                                                 static_cast<const unsigned char*>(frame->inputs[1])};
        // The node carries this value over to the output buffer, where the render test reads it
        // back as the image attributes.
        frame->outputAttributes = 5;
        return m_blend->Blend(0.5, kWidth, kHeight, 0, 0, sources, static_cast<unsigned char*>(*frame->output));
    }
    STDMETHODIMP SetSource(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Op8() override { return E_NOTIMPL; }
    STDMETHODIMP BeginFrameRange() override { return S_OK; }
    STDMETHODIMP EndFrameRange() override { return S_OK; }
    // The node is expected to come in through Render; the mixing itself is done by the separate
    // blend effect held in m_blend.
    STDMETHODIMP Blend(double, ULONG, ULONG, LONG, LONG, const unsigned char* const (&)[2], unsigned char*) override
    {
        return E_NOTIMPL;
    }
    // Has to be set before Execute, since Render reads it for each frame.
    bool pass = false;
    std::vector<tagKQRealTimeEffectFrame> frames;

private:
    // Private, so the object can only live on the heap and end through Release. The count starts
    // at 1 for the creator, which is why the tests release the effect themselves after handing it
    // to the node.
    ~HalfMix() = default;
    ULONG m_refs = 1;
    platform::ComPtr<IKQRealTimeEffects> m_blend;
};

struct EffectRig {
    EffectRig()
    {
        auto& pools = CFENNIXBufferPools::Instance();
        // The pools are one instance for the whole process, so whatever an earlier test left in
        // them is dropped first.
        pools.Reset(0);
        storage.dwSize = sizeof storage;
        storage.format.dwSize = sizeof storage.format;
        storage.format.videoConfig = 8;
        storage.format.dwWidth = kWidth;
        storage.format.dwHeight = kHeight;
        storage.format.idImageFormat = MFIF_CbYCrY_16;
        storage.format.fieldDominance = 2;
        pools.SetFormat(&storage.format, 1);
        pools.RequireSequenceBuffers(6, 1);
        node = new SWEffectNode(2, 0, &pools);
        Connect(&first, node, 0);
        Connect(&second, node, 1);
        Connect(node, &sink, 0);
        // Buffers are allocated last, once the format, the sequence buffers and the graph are
        // settled. EXPECT is used because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(pools.AllocateBuffers(1), S_OK);
    }
    ~EffectRig()
    {
        // The buffers the sink kept are given back first, then the node is cleaned up and unlinked
        // before its last reference goes. The pools are reset only after all of that.
        for (auto& r : sink.received)
            r.buffer->Release();
        sink.received.clear();
        node->Cleanup();
        sink.DisconnectAtInput(0);
        node->DisconnectAtInput(0);
        node->DisconnectAtInput(1);
        node->Release();
        for (auto& m : memory) {
            // The buffer points into the vector's bytes, so it is released before they are freed.
            m.first->Release();
            delete m.second;
        }
        CFENNIXBufferPools::Instance().Reset(0);
    }
    // A frame of the stream's format over memory of its own, `extra` rows taller.
    IKQLHwBuffer* Frame(unsigned char seed, ULONG extraRows = 0)
    {
        // The picture needs 4608 bytes without extra rows, and 65536 more are added behind it. The
        // buffer only wraps this memory; the rig's list keeps both pointers until the destructor.
        auto* bytes = new std::vector<unsigned char>(kWidth * (kHeight + extraRows) * 2 + 65536);
        auto* b = new CKQHALHwBuffer(bytes->data(), ULONG(bytes->size()), 1, static_cast<lhBufferFormat>(0),
                                     static_cast<HW_Domain>(0), GUID{}, nullptr, 0, 0, 0);
        b->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, kWidth, kHeight + extraRows);
        unsigned char* data = nullptr;
        ULONG size = 0;
        b->GetImageData(&data, &size);
        // The pattern wraps at 256: with seed 3 the bytes run 3, 6, 9 and so on, and byte 85 is
        // 258 - 256 = 2. Different seeds make the two inputs differ.
        for (ULONG i = 0; i < size; ++i)
            data[i] = static_cast<unsigned char>(i * seed + seed);
        b->SetFull(0);
        memory.push_back({b, bytes});
        return b;
    }
    tagKQHwVideoStorageFormat storage{};
    graph_doubles::EndNode first{0, Attributes{AttrCM_YCC, AttrPF_YCC422, VEMT_CT_U8, 0}};
    graph_doubles::EndNode second{0, Attributes{AttrCM_YCC, AttrPF_YCC422, VEMT_CT_U8, 0}};
    SinkNode sink{Attributes{AttrCM_YCC, AttrPF_YCC422, VEMT_CT_U8, 0}};
    SWEffectNode* node = nullptr;
    std::vector<std::pair<IKQLHwBuffer*, std::vector<unsigned char>*>> memory;
};

tagKQRealTimeEffectOutput Output(DWORD gpu = 0, LONG alphaMode = 0)
{
    return tagKQRealTimeEffectOutput{alphaMode, 0, gpu, MFIF_CbYCrY_16};
}

TEST(SWEffectNode, ParametersSetTheModeAndRefuseTooManyInputs)
{
    EffectRig rig;
    tagKQRealTimeEffectDescriptor descriptor{0, 0, 0, 33, 0, 0};
    EXPECT_EQ(rig.node->SetParameters(descriptor, Output()), E_FAIL);
    descriptor.inputCount = 2;
    // Alpha mode 2 shows up as render flag 4.
    EXPECT_EQ(rig.node->SetParameters(descriptor, Output(0, 2)), S_OK);
    EXPECT_EQ(rig.node->RenderFlags(), 4u);
    std::ostringstream label;
    rig.node->DumpDottyLabel(label);
    EXPECT_EQ(label.str(), "Effect Node\\nUnknown Effect!");
    // A card effect renders on the card through the image-processing service.
    const HRESULT card = rig.node->SetParameters(descriptor, Output(0x100));
    // Whether the card is available depends on the build, so the result of the call decides which
    // answer is expected here and from CanProduce.
    EXPECT_EQ(rig.node->GpuFlags(), card == S_OK ? 8u : 0u);
    EXPECT_EQ(rig.node->CanProduce(static_cast<AttrDomain>(7)), card == S_OK);
    EXPECT_EQ(rig.node->Execute(0, 0, rig.storage), E_POINTER); // no effect yet
    IKQLHwBuffer* lent = nullptr;
    // With no buffer to lend the answer is 1, the value of S_FALSE. SUCCEEDED would accept it, so
    // a caller has to compare the code itself.
    EXPECT_EQ(rig.node->GetOutputBuffer(&lent), 1);
    EXPECT_EQ(rig.node->GetOutputBuffer(nullptr), E_POINTER);
}

TEST(SWEffectNode, RendersTheInputsThroughTheEffect)
{
    EffectRig rig;
    tagKQRealTimeEffectDescriptor descriptor{10, 0, 30, 2, 7, 9};
    ASSERT_GE(rig.node->SetParameters(descriptor, Output()), 0);
    auto* effect = new HalfMix;
    rig.node->SetEffect(effect);
    // The checks below read the sink straight after Execute, which holds only when the effect runs
    // within that call.
    if (!rig.node->IsRunningSynchronously())
        GTEST_SKIP() << "this build runs effects on accumulator threads";
    IKQLHwBuffer* a = rig.Frame(3);
    IKQLHwBuffer* b = rig.Frame(11);
    ASSERT_EQ(rig.node->ReadyResources(100, nullptr, nullptr), S_OK);
    // Both inputs carry the position that Execute is then asked for.
    ASSERT_EQ(rig.node->AcceptBuffer(a, 0, 100), S_OK);
    ASSERT_EQ(rig.node->AcceptBuffer(b, 1, 100), S_OK);
    ASSERT_EQ(rig.node->Execute(0, 100, rig.storage), S_OK);
    ASSERT_EQ(rig.sink.received.size(), 1u);
    IKQLHwBuffer* out = rig.sink.received[0].buffer;
    EXPECT_EQ(out->GetStatus(), S_OK);
    ULONG attributes = 0;
    out->GetImageAttributes(&attributes);
    EXPECT_EQ(attributes, 5u);
    ASSERT_EQ(effect->frames.size(), 1u);
    // Position 100 counts as 50 frames, so the effect is told 30 - 10 + 50 = 70.
    EXPECT_EQ(effect->frames[0].time, 30.0 - 10.0 + 50.0);
    EXPECT_EQ(effect->frames[0].valueA, 7);
    EXPECT_EQ(effect->frames[0].inputCount, 2);
    unsigned char* pa = nullptr;
    unsigned char* pb = nullptr;
    unsigned char* po = nullptr;
    ULONG sa = 0, sb = 0, so = 0;
    a->GetImageData(&pa, &sa);
    b->GetImageData(&pb, &sb);
    ASSERT_EQ(out->GetImageData(&po, &so), S_OK);
    std::vector<unsigned char> expected(kWidth * kHeight * 2);
    platform::ComPtr<IKQRealTimeEffects> blend;
    ASSERT_EQ(CreateBlendEffect(blend.put()), S_OK);
    const unsigned char* const sources[2] = {pa, pb};
    // The expected picture comes from the same blend effect run directly on the same inputs. The
    // comparison therefore tests how the node hands over its buffers, not the arithmetic of the
    // blend.
    blend->Blend(0.5, kWidth, kHeight, 0, 0, sources, expected.data());
    EXPECT_EQ(std::memcmp(po, expected.data(), expected.size()), 0);
    EXPECT_EQ(rig.node->BeginFrameRange(), S_OK);
    effect->Release();
}

TEST(SWEffectNode, APassedFrameCopiesAsMuchOfTheFirstInputAsTheOutputHolds)
{
    EffectRig rig;
    tagKQRealTimeEffectDescriptor descriptor{0, 0, 0, 2, 0, 0};
    ASSERT_GE(rig.node->SetParameters(descriptor, Output()), 0);
    auto* effect = new HalfMix;
    // Render now answers S_FALSE and leaves the output untouched, so the picture that arrives must
    // come from the node's own copy.
    effect->pass = true;
    rig.node->SetEffect(effect);
    if (!rig.node->IsRunningSynchronously())
        GTEST_SKIP() << "this build runs effects on accumulator threads";
    // The first input is taller than the stream: only the stream's picture is copied.
    IKQLHwBuffer* a = rig.Frame(5, 8);
    IKQLHwBuffer* b = rig.Frame(2);
    ASSERT_EQ(rig.node->AcceptBuffer(a, 0, 4), S_OK);
    ASSERT_EQ(rig.node->AcceptBuffer(b, 1, 4), S_OK);
    ASSERT_EQ(rig.node->Execute(0, 4, rig.storage), S_OK);
    ASSERT_EQ(rig.sink.received.size(), 1u);
    unsigned char* pa = nullptr;
    unsigned char* po = nullptr;
    ULONG sa = 0, so = 0;
    a->GetImageData(&pa, &sa);
    ASSERT_EQ(rig.sink.received[0].buffer->GetImageData(&po, &so), S_OK);
    // Makes sure the case is a real one: 44 rows are 5632 bytes against the output's 4608. A copy
    // sized by the input would run past the output.
    ASSERT_LT(so, sa);
    EXPECT_EQ(std::memcmp(po, pa, so), 0);
    effect->Release();
}

} // namespace sw_effect_node_test
