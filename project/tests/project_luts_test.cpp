// The project's LUT file beside its project file: written only for LUTs of the
// user's, read back with the project, reported when it cannot be read, and kept
// as it was when the project file cannot be written.
#include <quaymark/lut_helper.h>
#include <quaymark/project.h>

#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

using namespace Quaymark;
namespace fs = std::filesystem;

struct Releaser {
    void operator()(CProject* project) const { project->Release(); }
};
using ProjectPtr = std::unique_ptr<CProject, Releaser>;

std::string ContentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t CustomLUTs(CProject& project)
{
    std::size_t count = 0;
    for (const QZLUT& lut : static_cast<CLUTHelper*>(project.GetLUTHelper())->GetProjectLUTs())
        count += lut.IsDefault() ? 0 : 1;
    return count;
}

class ProjectLutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("quaymark_project_luts");
        ASSERT_TRUE(m_luts.Start(m_folder));
    }
    void TearDown() override
    {
        m_luts.Stop();
        fs::remove_all(m_folder);
    }

    std::wstring Wide(const std::string& name) const { return (m_folder / name).wstring(); }

    ProjectPtr ProjectWithOwnLUT()
    {
        ProjectPtr project(static_cast<CProject*>(QZProject::CreateInstance()));
        std::list<QZLUTTemplate> templates;
        project->GetLUTHelper()->GetTemplates(templates);
        EXPECT_FALSE(templates.empty());
        QZLUT lut;
        EXPECT_TRUE(project->GetLUTHelper()->CreateLUT(templates.front(), &lut));
        return project;
    }

    fs::path m_folder;
    tovaline_test::LutManagerOfBuild m_luts;
};

TEST_F(ProjectLutsTest, OwnLUTsTravelInTheLUTFile)
{
    ProjectPtr saved = ProjectWithOwnLUT();
    std::wstring error;
    ASSERT_TRUE(saved->SaveFile(Wide("p.xml"), error)) << std::string(error.begin(), error.end());
    EXPECT_TRUE(fs::exists(m_folder / "p.BLUT"));

    ProjectPtr loaded(static_cast<CProject*>(QZProject::CreateInstance()));
    EXPECT_EQ(CustomLUTs(*loaded), 0u);
    ASSERT_TRUE(loaded->LoadFile(Wide("p.xml"), error));
    EXPECT_TRUE(loaded->GetLoadWarnings().empty());
    EXPECT_EQ(CustomLUTs(*loaded), 1u);
}

TEST_F(ProjectLutsTest, AnUnreadableLUTFileIsReported)
{
    ProjectPtr saved = ProjectWithOwnLUT();
    std::wstring error;
    ASSERT_TRUE(saved->SaveFile(Wide("p.xml"), error));
    std::ofstream(m_folder / "p.BLUT", std::ios::binary | std::ios::trunc) << "not a storage";

    ProjectPtr loaded(static_cast<CProject*>(QZProject::CreateInstance()));
    ASSERT_TRUE(loaded->LoadFile(Wide("p.xml"), error));
    ASSERT_EQ(loaded->GetLoadWarnings().size(), 1u);
    EXPECT_NE(loaded->GetLoadWarnings().front().find(L"could not be read"), std::wstring::npos);
    EXPECT_EQ(CustomLUTs(*loaded), 0u);
}

TEST_F(ProjectLutsTest, AFailedSaveKeepsTheLUTFileItWouldHaveReplaced)
{
    ProjectPtr saved = ProjectWithOwnLUT();
    std::wstring error;
    ASSERT_TRUE(saved->SaveFile(Wide("p.xml"), error));
    const std::string before = ContentsOf(m_folder / "p.BLUT");
    // The project file's temporary name is taken, so the project file cannot be written.
    fs::create_directories(m_folder / ("p.xml.saving-" + std::to_string(getpid())));
    QZLUT second;
    std::list<QZLUTTemplate> templates;
    saved->GetLUTHelper()->GetTemplates(templates);
    ASSERT_TRUE(saved->GetLUTHelper()->CreateLUT(templates.back(), &second));
    EXPECT_FALSE(saved->SaveFile(Wide("p.xml"), error));
    EXPECT_EQ(ContentsOf(m_folder / "p.BLUT"), before);
    EXPECT_FALSE(fs::exists(m_folder / ("p.BLUT.saving-" + std::to_string(getpid()))));
}

} // namespace
