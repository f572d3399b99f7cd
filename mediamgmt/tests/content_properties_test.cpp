/*
 * Tests a snapshot of project settings that is filled from a content object on first use and kept
 * until it is marked dirty. The first test writes properties into the fixture's content, which a
 * default-constructed object reads, and checks the converted values, the caching and the copies.
 * The second swaps the source of the settings: a content object given directly, one reached
 * through a provider, and null for the process's content again.
 */
#include <vusk/content_properties.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/content_stand_in.h>

#include <kestral/pixel_format_ids.h>

#include <gtest/gtest.h>

namespace vusk_content_test {

using ContentProperties = tovaline_test::ContentFixture;

TEST_F(ContentProperties, ReadsTheProjectOnceUntilMarkedDirty)
{
    content->SetGuid(L"Image Format (GUID)", MFIF_CbYCrY709A_24);
    // Read back below as exactly 2.0, so the ratio is rounded on the way; passing 2.004 through
    // would fail.
    content->Set(L"Project Compression Ratio", 2.004);
    content->SetLong(L"Project Quality Matching Mode", 1);
    CContentProperties project; // the process's content
    EXPECT_EQ(project.GetFieldDominance(), 2);
    double x = 0, y = 0;
    project.GetSize(x, y);
    EXPECT_EQ(x, 720.0);
    EXPECT_EQ(y, 540.0);
    EXPECT_NEAR(project.GetFrameRate(), 30000.0 / 1001.0, 1e-6);
    long width = 0, height = 0;
    project.GetWorkingResolution(width, height);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    // A format with alpha is reported as its twin without.
    EXPECT_EQ(project.GetImageFormat(), MFIF_CbYCrY709_16);
    unsigned long type = 9, codec = 9;
    double ratio = 0;
    project.GetCodecInfo(type, ratio, codec);
    EXPECT_EQ(type, 0u); // not supplied: read as 0
    EXPECT_EQ(ratio, 2.0);
    EXPECT_EQ(project.GetQualityMatchingMode(), 1u);

    // Not read again until marked dirty; copies keep what was read.
    content->SetLong(L"Project Field Dominance", 1);
    EXPECT_EQ(project.GetFieldDominance(), 2);
    CContentProperties copy = project;
    project.MarkDirty();
    EXPECT_EQ(project.GetFieldDominance(), 1);
    EXPECT_EQ(copy.GetFieldDominance(), 2);
    copy.MarkDirty();
    EXPECT_EQ(copy.GetFieldDominance(), 1);
}

// An object that hands out the content it stands for.
class Provider final : public tovaline_test::OwnedDouble<IKQContentProvider> {
public:
    explicit Provider(IKQContent* content) : m_content(content) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // Content itself is not answered for, so SetContent can reach it through GetContent alone.
        if (iid != IID_IUnknown && iid != IID_IKQContentProvider)
            return E_NOINTERFACE;
        *out = static_cast<IKQContentProvider*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetContent(REFIID iid, void** out) override { return m_content->QueryInterface(iid, out); }

private:
    // Held without a reference, so the content must outlive the provider.
    IKQContent* m_content;
};

TEST_F(ContentProperties, ContentIsTakenFromTheObjectOrItsProvider)
{
    auto* own = new tovaline_test::StandInContent();
    // The value 1 differs from the 2 of the process's content, so each check shows which content
    // was read.
    own->SetLong(L"Project Field Dominance", 1);
    {
        CContentProperties direct(own);
        EXPECT_EQ(direct.GetFieldDominance(), 1);
        Provider provider(own);
        CContentProperties provided;
        provided.SetContent(&provider);
        EXPECT_EQ(provided.GetFieldDominance(), 1);
        provided.SetContent(nullptr); // back to the process's content
        EXPECT_EQ(provided.GetFieldDominance(), 2);
    }
    own->Release();
}

} // namespace vusk_content_test
