// The extensions of the registered image parsers, which new scan options offer.
#include "scan_fixture.h"

#include <quaymark/library.h>
#include <quaymark/scan_options.h>

#include <algorithm>

using namespace Quaymark;
using namespace quaymark_test;

namespace {

using FileExtensions = ScanRegistry;

TEST_F(FileExtensions, TheImageParsersExtensionsComeOnceSortedAndInUpperCase)
{
    // The entry put in beforehand shows that the call appends and keeps what is there. It is
    // removed before the other checks, which its small letters would fail.
    std::list<std::wstring> out = {L"first"};
    ASSERT_TRUE(GetFileExtensions(out));
    ASSERT_GT(out.size(), 2u);
    EXPECT_EQ(out.front(), L"first");
    out.pop_front();
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    // In a sorted list equal entries stand side by side, so comparing neighbours finds every
    // duplicate.
    EXPECT_EQ(std::adjacent_find(out.begin(), out.end()), out.end());
    EXPECT_EQ(std::count(out.begin(), out.end(), L"DPX"), 1);
    for (const std::wstring& extension : out) {
        EXPECT_FALSE(extension.empty());
        EXPECT_EQ(extension.find_first_of(L"*.() ;|"), std::wstring::npos) << platform::ToUtf8(extension);
        EXPECT_EQ(extension, platform::ToUpper(extension));
    }
}

TEST_F(FileExtensions, NewScanOptionsOfferThem)
{
    std::list<std::wstring> extensions;
    ASSERT_TRUE(GetFileExtensions(extensions));
    // Compares the order as well as the entries, since both are lists.
    EXPECT_EQ(ScanOptions().fileTypes, extensions);
}

} // namespace
