/*
 * Checks the RED decode defaults at two levels: a CRedDecodeDefaults object filled by hand, and
 * the process-wide cache behind the free functions, which a first query builds and
 * FreeRedDefaultsCache drops. The reported version depends on whether a clip factory is installed
 * in r3dkit when the cache is built. That factory and the cache are shared by the whole process,
 * so the last test puts both back.
 */
#include "properties/red_decode_defaults.h"

#include <quaymark/red_defaults.h>
#include <r3dkit/r3d_clip.h>

#include <gtest/gtest.h>

namespace quaymark_test {
namespace {

using namespace Quaymark;

TEST(RedDecodeDefaults, FilledFromTheKitOnce)
{
    CRedDecodeDefaults cache;
    EXPECT_FALSE(cache.IsFilled());
    EXPECT_TRUE(cache.Fill());
    EXPECT_TRUE(cache.IsFilled());
    // No kit is installed: the version is 0.0, not the stand-in's figures.
    int major = -1;
    // The outputs start at values other than the expected ones, so a getter that returns true
    // without writing is caught.
    int minor = -1;
    EXPECT_TRUE(cache.GetSDKVersion(major, minor));
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    unsigned long iso = 0;
    unsigned int chroma = 9;
    unsigned int debayer = 9;
    unsigned int olpf = 9;
    unsigned int resolution = 9;
    EXPECT_TRUE(cache.GetDefaultIso(iso));
    EXPECT_TRUE(cache.GetDefaultChroma(chroma));
    EXPECT_TRUE(cache.GetDefaultDebayer(debayer));
    EXPECT_TRUE(cache.GetDefaultOLPF(olpf));
    EXPECT_TRUE(cache.GetDefaultResolution(resolution));
    EXPECT_EQ(iso, 320u);
    EXPECT_EQ(chroma, 0u);
    EXPECT_EQ(debayer, 2u);
    EXPECT_EQ(olpf, 0u);
    EXPECT_EQ(resolution, 2u);

    // The 7 must be gone afterwards: a getter that appended would give 22 entries with 7 in front.
    std::list<unsigned int> values = {7};
    EXPECT_TRUE(cache.GetDefaultIsoList(values));
    ASSERT_EQ(values.size(), 21u);
    EXPECT_EQ(values.front(), 50u);
    EXPECT_EQ(values.back(), 6400u);
    // A second Fill succeeds and must not double the list to 42.
    EXPECT_TRUE(cache.Fill());
    EXPECT_TRUE(cache.GetDefaultIsoList(values));
    EXPECT_EQ(values.size(), 21u);
}

TEST(RedDecodeDefaults, NameTablesReplaceTheCallersEntries)
{
    CRedDecodeDefaults cache;
    struct Case {
        bool (CRedDecodeDefaults::*get)(RedNameMap&);
        std::size_t count;
        unsigned int level;
        const wchar_t* name;
    };
    const Case cases[] = {
        {&CRedDecodeDefaults::GetDefaultChromaMap, 7, 4, L"Medium"},
        {&CRedDecodeDefaults::GetDefaultDebayerMap, 3, 2, L"High"},
        {&CRedDecodeDefaults::GetDefaultOLPFMap, 4, 0, L"Off"},
        {&CRedDecodeDefaults::GetDefaultResolutionMap, 5, 1, L"Half Premium"},
    };
    for (const Case& c : cases) {
        RedNameMap names = {{99, L"other"}};
        EXPECT_TRUE((cache.*c.get)(names));
        EXPECT_EQ(names.size(), c.count);
        // The size and the stray key are checked before the lookup below, since operator[] adds a
        // missing key.
        EXPECT_EQ(names.count(99), 0u);
        EXPECT_EQ(names[c.level], c.name);
    }
}

TEST(RedDecodeDefaults, ProcessWideCacheIsRebuiltAfterItIsFreed)
{
    // Drops whatever an earlier test in this process may have cached.
    FreeRedDefaultsCache();
    int major = 0;
    int minor = 0;
    EXPECT_TRUE(GetRedSDKVersion(major, minor));
    EXPECT_EQ(major * 10 + minor, 0);
    // A kit installed before the cache is rebuilt gives its own version.
    FreeRedDefaultsCache();
    // A factory that makes no clips is enough to count as installed.
    const r3dkit::ClipObjectFactory before =
        r3dkit::SetClipObjectFactory([]() -> std::unique_ptr<r3dkit::ClipObject> { return nullptr; });
    EXPECT_TRUE(r3dkit::IsInstalled());
    EXPECT_TRUE(GetRedSDKVersion(major, minor));
    // Major 3 and minor 1 give 3 * 10 + 1 = 31.
    EXPECT_EQ(major * 10 + minor, 31);
    r3dkit::SetClipObjectFactory(before);
    EXPECT_FALSE(r3dkit::IsInstalled());
    RedNameMap names;
    EXPECT_TRUE(RedGetDefaultChromaMap(names));
    EXPECT_EQ(names[6], L"Maximum");
    unsigned long iso = 0;
    EXPECT_TRUE(RedGetDefaultIso(iso));
    EXPECT_EQ(iso, 320u);
    unsigned int level = 1;
    EXPECT_TRUE(RedGetDefaultDebayer(level));
    EXPECT_EQ(level, 2u);
    EXPECT_TRUE(RedGetDefaultResolution(level));
    EXPECT_EQ(level, 2u);
    std::list<unsigned int> values;
    EXPECT_TRUE(RedGetDefaultIsoList(values));
    EXPECT_EQ(values.size(), 21u);
    // Otherwise the cache built under the test's factory would outlive it.
    FreeRedDefaultsCache();
}

} // namespace
} // namespace quaymark_test
