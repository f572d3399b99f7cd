// The project's LUT list against the LUT manager of the build: templates and
// default LUTs, creation, import and export, making a LUT permanent, and the
// LUT file beside the project file, whole and damaged.
#include <quaymark/lut_helper.h>

#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/temp_folder.h>

#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>
#include <zmb/zmb_ptr.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Quaymark;
namespace fs = std::filesystem;

constexpr ULONG kChunkId = 0x4C555453;
// Hand-made files carry this version when they are meant to load; the damaged-file test also
// writes 0x30313031 and expects E_UNEXPECTED with no record kept.
constexpr ULONG kChunkVersion = 0x30313030;

// The buffer starts zeroed and is one element longer than the length passed to GetName, so a name
// that fills all 250 characters still ends in a zero. The LUT must not be null.
std::wstring NameOf(ILUT* lut)
{
    wchar_t buffer[251] = {};
    lut->GetName(buffer, 250);
    return buffer;
}

// One record of a hand-made LUT file.
struct LutRecord {
    bool permanent;
    GUID kind;
    // Kept apart from bytes.size() so that a record can claim more than it carries, such as
    // 0x7FFFFFF0 with four bytes behind it.
    std::uint32_t size; // as written
    std::vector<std::uint8_t> bytes;
};

// Gives each test a temporary folder and a running LUT manager, plus helpers that build LUT files
// by hand. A CLUTHelper draws its templates and defaults from the manager, so tests create one
// only after SetUp has started it.
class LutHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("quaymark_luts");
        ASSERT_TRUE(m_luts.Start(m_folder));
    }
    void TearDown() override
    {
        // The manager was started on this folder, so it is stopped before the folder is deleted. A
        // test may have stopped it already, which makes this a second Stop.
        m_luts.Stop();
        fs::remove_all(m_folder);
    }

    std::wstring Wide(const std::string& name) const { return platform::FromUtf8((m_folder / name).string()); }

    // The returned pointer holds the storage open. Callers let it go out of scope before they open
    // the same file again for reading. A failed creation is recorded but does not end the test
    // here, so WriteLutFile checks the pointer itself.
    platform::ComPtr<IStorage> CreateFile(const std::string& name) const
    {
        platform::ComPtr<IStorage> storage;
        EXPECT_TRUE(SUCCEEDED(KQOpenOrCreateStorage(nullptr, Wide(name).c_str(), 0x12, KQ_CREATE_NEW, storage.put())));
        return storage;
    }
    platform::ComPtr<IStorage> OpenFile(const std::string& name) const
    {
        platform::ComPtr<IStorage> storage;
        EXPECT_TRUE(SUCCEEDED(KQOpenOrCreateStorage(nullptr, Wide(name).c_str(), 0x10, KQ_OPEN_EXISTING, storage.put())));
        return storage;
    }

    // A LUT file whose stream holds the chunk with the given version and records.
    void WriteLutFile(const std::string& name, ULONG version, std::uint32_t count,
                      const std::vector<LutRecord>& records) const
    {
        auto storage = CreateFile(name);
        ASSERT_TRUE(storage);
        platform::ComPtr<IStream> stream;
        // The loader looks for the LUTs in a stream of this name; a storage that lacks it fails to
        // load.
        ASSERT_TRUE(SUCCEEDED(KQOpenOrCreateStream(storage.get(), L"LUT_Stream", 0x12, KQ_OPEN_OR_CREATE, stream.put())));
        CKQStreamHelper helper(stream.get());
        ASSERT_EQ(helper.ChunkWriteOpen(kChunkId, version), S_OK);
        // The count comes from the parameter and not from records.size(), so a file can announce
        // three records and hold one. After it, each record is laid out as permanent flag, class
        // GUID, size and block.
        helper.PutUInt32(count);
        for (const LutRecord& record : records) {
            helper.PutBool(record.permanent ? TRUE : FALSE);
            KQSaveGUID(helper, record.kind);
            helper.PutUInt32(record.size);
            if (!record.bytes.empty())
                helper.Write(record.bytes.data(), static_cast<ULONG>(record.bytes.size()));
        }
        // Closing the chunk has to follow the last record. The stream and the storage are released
        // when the function returns, so the test can then open the finished file.
        ASSERT_EQ(helper.ChunkWriteClose(), S_OK);
    }

    // The serialised form of a fresh LUT of the kind.
    std::vector<std::uint8_t> Serialised(const _zmbUID& kind, const wchar_t* name) const
    {
        ZMBPtr<ILUT> lut;
        EXPECT_EQ(m_luts.Manager()->CreateLUT(ZMBToGUID(kind), lut.put()), S_OK);
        lut->SetName(name);
        std::uint8_t* raw = nullptr;
        EXPECT_EQ(lut->Save(&raw), ZMB_OK);
        // The block starts with its own total length, low byte first, and the length includes
        // these four bytes: 2C 01 00 00 gives 44 + 256 = 300. The top byte is cast before the
        // shift because a value of 0x80 or more would overflow a signed int.
        const std::uint32_t size = raw[0] | raw[1] << 8 | raw[2] << 16 | std::uint32_t(raw[3]) << 24;
        std::vector<std::uint8_t> bytes(raw, raw + size);
        // Save hands over an array that the caller owns, so it is freed once the bytes have been
        // copied.
        delete[] raw;
        return bytes;
    }

    // Counts the created, imported and loaded LUTs, permanent or not. The defaults are left out
    // because their number depends on the manager and not on the file under test.
    static std::size_t CustomCount(const CLUTHelper& helper)
    {
        std::size_t count = 0;
        for (const QZLUT& lut : helper.GetProjectLUTs())
            count += lut.IsDefault() ? 0 : 1;
        return count;
    }

    fs::path m_folder;
    tovaline_test::LutManagerOfBuild m_luts;
};

TEST_F(LutHelperTest, TemplatesAndDefaultLutsComeFromTheManager)
{
    CLUTHelper helper;
    std::list<QZLUTTemplate> templates;
    helper.GetTemplates(templates);
    // The order matters as well as the content: other tests take the front template as the linear
    // one and the third as the gamma one.
    const std::vector<std::pair<std::wstring, _zmbUID>> expected = {{L"Linear", CID_1DLinearLut},
                                                                     {L"Log -> Lin", CID_1DLogLut},
                                                                     {L"Gamma -> Lin", CID_1DGammaLut},
                                                                     {L"From File", CID_1DCustomLut}};
    // The loop below advances both lists together, so unequal lengths must stop the test before
    // the iterator runs past the end.
    ASSERT_EQ(templates.size(), expected.size());
    auto it = templates.begin();
    for (const auto& [name, id] : expected) {
        EXPECT_EQ(it->GetName(), name);
        EXPECT_TRUE(IsEqualGUID(it->GetID(), ZMBToGUID(id)));
        EXPECT_TRUE(it->IsEditable());
        ++it;
    }

    // Every default is a preset LUT with a name, default and not permanent; none is the user's.
    ASSERT_FALSE(helper.GetProjectLUTs().empty());
    for (const QZLUT& lut : helper.GetProjectLUTs()) {
        EXPECT_EQ(lut.IsDefault(), 1);
        EXPECT_EQ(lut.IsPermanent(), 0);
        EXPECT_FALSE(NameOf(lut.GetLUT()).empty());
    }
    EXPECT_FALSE(helper.HasCustomLUTs());

    // The project's LUTs come first, then the manager's, default and permanent.
    std::list<QZLUT> all;
    ASSERT_TRUE(helper.GetLUTs(all));
    // A strictly longer list keeps the first loop within bounds and guarantees that the second one
    // checks at least one manager LUT.
    ASSERT_GT(all.size(), helper.GetProjectLUTs().size());
    auto entry = all.begin();
    for (const QZLUT& own : helper.GetProjectLUTs())
        EXPECT_EQ((entry++)->GetLUT(), own.GetLUT());
    // Continues from where the project's own LUTs ended, so what is left came from the manager.
    for (; entry != all.end(); ++entry) {
        EXPECT_EQ(entry->IsDefault(), 1);
        EXPECT_EQ(entry->IsPermanent(), 1);
        EXPECT_GT(entry->GetLUT()->GetTag(), 3);
    }
}

TEST_F(LutHelperTest, WithoutManagerTheHelperIsEmptyAndRefusesWork)
{
    // The fixture's manager has to go first, or the helper would still find it. The replacement
    // environment is started in a folder of its own with false, and the helper then has no
    // templates or defaults.
    m_luts.Stop();
    tovaline_test::LutManagerOfBuild without;
    fs::create_directories(m_folder / "none");
    ASSERT_TRUE(without.Start(m_folder / "none", false));
    CLUTHelper helper;
    std::list<QZLUTTemplate> templates;
    helper.GetTemplates(templates);
    EXPECT_TRUE(templates.empty());
    EXPECT_TRUE(helper.GetProjectLUTs().empty());
    QZLUT lut;
    // The template is built by hand because the helper offered none; even a valid class ID cannot
    // yield a LUT here.
    EXPECT_FALSE(helper.CreateLUT(QZLUTTemplate(ZMBToGUID(CID_1DLinearLut), true, L"Linear"), &lut));
    EXPECT_FALSE(helper.ImportLUT(Wide("any.lut"), lut));
    EXPECT_FALSE(helper.FindLUT(L"Linear", lut));
}

TEST_F(LutHelperTest, CreatedAndImportedLutsRoundTripThroughTheLutFile)
{
    CLUTHelper helper;
    std::list<QZLUTTemplate> templates;
    helper.GetTemplates(templates);
    QZLUT gamma;
    ASSERT_TRUE(helper.CreateLUT(*std::next(templates.begin(), 2), &gamma));
    EXPECT_EQ(gamma.IsDefault(), 0);
    EXPECT_EQ(gamma.IsPermanent(), 0);
    // GetLUT refers to the same object that the helper's list holds, so renaming it after creation
    // also changes the name that is saved below.
    gamma.GetLUT()->SetName(L"my gamma");
    ASSERT_TRUE(helper.HasCustomLUTs());

    // Export the gamma LUT as a table, import it back: permanent, not default.
    ASSERT_TRUE(helper.ExportLUT(Wide("look.lut"), gamma.GetLUT()));
    QZLUT imported;
    ASSERT_TRUE(helper.ImportLUT(Wide("look.lut"), imported));
    EXPECT_EQ(imported.IsPermanent(), 1);
    EXPECT_EQ(imported.IsDefault(), 0);
    imported.GetLUT()->SetName(L"imported look");
    EXPECT_FALSE(helper.ExportLUT(Wide("none.lut"), nullptr));
    QZLUT missing;
    EXPECT_FALSE(helper.ImportLUT(Wide("missing.lut"), missing));

    {
        auto storage = CreateFile("project.BLUT");
        ASSERT_EQ(helper.SaveToStorage(storage.get()), S_OK);
    }
    CLUTHelper reader;
    ASSERT_EQ(reader.LoadFromStorage(OpenFile("project.BLUT").get()), S_OK);
    std::vector<std::pair<std::wstring, int>> read;
    for (const QZLUT& lut : reader.GetProjectLUTs())
        if (!lut.IsDefault())
            read.emplace_back(NameOf(lut.GetLUT()), lut.IsPermanent());
    // Saving keeps the list order and the permanent flag: the created LUT reads back with 0, the
    // imported one with 1.
    const std::vector<std::pair<std::wstring, int>> expected = {{L"my gamma", 0}, {L"imported look", 1}};
    EXPECT_EQ(read, expected);
    // The defaults were put back first.
    EXPECT_EQ(reader.GetProjectLUTs().size(), helper.GetProjectLUTs().size());
}

TEST_F(LutHelperTest, MakePermanentMovesAProjectLutAndLeavesAManagerLut)
{
    CLUTHelper helper;
    std::list<QZLUTTemplate> templates;
    helper.GetTemplates(templates);
    QZLUT first;
    QZLUT second;
    ASSERT_TRUE(helper.CreateLUT(templates.front(), &first));
    ASSERT_TRUE(helper.CreateLUT(templates.front(), &second));
    first.GetLUT()->SetName(L"first");
    second.GetLUT()->SetName(L"second");

    // MakePermanent updates the entry passed to it, so a copy is used and first stays available
    // for comparison.
    QZLUT kept = first;
    ASSERT_TRUE(helper.MakePermanent(kept));
    EXPECT_EQ(kept.IsPermanent(), 1);
    EXPECT_EQ(kept.IsDefault(), 0);
    // The project list ended in first, second; the move takes first out and appends it, leaving
    // second, first. The LUT object stays the same, and the count below shows that no duplicate
    // remains.
    const QZLUT& last = helper.GetProjectLUTs().back();
    EXPECT_EQ(last.GetLUT(), first.GetLUT());
    EXPECT_EQ(last.IsPermanent(), 1);
    std::size_t held = 0;
    for (const QZLUT& lut : helper.GetProjectLUTs())
        held += lut.GetLUT() == first.GetLUT() ? 1 : 0;
    EXPECT_EQ(held, 1u);

    std::list<QZLUT> all;
    helper.GetLUTs(all);
    // Manager LUTs follow the project's in this list, so the last one is already permanent.
    // MakePermanent reports success for it without adding it to the project.
    QZLUT managed = all.back();
    ASSERT_EQ(managed.IsPermanent(), 1);
    const std::size_t before = helper.GetProjectLUTs().size();
    EXPECT_TRUE(helper.MakePermanent(managed));
    EXPECT_EQ(helper.GetProjectLUTs().size(), before);

    // An entry that holds no LUT is refused.
    QZLUT unnamed;
    EXPECT_FALSE(helper.MakePermanent(unnamed));
}

TEST_F(LutHelperTest, FindPrefersTheManagersLutOfTheSameName)
{
    CLUTHelper helper;
    std::list<QZLUT> all;
    helper.GetLUTs(all);
    // Taken from the manager's end of the list before the project LUT is created, so the two LUTs
    // that share this name are known to be different objects.
    const std::wstring shared = NameOf(all.back().GetLUT());
    ASSERT_FALSE(shared.empty());
    std::list<QZLUTTemplate> templates;
    helper.GetTemplates(templates);
    QZLUT own;
    ASSERT_TRUE(helper.CreateLUT(templates.front(), &own));
    own.GetLUT()->SetName(shared.c_str());

    QZLUT found;
    ASSERT_TRUE(helper.FindLUT(shared, found));
    // The manager's LUT wins even though GetLUTs lists the project's LUTs first.
    EXPECT_EQ(found.GetLUT(), all.back().GetLUT());
    EXPECT_EQ(found.IsDefault(), 1);

    // Once the name is unique to the project, the search falls through to the project's list.
    own.GetLUT()->SetName(L"only mine");
    ASSERT_TRUE(helper.FindLUT(L"only mine", found));
    EXPECT_EQ(found.GetLUT(), own.GetLUT());
    EXPECT_FALSE(helper.FindLUT(L"nobody", found));
}

TEST_F(LutHelperTest, OnlyDefaultsWriteAnEmptyListThatReadsBack)
{
    CLUTHelper helper;
    EXPECT_FALSE(helper.HasCustomLUTs());
    {
        auto storage = CreateFile("defaults.BLUT");
        ASSERT_EQ(helper.SaveToStorage(storage.get()), S_OK);
    }
    CLUTHelper reader;
    // Loading fails when the stream is absent, so S_OK here shows that saving wrote a list even
    // though it had no LUT to put in it.
    EXPECT_EQ(reader.LoadFromStorage(OpenFile("defaults.BLUT").get()), S_OK);
    EXPECT_EQ(CustomCount(reader), 0u);
}

TEST_F(LutHelperTest, DamagedLutFilesFailWithTheGoodRecordsKept)
{
    const GUID linear = ZMBToGUID(CID_1DLinearLut);
    const std::vector<std::uint8_t> good = Serialised(CID_1DLinearLut, L"good");
    const std::uint32_t goodSize = static_cast<std::uint32_t>(good.size());
    struct Case {
        const char* what;
        ULONG version;
        std::uint32_t count;
        std::vector<LutRecord> records;
        // S_OK and E_UNEXPECTED are compared exactly, while E_FAIL stands for any failing code.
        HRESULT result;
        // Number of non-default LUTs the reader must hold afterwards, also when loading reports
        // failure.
        std::size_t kept;
    };
    // A bad block whose size still fits the chunk is skipped, since the size tells where the next
    // record begins: after size 2 and two bytes, the good record follows and is kept. A size past
    // the chunk or an unknown class ends the load with an error, but earlier LUTs stay. The good
    // record therefore comes after the skippable damage and before the fatal kind.
    const Case cases[] = {
        {"a whole record", kChunkVersion, 1, {{true, linear, goodSize, good}}, S_OK, 1},
        {"the wrong chunk version", 0x30313031, 1, {{true, linear, goodSize, good}}, E_UNEXPECTED, 0},
        {"a record of size 0 is skipped", kChunkVersion, 2,
         {{false, linear, 0, {}}, {true, linear, goodSize, good}}, S_OK, 1},
        {"a size beyond the chunk", kChunkVersion, 2,
         {{true, linear, goodSize, good}, {true, linear, 0x7FFFFFF0u, {1, 2, 3, 4}}}, E_UNEXPECTED, 1},
        {"a block too small for its size", kChunkVersion, 2,
         {{true, linear, 2, {9, 9}}, {true, linear, goodSize, good}}, S_OK, 1},
        {"a block the LUT refuses", kChunkVersion, 2,
         {{true, linear, 16, std::vector<std::uint8_t>(16, 0xEE)}, {true, linear, goodSize, good}}, S_OK, 1},
        {"a class no manager makes", kChunkVersion, 2,
         {{true, linear, goodSize, good}, {true, GUID{1, 2, 3, {}}, goodSize, good}}, E_UNEXPECTED, 1},
        {"more records counted than written", kChunkVersion, 3, {{true, linear, goodSize, good}}, E_FAIL, 1},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "case" + std::to_string(index++) + ".BLUT";
        WriteLutFile(name, c.version, c.count, c.records);
        CLUTHelper reader;
        const HRESULT hr = reader.LoadFromStorage(OpenFile(name).get());
        if (c.result == S_OK)
            EXPECT_EQ(hr, S_OK);
        else if (c.result == E_FAIL)
            EXPECT_TRUE(FAILED(hr));
        else
            EXPECT_EQ(hr, c.result);
        EXPECT_EQ(CustomCount(reader), c.kept);
        // With nothing kept, the last entry is a default LUT, so the name is checked only when a
        // record survived.
        if (c.kept) {
            EXPECT_EQ(NameOf(reader.GetProjectLUTs().back().GetLUT()), L"good");
        }
    }

    CLUTHelper reader;
    // The storage is passed straight to the loader while still open, with no stream ever created
    // in it.
    auto empty = CreateFile("nostream.BLUT");
    EXPECT_TRUE(FAILED(reader.LoadFromStorage(empty.get())));
    EXPECT_FALSE(reader.GetProjectLUTs().empty()) << "the defaults stay";
}

} // namespace
