// A scratch folder with a registry of its own in which the parser modules and the
// scan's text-driven test parser are registered, and writers of the small media
// files the scan tests walk.
#pragma once

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/small_dpx.h>
#include <tovaline_testing/temp_folder.h>
#include <tovaline_testing/unprivileged.h>

#include <corbel/generic_objects.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quaymark_test {

class ScanRegistry : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = tovaline_test::MakeTempFolder("quaymark_scan");
        const std::filesystem::path db = s_folder / "registry.db";
        platform::SetRegistryPath(platform::FromUtf8(db.string()));
        s_registered = tovaline_test::CopyRegisteredDatabase(ScanModules(), db);
        KQInitGenericObjects();
    }
    // The registration of the modules beside the running program: the build's,
    // or, for a case that runs as nobody, those of the copy of the build that
    // user reaches.
    static std::string ScanModules()
    {
        const std::string bin = tovaline_test::ProgramFolder().string();
        return "install '" + bin + "' register '" + bin + "/libharlen.so' '" + bin + "/libOlvaris.so' '" + bin +
               "/libQuaymarkScanTestParser.so'";
    }
    static void TearDownTestSuite() { KQTermGenericObjects(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_registered);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = s_folder / info->name();
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }

    std::filesystem::path Path(const std::string& name) const { return m_dir / name; }
    static std::wstring Wide(const std::filesystem::path& path) { return platform::FromUtf8(path.string()); }

    // A scan-test source: lines "key=value" that the test parser reports.
    void WriteFake(const std::string& name, const std::string& lines) const
    {
        std::filesystem::create_directories(Path(name).parent_path());
        std::ofstream(Path(name)) << lines;
    }

    // A one-pixel 10-bit DPX picture of the given width.
    void WriteDpx(const std::string& name, std::uint32_t width = 1) const
    {
        const std::vector<std::uint8_t> dpx = tovaline_test::SmallDpxFrame(width);
        std::filesystem::create_directories(Path(name).parent_path());
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(dpx.data()), static_cast<std::streamsize>(dpx.size()));
    }

    inline static std::filesystem::path s_folder;
    inline static bool s_registered = false;
    std::filesystem::path m_dir;
};

} // namespace quaymark_test
