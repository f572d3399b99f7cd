// The source-model manager and the lookups through it: a project's models
// found in its folder, created, added, renamed and deleted with their
// notifications, and models and media sources found by identifier and name.
#include "project_manager_double.h"
#include "server_log.h"

#include <ovt/clip_properties.h>
#include <ovt/custom_properties.h>
#include <ovt/media_source.h>
#include <ovt/model_manager.h>
#include <ovt/model_paths.h>
#include <ovt/moniker.h>
#include <ovt/server.h>

#include <corbel/dictionary.h>
#include <corbel/generic_objects.h>
#include <corbel/notifier.h>
#include <corbel/os_access_helper.h>
#include <corbel/running_mode.h>
#include <corbel/storage_helpers.h>

#include <platform/file.h>
#include <platform/storage.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using platform::ComPtr;

namespace {

// The process notifier: delivers to its sinks and keeps every "Tape Change".
class NotifierDouble final : public tovaline_test::FixtureObject<IKQNotifier>, public IKQGeneric {
public:
    // The two interfaces are separate bases, so each needs its own cast to give the caller the
    // right vtable. IID_IUnknown is answered through IKQNotifier whichever interface is asked,
    // which keeps COM's rule that an object has a single IUnknown pointer. On an unknown
    // identifier the out pointer is cleared and no reference is taken.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IKQNotifier)
            *ppv = static_cast<IKQNotifier*>(this);
        else if (riid == IID_IKQGeneric)
            *ppv = static_cast<IKQGeneric*>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    // Both interface bases declare AddRef and Release; these overrides send both to FixtureObject,
    // so references taken through either interface share one count.
    STDMETHODIMP_(ULONG) AddRef() override { return FixtureObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return FixtureObject::Release(); }
    STDMETHODIMP Register(IKqNotifySink* sink, const wchar_t* name, const tagKqDebugNotifySinkInfo*) override
    {
        // The sink is stored as a plain pointer without AddRef, so whoever registers it must keep
        // it alive until it is unregistered.
        sinks.emplace(name, sink);
        return S_OK;
    }
    // An entry matches only if both name and sink agree, since one sink may listen under several
    // names. The loop returns right after the erase because the iterator is no longer valid then.
    // S_FALSE means that nothing matched.
    STDMETHODIMP Unregister(IKqNotifySink* sink, const wchar_t* name) override
    {
        for (auto it = sinks.begin(); it != sinks.end(); ++it)
            if (it->first == name && it->second == sink) {
                sinks.erase(it);
                return S_OK;
            }
        return S_FALSE;
    }
    STDMETHODIMP QueryRegister(const wchar_t* name) override { return sinks.count(name) ? S_OK : S_FALSE; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values,
                        const tagKqDebugNotifySourceInfo*) override
    {
        // Only a tape change carrying exactly one VT_VOID value is recorded, because byref is then
        // read as an OVT_TAPECHANGE. The structure is copied into the list before the sinks run,
        // so a test sees the change whatever the sinks do or return.
        if (std::wstring(name) == OVT_TAPE_CHANGE && count == 1 && values[0].vt == VT_VOID)
            changes.push_back(*static_cast<const OVT_TAPECHANGE*>(values[0].byref));
        const auto range = sinks.equal_range(name);
        // The loop steps on from a sink's entry after calling it, so a sink must stay registered
        // while its own Notify runs.
        for (auto it = range.first; it != range.second; ++it)
            it->second->Notify(name, count, values);
        return S_OK;
    }
    // A multimap, as several sinks may share a name; those with equal names are called in the
    // order they registered.
    std::multimap<std::wstring, IKqNotifySink*> sinks;
    // Grows for the whole life of the fixture and is not reset between steps, so the tests compare
    // its size with a running total.
    std::vector<OVT_TAPECHANGE> changes;
};

// Runs each test against a newly created manager that is installed as the process's own, so the
// global Ovt functions and direct calls on m_manager work on the same object. Notifications end in
// m_notifier, where the tests read them.
class ModelManager : public ovt_test::ProjectTest {
protected:
    static void SetUpTestSuite() { s_shared = ovt_test::UseOwnSharedFolder("ovt_manager_shared"); }
    static void TearDownTestSuite() { fs::remove_all(s_shared); }
    static inline fs::path s_shared;

    // The order matters: the base class comes first because m_project is used below, the server's
    // classes are registered before InstallManager creates one by CLSID, and the notifier double
    // is in place before the manager's Init runs.
    void SetUp() override
    {
        ProjectTest::SetUp();
        ASSERT_EQ(DllRegisterServer(), S_OK);
        // The running mode belongs to the process and not to the fixture, so the old value is kept
        // for TearDown to put back.
        m_mode = KQGetRunningMode();
        KQSetRunningMode(KQRUNMODE_NOUI);
        fs::create_directories(m_project / "system");
        ASSERT_TRUE(SUCCEEDED(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQNotifier*>(&m_notifier))));
        InstallManager();
    }
    // Term runs while the manager and the notifier double both still exist, and the fixture's
    // references are dropped after it. The base class, which was set up first, is torn down last.
    void TearDown() override
    {
        if (m_generic)
            m_generic->Term();
        m_generic = nullptr;
        m_manager = nullptr;
        KQSetRunningMode(m_mode);
        ProjectTest::TearDown();
    }
    // A fresh manager as the process's, started.
    void InstallManager()
    {
        // On the first call m_generic is empty and this is skipped. On a later call the running
        // manager is terminated before its successor is created, and m_generic keeps a reference
        // to it until the new one has been installed in its place.
        if (m_generic)
            m_generic->Term();
        m_manager = nullptr;
        ASSERT_EQ(CfxCreateInstance(CLSID_OvtSourceModelMgr, nullptr, IID_IOvtSourceModelMgr,
                                    reinterpret_cast<void**>(m_manager.put())),
                  S_OK);
        ASSERT_TRUE(SUCCEEDED(KQSetGenericObject(CLSID_OvtSourceModelMgr, FALSE, m_manager.get())));
        m_generic = nullptr;
        ASSERT_EQ(m_manager->QueryInterface(IID_IKQGeneric, reinterpret_cast<void**>(m_generic.put())), S_OK);
        ASSERT_EQ(m_generic->Init(), S_OK);
    }
    fs::path ModelsFolder() const
    {
        return m_project / "system" / "sourcemodels" / "{00000001-0000-0000-0000-000000000000}";
    }
    // The caller owns what GetSourceModelNames returns: each string is freed with SysFreeString
    // and the array itself with CoTaskMemFree, after the text has been copied. The check is an
    // EXPECT because a function with a return value cannot use ASSERT; with a count of 0 the list
    // is simply empty.
    std::vector<std::wstring> Names(DWORD flags)
    {
        ULONG count = 0;
        BSTR* names = nullptr;
        EXPECT_EQ(m_manager->GetSourceModelNames(nullptr, flags, &count, &names), S_OK);
        std::vector<std::wstring> list;
        for (ULONG i = 0; i < count; ++i) {
            list.emplace_back(names[i]);
            SysFreeString(names[i]);
        }
        CoTaskMemFree(names);
        return list;
    }
    // On failure the test is marked as failed and the GUID stays all zero.
    GUID IdOf(IOvtTCSourceModel* model)
    {
        GUID id{};
        EXPECT_EQ(model->GetID(&id), S_OK);
        return id;
    }

    // Declared before the smart pointers and so destroyed after them, which lets a manager
    // released late still reach its notifier.
    NotifierDouble m_notifier;
    ComPtr<IOvtSourceModelMgr> m_manager;
    ComPtr<IKQGeneric> m_generic;
    KQRunningMode m_mode{};
};

// Throughout these lookups S_FALSE means that the model had to be made and S_OK that it was
// already there, so the first call must give S_FALSE and the repeated one S_OK.
TEST_F(ModelManager, TheFileModelIsCreatedOnceAndFoundAgainInTheFolder)
{
    ComPtr<IOvtTCSourceModel> file;
    ASSERT_EQ(OvtGetFileSourceModel(IID_IOvtTCSourceModel, reinterpret_cast<void**>(file.put()), FALSE), S_FALSE)
        << "created";
    EXPECT_TRUE(fs::exists(ModelsFolder() / "File.StdSrcMdl"));
    double length = 0;
    ASSERT_EQ(file->GetLength(&length), S_OK);
    EXPECT_EQ(length, 172800.0);
    EXPECT_EQ(IdOf(file.get()), OVT_FILE_MODEL_ID);
    ASSERT_EQ(m_notifier.changes.size(), 1u);
    EXPECT_EQ(m_notifier.changes[0].kind, OVT_TAPE_ADDED);
    EXPECT_STREQ(m_notifier.changes[0].name, L"File");
    ComPtr<IOvtTCSourceModel> again;
    ASSERT_EQ(OvtGetFileSourceModel(IID_IOvtTCSourceModel, reinterpret_cast<void**>(again.put()), FALSE), S_OK);
    // The same pointer, not just an equal model: the second lookup is served from the manager's
    // cache.
    EXPECT_EQ(again.get(), file.get());
    ComPtr<IOvtTCSourceModel> stills;
    ASSERT_EQ(OvtGetFileSourceModel(IID_IOvtTCSourceModel, reinterpret_cast<void**>(stills.put()), TRUE), S_FALSE);
    ASSERT_EQ(stills->GetLength(&length), S_OK);
    EXPECT_EQ(length, 3.4028234663852886e38);
    // The test's own references go before the manager is replaced, so that no model of the old
    // manager is kept alive here and the names found below must come from the folder.
    file = nullptr;
    again = nullptr;
    stills = nullptr;

    // A new manager reads the project's folder.
    InstallManager();
    // Compared as sets, so the order in which the manager lists the models does not matter. The
    // lambda keeps the names in one vector because begin and end must come from the same
    // container; two calls to Names would give two.
    EXPECT_EQ((std::set<std::wstring>{L"File", L"FileStills"}), [&] {
        const auto names = Names(OVT_NAMES_NAME | OVT_NAMES_STANDARD);
        return std::set<std::wstring>(names.begin(), names.end());
    }());
    ComPtr<IOvtTCMediaSource> source;
    ASSERT_EQ(
        OvtGetMediaSource(OVT_FILE_MODEL_ID, IID_IOvtTCMediaSource, reinterpret_cast<void**>(source.put()), nullptr),
        S_OK);
    // GUID{0x42} sets only Data1 and leaves the rest zero, an identifier that no model here has.
    // The lookup reports that instead of creating a model, unlike OvtGetFileSourceModel.
    EXPECT_EQ(OvtGetMediaSource(GUID{0x42}, IID_IOvtTCMediaSource, reinterpret_cast<void**>(source.put()), nullptr),
              OVT_E_NOT_CACHED);
}

// Follows one tape model through its whole life. The identifier taken after creation stays valid
// across the rename, so every later step addresses the model by it and not by name.
TEST_F(ModelManager, TapeModelsAreAddedListedRenamedAndDeleted)
{
    ComPtr<IOvtTCSourceModel> tape;
    ASSERT_EQ(m_manager->CreateSourceModel(0, L"Tape 1", 0, TRUE, tape.put()), S_FALSE);
    const GUID id = IdOf(tape.get());
    ASSERT_EQ(m_notifier.changes.size(), 1u);
    EXPECT_EQ(m_notifier.changes[0].modelId, id);
    // S_OK tells that the model was in the cache already, and the unchanged size below that no
    // second notification went out. A model that has to be read from its file gives S_FALSE
    // instead.
    EXPECT_EQ(m_manager->AddSourceModel(nullptr, L"Tape 1.TapeSrcMdl"), S_OK) << "already cached";
    EXPECT_EQ(m_notifier.changes.size(), 1u);
    EXPECT_EQ(Names(OVT_NAMES_NAME | OVT_NAMES_TAPES), std::vector<std::wstring>{L"Tape 1"});
    EXPECT_EQ(
        Names(OVT_NAMES_RELATIVE_PATH | OVT_NAMES_RELATIVE_ID_PATH | OVT_NAMES_TAPES),
        std::vector<std::wstring>{L"system/sourcemodels/{00000001-0000-0000-0000-000000000000}/Tape 1.TapeSrcMdl"})
        << "the path form wins over the identifier path";
    EXPECT_TRUE(Names(OVT_NAMES_NAME | OVT_NAMES_STANDARD).empty());
    ULONG count = 0;
    BSTR* names = nullptr;
    EXPECT_EQ(m_manager->GetSourceModelNames(nullptr, 3, &count, &names), E_INVALIDARG);
    EXPECT_EQ(m_manager->GetSourceModelNames(nullptr, 0x1000, &count, &names), E_INVALIDARG);

    // A dot, a colon, an asterisk and an empty name are all refused. The refusal is S_FALSE, which
    // is a success code, so SUCCEEDED would not notice it.
    for (const wchar_t* bad : {L"a.b", L"a:b", L"", L"x*"})
        EXPECT_EQ(m_manager->RenameSourceModel(nullptr, id, bad), S_FALSE) << platform::ToUtf8(bad);
    // A rename that works also answers S_FALSE here, the same as a refused one. Only the name list
    // and the two files checked below show that it took place.
    EXPECT_EQ(m_manager->RenameSourceModel(nullptr, id, L"Tape 2"), S_FALSE);
    EXPECT_EQ(Names(OVT_NAMES_NAME | OVT_NAMES_TAPES), std::vector<std::wstring>{L"Tape 2"});
    EXPECT_TRUE(fs::exists(ModelsFolder() / "Tape 2.TapeSrcMdl"));
    EXPECT_FALSE(fs::exists(ModelsFolder() / "Tape 1.TapeSrcMdl"));

    ComPtr<IOvtEnumSourceModel> models;
    ASSERT_EQ(m_manager->EnumSourceModels(nullptr, models.put()), S_OK);
    IOvtTCSourceModel* first = nullptr;
    ULONG fetched = 0;
    // Next hands out a counted reference that the caller must release. The second call finds
    // nothing more and gives S_FALSE, so the renamed model is listed once and not under both
    // names.
    ASSERT_EQ(models->Next(1, &first, &fetched), S_OK);
    EXPECT_EQ(IdOf(first), id);
    first->Release();
    EXPECT_EQ(models->Next(1, &first, &fetched), S_FALSE);
    models = nullptr;

    const fs::path backups = ModelsFolder() / "backup";
    fs::create_directories(backups);
    // The backup is made by hand, and its content is no real model, so deletion has to find it by
    // its name, "Tape 2" followed by "_Bak0". The temporary stream closes at the end of the
    // statement, so the file is complete before the delete.
    std::ofstream(backups / "Tape 2_Bak0.TapeSrcMdl") << "x";
    tape = nullptr;
    ASSERT_EQ(m_manager->DeleteSourceModel(nullptr, id), S_OK);
    EXPECT_FALSE(fs::exists(ModelsFolder() / "Tape 2.TapeSrcMdl"));
    EXPECT_FALSE(fs::exists(backups / "Tape 2_Bak0.TapeSrcMdl"));
    // One change from the creation and one from the deletion make 2; the rename in between added
    // none. The deletion carries the current name, "Tape 2".
    ASSERT_EQ(m_notifier.changes.size(), 2u);
    EXPECT_EQ(m_notifier.changes[1].kind, OVT_TAPE_DELETED);
    EXPECT_STREQ(m_notifier.changes[1].name, L"Tape 2");
    EXPECT_EQ(m_manager->GetSourceModel(nullptr, id, tape.put()), OVT_E_NOT_CACHED);
}

TEST_F(ModelManager, StandardModelsCannotBeDeletedOrRenamed)
{
    ComPtr<IOvtTCSourceModel> cache;
    ASSERT_EQ(OvtGetCacheSourceModel(IID_IOvtTCSourceModel, reinterpret_cast<void**>(cache.put())), S_FALSE);
    // Only the cache model was created in this test, yet all three identifiers get the same
    // S_FALSE. The check that follows covers the one that has a file to lose.
    for (const GUID& id : {OVT_FILE_MODEL_ID, OVT_FILESTILLS_MODEL_ID, OVT_CACHE_MODEL_ID})
        EXPECT_EQ(m_manager->DeleteSourceModel(nullptr, id), S_FALSE);
    EXPECT_TRUE(fs::exists(ModelsFolder() / "Cache.StdSrcMdl"));
    EXPECT_EQ(m_manager->RenameSourceModel(nullptr, OVT_CACHE_MODEL_ID, L"Other"), E_NOTIMPL);
    EXPECT_EQ(Names(OVT_NAMES_ID | OVT_NAMES_CACHE),
              std::vector<std::wstring>{L"{55FC360A-4ABB-499E-8949-173E26B24D3B}"});
}

TEST_F(ModelManager, ProjectsAreReadOnDemandAndDroppedWhole)
{
    // A model file on disk that the manager has not read yet.
    {
        // The inner block releases the model before the cache is emptied, so no reference held
        // here can keep it alive.
        ComPtr<IOvtTCSourceModel> made;
        ASSERT_EQ(m_manager->CreateSourceModel(0, L"Reel 9", 0, FALSE, made.put()), S_FALSE);
    }
    // A null name drops all models of the project from the cache but leaves their files, which is
    // why the listing below can find "Reel 9" again.
    ASSERT_EQ(m_manager->RemoveSourceModel(nullptr, nullptr), S_OK);
    // FindSourceModel looks only in the cache, while listing the names reads the folder. The order
    // of these two checks therefore matters: after the listing, the same search succeeds.
    EXPECT_EQ(m_manager->FindSourceModel(nullptr, L"Reel 9", nullptr), S_FALSE) << "never read since";
    EXPECT_EQ(Names(OVT_NAMES_NAME | OVT_NAMES_TAPES), std::vector<std::wstring>{L"Reel 9"}) << "read on demand";
    EXPECT_EQ(m_manager->FindSourceModel(nullptr, L"some/folder/reel 9.TapeSrcMdl", nullptr), S_OK)
        << "by base name, ignoring case";
    EXPECT_EQ(m_manager->RemoveSourceModel(nullptr, L"Reel 8"), S_FALSE);
    EXPECT_EQ(m_manager->RemoveSourceModel(nullptr, L"Reel 9"), S_OK);
    EXPECT_EQ(m_manager->FindSourceModel(nullptr, L"Reel 9", nullptr), S_FALSE);

    // A closing project empties the cache, and the manager keeps listening.
    EXPECT_EQ(m_manager->AddSourceModel(nullptr, L"Reel 9"), S_FALSE);
    VARIANT state;
    VariantInit(&state);
    state.vt = VT_I2;
    state.iVal = 0x20;
    // The first round shows that the notification empties the cache, the second that the manager
    // is still registered after handling one. The AddSourceModel at the end of each round refills
    // the cache, so that the next round has something to drop.
    for (int round = 0; round < 2; ++round) {
        m_notifier.Notify(L"KQAPP_STATE_CHANGE", 1, &state, nullptr);
        EXPECT_EQ(m_manager->FindSourceModel(nullptr, L"Reel 9", nullptr), S_FALSE) << round;
        EXPECT_EQ(m_manager->AddSourceModel(nullptr, L"Reel 9"), S_FALSE) << round;
    }
}

TEST_F(ModelManager, LookupsByIdentifierAndNameAgree)
{
    // The lookups below do not create models, so the file model must exist before they are tried.
    ComPtr<IOvtTCSourceModel> file;
    ASSERT_EQ(OvtGetFileSourceModel(IID_IOvtTCSourceModel, reinterpret_cast<void**>(file.put()), FALSE), S_FALSE);
    GUID id{};
    ASSERT_EQ(OvtGetMediaSourceGuidFromName(L"{1CB3A5AE-34F1-4C7D-9B13-6CDA3D17E61E}", &id, nullptr), S_OK);
    EXPECT_EQ(id, OVT_FILE_MODEL_ID);
    // Only the last part of the path counts; the folder need not be the project's or exist at all.
    ASSERT_EQ(OvtGetMediaSourceGuidFromName(L"/anywhere/File.StdSrcMdl", &id, nullptr), S_OK);
    EXPECT_EQ(id, OVT_FILE_MODEL_ID);
    EXPECT_EQ(OvtGetMediaSourceGuidFromName(L"Nothing", &id, nullptr), OVT_E_NOT_CACHED);
    // id still held the file model's identifier from the lookup before, so a null GUID proves that
    // the failing call clears its output.
    EXPECT_EQ(id, GUID_NULL);
    EXPECT_EQ(OvtGetMediaSourceGuidFromName(L"", &id, nullptr), E_INVALIDARG);

    wchar_t name[64];
    // Text that is not an identifier is copied through unchanged and reported with S_FALSE; S_OK
    // is kept for an identifier that was really translated. No model called "Tape 3" exists here,
    // so none is needed for this.
    EXPECT_EQ(OvtGetMediaSourceNameFromGuid(L"Tape 3.TapeSrcMdl", name, 64, FALSE, nullptr), S_FALSE);
    EXPECT_STREQ(name, L"Tape 3.TapeSrcMdl");
    EXPECT_EQ(OvtGetMediaSourceNameFromGuid(L"{1CB3A5AE-34F1-4C7D-9B13-6CDA3D17E61E}", name, 64, FALSE, nullptr), S_OK);
    EXPECT_STREQ(name, L"File.StdSrcMdl");
    // "File.StdSrcMdl" has 14 characters and needs 15 with its terminator, so a capacity of 14 is
    // one too small. The buffer is then emptied, not filled with a cut-off name.
    EXPECT_EQ(OvtGetMediaSourceNameFromGuid(L"{1CB3A5AE-34F1-4C7D-9B13-6CDA3D17E61E}", name, 14, FALSE, nullptr),
              E_FAIL)
        << "a capacity that leaves no room for the terminator";
    EXPECT_STREQ(name, L"");
    EXPECT_EQ(OvtGetMediaSourceNameFromGuid(L"{00000000-0000-0000-0000-000000000000}", name, 64, FALSE, nullptr),
              E_INVALIDARG);
    wchar_t path[MAX_PATH];
    ASSERT_EQ(OvtGetMediaSourceNameFromGuid(L"{1CB3A5AE-34F1-4C7D-9B13-6CDA3D17E61E}", path, MAX_PATH, TRUE, nullptr),
              S_OK);
    EXPECT_EQ(platform::PosixPathOf(path), platform::FromUtf8((ModelsFolder() / "File.StdSrcMdl").string()));

    OVT_CONSUMER consumer{};
    consumer.sourceName = SysAllocString(L"/media/Unknown Reel.TapeSrcMdl");
    GUID consumerId{};
    // The two lookups treat an unknown source differently: an identifier needs a model and fails
    // without one, while a name can still be taken from the path, here without its "/media/"
    // folder.
    EXPECT_EQ(OvtGetMediaSourceID(&consumer, &consumerId), E_FAIL);
    ASSERT_EQ(OvtGetMediaSourceName(&consumer, name, 64), S_OK);
    EXPECT_STREQ(name, L"Unknown Reel.TapeSrcMdl") << "a name is its own file name";
    SysFreeString(consumer.sourceName);
    consumer.sourceName = SysAllocString(L"File");
    ComPtr<IOvtTCMediaSource> source;
    EXPECT_EQ(OvtGetMediaSource(&consumer, IID_IOvtTCMediaSource, reinterpret_cast<void**>(source.put()), nullptr),
              S_OK);
    SysFreeString(consumer.sourceName);
    EXPECT_TRUE(OvtSourceModelExist(L"file", nullptr));
    EXPECT_FALSE(OvtSourceModelExist(L"Reel 1", nullptr));

    // Another project's missing model is not made in the current one.
    m_manager.get(); // the manager stays the process's
    // The qualified name is needed because the fixture's m_manager, the source-model manager,
    // hides the base class's project manager of the same name.
    tagKQProjectLinkStruct* other = ProjectTest::m_manager.NewLink(platform::FromUtf8((m_folder / "Other").string()));
    ProjectTest::m_manager.others.push_back(other->localFolder);
    other->projectId.Data1 = 2;
    ComPtr<IOvtTCSourceModel> refused;
    EXPECT_EQ(OvtGetSourceModel(other, L"Reel 4", 0, CLSID_OvtTapeSourceModel, IID_IOvtTCSourceModel,
                                reinterpret_cast<void**>(refused.put())),
              E_INVALIDARG);
    EXPECT_FALSE(fs::exists(ModelsFolder() / "Reel 4.TapeSrcMdl"));
    ProjectTest::m_manager.FreeProjectLink(other);
    ComPtr<IOvtTCSourceModel> here;
    // The same request as the refused one except for the project: a null link stands for the
    // current project, where a missing model is created and S_FALSE returned.
    EXPECT_EQ(OvtGetSourceModel(nullptr, L"Reel 4", 0, CLSID_OvtTapeSourceModel, IID_IOvtTCSourceModel,
                                reinterpret_cast<void**>(here.put())),
              S_FALSE);
    EXPECT_TRUE(fs::exists(ModelsFolder() / "Reel 4.TapeSrcMdl"));
}

} // namespace

namespace {

// A clip file of the project naming `source`, with a video and an audio channel over 0 to 10 s.
void WriteClip(const fs::path& file, const wchar_t* source, const CKQVariant* cached = nullptr)
{
    // The two channel names must match those of the tape's spans in the link-clip test, since a
    // clip refers to its media by source and channel name. The link state is written only if
    // `cached` is given; without it the clip looks as if it had never been asked.
    CKQDictionary clip;
    clip.SetProperty(KQCLIPPROP_MEDIA_SOURCE, CKQVariant(source, VT_BSTR));
    clip.SetProperty(KQCLIPPROP_START, CKQVariant(0.0));
    clip.SetProperty(KQCLIPPROP_LENGTH, CKQVariant(10.0));
    clip.SetProperty(KQCLIPPROP_CHANNEL_COUNT, CKQVariant(static_cast<LONG>(2), VT_I4));
    clip.SetProperty(L"KQClipProp-ChannelData-0", CKQVariant(L"Video1", VT_BSTR));
    clip.SetProperty(L"KQClipProp-ChannelData-1", CKQVariant(L"Audio1", VT_BSTR));
    if (cached)
        clip.SetProperty(KQCLIPPROP_LINK_STATE, *cached);
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(platform::FromUtf8(file.string()).c_str(),
                               STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, root.put()),
              S_OK);
    ComPtr<IPropertyStorage> properties;
    ASSERT_EQ(KQGetPropertyStorageForWrite(root.get(), FMTID_KQClipProperties, properties.put()), S_OK);
    ASSERT_EQ(clip.Save(properties.get(), TRUE), S_OK);
    // The property set is committed and released before the root, so that everything is in the
    // root storage when that is committed and the file can then be opened by others.
    properties->Commit(STGC_DEFAULT);
    properties = nullptr;
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
}

LONG CachedState(const fs::path& file)
{
    ComPtr<IStorage> root;
    EXPECT_EQ(KQGetRootStorageForRead(platform::FromUtf8(file.string()).c_str(), root.put()), S_OK);
    ComPtr<IPropertyStorage> properties;
    EXPECT_EQ(KQGetPropertyStorageForRead(root.get(), FMTID_KQClipProperties, properties.put()), S_OK);
    CKQDictionary clip;
    EXPECT_EQ(clip.Load(properties.get()), S_OK);
    CKQVariant value;
    // A missing property and one of another type both give -1. That cannot be confused with a
    // stored 0, which is a remembered answer of "not a link clip".
    if (clip.GetProperty(KQCLIPPROP_LINK_STATE, value) != S_OK || value.GetType() != VT_I4)
        return -1;
    return value.Get().lVal;
}

TEST_F(ModelManager, LinkClipsUseOnlyMediaOffTheHardwareStoragesAndRememberIt)
{
    // A tape whose video lies in files and whose audio lies on a HAL storage.
    ComPtr<IOvtTCSourceModel> tape;
    ASSERT_EQ(m_manager->CreateSourceModel(0, L"Reel 1", 0, TRUE, tape.put()), S_FALSE);
    ComPtr<IOvtTCMediaSource> media;
    ASSERT_EQ(tape->QueryInterface(IID_IOvtTCMediaSource, media.put_void()), S_OK);
    const std::pair<const wchar_t*, OVT_CHANNELTYPE> channels[] = {{L"Video1", OVT_CHANNELTYPE_VIDEO},
                                                                   {L"Audio1", OVT_CHANNELTYPE_AUDIO}};
    for (const auto& [name, type] : channels) {
        ComPtr<IOvtQualityFactor> factor;
        ASSERT_EQ(CfxCreateInstance(CLSID_OvtQualityFactor, nullptr, IID_IOvtQualityFactor, factor.put_void()), S_OK);
        ComPtr<IDispatch> dispatch;
        ASSERT_EQ(factor->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
        const bool video = type == OVT_CHANNELTYPE_VIDEO;
        // The factor's property is what separates the two channels: 0 for the video, so its media
        // is not on a HAL storage, and 1 for the audio.
        ASSERT_EQ(
            OvtAddPropertyInt(dispatch.get(), video ? L"On Video HAL Storage" : L"On Audio HAL Storage", video ? 0 : 1),
            S_OK);
        ASSERT_EQ(media->AddQualityFactor(factor.get()), S_OK);
        // The factor's identifier goes into the span below and ties the data source to that
        // factor, and so to its storage property.
        GUID quality{};
        factor->GetID(&quality);
        OVT_TCDATASOURCE record{};
        record.fileInfoCount = 1;
        // The arrays come from CoTaskMemAlloc because OvtReleaseDataSource disposes of the record
        // at the end of the loop. That memory is not cleared, hence the assignment of an empty
        // structure before single fields are set.
        record.fileInfos = static_cast<OVT_TCDATASOURCE_FILEINFO*>(CoTaskMemAlloc(sizeof(OVT_TCDATASOURCE_FILEINFO)));
        record.fileInfos[0] = OVT_TCDATASOURCE_FILEINFO{};
        record.fileInfos[0].storageType = OVT_DATASTG_NONE;
        record.spanCount = 1;
        record.spans = static_cast<OVT_TCCHANNELSPAN*>(CoTaskMemAlloc(sizeof(OVT_TCCHANNELSPAN)));
        record.spans[0] = OVT_TCCHANNELSPAN{};
        record.spans[0].duration = record.spans[0].suppliedLength = 10;
        record.spans[0].editRate = video ? 25 : 48000;
        record.spans[0].qualityFactorId = quality;
        record.spans[0].channel.type = type;
        std::wcscpy(record.spans[0].channel.name, name);
        ASSERT_EQ(media->AddDataSource(&record), S_OK);
        OvtReleaseDataSource(&record);
    }

    // The third row's clip names this model, and a lookup by name does not create it, so it has to
    // be made first.
    ComPtr<IOvtTCSourceModel> file;
    ASSERT_EQ(OvtGetFileSourceModel(IID_IOvtTCSourceModel, file.put_void(), FALSE), S_FALSE);
    const fs::path clips = m_project / "clips";
    fs::create_directories(clips);
    // Row one asks for video alone, whose property is 0, and gets TRUE with 0x800000 stored. Row
    // two uses the same tape but includes the audio, whose property is 1, and gets FALSE with 0
    // stored. Row three gets FALSE from the file model even without audio. The differing case of
    // the extensions shows that ".CLIP" is accepted like ".Clip".
    const struct {
        const char* file;
        const wchar_t* source;
        BOOL includeAudio;
        BOOL expected;
        LONG cached;
    } rows[] = {
        {"video.Clip", L"Reel 1", FALSE, TRUE, 0x800000},
        {"with audio.CLIP", L"Reel 1", TRUE, FALSE, 0},
        {"file model.Clip", L"File", FALSE, FALSE, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        WriteClip(clips / row.file, row.source);
        // Neither TRUE nor FALSE, so a call that returned S_OK without setting the result would
        // fail the comparison.
        BOOL link = -1;
        ASSERT_EQ(OvtIsALinkClip(platform::FromUtf8((clips / row.file).string()).c_str(), row.includeAudio, &link),
                  S_OK);
        EXPECT_EQ(link, row.expected);
        EXPECT_EQ(CachedState(clips / row.file), row.cached);
    }

    // A cached answer is taken as it stands, without the model.
    const CKQVariant linked(static_cast<LONG>(0x800000), VT_I4);
    // The source does not exist and audio is included, so working the answer out again could not
    // give TRUE; only the stored value can.
    WriteClip(clips / "cached.Clip", L"No Such Reel", &linked);
    BOOL link = FALSE;
    ASSERT_EQ(OvtIsALinkClip(platform::FromUtf8((clips / "cached.Clip").string()).c_str(), TRUE, &link), S_OK);
    EXPECT_TRUE(link);

    // A clip whose model nobody knows: the lookup's failure, nothing written.
    WriteClip(clips / "unknown.Clip", L"No Such Reel");
    EXPECT_EQ(OvtIsALinkClip(platform::FromUtf8((clips / "unknown.Clip").string()).c_str(), TRUE, &link),
              OVT_E_NOT_CACHED);
    EXPECT_EQ(CachedState(clips / "unknown.Clip"), -1);
    EXPECT_EQ(OvtIsALinkClip(L"/x/a.mxf", TRUE, &link), E_UNEXPECTED);
    EXPECT_EQ(OvtIsALinkClip(nullptr, TRUE, &link), E_POINTER);
}

} // namespace

namespace {

// Text in the form of an identifier is looked up and replaced by the model's file name, while
// other text is taken as a path. A well-formed but unknown identifier is an error and does not
// fall back to being a name.
TEST_F(ModelManager, AMonikerOfAMediaSourceIdentifierNamesItsModelFile)
{
    ComPtr<IOvtTCSourceModel> file;
    ASSERT_EQ(OvtGetFileSourceModel(IID_IOvtTCSourceModel, file.put_void(), FALSE), S_FALSE);
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(OvtCreateMonikerFromProjLink(nullptr, L"{1CB3A5AE-34F1-4C7D-9B13-6CDA3D17E61E}", moniker.put()), S_OK);
    ComPtr<IOvtMoniker> ovt;
    ASSERT_EQ(moniker->QueryInterface(IID_IOvtMoniker, ovt.put_void()), S_OK);
    EXPECT_EQ(ovt->IsEqualTo(nullptr, L"File.StdSrcMdl", OVT_MONIKER_SOURCE_MODEL), S_OK);
    EXPECT_EQ(OvtCreateMonikerFromProjLink(nullptr, L"{00000000-0000-0000-0000-000000000042}", moniker.put()),
              OVT_E_NOT_CACHED);
    ASSERT_EQ(OvtCreateMonikerFromProjLink(nullptr, L"clips/a.clp", moniker.put()), S_OK);
    ASSERT_EQ(moniker->QueryInterface(IID_IOvtMoniker, ovt.put_void()), S_OK);
    EXPECT_EQ(ovt->IsEqualTo(nullptr, L"clips/a.clp", OVT_MONIKER_RELATIVE_PATH), S_OK) << "a name stays as given";
}

} // namespace
