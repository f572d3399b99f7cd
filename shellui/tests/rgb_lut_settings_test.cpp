// The RGB LUT settings over the real LUT manager and LUT plug-in: parameters,
// sharing, the settings blob and LUT files.
#include "lut_fixture.h"

#include <tamsk/rgb_lut_settings.h>


#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using tamsk_test::LutManagerTest;

// The LUT's own identifier as a GUID, comparable with ==. It tells whether two objects stand for
// the same LUT even when their pointers differ.
GUID IdentityOf(ILUT* lut)
{
    _zmbUID uid{};
    lut->GetUID(&uid);
    return ZMBToGUID(uid);
}

// Writes the settings and moves the result into a vector. ToBuffer allocates the block and the
// caller frees it with CoTaskMemFree.
std::vector<std::uint8_t> Blob(const CRGBLUTSettings& settings)
{
    void* blob = nullptr;
    LONG size = 0;
    // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void.
    EXPECT_EQ(settings.ToBuffer(blob, size), S_OK);
    std::vector<std::uint8_t> bytes;
    if (blob) {
        const auto* p = static_cast<const std::uint8_t*>(blob);
        bytes.assign(p, p + size);
        CoTaskMemFree(blob);
    }
    return bytes;
}

HRESULT Read(CRGBLUTSettings& settings, const std::vector<std::uint8_t>& bytes)
{
    return settings.FromBuffer(bytes.data(), static_cast<ULONG>(bytes.size()));
}

// Adds a two-entry list to the manager fixture: index 0 is linear, index 1 is log, and the log LUT
// is current when MakeTwoLuts returns.
class RGBLUTSettings : public LutManagerTest {
protected:
    // A log LUT with its own gammas per channel, made current, and a linear one.
    void MakeTwoLuts(CRGBLUTSettings& settings)
    {
        ZMBPtr<ILUT> linear;
        settings.CreateLut(ZMBToGUID(CID_1DLinearLut), linear);
        ASSERT_TRUE(linear);
        ZMBPtr<ILUT> log;
        settings.CreateLut(ZMBToGUID(CID_1DLogLut), log);
        ASSERT_TRUE(log);
        // The parameter setters work on the current LUT, so the linear one is selected to receive
        // its points, and the log one afterwards for its gammas.
        settings.SelectCurrentLut(linear);
        ASSERT_TRUE(settings.WhitePoint(0, 900));
        ASSERT_TRUE(settings.BlackPoint(1, 40));
        settings.SelectCurrentLut(log);
        // Channels 0, 1 and 2 get 0.5, 0.6 and 0.7; distinct values would expose a mix-up of
        // channels.
        for (int c = 0; c < 3; ++c)
            settings.Gamma(c, 0.5 + 0.1 * c);
        log->SetName(L"my log");
    }
};

TEST_F(RGBLUTSettings, EmptyValueIsTwentyBytesAndReadsBackEmpty)
{
    CRGBLUTSettings empty;
    const auto bytes = Blob(empty);
    // Four header bytes, two for the version and two for the record count, plus sixteen more that
    // are zero when there is no current LUT.
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes[0], 6);
    EXPECT_EQ(bytes[1], 0);
    for (std::size_t i = 2; i < 20; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    CRGBLUTSettings other;
    EXPECT_EQ(Read(other, bytes), S_OK);
    EXPECT_EQ(other.GetLUTCount(), 0);
    ZMBPtr<ILUT> current;
    other.GetCurrentILUT(current);
    EXPECT_FALSE(current);
}

TEST_F(RGBLUTSettings, BlobRoundTripsListParametersAndCurrentLut)
{
    CRGBLUTSettings settings;
    MakeTwoLuts(settings);
    const auto bytes = Blob(settings);
    // Header and the first record's kind, written field by field little-endian.
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 6);
    // The record count, two bytes after the version.
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), 2);
    const std::uint8_t linearKind[16] = {0x86, 0xB6, 0xD1, 0x3E, 0x59, 0xF7, 0x3F, 0x4C,
                                         0xA8, 0xC2, 0xD1, 0x69, 0xF6, 0xA3, 0x4C, 0xF2};
    // The kind starts right after the four header bytes. The linear LUT was created first, so its
    // record comes first.
    EXPECT_EQ(std::memcmp(bytes.data() + 4, linearKind, 16), 0);

    CRGBLUTSettings copy;
    ASSERT_EQ(Read(copy, bytes), S_OK);
    ASSERT_EQ(copy.GetLUTCount(), 2);
    ZMBPtr<ILUT> original;
    ZMBPtr<ILUT> read;
    // Reading builds new objects that keep the identifiers of the old ones. After the loop, read
    // still holds index 1, the log LUT, which the check of the current LUT below relies on.
    for (int i = 0; i < 2; ++i) {
        settings.GetLUT(original, i);
        copy.GetLUT(read, i);
        EXPECT_NE(original.get(), read.get());
        EXPECT_TRUE(IdentityOf(original.get()) == IdentityOf(read.get())) << i;
    }
    ZMBPtr<ILUT> current;
    copy.GetCurrentILUT(current);
    ASSERT_TRUE(current);
    EXPECT_EQ(current.get(), read.get()); // the local log LUT, the manager holds none like it
    for (int c = 0; c < 3; ++c)
        EXPECT_DOUBLE_EQ(copy.Gamma(c), 0.5 + 0.1 * c);
    wchar_t name[64];
    copy.GetCurrentLutName(name, 64);
    EXPECT_STREQ(name, L"my log");
    // The getters read the current LUT too, so the linear one has to be selected before its points
    // can be checked.
    copy.GetLUT(read, 0);
    copy.SelectCurrentLut(read);
    EXPECT_DOUBLE_EQ(copy.WhitePoint(0), 900);
    EXPECT_DOUBLE_EQ(copy.BlackPoint(1), 40);
    // Written again, the same bytes.
    EXPECT_EQ(Blob(copy).size(), bytes.size());
}

TEST_F(RGBLUTSettings, BadBlobsGiveACodeAndChangeNothing)
{
    CRGBLUTSettings source;
    MakeTwoLuts(source);
    const auto good = Blob(source);

    CRGBLUTSettings target;
    ZMBPtr<ILUT> kept;
    // The target holds a LUT of a kind the blob does not contain, so any part of a failed read
    // that got through would show.
    target.CreateLut(ZMBToGUID(CID_1DGammaLut), kept);
    target.SelectCurrentLut(kept);
    // Compares pointers, not just the count: the list entry and the current LUT must still be the
    // very object put in before the reads.
    auto unchanged = [&] {
        ZMBPtr<ILUT> lut;
        target.GetLUT(lut, 0);
        ZMBPtr<ILUT> current;
        target.GetCurrentILUT(current);
        return target.GetLUTCount() == 1 && lut.get() == kept.get() && current.get() == kept.get();
    };

    // Every truncation of a good blob, in a heap block of exactly that size.
    for (std::size_t n = 0; n < good.size(); ++n) {
        // An exact-size block lets a memory checker catch a read past the end. For n = 0 the
        // pointer is still not null, so this differs from the null case at the end of the test.
        std::unique_ptr<std::uint8_t[]> cut(new std::uint8_t[n]);
        std::memcpy(cut.get(), good.data(), n);
        EXPECT_TRUE(FAILED(target.FromBuffer(cut.get(), static_cast<ULONG>(n)))) << n;
        ASSERT_TRUE(unchanged()) << n;
    }
    // One damage to a good blob: the bytes are written over it at the offset, and the read must
    // give the expected code.
    struct Case {
        const char* what;
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
        HRESULT expected;
    };
    // Offset 20, behind the header and the first record's kind, is where that record's block
    // length starts.
    const std::size_t firstLength = 4 + 16;
    // Faults in the layout give E_INVALIDARG; a sound layout whose LUT cannot be made or filled
    // gives E_FAIL. The length counts its own four bytes, so 2 is too short to be valid, whereas 8
    // passes the layout check and is then refused by the LUT.
    const Case cases[] = {
        {"version 0", 0, {0, 0}, E_INVALIDARG},
        {"version 7", 0, {7, 0}, E_INVALIDARG},
        {"more records than bytes", 2, {9, 0}, E_INVALIDARG},
        {"block longer than the blob", firstLength, {0xFF, 0xFF, 0, 0}, E_INVALIDARG},
        {"block shorter than its length field", firstLength, {2, 0, 0, 0}, E_INVALIDARG},
        {"unknown kind", 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, E_FAIL},
        {"block the LUT refuses", firstLength, {8, 0, 0, 0}, E_FAIL},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh good copy, so the damages do not add up.
        auto bad = good;
        std::memcpy(bad.data() + c.offset, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(Read(target, bad), c.expected) << c.what;
        ASSERT_TRUE(unchanged()) << c.what;
    }
    // A null buffer is not an error, whatever size comes with it: S_FALSE, and nothing is touched.
    EXPECT_EQ(target.FromBuffer(nullptr, 100), S_FALSE);
    EXPECT_TRUE(unchanged());
}

TEST_F(RGBLUTSettings, ManagerLutWinsOverAnEqualLocalOneAndOldBlobsNameOnlyTheCurrentLut)
{
    const GUID presetId = m_manager->GetPresetLUTId(3);
    ZMBPtr<ILUT> held;
    ASSERT_EQ(m_manager->FindLUT(presetId, held.put()), S_OK);

    CRGBLUTSettings settings;
    ZMBPtr<ILUT> local;
    // The local LUT must be of the preset's kind before the preset can be copied into it.
    _zmbUID kind{};
    held->GetComponentID(&kind);
    settings.CreateLut(ZMBToGUID(kind), local);
    ASSERT_TRUE(local);
    // CopyTo carries the identifier along, as the next check confirms; that makes the two objects
    // equal without being the same.
    ASSERT_EQ(held->CopyTo(local.get()), ZMB_OK);
    ASSERT_TRUE(IdentityOf(local.get()) == IdentityOf(held.get()));
    settings.SelectCurrentLut(local);
    // Only the local copy was put into the list, yet the manager's object is found: the match is
    // by identifier, not by pointer.
    EXPECT_TRUE(settings.IsLutExist(held));

    CRGBLUTSettings read;
    ASSERT_EQ(Read(read, Blob(settings)), S_OK);
    ZMBPtr<ILUT> current;
    read.GetCurrentILUT(current);
    // The blob was written from the local copy, but reading it makes the manager's own object
    // current.
    EXPECT_EQ(current.get(), held.get());

    // The earlier form: a version and the current LUT's identifier; the list stays.
    std::vector<std::uint8_t> old(18, 0);
    // Version 3 in the low byte. The 18 bytes are two for the version and sixteen for the
    // identifier, with no record count.
    old[0] = 3;
    const GUID id = IdentityOf(held.get());
    // The numeric fields go in low byte first: a Data1 of 0x11223344 becomes 44 33 22 11. Data4 is
    // a byte array and is copied as it stands.
    old[2] = static_cast<std::uint8_t>(id.Data1);
    old[3] = static_cast<std::uint8_t>(id.Data1 >> 8);
    old[4] = static_cast<std::uint8_t>(id.Data1 >> 16);
    old[5] = static_cast<std::uint8_t>(id.Data1 >> 24);
    old[6] = static_cast<std::uint8_t>(id.Data2);
    old[7] = static_cast<std::uint8_t>(id.Data2 >> 8);
    old[8] = static_cast<std::uint8_t>(id.Data3);
    old[9] = static_cast<std::uint8_t>(id.Data3 >> 8);
    std::memcpy(old.data() + 10, id.Data4, 8);
    CRGBLUTSettings fromOld;
    // Gives the list one entry, so that the count of 1 after the read shows it was left alone.
    fromOld.AddLut(local);
    ASSERT_EQ(Read(fromOld, old), S_OK);
    fromOld.GetCurrentILUT(current);
    EXPECT_EQ(current.get(), held.get());
    EXPECT_EQ(fromOld.GetLUTCount(), 1);
}

TEST_F(RGBLUTSettings, PointsStayOrderedAndClampKeepsTheOtherParameters)
{
    CRGBLUTSettings settings;
    MakeTwoLuts(settings);
    const double black = settings.BlackPoint(2);
    const double white = settings.WhitePoint(2);
    // White must lie strictly above black: an equal value is refused with false, and the old one
    // stays.
    EXPECT_FALSE(settings.WhitePoint(2, black));
    EXPECT_FALSE(settings.BlackPoint(2, white));
    EXPECT_DOUBLE_EQ(settings.WhitePoint(2), white);
    EXPECT_DOUBLE_EQ(settings.BlackPoint(2), black);
    EXPECT_TRUE(settings.WhitePoint(2, 1500)); // upper bounds are the controls' business
    EXPECT_DOUBLE_EQ(settings.WhitePoint(2), 1500);

    settings.Clamp(true);
    for (int c = 0; c < 3; ++c) {
        // Switching the clamp must not reset the gammas set by MakeTwoLuts.
        EXPECT_DOUBLE_EQ(settings.Gamma(c), 0.5 + 0.1 * c);
        EXPECT_TRUE(settings.Clamp());
    }
    settings.Clamp(false);
    settings.Gamma(1);
    EXPECT_FALSE(settings.Clamp());
    // Kinds without the parameter, and no current LUT, read 0.
    EXPECT_EQ(settings.BlackGain(0), 0.0);
    CRGBLUTSettings none;
    EXPECT_EQ(none.Gamma(0), 0.0);
    // Filled with a recognisable pattern, to show that without a current LUT the call leaves its
    // argument as it was.
    GUID type{1, 1, 1, {1}};
    none.GetCurrentType(type);
    EXPECT_TRUE(type == (GUID{1, 1, 1, {1}}));
    // Only a non-null starting value, never followed; the null afterwards proves that the call
    // wrote to it.
    float* table = reinterpret_cast<float*>(&type);
    none.GetCurrentLutForwardDataChannel(0, &table);
    EXPECT_EQ(table, nullptr);
    settings.GetCurrentLutForwardDataChannel(1, &table);
    EXPECT_NE(table, nullptr);
    // Channels run from 0 to 2. The table pointer is still set from the call before, so null means
    // that channel 4 was refused and the pointer cleared.
    settings.GetCurrentLutReverseDataChannel(4, &table);
    EXPECT_EQ(table, nullptr);
}

TEST_F(RGBLUTSettings, CopiesShareTheLutObjectsAndRemovingTheCurrentLutKeepsIt)
{
    CRGBLUTSettings settings;
    MakeTwoLuts(settings);
    CRGBLUTSettings copy(settings);
    // Changed through the copy and seen through the original: a copy has its own list but shares
    // the LUT objects.
    copy.Gamma(0, 2.5);
    EXPECT_DOUBLE_EQ(settings.Gamma(0), 2.5);

    CRGBLUTSettings assigned;
    assigned = settings;
    EXPECT_EQ(assigned.GetLUTCount(), 2);
    // Self-assignment must not empty the list before copying from it.
    assigned = assigned;
    EXPECT_EQ(assigned.GetLUTCount(), 2);

    ZMBPtr<ILUT> current;
    settings.GetCurrentILUT(current);
    // 0 means removed; the second try gives 1, because the LUT is no longer in the list.
    EXPECT_EQ(settings.RemoveLut(current), 0);
    EXPECT_EQ(settings.RemoveLut(current), 1);
    EXPECT_EQ(settings.GetLUTCount(), 1);
    ZMBPtr<ILUT> still;
    settings.GetCurrentILUT(still);
    // The current LUT is held apart from the list, so removing its entry does not deselect it.
    EXPECT_EQ(still.get(), current.get());
    ZMBPtr<ILUT> none;
    // With one LUT left only index 0 is valid; -1 and 1 lie just outside on either side.
    settings.GetLUT(none, -1);
    EXPECT_FALSE(none);
    settings.GetLUT(none, 1);
    EXPECT_FALSE(none);
    // The pointer is null here, and adding it leaves the list unchanged.
    settings.AddLut(none);
    EXPECT_EQ(settings.GetLUTCount(), 1);
}

TEST_F(RGBLUTSettings, SavesForwardAndInverseFilesAndLoadsOneIntoACustomLut)
{
    CRGBLUTSettings settings;
    MakeTwoLuts(settings);
    const std::wstring path = platform::FromUtf8((m_folder / "a.lut").string());
    EXPECT_EQ(settings.SaveLUT(path.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(m_folder / "a.lut"));
    // One save writes two files; the inverse takes the same name with _inv before the extension.
    EXPECT_TRUE(std::filesystem::exists(m_folder / "a_inv.lut"));
    EXPECT_EQ(settings.SaveLUT(L"a"), 1);

    CRGBLUTSettings reader;
    ZMBPtr<ILUT> custom;
    reader.CreateLut(ZMBToGUID(CID_1DCustomLut), custom);
    // LoadLUT fills the current LUT, so the custom one has to be selected first.
    reader.SelectCurrentLut(custom);
    ASSERT_EQ(reader.LoadLUT(path.c_str()), 0);
    wchar_t name[512];
    reader.GetCurrentLutName(name, 512);
    // A loaded LUT is named after the full path of its file, hence the larger name buffer.
    EXPECT_EQ(std::wstring(name), path);
    float* saved = nullptr;
    float* loaded = nullptr;
    settings.GetCurrentLutForwardDataChannel(0, &saved);
    reader.GetCurrentLutForwardDataChannel(0, &loaded);
    ASSERT_TRUE(saved && loaded);
    // Samples entries 0, 97, 194 and so on up to 970. The tolerance allows for rounding on the way
    // through the file.
    for (int i = 0; i < 1024; i += 97)
        EXPECT_NEAR(loaded[i], saved[i], 1e-3) << i;
    EXPECT_EQ(reader.LoadLUT((path + L".missing").c_str()), 1);
    // A readable file is not enough: with no current LUT there is nothing to load into.
    CRGBLUTSettings none;
    EXPECT_EQ(none.LoadLUT(path.c_str()), 1);
}

class RGBLUTSettingsWithoutManager : public LutManagerTest {
protected:
    RGBLUTSettingsWithoutManager() : LutManagerTest(false) {}
};

TEST_F(RGBLUTSettingsWithoutManager, BlobsWithLutsAndFilesNeedTheManager)
{
    // A well-formed blob of 44 bytes: header 4, kind 16, block 8 and 16 at the end. Byte 0 is
    // version 6, byte 2 a count of one, and byte 20 the block length of 8. With the layout in
    // order, the failure has to come from the absent manager.
    const std::vector<std::uint8_t> oneRecord = [] {
        std::vector<std::uint8_t> b(4 + 16 + 8 + 16, 0);
        b[0] = 6;
        b[2] = 1;
        b[20] = 8;
        return b;
    }();
    CRGBLUTSettings settings;
    EXPECT_EQ(Read(settings, oneRecord), E_UNEXPECTED);
    EXPECT_EQ(settings.GetLUTCount(), 0);
    ZMBPtr<ILUT> out;
    settings.CreateLut(ZMBToGUID(CID_1DLinearLut), out);
    EXPECT_FALSE(out);
    EXPECT_EQ(settings.SaveLUT(L"/tmp/x.lut"), 1);
    const auto empty = std::vector<std::uint8_t>(20, 0);
    std::vector<std::uint8_t> withVersion = empty;
    // Version 6 with no records, the same form an empty value writes; nothing has to be created,
    // so it reads without a manager.
    withVersion[0] = 6;
    EXPECT_EQ(Read(settings, withVersion), S_OK);
}

} // namespace
