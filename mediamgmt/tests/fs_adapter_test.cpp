// The media-storage adapter on a real folder: files found by the scan and
// reported by the folder monitor become data sources of its table; what may
// not be indexed is skipped; its settings persist in the "FSAD" chunk.
#include "adapter_fixture.h"

#include <corbel/file_parsers.h>
#include <vusk/media_roots.h>

#include <corbel/stream_helper.h>

#include <gtest/gtest.h>

#include <fstream>

#include <map>
#include <mutex>
#include <vector>

using namespace vusk_adapter_test;

namespace {

// {7F24B2C9-7C42-11CE-BC0E-00AA006C289C}
constexpr GUID kWaveFiles = CLSID_KQWAVAudioParser;

platform::ComPtr<IStream> NewStream()
{
    platform::ComPtr<IStream> stream;
    // EXPECT is used because ASSERT returns without a value, which a function returning a stream
    // does not allow.
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    return stream;
}

// Writing leaves the position at the end of the data, so a stream has to be rewound before
// something can load from it.
void Rewind(IStream* stream)
{
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// An "FSAD" chunk of `version` with the fields that version holds.
platform::ComPtr<IStream> FsadChunk(ULONG version, const std::wstring& root, ULONG writeTypes, ULONG controller,
                                    ULONG storage, ULONG purge, bool truncate = false)
{
    // The caller passes every value, but only those the version has room for reach the stream. The
    // same arguments can thus be used for all versions to see which defaults a load fills in.
    auto stream = NewStream();
    CKQStreamHelper out(stream.get());
    out.ChunkWriteOpen(0x46534144, version);
    out.PutTString(root.c_str());
    // Each later version appends fields to the ones before, so these checks add up and their order
    // is the layout. For example, 0x30313034 holds the root, an empty string, two zeros and the
    // write types, but no controller; 0x30313036 holds everything.
    if (version > 0x30313030)
        out.PutTString(L"");
    if (version > 0x30313031)
        out.PutInt32(0);
    if (version > 0x30313032)
        out.PutInt32(0);
    if (version > 0x30313033)
        out.PutUInt32(writeTypes);
    // A truncated chunk still announces its full version but ends after the write types, so a
    // reader runs out of data at the controller.
    if (version > 0x30313034 && !truncate) {
        out.PutUInt32(controller);
        out.PutUInt32(storage);
    }
    if (version > 0x30313035 && !truncate)
        out.PutUInt32(purge);
    out.ChunkWriteClose();
    Rewind(stream.get());
    return stream;
}

// Takes over the string and frees it, so the caller must not use it again. Null gives an empty
// text.
std::wstring AdapterTextOf(BSTR text)
{
    std::wstring copy = text ? text : L"";
    SysFreeString(text);
    return copy;
}

// Returns the text even when the call fails, because a failing status can come with a text that
// explains it. Pass `hr` to see the result as well.
std::wstring StatusOf(IVUSKTableAdapter* adapter, ULONG key, HRESULT* hr = nullptr)
{
    BSTR text = nullptr;
    const HRESULT result = adapter->GetStatus(key, &text);
    if (hr)
        *hr = result;
    return AdapterTextOf(text);
}

// The fields of a storage descriptor that the tests compare, copied out so that they outlive the
// array they came from.
struct Described {
    ULONG flags;
    GUID filetype;
    ULONG recording;
    ULONG adapter;
    ULONG storage;
};

// Everything stays zero unless the adapter reports exactly one storage, so a missing or additional
// descriptor shows up as a wrong value in the comparing test.
Described Describe(IVUSKTableAdapter* adapter)
{
    platform::ComPtr<IVUSKTableAdapter2> second;
    EXPECT_EQ(adapter->QueryInterface(IID_IVUSKTableAdapter2, second.put_void()), S_OK);
    tagVUSKStorageDescriptorArray2 array{};
    second->GetStorageDescriptors2(&array);
    Described d{};
    if (array.count == 1) {
        const auto& s = array.pstgdesc[0];
        d = {s.desc.flags, s.desc.filetype, static_cast<ULONG>(s.recordingtype), s.adaptertype, s.storagetype};
    }
    // Released whatever the count was; `d` holds plain copies and does not depend on the array.
    VUSKReleaseStorageDescriptorArray2(array);
    return d;
}

// A table that takes the first data source of each clip and refuses the next,
// and records which clips were removed.
class RefusingTable final
    : public tovaline_test::OwnedDouble<IVUSKTable, IVUSKTableAdapterManager, IVUSKDebug> {
public:
    // IUnknown gives the same pointer as IVUSKTable, as COM requires one identity for an object
    // with several interfaces.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IVUSKTable)
            *out = static_cast<IVUSKTable*>(this);
        else if (iid == IID_IVUSKTableAdapterManager)
            *out = static_cast<IVUSKTableAdapterManager*>(this);
        else if (iid == IID_IVUSKDebug)
            *out = static_cast<IVUSKDebug*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init(ULONG) override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    // Counts the calls for each clip name: the first brings the count to 1 and is accepted, the
    // second brings it to 2 and gets S_FALSE. Removing a clip does not lower the count, so a clip
    // that is tried again is refused at once.
    STDMETHODIMP AddDataSource(ULONG, tagVUSKChannel*, tagVUSKDataSource* source, tagVUSKQualityDescriptor*) override
    {
        std::lock_guard guard(lock);
        return ++added[source->clipname ? source->clipname : L""] > 1 ? S_FALSE : S_OK;
    }
    // Keeps every call in order, repeated ones included, so a clip taken out twice would show as
    // two entries.
    STDMETHODIMP RemoveDataSource(ULONG, KQMediaType, BSTR clipname, ULONG) override
    {
        std::lock_guard guard(lock);
        removed.emplace_back(clipname ? clipname : L"");
        return S_OK;
    }
    STDMETHODIMP GetChannelEnum(ULONG, IEnumVUSKChannel**) override { return E_NOTIMPL; }
    STDMETHODIMP GetStorageDescriptors(tagVUSKStorageDescriptorArray*) override { return E_NOTIMPL; }
    STDMETHODIMP StorageScanning(long) override { return S_OK; }
    STDMETHODIMP CreateAdapter(ULONG, GUID*, IStream*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAdapter(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetAdapter(ULONG, GUID*, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetAdapterCount(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAdapterAt(ULONG, GUID*, void**) override { return E_NOTIMPL; }
    STDMETHODIMP ClearChannelOfAdapter(tagVUSKChannel*, ULONG) override { return S_OK; }
    STDMETHODIMP AddTableAdapterListener(IVUSKTableAdapterListener*) override { return S_OK; }
    STDMETHODIMP RemoveTableAdapterListener(IVUSKTableAdapterListener*) override { return S_OK; }
    STDMETHODIMP FireTableAdapterUpdated(IVUSKTableAdapter*, long) override { return S_OK; }
    STDMETHODIMP ProcessChannelEvent(ULONG, tagVUSKChannelEvent*) override { return S_OK; }
    STDMETHODIMP DebugCommand(ULONG, ULONG, VARIANT*, VARIANT*) override { return S_OK; }

    // Returns a copy made under the lock, since the table can be called from indexing threads
    // while the test is waiting.
    std::vector<std::wstring> Removed()
    {
        std::lock_guard guard(lock);
        return removed;
    }

private:
    std::mutex lock;
    std::map<std::wstring, int> added;
    std::vector<std::wstring> removed;
};

using FsAdapter = AdapterTest;

TEST_F(FsAdapter, AFileTheTableRefusesIsTakenOutWholeAndNotRetried)
{
    WriteGen(L"Proj/Clip1cmp.gen", 0x4444);
    auto* table = new RefusingTable;
    platform::ComPtr<IVUSKFileSystemTableAdapter2> adapter;
    // The adapter is made directly and not by a table's adapter manager, so the test has to call
    // Init and Term itself.
    ASSERT_EQ(vusk::CreateAVTableAdapter(nullptr, IID_IVUSKFileSystemTableAdapter2, adapter.put_void()), S_OK);
    BSTR root = SysAllocString(Media().c_str());
    ASSERT_EQ(adapter->SetRoot(root, 0), S_OK);
    SysFreeString(root);
    ASSERT_EQ(adapter->Init(table, 3), S_OK);
    // The scan indexes the file: its second channel is refused, its first taken out again.
    ASSERT_TRUE(Eventually([&] { return !table->Removed().empty() && vusk::IndexingQueueSize() == 0; }));
    // The list must hold this one name: the accepted channel was taken out once. As the queue is
    // empty too, the file is not waiting for another attempt.
    EXPECT_EQ(table->Removed(), std::vector<std::wstring>{L"Proj/Clip1"});
    // The order matters: the adapter ends first, then the workers, and only then does the test
    // give up its table, so that no indexing thread calls into a freed object.
    adapter->Term();
    vusk::StopIndexingWorkers(true);
    table->Release();
}

TEST_F(FsAdapter, IndexesTheStorageAndFollowsAddsRemovesAndRenames)
{
    // Written before the adapter exists, so that the scan has a file to find and not only the
    // monitor.
    WriteGen(L"Proj/Clip1cmp.gen", 0x1111);
    auto table = NewTable();
    ULONG rtid = 0;
    auto adapter = StorageAdapter(table.get(), &rtid);
    ASSERT_TRUE(adapter);
    // The scan finds the file already there: two channels, one data source each.
    EXPECT_TRUE(Eventually([&] { return SourcesOf(table.get(), L"Clip1") == 2; }));
    // Nothing may be written to it: no write types were chosen.
    EXPECT_EQ(Folded(StatusOf(adapter.get(), 0)), Folded(L"Read-only - " + Media()));
    // Choosing a write type is what turns the status from "Read-only" to "Normal"; the root stays
    // the same.
    ASSERT_EQ(adapter->SetWriteFileTypes(KQ_SF_GEN), S_OK);
    EXPECT_EQ(Folded(StatusOf(adapter.get(), 1)), Folded(L"Normal - " + Media()));
    EXPECT_TRUE(m_log->Logged(L"File system is 'ext4'. Drive type is 3"));

    // A file moved in is reported by the monitor and indexed.
    WriteGen(L"Proj/Clip2cmp.gen", 0x2222);
    EXPECT_TRUE(Eventually([&] { return SourcesOf(table.get(), L"Clip2") == 2; }));

    // The data sources must follow the file out of the folder: the count for the clip goes from 2
    // back to 0.
    std::filesystem::remove(m_folder / "media" / "Proj" / "Clip1cmp.gen");
    EXPECT_TRUE(Eventually([&] { return SourcesOf(table.get(), L"Clip1") == 0; }));

    // Both halves of the rename are awaited in one condition, because the new name may appear
    // before the old one is gone, or after.
    std::filesystem::rename(m_folder / "media" / "Proj" / "Clip2cmp.gen", m_folder / "media" / "Proj" / "Clip3cmp.gen");
    EXPECT_TRUE(Eventually([&] { return SourcesOf(table.get(), L"Clip3") == 2 && SourcesOf(table.get(), L"Clip2") == 0; }));
}

TEST_F(FsAdapter, SoundFilesAreIndexedAsAudioChannels)
{
    // Declared first and so destroyed last, after the table and adapter that may use what it
    // provides.
    const tovaline_test::PlugInFolderHost host(m_folder, {"Traskel.zmb"});
    WriteWav(L"Proj/Take1.wav", 0x5555);
    auto table = NewTable();
    ULONG rtid = 0;
    auto adapter = StorageAdapter(table.get(), &rtid);
    EXPECT_TRUE(Eventually([&] { return SourcesOf(table.get(), L"Take1") == 2; }));
    EXPECT_TRUE(Eventually([] { return vusk::IndexingQueueSize() == 0; }));
    // The tables are ended and the workers stopped while the plug-in host still exists, so no
    // indexing thread is at work when it goes.
    for (auto& held : m_tables)
        held->Term();
    m_tables.clear();
    vusk::StopIndexingWorkers(true);
}

TEST_F(FsAdapter, TempCreatingAndQuarantinedFoldersAndDollarFilesAreNotIndexed)
{
    WriteGen(L"temp/ClipTcmp.gen", 0x31);
    WriteGen(L"Creating/ClipCcmp.gen", 0x32);
    WriteGen(L"Quarantined Files/ClipQcmp.gen", 0x33);
    WriteGen(L"Proj/$$ClipDcmp.gen", 0x34);
    // The one file that may be indexed. Waiting for it shows that the scan reached the storage,
    // without which the zeros below would prove nothing.
    WriteGen(L"Proj/ClipOKcmp.gen", 0x35);
    auto table = NewTable();
    ULONG rtid = 0;
    auto adapter = StorageAdapter(table.get(), &rtid);
    ASSERT_TRUE(Eventually([&] { return SourcesOf(table.get(), L"ClipOK") == 2; }));
    // Only with an empty queue do the zero counts mean "passed over" and not "not reached yet".
    EXPECT_TRUE(Eventually([] { return vusk::IndexingQueueSize() == 0; }));
    EXPECT_EQ(SourcesOf(table.get(), L"ClipT"), 0u);
    EXPECT_EQ(SourcesOf(table.get(), L"ClipC"), 0u);
    EXPECT_EQ(SourcesOf(table.get(), L"ClipQ"), 0u);
    EXPECT_EQ(SourcesOf(table.get(), L"ClipD"), 0u);

    // Reported by the monitor, a file inside such a folder is passed over too.
    platform::ComPtr<IKQFolderListener> listener;
    // The test calls the listener itself in place of the monitor, so the answer arrives at once.
    // Passing a file over counts as success, not as an error.
    ASSERT_EQ(adapter->QueryInterface(IID_IKQFolderListener, listener.put_void()), S_OK);
    BSTR path = SysAllocString((Media() + L"/temp/ClipTcmp.gen").c_str());
    EXPECT_EQ(listener->OnFileAdded(path), S_OK);
    SysFreeString(path);
    EXPECT_EQ(SourcesOf(table.get(), L"ClipT"), 0u);
}

TEST_F(FsAdapter, AnEmptyRootIsNoStorage)
{
    auto table = NewTable();
    ULONG rtid = 0;
    // No root is set after this, so the calls below meet the adapter in its initial state.
    auto adapter = AddAdapter<IVUSKFileSystemTableAdapter2>(table.get(), vusk::CLSID_VUSKAVTableAdapter,
                                                            IID_IVUSKFileSystemTableAdapter2, nullptr, &rtid);
    BSTR name = nullptr;
    ASSERT_EQ(adapter->GetName(&name), S_OK);
    EXPECT_EQ(AdapterTextOf(name), L"<No storage>");
    EXPECT_EQ(StatusOf(adapter.get(), 0), L"Starting...");
    HRESULT hr = S_OK;
    // Keys 0 and 1 are answered elsewhere in these tests; 7 is an unknown key and must be refused.
    StatusOf(adapter.get(), 7, &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_EQ(adapter->SupportsMediaType(KQ_MT_AUDIO), S_OK);
    EXPECT_EQ(adapter->SupportsMediaType(KQ_MT_3D), S_FALSE);
    EXPECT_EQ(adapter->Register(nullptr), E_NOTIMPL);
    CLSID id{};
    platform::ComPtr<IPersistStream> persist;
    ASSERT_EQ(adapter->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    EXPECT_EQ(persist->GetClassID(&id), S_OK);
    EXPECT_EQ(id, vusk::CLSID_VUSKAVTableAdapter);
    ULARGE_INTEGER size{};
    // The size cannot be told in advance, but a null pointer is still reported first, as
    // E_POINTER.
    EXPECT_EQ(persist->GetSizeMax(&size), E_NOTIMPL);
    EXPECT_EQ(persist->GetSizeMax(nullptr), E_POINTER);
}

TEST_F(FsAdapter, WriteTypesAreCheckedAndMarkTheStorageReadOnly)
{
    auto table = NewTable();
    ULONG rtid = 0;
    auto adapter = StorageAdapter(table.get(), &rtid);
    EXPECT_EQ(adapter->GetWriteFileTypes(nullptr), E_POINTER);
    // A type the adapter does not know is refused with an error.
    EXPECT_EQ(adapter->SetWriteFileTypes(static_cast<KQStorageFileType>(0x80000000u)), E_INVALIDARG);
    ASSERT_EQ(adapter->SetWriteFileTypes(KQ_SF_WAVE), S_OK);
    // Starts as a different value from the one expected, so the getter must really write it.
    KQStorageFileType types = KQ_SF_NONE;
    ASSERT_EQ(adapter->GetWriteFileTypes(&types), S_OK);
    EXPECT_EQ(types, KQ_SF_WAVE);
    Described d = Describe(adapter.get());
    EXPECT_EQ(d.filetype, kWaveFiles);
    // Bit 1 of the flags marks a read-only storage. It is clear while a write type is set, and set
    // again below once the type is KQ_SF_NONE; the file type then becomes GUID_NULL.
    EXPECT_EQ(d.flags & 1u, 0u);
    EXPECT_EQ(d.recording, static_cast<ULONG>(KQ_SF_WAVE));

    ASSERT_EQ(adapter->SetWriteFileTypes(KQ_SF_NONE), S_OK);
    d = Describe(adapter.get());
    EXPECT_EQ(d.flags & 1u, 1u);
    EXPECT_EQ(d.filetype, GUID_NULL);
    BSTR root = nullptr;
    // Starts at 0, so the 1 expected below has to come from the adapter.
    long readOnly = 0;
    ASSERT_EQ(adapter->GetRoot(&root, &readOnly), S_OK);
    SysFreeString(root);
    EXPECT_EQ(readOnly, 1);
    EXPECT_EQ(adapter->GetRoot(nullptr, &readOnly), E_POINTER);
}

TEST_F(FsAdapter, SavedSettingsOfEveryVersionLoadWithTheirDefaults)
{
    // The expected settings after loading a chunk of each version. Flag 1 is read-only and flag 4
    // purge protection: versions without write types load as read-only with protection, 1 + 4 = 5,
    // while those with type 16 and purge 0 give 0.
    struct Case {
        ULONG version;
        ULONG writeTypes, controller, storage, flags;
    };
    // Written with types 16, controller 5, storage 6 and purge 0 where the version holds them.
    const Case cases[] = {
        {0x30313030, 0, 1, 1, 5}, {0x30313031, 0, 1, 1, 5},  {0x30313032, 0, 1, 1, 5}, {0x30313033, 0, 1, 1, 5},
        {0x30313034, 16, 1, 1, 0}, {0x30313035, 16, 5, 6, 0}, {0x30313036, 16, 5, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // A new adapter for each version, so that a default cannot be a value left over from the
        // previous load.
        auto adapter = platform::ComPtr<IPersistStream>();
        ASSERT_EQ(vusk::CreateAVTableAdapter(nullptr, IID_IPersistStream, adapter.put_void()), S_OK);
        // For 0x30313033 the 16, 5 and 6 passed here never reach the stream, so the load has to
        // give 0, 1 and 1. For 0x30313034 the 16 is read, but controller and storage still default
        // to 1.
        ASSERT_EQ(adapter->Load(FsadChunk(c.version, Media(), 16, 5, 6, 0).get()), S_OK);
        platform::ComPtr<IVUSKTableAdapter> face;
        adapter->QueryInterface(IID_IVUSKTableAdapter, face.put_void());
        const Described d = Describe(face.get());
        EXPECT_EQ(d.recording, c.writeTypes);
        EXPECT_EQ(d.adapter, c.controller);
        EXPECT_EQ(d.storage, c.storage);
        EXPECT_EQ(d.flags, c.flags);
    }

    // What is saved loads back into another adapter.
    platform::ComPtr<IPersistStream> first, second;
    ASSERT_EQ(vusk::CreateAVTableAdapter(nullptr, IID_IPersistStream, first.put_void()), S_OK);
    // None of these values is a default, so a field lost in saving or loading would be noticed.
    ASSERT_EQ(first->Load(FsadChunk(0x30313036, Media(), 9, 3, 4, 1).get()), S_OK);
    auto saved = NewStream();
    ASSERT_EQ(first->Save(saved.get(), TRUE), S_OK);
    Rewind(saved.get());
    ASSERT_EQ(vusk::CreateAVTableAdapter(nullptr, IID_IPersistStream, second.put_void()), S_OK);
    ASSERT_EQ(second->Load(saved.get()), S_OK);
    platform::ComPtr<IVUSKTableAdapter> face;
    second->QueryInterface(IID_IVUSKTableAdapter, face.put_void());
    const Described d = Describe(face.get());
    EXPECT_EQ(d.recording, 9u);
    EXPECT_EQ(d.adapter, 3u);
    EXPECT_EQ(d.storage, 4u);
    // Purge protection alone: write types 9 are set, so the read-only bit stays clear.
    EXPECT_EQ(d.flags, 4u);
}

TEST_F(FsAdapter, TruncatedOrForeignChunksAndFailedVerificationsKeepTheSettings)
{
    auto table = NewTable();
    ULONG rtid = 0;
    auto adapter = StorageAdapter(table.get(), &rtid);
    // Gives the adapter a setting that differs from what the chunks below hold, so the last checks
    // can tell whether a failed load left something behind.
    ASSERT_EQ(adapter->SetWriteFileTypes(KQ_SF_GEN), S_OK);
    platform::ComPtr<IPersistStream> persist;
    ASSERT_EQ(adapter->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);

    // The root can still be read from this chunk and names another folder, so a load that applied
    // fields as it went would change the root before failing.
    EXPECT_TRUE(FAILED(persist->Load(FsadChunk(0x30313036, L"/elsewhere", 16, 5, 6, 0, true).get())));
    auto foreign = NewStream();
    {
        CKQStreamHelper out(foreign.get());
        // Another chunk identifier: the load must stop at the header with its own error code.
        out.ChunkWriteOpen(0x53564144, 0x30313030);
        out.PutTString(L"x");
        out.ChunkWriteClose();
    }
    Rewind(foreign.get());
    EXPECT_EQ(persist->Load(foreign.get()), STG_E_INVALIDHEADER);
    // A root that cannot be made fails verification; the old settings come back.
    EXPECT_TRUE(FAILED(persist->Load(FsadChunk(0x30313036, L"/proc/no-such/media", 16, 5, 6, 0).get())));
    BSTR root = nullptr;
    long readOnly = 0;
    ASSERT_EQ(adapter->GetRoot(&root, &readOnly), S_OK);
    // The adapter reports its root with a slash at the end, although it was given without one.
    EXPECT_EQ(Folded(AdapterTextOf(root)), Folded(Media() + L"/"));
    EXPECT_EQ(Describe(adapter.get()).recording, static_cast<ULONG>(KQ_SF_GEN));
    EXPECT_EQ(persist->Load(nullptr), E_POINTER);
}

TEST_F(FsAdapter, UnsupportedFileSystemsAreRefusedAndSharedStorageAccepted)
{
    // The mount table has to name the file system before the root is set, because SetRoot is where
    // it is checked.
    MountMediaAs("iso9660");
    auto table = NewTable();
    ULONG rtid = 0;
    auto adapter = AddAdapter<IVUSKFileSystemTableAdapter2>(table.get(), vusk::CLSID_VUSKAVTableAdapter,
                                                            IID_IVUSKFileSystemTableAdapter2, nullptr, &rtid);
    BSTR root = SysAllocString(Media().c_str());
    EXPECT_EQ(adapter->SetRoot(root, 0), vusk::VUSK_E_FS_NOT_SUPPORTED);
    EXPECT_TRUE(m_log->Logged(L"Unsupported file system is 'iso9660'. Drive type is 3"));
    HRESULT hr = S_OK;
    // The refusal is remembered: asking for the status afterwards gives the same error together
    // with a readable text.
    EXPECT_EQ(StatusOf(adapter.get(), 0, &hr), L"The file system of the storage is not supported.");
    EXPECT_EQ(hr, vusk::VUSK_E_FS_NOT_SUPPORTED);

    // The same adapter and root are accepted once the mount changes, so an earlier refusal must
    // not stick.
    MountMediaAs("vornfs");
    EXPECT_EQ(adapter->SetRoot(root, 0), S_OK);
    EXPECT_TRUE(m_log->Logged(L"File system is 'vornfs'"));
    SysFreeString(root);
}

TEST_F(FsAdapter, HiddenFilesWaitOnlyOnSharedStorage)
{
    // The leading dot makes the file hidden. The temporary stream closes at once, so the file is
    // complete on disk even though its text is no media.
    std::ofstream(m_folder / "media" / "Proj" / ".Clip9cmp.gen") << "being written";
    const std::wstring hidden = Media() + L"/Proj/.Clip9cmp.gen";
    for (const auto& [type, expected] :
         {std::pair<std::string, HRESULT>{"ext4", S_OK}, {"vornfs", vusk::VUSK_E_RETRY_LATER}}) {
        // On ext4 the hidden file is simply passed over with S_OK; on the shared system the caller
        // is told to try again later.
        SCOPED_TRACE(type);
        MountMediaAs(type);
        platform::ComPtr<IVUSKFileSystemTableAdapter2> face;
        ASSERT_EQ(vusk::CreateAVTableAdapter(nullptr, IID_IVUSKFileSystemTableAdapter2, face.put_void()), S_OK);
        // Reaches the class behind the interface to call ProcessFile. The pointer holds no
        // reference of its own and is valid only as long as `face`.
        auto* adapter = static_cast<vusk::VUSKFSTableAdapterBase*>(face.get());
        auto table = NewTable();
        platform::ComPtr<IVUSKTable> plain;
        table->QueryInterface(IID_IVUSKTable, plain.put_void());
        BSTR root = SysAllocString(Media().c_str());
        ASSERT_EQ(face->SetRoot(root, 0), S_OK);
        SysFreeString(root);
        ASSERT_EQ(face->Init(plain.get(), 9), S_OK);
        // Called directly, so the result can be read at once without waiting for the scan or the
        // queue.
        EXPECT_EQ(adapter->ProcessFile(hidden), expected);
        // The adapter and the workers end within each round, so that no indexing runs on while the
        // next round changes the mount type.
        face->Term();
        vusk::StopIndexingWorkers(true);
    }
}

TEST_F(FsAdapter, AMissingRootGivesAStatusTextAndNoScan)
{
    auto table = NewTable();
    ULONG rtid = 0;
    auto adapter = AddAdapter<IVUSKFileSystemTableAdapter2>(table.get(), vusk::CLSID_VUSKAVTableAdapter,
                                                            IID_IVUSKFileSystemTableAdapter2, nullptr, &rtid);
    // No folder can be created below /proc, not even with full rights, so setting this root fails
    // on every run.
    BSTR root = SysAllocString(L"/proc/no-such/media");
    EXPECT_TRUE(FAILED(adapter->SetRoot(root, 0)));
    SysFreeString(root);
    HRESULT hr = S_OK;
    // Both parts count: the call reports the failure, and the text still tells the user something.
    const std::wstring status = StatusOf(adapter.get(), 0, &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(status.empty());
    // A root that failed must not have started a scan, so nothing may be waiting.
    EXPECT_EQ(vusk::IndexingQueueSize(), 0u);
}

TEST_F(FsAdapter, TermLetsGoOfTheMonitorSoTheAdapterIsFreed)
{
    // Compared with the count at the end, so objects left by earlier tests do not matter; only
    // those made here have to be gone.
    const LONG before = vusk::ModuleObjectCount();
    {
        auto table = NewTable();
        ULONG rtid = 0;
        auto adapter = StorageAdapter(table.get(), &rtid);
        ASSERT_TRUE(Eventually([] { return vusk::IndexingQueueSize() == 0; }));
        platform::ComPtr<IVUSKTableAdapterManager> manager;
        table->QueryInterface(IID_IVUSKTableAdapterManager, manager.put_void());
        // The manager lets go of the adapter first; Term must still succeed when called after
        // that.
        ASSERT_EQ(manager->RemoveAdapter(rtid), S_OK);
        EXPECT_EQ(adapter->Term(), S_OK);
        // The fixture keeps the tables in this list, so they are ended and released here;
        // otherwise they would still be counted below.
        for (auto& held : m_tables)
            held->Term();
        m_tables.clear();
    }
    // Comes after the block, which has dropped the local references, and before the count, so that
    // no worker still holds an object when it is read.
    vusk::StopIndexingWorkers(true);
    EXPECT_EQ(vusk::ModuleObjectCount(), before);
}

} // namespace
