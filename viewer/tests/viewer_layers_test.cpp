/*
 * Exercises the tools, effect and LUT layers one at a time, each built on a bare TestViewer and
 * called directly. The tools layer is sent an image cache event and has to pass the cache down its
 * object tree. The effect and LUT layers are given surfaces to render, and both the return code
 * and the surface afterwards are compared. Each layer starts with the reference from its creation,
 * which the test gives back at the end.
 */
#include "test_objects.h"
#include "test_surface.h"

#include <glaver/viewer_layers.h>

#include <oskel/oskel.h>

#include <gtest/gtest.h>

// A debug-information double that keeps the image cache it is handed.
class CacheKeeper : public TestBox, public IVWImageCacheClient {
public:
    CacheKeeper() : TestBox({0, 0, 1, 1}) {}
    // Answering to the debug information class lets this plain box stand in for the real object.
    BOOL IsA(REFGUID classId) const override { return classId == CLSID_CVWDebugInfo || TestBox::IsA(classId); }
    void SetImageCache(IUnknown* cache) override { m_cache = cache; }
    IUnknown* m_cache = nullptr;
};

TEST(ToolsLayer, HandsTheImageCacheToTheDebugInformation)
{
    TestViewer viewer;
    auto* tools = new CVWToolsLayer(&viewer);
    EXPECT_TRUE(tools->IsA(CLSID_CVWToolsLayer));
    EXPECT_TRUE(tools->IsA(CLSID_CKQVWLayer));
    tagVWIMAGECACHEEVENT event;
    VWInitEvent(&event, sizeof(event), VWEVENT_IMAGECACHE);
    event.cache = &viewer;
    EXPECT_EQ(tools->GenericEvent(&event), E_POINTER); // no debug information yet
    auto* info = new CacheKeeper();
    auto* group = new TestBox({0, 0, 10, 10});
    tools->AppendChild(group);
    // The keeper sits two levels below the layer, so finding it takes a search through the whole
    // tree, not just the direct children.
    group->AppendChild(info);
    EXPECT_EQ(tools->GenericEvent(&event), S_FALSE);
    EXPECT_EQ(info->m_cache, &viewer);
    EXPECT_EQ(tools->GenericEvent(nullptr), E_POINTER);
    info->Release();
    group->Release();
    tools->Release();
}

TEST(EffectLayer, NeverDrawsAndAnswersOne)
{
    TestViewer viewer;
    auto* effect = new CVWEffectLayer(&viewer);
    TestSurface surface(8, 8, {{0, 0}, {8, 8}});
    surface.GiveDirect(32, 0x55);
    EXPECT_EQ(effect->Render(&surface, 255), S_FALSE);
    EXPECT_EQ(effect->CanRenderToSurface(&surface), S_FALSE);
    // The first byte still holding 0x55 shows that Render left it alone.
    EXPECT_EQ(surface.m_bits[0], 0x55);
    effect->Release();
}

TEST(LutLayer, LeavesThePictureAloneWithoutALut)
{
    TestViewer viewer;
    auto* lut = new CVWLutLayer(&viewer);
    TestSurface bare(8, 8, {{0, 0}, {8, 8}});
    EXPECT_EQ(lut->Render(&bare, 255), S_FALSE); // no image record
    platform::ComPtr<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 8, 8, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    TestSurface surface(8, 8, {{0, 0}, {8, 8}});
    surface.GiveImage(image.get(), 0, 1);
    EXPECT_EQ(lut->Render(&surface, 255), S_OK); // a zero LUT identifier
    EXPECT_EQ(surface.m_image.get(), image.get());
    // A LUT that cannot be found leaves the record as it was.
    surface.m_viewport.imageFormat = VWEVENT_VIEWERLUT;
    // An unknown LUT still gives S_OK; S_FALSE is the answer for a surface with no image record.
    EXPECT_EQ(lut->Render(&surface, 255), S_OK);
    EXPECT_EQ(surface.m_image.get(), image.get());
    EXPECT_EQ(lut->GetAttributes(0xFF), 1u);
    lut->Release();
}
