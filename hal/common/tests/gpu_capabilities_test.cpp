/*
 * Checks how CNvidiaHelper turns a set of findings into answers about the card, bit depth and
 * displays. Most cases fill a Findings by hand and pass it to Initialize, so they need no
 * particular hardware; the last one compares the shared instance with the real driver and expects
 * a machine whose driver does not count as a GPU.
 */
#include <vintrel/gpu_capabilities.h>

#include <oskelgpu/oskelgpu.h>

#include <gtest/gtest.h>

TEST(GpuCapabilities, RendererTokensDecideTheCard)
{
    struct Case {
        const char* renderer;
        uint32_t memory;
        bool gpu;
    };
    // Both the renderer and the memory must qualify: the FX 1800 fails with 1024, and the FX 4800
    // fails with 256.
    for (const Case& c : {Case{"Quadro FX 4800/PCI/SSE2", 1024, true}, Case{"GeForce 8800/PCI/SSE2", 1024, false},
                          Case{"Quadro FX 1800/PCI/SSE2", 1024, false}, Case{"Quadro FX 4800/PCI/SSE2", 256, false},
                          Case{"llvmpipe (LLVM 15.0.6, 256 bits)", 0, false}}) {
        CNvidiaHelper helper;
        CNvidiaHelper::Findings f;
        f.glProbe = true;
        f.renderer = c.renderer;
        f.memory = c.memory;
        EXPECT_EQ(helper.Initialize(f), 0);
        EXPECT_EQ(helper.IsGPU(), c.gpu) << c.renderer;
        EXPECT_TRUE(helper.Is8Bit());
        EXPECT_EQ(helper.Initialize(f), 1); // once only
    }
}

TEST(GpuCapabilities, OverridesAndScreens)
{
    CNvidiaHelper::Findings f;
    f.glProbe = true;
    f.renderer = "Quadro FX 4800";
    f.memory = 1024;
    // The force value works against its name: 1 gives false here, and 0 gives true in the last
    // test.
    f.forceGpu = 1;
    f.forceBits = 10;
    // A desktop wider than the primary screen, 3840 against 1920, means a second display.
    f.primaryWidth = 1920;
    f.desktopWidth = 3840;
    CNvidiaHelper helper;
    helper.Initialize(f);
    EXPECT_FALSE(helper.IsGPU());
    EXPECT_FALSE(helper.Is8Bit());
    EXPECT_TRUE(helper.IsDualDisplay());
    EXPECT_FALSE(helper.IsSDI());
}

TEST(GpuCapabilities, ThisMachinesDriverIsNoGpu)
{
    CNvidiaHelper* helper = CNvidiaHelper::GetInstance();
    ASSERT_NE(helper, nullptr);
    ASSERT_EQ(oskelgpu::Initialize(), S_OK);
    EXPECT_EQ(helper->Vendor(), oskelgpu::Vendor());
    EXPECT_EQ(helper->Renderer(), oskelgpu::Renderer());
    EXPECT_FALSE(helper->IsGPU());
    EXPECT_TRUE(helper->Is8Bit());
    EXPECT_FALSE(helper->IsSDI());
    // The force value makes the same driver a GPU.
    CNvidiaHelper::Findings f;
    f.glProbe = true;
    f.vendor = helper->Vendor();
    f.renderer = helper->Renderer();
    f.forceGpu = 0;
    CNvidiaHelper forced;
    forced.Initialize(f);
    EXPECT_TRUE(forced.IsGPU());
}
