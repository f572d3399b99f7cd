// The KLV file kind: a chain saved on memory storage and on a path reopens
// equal, extension properties included; damaged files are refused cleanly.
#include "aaf_test_support.h"
#include "persistence_support.h"

#include <aafsdk/klv.h>
#include <tovaline_testing/temp_folder.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace {

// The reopened file holds what was saved, once the extension property is registered in it again.
void ExpectEqualChain(IAAFFile* reopened, const std::string& before)
{
    // The stream shows in the dump only by its size, so the essence bytes are compared as well. A
    // failed ASSERT leaves just this function, which is why the tests call it last.
    ComPtr<IAAFHeader> header;
    ASSERT_EQ(reopened->GetHeader(header.put()), S_OK);
    ComPtr<IAAFDictionary> dict;
    ASSERT_EQ(reopened->GetDictionary(dict.put()), S_OK);
    RegisterExtension(dict.get());
    EXPECT_EQ(DumpFile(header.get()), before);
    EXPECT_EQ(EssenceBytesOf(header.get()), PersistFrames());
}

TEST_F(PersistChain, MemoryStorageReopensEqual)
{
    BuildChain();
    ASSERT_EQ(f.file->Save(), S_OK) << LastError();
    // Changes metadata between two saves to the same storage. The dump is taken after the second
    // one, so the reopened file must hold the new name and nothing left over from the first save.
    ASSERT_EQ(tape->SetName(u"REEL_042 after a first save"), S_OK);
    ASSERT_EQ(f.file->Save(), S_OK) << LastError();
    const std::string before = DumpFile(f.header.get());
    ComPtr<IAAFFile> reopened;
    // Reads the same storage while the first file object is still open on it, so the bytes come
    // from what Save wrote, without the help of a Close.
    ASSERT_EQ(AAFCreateAAFFileOnRawStorage(f.storage.get(), kAAFFileExistence_existing, kAAFFileAccess_read, nullptr, 0,
                                           nullptr, reopened.put()),
              S_OK)
        << LastError();
    ASSERT_EQ(reopened->Open(), S_OK);
    ExpectEqualChain(reopened.get(), before);
}

TEST_F(PersistChain, PathReopensEqual)
{
    const ScratchFolder temp("aaf-persist");
    const std::u16string path = Utf16((temp / "chain.mxf").string());
    UsePath(path);
    BuildChain();
    ASSERT_EQ(f.file->Save(), S_OK) << LastError();
    // Dumped before Close, while the header still belongs to an open file.
    const std::string before = DumpFile(f.header.get());
    // The file is closed before the path is examined and opened again, so both calls see the
    // finished file.
    ASSERT_EQ(f.file->Close(), S_OK);

    aafBool isAaf = 0;
    aafUID_t kind{};
    ASSERT_EQ(AAFFileIsAAFFile(path.c_str(), &kind, &isAaf), S_OK);
    EXPECT_TRUE(isAaf);
    EXPECT_EQ(kind, kAAFFileKindKlv);

    ComPtr<IAAFFile> reopened;
    ASSERT_EQ(AAFFileOpenExistingRead(path.c_str(), 0, reopened.put()), S_OK) << LastError();
    ExpectEqualChain(reopened.get(), before);
}

// A new file by path is one the library makes beside the path: what the path holds (nothing, an
// earlier file, a link to another user's file) stays as it is until the save, which puts the
// whole file in its place; the file a link points to is never written, and a file released
// unsaved leaves nothing behind.
TEST_F(PersistChain, ANewFileTakesItsPathWhenSavedAndNeverWritesThroughALink)
{
    // Each starting state runs once with a save and once without, six rounds in all, in one folder
    // that is reset at the start of a round.
    enum class Before { Nothing, EarlierFile, LinkToTheirs };
    const ScratchFolder temp("aaf-new-path");
    const auto final = temp / "chain.mxf";
    const auto theirs = temp / "theirs.mxf";
    const auto text = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Counts everything in the folder, so a working file left behind beside the path changes the
    // number.
    const auto entries = [&] {
        return std::distance(std::filesystem::directory_iterator(temp.path), std::filesystem::directory_iterator());
    };
    for (const Before before : {Before::Nothing, Before::EarlierFile, Before::LinkToTheirs})
        for (const bool save : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(before)) + (save ? " saved" : " unsaved"));
            // Removing a symbolic link removes the link and not its target, and removing a missing
            // path is no error, so these two lines clear up after any earlier round.
            std::filesystem::remove(final);
            std::filesystem::remove(theirs);
            if (before == Before::EarlierFile)
                std::ofstream(final, std::ios::binary) << "earlier";
            if (before == Before::LinkToTheirs) {
                std::ofstream(theirs, std::ios::binary) << "theirs";
                std::filesystem::create_symlink(theirs, final);
            }
            // Counts 0 entries when nothing is there, 1 for an earlier file and 2 for the link
            // with its target.
            const auto held = entries();
            // Looks at the path itself: symlink_status does not follow a link, so a link replaced
            // by a file would be noticed. It is used after building, and again after an unsaved
            // file is released.
            const auto unchanged = [&] {
                EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(final)), before != Before::Nothing);
                if (before == Before::EarlierFile) {
                    EXPECT_EQ(text(final), "earlier");
                }
                if (before == Before::LinkToTheirs) {
                    EXPECT_TRUE(std::filesystem::is_symlink(final));
                }
            };
            UsePath(Utf16(final.string()));
            BuildChain();
            // The file being written is not under its path yet.
            unchanged();
            if (save) {
                ASSERT_EQ(f.file->Save(), S_OK) << LastError();
                ASSERT_EQ(f.file->Close(), S_OK);
            }
            // All references are dropped, since the file object may live as long as one is held.
            // In an unsaved round this release is what has to discard the working file, before the
            // folder is counted.
            f.dict = nullptr;
            f.header = nullptr;
            f.file = nullptr;
            if (save) {
                // Asked without following links: in the link round this holds only if the link
                // itself was replaced by the saved file.
                EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(final)));
                aafBool isAaf = 0;
                aafUID_t kind{};
                ASSERT_EQ(AAFFileIsAAFFile(Utf16(final.string()).c_str(), &kind, &isAaf), S_OK);
                EXPECT_TRUE(isAaf);
            } else {
                unchanged();
            }
            // Checked with and without a save: the target keeps its text in both.
            if (before == Before::LinkToTheirs) {
                EXPECT_EQ(text(theirs), "theirs");
            }
            // A save adds an entry only where the path was empty. In the link round there are 2
            // entries before and 2 after, as the saved file takes the place of the link.
            EXPECT_EQ(entries(), held + (save && before == Before::Nothing ? 1 : 0));
        }
}

} // namespace

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the whole storage as it stands at this moment, so tests can compare states before and
// after a save, or damage a copy without touching the original.
Bytes StorageBytes(IAAFRawStorage* storage)
{
    ComPtr<IAAFRandomRawStorage> r;
    storage->QueryInterface(IID_IAAFRandomRawStorage, r.put_void());
    aafUInt64 size = 0;
    r->GetSize(&size);
    Bytes out(static_cast<std::size_t>(size));
    aafUInt32 read = 0;
    r->ReadAt(0, out.data(), static_cast<aafUInt32>(out.size()), &read);
    return out;
}

// Puts the bytes in a new memory storage and opens a file on it. Both results are cleared first,
// so a file that is null afterwards reflects this call and not an earlier one. A file that opens
// still needs its own Open() before its header is used.
HRESULT OpenBytes(const Bytes& bytes, ComPtr<IAAFRawStorage>& storage, ComPtr<IAAFFile>& file,
                  aafFileAccess_t access = kAAFFileAccess_read)
{
    storage = nullptr;
    file = nullptr;
    // The storage is writable whatever access the file gets, because the bytes have to be put into
    // it first.
    AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put());
    ComPtr<IAAFRandomRawStorage> r;
    storage->QueryInterface(IID_IAAFRandomRawStorage, r.put_void());
    aafUInt32 written = 0;
    // Empty input writes nothing and leaves a storage of length zero, which is the "empty" case of
    // the damaged files.
    if (!bytes.empty())
        r->WriteAt(0, bytes.data(), static_cast<aafUInt32>(bytes.size()), &written);
    return AAFCreateAAFFileOnRawStorage(storage.get(), kAAFFileExistence_existing, access, nullptr, 0, nullptr,
                                        file.put());
}

// The name of mob n in the file these bytes hold, read back; empty when it cannot be read.
std::u16string ReopenedMobName(const Bytes& bytes, std::uint8_t n)
{
    ComPtr<IAAFRawStorage> storage;
    ComPtr<IAAFFile> file;
    ComPtr<IAAFHeader> header;
    ComPtr<IAAFMob> mob;
    // Each step depends on the one before, and || stops at the first failure, so no later call
    // runs on a null pointer.
    if (FAILED(OpenBytes(bytes, storage, file)) || FAILED(file->Open()) || FAILED(file->GetHeader(header.put())) ||
        FAILED(header->LookupMob(TestMobID(n), mob.put())))
        return u"";
    aafUInt32 size = 0;
    mob->GetNameBufLen(&size);
    // The size is in bytes and counts the terminator: "Renamed" takes 16 bytes, so 8 characters
    // are read and the last one is dropped, leaving 7.
    std::u16string name(size / 2, u'\0');
    if (FAILED(mob->GetName(name.data(), size)))
        return u"";
    name.resize(name.size() ? name.size() - 1 : 0);
    return name;
}

// Offset of the first match at or after from, or npos. from must not lie past the end. A key given
// without its last bytes matches every key that starts that way.
std::size_t Find(const Bytes& b, std::initializer_list<std::uint8_t> key, std::size_t from = 0)
{
    const Bytes k(key);
    auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), k.begin(), k.end());
    return it == b.end() ? std::string::npos : static_cast<std::size_t>(it - b.begin());
}

// The value offset of the item `tag` in the local set starting at `set` (4-byte BER length).
std::size_t ItemValue(const Bytes& b, std::size_t set, std::uint16_t tag)
{
    // The key takes 16 bytes, then come 0x83 and three length bytes, so the items start 20 bytes
    // in. The set must use this length form, and the result is npos when the tag is absent.
    const std::size_t length = (b[set + 17] << 16) | (b[set + 18] << 8) | b[set + 19];
    for (std::size_t at = set + 20; at < set + 20 + length;) {
        // An item is a two-byte tag, a two-byte length and the value, all big-endian. After an
        // item of 16 bytes at offset 20 the next one starts at 40.
        const std::uint16_t t = static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
        const std::size_t len = static_cast<std::size_t>(b[at + 2] << 8 | b[at + 3]);
        if (t == tag)
            return at + 4;
        at += 4 + len;
    }
    return std::string::npos;
}

constexpr std::initializer_list<std::uint8_t> kSetPrefix = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01,
                                                            0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01};

class BadFiles : public PersistChain {
protected:
    // Builds and saves the chain with a small index, keeps the bytes as good, and finds the places
    // that the tests change. The tests work on copies, so the offsets stay right for good itself.
    void SetUp() override
    {
        PersistChain::SetUp();
        BuildChain();
        // One index entry, at the start of the essence.
        ComPtr<IEnumAAFEssenceData> e;
        ASSERT_EQ(f.header->EnumEssenceData(e.put()), S_OK);
        ComPtr<IAAFEssenceData> data;
        ASSERT_EQ(e->NextOne(data.put()), S_OK);
        // The set states 23 bytes: 4 for the tag and length of item 3F0A, and 19 for its value.
        // That value is a count of 1, an entry size of 11 and the single entry: two offset bytes,
        // a flag byte and an eight-byte stream offset of 0.
        Bytes index = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01,
                       0x00, 0x83, 0x00, 0x00, 23,   0x3F, 0x0A, 0x00, 19,   0,    0,    0,    1,    0,    0,
                       0,    11,   0,    0,    0x80, 0,    0,    0,    0,    0,    0,    0,    0};
        aafUInt32 written = 0;
        ASSERT_EQ(
            As<IAAFEssenceDataEx>(data)->WriteSampleIndex(static_cast<aafUInt32>(index.size()), index.data(), &written),
            S_OK);
        ASSERT_EQ(f.file->Save(), S_OK) << LastError();
        // Taken after the save, so the bytes include the metadata, the essence and the index.
        good = StorageBytes(f.storage.get());
        preface = Find(
            good, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2F, 0x00});
        content = Find(
            good, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x18, 0x00});
        // The key stops before the byte that tells whether a partition is open or closed, so
        // either kind is found.
        body = Find(good, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x03});
        footer = Find(good, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x04});
        // Searched from the footer on, because the index lies in the footer partition and these
        // four bytes might occur earlier by chance.
        entries = Find(good, {0x3F, 0x0A, 0x00, 19}, footer);
        ASSERT_NE(preface, std::string::npos);
        ASSERT_NE(content, std::string::npos);
        ASSERT_NE(body, std::string::npos);
        ASSERT_NE(entries, std::string::npos);
    }
    Bytes good;
    // Offsets into good, each at the start of a key; entries is the exception and points at the
    // tag of the index entry item.
    std::size_t preface = 0, content = 0, body = 0, footer = 0, entries = 0;
};

TEST_F(BadFiles, DamagedFilesAreRefusedCleanly)
{
    ComPtr<IAAFRawStorage> storage;
    ComPtr<IAAFFile> file;
    // The undamaged bytes must open first; otherwise a refusal below would prove nothing about the
    // damage.
    ASSERT_EQ(OpenBytes(good, storage, file), S_OK) << LastError();

    // A damaged file is a bad file; bytes of another kind of file are named as such.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        // Most cases expect a bad file, so only a case with another result names it.
        HRESULT result = aafres::kBadFile;
    };
    // A value starts 20 bytes after its key. ThisPartition fills bytes 8 to 15 of a partition
    // pack, so changing its last byte by 0x10 moves the stated place by 16. The length byte 0x89
    // announces nine length bytes. In the preface, offset 2 is the length of the first item, and
    // offset 20 is the tag of the second, after an item of 4 + 16 bytes.
    const std::vector<Case> cases = {
        {"truncated header partition", [&](Bytes& b) { b.resize(60); }},
        {"truncated in the metadata", [&](Bytes& b) { b.resize(preface + 40); }},
        {"truncated body partition", [&](Bytes& b) { b.resize(body + 50); }},
        {"truncated footer", [&](Bytes& b) { b.resize(footer + 30); }},
        {"wrong ThisPartition", [&](Bytes& b) { b[body + 20 + 15] ^= 0x10; }},
        {"BER over 8 bytes", [&](Bytes& b) { b[body + 16] = 0x89; }},
        {"item past its set", [&](Bytes& b) { b[preface + 20 + 2] = 0xFF, b[preface + 20 + 3] = 0xFF; }},
        {"unknown dynamic tag", [&](Bytes& b) { b[preface + 20 + 20] = 0x99, b[preface + 20 + 21] = 0x99; }},
        {"dangling reference", [&](Bytes& b) { b[ItemValue(b, preface, 0x3B03) + 5] ^= 0x5A; }},
        {"cyclic reference",
         [&](Bytes& b) {
             // Makes the content storage refer back to the preface. Item 3C0A of the preface holds
             // its own identifier; it is copied over the first reference in item 1901, past the 8
             // bytes of count and element size.
             const std::size_t self = ItemValue(b, preface, 0x3C0A);
             std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(self), 16,
                         b.begin() + static_cast<std::ptrdiff_t>(ItemValue(b, content, 0x1901) + 8));
         }},
        {"index offset past the essence", [&](Bytes& b) { b[entries + 4 + 8 + 3] = 0x7F; }},
        {"structured storage", [&](Bytes& b) { b = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0}; },
         aafres::kFileKindNotSupported},
        {"empty", [&](Bytes& b) { b.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a new copy, so damage does not add up from one case to the next.
        Bytes b = good;
        c.damage(b);
        // The damage has to show when the file is created on the storage, before any Open(), and
        // no file object may come back.
        EXPECT_EQ(OpenBytes(b, storage, file), c.result);
        EXPECT_FALSE(file);
        EXPECT_FALSE(LastError().empty());
    }
}

TEST_F(PersistChain, SaveRefusesMissingRequiredPropertiesByName)
{
    BuildChain();
    auto orphan = f.Create<IAAFMob>(kAAFClassID_MasterMob);
    ASSERT_EQ(orphan->SetMobID(TestMobID(9)), S_OK);
    // The slot gets an identifier but neither an edit rate nor a segment. AppendSlot and AddMob
    // take it as it is; the gap is reported only at Save.
    auto slot = f.Create<IAAFTimelineMobSlot>(kAAFClassID_TimelineMobSlot);
    ASSERT_EQ(As<IAAFMobSlot>(slot)->SetSlotID(1), S_OK);
    ASSERT_EQ(orphan->AppendSlot(As<IAAFMobSlot>(slot).get()), S_OK);
    ASSERT_EQ(f.header->AddMob(orphan.get()), S_OK);
    EXPECT_EQ(f.file->Save(), aafres::kRequiredPropertyMissing);
    // Both missing properties must be in one message, named with their class, so the check may not
    // stop at the first.
    const std::string text = LastError();
    EXPECT_NE(text.find("TimelineMobSlot.EditRate"), std::string::npos) << text;
    EXPECT_NE(text.find("TimelineMobSlot.Segment"), std::string::npos) << text;
}

TEST_F(BadFiles, ModifyRewritesTheHeaderInPlaceOrLeavesTheFileUnchanged)
{
    ComPtr<IAAFRawStorage> storage;
    ComPtr<IAAFFile> file;
    ASSERT_EQ(OpenBytes(good, storage, file, kAAFFileAccess_modify), S_OK) << LastError();
    ASSERT_EQ(file->Open(), S_OK);
    ComPtr<IAAFHeader> header;
    ASSERT_EQ(file->GetHeader(header.put()), S_OK);
    ComPtr<IAAFMob> master;
    ASSERT_EQ(header->LookupMob(TestMobID(1), master.put()), S_OK);
    ASSERT_EQ(master->SetName(u"Renamed"), S_OK);
    ASSERT_EQ(file->Save(), S_OK) << LastError();
    const Bytes renamed = StorageBytes(storage.get());
    // The new header has to fit the area of the old one: the size is unchanged, and from the body
    // partition on every byte is the same.
    EXPECT_EQ(renamed.size(), good.size());
    EXPECT_TRUE(std::equal(good.begin() + static_cast<std::ptrdiff_t>(body), good.end(),
                           renamed.begin() + static_cast<std::ptrdiff_t>(body)))
        << "essence, footer and index stay as they were";
    EXPECT_EQ(ReopenedMobName(renamed, 1), u"Renamed");
    // A header that no longer fits its area: refused, nothing written.
    const std::u16string huge(30000, u'x');
    for (std::uint8_t n : {1, 2, 3}) {
        ComPtr<IAAFMob> mob;
        ASSERT_EQ(header->LookupMob(TestMobID(n), mob.put()), S_OK);
        ASSERT_EQ(mob->SetName(huge.c_str()), S_OK);
    }
    EXPECT_EQ(file->Save(), aafres::kHeaderTooLarge);
    // Compared with the bytes after the first save, not with good: the refused save must leave the
    // earlier rename in place.
    EXPECT_EQ(StorageBytes(storage.get()), renamed);
}

} // namespace

namespace {

// Reads size bytes, at most 8, with the highest first: the bytes 01 02 give 258. The caller makes
// sure that they lie within b.
std::uint64_t BE(const Bytes& b, std::size_t at, int size)
{
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

// Walks the object's properties until the definition's identifier matches, and returns null when
// the property is absent. The tests need the property object itself, because the stream placement
// interfaces are asked from it.
ComPtr<IAAFProperty> PropertyOf(IUnknown* obj, const aafUID_t& pid)
{
    ComPtr<IAAFObject> o;
    obj->QueryInterface(IID_IAAFObject, o.put_void());
    ComPtr<IEnumAAFProperties> e;
    o->GetProperties(e.put());
    ComPtr<IAAFProperty> p;
    while (e->NextOne(p.put()) == S_OK) {
        ComPtr<IAAFPropertyDef> def;
        p->GetDefinition(def.put());
        aafUID_t id{};
        As<IAAFMetaDefinition>(def)->GetAUID(&id);
        if (id == pid)
            return p;
        p = nullptr;
    }
    return nullptr;
}

// The essence offset as the container layer asks for it, the index placed at Save, and the layout around them.
TEST_F(PersistChain, StreamExtensionsGiveWhereTheFilePlacedEssenceAndIndex)
{
    BuildChain();
    ComPtr<IEnumAAFEssenceData> e;
    ASSERT_EQ(f.header->EnumEssenceData(e.put()), S_OK);
    ComPtr<IAAFEssenceData> data;
    ASSERT_EQ(e->NextOne(data.put()), S_OK);
    // The placement is asked from the property that holds the essence stream, not from the essence
    // data object.
    auto essence = As<IAAFPropertyMXF>(PropertyOf(data.get(), kAAFPropID_EssenceData_Data));
    ASSERT_TRUE(essence);
    aafUInt32 count = 0;
    ASSERT_EQ(essence->CountItems(&count), S_OK);
    ASSERT_EQ(count, 1u) << "the first essence write placed the stream";
    aafUInt64 offset = 0;
    aafUInt32 read = 0;
    ASSERT_EQ(essence->ReadItems(&offset, 1, &read), S_OK);
    // The essence bytes themselves start on a multiple of 8,192; their key and length lie just
    // before it.
    EXPECT_EQ(offset % 8192, 0u);
    aafInt32 before = 0;
    ASSERT_EQ(As<IAAFPropertyMXF2>(essence)->ReadExtendedItems(&before, 1, &read), S_OK);
    // The 25 bytes before the essence are its key of 16 and a length field of 9.
    EXPECT_EQ(before, 25);

    // The smallest index that serves here: a set of 4 bytes holding one item, 3F06, with no value.
    const Bytes index = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01,
                         0x01, 0x10, 0x01, 0x00, 0x83, 0x00, 0x00, 0x04, 0x3F, 0x06, 0x00, 0x00};
    aafUInt32 written = 0;
    ASSERT_EQ(As<IAAFEssenceDataEx>(data)->WriteSampleIndex(static_cast<aafUInt32>(index.size()),
                                                            const_cast<std::uint8_t*>(index.data()), &written),
              S_OK);
    auto indexProp = As<IAAFPropertyMXF>(PropertyOf(data.get(), kAAFPropID_EssenceData_SampleIndex));
    ASSERT_TRUE(indexProp);
    // An identifier keeps a label with its halves swapped: the last eight bytes come first,
    // followed by the three number fields. Put back in order, this is the key with which the index
    // bytes above begin.
    ASSERT_EQ(
        indexProp->SetLabel(aafUID_t{0x0D010201, 0x0110, 0x0100, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01}}),
        S_OK);
    // Asks for the index on a grid of 512 bytes; the remainder is checked after the save.
    ASSERT_EQ(indexProp->SetNumber(512), S_OK);
    // The index goes behind the essence into the footer partition, so its place is settled only
    // when the file is saved.
    ASSERT_EQ(indexProp->CountItems(&count), S_OK);
    EXPECT_EQ(count, 0u) << "the index has no place before Save";
    ASSERT_EQ(As<IAAFHeaderMXF>(f.header)->RegisterEssenceContainerLabel(
                  aafUID_t{0x0D010301, 0x0202, 0x0202, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}}),
              S_OK);
    ASSERT_EQ(f.file->Save(), S_OK) << LastError();
    // Asked through the same property object as before the save, which now has one place to give.
    aafUInt64 indexAt = 0;
    ASSERT_EQ(indexProp->ReadItems(&indexAt, 1, &read), S_OK);
    ASSERT_EQ(read, 1u);

    const Bytes b = StorageBytes(f.storage.get());
    const auto frames = Frames();
    ASSERT_GE(b.size(), offset + frames.size());
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), b.begin() + static_cast<std::ptrdiff_t>(offset)));
    // The length field is the byte 0x88, which announces eight length bytes, and then the number,
    // so it begins 9 bytes before the essence. This fixed width lets the length be filled in later
    // without moving anything.
    EXPECT_EQ(BE(b, offset - 9, 1), 0x88u);
    EXPECT_EQ(BE(b, offset - 8, 8), frames.size()) << "the essence length is patched in its 9-byte form";
    EXPECT_TRUE(std::equal(index.begin(), index.end(), b.begin() + static_cast<std::ptrdiff_t>(indexAt)));
    EXPECT_EQ(indexAt % 512, 0u);

    // Partition packs and the random index pack agree with where things are.
    const std::size_t body =
        Find(b, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x03, 0x04});
    // The last byte, 04, stands for a closed and complete partition, so a partition left open
    // would not be found here.
    const std::size_t footer =
        Find(b, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x04, 0x04});
    ASSERT_NE(body, std::string::npos);
    ASSERT_NE(footer, std::string::npos);
    EXPECT_EQ(b[14], 0x04) << "the header is closed and complete";
    // The header metadata starts on the grid the header partition declares, after the fill
    // that follows the pack, and HeaderByteCount counts from there to the body partition.
    const std::uint64_t kag = BE(b, 20 + 4, 4);
    EXPECT_EQ(kag, 8192u);
    const std::size_t primer =
        Find(b, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00});
    ASSERT_NE(primer, std::string::npos);
    EXPECT_EQ(primer % kag, 0u) << "the primer pack starts on the header partition's grid";
    // The first item after the pack begins at 20 plus the pack's length. Byte 4 of its key is 01
    // for a fill item, while partition packs and sets have 02 there.
    EXPECT_EQ(b[20 + BE(b, 17, 3) + 4], 0x01) << "a fill item follows the partition pack";
    // The byte count lies 32 bytes into the pack. Counted from the primer, it must end exactly
    // where the body partition starts.
    EXPECT_EQ(primer + BE(b, 20 + 32, 8), body) << "HeaderByteCount reaches the body partition";
    EXPECT_EQ(body % kag, 0u);
    // The primer gives the registered item labels: strict readers find every duration by them.
    std::map<std::uint64_t, Bytes> labels;
    // The primer's value is a four-byte count, a four-byte entry size and then the entries, so the
    // first one lies 28 bytes after the key. An entry takes 18 bytes: a local tag of 2 and its
    // label of 16.
    for (std::uint64_t i = 0, n = BE(b, primer + 20, 4); i < n; ++i) {
        const std::size_t at = primer + 28 + 18 * static_cast<std::size_t>(i);
        labels[BE(b, at, 2)] =
            Bytes(b.begin() + static_cast<std::ptrdiff_t>(at + 2), b.begin() + static_cast<std::ptrdiff_t>(at + 18));
    }
    const std::pair<std::uint64_t, Bytes> registered[] = {
        {0x0202, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x07, 0x02, 0x02, 0x01, 0x01, 0x03, 0x00, 0x00}},
        {0x0201, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x04, 0x07, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0x4401, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x15, 0x10, 0x00, 0x00, 0x00, 0x00}},
        {0x3C0A, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& [tag, label] : registered) {
        ASSERT_TRUE(labels.count(tag)) << std::hex << tag;
        EXPECT_EQ(labels[tag], label) << "the label of local tag " << std::hex << tag;
    }
    // The header and body packs give the footer's offset 24 bytes in; the footer gives its own
    // place 8 bytes in. All three must agree with where its key was found.
    EXPECT_EQ(BE(b, 20 + 24, 8), footer);
    EXPECT_EQ(BE(b, body + 20 + 24, 8), footer);
    EXPECT_EQ(BE(b, footer + 20 + 8, 8), footer);
    // The count of container labels lies 80 bytes into the pack. It must be one, from the label
    // registered above.
    EXPECT_EQ(BE(b, 20 + 80, 4), 1u) << "one essence container label";
    // The last four bytes of the file state the size of the whole random index pack, so its start
    // is found by counting back from the end.
    const std::uint64_t ripSize = BE(b, b.size() - 4, 4);
    const std::size_t rip = b.size() - ripSize;
    EXPECT_EQ(BE(b, rip + 13, 2), 0x1101u);
    // An entry takes 12 bytes, a stream number of 4 and an offset of 8. After the first entry, the
    // second must give the body partition and the third the footer.
    EXPECT_EQ(BE(b, rip + 20 + 12 + 4, 8), body);
    EXPECT_EQ(BE(b, rip + 20 + 24 + 4, 8), footer);
    // IndexByteCount starts at the index segment, after the fill that puts it on the grid.
    const std::uint64_t footerPack = 20 + BE(b, footer + 17, 3);
    EXPECT_GT(indexAt, footer + footerPack) << "a fill lies between the footer pack and the index";
    // The index byte count lies 40 bytes into the footer pack. Added to the start of the index it
    // must give the start of the random index pack, so the fill before the index is not counted.
    EXPECT_EQ(indexAt + BE(b, footer + 20 + 40, 8), rip)
        << "IndexByteCount runs from the index to the random index pack";
}

// An index grid smaller than a fill item still saves: each gap takes whole grid
// steps until a fill item fits in it, and the index lands on its grid.
TEST_F(PersistChain, AnIndexGridSmallerThanAFillItemSaves)
{
    BuildChain();
    ComPtr<IEnumAAFEssenceData> e;
    ASSERT_EQ(f.header->EnumEssenceData(e.put()), S_OK);
    ComPtr<IAAFEssenceData> data;
    ASSERT_EQ(e->NextOne(data.put()), S_OK);
    const Bytes index = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01,
                         0x01, 0x10, 0x01, 0x00, 0x83, 0x00, 0x00, 0x04, 0x3F, 0x06, 0x00, 0x00};
    aafUInt32 written = 0;
    ASSERT_EQ(As<IAAFEssenceDataEx>(data)->WriteSampleIndex(static_cast<aafUInt32>(index.size()),
                                                            const_cast<std::uint8_t*>(index.data()), &written),
              S_OK);
    auto indexProp = As<IAAFPropertyMXF>(PropertyOf(data.get(), kAAFPropID_EssenceData_SampleIndex));
    ASSERT_TRUE(indexProp);
    ASSERT_EQ(
        indexProp->SetLabel(aafUID_t{0x0D010201, 0x0110, 0x0100, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01}}),
        S_OK);
    // A fill item with a four-byte length needs at least 20 bytes, more than one step of 7. A gap
    // of 3 bytes, for example, would grow to 10, 17 and then 24 before such an item fits.
    ASSERT_EQ(indexProp->SetNumber(7), S_OK);
    ASSERT_EQ(f.file->Save(), S_OK) << LastError();
    aafUInt64 indexAt = 0;
    aafUInt32 read = 0;
    ASSERT_EQ(indexProp->ReadItems(&indexAt, 1, &read), S_OK);
    ASSERT_EQ(read, 1u);
    const Bytes b = StorageBytes(f.storage.get());
    const std::size_t footer =
        Find(b, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x04, 0x04});
    ASSERT_NE(footer, std::string::npos);
    ASSERT_GE(b.size(), indexAt + index.size());
    EXPECT_TRUE(std::equal(index.begin(), index.end(), b.begin() + static_cast<std::ptrdiff_t>(indexAt)));
    // The grid is measured here from the start of the footer partition, not from the start of the
    // file.
    EXPECT_EQ((indexAt - footer) % 7, 0u);
}

} // namespace

namespace {

// A set of a class this dictionary does not know survives a modify and save byte for byte.
TEST_F(BadFiles, UnknownSetsAreWrittenBackUnchanged)
{
    // The first fill item after the preface. It lies before the body partition, so it is spare
    // room in the header that can take another set.
    const std::size_t fill =
        Find(good, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01}, preface);
    ASSERT_LT(fill, body);
    const std::size_t fillSize = 20 + BE(good, fill + 17, 3);
    // A set of 48 bytes: 20 for key and length, and 28 for two items, its identifier of 4 + 16
    // bytes and an item 7E01 of 4 + 4 bytes. Byte 14 of the key, 7E, names the class that the
    // dictionary does not have.
    const Bytes unknown = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01,
                           0x01, 0x01, 0x7E, 0x00, 0x83, 0x00, 0x00, 28,   0x3C, 0x0A, 0x00, 16,
                           1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,
                           13,   14,   15,   16,   0x7E, 0x01, 0x00, 4,    'A',  'B',  'C',  'D'};
    Bytes b = good;
    std::copy(unknown.begin(), unknown.end(), b.begin() + static_cast<std::ptrdiff_t>(fill));
    // The key of a fill item and the byte 0x83, which announces the three length bytes added
    // below.
    Bytes refill = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03,
                    0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00, 0x83};
    // What is left for the value after the 48 bytes of the set and the 20 of the new fill header.
    // A fill of 1,000 bytes would leave 932, written as 00 03 A4, so the header keeps its length.
    // The old fill needs at least 68 bytes for this.
    const std::size_t rest = fillSize - unknown.size() - 20;
    refill.push_back(static_cast<std::uint8_t>(rest >> 16));
    refill.push_back(static_cast<std::uint8_t>(rest >> 8));
    refill.push_back(static_cast<std::uint8_t>(rest));
    std::copy(refill.begin(), refill.end(), b.begin() + static_cast<std::ptrdiff_t>(fill + unknown.size()));
    // The header byte count still covers the same span, so only the sets changed.
    ComPtr<IAAFRawStorage> storage;
    ComPtr<IAAFFile> file;
    ASSERT_EQ(OpenBytes(b, storage, file, kAAFFileAccess_modify), S_OK) << LastError();
    ASSERT_EQ(file->Open(), S_OK);
    // Saved without changing any object, so the set comes back only if the reader kept it.
    ASSERT_EQ(file->Save(), S_OK) << LastError();
    const Bytes saved = StorageBytes(storage.get());
    // Searched anew by its class key, since the save may put the set at another offset. It must
    // match in full and still lie in the header, before the body partition.
    const std::size_t at =
        Find(saved, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x7E, 0x00});
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(std::equal(unknown.begin(), unknown.end(), saved.begin() + static_cast<std::ptrdiff_t>(at)));
    EXPECT_LT(at, body);
}

} // namespace

namespace {

TEST_F(PersistChain, SaveRefusesASecondEssenceStreamRatherThanDropIt)
{
    BuildChain();
    auto second = f.Create<IAAFEssenceData>(kAAFClassID_EssenceData);
    ASSERT_EQ(second->Initialize(As<IAAFSourceMob>(tape).get()), S_OK);
    // A second essence data object may be added to the header; what is refused is giving it bytes,
    // because the stream written by BuildChain already has the body partition.
    ASSERT_EQ(f.header->AddEssenceData(second.get()), S_OK);
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    aafUInt32 written = 0;
    EXPECT_EQ(second->Write(4, bytes, &written), aafres::kIllegalValue) << "the first stream already has its partition";
    EXPECT_NE(LastError().find("one essence stream"), std::string::npos);
    // Refused as a whole: the call reports no bytes taken.
    EXPECT_EQ(written, 0u);
}

} // namespace

namespace {

// A file by path learns where its essence goes when the essence stream's grid is set, before any write.
TEST_F(PersistChain, SettingTheEssenceGridPlacesTheStream)
{
    // The file lies on a path here, where the test before looked at a file on storage.
    const ScratchFolder temp("aaf-grid");
    UsePath(Utf16((temp / "grid.mxf").string()));
    auto fileMob = f.Create<IAAFSourceMob>(kAAFClassID_SourceMob);
    ASSERT_EQ(fileMob->Initialize(), S_OK);
    auto desc = f.Create<IAAFEssenceDescriptor>(kAAFClassID_TapeDescriptor);
    ASSERT_EQ(fileMob->SetEssenceDescriptor(desc.get()), S_OK);
    ASSERT_EQ(As<IAAFMob>(fileMob)->SetMobID(TestMobID(5)), S_OK);
    ASSERT_EQ(f.header->AddMob(As<IAAFMob>(fileMob).get()), S_OK);
    auto essence = f.Create<IAAFEssenceData>(kAAFClassID_EssenceData);
    ASSERT_EQ(essence->Initialize(fileMob.get()), S_OK);
    ASSERT_EQ(f.header->AddEssenceData(essence.get()), S_OK);
    auto data = As<IAAFPropertyMXF>(PropertyOf(essence.get(), kAAFPropID_EssenceData_Data));
    ASSERT_TRUE(data);
    aafUInt32 count = 0;
    // The stream has no place yet: being attached to the header does not give it one.
    ASSERT_EQ(data->CountItems(&count), S_OK);
    EXPECT_EQ(count, 0u);
    // Setting the grid is enough to place the stream, so a caller can learn the offset before the
    // first essence byte exists.
    ASSERT_EQ(data->SetNumber(8192), S_OK);
    ASSERT_EQ(data->CountItems(&count), S_OK);
    ASSERT_EQ(count, 1u);
    aafUInt64 offset = 0;
    aafUInt32 read = 0;
    ASSERT_EQ(data->ReadItems(&offset, 1, &read), S_OK);
    EXPECT_EQ(offset % 8192, 0u);
    // At least 65,536 bytes lie before the essence, which leaves room for the header that is
    // written in front of it.
    EXPECT_GE(offset, 64u * 1024u);
}

} // namespace

namespace {

// Without essence the file is a header and a footer partition.
TEST_F(PersistChain, AFileWithoutEssenceReopens)
{
    auto master = f.Create<IAAFMob>(kAAFClassID_MasterMob);
    ASSERT_EQ(master->SetMobID(TestMobID(1)), S_OK);
    ASSERT_EQ(master->SetName(u"Only a name"), S_OK);
    ASSERT_EQ(f.header->AddMob(master.get()), S_OK);
    // With no essence data in the header, this save has no body partition to write.
    ASSERT_EQ(f.file->Save(), S_OK) << LastError();
    // A second save with more metadata moves the footer; the file stays one whole.
    std::u16string longName(20000, u'n');
    auto other = f.Create<IAAFMob>(kAAFClassID_MasterMob);
    ASSERT_EQ(other->SetMobID(TestMobID(2)), S_OK);
    ASSERT_EQ(other->SetName(longName.c_str()), S_OK);
    ASSERT_EQ(f.header->AddMob(other.get()), S_OK);
    ASSERT_EQ(f.file->Save(), S_OK) << LastError();
    const Bytes b = StorageBytes(f.storage.get());
    // No body partition key may be found, whatever its last bytes.
    EXPECT_EQ(Find(b, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x03}),
              std::string::npos);
    // Reading both names shows that the file is still whole after its footer moved, and that the
    // first mob outlived the second save.
    EXPECT_EQ(ReopenedMobName(b, 1), u"Only a name");
    EXPECT_EQ(ReopenedMobName(b, 2), longName);
}

} // namespace

namespace {

// The last eight bytes begin with 06 0E 2B 34, so this identifier has the form of a label. That
// sets it apart from kCacheLikeClass below, whose sets are written under the key of a parent
// class.
const aafUID_t kReelNoteClass = {0x0D010101, 0x0101, 0x3F7E, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01}};
const aafUID_t kReelNoteTake = {0x0E040101, 0x0102, 0x0002, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0E}};

// A tagged-value subclass with a take number, registered in each file that uses it.
void RegisterReelNote(IAAFDictionary* dict)
{
    // The order matters: the class is initialised with its parent, then gets its property, and is
    // registered in the dictionary last, when it is complete. Call it once for each file, as each
    // has its own dictionary.
    ComPtr<IAAFClassDef> cls, parent;
    ASSERT_EQ(dict->CreateMetaInstance(kAAFClassID_ClassDef, IID_IAAFClassDef, reinterpret_cast<IUnknown**>(cls.put())),
              S_OK);
    ASSERT_EQ(dict->LookupClassDef(kAAFClassID_TaggedValue, parent.put()), S_OK);
    ASSERT_EQ(cls->Initialize(kReelNoteClass, parent.get(), u"ReelNote", kAAFTrue), S_OK);
    ComPtr<IAAFTypeDef> u32;
    ASSERT_EQ(dict->LookupTypeDef(kAAFTypeID_UInt32, u32.put()), S_OK);
    ComPtr<IAAFPropertyDef> def;
    ASSERT_EQ(cls->RegisterOptionalPropertyDef(kReelNoteTake, u"Take", u32.get(), def.put()), S_OK);
    ASSERT_EQ(dict->RegisterClassDef(cls.get()), S_OK);
}

// Objects of a class the reading file does not know yet stay bytes, then become objects once it is registered.
TEST_F(PersistChain, SetsOfALaterRegisteredClassBecomeObjects)
{
    BuildChain();
    RegisterReelNote(f.dict.get());
    ComPtr<IAAFClassDef> cls;
    ASSERT_EQ(f.dict->LookupClassDef(kReelNoteClass, cls.put()), S_OK);
    ComPtr<IAAFTaggedValue> note;
    ASSERT_EQ(cls->CreateInstance(IID_IAAFTaggedValue, reinterpret_cast<IUnknown**>(note.put())), S_OK);
    const std::u16string text = u"scene 4";
    // The size is in bytes and includes the terminator: 7 characters and a zero make 16.
    ASSERT_EQ(note->Initialize(u"Note", f.Type(kAAFTypeID_String).get(), static_cast<aafUInt32>((text.size() + 1) * 2),
                               reinterpret_cast<aafDataBuffer_t>(const_cast<char16_t*>(text.c_str()))),
              S_OK);
    ComPtr<IAAFPropertyDef> takeDef;
    ASSERT_EQ(cls->LookupPropertyDef(kReelNoteTake, takeDef.put()), S_OK);
    ComPtr<IAAFPropertyValue> take;
    const aafUInt32 takeNumber = 7;
    ASSERT_EQ(As<IAAFTypeDefInt>(f.Type(kAAFTypeID_UInt32))
                  ->CreateValue(reinterpret_cast<aafMemConstPtr_t>(&takeNumber), 4, take.put()),
              S_OK);
    ComPtr<IAAFObject> noteObject;
    note->QueryInterface(IID_IAAFObject, noteObject.put_void());
    ASSERT_EQ(noteObject->SetPropertyValue(takeDef.get(), take.get()), S_OK);
    // The comment list is built through the generic interfaces: an empty vector, a strong
    // reference value made from the note, the reference appended, and the vector set on the master
    // mob as one property.
    auto vector = As<IAAFTypeDefVariableArray>(f.Type(kAAFTypeID_TaggedValueVector));
    auto ref = As<IAAFTypeDefObjectRef>(f.Type(kAAFTypeID_TaggedValueStrong));
    ComPtr<IAAFPropertyValue> list, element;
    ASSERT_EQ(vector->CreateEmptyValue(list.put()), S_OK);
    ASSERT_EQ(ref->CreateValue(note.get(), element.put()), S_OK);
    ASSERT_EQ(vector->AppendElement(list.get(), element.get()), S_OK);
    ComPtr<IAAFClassDef> mobClass;
    ASSERT_EQ(f.dict->LookupClassDef(kAAFClassID_Mob, mobClass.put()), S_OK);
    ComPtr<IAAFPropertyDef> commentsDef;
    ASSERT_EQ(mobClass->LookupPropertyDef(kAAFPropID_Mob_UserComments, commentsDef.put()), S_OK);
    ComPtr<IAAFObject> masterObject;
    master->QueryInterface(IID_IAAFObject, masterObject.put_void());
    ASSERT_EQ(masterObject->SetPropertyValue(commentsDef.get(), list.get()), S_OK);
    ASSERT_EQ(f.file->Save(), S_OK) << LastError();
    // Dumped while the class is registered, so the text includes the note with its take number.
    const std::string before = DumpFile(f.header.get());

    ComPtr<IAAFFile> reopened;
    ASSERT_EQ(AAFCreateAAFFileOnRawStorage(f.storage.get(), kAAFFileExistence_existing, kAAFFileAccess_read, nullptr, 0,
                                           nullptr, reopened.put()),
              S_OK)
        << LastError();
    ASSERT_EQ(reopened->Open(), S_OK);
    ComPtr<IAAFHeader> header;
    ASSERT_EQ(reopened->GetHeader(header.put()), S_OK);
    ComPtr<IAAFDictionary> dict;
    ASSERT_EQ(reopened->GetDictionary(dict.put()), S_OK);
    // The extension is registered first, so the unknown note class is the difference left between
    // the two dumps.
    RegisterExtension(dict.get());
    EXPECT_NE(DumpFile(header.get()), before) << "the comments wait as bytes while their class is unknown";
    // Registered while the file is open, and the same header is dumped again: the waiting bytes
    // must turn into objects in place, without reopening.
    RegisterReelNote(dict.get());
    EXPECT_EQ(DumpFile(header.get()), before);
}

// The picture descriptor of the chain's file mob.
ComPtr<IAAFEssenceDescriptor> DescriptorOfFileMob(IAAFHeader* header, const aafMobID_t& id)
{
    // Null when the mob is missing or is not a source mob, so callers check the result before
    // using it. EXPECT is used because the function returns a value.
    ComPtr<IAAFMob> mob;
    EXPECT_EQ(header->LookupMob(id, mob.put()), S_OK);
    ComPtr<IAAFEssenceDescriptor> out;
    if (auto source = As<IAAFSourceMob>(mob)) {
        EXPECT_EQ(source->GetEssenceDescriptor(out.put()), S_OK);
    }
    return out;
}

// All zeros when the object or its definition cannot be read, which equals none of the classes
// compared with it.
aafUID_t ClassOf(IUnknown* object)
{
    ComPtr<IAAFObject> o;
    object->QueryInterface(IID_IAAFObject, o.put_void());
    ComPtr<IAAFClassDef> cls;
    aafUID_t id{};
    if (o && SUCCEEDED(o->GetDefinition(cls.put())))
        As<IAAFMetaDefinition>(cls)->GetAUID(&id);
    return id;
}

// Opens a second file object on the same storage, for reading. It is null when the bytes are
// refused, so callers test it first.
ComPtr<IAAFFile> ReopenForReading(IAAFRawStorage* storage)
{
    ComPtr<IAAFFile> reopened;
    EXPECT_EQ(AAFCreateAAFFileOnRawStorage(storage, kAAFFileExistence_existing, kAAFFileAccess_read, nullptr, 0,
                                           nullptr, reopened.put()),
              S_OK)
        << LastError();
    if (reopened) {
        EXPECT_EQ(reopened->Open(), S_OK);
    }
    return reopened;
}

// The coding equations are a built-in extendible enumeration: set by element
// name, saved as the element's label and read back as the same element.
TEST_F(PersistChain, CodingEquationsAreSavedAndReadBack)
{
    BuildChain();
    auto equations = As<IAAFTypeDefExtEnum>(f.Type(kAAFTypeID_CodingEquations));
    ASSERT_TRUE(equations);
    aafUInt32 count = 0;
    // The dictionary has its three elements without any registration by the test.
    EXPECT_EQ(equations->CountElements(&count), S_OK);
    EXPECT_EQ(count, 3u);
    ComPtr<IAAFPropertyValue> bt709;
    ASSERT_EQ(equations->CreateValueFromName(u"CodingEquations_ITU709", bt709.put()), S_OK);
    // A name that is not an element must be refused instead of giving some empty value.
    ComPtr<IAAFPropertyValue> unknown;
    EXPECT_NE(equations->CreateValueFromName(u"CodingEquations_None", unknown.put()), S_OK);

    auto descriptor = DescriptorOfFileMob(f.header.get(), fileId);
    ASSERT_TRUE(descriptor);
    ComPtr<IAAFObject> object;
    descriptor->QueryInterface(IID_IAAFObject, object.put_void());
    ComPtr<IAAFClassDef> cls;
    ASSERT_EQ(object->GetDefinition(cls.put()), S_OK);
    ComPtr<IAAFPropertyDef> def;
    // Looked up on the descriptor's own CDCI class, although the property belongs to the digital
    // image descriptor above it: the lookup includes inherited properties.
    ASSERT_EQ(cls->LookupPropertyDef(kAAFPropID_DigitalImageDescriptor_CodingEquations, def.put()), S_OK);
    ASSERT_EQ(object->SetPropertyValue(def.get(), bt709.get()), S_OK);
    ASSERT_EQ(f.file->Save(), S_OK) << LastError();

    auto reopened = ReopenForReading(f.storage.get());
    ASSERT_TRUE(reopened);
    ComPtr<IAAFHeader> header;
    ASSERT_EQ(reopened->GetHeader(header.put()), S_OK);
    auto stored = DescriptorOfFileMob(header.get(), fileId);
    ASSERT_TRUE(stored);
    ComPtr<IAAFPropertyValue> value;
    ASSERT_EQ(f.Value(stored.get(), kAAFPropID_DigitalImageDescriptor_CodingEquations, value), S_OK);
    ComPtr<IAAFTypeDef> type;
    ASSERT_EQ(value->GetType(type.put()), S_OK);
    eAAFTypeCategory_t category{};
    ASSERT_EQ(type->GetTypeCategory(&category), S_OK);
    // The value must come back with its enumeration type, and not as a bare identifier.
    EXPECT_EQ(category, kAAFTypeCatExtEnum);
    aafUID_t element{};
    ASSERT_EQ(As<IAAFTypeDefExtEnum>(type)->GetAUIDValue(value.get(), &element), S_OK);
    EXPECT_EQ(element, kAAFCodingEquations_ITU709);
}

// Gives the file mob an RGBA descriptor of `layout` for a picture of 10 by 50
// in full frames from line 42, 16:9, three frames at 25 a second.
void DescribeWithRGBA(const ComPtr<IAAFMob>& file, const ComPtr<IAAFRGBADescriptor2>& rgba,
                      std::vector<aafRGBAComponent_t> layout)
{
    // The layout is taken by value, so data() gives the writable pointer that the call is handed,
    // and the caller's list is left alone.
    ASSERT_EQ(rgba->SetPixelLayout(static_cast<aafUInt32>(layout.size()), layout.data()), S_OK);
    auto image = As<IAAFDigitalImageDescriptor>(rgba);
    ASSERT_EQ(image->SetStoredView(10, 50), S_OK);
    ASSERT_EQ(image->SetFrameLayout(kAAFFullFrame), S_OK);
    aafInt32 lines[2] = {42, 0};
    ASSERT_EQ(image->SetVideoLineMap(2, lines), S_OK);
    ASSERT_EQ(image->SetImageAspectRatio(aafRational_t{16, 9}), S_OK);
    ASSERT_EQ(As<IAAFFileDescriptor>(rgba)->SetSampleRate(aafRational_t{25, 1}), S_OK);
    ASSERT_EQ(As<IAAFFileDescriptor>(rgba)->SetLength(3), S_OK);
    // Takes the place of the CDCI descriptor that BuildChain gave the file mob.
    ASSERT_EQ(As<IAAFSourceMob>(file)->SetEssenceDescriptor(As<IAAFEssenceDescriptor>(rgba).get()), S_OK);
}

// RGBA descriptors as files carry them: a standard one and one of a class
// registered under a private identifier, which is written as a set of its
// nearest labelled ancestor (the save succeeds and the file reads back with that
// ancestor's class). The pixel layout is the fixed field of eight byte pairs
// without a batch header, as readers take it; the batch form that files of this
// library held before still reads.
TEST_F(PersistChain, RGBADescriptorsAreWrittenAsReadersTakeThem)
{
    const aafUID_t privateClass = {0x5E1C7A40, 0x2B9D, 0x4F61, {0x8A, 0x13, 0x6C, 0x0D, 0x22, 0x9E, 0x47, 0xB5}};
    struct RGBACase {
        const char* name;
        bool privateSubclass;
        std::vector<aafRGBAComponent_t> layout;
        bool asBatch; // the layout item rewritten in the older batch form before reading
    };
    const RGBACase cases[] = {
        {"standard class", false, {{'R', 8}, {'G', 8}, {'B', 8}, {'A', 8}}, false},
        {"private subclass", true, {{'R', 16}, {'G', 16}, {'B', 16}}, false},
        {"older batch form", false, {{'R', 8}, {'G', 8}, {'B', 8}, {'A', 8}}, true},
    };
    for (const RGBACase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round starts on a newly opened file, in place of the one from SetUp or from the
        // round before, so BuildChain can run again.
        ASSERT_EQ(f.Open(), S_OK);
        BuildChain();
        ComPtr<IAAFClassDef> cls;
        // The private class is registered in the writing file only. The reopened file knows
        // nothing of it, which is why its descriptor must read back as the standard class.
        if (c.privateSubclass) {
            ComPtr<IAAFClassDef> parent;
            ASSERT_EQ(f.dict->CreateMetaInstance(kAAFClassID_ClassDef, AAFInterfaceID<IAAFClassDef>::value,
                                                 reinterpret_cast<IUnknown**>(cls.put())),
                      S_OK);
            ASSERT_EQ(f.dict->LookupClassDef(kAAFClassID_RGBADescriptor, parent.put()), S_OK);
            ASSERT_EQ(cls->Initialize(privateClass, parent.get(), u"PrivateRGBA", kAAFTrue), S_OK);
            ASSERT_EQ(f.dict->RegisterClassDef(cls.get()), S_OK);
        } else {
            ASSERT_EQ(f.dict->LookupClassDef(kAAFClassID_RGBADescriptor, cls.put()), S_OK);
        }
        ComPtr<IAAFRGBADescriptor2> rgba;
        ASSERT_EQ(
            cls->CreateInstance(AAFInterfaceID<IAAFRGBADescriptor2>::value, reinterpret_cast<IUnknown**>(rgba.put())),
            S_OK);
        // A failed ASSERT in the helper leaves just the helper; this wrapper makes it end the test
        // too.
        ASSERT_NO_FATAL_FAILURE(DescribeWithRGBA(file, rgba, c.layout));
        ASSERT_EQ(f.file->Save(), S_OK) << LastError();

        // The layout item: local tag 3401, 16 bytes of pairs closed by zeros.
        Bytes bytes = StorageBytes(f.storage.get());
        // The expected bytes: tag 3401, length 0010, then the pairs. Red, green and blue at 16
        // bits give 52 10 47 10 42 10 followed by ten zeros.
        Bytes item = {0x34, 0x01, 0x00, 0x10};
        for (const auto& component : c.layout) {
            item.push_back(component.Code);
            item.push_back(component.Size);
        }
        item.resize(4 + 16, 0);
        const auto at = std::search(bytes.begin(), bytes.end(), item.begin(), item.end());
        ASSERT_NE(at, bytes.end()) << "the layout as a fixed field of pairs";
        if (c.asBatch) {
            // The older form starts with a count of 4 and an element size of 2, eight bytes that
            // leave room for exactly four pairs within the 16.
            Bytes batch = {0x00, 0x00, 0x00, static_cast<std::uint8_t>(c.layout.size()), 0x00, 0x00, 0x00, 0x02};
            for (const auto& component : c.layout) {
                batch.push_back(component.Code);
                batch.push_back(component.Size);
            }
            ASSERT_EQ(batch.size(), 16u) << "the batch of four pairs takes the field's length";
            // Only the value is replaced; the tag and the length before it stay right, as both
            // forms take 16 bytes.
            std::copy(batch.begin(), batch.end(), at + 4);
        }

        ComPtr<IAAFRawStorage> storage;
        ComPtr<IAAFFile> reopened;
        ASSERT_EQ(OpenBytes(bytes, storage, reopened), S_OK) << LastError();
        ASSERT_EQ(reopened->Open(), S_OK);
        ComPtr<IAAFHeader> header;
        ASSERT_EQ(reopened->GetHeader(header.put()), S_OK);
        auto stored = DescriptorOfFileMob(header.get(), fileId);
        ASSERT_TRUE(stored);
        EXPECT_EQ(ClassOf(stored.get()), kAAFClassID_RGBADescriptor);
        auto read = As<IAAFRGBADescriptor2>(stored);
        ASSERT_TRUE(read);
        aafUInt32 count = 0;
        ASSERT_EQ(read->CountPixelLayoutElements(&count), S_OK);
        // The closing zeros are not counted as components: the layout of three pairs reads back as
        // 3, not 8.
        ASSERT_EQ(count, c.layout.size());
        std::vector<aafRGBAComponent_t> back(count);
        ASSERT_EQ(read->GetPixelLayout(count, back.data()), S_OK);
        for (std::size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i].Code, c.layout[i].Code) << i;
            EXPECT_EQ(back[i].Size, c.layout[i].Size) << i;
        }
    }
}

// The fixed field holds at most eight components: a ninth is refused at save, not cut.
TEST_F(PersistChain, APixelLayoutBeyondTheFixedFieldIsRefused)
{
    BuildChain();
    auto rgba = f.Create<IAAFRGBADescriptor2>(kAAFClassID_RGBADescriptor);
    // Nine pairs take 18 bytes where the field has 16. Setting the layout still succeeds; the
    // refusal comes with the save and names the property.
    ASSERT_NO_FATAL_FAILURE(DescribeWithRGBA(file, rgba, std::vector<aafRGBAComponent_t>(9, {'R', 8})));
    EXPECT_TRUE(FAILED(f.file->Save()));
    EXPECT_NE(LastError().find("PixelLayout"), std::string::npos) << LastError();
}

} // namespace

// Essence is recognised under the SMPTE element keys and under the
// organisation-registered keys private codec mappings write; other keys are not essence.
TEST(KlvKeys, EssenceElementKeysOfBothRegistries)
{
    struct KeyCase {
        const char* what;
        std::uint8_t key[16];
        bool essence;
    };
    // The rows differ from the accepted keys in single places. Byte 8 is the registry, where 0D
    // and 0E are taken and 0C is not; byte 10 is 3 for an essence item, and 2 is refused. The
    // index segment has 02 53 in bytes 4 and 5 instead of 01 02.
    const KeyCase cases[] = {
        {"SMPTE picture", {6, 0x0E, 0x2B, 0x34, 1, 2, 1, 1, 0x0D, 1, 3, 1, 0x15, 1, 3, 1}, true},
        {"private picture", {6, 0x0E, 0x2B, 0x34, 1, 2, 1, 1, 0x0E, 4, 3, 1, 0x15, 1, 6, 1}, true},
        {"private, not an item", {6, 0x0E, 0x2B, 0x34, 1, 2, 1, 1, 0x0E, 4, 2, 1, 0x15, 1, 6, 1}, false},
        {"index segment", {6, 0x0E, 0x2B, 0x34, 2, 0x53, 1, 1, 0x0D, 1, 2, 1, 1, 0x10, 1, 0}, false},
        {"another registry", {6, 0x0E, 0x2B, 0x34, 1, 2, 1, 1, 0x0C, 4, 3, 1, 0x15, 1, 6, 1}, false},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(aafsdk::klv::IsEssenceKey(c.key), c.essence) << c.what;
}

namespace {

// A vendor's import descriptor with one setting: its identifier has no SMPTE
// label, so it is written as an import descriptor set naming its own class.
const aafUID_t kCacheLikeClass = {0x5C0FFEE1, 0x400B, 0x4106, {0x9B, 0xA8, 0x79, 0xF7, 0x21, 0x32, 0x25, 0x48}};
const aafUID_t kCacheLikeSetting = {0x5C0FFEE2, 0x341B, 0x4E98, {0xAF, 0x48, 0xC5, 0xED, 0xD8, 0xE8, 0x97, 0xE7}};
const aafMobID_t kCacheLikeMob = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0x13, 0, 0, 0, {0x5C0FFEE3, 0, 0, {}}};

// Call it once for each dictionary. The two false flags make the setting a required property that
// is not a unique identifier, so an object of this class needs a value for it before it is saved.
void RegisterCacheLike(IAAFDictionary* dict)
{
    ComPtr<IAAFClassDef> cls, parent;
    ASSERT_EQ(dict->CreateMetaInstance(kAAFClassID_ClassDef, IID_IAAFClassDef, reinterpret_cast<IUnknown**>(cls.put())),
              S_OK);
    ASSERT_EQ(dict->LookupClassDef(kAAFClassID_ImportDescriptor, parent.put()), S_OK);
    ASSERT_EQ(cls->Initialize(kCacheLikeClass, parent.get(), u"CacheLike", kAAFTrue), S_OK);
    ComPtr<IAAFTypeDef> u32;
    ASSERT_EQ(dict->LookupTypeDef(kAAFTypeID_UInt32, u32.put()), S_OK);
    ComPtr<IAAFPropertyDef> def;
    ASSERT_EQ(cls->RegisterNewPropertyDef(kCacheLikeSetting, u"Setting", u32.get(), kAAFFalse, kAAFFalse, def.put()),
              S_OK);
    ASSERT_EQ(dict->RegisterClassDef(cls.get()), S_OK);
}

// The class of the cache-like mob's descriptor and its setting, 0 when it has none.
std::pair<aafUID_t, aafUInt32> DescriptorFacts(IAAFHeader* header)
{
    // Asks the header afresh on every call, so calls before and after a registration show how the
    // same stored object changes its class.
    ComPtr<IAAFMob> mob;
    EXPECT_EQ(header->LookupMob(kCacheLikeMob, mob.put()), S_OK);
    ComPtr<IAAFEssenceDescriptor> descriptor;
    EXPECT_EQ(As<IAAFSourceMob>(mob)->GetEssenceDescriptor(descriptor.put()), S_OK);
    auto object = As<IAAFObject>(descriptor);
    ComPtr<IAAFClassDef> cls;
    EXPECT_EQ(object->GetDefinition(cls.put()), S_OK);
    aafUID_t id{};
    EXPECT_EQ(As<IAAFMetaDefinition>(cls)->GetAUID(&id), S_OK);
    aafUInt32 setting = 0;
    ComPtr<IAAFPropertyDef> def;
    ComPtr<IAAFPropertyValue> value;
    // While the object still counts as a plain import descriptor, its class has no such property:
    // the lookup fails and the setting stays 0.
    if (SUCCEEDED(cls->LookupPropertyDef(kCacheLikeSetting, def.put())) &&
        SUCCEEDED(object->GetPropertyValue(def.get(), value.put()))) {
        ComPtr<IAAFTypeDef> type;
        EXPECT_EQ(value->GetType(type.put()), S_OK);
        EXPECT_EQ(As<IAAFTypeDefInt>(type)->GetInteger(value.get(), reinterpret_cast<aafMemPtr_t>(&setting), 4), S_OK);
    }
    return {id, setting};
}

ComPtr<IAAFFile> Reopen(IAAFRawStorage* storage, aafFileAccess_e access, ComPtr<IAAFHeader>& header,
                        ComPtr<IAAFDictionary>& dict)
{
    // Static, so the pointer to version held in ident stays valid after the call.
    static aafProductVersion_t version{1, 2, 3, 4, kAAFVersionBeta};
    static aafProductIdentification_t ident{const_cast<aafCharacter*>(u"Tovaline"), const_cast<aafCharacter*>(u"Tests"),
                                            &version, const_cast<aafCharacter*>(u"1.2"), {}, nullptr};
    ComPtr<IAAFFile> file;
    // An identification goes along only when the file may be modified; a file opened for reading
    // gets null.
    EXPECT_EQ(AAFCreateAAFFileOnRawStorage(storage, kAAFFileExistence_existing, access, nullptr, 0,
                                           access == kAAFFileAccess_read ? nullptr : &ident, file.put()),
              S_OK);
    EXPECT_EQ(file->Open(), S_OK);
    EXPECT_EQ(file->GetHeader(header.put()), S_OK);
    EXPECT_EQ(file->GetDictionary(dict.put()), S_OK);
    return file;
}

} // namespace

// A vendor subclass read before its class is registered takes that class once it is,
// and a file saved in between keeps naming it.
TEST(PersistVendorClass, AReopenedObjectTakesItsClassOnceRegistered)
{
    TestFile f;
    ASSERT_EQ(f.Open(), S_OK);
    // The writing file knows the class, so its descriptor is a real CacheLike object with the
    // setting 7.
    RegisterCacheLike(f.dict.get());
    ComPtr<IAAFEssenceDescriptor> descriptor;
    ASSERT_EQ(f.dict->CreateInstance(kCacheLikeClass, IID_IAAFEssenceDescriptor,
                                     reinterpret_cast<IUnknown**>(descriptor.put())),
              S_OK);
    ComPtr<IAAFClassDef> cls;
    ASSERT_EQ(f.dict->LookupClassDef(kCacheLikeClass, cls.put()), S_OK);
    ComPtr<IAAFPropertyDef> def;
    ASSERT_EQ(cls->LookupPropertyDef(kCacheLikeSetting, def.put()), S_OK);
    ComPtr<IAAFTypeDef> u32;
    ASSERT_EQ(f.dict->LookupTypeDef(kAAFTypeID_UInt32, u32.put()), S_OK);
    const aafUInt32 seven = 7;
    ComPtr<IAAFPropertyValue> value;
    ASSERT_EQ(As<IAAFTypeDefInt>(u32)->CreateValue(reinterpret_cast<aafMemConstPtr_t>(&seven), 4, value.put()), S_OK);
    ASSERT_EQ(As<IAAFObject>(descriptor)->SetPropertyValue(def.get(), value.get()), S_OK);
    auto source = f.Create<IAAFSourceMob>(kAAFClassID_SourceMob);
    ASSERT_EQ(source->Initialize(), S_OK);
    ASSERT_EQ(source->SetEssenceDescriptor(descriptor.get()), S_OK);
    ASSERT_EQ(As<IAAFMob>(source)->SetMobID(kCacheLikeMob), S_OK);
    ASSERT_EQ(f.header->AddMob(As<IAAFMob>(source).get()), S_OK);
    ASSERT_EQ(f.file->Save(), S_OK);
    // Closed before the same storage is opened again below, where the next file writes to it.
    ASSERT_EQ(f.file->Close(), S_OK);

    {
        // Modified and saved without the class: the set still names it.
        ComPtr<IAAFHeader> header;
        ComPtr<IAAFDictionary> dict;
        // This file, its header and its dictionary end with the block, so nothing of them is left
        // when the storage is opened for the last time.
        auto file = Reopen(f.storage.get(), kAAFFileAccess_modify, header, dict);
        EXPECT_TRUE(DescriptorFacts(header.get()).first == kAAFClassID_ImportDescriptor);
        // Written by a file that knows neither the class nor the setting, so both must be carried
        // along from what was read.
        ASSERT_EQ(file->Save(), S_OK);
        ASSERT_EQ(file->Close(), S_OK);
    }
    ComPtr<IAAFHeader> header;
    ComPtr<IAAFDictionary> dict;
    auto file = Reopen(f.storage.get(), kAAFFileAccess_read, header, dict);
    // Still the parent class after the save in between, until the registration on the next line.
    EXPECT_TRUE(DescriptorFacts(header.get()).first == kAAFClassID_ImportDescriptor);
    RegisterCacheLike(dict.get());
    // The same header, not reopened, now gives the vendor class. The 7 has come through a save by
    // a file that could not interpret it.
    const auto facts = DescriptorFacts(header.get());
    EXPECT_TRUE(facts.first == kCacheLikeClass);
    EXPECT_EQ(facts.second, 7u);
    file->Close();
}
