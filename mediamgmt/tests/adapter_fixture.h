// A media table with the real adapter classes: a registry of the test's own
// with the HAL file parser and the folder monitor registered, the quality
// manager double, a recording event log and an indexing pool started afresh
// for each test with its retry clock driven by the test.
#pragma once

#include "clip_infos.h"
#include "event_log_double.h"
#include "fs_adapter.h"
#include "indexing_queue.h"
#include "media_table_doubles.h"
#include "server_adapter.h"

#include <vusk/clip_info.h>

#include <corbel/event_log_manager.h>
#include <corbel/file_parsers.h>
#include <corbel/hw_file_parser.h>
#include <corbel/parser_interfaces.h>
#include <corbel/shared_storage.h>
#include <platform/mount_table.h>
#include <platform/sync.h>

#include <tovaline_testing/plugin_folder.h>
#include <tovaline_testing/registry_values.h>

#include <tovaline_testing/video_formats.h>

#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <functional>
#include <thread>

namespace vusk_adapter_test {

using namespace vusk_table_test;

// Waits (bounded, so a fault fails instead of hanging) until `done` holds.
inline bool Eventually(const std::function<bool()>& done)
{
    // The 5000 polls with a sleep of 2 ms between them give the condition at least ten seconds.
    // `done` runs on the calling thread, so it has to do its own locking when it reads state that
    // other threads change.
    for (int i = 0; i < 5000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more check after the last sleep, so a condition that came true during that sleep still
    // counts.
    return done();
}

// The table keeps clip names in lower case with '\\' separators.
inline std::wstring Folded(std::wstring text)
{
    // L"Proj/A.gen" becomes L"proj\\a.gen". Both sides of a comparison must go through here, or a
    // difference in case or separator hides a match.
    for (auto& c : text)
        c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The registry path, adapter maker, retry intervals and mount table set here belong to the process
// and outlive a test, so whatever SetUp or a test changes in them has to be put back in TearDown.
class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder(std::string("vusk_adapter_") +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const std::string db = (m_folder / "registry.db").string();
        platform::SetRegistryPath(platform::FromUtf8(db));
        const std::string bin = TOVALINE_BIN_DIR;
        // Registered once per program; each test works on a copy of its own.
        ASSERT_TRUE(tovaline_test::CopyRegisteredDatabase("install '" + bin + "' register '" + bin +
                                                              "/libZandor.so' register '" + bin +
                                                              "/libharlen.so' register '" + bin + "/libdovrik.so'",
                                                          db));
        // Terminating first lets the initialisation below start from nothing, even when generic
        // objects are already set up in the process.
        KQTermGenericObjects();
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
        // Pictures and sound are registered under the same class, so the one Qualities double set
        // below serves both.
        ASSERT_EQ(VUSKRegisterQualityManager(KQ_MT_IMAGE, kQualityClass, L"test", L"1"), S_OK);
        ASSERT_EQ(VUSKRegisterQualityManager(KQ_MT_AUDIO, kQualityClass, L"test", L"1"), S_OK);
        // The fixture keeps the reference that comes with `new` for this double and for the log,
        // and gives both up in TearDown after KQTermGenericObjects.
        m_qualities = new Qualities;
        ASSERT_EQ(KQSetGenericObject(kQualityClass, FALSE, static_cast<IKQGeneric*>(m_qualities)), S_OK);
        m_log = new vusk_test::RecordingEventLog;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQEventLogMgr, FALSE, static_cast<IKQGeneric*>(m_log)), S_OK);
        // Adapters are made directly from the linked-in classes. Any class other than these three
        // gets REGDB_E_CLASSNOTREG, the usual COM answer for a class nobody registered.
        vusk::SetAdapterMaker([](REFCLSID clsid, REFIID iid, void** out) -> HRESULT {
            if (clsid == vusk::CLSID_VUSKAVTableAdapter)
                return vusk::CreateAVTableAdapter(nullptr, iid, out);
            if (clsid == CLSID_VUSKServerTableAdapter)
                return vusk::CreateServerTableAdapter(nullptr, iid, out);
            if (clsid != kAdapterClass)
                return REGDB_E_CLASSNOTREG;
            auto* adapter = new FakeAdapter;
            // QueryInterface adds the caller's reference and the Release after it drops the one
            // from creation, so a refused interface leaves no adapter behind.
            const HRESULT hr = adapter->QueryInterface(iid, out);
            adapter->Release();
            return hr;
        });
        vusk::StopIndexingWorkers(true);
        // INFINITE takes the timed retry out of play, so a retry cannot slip into a test that has
        // not set an interval of its own.
        vusk::SetIndexingRetryInterval(INFINITE);
        // Both folders lie under one parent, which lets the writers below move a finished file
        // from staging to media by a plain rename.
        std::filesystem::create_directories(m_folder / "media" / "Proj");
        std::filesystem::create_directories(m_folder / "staging");
    }
    // The order matters: tables end first, then the threads that may still work for them, then the
    // generic objects, then the doubles those objects referred to. The folder goes last, when its
    // users have been shut down.
    void TearDown() override
    {
        // Every table is terminated while the vector still references it; clearing the vector then
        // drops the fixture's references.
        for (auto& table : m_tables)
            table->Term();
        m_tables.clear();
        vusk::StopIndexingWorkers(true);
        vusk::VUSKServerTableAdapter::StopTryAgainThread(true);
        vusk::SetIndexingRetryInterval(4000);
        vusk::VUSKServerTableAdapter::SetReconnectInterval(30000);
        vusk::SetAdapterMaker(nullptr);
        platform::SetMountTableFile("");
        // Answers cached under a mount table of the test's own must not reach the next test.
        corbel::ResetSharedDriveCache();
        KQTermGenericObjects();
        m_qualities->Release();
        m_log->Release();
        std::filesystem::remove_all(m_folder);
    }

    std::wstring Media() const { return platform::FromUtf8((m_folder / "media").string()); }
    std::wstring Staging() const { return platform::FromUtf8((m_folder / "staging").string()); }

    // The table is also entered in m_tables, so a test need not call Term itself. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    platform::ComPtr<IVUSKTable3> NewTable()
    {
        platform::ComPtr<IVUSKTable3> table;
        EXPECT_EQ(vusk::VUSKTable::Create(nullptr, IID_IVUSKTable3, table.put_void()), S_OK);
        EXPECT_EQ(table->Init(0), S_OK);
        m_tables.push_back(table);
        return table;
    }

    // An adapter of `clsid` made by the table from a saved chunk (or none).
    template <class Face>
    platform::ComPtr<Face> AddAdapter(IVUSKTable3* table, GUID clsid, REFIID iid, IStream* stream, ULONG* rtid)
    {
        platform::ComPtr<IVUSKTableAdapterManager> manager;
        EXPECT_EQ(table->QueryInterface(IID_IVUSKTableAdapterManager, manager.put_void()), S_OK);
        *rtid = 0;
        EXPECT_EQ(manager->CreateAdapter(0xFFFFFFFFu, &clsid, stream, rtid), S_OK);
        // `iid` must be the identifier of `Face`: put_void takes an untyped pointer, so the
        // compiler does not notice a mismatch.
        platform::ComPtr<Face> adapter;
        // GetAdapter takes a pointer to a non-const GUID, hence the copy of the const `iid`.
        GUID wanted = iid;
        EXPECT_EQ(manager->GetAdapter(*rtid, &wanted, adapter.put_void()), S_OK);
        return adapter;
    }

    // A media-storage adapter of `table` on the test's media folder.
    platform::ComPtr<IVUSKFileSystemTableAdapter2> StorageAdapter(IVUSKTable3* table, ULONG* rtid)
    {
        // No saved chunk is passed, so the new adapter has no stored root and is given one by hand
        // below.
        auto adapter = AddAdapter<IVUSKFileSystemTableAdapter2>(table, vusk::CLSID_VUSKAVTableAdapter,
                                                                IID_IVUSKFileSystemTableAdapter2, nullptr, rtid);
        BSTR root = SysAllocString(Media().c_str());
        EXPECT_EQ(adapter->SetRoot(root, 0), S_OK);
        // The string stays the caller's after SetRoot, as for any BSTR input parameter, and is
        // freed here.
        SysFreeString(root);
        return adapter;
    }

    // A ".gen" picture file with the blob of two channels of one source,
    // written aside and moved in so a watcher sees it appear whole.
    void WriteGen(const std::wstring& relative, uint32_t source)
    {
        // Every call uses the same staging name, which is free again once the file has been moved,
        // so calls must not overlap. A failed ASSERT leaves only this helper; the calling test
        // carries on.
        const std::wstring aside = Staging() + L"/aside_cmp.gen";
        tagVUSKClipInfo infos[2] = {};
        wchar_t v1[] = L"V1";
        wchar_t v2[] = L"V2";
        // `source` becomes the first field of an otherwise fixed identifier. Files written with
        // the same number therefore share one source, and different numbers keep them apart.
        vusk_test::TwoChannelInfos(infos, {source, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, v1, v2);
        const tagVUSKQualityDescriptor quality = vusk_test::PictureQuality(1920, 1080, 9);
        tagVUSKDataSource ds{};
        ds.planes = VUSK_PLANES_PICTURE;
        const std::vector<BYTE> blob = vusk_test::BuildBlob(KQ_MT_IMAGE, L"Clip", quality, ds, infos, 2);
        platform::ComPtr<IKQHwFileParser> writer;
        ASSERT_EQ(KQCoCreateInstance(CLSID_FENNIXFileParserWrapper, IID_IKQHwFileParser, writer.put_void()), S_OK);
        const tagKQHwVideoFormat f = tovaline_test::Format1080p10();
        ASSERT_EQ(writer->Open(aside.c_str(), KQHW_OPEN_CREATE | KQHW_OPEN_VISIBLE, &f, FALSE, FALSE, GUID_NULL, 0, 1,
                               0.0, -1, FALSE, 0),
                  S_OK);
        ASSERT_EQ(writer->SetMetadata(1, blob.data(), static_cast<DWORD>(blob.size())), S_OK);
        ASSERT_EQ(writer->Close(), S_OK);
        // `relative` may name subfolders: L"Proj/a.gen" ends up as media/Proj/a.gen, with the
        // missing folders made first.
        const std::filesystem::path target = m_folder / "media" / platform::ToUtf8(relative);
        std::filesystem::create_directories(target.parent_path());
        // The rename has to follow Close, so that the file arrives with its metadata complete. A
        // file already at the target is replaced.
        std::filesystem::rename(platform::ToUtf8(aside), target);
    }

    // A ".wav" sound file with the same kind of blob, written aside and moved in.
    void WriteWav(const std::wstring& relative, uint32_t source)
    {
        const std::wstring aside = Staging() + L"/aside.wav";
        tagVUSKClipInfo infos[2] = {};
        wchar_t a1[] = L"A1";
        wchar_t a2[] = L"A2";
        vusk_test::TwoChannelInfos(infos, {source, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, a1, a2);
        tagVUSKQualityDescriptor quality{};
        quality.type = KQ_MT_AUDIO;
        quality.u.audio.samplerate = 48000;
        quality.u.audio.bitdepth = 24;
        tagVUSKDataSource ds{};
        const std::vector<BYTE> blob = vusk_test::BuildBlob(KQ_MT_AUDIO, L"Take", quality, ds, infos, 2);
        GUID clsid{};
        // The staging file has not been created yet at this point, so only its name can lead to
        // the parser class.
        ASSERT_EQ(KQFindFileParser(aside.c_str(), &clsid), S_OK);
        platform::ComPtr<IKQMediaFileParser> writer;
        ASSERT_EQ(KQCoCreateInstance(clsid, IID_IKQMediaFileParser, writer.put_void()), S_OK);
        // Two channels of 24 bits make 2 * 24 / 8 = 6 bytes per sample frame, and 48000 frames
        // make 288000 bytes per second. The three numbers must be changed together, and `quality`
        // above with them.
        WAVEFORMATEX wave{WAVE_FORMAT_PCM, 2, 48000, 288000, 6, 24, 0};
        tagKQAudioStreamFormat record{8, &wave};
        ASSERT_EQ(writer->SetStreamFormat(KQ_STREAM_AUDIO, 1, &record), S_OK);
        ASSERT_EQ(writer->OpenFile(aside.c_str(), 0x30000002), S_OK);
        platform::ComPtr<IKQHwAudioClip> clip;
        ASSERT_EQ(writer->QueryInterface(IID_IKQHwAudioClip, clip.put_void()), S_OK);
        ASSERT_EQ(clip->SetClipMetadata(1, blob.data(), static_cast<ULONG>(blob.size())), S_OK);
        // The clip interface belongs to the writer, so it is let go before the writer closes the
        // file.
        clip.reset();
        ASSERT_EQ(writer->Close(), S_OK);
        const std::filesystem::path target = m_folder / "media" / platform::ToUtf8(relative);
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::rename(platform::ToUtf8(aside), target);
    }

    // The data sources the table holds for a clip name ending, over every channel.
    size_t SourcesOf(IVUSKTable3* table, const std::wstring& ending)
    {
        platform::ComPtr<IEnumVUSKChannel> channels;
        // A table that gives no channel enumerator counts as holding no sources.
        if (FAILED(table->GetChannelEnum(KQ_MT_IMAGE | KQ_MT_AUDIO, channels.put())))
            return 0;
        platform::ComPtr<IVUSKTableInspector> inspector;
        table->QueryInterface(IID_IVUSKTableInspector, inspector.put_void());
        size_t found = 0;
        tagVUSKChannel channel{};
        ULONG fetched = 0;
        while (channels->Next(1, &channel, &fetched) == S_OK && fetched == 1) {
            tagVUSKLookupCriteria criteria{0, 100000, 0, 1, {}};
            tagVUSKLookupResult result{};
            if (SUCCEEDED(inspector->Lookup(&channel, &criteria, &result)))
                for (uint32_t i = 0; i < result.adsrc.count; ++i) {
                    // A source may come without a clip name, and a std::wstring must not be built
                    // from null.
                    const std::wstring name = result.adsrc.pdsrcs[i].clipname ? result.adsrc.pdsrcs[i].clipname : L"";
                    // Only the ending is compared, so L"a.gen" also matches a clip called
                    // "extra.gen"; a leading separator makes it exact. A source found in two
                    // channels counts twice.
                    if (Folded(name).ends_with(Folded(ending)))
                        ++found;
                }
            // The result is released on every pass, also after a failed lookup, when it started
            // out zeroed.
            VUSKReleaseLookupResult(result);
        }
        return found;
    }

    // Declares the mount holding the media folder with a file-system type of the test's choice.
    void MountMediaAs(const std::string& type)
    {
        const std::string file = (m_folder / "mountinfo").string();
        // The root is mounted as ext4 and the media folder, as its child, as `type`; staging stays
        // under the root. The temporary stream closes at the end of the statement, so the file is
        // complete before its path is handed over.
        std::ofstream(file) << "1 0 0:1 / / rw - ext4 /dev/root rw\n"
                            << "2 1 0:2 / " << (m_folder / "media").string() << " rw - " << type << " /dev/x rw\n";
        platform::SetMountTableFile(file);
        // Without this, an answer cached before the switch could hide the new type.
        corbel::ResetSharedDriveCache();
    }

    std::filesystem::path m_folder;
    Qualities* m_qualities = nullptr;
    vusk_test::RecordingEventLog* m_log = nullptr;
    // Holds every table from NewTable until TearDown has terminated it.
    std::vector<platform::ComPtr<IVUSKTable3>> m_tables;
};

} // namespace vusk_adapter_test
