#include "lut_test_support.h"

#include <kestral/zmb_console_host.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/temp_folder.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace zephal_test;

const fs::path kPlugInFolder = fs::path(TOVALINE_BIN_DIR) / "QVT2_Plug-Ins";

class LutPlugIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("lut_plugin");
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        std::string folder = kPlugInFolder.string();
        char* folders[] = {folder.data(), nullptr};
        char* none[] = {nullptr};
        ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, none), ZMB_OK);
        ASSERT_EQ(CKSZMBConsoleHost::GetInstance(IID_IZMBComponentFactory, m_factory.putVoid()), ZMB_OK);
    }
    void TearDown() override
    {
        m_factory.reset();
        CKSZMBConsoleHost::DeleteInstance();
        fs::remove_all(m_folder);
    }

    fs::path m_folder;
    Ref<IZMBComponentFactory> m_factory;
};

TEST_F(LutPlugIn, EveryComponentIsCreatedByItsIdentifier)
{
    for (const zephal::ComponentRow& row : zephal::Components()) {
        SCOPED_TRACE(platform::ToUtf8(row.name));
        bool parser = std::wstring(row.name).find(L"Parser") != std::wstring::npos;
        Ref<IZMBUnknown> object;
        ASSERT_EQ(
            m_factory->CreateInstance(row.componentId, nullptr, parser ? IID_ILUTParser : IID_ILUT, object.putVoid()),
            ZMB_OK);
        if (parser)
            continue;
        Ref<ILUT> lut = object.as<ILUT>(IID_ILUT);
        _zmbUID kind{};
        ASSERT_EQ(lut->GetComponentID(&kind), ZMB_OK);
        EXPECT_TRUE(kind == row.componentId);
        void* reserved = &kind;
        EXPECT_EQ(lut->Reserved(&reserved), ZMB_E_NOTIMPL);
        EXPECT_EQ(reserved, nullptr);
    }
}

TEST_F(LutPlugIn, EntryPointsAndUnloadRule)
{
    void* library = dlopen((kPlugInFolder / "Zephal.zmb").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto registerComponent = reinterpret_cast<PFN_ZMBRegisterComponent>(dlsym(library, "ZMBRegisterComponent"));
    auto getFactory = reinterpret_cast<PFN_ZMBGetClassFactory>(dlsym(library, "ZMBGetClassFactory"));
    auto canUnload = reinterpret_cast<PFN_ZMBCanUnloadNow>(dlsym(library, "ZMBCanUnloadNow"));
    ASSERT_TRUE(registerComponent && getFactory && canUnload);

    _zmbUID id{};
    EXPECT_EQ(registerComponent(9, &id), ZMB_OK);
    EXPECT_TRUE(id == CID_Kq3DLutParser);
    EXPECT_EQ(registerComponent(10, &id), ZMB_FALSE);
    EXPECT_TRUE(id == CID_Kq3DLutParser);

    const _zmbUID unknown{0x12345678, 0, 0, {}};
    Ref<IZMBComponentFactory> factory;
    EXPECT_EQ(getFactory(unknown, factory.put()), ZMB_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(canUnload(), ZMB_OK);
    ASSERT_EQ(getFactory(CID_1DLinearLut, factory.put()), ZMB_OK);
    EXPECT_EQ(canUnload(), ZMB_E_FAIL);

    // Aggregation: only the unknown may be asked for.
    NullHost outer;
    Ref<IZMBUnknown> inner;
    EXPECT_EQ(factory->CreateInstance(CID_1DLinearLut, &outer, IID_ILUT, inner.putVoid()), ZMB_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(CID_1DLinearLut, &outer, IID_IZMBUnknown, inner.putVoid()), ZMB_OK);
    Ref<ILUT> lut;
    ASSERT_EQ(inner->QueryInterface(IID_ILUT, lut.putVoid()), ZMB_OK); // the inner object's own face
    std::uint32_t dimension = 0;
    EXPECT_EQ(lut->GetDimension(&dimension), ZMB_OK);
    EXPECT_EQ(dimension, 1u);
    lut.reset(); // both references went to the outer object
    inner.reset();
    factory.reset();
    EXPECT_EQ(canUnload(), ZMB_OK);
    dlclose(library);
}

} // namespace
