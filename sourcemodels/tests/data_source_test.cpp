/*
 * Builds media source records by hand and checks who frees their parts: the functions
 * OvtReleaseDataSource and OvtDeleteFileInfo, or the COvtTCDataSource wrapper around a record.
 * MakeRecord takes the project link from the fixture's manager, so the manager's freed count and
 * the sequence double's reference count show when a release took place. Both counts run on within
 * a test, so an expected number builds on the releases before it. The last test covers the user
 * counts of file entries and needs no manager.
 */
#include "project_manager_double.h"

#include <ovt/data_source.h>

#include <corbel/file_list.h>
#include <platform/moniker.h>

#include <cstring>
#include <cwchar>

namespace {

using ovt_test::ProjectTest;

// The copy lives in COM task memory, like the other blocks MakeRecord allocates, because whoever
// releases the record frees the text along with it. The size includes the terminating zero:
// "clip.gen" takes (8 + 1) * sizeof(wchar_t) bytes.
wchar_t* TaskString(const wchar_t* text)
{
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    std::memcpy(copy, text, bytes);
    return copy;
}

// A file sequence that only tells its class and counts its references.
class SequenceDouble final : public IKQFileList {
public:
    explicit SequenceDouble(const CLSID& clsid) : m_clsid(clsid) {}
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Never deletes the object: the tests keep it on the stack and read refs after the record is
    // gone.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = m_clsid;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP_(ULONG) GetFileCount() override { return 0; }
    STDMETHODIMP_(BSTR) GetFileName(ULONG) override { return nullptr; }
    STDMETHODIMP GetFileNames(BSTR**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetListString(BSTR*) override { return E_NOTIMPL; }
    ULONG refs = 1;

private:
    CLSID m_clsid;
};

// A record as a media source hands it out: a project link, files, client data and spans.
OVT_TCDATASOURCE MakeRecord(ovt_test::ProjectManagerDouble& manager, OVT_DATASTGTYPE firstType, void* firstPayload)
{
    OVT_TCDATASOURCE record{};
    record.projectLink = manager.NewLink(L"/projects/P");
    record.fileInfoCount = 2;
    record.fileInfos = static_cast<OVT_TCDATASOURCE_FILEINFO*>(CoTaskMemAlloc(2 * sizeof(OVT_TCDATASOURCE_FILEINFO)));
    // CoTaskMemAlloc does not clear memory. Entry 1 gets only its type and payload below, so its
    // user id count and pointer rely on these zeros.
    std::memset(record.fileInfos, 0, 2 * sizeof(OVT_TCDATASOURCE_FILEINFO));
    record.fileInfos[0].storageType = firstType;
    // Stored without a copy or an AddRef: the caller must supply what firstType calls for, be it
    // task memory, a counted reference or null.
    record.fileInfos[0].payload = firstPayload;
    record.fileInfos[0].dataStorageInfo = 0x80000001;
    record.fileInfos[0].filePlaneBits = OVT_FILEPLANE_STILL;
    record.fileInfos[0].userIdCount = 2;
    record.fileInfos[0].userIds = static_cast<ULONG*>(CoTaskMemAlloc(2 * sizeof(ULONG)));
    record.fileInfos[1].storageType = OVT_DATASTG_FILE;
    record.fileInfos[1].payload = TaskString(L"/media/b.mxf");
    record.clientDataSize = 3;
    record.clientData = static_cast<BYTE*>(CoTaskMemAlloc(3));
    record.spanCount = 1;
    record.spans = static_cast<OVT_TCCHANNELSPAN*>(CoTaskMemAlloc(sizeof(OVT_TCCHANNELSPAN)));
    *record.spans = {};
    record.spans->suppliedLength = OVT_STILL_LENGTH;
    return record;
}

class DataSources : public ProjectTest {};

TEST_F(DataSources, ReleasingFreesEveryPartOnceAndTwiceIsHarmless)
{
    SequenceDouble sequence(CLSID_KQPatternedFileList);
    OVT_TCDATASOURCE record = MakeRecord(m_manager, OVT_DATASTG_FILESEQUENCE, &sequence);
    // MakeRecord stored the bare pointer, so the count is set by hand: one for the test, one for
    // the record. The release takes it from 2 to 1.
    sequence.refs = 2; // the record's reference
    EXPECT_TRUE(OvtIsStillLength(record.spans->suppliedLength));
    EXPECT_EQ(OvtReleaseDataSource(&record), S_OK);
    EXPECT_EQ(sequence.refs, 1u);
    EXPECT_EQ(m_manager.freed, 1);
    EXPECT_EQ(record.projectLink, nullptr);
    EXPECT_EQ(record.fileInfos, nullptr);
    EXPECT_EQ(record.fileInfoCount, 0u);
    EXPECT_EQ(record.clientData, nullptr);
    EXPECT_EQ(record.spans, nullptr);
    EXPECT_EQ(OvtReleaseDataSource(&record), S_OK);
    EXPECT_EQ(m_manager.freed, 1);
    EXPECT_EQ(OvtReleaseDataSource(nullptr), E_INVALIDARG);

    // The entry is task memory too, not just its path and user ids: OvtDeleteFileInfo is handed
    // all three, and the test frees none of them afterwards.
    auto* entry = static_cast<OVT_TCDATASOURCE_FILEINFO*>(CoTaskMemAlloc(sizeof(OVT_TCDATASOURCE_FILEINFO)));
    *entry = {};
    entry->storageType = OVT_DATASTG_HARDWAREFILE;
    entry->payload = TaskString(L"clip.gen");
    entry->userIdCount = 1;
    entry->userIds = static_cast<ULONG*>(CoTaskMemAlloc(sizeof(ULONG)));
    EXPECT_EQ(OvtDeleteFileInfo(entry), S_OK);
    EXPECT_EQ(OvtDeleteFileInfo(nullptr), E_POINTER);
}

TEST_F(DataSources, TheWrapperReleasesOnlyWhatItOwns)
{
    SequenceDouble sequence(CLSID_KQPatternedFileList);
    sequence.refs = 2;
    OVT_TCDATASOURCE owned = MakeRecord(m_manager, OVT_DATASTG_FILESEQUENCE, &sequence);
    {
        COvtTCDataSource source;
        // From here the wrapper owns the record's contents and lets them go at the closing brace,
        // so owned is compared inside the block and not read after it.
        source.Attach(owned);
        EXPECT_EQ(source.GetDataStorageType(), OVT_DATASTG_FILESEQUENCE);
        EXPECT_EQ(source.GetDataStorageInfo(), 0x80000001u);
        EXPECT_EQ(source.GetFilePlaneBits(), OVT_FILEPLANE_STILL);
        EXPECT_EQ(source.GetFileSequence(), &sequence);
        EXPECT_EQ(source.GetFilePath(), nullptr);
        EXPECT_TRUE(source.IsFilePatternSequence());
        EXPECT_EQ(source.GetClientData(), owned.clientData);
    }
    EXPECT_EQ(sequence.refs, 1u);
    EXPECT_EQ(m_manager.freed, 1);

    // Looked at only: the contents survive the wrapper.
    const OVT_TCDATASOURCE looked = MakeRecord(m_manager, OVT_DATASTG_HARDWAREFILE, TaskString(L"clip.gen"));
    {
        COvtTCDataSource source;
        source = looked;
        // A path on a hardware storage is not a file path.
        EXPECT_EQ(source.GetFilePath(), nullptr);
        EXPECT_FALSE(source.IsFilePatternSequence());
    }
    EXPECT_NE(looked.fileInfos, nullptr);
    EXPECT_EQ(m_manager.freed, 1);
    // Release needs a record it can change, so a shallow copy is passed. Both structs hold the
    // same pointers, and those in looked must not be followed afterwards.
    OVT_TCDATASOURCE copy = looked;
    EXPECT_EQ(COvtTCDataSource::Release(&copy), S_OK);
    EXPECT_EQ(m_manager.freed, 2);

    // Given another record, an owning wrapper lets the first one go.
    OVT_TCDATASOURCE first = MakeRecord(m_manager, OVT_DATASTG_FILE, TaskString(L"/media/a.mxf"));
    OVT_TCDATASOURCE second = MakeRecord(m_manager, OVT_DATASTG_NONE, nullptr);
    {
        COvtTCDataSource source;
        source = first;
        EXPECT_STREQ(source.GetFilePath(), L"/media/a.mxf");
        // Replacing the record frees the contents of first, which takes freed from 2 to 3 and
        // leaves first with stale pointers.
        source = second;
        EXPECT_EQ(m_manager.freed, 3);
        EXPECT_EQ(source.GetFilePath(), nullptr);
        OVT_TCDATASOURCE* held = source;
        EXPECT_EQ(held->fileInfos, second.fileInfos);
        // After Detach the wrapper no longer frees the contents of second, so the explicit release
        // below is needed.
        source.Detach();
        EXPECT_EQ(source.GetDataStorageType(), 0);
    }
    EXPECT_EQ(m_manager.freed, 3);
    EXPECT_EQ(OvtReleaseDataSource(&second), S_OK);

    COvtTCDataSource empty;
    EXPECT_EQ(empty.GetDataStorageType(), 0);
    EXPECT_EQ(empty.GetDataStorageInfo(), 0u);
    EXPECT_EQ(empty.GetFilePlaneBits(), 0u);
    EXPECT_EQ(empty.GetFileSequence(), nullptr);
    EXPECT_EQ(empty.GetClientData(), nullptr);
}

TEST(FileInfoUsers, AddAndRemoveUsers)
{
    OVT_TCDATASOURCE_FILEINFO entries[3]{};
    entries[0].userCount = 0;
    entries[1].userCount = 2;
    entries[2].userCount = 1;
    // TRUE raises only entries without users: 0, 2, 1 becomes 1, 2, 1. FALSE also raises entries
    // that have users, so the second one goes to 3, and the removal brings it back to 2.
    EXPECT_EQ(OvtAddFileInfoUsers(3, entries, TRUE), S_OK);
    EXPECT_EQ(entries[0].userCount, 1u);
    EXPECT_EQ(entries[1].userCount, 2u);
    EXPECT_EQ(entries[2].userCount, 1u);
    EXPECT_EQ(OvtAddFileInfoUsers(3, entries, FALSE), S_OK);
    EXPECT_EQ(entries[1].userCount, 3u);
    EXPECT_EQ(OvtRemoveFileInfoUsers(3, entries), S_OK);
    EXPECT_EQ(entries[0].userCount, 1u);
    EXPECT_EQ(entries[1].userCount, 2u);
    EXPECT_EQ(OvtAddFileInfoUsers(0, nullptr, FALSE), S_OK);
    EXPECT_EQ(OvtRemoveFileInfoUsers(0, nullptr), S_OK);
    // A null array is accepted only together with a count of zero.
    EXPECT_EQ(OvtAddFileInfoUsers(1, nullptr, FALSE), E_INVALIDARG);
    EXPECT_EQ(OvtRemoveFileInfoUsers(1, nullptr), E_INVALIDARG);
}

} // namespace
