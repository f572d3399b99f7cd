// Onion skinning with fixture frames: the pull plan of each side, the weights
// that flatten a side, and the order the sides and the current frame stack in.
#include "test_surface.h"

#include <glaver/grab_buffer.h>
#include <glaver/onion_skin.h>
#include <glaver/viewer.h>
#include <glaver/viewer_options.h>

#include <kestral/threads.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A 4 x 2 picture of one grey level over the user box (0, 0, 4, 2).
platform::ComPtr<IKQImage> Grey(BYTE level)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 4, 2, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    void* bits = nullptr;
    image->GetPixels(&bits);
    std::memset(bits, level, 4 * 2 * 4);
    image->SetAspect(4, 2);
    image->SetPosition(0, 0);
    return image;
}

BYTE FirstByte(IKQImage* image)
{
    void* bits = nullptr;
    image->GetPixels(&bits);
    return static_cast<const BYTE*>(bits)[0];
}

} // namespace

TEST(OnionSkinPlan, EachSidePullsEveryStepFramesAndAStepOfZeroPullsNothing)
{
    EXPECT_EQ(VWOnionPullOffsets(5, 2, true), (std::vector<LONG>{-2, -4}));
    EXPECT_EQ(VWOnionPullOffsets(5, 2, false), (std::vector<LONG>{2, 4}));
    EXPECT_EQ(VWOnionPullOffsets(2, 1, true), (std::vector<LONG>{-1, -2}));
    EXPECT_TRUE(VWOnionPullOffsets(1, 2, true).empty());
    EXPECT_TRUE(VWOnionPullOffsets(3, 0, false).empty());
    EXPECT_TRUE(VWOnionPullOffsets(-3, 1, false).empty());
}

TEST(OnionSkinPlan, LaterFramesAddTheirShareOfWhatIsStillUncovered)
{
    const VWOnionWeights w = VWOnionSideWeights(3, 50, 50);
    ASSERT_EQ(w.weights.size(), 3u);
    EXPECT_DOUBLE_EQ(w.weights[0], 1.0);
    EXPECT_DOUBLE_EQ(w.weights[1], 0.125 / 0.625);
    EXPECT_NEAR(w.weights[2], 0.046875 / 0.671875, 1e-12);
    EXPECT_DOUBLE_EQ(w.opacity, 0.671875);
    EXPECT_TRUE(VWOnionSideWeights(3, 0, 10).weights.empty());
    EXPECT_TRUE(VWOnionSideWeights(0, 25, 10).weights.empty());
}

struct OnionSkin : ::testing::Test {
    OnionSkin()
    {
        KQInitMainThreadId();
        viewer = new CKQViewer();
        viewer->Options().onionUsed = TRUE;
        skin = new CKQVWOnionSkin();
    }
    ~OnionSkin() override
    {
        skin->Term();
        skin->Release();
        viewer->Release();
    }
    CKQViewer* viewer;
    CKQVWOnionSkin* skin;
};

TEST_F(OnionSkin, ASideIsFlattenedWithFallingWeights)
{
    viewer->Options().startingOpacityBefore = 50;
    viewer->Options().opacityFadeBefore = 50;
    ASSERT_EQ(skin->Init(viewer), S_OK);
    EXPECT_TRUE(skin->IsActive());
    auto a = Grey(200), b = Grey(100), c = Grey(0);
    skin->SetSideFrames(CKQVWOnionSkin::Before, {a.get(), b.get(), c.get()});
    IKQImage* composite = skin->GetComposite(CKQVWOnionSkin::Before);
    ASSERT_NE(composite, nullptr);
    // 200, then 20 % of 100 over it, then about 7 % of 0.
    EXPECT_NEAR(FirstByte(composite), (200 * 0.8 + 100 * 0.2) * (1 - 0.046875 / 0.671875), 1.5);
    EXPECT_DOUBLE_EQ(skin->GetCompositeOpacity(CKQVWOnionSkin::Before), 0.671875);
    // A changed fade composes again from the frames in hand.
    viewer->Options().opacityFadeBefore = 100;
    skin->OnSettingChanged(15529);
    EXPECT_NEAR(FirstByte(skin->GetComposite(CKQVWOnionSkin::Before)), 200, 1.5);
    // A starting opacity of 0 leaves no composite.
    viewer->Options().startingOpacityBefore = 0;
    skin->OnSettingChanged(15528);
    EXPECT_EQ(skin->GetComposite(CKQVWOnionSkin::Before), nullptr);
    // Frame counts ask for new pulls of their side.
    skin->Render(nullptr, 0);
    viewer->Options().framesAfter = 4;
    skin->OnSettingChanged(15532);
    EXPECT_EQ(skin->GetRefreshBits(), 3u);
    EXPECT_EQ(skin->PullOffsets(CKQVWOnionSkin::After), (std::vector<LONG>{1, 2, 3, 4}));
}

TEST_F(OnionSkin, SwitchedOffItComposesAndDrawsNothing)
{
    viewer->Options().onionUsed = FALSE;
    ASSERT_EQ(skin->Init(viewer), S_OK);
    EXPECT_FALSE(skin->IsActive());
    auto a = Grey(200);
    skin->SetSideFrames(CKQVWOnionSkin::After, {a.get()});
    EXPECT_EQ(skin->GetComposite(CKQVWOnionSkin::After), nullptr);
    EXPECT_EQ(skin->ComposeSide(CKQVWOnionSkin::After), 1);
    viewer->Options().onionUsed = TRUE;
    skin->OnSettingChanged(15526);
    EXPECT_TRUE(skin->IsActive());
}

TEST_F(OnionSkin, TheSidesAndTheCurrentFrameStackAsTheSettingsSay)
{
    // Before 200, after 100, current 0, each at half opacity over the background 0x47.
    struct Case {
        BOOL below, above;
        double want;
    };
    for (const Case c : {Case{TRUE, TRUE, 58.875}, Case{TRUE, FALSE, 83.875}, Case{FALSE, TRUE, 121.375},
                         Case{FALSE, FALSE, 108.875}}) {
        SCOPED_TRACE(c.want);
        auto* local = new CKQVWOnionSkin();
        viewer->Options().startingOpacityBefore = viewer->Options().startingOpacityAfter = 50;
        viewer->Options().opacityCurrent = 50;
        viewer->Options().belowBefore = c.below;
        viewer->Options().aboveAfter = c.above;
        ASSERT_EQ(local->Init(viewer), S_OK);
        auto before = Grey(200), after = Grey(100), current = Grey(0);
        local->SetSideFrames(CKQVWOnionSkin::Before, {before.get()});
        local->SetSideFrames(CKQVWOnionSkin::After, {after.get()});
        TestSurface surface(4, 2, {{0, 0}, {4, 2}}, VW_SURFACE_IMAGE);
        surface.GiveImage(current.get());
        EXPECT_EQ(local->Render(&surface, 0), S_OK);
        ASSERT_NE(surface.m_image.get(), current.get()); // the canvas took the surface's place
        EXPECT_NEAR(FirstByte(surface.m_image.get()), c.want, 1.5);
        EXPECT_EQ(surface.m_begins, surface.m_ends);
        local->Term();
        local->Release();
    }
}

namespace {

class ChangeSink final : public IPropertyNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IPropertyNotifySink)
            return E_NOINTERFACE;
        *out = static_cast<IPropertyNotifySink*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnChanged(DISPID id) override
    {
        seen.push_back(id);
        return S_OK;
    }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
    std::vector<DISPID> seen;
};

// The viewer's reference count as it stands (one taken and given back).
ULONG Refs(CKQViewer* viewer)
{
    const ULONG count = viewer->AddRef();
    viewer->Release();
    return count - 1;
}

} // namespace

TEST(ViewerCreation, OnCreateStacksOnionSkinAndComparisonImageBelowTheLutLayerAndDetachLetsThemGo)
{
    KQInitMainThreadId();
    auto* viewer = new CKQViewer();
    viewer->Resize({64, 36});
    ChangeSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(viewer->AdviseNotifySink(&sink, &cookie), S_OK);
    ASSERT_EQ(viewer->OnCreate(), S_OK);
    CKQVWOnionSkin* onion = viewer->GetOnionSkin();
    CGrabBuffer* grab = viewer->GetGrabBuffer();
    ASSERT_NE(onion, nullptr);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(viewer->Options().grabBuffer, grab);
    EXPECT_EQ(viewer->FindLayer(static_cast<IViewerLayer*>(onion)), 0);
    EXPECT_EQ(viewer->FindLayer(static_cast<IViewerLayer*>(grab)), 1);
    ULONG count = 0;
    viewer->GetLayerCount(&count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Refs(viewer), 2u); // the onion skin holds the viewer
    // A second OnCreate builds nothing more.
    EXPECT_EQ(viewer->OnCreate(), S_OK);
    EXPECT_EQ(viewer->GetOnionSkin(), onion);
    viewer->GetLayerCount(&count);
    EXPECT_EQ(count, 3u);

    sink.seen.clear();
    EXPECT_EQ(viewer->Detach(), S_OK);
    EXPECT_EQ(sink.seen, (std::vector<DISPID>{15600}));
    EXPECT_FALSE(viewer->IsCreated());
    EXPECT_EQ(viewer->GetOnionSkin(), nullptr);
    EXPECT_EQ(viewer->Options().grabBuffer, nullptr);
    EXPECT_EQ(Refs(viewer), 1u); // the cycle is broken: the last Release destroys it
    viewer->GetLayerCount(&count);
    EXPECT_EQ(count, 0u);
    viewer->GetTopLayerCount(&count);
    EXPECT_EQ(count, 0u);
    // Detaching a detached viewer does nothing.
    sink.seen.clear();
    EXPECT_EQ(viewer->Detach(), S_OK);
    EXPECT_TRUE(sink.seen.empty());
    viewer->UnadviseNotifySink(cookie);
    viewer->Release();
}
