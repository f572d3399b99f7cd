// Compound files in memory and on disk, their streams and property sets.
#include <platform/propvariant.h>
#include <platform/storage.h>
#include <platform/text.h>

#include <tovaline_testing/partial_names.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using platform::ComPtr;

namespace {

const CLSID kClass = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
const FMTID kSet = {0x0BADF00D, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};
// Streams and storages inside a compound file have to be opened with exclusive sharing, so this
// mode serves for the root and its children alike.
constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Gives the whole content wherever the stream stands: the MemoryStream test calls it with the
// position at the end and still expects all six bytes. Callers that write afterwards seek first.
std::string ReadAll(IStream* stream)
{
    std::vector<BYTE> bytes;
    platform::ReadWholeStream(stream, bytes);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Writes a small tree into memory, releases it, and opens the same bytes again for reading. Names,
// contents, the class and access modes are checked on the second storage.
TEST(CompoundFile, TreeStreamsAndClassesSurviveAWriteAndARead)
{
    ComPtr<ILockBytes> bytes;
    ASSERT_EQ(platform::CreateMemoryLockBytes(nullptr, 0, bytes.put()), S_OK);
    {
        // The storages and streams of the writing half are released with this block, so the
        // reading half has nothing but the bytes to work from.
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), kRW | STGM_CREATE, 0, root.put()), S_OK);
        ASSERT_EQ(root->SetClass(kClass), S_OK);
        ComPtr<IStream> stream;
        ASSERT_EQ(root->CreateStream(L"Default", kRW, 0, 0, stream.put()), S_OK);
        ULONG written = 0;
        ASSERT_EQ(stream->Write("hello", 5, &written), S_OK);
        ComPtr<IStorage> sub;
        ASSERT_EQ(root->CreateStorage(L"Sub", kRW, 0, 0, sub.put()), S_OK);
        sub->SetClass(kClass);
        ComPtr<IStream> inner;
        ASSERT_EQ(sub->CreateStream(L"Inner", kRW, 0, 0, inner.put()), S_OK);
        inner->Write("x", 1, nullptr);
        // Names are compared without regard to case, so default collides with Default.
        EXPECT_EQ(root->CreateStream(L"default", kRW, 0, 0, stream.put()), STG_E_FILEALREADYEXISTS);
        // A directory entry holds 31 characters and a terminator; this name has 40.
        EXPECT_EQ(root->CreateStream(L"a name longer than thirty-one characters", kRW, 0, 0, stream.put()),
                  STG_E_INVALIDNAME);
        // Sub is not committed by itself; the commit of the root has to carry its stream too.
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    EXPECT_EQ(StgIsStorageILockBytes(bytes.get()), S_OK);
    ComPtr<IStorage> root;
    ASSERT_EQ(
        StgOpenStorageOnILockBytes(bytes.get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.put()),
        S_OK);
    STATSTG stat{};
    // STATFLAG_NONAME leaves the name out, so there is no string to free afterwards.
    ASSERT_EQ(root->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.clsid, kClass);
    ComPtr<IStream> stream;
    // The lookup ignores case as well: the stream was created as Default.
    ASSERT_EQ(root->OpenStream(L"DEFAULT", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()), S_OK);
    EXPECT_EQ(ReadAll(stream.get()), "hello");
    // The stream was opened for reading, so a write is refused even though the bytes underneath
    // could take it.
    EXPECT_EQ(stream->Write("no", 2, nullptr), STG_E_ACCESSDENIED);
    ComPtr<IStorage> sub;
    ASSERT_EQ(root->OpenStorage(L"Sub", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, sub.put()), S_OK);
    ComPtr<IStream> inner;
    ASSERT_EQ(sub->OpenStream(L"Inner", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, inner.put()), S_OK);
    EXPECT_EQ(ReadAll(inner.get()), "x");
    EXPECT_EQ(root->OpenStream(L"Missing", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()),
              STG_E_FILENOTFOUND);
    ComPtr<IEnumSTATSTG> elements;
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, elements.put()), S_OK);
    STATSTG items[3] = {};
    ULONG fetched = 0;
    // Three elements are asked for and the root has two, Default and Sub; S_FALSE says that fewer
    // came than were wanted. Inner belongs to Sub and is not listed here.
    EXPECT_EQ(elements->Next(3, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    // The enumerator allocates each name, and the caller has to free it.
    for (ULONG i = 0; i < fetched; ++i)
        CoTaskMemFree(items[i].pwcsName);
}

// A damaged image whose root entry links to a sibling, as a whole image's never
// does: the tree under the root is read whole, the entry the link names among it.
TEST(CompoundFile, ARootEntryWithSiblingsIsReadAsItsTree)
{
    ComPtr<ILockBytes> made;
    ASSERT_EQ(platform::CreateMemoryLockBytes(nullptr, 0, made.put()), S_OK);
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(made.get(), kRW | STGM_CREATE, 0, root.put()), S_OK);
        for (const wchar_t* name : {L"First", L"Second"}) {
            ComPtr<IStream> stream;
            ASSERT_EQ(root->CreateStream(name, kRW, 0, 0, stream.put()), S_OK);
            ASSERT_EQ(stream->Write("data", 4, nullptr), S_OK);
        }
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    STATSTG size{};
    ASSERT_EQ(made->Stat(&size, STATFLAG_NONAME), S_OK);
    // The image is copied out so that single bytes can be changed before it is opened again.
    std::vector<BYTE> image(static_cast<std::size_t>(size.cbSize.QuadPart));
    ULONG got = 0;
    ASSERT_EQ(made->ReadAt(ULARGE_INTEGER{}, image.data(), static_cast<ULONG>(image.size()), &got), S_OK);
    ASSERT_EQ(got, image.size());
    // The root entry, first of the directory's first sector: its left sibling names entry 1.
    const auto little32 = [&](std::size_t at) {
        // Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more does not
        // run into the sign of an int.
        return std::uint32_t{image[at]} | std::uint32_t{image[at + 1]} << 8 | std::uint32_t{image[at + 2]} << 16 |
               std::uint32_t{image[at + 3]} << 24;
    };
    // The header holds the first directory sector at 0x30 and the sector size as a power of two at
    // 0x1E. Sector 0 begins one sector into the file, after the header, hence the + 1: directory
    // sector 1 with a shift of 9 lies at (1 + 1) << 9 = 1024.
    const std::size_t root = (std::size_t{little32(0x30)} + 1) << (image[0x1E] | image[0x1F] << 8);
    // A directory entry is 128 bytes long, so all of the root entry has to lie within the image.
    ASSERT_LE(root + 128, image.size());
    // The left sibling is at offset 68 of an entry, and all ones means there is none. The check
    // also guards the offset worked out above before anything is overwritten.
    ASSERT_EQ(little32(root + 68), 0xFFFFFFFFu);
    image[root + 68] = 1, image[root + 69] = image[root + 70] = image[root + 71] = 0;

    ComPtr<ILockBytes> damaged;
    ASSERT_EQ(platform::CreateMemoryLockBytes(image.data(), image.size(), damaged.put()), S_OK);
    ComPtr<IStorage> opened;
    ASSERT_EQ(StgOpenStorageOnILockBytes(damaged.get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                         opened.put()),
              S_OK);
    // Both streams must still be found by name with their content, since the added link may
    // neither hide an entry nor make the open fail.
    for (const wchar_t* name : {L"First", L"Second"}) {
        ComPtr<IStream> stream;
        ASSERT_EQ(opened->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()), S_OK);
        EXPECT_EQ(ReadAll(stream.get()), "data");
    }
}

TEST(CompoundFile, BytesThatAreNoCompoundFileAreRefused)
{
    // With its terminator the text is 47 bytes, less than the 512 bytes of a compound file header,
    // and it lacks the signature.
    const char text[] = "this is plain text and no compound file at all";
    ComPtr<ILockBytes> bytes;
    ASSERT_EQ(platform::CreateMemoryLockBytes(text, sizeof text, bytes.put()), S_OK);
    ComPtr<IStorage> root;
    // Despite its name, this code is how the storage functions report something that exists but is
    // no compound file.
    EXPECT_EQ(StgOpenStorageOnILockBytes(bytes.get(), nullptr, STGM_READ, nullptr, 0, root.put()),
              STG_E_FILEALREADYEXISTS);
    // S_FALSE is a success code, so a caller must compare with S_OK; SUCCEEDED would take plain
    // text for a compound file.
    EXPECT_EQ(StgIsStorageILockBytes(bytes.get()), S_FALSE);
}

// Takes one document through creation, a refused second creation, a rewrite and a last reading,
// then looks at what the writes left in the folder. The steps depend on each other and on the
// files made so far.
TEST(CompoundFile, FileOnDiskIsReplacedWhole)
{
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    auto folder = std::filesystem::temp_directory_path() / ("tovaline_docfile_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::wstring path = platform::FromUtf8((folder / "doc.stg").string());
    {
        // Nothing is committed in this block, yet the next opening reads first, so releasing a
        // directly opened storage has to leave its content on disk.
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kRW | STGM_CREATE, 0, root.put()), S_OK);
        ComPtr<IStream> stream;
        root->CreateStream(L"S", kRW, 0, 0, stream.put());
        stream->Write("first", 5, nullptr);
    }
    // Without STGM_CREATE an existing file is not replaced. The answer is about the file although
    // the out pointer is null.
    EXPECT_EQ(StgCreateDocfile(path.c_str(), kRW, 0, nullptr), STG_E_FILEALREADYEXISTS);
    // A link another user put under the partial name of the next write is never written through.
    std::ofstream(folder / "theirs.txt") << "their own";
    // The link has to be in place before the storage below writes the document again, since that
    // write is the one that meets the occupied name.
    std::filesystem::create_symlink(folder / "theirs.txt",
                                    folder / tovaline_test::PartialName("doc.stg"));
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRW, nullptr, 0, root.put()), S_OK);
        ComPtr<IStream> stream;
        ASSERT_EQ(root->OpenStream(L"S", nullptr, kRW, 0, stream.put()), S_OK);
        EXPECT_EQ(ReadAll(stream.get()), "first");
        // SetSize does not move the position, so the Seek is needed as well: writing from a later
        // position would leave a gap of zeros ahead of the text.
        stream->SetSize(ULARGE_INTEGER{});
        stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        stream->Write("second", 6, nullptr);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ, nullptr, 0, root.put()), S_OK);
    ComPtr<IStream> stream;
    root->OpenStream(L"S", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put());
    EXPECT_EQ(ReadAll(stream.get()), "second");
    // The root's modification time is the file's, and moves with each write.
    STATSTG stat{};
    ASSERT_EQ(root->Stat(&stat, STATFLAG_NONAME), S_OK);
    const auto written = std::filesystem::last_write_time(folder / "doc.stg");
    // The file clock may count from another epoch, so the time is first converted to system time,
    // which counts from 1970. Dividing nanoseconds by 100 gives the unit of a FILETIME: one second
    // is 10,000,000 ticks.
    const auto unixTicks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::file_clock::to_sys(written).time_since_epoch())
                               .count() /
                           100;
    // A FILETIME keeps its 64-bit count in two halves, and the high one must be widened before it
    // is shifted.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(stat.mtime.dwHighDateTime) << 32) | stat.mtime.dwLowDateTime;
    // FILETIME counts from 1601. The constant is the 11,644,473,600 seconds from then to 1970, in
    // ticks of 100 nanoseconds.
    EXPECT_EQ(ticks, static_cast<std::uint64_t>(unixTicks) + 116444736000000000ull);
    // Starting from another class shows that GetClassFile really writes the null class of a
    // document that was given none.
    CLSID fileClass = kClass;
    EXPECT_EQ(GetClassFile(path.c_str(), &fileClass), S_OK);
    EXPECT_EQ(fileClass, GUID_NULL);
    // Nothing but the document (and the link's target, as it was) is left in the folder.
    int files = 0;
    // The document and theirs.txt make two. A partial file or the link left behind would make
    // three; links are asked for separately because is_regular_file looks at the target.
    for (auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.is_regular_file() || entry.is_symlink();
    EXPECT_EQ(files, 2);
    std::ifstream kept(folder / "theirs.txt");
    // The write must have gone around the link, or this text would have been replaced by the
    // document's bytes.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "their own");
    std::wstring missing = platform::FromUtf8((folder / "missing.stg").string());
    EXPECT_EQ(GetClassFile(missing.c_str(), &fileClass), STG_E_FILENOTFOUND);
    EXPECT_EQ(StgOpenStorage(missing.c_str(), nullptr, STGM_READ, nullptr, 0, root.put()), STG_E_FILENOTFOUND);
    // Whether a file is a compound file at all.
    EXPECT_EQ(StgIsStorageFile(path.c_str()), S_OK);
    // Made after the files were counted, so it does not disturb that count.
    std::ofstream(folder / "notes.txt") << "not a compound file";
    EXPECT_EQ(StgIsStorageFile(platform::FromUtf8((folder / "notes.txt").string()).c_str()), S_FALSE);
    EXPECT_EQ(StgIsStorageFile(missing.c_str()), STG_E_FILENOTFOUND);
    EXPECT_EQ(StgIsStorageFile(nullptr), STG_E_INVALIDNAME);
    std::filesystem::remove_all(folder);
}

// Follows the convert bit through the stream that holds it: absent at first, created by setting
// the bit, then changed in place without losing its other flags. Each stage is committed and the
// file opened again, so the answers come from disk.
TEST(ConvertBit, SetClearedAndKeptInTheFile)
{
    auto folder = std::filesystem::temp_directory_path() / ("tovaline_convert_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::wstring path = platform::FromUtf8((folder / "doc.stg").string());
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kRW | STGM_CREATE, 0, root.put()), S_OK);
        // A storage without the stream counts as one whose bit is clear, not as an error.
        EXPECT_EQ(GetConvertStg(root.get()), S_FALSE);
        // Clearing a bit that was never set writes nothing.
        EXPECT_EQ(SetConvertStg(root.get(), FALSE), S_OK);
        ComPtr<IStream> none;
        // The stream's absence is the proof that clearing the bit did not create it.
        EXPECT_EQ(root->OpenStream(L"\1Ole", nullptr, kRW, 0, none.put()), STG_E_FILENOTFOUND);
        ASSERT_EQ(SetConvertStg(root.get(), TRUE), S_OK);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRW, nullptr, 0, root.put()), S_OK);
        EXPECT_EQ(GetConvertStg(root.get()), S_OK);
        ComPtr<IStream> ole;
        ASSERT_EQ(root->OpenStream(L"\1Ole", nullptr, kRW, 0, ole.put()), S_OK);
        const std::string bytes = ReadAll(ole.get());
        // The stream is 20 bytes: a 4-byte version, a 4-byte flags word holding 0x04 for the
        // convert bit, and 12 zero bytes. The lengths are given because the text contains zeros,
        // at which a plain literal would end.
        EXPECT_EQ(bytes, std::string("\x01\0\0\x02\x04\0\0\0", 8) + std::string(12, '\0'));
        // Other flags of the stream stay as they are when the bit goes.
        const BYTE linked[4] = {0x05, 0x10, 0, 0};
        // Offset 4 skips the version. The bytes 05 10 00 00 are the flags 0x1005, the convert bit
        // 0x04 together with 0x1001, and clearing the bit must leave 0x1001.
        ole->Seek(LARGE_INTEGER{.QuadPart = 4}, STREAM_SEEK_SET, nullptr);
        ole->Write(linked, 4, nullptr);
        // The stream is open for exclusive use, so it has to be released before SetConvertStg can
        // open it.
        ole.reset();
        ASSERT_EQ(SetConvertStg(root.get(), FALSE), S_OK);
        EXPECT_EQ(GetConvertStg(root.get()), S_FALSE);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ, nullptr, 0, root.put()), S_OK);
    EXPECT_EQ(GetConvertStg(root.get()), S_FALSE);
    ComPtr<IStream> ole;
    ASSERT_EQ(root->OpenStream(L"\1Ole", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, ole.put()), S_OK);
    // These four bytes are the flags, now 0x1001 in little-endian order.
    EXPECT_EQ(ReadAll(ole.get()).substr(4, 4), std::string("\x01\x10\0\0", 4));
    // A storage opened for reading cannot take the bit.
    EXPECT_EQ(SetConvertStg(root.get(), TRUE), STG_E_ACCESSDENIED);
    std::filesystem::remove_all(folder);
}

TEST(ConvertBit, BadArgumentsAndShortStreams)
{
    EXPECT_EQ(GetConvertStg(nullptr), E_INVALIDARG);
    EXPECT_EQ(SetConvertStg(nullptr, TRUE), E_INVALIDARG);
    ComPtr<ILockBytes> bytes;
    ASSERT_EQ(platform::CreateMemoryLockBytes(nullptr, 0, bytes.put()), S_OK);
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), kRW | STGM_CREATE, 0, root.put()), S_OK);
    ComPtr<IStream> ole;
    ASSERT_EQ(root->CreateStream(L"\1Ole", kRW, 0, 0, ole.put()), S_OK);
    // Five bytes hold the whole version but one byte of the flags. That byte already has the
    // convert bit, yet a cut flags word must be reported as a read fault rather than judged by
    // what is there.
    ole->Write("\x01\0\0\x02\x04", 5, nullptr);
    ole.reset();
    EXPECT_EQ(GetConvertStg(root.get()), STG_E_READFAULT);
    // Clearing has to read the old flags first, so it fails in the same way as asking.
    EXPECT_EQ(SetConvertStg(root.get(), FALSE), STG_E_READFAULT);
}

// Writes three properties, one of them by name, then reads them from a storage opened anew on the
// same bytes. Lookup by name, enumeration, and the answers for a missing property and a missing
// set are all checked on that second storage.
TEST(PropertySets, ValuesNamesAndClassesRoundTrip)
{
    ComPtr<ILockBytes> bytes;
    platform::CreateMemoryLockBytes(nullptr, 0, bytes.put());
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), kRW | STGM_CREATE, 0, root.put()), S_OK);
        ComPtr<IPropertySetStorage> sets;
        // Property sets are reached through an interface of the storage itself; each set is kept
        // in a stream of that storage.
        ASSERT_EQ(root->QueryInterface(IID_IPropertySetStorage, sets.put_void()), S_OK);
        ComPtr<IPropertyStorage> set;
        ASSERT_EQ(sets->Create(kSet, &kClass, PROPSETFLAG_DEFAULT, kRW | STGM_CREATE, set.put()), S_OK);
        PROPSPEC specs[3];
        specs[0].ulKind = PRSPEC_PROPID;
        specs[0].propid = 1028;
        specs[1].ulKind = PRSPEC_LPWSTR;
        // The last character lies beyond 16 bits and takes a surrogate pair in UTF-16, so the name
        // also tests the conversion of such characters.
        specs[1].lpwstr = const_cast<LPOLESTR>(L"Run-time Name \U0001F600");
        specs[2].ulKind = PRSPEC_PROPID;
        specs[2].propid = 7;
        PROPVARIANT values[3];
        for (auto& v : values)
            PropVariantInit(&v);
        values[0].vt = VT_R8;
        values[0].dblVal = 25.0;
        values[1].vt = VT_BSTR;
        values[1].bstrVal = SysAllocString(L"text with \u00e9");
        values[2].vt = VT_BLOB;
        BYTE blob[] = {9, 8, 7};
        values[2].blob.cbSize = 3;
        values[2].blob.pBlobData = blob;
        // The last argument is the lowest id that may be given to a new name. The named property
        // gets its id from there on, while 1028 and 7 are used as they stand.
        ASSERT_EQ(set->WriteMultiple(3, specs, values, PID_FIRST_USABLE), S_OK);
        // The string is freed before the commit, so the set must have taken its own copy. The blob
        // is a local array and must not be freed, which is why the values are not cleared with
        // PropVariantClear.
        SysFreeString(values[1].bstrVal);
        PROPSPEC bad;
        bad.ulKind = PRSPEC_PROPID;
        // The code page property describes the set itself and has a reserved id, which
        // WriteMultiple must refuse.
        bad.propid = PID_CODEPAGE;
        EXPECT_EQ(set->WriteMultiple(1, &bad, values, 2), STG_E_INVALIDPARAMETER);
        PROPVARIANT stream;
        PropVariantInit(&stream);
        // A simple set, as PROPSETFLAG_DEFAULT creates, lives in one stream and cannot hold a
        // property that is a stream of its own.
        stream.vt = VT_STREAM;
        EXPECT_EQ(set->WriteMultiple(1, specs, &stream, 2), STG_E_INVALIDPARAMETER);
        ASSERT_EQ(set->Commit(STGC_DEFAULT), S_OK);
    }
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.get(), nullptr, STGM_READ, nullptr, 0, root.put()), S_OK);
    ComPtr<IPropertySetStorage> sets;
    root->QueryInterface(IID_IPropertySetStorage, sets.put_void());
    ComPtr<IPropertyStorage> set;
    ASSERT_EQ(sets->Open(kSet, STGM_READ | STGM_SHARE_EXCLUSIVE, set.put()), S_OK);
    STATPROPSETSTG stat{};
    set->Stat(&stat);
    EXPECT_EQ(stat.fmtid, kSet);
    EXPECT_EQ(stat.clsid, kClass);
    PROPSPEC byName;
    byName.ulKind = PRSPEC_LPWSTR;
    // Written in lower case to show that property names, like stream names, are found without
    // regard to case.
    byName.lpwstr = const_cast<LPOLESTR>(L"run-time name \U0001F600");
    PROPVARIANT out;
    ASSERT_EQ(set->ReadMultiple(1, &byName, &out), S_OK);
    ASSERT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(out.bstrVal), L"text with \u00e9");
    // The string that was read belongs to the caller, and PropVariantClear frees it.
    PropVariantClear(&out);
    ComPtr<IEnumSTATPROPSTG> properties;
    ASSERT_EQ(set->Enum(properties.put()), S_OK);
    STATPROPSTG entries[4] = {};
    ULONG fetched = 0;
    // Four entries are offered for three properties, so an extra one would show up in the count.
    properties->Next(4, entries, &fetched);
    ASSERT_EQ(fetched, 3u);
    int named = 0;
    for (ULONG i = 0; i < fetched; ++i) {
        if (entries[i].lpwstrName) {
            EXPECT_EQ(std::wstring(entries[i].lpwstrName), L"Run-time Name \U0001F600");
            // The id given to the name is left open; it just has to stay clear of the reserved
            // ones.
            EXPECT_GE(entries[i].propid, PID_FIRST_USABLE);
            ++named;
        }
        if (entries[i].propid == 7) {
            EXPECT_EQ(entries[i].vt, VT_BLOB);
        }
        // Entries without a name hold null, which CoTaskMemFree accepts.
        CoTaskMemFree(entries[i].lpwstrName);
    }
    EXPECT_EQ(named, 1);
    PROPSPEC missing;
    missing.ulKind = PRSPEC_PROPID;
    missing.propid = 99;
    // A property that does not exist is no error: the call succeeds with S_FALSE, and the value
    // comes back as VT_EMPTY, so nothing stale remains in it.
    EXPECT_EQ(set->ReadMultiple(1, &missing, &out), S_FALSE);
    EXPECT_EQ(out.vt, VT_EMPTY);
    ComPtr<IPropertyStorage> none;
    EXPECT_EQ(sets->Open(FMTID_SummaryInformation, STGM_READ, none.put()), STG_E_FILENOTFOUND);
}

TEST(PropertySets, StreamNamesOfFormatIdentifiers)
{
    EXPECT_EQ(platform::PropertySetStreamName(FMTID_SummaryInformation), L"\005SummaryInformation");
    std::wstring name = platform::PropertySetStreamName(kSet);
    // The name is the character 5 followed by the 128 bits of the identifier at 5 bits a
    // character: 128 / 5 = 25.6, so 26 characters and 27 in all.
    EXPECT_EQ(name.size(), 27u);
    FMTID back;
    ASSERT_TRUE(platform::PropertySetIdFromName(name, back));
    EXPECT_EQ(back, kSet);
    // The length and the first character are right here, so the refusal must come from the
    // exclamation marks, which encode nothing.
    EXPECT_FALSE(platform::PropertySetIdFromName(L"\005" + std::wstring(26, L'!'), back));
}

TEST(PropertySets, CorruptSetIsRefused)
{
    ComPtr<ILockBytes> bytes;
    platform::CreateMemoryLockBytes(nullptr, 0, bytes.put());
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), kRW | STGM_CREATE, 0, root.put()), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(root->CreateStream(platform::PropertySetStreamName(kSet).c_str(), kRW, 0, 0, stream.put()), S_OK);
    // A valid header whose section claims more properties than it holds.
    BYTE header[48 + 8] = {0xFE, 0xFF, 1, 0};
    // One section is declared at offset 24, and its offset in the stream, 48, stands at 44 after
    // the format identifier.
    header[24] = 1;
    header[44] = 48;
    // The section is 8 bytes, used up by its own size and count, yet the count says 65,535
    // properties. A reader that trusted it would run far past the 56 bytes of the stream.
    header[48] = 8;
    header[52] = 0xFF;
    header[53] = 0xFF;
    stream->Write(header, sizeof header, nullptr);
    ComPtr<IPropertySetStorage> sets;
    root->QueryInterface(IID_IPropertySetStorage, sets.put_void());
    ComPtr<IPropertyStorage> set;
    EXPECT_EQ(sets->Open(kSet, kRW, set.put()), STG_E_INVALIDHEADER);
}

TEST(MemoryStream, GrowsSeeksAndReportsItsSize)
{
    ComPtr<IStream> s;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, s.put()), S_OK);
    LARGE_INTEGER at{};
    at.QuadPart = 4;
    // Seeking past the end is allowed and does not grow the stream by itself. The write that
    // follows does, filling the gap with zeros: 4 + 2 = 6 bytes.
    s->Seek(at, STREAM_SEEK_SET, nullptr);
    ULONG n = 0;
    ASSERT_EQ(s->Write("ab", 2, &n), S_OK);
    STATSTG stat{};
    s->Stat(&stat, STATFLAG_NONAME);
    EXPECT_EQ(stat.cbSize.QuadPart, 6u);
    std::string all = ReadAll(s.get());
    EXPECT_EQ(all, std::string("\0\0\0\0ab", 6));
    // A position before the start is refused, unlike one past the end.
    at.QuadPart = -1;
    EXPECT_EQ(s->Seek(at, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    CLSID c;
    // Reading starts at the beginning again, but a class identifier takes 16 bytes and the stream
    // has 6, so the short read must be reported as a fault.
    s->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(ReadClassStm(s.get(), &c), STG_E_READFAULT);
}
