/*
 * Checks how a rendering precision and a matching mode are kept in the low four bits of a flags
 * word, which label a storage file type gets, and how a media root is validated. The tests share
 * no fixture or state. Validation reports through its result and through two flags, which are
 * written even when the call fails.
 */
#include <vusk/media_roots.h>

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

TEST(RenderingPrecision, FromFlags)
{
    struct Row {
        uint32_t flags;
        KQRenderingPrecision precision;
        KQPrecisionMatchingMode mode;
    } rows[] = {{0xF, KQRP_8Bit, KQ_PM_2}, {0x6, KQRP_S2_14, KQ_PM_0}, {0x4, KQRP_Float, KQ_PM_0},
                {0x9, KQRP_8Bit, KQ_PM_1}, {0xA, KQRP_S2_14, KQ_PM_1}, {0xFFFFFFF0u, KQRP_8Bit, KQ_PM_0}};
    for (const Row& row : rows) {
        // The starting values differ from the last row's result, so outputs left untouched would
        // be noticed there.
        KQRenderingPrecision precision = KQRP_Float;
        KQPrecisionMatchingMode mode = KQ_PM_2;
        VUSKGetRenderingPrecisionFromFlags(row.flags, precision, mode);
        EXPECT_EQ(precision, row.precision) << row.flags;
        EXPECT_EQ(mode, row.mode) << row.flags;
    }
}

// Each call works on the flags left by the one before. Going from 0xF to 0x1 shows that old bits
// are cleared, not just added to.
TEST(RenderingPrecision, ToFlagsKeepsTheOtherBits)
{
    uint32_t flags = 0xF0F5u;
    VUSKGetFlagsFromRenderingPrecision(KQRP_S2_14, KQ_PM_1, flags);
    EXPECT_EQ(flags, 0xF0FAu);
    VUSKGetFlagsFromRenderingPrecision(KQRP_Float, KQ_PM_2, flags);
    EXPECT_EQ(flags, 0xF0FFu);
    VUSKGetFlagsFromRenderingPrecision(KQRP_8Bit, KQ_PM_0, flags);
    EXPECT_EQ(flags, 0xF0F1u);
    // The value 7 leaves the low bits at 0; simply masking it in would have left some of them set.
    VUSKGetFlagsFromRenderingPrecision(static_cast<KQRenderingPrecision>(7), KQ_PM_0, flags);
    EXPECT_EQ(flags, 0xF0F0u);
}

TEST(StorageLabels, ByFileType)
{
    EXPECT_STREQ(GetStorageFileTypeLabel(1), L"MXF video files (.mxf)");
    EXPECT_STREQ(GetStorageFileTypeLabel(9), L"MXF files (.mxf)");
    EXPECT_STREQ(GetStorageFileTypeLabel(20), L"Vorn KQ native files (.gen/.wav)");
    EXPECT_STREQ(GetStorageFileTypeLabel(32), L"OMF audio files (.wav,.aif,.aiff,.aifc)");
    EXPECT_STREQ(GetStorageFileTypeLabel(0), L"None (this is a read-only storage)");
    EXPECT_STREQ(GetStorageFileTypeLabel(12), L"None (this is a read-only storage)");
}

// The order matters: the first call must find the folder missing, and the second, with the last
// argument true, creates it.
TEST(MediaRoots, LocalFolderIsValidatedWithoutSharing)
{
    const auto folder = tovaline_test::MakeTempFolder("vusk-root");
    const std::wstring root = (folder / "media").wstring();
    wchar_t local[260];
    wchar_t unc[260];
    bool accessible = false;
    bool readOnly = false;
    EXPECT_EQ(VUSKValidateRoot(KQ_MT_IMAGE, root.c_str(), local, unc, 260, accessible, readOnly, false),
              STG_E_PATHNOTFOUND);
    EXPECT_FALSE(accessible);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(VUSKValidateRoot(KQ_MT_IMAGE, root.c_str(), local, unc, 260, accessible, readOnly, true), S_OK);
    EXPECT_TRUE(accessible);
    EXPECT_FALSE(readOnly);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "media"));
    const std::wstring u = unc;
    ASSERT_FALSE(u.empty());
    // The root was passed without a trailing slash, so the call added this one.
    EXPECT_EQ(u.back(), L'/');
    // The probe file is gone again.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "media"));
}

TEST(MediaRoots, BadRootsAndShares)
{
    wchar_t local[260];
    wchar_t unc[260];
    // Both flags start opposite to what is expected, so even a rejected argument has to set them.
    bool accessible = true;
    bool readOnly = false;
    EXPECT_EQ(VUSKValidateRoot(KQ_MT_AUDIO, L"", local, unc, 260, accessible, readOnly, false), E_INVALIDARG);
    EXPECT_FALSE(accessible);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(VUSKValidateRoot(KQ_MT_AUDIO, nullptr, local, unc, 260, accessible, readOnly, false), E_INVALIDARG);
    char host[256] = {};
    // Leaving out the last byte keeps the zero that ends the name.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::wstring self = L"//";
    // Only the part before the first dot is used: "node7.lan" gives "//node7/media".
    for (const char* p = host; *p && *p != '.'; ++p)
        self += static_cast<wchar_t>(*p);
    self += L"/media";
    EXPECT_EQ(VUSKValidateRoot(KQ_MT_IMAGE, self.c_str(), local, unc, 260, accessible, readOnly, false),
              VUSK_E_UNC_TO_THIS_MACHINE);
    EXPECT_EQ(VUSKValidateRoot(KQ_MT_IMAGE, L"relative/x", local, unc, 260, accessible, readOnly, false),
              STG_E_PATHNOTFOUND);
    EXPECT_EQ(VUSKAddShare(KQ_MT_IMAGE, L"/media"), VUSK_E_NOT_SUPPORTED);
    EXPECT_EQ(VUSKMapShare(L"\\\\server\\share"), VUSK_E_NOT_SUPPORTED);
}

} // namespace
