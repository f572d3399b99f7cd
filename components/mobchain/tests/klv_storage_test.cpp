// The KLV storage component against a file library that keeps its files in
// memory and records every call: read window, write gathering, truncation to
// the extent, the essence-container batch, and the library's failures.
#include "catalogue.h"

#include <HJFileIO/HJFileIO.h>

#include <aafsdk/aaf_interfaces.h>
#include <platform/com.h>
#include <platform/error_info.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace TRASKEL;

// Files in memory. A file may claim more bytes than it holds: the bytes past
// what it holds read as the low byte of their position.
class MemoryFiles final : public HJFileIO::FileSystem {
public:
    struct File {
        std::vector<BYTE> bytes;
        ULONGLONG size = 0;
    };
    struct Call {
        char kind; // 'c' create, 'r' read, 'w' write, 'e' end of file, 'x' close
        ULONGLONG position;
        DWORD size;
    };

    MemoryFiles() { HJFileIO::SetFileSystemForTesting(this); }
    ~MemoryFiles() override { HJFileIO::SetFileSystemForTesting(nullptr); }

    void Put(const std::wstring& path, std::vector<BYTE> bytes)
    {
        File& f = files[path];
        f.size = bytes.size();
        f.bytes = std::move(bytes);
    }
    std::size_t Count(char kind) const
    {
        std::size_t n = 0;
        for (const Call& c : calls)
            n += c.kind == kind;
        return n;
    }

    HJFileIO::Handle Create(const wchar_t* path, LONG access, LONG creation,
                            const HJFileIO::CreateOptions* options) override
    {
        calls.push_back({'c', 0, 0});
        lastOptions = options ? *options : HJFileIO::CreateOptions{};
        if (refuseOpen) {
            error = openError;
            return HJFileIO::InvalidHandle();
        }
        if (creation == HJFileIO::kCreationCreate)
            files[path] = File{};
        else if (!files.count(path)) {
            error = 2;
            return HJFileIO::InvalidHandle();
        }
        const int id = ++lastHandle;
        open[id] = Open{path, 0, access != HJFileIO::kAccessRead};
        error = 0;
        return reinterpret_cast<HJFileIO::Handle>(static_cast<std::intptr_t>(id));
    }
    bool Read(HJFileIO::Handle h, void* buffer, DWORD size, DWORD* read) override
    {
        Open& o = open.at(id(h));
        File& f = files.at(o.path);
        calls.push_back({'r', o.position, size});
        const ULONGLONG count = o.position >= f.size ? 0 : std::min<ULONGLONG>(size, f.size - o.position);
        for (ULONGLONG i = 0; i < count; ++i) {
            const ULONGLONG at = o.position + i;
            static_cast<BYTE*>(buffer)[i] = at < f.bytes.size() ? f.bytes[at] : static_cast<BYTE>(at);
        }
        o.position += count;
        *read = static_cast<DWORD>(count);
        error = 0;
        return true;
    }
    bool Write(HJFileIO::Handle h, const void* buffer, DWORD size, DWORD* written) override
    {
        Open& o = open.at(id(h));
        calls.push_back({'w', o.position, size});
        if (failWrites || !o.writable) {
            error = 5;
            *written = 0;
            return false;
        }
        File& f = files.at(o.path);
        if (f.bytes.size() < o.position + size)
            f.bytes.resize(o.position + size);
        std::memcpy(f.bytes.data() + o.position, buffer, size);
        o.position += size;
        f.size = std::max<ULONGLONG>(f.size, o.position);
        *written = size;
        error = 0;
        return true;
    }
    LONGLONG Seek(HJFileIO::Handle h, LONGLONG offset, LONG mode) override
    {
        Open& o = open.at(id(h));
        const LONGLONG base = mode == HJFileIO::kSeekBegin     ? 0
                              : mode == HJFileIO::kSeekCurrent ? static_cast<LONGLONG>(o.position)
                                                               : static_cast<LONGLONG>(files.at(o.path).size);
        if (base + offset < 0) {
            error = 131;
            return HJFileIO::kSeekFailed;
        }
        o.position = static_cast<ULONGLONG>(base + offset);
        error = 0;
        return static_cast<LONGLONG>(o.position);
    }
    LONG SetCurrentPosition(HJFileIO::Handle h, LONGLONG position) override
    {
        return Seek(h, position, HJFileIO::kSeekBegin) == HJFileIO::kSeekFailed ? error : 0;
    }
    bool SetEndOfFile(HJFileIO::Handle h) override
    {
        Open& o = open.at(id(h));
        calls.push_back({'e', o.position, 0});
        File& f = files.at(o.path);
        f.size = o.position;
        if (f.bytes.size() > f.size)
            f.bytes.resize(f.size);
        return true;
    }
    bool Close(HJFileIO::Handle h) override
    {
        calls.push_back({'x', 0, 0});
        return open.erase(id(h)) == 1;
    }
    LONG LastError() override { return error; }

    std::map<std::wstring, File> files;
    std::vector<Call> calls;
    HJFileIO::CreateOptions lastOptions;
    bool failWrites = false;
    bool refuseOpen = false;
    LONG openError = 0;

private:
    struct Open {
        std::wstring path;
        ULONGLONG position;
        bool writable;
    };
    static int id(HJFileIO::Handle h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)); }
    std::map<int, Open> open;
    int lastHandle = 0x100;
    LONG error = 0;
};

std::vector<BYTE> Bytes(std::size_t n)
{
    std::vector<BYTE> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<BYTE>(i * 7 + 3);
    return v;
}

class KLVStorageComponent : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ComponentRegistration* row = FindComponent(CID_KLVStorage);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->create, nullptr);
        void* made = nullptr;
        ASSERT_EQ(row->create(&host, nullptr, IID_IKLVStorage, &made), ZMB_OK);
        storage = static_cast<IKLVStorage*>(made);
        void* face = nullptr;
        ASSERT_EQ(storage->QueryInterface(ZMBFromGUID(IID_IAAFRandomRawStorage), &face), ZMB_OK);
        random = static_cast<IAAFRandomRawStorage*>(face);
    }
    void TearDown() override
    {
        if (random)
            random->Release();
        if (storage)
            storage->Release();
    }

    MemoryFiles files;
    components::NullHost host;
    IKLVStorage* storage = nullptr;
    IAAFRandomRawStorage* random = nullptr;
};

TEST_F(KLVStorageComponent, LazyReadsGoThroughOneWindow)
{
    files.Put(L"clip.mxf", Bytes(300));
    ASSERT_EQ(storage->SetFileForLazyOpen(L"clip.mxf", kKLVReadFlags), S_OK);
    EXPECT_EQ(files.Count('c'), 0u); // nothing opened yet
    BYTE out[100] = {};
    aafUInt32 read = 0;
    ASSERT_EQ(random->ReadAt(0, out, 100, &read), S_OK);
    EXPECT_EQ(read, 100u);
    EXPECT_EQ(std::memcmp(out, Bytes(300).data(), 100), 0);
    ASSERT_EQ(files.Count('r'), 1u);
    EXPECT_EQ(files.calls.back().size, 131072u);
    // Inside the window: no library call.
    ASSERT_EQ(random->ReadAt(150, out, 100, &read), S_OK);
    EXPECT_EQ(out[0], Bytes(300)[150]);
    // At the known end: "fewer bytes" without touching the file.
    ASSERT_EQ(random->ReadAt(300, out, 10, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(files.Count('r'), 1u);
    // Writes are refused in lazy mode.
    aafUInt32 written = 7;
    EXPECT_EQ(random->WriteAt(0, out, 10, &written), E_FAIL);
    EXPECT_EQ(written, 0u);
}

TEST_F(KLVStorageComponent, AFillThatBringsNothingGivesNoOldBytes)
{
    files.Put(L"clip.mxf", Bytes(300));
    ASSERT_EQ(storage->SetFileForLazyOpen(L"clip.mxf", kKLVReadFlags), S_OK);
    BYTE out[100];
    aafUInt32 read = 0;
    ASSERT_EQ(random->ReadAt(0, out, 100, &read), S_OK);
    files.files[L"clip.mxf"] = MemoryFiles::File{}; // the file is emptied behind the storage
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(random->ReadAt(250, out, 100, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(out[0], 0xEE);
}

TEST_F(KLVStorageComponent, PositionsAbove4GiBStayWhole)
{
    const ULONGLONG far = (1ULL << 32) + 10;
    files.Put(L"big.mxf", {});
    files.files[L"big.mxf"].size = far + 100;
    ASSERT_EQ(storage->SetFileForLazyOpen(L"big.mxf", kKLVReadFlags), S_OK);
    BYTE out[16] = {};
    aafUInt32 read = 0;
    ASSERT_EQ(random->ReadAt(far, out, 16, &read), S_OK);
    EXPECT_EQ(read, 16u);
    EXPECT_EQ(files.calls.back().position, far);
    EXPECT_EQ(out[0], static_cast<BYTE>(far));
}

TEST_F(KLVStorageComponent, SmallContiguousWritesAreGathered)
{
    ASSERT_EQ(storage->CreateNew(L"out.mxf", 0, FALSE), S_OK);
    const auto data = Bytes(4096);
    aafUInt32 written = 0;
    ASSERT_EQ(random->WriteAt(0, data.data(), 10, &written), S_OK);
    ASSERT_EQ(random->WriteAt(10, data.data() + 10, 10, &written), S_OK);
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(files.Count('w'), 0u);
    ASSERT_EQ(random->Synchronize(), S_OK);
    ASSERT_EQ(files.Count('w'), 1u);
    EXPECT_EQ(files.calls.back().position, 0u);
    EXPECT_EQ(files.calls.back().size, 20u);

    // A large write goes at once, after what was gathered before it.
    ASSERT_EQ(random->WriteAt(20, data.data(), 10, &written), S_OK);
    ASSERT_EQ(random->WriteAt(100, data.data(), 4096, &written), S_OK);
    ASSERT_EQ(files.Count('w'), 3u);
    EXPECT_EQ(files.calls[files.calls.size() - 2].size, 10u);
    EXPECT_EQ(files.calls.back().position, 100u);
    EXPECT_EQ(files.calls.back().size, 4096u);

    // The size counts gathered bytes too.
    ASSERT_EQ(random->WriteAt(4196, data.data(), 4, &written), S_OK);
    aafUInt64 size = 0;
    ASSERT_EQ(random->GetSize(&size), S_OK);
    EXPECT_EQ(size, 4200u);
}

TEST_F(KLVStorageComponent, CloseCutsACreatedFileAtTheExtentOfItsWrites)
{
    ASSERT_EQ(storage->CreateNew(L"out.mxf", 0, TRUE), S_OK);
    // Someone else fills 5000 bytes through the second handle.
    void* b = nullptr;
    ASSERT_EQ(storage->GetHandleB(&b), S_OK);
    const auto data = Bytes(5000);
    DWORD moved = 0;
    ASSERT_TRUE(HJFileIO::Write(b, data.data(), 5000, &moved));
    aafUInt32 written = 0;
    ASSERT_EQ(random->WriteAt(0, data.data(), 1000, &written), S_OK);
    EXPECT_EQ(storage->Close(), S_OK);
    EXPECT_EQ(files.files[L"out.mxf"].size, 1000u);
    EXPECT_EQ(storage->Close(), S_OK); // closing again does nothing
}

// An existing file is never opened to be written in place: the open refuses in words, opens
// no handle, leaves the file as it was and takes no write; the storage makes a new file after.
TEST_F(KLVStorageComponent, AnExistingFileIsNeverOpenedToBeWrittenInPlace)
{
    files.Put(L"clip.mxf", Bytes(5000));
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(storage->OpenExisting(L"clip.mxf", 0), E_ACCESSDENIED);
    EXPECT_EQ(files.Count('c'), 0u);
    IErrorInfo* record = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &record), S_OK);
    BSTR words = nullptr;
    ASSERT_EQ(record->GetDescription(&words), S_OK);
    EXPECT_EQ(std::wstring(words), L"clip.mxf is not opened to be changed: an existing file is never written in "
                                   L"place, only as a new file that replaces it whole");
    SysFreeString(words);
    record->Release();
    const auto header = Bytes(1000);
    aafUInt32 written = 7;
    EXPECT_EQ(random->WriteAt(0, header.data(), 1000, &written), E_FAIL);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(storage->Close(), S_OK);
    EXPECT_EQ(files.files[L"clip.mxf"].bytes, Bytes(5000));
    EXPECT_EQ(files.files[L"clip.mxf"].size, 5000u);
    EXPECT_EQ(files.Count('w') + files.Count('e'), 0u);
    EXPECT_EQ(storage->OpenExisting(nullptr, 0), E_POINTER);

    ASSERT_EQ(storage->CreateNew(L"out.mxf", 0, FALSE), S_OK);
    ASSERT_EQ(random->WriteAt(0, header.data(), 1000, &written), S_OK);
    EXPECT_EQ(storage->Close(), S_OK);
    EXPECT_EQ(files.files[L"out.mxf"].bytes, header);
}

TEST_F(KLVStorageComponent, FailuresOfTheLibrary)
{
    // A missing file: the library's error in result form, on first use.
    ASSERT_EQ(storage->SetFileForLazyOpen(L"missing.mxf", kKLVReadFlags), S_OK);
    BYTE out[8];
    aafUInt32 read = 0;
    EXPECT_EQ(random->ReadAt(0, out, 8, &read), static_cast<HRESULT>(0x80070002u));
    // An invalid handle without an error is still a failure.
    files.Put(L"clip.mxf", Bytes(10));
    files.refuseOpen = true;
    ASSERT_EQ(storage->SetFileForLazyOpen(L"clip.mxf", kKLVReadFlags), S_OK);
    EXPECT_EQ(random->ReadAt(0, out, 8, &read), E_FAIL);
    void* handle = nullptr;
    EXPECT_EQ(storage->GetHandleB(&handle), E_FAIL);
    EXPECT_EQ(storage->GetHandleA(nullptr), E_POINTER);
    files.refuseOpen = false;
    // A close whose gathered bytes cannot be written says so, and still closes.
    ASSERT_EQ(storage->CreateNew(L"out.mxf", 0, FALSE), S_OK);
    aafUInt32 written = 0;
    ASSERT_EQ(random->WriteAt(0, out, 8, &written), S_OK);
    files.failWrites = true;
    EXPECT_EQ(storage->Close(), static_cast<HRESULT>(0x80070005u));
    EXPECT_EQ(files.Count('x'), files.Count('c') - 2); // the two refused opens made no handle
}

// An MXF-like file: a header partition pack, a fill item and a body partition
// pack whose essence-container batch holds `labels` (item length `itemLength`).
std::vector<BYTE> MxfWithBody(ULONG labels, ULONG itemLength = 16, BYTE status = 0x04, bool longBer = false)
{
    std::vector<BYTE> f;
    auto key = [&f](BYTE kind, BYTE s) {
        const BYTE k[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                            0x0D, 0x01, 0x02, 0x01, 0x01, kind, s,    0x00};
        f.insert(f.end(), k, k + 16);
    };
    auto be32 = [&f](ULONG v) {
        for (int i = 3; i >= 0; --i)
            f.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    key(0x02, 0x04);
    be32(0x83000000u | 88);
    f.insert(f.end(), 88, 0);
    key(0x99, 0x01);
    if (longBer)
        f.insert(f.end(), {0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    else
        f.insert(f.end(), {0x88, 0, 0, 0, 0, 0, 0, 0, 5});
    f.insert(f.end(), 5, 0xAB);
    key(0x03, status);
    be32(0x83000000u | (88 + itemLength * labels)); // a 4-byte BER length
    f.insert(f.end(), 80, 0);
    be32(labels);
    be32(itemLength);
    for (ULONG i = 0; i < labels; ++i)
        for (ULONG b = 0; b < itemLength; ++b)
            f.push_back(static_cast<BYTE>(i * 16 + b));
    return f;
}

// One label in the batch, whose count claims far more.
std::vector<BYTE> MxfClaimingLabels(ULONG claimed)
{
    std::vector<BYTE> f = MxfWithBody(1);
    const std::size_t at = f.size() - 16 - 8;
    for (int i = 0; i < 4; ++i)
        f[at + i] = static_cast<BYTE>(claimed >> (24 - 8 * i));
    return f;
}

// A file whose packet before the body partition has the BER length `ber`
// followed by `valueBytes` bytes; `cut` ends the file right after the BER bytes.
std::vector<BYTE> MxfWithBer(const std::vector<BYTE>& ber, std::size_t valueBytes, bool cut = false)
{
    const std::vector<BYTE> whole = MxfWithBody(1);
    const std::size_t at = 16 + 4 + 88 + 16; // the 0x88 form of MxfWithBody's middle packet
    std::vector<BYTE> f(whole.begin(), whole.begin() + at);
    f.insert(f.end(), ber.begin(), ber.end());
    if (cut)
        return f;
    f.insert(f.end(), valueBytes, 0xAB);
    f.insert(f.end(), whole.begin() + at + 9 + 5, whole.end());
    return f;
}

// The storage's BER rules over every form: a length of 0x80 reads as 0, more
// than 8 length bytes are refused, and a form cut short by the file's end fails.
TEST_F(KLVStorageComponent, BerFormsBeforeTheBodyPartition)
{
    struct Case {
        std::vector<BYTE> ber;
        std::size_t valueBytes;
        bool cut;
        HRESULT result;
    };
    const Case cases[] = {
        {{0x05}, 5, false, S_OK},
        {{0x00}, 0, false, S_OK},
        {{0x81, 0x05}, 5, false, S_OK},
        {{0x82, 0x00, 0x05}, 5, false, S_OK},
        {{0x83, 0x00, 0x00, 0x05}, 5, false, S_OK},
        {{0x84, 0x00, 0x00, 0x00, 0x05}, 5, false, S_OK},
        {{0x85, 0x00, 0x00, 0x00, 0x00, 0x05}, 5, false, S_OK},
        {{0x86, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}, 5, false, S_OK},
        {{0x87, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}, 5, false, S_OK},
        {{0x88, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}, 5, false, S_OK},
        {{0x80}, 0, false, S_OK},         // the indefinite form reads as 0
        {{0x80}, 5, false, E_UNEXPECTED}, // ... so its bytes are no key
        {{0x89, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}, 5, false, E_UNEXPECTED},
        {{0xFF, 0x00}, 5, false, E_UNEXPECTED},
        {{0x82, 0x00, 0x06}, 5, false, E_UNEXPECTED}, // a length that misses the next key
        {{0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 5, false, E_UNEXPECTED},
        {{0x83, 0x00}, 0, true, E_UNEXPECTED}, // cut short
        {{}, 0, true, E_UNEXPECTED},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        files.Put(L"clip.mxf", MxfWithBer(c.ber, c.valueBytes, c.cut));
        ASSERT_EQ(storage->SetFileForLazyOpen(L"clip.mxf", kKLVReadFlags), S_OK);
        ULONG count = 99;
        EXPECT_EQ(storage->GetEssenceContainerCount(&count), c.result);
        EXPECT_EQ(count, SUCCEEDED(c.result) ? 1u : 99u);
    }
}

TEST_F(KLVStorageComponent, EssenceContainersOfTheBodyPartition)
{
    struct Case {
        std::vector<BYTE> file;
        HRESULT countResult;
        ULONG count;
        HRESULT labelsResult;
    };
    const Case cases[] = {
        {MxfWithBody(3), S_OK, 3, S_OK},
        {MxfWithBody(1, 16, 0x02), S_OK, 1, S_OK},                       // closed and incomplete
        {MxfWithBody(2, 12), S_OK, 2, E_NOTIMPL},                        // not labels of 16 bytes
        {MxfWithBody(1, 16, 0x01), E_UNEXPECTED, 0, E_UNEXPECTED},       // an open body partition is not looked for
        {MxfWithBody(1, 16, 0x04, true), E_UNEXPECTED, 0, E_UNEXPECTED}, // BER over 8 bytes
        {{}, E_UNEXPECTED, 0, E_UNEXPECTED},
        {MxfClaimingLabels(0xFFFFFFFFu), E_UNEXPECTED, 0, E_UNEXPECTED}, // more than the pack holds
        {MxfClaimingLabels(2), E_UNEXPECTED, 0, E_UNEXPECTED},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        files.Put(L"clip.mxf", c.file);
        ASSERT_EQ(storage->SetFileForLazyOpen(L"clip.mxf", kKLVReadFlags), S_OK);
        ULONG count = 99;
        EXPECT_EQ(storage->GetEssenceContainerCount(&count), c.countResult);
        if (SUCCEEDED(c.countResult)) {
            EXPECT_EQ(count, c.count);
        }
        GUID labels[3] = {};
        EXPECT_EQ(storage->GetEssenceContainers(labels, 2), c.labelsResult);
        if (c.labelsResult == S_OK) {
            // The labels as they lie in the file; a batch of 3 gives its first 2.
            BYTE first[16];
            std::memcpy(first, &labels[0], 16);
            EXPECT_EQ(first[0], 0x00);
            EXPECT_EQ(first[15], 0x0F);
            EXPECT_EQ(labels[1].Data1 & 0xFF, c.count > 1 ? 0x10u : 0u);
            EXPECT_EQ(labels[2].Data1, 0u);
        }
    }
    EXPECT_EQ(storage->GetEssenceContainerCount(nullptr), E_POINTER);
    GUID one{};
    EXPECT_EQ(storage->GetEssenceContainers(&one, 0), E_INVALIDARG);
    EXPECT_EQ(storage->GetEssenceContainers(nullptr, 1), E_POINTER);
}

TEST_F(KLVStorageComponent, FacesAnswerEachOther)
{
    void* face = nullptr;
    ASSERT_EQ(random->QueryInterface(IID_IAAFRawStorage, &face), S_OK);
    auto* raw = static_cast<IAAFRawStorage*>(face);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(raw->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(raw));
    EXPECT_EQ(raw->QueryInterface(IID_IAAFFile, &face), E_NOINTERFACE);
    EXPECT_EQ(raw->QueryInterface(IID_IAAFRawStorage, nullptr), E_INVALIDARG);
    aafBoolean_t yes = kAAFFalse;
    EXPECT_EQ(raw->IsReadable(&yes), S_OK);
    EXPECT_EQ(yes, kAAFTrue);
    unknown->Release();
    raw->Release();
}

} // namespace
