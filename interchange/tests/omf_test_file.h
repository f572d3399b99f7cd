// Small OMF files for the OMF layer's tests, written with the toolkit's own
// writer in the library's session, and the opening of them through the layer.
#pragma once

#include "tessel/module_entry.h"
#include "tessel/omf/container.h"
#include "tessel/omf/helper.h"
#include "tessel/omf/session.h"

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>
#include <plimsol/builder.h>

#include <filesystem>
#include <functional>
#include <string>

namespace omf_test {

namespace fs = std::filesystem;

// Identifiers as the model hands them back to the toolkit: prefix 42.
inline omfUID_t Id(std::uint32_t minor)
{
    return omfUID_t{42, 7, minor};
}

// Takes over the one reference an out argument handed back.
template <typename I> HJ::IFPtr<I> Take(I* raw)
{
    HJ::IFPtr<I> held(raw);
    if (raw)
        static_cast<HJ::UnknownIF*>(raw)->Release();
    return held;
}

// The object's interface `I`, or null.
template <typename I> HJ::IFPtr<I> Query(HJ::UnknownIF* object, const GUID& iid)
{
    void* raw = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &raw)))
        return HJ::IFPtr<I>();
    return Take(static_cast<I*>(raw));
}

// Writes a new file with the toolkit: `build` fills it while it is open.
inline void WriteFile(const fs::path& path, omfFileRev_t revision, const std::function<void(omfHdl_t)>& build)
{
    ASSERT_EQ(KO::RegisterVendorProperties(), S_OK);
    omfHdl_t file = nullptr;
    ASSERT_EQ(omfsCreateFile(path.string().c_str(), KO::SessionHandle(), revision, &file), OM_ERR_NONE);
    build(file);
    ASSERT_EQ(omfsCloseFile(file), OM_ERR_NONE);
}

// Opens a file through the layer's helper for reading.
inline HJ::IFPtr<HJ::ContainerIF> OpenForReading(const fs::path& path, HRESULT* result = nullptr)
{
    HJ::HelperIF* rawHelper = nullptr;
    EXPECT_EQ(KO::CreateHelper(&rawHelper), S_OK);
    auto helper = Take(rawHelper);
    HJ::ContainerIF* raw = nullptr;
    const HRESULT hr = helper->OpenContainer(path.wstring().c_str(), 1, 0, 0, &raw);
    if (result)
        *result = hr;
    return Take(raw);
}

inline KO::Container* AsOMF(HJ::ContainerIF* container)
{
    return dynamic_cast<KO::Container*>(container);
}

class Folder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Other tests of this program stop the library's layers; these need the OMF session.
        HJ::StartLibrary();
        folder_ = tovaline_test::MakeTempFolder("omf-layer");
    }
    void TearDown() override
    {
        plimsol::FailCall("");
        fs::remove_all(folder_);
        EXPECT_EQ(KO::LiveObjectCount(), 0);
    }
    fs::path folder_;
};

} // namespace omf_test
