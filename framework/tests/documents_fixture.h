// A scratch folder for document tests, with TMPDIR pointed at a folder of its
// own inside it so that a test sees every temporary file the code leaves.
#pragma once

#include <platform/text.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class DocumentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = tovaline_test::MakeTempFolder("pendra_" + std::string(info->test_suite_name()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder / "tmp");
        const char* old = std::getenv("TMPDIR");
        m_oldTmp = old ? old : "";
        m_hadTmp = old != nullptr;
        setenv("TMPDIR", (m_folder / "tmp").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hadTmp)
            setenv("TMPDIR", m_oldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::filesystem::remove_all(m_folder);
    }

    std::wstring Write(const std::string& bytes, const char* name = "doc.html")
    {
        std::ofstream(m_folder / name, std::ios::binary) << bytes;
        return platform::FromUtf8((m_folder / name).string());
    }

    bool TemporaryFolderEmpty() const { return std::filesystem::is_empty(m_folder / "tmp"); }

    std::filesystem::path m_folder;
    std::string m_oldTmp;
    bool m_hadTmp = false;
};
