#include <ovt/cache_model.h>

#include <gtest/gtest.h>

namespace {

TEST(CacheModelName, OnlyNamesEndingInTheCacheModelsFileNameAreCacheModels)
{
    struct Case {
        const wchar_t* name;
        int cache;
    };
    const Case cases[] = {
        {L"Cache.StdSrcMdl", 1},
        {L"cache.stdsrcmdl", 1},
        {L"/projects/P/system/sourcemodels/CACHE.STDSRCMDL", 1},
        {L"C:\\p\\system\\sourcemodels\\Cache.StdSrcMdl", 1},
        // The folder does not matter, the file name's end does.
        {L"MyCache.StdSrcMdl", 1},
        {L"Cache.StdSrcMdl.bak", 0},
        {L"Cache.StdSrcMdl ", 0},
        {L"Cache.TapeSrcMdl", 0},
        {L"File.StdSrcMdl", 0},
        {L"ache.StdSrcMdl", 0},
        {L"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OvtIsCacheSourceModel(c.name), c.cache) << (c.name ? c.name : L"(null)");
    OvtSearch();
}

} // namespace
