/*
 * Drives the LUT plug-in through a running console host, so loading, class factories and the
 * exported entry points are exercised rather than in-process creation. The fixture starts a fresh
 * host for each test and hands out its component factory. The tests then check the component
 * table, the unload rule with aggregation, and the data objects built from LUT tables. For the
 * last, a helper copies each data object into plain samples and levels, which are compared with
 * the LUT's own arrays.
 */
#include "lut_test_support.h"

#include <kestral/zmb_console_host.h>

#include <platform/registry.h>
#include <platform/text.h>
#include <vemt/vemt.h>

#include <tovaline_testing/temp_folder.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace zephal_test;

const fs::path kPlugInFolder = fs::path(TOVALINE_BIN_DIR) / "QVT2_Plug-Ins";

// The host is a single shared instance, so each test creates it in SetUp and deletes it in
// TearDown. References held in a test body's locals are released before TearDown runs.
class LutPlugIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("lut_plugin");
        // The registry path is set before the host exists, so whatever is registered during
        // start-up lands in the temporary folder and goes away with it.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        std::string folder = kPlugInFolder.string();
        // Both lists end with a null pointer, and the second is empty. The entries point into the
        // local string, so they are valid only until SetUp returns.
        char* folders[] = {folder.data(), nullptr};
        char* none[] = {nullptr};
        ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, none), ZMB_OK);
        ASSERT_EQ(CKSZMBConsoleHost::GetInstance(IID_IZMBComponentFactory, m_factory.putVoid()), ZMB_OK);
    }
    void TearDown() override
    {
        // The factory reference has to go before the host is deleted; otherwise the member would
        // release it only when the fixture is destroyed, after its host is gone. TearDown also
        // runs when an assertion in SetUp fails, and resetting an empty reference is harmless.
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
        // The interface to ask for is chosen by the row's name: a name containing "Parser" means
        // ILUTParser, any other means ILUT. A new parser row without that word would be requested
        // as a LUT.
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
        // Starts as a non-null pointer so that the null check below proves the call wrote to it.
        void* reserved = &kind;
        EXPECT_EQ(lut->Reserved(&reserved), ZMB_E_NOTIMPL);
        EXPECT_EQ(reserved, nullptr);
    }
}

TEST_F(LutPlugIn, EntryPointsAndUnloadRule)
{
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so this also proves that
    // the host loaded it. The handle adds a reference, which dlclose gives back at the end.
    void* library = dlopen((kPlugInFolder / "Zephal.zmb").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto registerComponent = reinterpret_cast<PFN_ZMBRegisterComponent>(dlsym(library, "ZMBRegisterComponent"));
    auto getFactory = reinterpret_cast<PFN_ZMBGetClassFactory>(dlsym(library, "ZMBGetClassFactory"));
    auto canUnload = reinterpret_cast<PFN_ZMBCanUnloadNow>(dlsym(library, "ZMBCanUnloadNow"));
    ASSERT_TRUE(registerComponent && getFactory && canUnload);

    _zmbUID id{};
    // Index 9 is the last registered component. Index 10 answers ZMB_FALSE, which ends an
    // enumeration, and the identifier still holds the value from index 9.
    EXPECT_EQ(registerComponent(9, &id), ZMB_OK);
    EXPECT_TRUE(id == CID_Kq3DLutParser);
    EXPECT_EQ(registerComponent(10, &id), ZMB_FALSE);
    EXPECT_TRUE(id == CID_Kq3DLutParser);

    const _zmbUID unknown{0x12345678, 0, 0, {}};
    Ref<IZMBComponentFactory> factory;
    EXPECT_EQ(getFactory(unknown, factory.put()), ZMB_E_CLASSNOTAVAILABLE);
    // A failed factory request must leave nothing counted, while the live factory obtained next is
    // enough to block unloading.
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

// The samples and levels that a table data object of the image-processing library holds.
struct TableData {
    std::vector<float> samples;
    float low = 0, high = 0;
};
// Returns empty samples when the object is null, lacks IACData or has a buffer shorter than ResX
// floats. Callers must check the sample count before comparing. Non-fatal checks are used because
// fatal ones need a function returning void.
TableData ReadTableData(IZMBUnknown* object)
{
    TableData out;
    Ref<VEMT::IACData> data;
    if (!object || object->QueryInterface(VEMT::IID_IACData, data.putVoid()) != ZMB_OK)
        return out;
    std::uint32_t count = 0;
    EXPECT_EQ(data->GetParameter("ResX", VEMT::AC_PARAM_UINT32, &count, 4), ZMB_OK);
    EXPECT_EQ(data->GetParameter("LUT_MIN_LEVEL", VEMT::AC_PARAM_FLOAT, &out.low, 4), ZMB_OK);
    EXPECT_EQ(data->GetParameter("LUT_MAX_LEVEL", VEMT::AC_PARAM_FLOAT, &out.high, 4), ZMB_OK);
    Ref<VEMT::IACRawBuffer> raw = data.as<VEMT::IACRawBuffer>(VEMT::IID_IACRawBuffer);
    void* memory = nullptr;
    std::uint32_t bytes = 0;
    EXPECT_EQ(raw->GetBuffer(&memory, &bytes), ZMB_OK);
    if (memory && bytes >= count * 4u)
        out.samples.assign(static_cast<float*>(memory), static_cast<float*>(memory) + count);
    return out;
}

TEST_F(LutPlugIn, LutsHandTheirTablesToTheImageLibraryAsDataObjects)
{
    Ref<VEMT::IVEMTHelper> service;
    ASSERT_EQ(m_factory->CreateInstance(VEMT::CLSID_VEMTHelper, nullptr, VEMT::IID_IVEMTHelper, service.putVoid()),
              ZMB_OK);
    Ref<IZMBUnknown> host;
    ASSERT_EQ(m_factory->QueryInterface(IID_IZMBUnknown, host.putVoid()), ZMB_OK);

    Ref<ILUT> gamma;
    ASSERT_EQ(m_factory->CreateInstance(CID_1DGammaLut, nullptr, IID_ILUT, gamma.putVoid()), ZMB_OK);
    auto oneD = gamma.as<I1DLUT>(IID_I1DLUT);
    // Without the library nothing is built and the outputs stay as they were.
    void* sentinel = &service;
    void* r = sentinel;
    void* g = sentinel;
    void* b = sentinel;
    void* a = sentinel;
    EXPECT_EQ(oneD->GetForwardLUT(VEMT::IID_IACData, &r, &g, &b, &a), ZMB_FALSE);
    EXPECT_EQ(r, sentinel);
    ASSERT_EQ(gamma->Initialize(host.get(), service.get()), ZMB_OK);
    ASSERT_EQ(gamma->SetPreset(kLutPresetItu601_709), ZMB_OK);

    float forwardFirst[4] = {};
    // Forward has to come first: it fills forwardFirst, which the reverse pass compares with its
    // low levels.
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "reverse");
        Ref<IZMBUnknown> objects[4];
        ASSERT_EQ(forward ? oneD->GetForwardLUT(IID_IZMBUnknown, objects[0].putVoid(), objects[1].putVoid(),
                                                objects[2].putVoid(), objects[3].putVoid())
                          : oneD->GetReverseLUT(IID_IZMBUnknown, objects[0].putVoid(), objects[1].putVoid(),
                                                objects[2].putVoid(), objects[3].putVoid()),
                  ZMB_OK);
        float* arrays[4] = {};
        ASSERT_EQ(forward ? oneD->GetForwardArrays(&arrays[0], &arrays[1], &arrays[2], &arrays[3])
                          : oneD->GetReverseArrays(&arrays[0], &arrays[1], &arrays[2], &arrays[3]),
                  ZMB_OK);
        const std::uint32_t count = forward ? kLutForwardSamples : kLutReverseSamples;
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            ASSERT_TRUE(objects[c]);
            TableData data = ReadTableData(objects[c].get());
            // Fatal, because std::equal below reads as many floats from the LUT's array as there
            // are samples here.
            ASSERT_EQ(data.samples.size(), count);
            EXPECT_TRUE(std::equal(data.samples.begin(), data.samples.end(), arrays[c]));
            if (forward) {
                forwardFirst[c] = arrays[c][0];
                EXPECT_EQ(data.low, 0.0f);
                EXPECT_EQ(data.high, 1.0f);
            } else if (c < 3) {
                // A reverse table starts at its forward table's first sample and spans 16.
                EXPECT_EQ(data.low, forwardFirst[c]);
                // The high level belongs to the last sample, so the span is 15.99951171875 rather
                // than 16. The comparison allows for rounding, since the levels are floats offset
                // by the first sample.
                EXPECT_FLOAT_EQ(data.high - data.low, 16.0f - 1.0f / 2048);
            }
        }
    }

    Ref<ILUT> cube;
    ASSERT_EQ(m_factory->CreateInstance(CID_3DCustomLut, nullptr, IID_ILUT, cube.putVoid()), ZMB_OK);
    auto threeD = cube.as<I3DLUT>(IID_I3DLUT);
    Ref<IZMBUnknown> object;
    // Before Initialize the 3D LUT reports an error, whereas the 1D LUT above answers ZMB_FALSE.
    EXPECT_EQ(threeD->GetLUT(IID_IZMBUnknown, object.putVoid()), ZEPHAL_E_NOTINITIALIZED);
    EXPECT_FALSE(object);
    ASSERT_EQ(cube->Initialize(host.get(), service.get()), ZMB_OK);
    // Two nodes per axis with three values each make 2 * 2 * 2 * 3 = 24 floats. The values run
    // from 0 to 8 * 0.125 = 1 in steps that a float holds exactly, so the table can be compared
    // with plain equality.
    std::vector<float> table(24);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = 0.125f * static_cast<float>(i % 9);
    std::uint32_t two = 2;
    ASSERT_EQ(cube.as<I3DCustomLUT>(IID_I3DCustomLUT)->SetTable(table.data(), &two, L"cube"), ZMB_OK);
    ASSERT_EQ(threeD->GetLUT(IID_IZMBUnknown, object.putVoid()), ZMB_OK);
    TableData data = ReadTableData(object.get());
    EXPECT_EQ(data.samples, table);
    EXPECT_EQ(data.low, 0.0f);
    EXPECT_EQ(data.high, 1.0f);
}

} // namespace
