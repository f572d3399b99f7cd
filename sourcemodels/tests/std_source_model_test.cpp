// The standard source model: its channels, length and stills mode, and its
// compound file with the unfinished-save marker.
#include "project_manager_double.h"
#include "server_log.h"

#include <ovt/compound_files.h>
#include <ovt/document_recovery.h>
#include <ovt/media_source.h>
#include <ovt/model_paths.h>
#include <ovt/server.h>
#include <ovt/source_model.h>

#include <corbel/os_access_helper.h>
#include <corbel/running_mode.h>

#include <tovaline_testing/offscreen_app.h>
#include <tovaline_testing/recording_property_frame.h>

#include <platform/file.h>
#include <platform/propvariant.h>
#include <platform/property_pages.h>
#include <platform/storage.h>
#include <platform/variant.h>
#include <platform/text.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using platform::ComPtr;

namespace {

// Copies up to 64 characters and adds no terminator, unlike a bounded string copy: a 70-character
// name fills all 64 places. That gives AddChannel an unterminated record to cut.
OVT_CHANNEL ModelChannel(const std::wstring& name, OVT_CHANNELTYPE type)
{
    OVT_CHANNEL channel{};
    channel.type = type;
    for (size_t i = 0; i < name.size() && i < 64; ++i)
        channel.name[i] = name[i];
    return channel;
}

// Gives each test a project folder, a registered server and a mode without a user interface, plus
// helpers that make, save and inspect models. The shared folder is made once for the whole suite.
class StdSourceModels : public ovt_test::ProjectTest {
protected:
    static void SetUpTestSuite() { s_shared = ovt_test::UseOwnSharedFolder("ovt_model_shared"); }
    static void TearDownTestSuite() { fs::remove_all(s_shared); }
    static inline fs::path s_shared;

    void SetUp() override
    {
        // The base must run first because it prepares the project folder that is used below.
        ProjectTest::SetUp();
        ASSERT_EQ(DllRegisterServer(), S_OK);
        // The previous mode is kept so that TearDown can put it back for other suites in the same
        // process.
        m_mode = KQGetRunningMode();
        KQSetRunningMode(KQRUNMODE_NOUI);
        fs::create_directories(m_project / "system");
    }
    void TearDown() override
    {
        // Clears the hook even when a failed ASSERT left a test early; otherwise the next test's
        // saves would be stopped too.
        OvtSetSourceModelSaveHook(nullptr);
        KQSetRunningMode(m_mode);
        ProjectTest::TearDown();
    }

    ComPtr<IOvtTCSourceModel> NewModel()
    {
        ComPtr<IOvtTCSourceModel> model;
        EXPECT_EQ(CfxCreateInstance(CLSID_OvtStdSourceModel, nullptr, IID_IOvtTCSourceModel,
                                    reinterpret_cast<void**>(model.put())),
                  S_OK);
        return model;
    }
    // Hands back a counted reference to the same object, not a copy. A model's file therefore
    // stays in use until the last of these pointers is gone, which is why tests clear several of
    // them.
    template <class T> static ComPtr<T> As(IUnknown* object, REFIID iid)
    {
        ComPtr<T> face;
        EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(face.put())), S_OK);
        return face;
    }
    std::wstring ModelPath(const wchar_t* name)
    {
        wchar_t path[260];
        EXPECT_EQ(OvtGetSourceModelFilePath(path, 260, nullptr, name, CLSID_OvtStdSourceModel, TRUE), S_OK);
        return path;
    }
    // A new model saved under `name` with its channels and a data source.
    ComPtr<IOvtTCSourceModel> SavedModel(const wchar_t* name, const std::vector<OVT_CHANNEL>& channels)
    {
        ComPtr<IOvtTCSourceModel> model = NewModel();
        ComPtr<IPersistFile> file = As<IPersistFile>(model.get(), IID_IPersistFile);
        const std::wstring path = ModelPath(name);
        // The first save names the path and makes it the model's current file; the later save with
        // a null path goes to that file. A save stays pending until SaveCompleted, so the calls
        // come in pairs.
        EXPECT_EQ(file->Save(path.c_str(), TRUE), S_OK);
        EXPECT_EQ(file->SaveCompleted(path.c_str()), S_OK);
        EXPECT_EQ(As<IOvtFileSourceModel>(model.get(), IID_IOvtFileSourceModel)->SetStillsMode(FALSE), S_OK);
        // Looped by value because AddChannel takes a writable record and may shorten its name. Its
        // result is not checked here, as success is not S_OK.
        for (OVT_CHANNEL channel : channels)
            model->AddChannel(&channel);
        EXPECT_EQ(file->Save(nullptr, FALSE), S_OK);
        EXPECT_EQ(file->SaveCompleted(nullptr), S_OK);
        return model;
    }
    std::set<std::wstring> ChannelNames(IOvtTCSourceModel* model)
    {
        // A set, so comparisons do not depend on the order in which the model lists its channels.
        std::set<std::wstring> names;
        IOvtEnumChannels* channels = nullptr;
        EXPECT_EQ(model->EnumChannels(&channels), S_OK);
        OVT_CHANNEL channel{};
        // Asks for one channel at a time, the case in which an enumerator accepts a null fetched
        // count. Any result other than S_OK ends the loop.
        while (channels && channels->Next(1, &channel, nullptr) == S_OK)
            names.insert(channel.name);
        if (channels)
            channels->Release();
        return names;
    }
    // Reads the stream straight from the compound file, so the test sees the stored layout and not
    // the model's view of it. The result is empty if the stream cannot be opened.
    static std::vector<BYTE> ControlBytes(const std::wstring& path)
    {
        ComPtr<IStorage> root;
        EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.put()),
                  S_OK);
        ComPtr<IStream> stream;
        // Structured storage requires streams to be opened with exclusive sharing, even for
        // reading.
        EXPECT_EQ(root->OpenStream(L"ControlStream", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()), S_OK);
        std::vector<BYTE> bytes;
        if (stream)
            platform::ReadWholeStream(stream.get(), bytes);
        return bytes;
    }

    KQRunningMode m_mode{};
};

TEST_F(StdSourceModels, ChannelsLengthAndStillsMode)
{
    ComPtr<IOvtTCSourceModel> model = NewModel();
    OVT_CHANNEL audio = ModelChannel(L"A1", OVT_CHANNELTYPE_AUDIO);
    // Success is a positive number here, 2 for this audio channel and 1 for the video channel
    // below, so a comparison with S_OK would fail.
    EXPECT_EQ(model->AddChannel(&audio), 2);
    OVT_CHANNEL other = ModelChannel(L"X", 3);
    // The type is refused outright, and the count of 2 below shows that nothing was added for it.
    EXPECT_EQ(model->AddChannel(&other), E_INVALIDARG);
    OVT_CHANNEL longName = ModelChannel(std::wstring(70, L'v'), OVT_CHANNELTYPE_VIDEO);
    EXPECT_EQ(model->AddChannel(&longName), 1);
    EXPECT_EQ(std::wcslen(longName.name), 63u) << "the caller's record is cut";
    ULONG count = 0;
    ASSERT_EQ(model->GetChannelCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ChannelNames(model.get()), (std::set<std::wstring>{L"A1", std::wstring(63, L'v')}));
    BOOL present = FALSE;
    ASSERT_EQ(model->HasChannel(&audio, &present), S_OK);
    EXPECT_TRUE(present);

    ComPtr<IOvtFileSourceModel> stills = As<IOvtFileSourceModel>(model.get(), IID_IOvtFileSourceModel);
    // Starts at -1, so that the 0 below is known to have been written by the call.
    double length = -1;
    ASSERT_EQ(model->GetLength(&length), S_OK);
    EXPECT_EQ(length, 0.0);
    EXPECT_EQ(stills->SetStillsMode(TRUE), S_OK);
    ASSERT_EQ(model->GetLength(&length), S_OK);
    // Turning stills mode on is enough to change the length from 0 to this huge value; no data
    // source has been added.
    EXPECT_EQ(length, 3.4028234663852886e38);
    // This model has not been saved. SavedModel makes the same call after its first save and gets
    // S_OK.
    EXPECT_EQ(stills->SetStillsMode(FALSE), static_cast<HRESULT>(0x802B0019));
    EXPECT_EQ(stills->SetStillsMode(TRUE), S_OK);

    wchar_t text[64];
    ASSERT_EQ(model->GetPath(text, 64), S_OK);
    // A model without a file answers with an asterisk as path, as name and as current file, and
    // still reports success.
    EXPECT_STREQ(text, L"*");
    ASSERT_EQ(model->GetName(text, 64), S_OK);
    EXPECT_STREQ(text, L"*");
    LPOLESTR current = nullptr;
    ASSERT_EQ(As<IPersistFile>(model.get(), IID_IPersistFile)->GetCurFile(&current), S_OK);
    EXPECT_STREQ(current, L"*");
    // GetCurFile returns a string in task memory that the caller has to free.
    CoTaskMemFree(current);
    EXPECT_EQ(model->SetName(L"New"), E_NOTIMPL);
    EXPECT_EQ(model->SetDescription(L"New"), E_NOTIMPL);
    GUID id{};
    EXPECT_EQ(model->GetID(&id), static_cast<HRESULT>(0x802B0007)) << "the media source has no identifier yet";
    // The media source is reached through the model.
    ComPtr<IOvtTCMediaSource> source = As<IOvtTCMediaSource>(model.get(), IID_IOvtTCMediaSource);
    EXPECT_NE(source.get(), nullptr);
}

TEST_F(StdSourceModels, AFileModelSavesAndLoadsBackWithItsFixedIdentifier)
{
    const std::wstring longName(70, L'w');
    ComPtr<IOvtTCSourceModel> saved = SavedModel(
        L"File", {ModelChannel(L"V1", OVT_CHANNELTYPE_VIDEO), ModelChannel(longName, OVT_CHANNELTYPE_AUDIO)});
    GUID id{};
    ASSERT_EQ(saved->GetID(&id), S_OK);
    EXPECT_EQ(id, OVT_FILE_MODEL_ID);
    const std::wstring path = ModelPath(L"File");
    // Lets go of the model before the file is opened again from outside.
    saved = nullptr;

    const std::vector<BYTE> control = ControlBytes(path);
    // A header of 118 bytes and one 136-byte entry for each of the two channels: 118 + 272 = 390.
    ASSERT_EQ(control.size(), 118u + 2 * 136);
    // The version is stored low byte first: 0x00 then 0x03 reads as 0x300.
    EXPECT_EQ(control[0] | control[1] << 8, 0x300);
    EXPECT_TRUE(std::all_of(control.begin() + 2, control.begin() + 106, [](BYTE b) { return b == 0; }));
    double length = 0;
    // Copied byte by byte because offset 106 is not aligned for a double.
    std::memcpy(&length, control.data() + 106, 8);
    EXPECT_EQ(length, 172800.0);
    // The channel count begins at offset 114, and its low byte is enough for 2 channels.
    EXPECT_EQ(control[114], 2);

    ComPtr<IOvtTCSourceModel> loaded = NewModel();
    ASSERT_EQ(As<IPersistFile>(loaded.get(), IID_IPersistFile)->Load(path.c_str(), 0), S_OK);
    ASSERT_EQ(loaded->GetLength(&length), S_OK);
    EXPECT_EQ(length, 172800.0);
    EXPECT_EQ(ChannelNames(loaded.get()), (std::set<std::wstring>{L"V1", longName.substr(0, 63)}));
    GUID loadedId{};
    ASSERT_EQ(loaded->GetID(&loadedId), S_OK);
    EXPECT_EQ(loadedId, OVT_FILE_MODEL_ID);
    wchar_t name[64];
    ASSERT_EQ(loaded->GetName(name, 64), S_OK);
    EXPECT_STREQ(name, L"File");
    ComPtr<IPersistStorage> storage = As<IPersistStorage>(loaded.get(), IID_IPersistStorage);
    // A null storage is reported as a bad argument even though this model is already loaded, so
    // that check comes before the one for its state.
    EXPECT_EQ(storage->Load(nullptr), E_INVALIDARG);
    ComPtr<IStorage> other;
    // A real, open storage, so that the two refusals below can only come from the model's state.
    ASSERT_EQ(StgCreateDocfile(platform::FromUtf8((m_folder / "x.stg").string()).c_str(),
                               STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, other.put()),
              S_OK);
    EXPECT_EQ(storage->Load(other.get()), CO_E_ALREADYINITIALIZED);
    EXPECT_EQ(storage->InitNew(other.get()), CO_E_ALREADYINITIALIZED);
}

TEST_F(StdSourceModels, OlderControlStreamsLoadAndGainTheVideoChannelsOfTheirDataSources)
{
    ComPtr<IOvtTCSourceModel> saved = SavedModel(L"Cache", {});
    ComPtr<IOvtTCMediaSource> source = As<IOvtTCMediaSource>(saved.get(), IID_IOvtTCMediaSource);
    OVT_TCDATASOURCE record{};
    record.fileInfoCount = 1;
    // Taken from task memory because OvtReleaseDataSource frees the record's arrays below.
    record.fileInfos = static_cast<OVT_TCDATASOURCE_FILEINFO*>(CoTaskMemAlloc(sizeof(OVT_TCDATASOURCE_FILEINFO)));
    record.fileInfos[0] = OVT_TCDATASOURCE_FILEINFO{};
    record.fileInfos[0].storageType = OVT_DATASTG_NONE;
    record.spanCount = 1;
    record.spans = static_cast<OVT_TCCHANNELSPAN*>(CoTaskMemAlloc(sizeof(OVT_TCCHANNELSPAN)));
    record.spans[0] = OVT_TCCHANNELSPAN{};
    record.spans[0].duration = record.spans[0].suppliedLength = 5;
    record.spans[0].editRate = 25;
    // V9 is not added as a channel of the model; the span alone mentions it. The load below has to
    // find it there.
    record.spans[0].channel = ModelChannel(L"V9", OVT_CHANNELTYPE_VIDEO);
    ASSERT_EQ(source->AddDataSource(&record), S_OK);
    // The test gives up its record right after adding it. V9 still turns up after the load, so the
    // media source does not depend on the caller's arrays.
    OvtReleaseDataSource(&record);
    ComPtr<IPersistFile> file = As<IPersistFile>(saved.get(), IID_IPersistFile);
    ASSERT_EQ(file->Save(nullptr, FALSE), S_OK);
    ASSERT_EQ(file->SaveCompleted(nullptr), S_OK);
    source = nullptr;
    file = nullptr;
    saved = nullptr;

    // The control stream as version 0x201 wrote it: 184-byte entries.
    const std::wstring path = ModelPath(L"Cache");
    // Only the version and the channel count are filled in: bytes 0x01 and 0x02 read as 0x201, and
    // offset 114 holds 3.
    std::vector<BYTE> control(118, 0);
    control[0] = 0x01;
    control[1] = 0x02;
    control[114] = 3;
    const std::pair<ULONG, const wchar_t*> entries[] = {{1, L"V1"}, {3, L"X"}, {2, L"A1"}};
    for (const auto& [kind, name] : entries) {
        // The type takes 4 bytes and the name 128, which is 64 two-byte characters. The remaining
        // 184 - 132 = 52 bytes keep the 0xEE filling, so a loader that took them for data would
        // show it.
        std::vector<BYTE> entry(184, 0xEE);
        std::memset(entry.data(), 0, 4 + 128);
        entry[0] = static_cast<BYTE>(kind);
        // Writes just the low byte of each two-byte character, which is enough for these ASCII
        // names.
        for (size_t c = 0; name[c]; ++c)
            entry[4 + 2 * c] = static_cast<BYTE>(name[c]);
        control.insert(control.end(), entry.begin(), entry.end());
    }
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, root.put()),
                  S_OK);
        ComPtr<IStream> stream;
        // STGM_CREATE replaces the stream that the model saved, while the rest of the file, with
        // its data source, stays as it was.
        ASSERT_EQ(root->CreateStream(L"ControlStream", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0,
                                     stream.put()),
                  S_OK);
        ASSERT_EQ(stream->Write(control.data(), static_cast<ULONG>(control.size()), nullptr), S_OK);
        stream = nullptr;
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    ComPtr<IOvtTCSourceModel> loaded = NewModel();
    ASSERT_EQ(As<IPersistFile>(loaded.get(), IID_IPersistFile)->Load(path.c_str(), 0), S_OK);
    // X is dropped because of its type 3, without failing the load, and V9 comes in from the data
    // source's span.
    EXPECT_EQ(ChannelNames(loaded.get()), (std::set<std::wstring>{L"V1", L"A1", L"V9"}));

    // Below version 0x200 the file is refused.
    control[1] = 0x01;
    {
        ComPtr<IStorage> root;
        // Only the version differs from the stream that just loaded: its bytes now read 0x101. The
        // refusal below is therefore due to the version and not to the entries.
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, root.put()),
                  S_OK);
        ComPtr<IStream> stream;
        ASSERT_EQ(root->CreateStream(L"ControlStream", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0,
                                     stream.put()),
                  S_OK);
        stream->Write(control.data(), static_cast<ULONG>(control.size()), nullptr);
        stream = nullptr;
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    loaded = nullptr;
    ComPtr<IOvtTCSourceModel> refused = NewModel();
    EXPECT_EQ(As<IPersistFile>(refused.get(), IID_IPersistFile)->Load(path.c_str(), 0), E_FAIL);
}

// Stands in for a failure in the middle of a save; Save passes the hook's result on to its caller.
HRESULT StopTheSave()
{
    return E_ABORT;
}

TEST_F(StdSourceModels, AnInterruptedSaveIsRefusedAndRestoredFromABackup)
{
    ComPtr<IOvtTCSourceModel> model = SavedModel(L"Tape 7", {ModelChannel(L"V1", OVT_CHANNELTYPE_VIDEO)});
    const std::wstring path = ModelPath(L"Tape 7");
    BOOL copied = FALSE;
    // The backup is taken while the file lists V1 alone, before V2 is added. This makes the two
    // generations easy to tell apart after the recovery.
    ASSERT_EQ(KQBackupFile(path.c_str(), nullptr, &copied), S_OK);
    ASSERT_TRUE(copied);

    ComPtr<IPersistFile> file = As<IPersistFile>(model.get(), IID_IPersistFile);
    OVT_CHANNEL added = ModelChannel(L"V2", OVT_CHANNELTYPE_VIDEO);
    model->AddChannel(&added);
    OvtSetSourceModelSaveHook(&StopTheSave);
    EXPECT_EQ(file->Save(nullptr, FALSE), E_ABORT);
    // Cleared at once, so that the next save is judged by the model's state and not stopped by the
    // hook.
    OvtSetSourceModelSaveHook(nullptr);
    ComPtr<IPersistStorage> storage = As<IPersistStorage>(model.get(), IID_IPersistStorage);
    // If the failed save were still pending, this call would return E_UNEXPECTED, as the next test
    // shows.
    EXPECT_EQ(storage->Save(nullptr, TRUE), S_OK) << "a failed save leaves no save pending";
    // The three pointers refer to the same model, so all of them are cleared before the file is
    // loaded by another.
    model = nullptr;
    file = nullptr;
    storage = nullptr;

    ComPtr<IOvtTCSourceModel> reader = NewModel();
    EXPECT_EQ(As<IPersistFile>(reader.get(), IID_IPersistFile)->Load(path.c_str(), 0), E_FAIL)
        << "the file still holds the unfinished-save marker";
    ComPtr<IPersistFile> restored;
    // A plain load has just failed on this path, so success here means that the recovery went to
    // the backup. V2 existed only in the interrupted save and is lost.
    ASSERT_EQ(OvtOpenDocumentWithRecovery(path.c_str(), 0, restored.put()), S_OK);
    ComPtr<IOvtTCSourceModel> model2 = As<IOvtTCSourceModel>(restored.get(), IID_IOvtTCSourceModel);
    EXPECT_EQ(ChannelNames(model2.get()), (std::set<std::wstring>{L"V1"})) << "the backup's generation";
}

TEST_F(StdSourceModels, SavesFollowTheirStates)
{
    ComPtr<IOvtTCSourceModel> model = SavedModel(L"Tape 8", {});
    ComPtr<IPersistStorage> storage = As<IPersistStorage>(model.get(), IID_IPersistStorage);
    ASSERT_EQ(storage->Save(nullptr, TRUE), S_OK);
    // A second save is refused until SaveCompleted has ended the first one.
    EXPECT_EQ(storage->Save(nullptr, TRUE), E_UNEXPECTED) << "a save is pending";
    ASSERT_EQ(storage->SaveCompleted(nullptr), S_OK);
    // S_FALSE is the answer for a model without unsaved changes; S_OK would mean that it is dirty.
    EXPECT_EQ(storage->IsDirty(), S_FALSE);

    // A model with unsaved changes refuses a load.
    ComPtr<IOvtTCSourceModel> changed = NewModel();
    OVT_CHANNEL channel = ModelChannel(L"V1", OVT_CHANNELTYPE_VIDEO);
    changed->AddChannel(&channel);
    ComPtr<IStorage> root;
    // The storage holds a properly saved model, so the E_FAIL below comes from the unsaved channel
    // and not from the file.
    ASSERT_EQ(StgOpenStorage(ModelPath(L"Tape 8").c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                             root.put()),
              S_OK);
    EXPECT_EQ(As<IPersistStorage>(changed.get(), IID_IPersistStorage)->Load(root.get()), E_FAIL);
}

TEST_F(StdSourceModels, AConvertedFileLoadsDirtyAndItsNextSaveClearsTheBit)
{
    // The returned model is discarded and so released at the end of this statement, which leaves
    // the file free to be opened.
    SavedModel(L"Tape 9", {});
    const std::wstring path = ModelPath(L"Tape 9");
    {
        // An ordinary load is checked first. Without it, the dirty state seen later could not be
        // put down to the convert bit. The scope releases the model before the exclusive open that
        // follows.
        ComPtr<IOvtTCSourceModel> plain = NewModel();
        ASSERT_EQ(As<IPersistFile>(plain.get(), IID_IPersistFile)->Load(path.c_str(), 0), S_OK);
        EXPECT_EQ(As<IPersistStorage>(plain.get(), IID_IPersistStorage)->IsDirty(), S_FALSE);
    }
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, root.put()),
                  S_OK);
        ASSERT_EQ(SetConvertStg(root.get(), TRUE), S_OK);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    ComPtr<IOvtTCSourceModel> converted = NewModel();
    ComPtr<IPersistFile> file = As<IPersistFile>(converted.get(), IID_IPersistFile);
    // The file is opened for reading: the bit stays in it until the save.
    ASSERT_EQ(file->Load(path.c_str(), 0), S_OK);
    // Nothing was changed since the load, so the convert bit is what makes the model dirty.
    EXPECT_EQ(As<IPersistStorage>(converted.get(), IID_IPersistStorage)->IsDirty(), S_OK);
    ASSERT_EQ(file->Save(nullptr, FALSE), S_OK);
    ASSERT_EQ(file->SaveCompleted(nullptr), S_OK);
    converted = nullptr;
    file = nullptr;
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.put()), S_OK);
    // S_FALSE means that the bit is clear: the save above removed it from the file.
    EXPECT_EQ(GetConvertStg(root.get()), S_FALSE);
    ComPtr<IOvtTCSourceModel> again = NewModel();
    // This load goes through the storage the test opened itself, and it comes up without unsaved
    // changes.
    ASSERT_EQ(As<IPersistStorage>(again.get(), IID_IPersistStorage)->Load(root.get()), S_OK);
    EXPECT_EQ(As<IPersistStorage>(again.get(), IID_IPersistStorage)->IsDirty(), S_FALSE);
}

// The path of a model as its pages see it, in the property set of its file.
std::wstring NameProperty(IUnknown* object)
{
    // Failures come back as bracketed texts instead of assertions, so a comparison with the
    // expected path fails and prints the reason.
    ComPtr<IPropertyStorage> properties;
    if (FAILED(object->QueryInterface(IID_IPropertyStorage, properties.put_void())))
        return L"<no property storage>";
    PROPSPEC spec{};
    spec.ulKind = PRSPEC_LPWSTR;
    spec.lpwstr = const_cast<LPOLESTR>(kOvtSourceModelNameProperty);
    PROPVARIANT value{};
    if (FAILED(properties->ReadMultiple(1, &spec, &value)) || value.vt != VT_LPWSTR)
        return L"<no name>";
    // Copied out before PropVariantClear frees the string.
    std::wstring text = value.pwszVal;
    PropVariantClear(&value);
    return text;
}

TEST_F(StdSourceModels, EditPropertiesShowsThePathToTheMediaSourcesPagesAndReturnsItsNewValue)
{
    ComPtr<IOvtTCSourceModel> model = SavedModel(L"Tape 10", {});
    wchar_t path[260];
    ASSERT_EQ(model->GetPath(path, 260), S_OK);
    tovaline_test::ScopedRecordingFrame recording;
    tovaline_test::RecordingPropertyFrame& frame = recording.frame;

    // Without a user the frame cannot be answered, and nothing is shown.
    BSTR stale = SysAllocString(L"stale");
    // Holds a non-null value going in, so the null checked below must have been written by
    // EditProperties. The call does not free the old string, so the test keeps it in stale and
    // frees it.
    BSTR newPath = stale;
    EXPECT_EQ(model->EditProperties(nullptr, 0, 0, &newPath), E_NOTIMPL);
    EXPECT_EQ(newPath, nullptr);
    SysFreeString(stale);
    EXPECT_EQ(frame.creations, 0);
    // A model without a file has no storage to hold its path.
    EXPECT_EQ(NewModel()->EditProperties(nullptr, 0, 0, nullptr), E_FAIL);

    // Qt reads the platform choice when the application object is built, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "ovt_tests";
    // QApplication keeps referring to argc and argv, so they are locals that live as long as it
    // does.
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // The dialog appears only in interactive mode. TearDown puts the mode back if an assertion
    // leaves the test early.
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    struct Case {
        QDialogButtonBox::StandardButton button;
        const wchar_t* expected;
    };
    const std::wstring moved = std::wstring(path) + L".moved";
    // Ok must return the path that the page wrote, path + ".moved"; Cancel must return the path
    // the model already had.
    for (const Case& c : {Case{QDialogButtonBox::Ok, moved.c_str()}, Case{QDialogButtonBox::Cancel, path}}) {
        std::wstring shownPath;
        frame.onApply = [&](const std::vector<IUnknown*>& objects) {
            // The page gives the model a new path through the property.
            ComPtr<IPropertyStorage> properties;
            EXPECT_EQ(objects[0]->QueryInterface(IID_IPropertyStorage, properties.put_void()), S_OK);
            PROPSPEC spec{};
            spec.ulKind = PRSPEC_LPWSTR;
            spec.lpwstr = const_cast<LPOLESTR>(kOvtSourceModelNameProperty);
            PROPVARIANT value{};
            value.vt = VT_LPWSTR;
            // The string belongs to moved and is only lent to the variant, so PropVariantClear
            // must not be called on it.
            value.pwszVal = const_cast<LPWSTR>(moved.c_str());
            return properties->WriteMultiple(1, &spec, &value, PID_FIRST_USABLE);
        };
        // Set up before EditProperties, because that call does not return until the dialog is
        // closed. The handler reads the path first and clicks afterwards, since Ok runs onApply
        // and changes the property.
        tovaline_test::WhenModalShown<QDialog>([&](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Source Name Properties"));
            EXPECT_EQ(dialog.pos(), QPoint(40, 30));
            ASSERT_EQ(frame.objects.size(), 1u);
            shownPath = NameProperty(frame.objects[0]);
            dialog.findChild<QDialogButtonBox*>()->button(c.button)->click();
        });
        ASSERT_EQ(model->EditProperties(nullptr, 40, 30, &newPath), S_OK);
        // This holds in the second round too, although the first wrote the moved path into the
        // property: EditProperties stores the model's path anew for each dialog.
        EXPECT_EQ(shownPath, path);
        ASSERT_NE(newPath, nullptr);
        EXPECT_STREQ(newPath, c.expected);
        // The returned path belongs to the caller, who frees it before the next round.
        SysFreeString(newPath);
        newPath = nullptr;
        EXPECT_EQ(frame.pages, (std::vector<GUID>{CLSID_OvtMediaSourcePropertyPage}));
        EXPECT_EQ(frame.locale, LOCALE_USER_DEFAULT);
    }
    // One frame for each of the two rounds; the two refused calls before them created none.
    EXPECT_EQ(frame.creations, 2);
    KQSetRunningMode(KQRUNMODE_NOUI);
    // The path the pages saw is in the file, and the model reads it again.
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.put()), S_OK);
    ComPtr<IPropertySetStorage> sets = As<IPropertySetStorage>(root.get(), IID_IPropertySetStorage);
    ComPtr<IPropertyStorage> properties;
    ASSERT_EQ(sets->Open(FMTID_OvtSourceModelName, STGM_READ | STGM_SHARE_EXCLUSIVE, properties.put()), S_OK);
    // The property holds the original path and not the one ending in ".moved".
    EXPECT_EQ(NameProperty(properties.get()), path);
    root = nullptr;
    // A new channel gives the model a change to save, which shows that it can still write its file
    // after the dialogs.
    OVT_CHANNEL channel = ModelChannel(L"V2", OVT_CHANNELTYPE_VIDEO);
    model->AddChannel(&channel);
    ComPtr<IPersistFile> file = As<IPersistFile>(model.get(), IID_IPersistFile);
    EXPECT_EQ(file->Save(nullptr, FALSE), S_OK);
    EXPECT_EQ(file->SaveCompleted(nullptr), S_OK);
}

} // namespace
