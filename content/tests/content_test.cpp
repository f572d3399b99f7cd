// The project document: its default properties, notifications, change flags,
// saving as a compound file and loading, with the upgrade of older documents.
#include "project_test_support.h"

#include "content/content.h"
#include "ui/sample_rate_dialog.h"
#include "video_hal/dve_video_hal_ids.h"

#include <corbel/content.h>
#include <corbel/cpm.h>
#include <corbel/hal.h>
#include <corbel/hal_records.h>
#include <corbel/lut_helpers.h>
#include <corbel/lut_manager.h>
#include <corbel/notifier.h>
#include <corbel/storage_descriptors.h>
#include <corbel/video_formats.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/zmb_console_host.h>
#include <platform/module.h>

#include <tovaline_testing/offscreen_app.h>

#include <QComboBox>
#include <QPushButton>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace dovrik_test;
using platform::ComPtr;

namespace {

// Exercises the project document through its COM interfaces: the defaults it starts with, what a
// change notifies and marks dirty, what a save writes, and how a load upgrades or adapts a
// document. Most load tests write a small compound file by hand, with a chosen version and a few
// properties, load it into a content that holds a fake container, and read the properties back.
// The fixtures build on one that opens a project and registers the properties manager, adding LUT
// plug-ins, a test video HAL or an HD document. Much of this state is process-wide, so the order
// in SetUp and TearDown matters.
const CLSID kFakeContainerClass = {0x5E5E5E5E, 0x1, 0x2, {0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA}};

// A top container that keeps one marker text in its storage; it has no timelines.
class FakeContainer final : public IKQContentContainer, public IPersistStorage, public TimelineShell {
public:
    // The class has three COM bases, each with its own IUnknown, so every answer goes through an
    // explicit cast. IUnknown is always served from the same base, which keeps the object's COM
    // identity a single pointer.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQContentContainer)
            *ppv = static_cast<IKQContentContainer*>(this);
        else if (riid == IID_IPersistStorage || riid == IID_IPersist)
            *ppv = static_cast<IPersistStorage*>(this);
        else if (riid == IID_IKQTLShell)
            *ppv = static_cast<IKQTLShell*>(this);
        else
            return E_NOINTERFACE;
        // Reached on the matching branches only; a refused interface has returned with a null
        // pointer and an unchanged count.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied to a local because the member no longer exists after the delete.
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    // The calls a content makes while it takes, shows or drops a container succeed without doing
    // anything, so results in the tests come from the content itself.
    STDMETHODIMP Attach(BOOL, LONG, IUnknown*) override { return S_OK; }
    STDMETHODIMP Detach() override { return S_OK; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Activate(LONG) override { return S_OK; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP SaveExtra(IStorage*, LONG) override { return S_OK; }
    STDMETHODIMP GetClassID(CLSID* classId) override
    {
        *classId = kFakeContainerClass;
        return S_OK;
    }
    // The container never counts as changed, so a dirty document in these tests is one whose own
    // settings changed.
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP InitNew(IStorage*) override { return S_OK; }
    // Reads the marker back from the storage it is given. A missing stream fails the load with the
    // storage's own error and leaves the marker as it was.
    STDMETHODIMP Load(IStorage* storage) override
    {
        IStream* stream = nullptr;
        // Structured storage opens streams inside a storage with exclusive sharing only, for
        // reading too.
        HRESULT hr = storage->OpenStream(L"Marker", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
        if (FAILED(hr))
            return hr;
        // Zeroed and 64 characters long, which the short markers of these tests fit with their
        // terminator.
        wchar_t text[64] = {};
        CKQStreamHelper(stream).GetUnicodeString(text, 64);
        stream->Release();
        marker = text;
        return S_OK;
    }
    // Writes the marker into a storage that stays the caller's: it is neither committed nor
    // released here. The flag is ignored, so WriteOldDocument can call this directly.
    STDMETHODIMP Save(IStorage* storage, BOOL) override
    {
        IStream* stream = nullptr;
        HRESULT hr =
            storage->CreateStream(L"Marker", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
        if (FAILED(hr))
            return hr;
        CKQStreamHelper(stream).PutUnicodeString(marker.c_str());
        stream->Release();
        return S_OK;
    }
    STDMETHODIMP SaveCompleted(IStorage*) override { return S_OK; }
    STDMETHODIMP HandsOffStorage() override { return S_OK; }

    // The count starts at one for whoever creates the object, and is public so that tests can see
    // who still holds a reference.
    ULONG refs = 1;
    // Differs from the "old" that WriteOldDocument writes, so the text tells which container a
    // storage came from.
    std::wstring marker = L"timeline";
};

// Counts what the notifier sends.
class CountingSink final : public IKqNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKqNotifySink)
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    // Fixed counts: the sink lives on a test's stack and must never be deleted by a release. The
    // test therefore has to unregister it before it goes out of scope.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG, const VARIANT*) override
    {
        // Names are kept in the order they arrive, so a test can check which of two notifications
        // comes first as well as how many there are.
        names.push_back(name);
        return S_OK;
    }
    std::vector<std::wstring> names;
};

VARIANT Long(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT Double(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

// Gives a test an open project and a registered properties manager, the two things a save depends
// on, together with helpers to make, save, load and fake documents.
class Content : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQProjectManager, IID_IKQProjectManager, m_projects.put_void()), S_OK);
        GUID id{};
        // A save fails when no project is open, because the document records the project it
        // belongs to.
        ASSERT_EQ(m_projects->CreateProject(NativeWide(m_tree / "Project").c_str(), &id), S_OK);
        int status = 0;
        ASSERT_EQ(m_projects->OpenProject(NativeWide(m_tree / "Project").c_str(), &status), S_OK);
        // The loads keep the container a test gives, as the program does between sequences.
        ComPtr<IClassFactory> cpmFactory;
        ASSERT_EQ(DllGetClassObject(CLSID_KQCurrentProperties, IID_IClassFactory, cpmFactory.put_void()), S_OK);
        ASSERT_EQ(cpmFactory->CreateInstance(nullptr, IID_IKqCurrentProperties, m_cpm.put_void()), S_OK);
        // Registered as the process's generic object, so that code under test which asks for the
        // properties manager gets the one whose values are set below.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, m_cpm.get()), S_OK);
        VARIANT keep;
        VariantInit(&keep);
        keep.vt = VT_UI1;
        keep.bVal = 1;
        ASSERT_TRUE(SUCCEEDED(m_cpm->SetRuntimeValue(L"Keep Content on new sequence", &keep)));
        // A save needs this value to exist: with an empty variant in its place the save fails, as
        // ASaveThatFailsLeavesTheOldDocument shows.
        VARIANT state = Long(0);
        ASSERT_TRUE(SUCCEEDED(m_cpm->SetRuntimeValue(L"Project Save State", &state)));
    }
    void TearDown() override
    {
        // The fixture drops its own references before the generic objects are terminated, and
        // closes the project while it still holds the manager.
        m_cpm.reset();
        if (m_projects)
            m_projects->CloseProject();
        m_projects.reset();
        KQTermGenericObjects();
        ProjectTest::TearDown();
    }
    // Makes a project content or a master clip, depending on the class. Without a container the
    // content is bare: it can be read and changed but not saved.
    ComPtr<IKQContent> Make(const CLSID& kind, bool withContainer = true)
    {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(kind, IID_IClassFactory, factory.put_void()), S_OK);
        ComPtr<IKQContent> content;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQContent, content.put_void()), S_OK);
        if (withContainer) {
            auto* container = new FakeContainer();
            EXPECT_EQ(content->SetTopContainer(static_cast<IKQContentContainer*>(container)), S_OK);
            // The content holds a reference of its own by now. Giving up the creator's leaves the
            // content as the owner, and the container goes when the content does.
            container->Release();
        }
        return content;
    }
    // The result is returned and not asserted, since several tests want the save to fail.
    HRESULT SaveTo(IKQContent* content, const fs::path& file)
    {
        ComPtr<IPersistFile> persist;
        EXPECT_EQ(content->QueryInterface(IID_IPersistFile, persist.put_void()), S_OK);
        return persist->Save(NativeWide(file).c_str(), TRUE);
    }
    HRESULT LoadFrom(IKQContent* content, const fs::path& file)
    {
        ComPtr<IPersistFile> persist;
        EXPECT_EQ(content->QueryInterface(IID_IPersistFile, persist.put_void()), S_OK);
        return persist->Load(NativeWide(file).c_str(), STGM_READ);
    }
    // Insists on VT_R8 instead of converting, so a factor or size that is stored with another type
    // fails the test.
    static double GetDouble(IKQContent* content, const wchar_t* name)
    {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(content->GetProperty(name, &v), S_OK) << platform::ToUtf8(name);
        EXPECT_EQ(v.vt, VT_R8) << platform::ToUtf8(name);
        return v.dblVal;
    }
    // Converts to VT_I4, so a test does not depend on the integer type a property is stored with.
    // Tests for which the type matters read the variant themselves.
    static LONG GetLong(IKQContent* content, const wchar_t* name)
    {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(content->GetProperty(name, &v), S_OK) << platform::ToUtf8(name);
        VARIANT converted;
        VariantInit(&converted);
        // The conversion goes into a second variant so that the original, which may own a string,
        // can still be cleared.
        VariantChangeType(&converted, &v, 0, VT_I4);
        VariantClear(&v);
        return converted.lVal;
    }

    // A document as an older version wrote it: its version, the given
    // project properties and a container storage.
    void WriteOldDocument(const fs::path& file, ULONG version, CKQDictionary& properties)
    {
        // Streams and inner storages are released before the root is committed, and the root is
        // released last, which closes the file for the load that follows.
        IStorage* storage = nullptr;
        ASSERT_EQ(KQCreateFileForWrite(NativeWide(file).c_str(), CLSID_KQProjectDocument, &storage), S_OK);
        IStream* stream = nullptr;
        ASSERT_EQ(storage->CreateStream(L"Version", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream),
                  S_OK);
        // The version is four characters packed into a number, the first in the highest byte:
        // 0x30313030 holds 0x30, 0x31, 0x30, 0x30, which reads "0100".
        CKQStreamHelper(stream).PutUInt32(version);
        stream->Release();
        IStorage* shell = nullptr;
        ASSERT_EQ(storage->CreateStorage(L"TLShell", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &shell),
                  S_OK);
        // On the stack, unlike the other containers: only Save is called on it, so no release can
        // try to delete it.
        FakeContainer container;
        container.marker = L"old";
        ASSERT_EQ(container.Save(shell, FALSE), S_OK);
        shell->Release();
        // The same property set that a save writes, so a load finds these values where it looks
        // for its own. Whatever is not in the dictionary is missing from the document and left to
        // the load.
        ASSERT_EQ(KQSavePropertySet(storage, FMTID_KQProjectProperties, properties), S_OK);
        ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
        storage->Release();
    }

    ComPtr<IKQProjectManager> m_projects;
    ComPtr<IKqCurrentProperties> m_cpm;
};

// The properties a new project content must have and a master clip must not. A new default belongs
// in this list, in the static_assert that counts it, and in the count of saved properties in
// SaveWritesTheDocumentAndALoadRestoresIt.
const wchar_t* const kDefaultNames[] = {L"Project Video Configuration",
                                        L"Project Frame User Size (X)",
                                        L"Project Frame User Size (Y)",
                                        L"Project Frame World Size (X)",
                                        L"Project Frame World Size (Y)",
                                        L"Project W2U Factor (X)",
                                        L"Project W2U Factor (Y)",
                                        L"Project W2U Offset (X)",
                                        L"Project W2U Offset (Y)",
                                        L"Project Working W2F Factor (X)",
                                        L"Project Working W2F Factor (Y)",
                                        L"Project Working W2F Offset (X)",
                                        L"Project Working W2F Offset (Y)",
                                        L"Project Hardware AspectRatio Numerator",
                                        L"Project Hardware AspectRatio Denominator",
                                        L"Project Hardware Attributes",
                                        L"Project Quarter Resolution HAL setup",
                                        L"Project Quarter Resolution User Selection",
                                        L"Image Format (GUID)",
                                        L"Image Format With Alpha (GUID)",
                                        L"Project Compression Type",
                                        L"Project Quality Matching Mode",
                                        L"Project Compression Ratio",
                                        L"Project Frame Rate",
                                        L"Project Audio Sample Rate",
                                        L"Sample Rate Conversion Quality",
                                        L"Project Audio Mixer Configuration",
                                        L"Project Audio Playback Bit Depth",
                                        L"Project Audio Capture Bit Depth",
                                        L"Project Audio To Mono Tracks",
                                        L"Project Default HD Conversion",
                                        L"Project Default SD Conversion",
                                        L"Project Field Dominance",
                                        L"Project Rendering Type",
                                        L"Project Rendering Precision",
                                        L"Project Bypass Lower Quality Caches",
                                        L"Project Dithering For Caches",
                                        L"Project Rendering Mode",
                                        L"Project Viewer Processing Option",
                                        L"Project Force Rendering Processing Option",
                                        L"KQViewer Fields Display",
                                        L"World to World Conversion Mode",
                                        L"Media Conversion Mode",
                                        L"Media Conversion Mode Locked",
                                        L"Force Overlay Key",
                                        L"Project Default DVE Quality",
                                        L"Sequence Maximum SwRt Effects Stack Depth",
                                        L"Stereoscopic Image Format",
                                        L"RGB LUT"};

TEST_F(Content, AProjectContentStartsWithItsDefaults)
{
    static_assert(std::size(kDefaultNames) == 49);
    // No container, because the last part of the test asks what a bare content answers.
    ComPtr<IKQContent> project = Make(CLSID_KQContent, false);
    for (const wchar_t* name : kDefaultNames)
        EXPECT_EQ(project->QueryProperty(name), S_OK) << platform::ToUtf8(name);
    EXPECT_EQ(GetLong(project.get(), L"Project Video Configuration"), 2);
    EXPECT_DOUBLE_EQ(GetDouble(project.get(), L"Project W2U Factor (Y)"), 0.9);
    EXPECT_EQ(GetLong(project.get(), L"Sequence Maximum SwRt Effects Stack Depth"), -1);
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(project->GetProperty(L"Force Overlay Key", &v), S_OK);
    // The type is checked directly, since a conversion to a number would hide a value that is not
    // a boolean.
    EXPECT_EQ(v.vt, VT_BOOL);
    // Compared with zero, because a true VARIANT_BOOL is -1 and not 1.
    EXPECT_NE(v.boolVal, 0);
    ASSERT_EQ(project->GetProperty(L"RGB LUT", &v), S_OK);
    EXPECT_EQ(std::wstring(v.bstrVal), L"{00000000-0000-0000-0000-000000000000}");
    // The text belongs to the caller. Clearing it also leaves the variant empty for the failing
    // read further down.
    VariantClear(&v);

    ComPtr<IKQContent> clip = Make(CLSID_KQMasterClip, false);
    // S_FALSE means the property does not exist; it is a success code, so a plain SUCCEEDED check
    // could not tell the two answers apart.
    for (const wchar_t* name : kDefaultNames)
        EXPECT_EQ(clip->QueryProperty(name), S_FALSE);
    EXPECT_TRUE(FAILED(clip->GetProperty(L"Project Frame Rate", &v)));
    EXPECT_EQ(v.vt, VT_EMPTY);

    // Service, top container and file questions on a bare content.
    void* out = &v;
    // The pointer starts out non-null, so the null check below shows that a failing question
    // clears it and does not leave an old value behind.
    EXPECT_EQ(project->GetService(IID_IKQContent, IID_IUnknown, &out), E_FAIL);
    EXPECT_EQ(project->GetTopContainer(IID_IUnknown, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    ComPtr<IPersistFile> file;
    ASSERT_EQ(project->QueryInterface(IID_IPersistFile, file.put_void()), S_OK);
    LPOLESTR name = nullptr;
    // A document with no file yet answers S_FALSE and gives a prompt in place of a path. The
    // string is allocated for the caller even then, and has to be freed.
    EXPECT_EQ(file->GetCurFile(&name), S_FALSE);
    EXPECT_EQ(std::wstring(name), L"*");
    CoTaskMemFree(name);
    CLSID classId{};
    EXPECT_EQ(file->GetClassID(&classId), S_OK);
    EXPECT_EQ(classId, CLSID_KQProjectDocument);
}

TEST_F(Content, ChangesNotifyOnceOrTwiceAndUnchangedValuesNotAtAll)
{
    ComPtr<IKQContent> project = Make(CLSID_KQContent, false);
    ComPtr<IUnknown> identity;
    // The scoped name is made from the IUnknown pointer, which COM keeps the same for an object
    // whichever interface one starts from.
    project->QueryInterface(IID_IUnknown, identity.put_void());
    // Copied into a string at once, so that the name stays usable for the register and unregister
    // calls.
    const std::wstring scoped =
        static_cast<const wchar_t*>(KQMakeContentPropertyID(identity.get(), L"Project Frame Rate"));
    CountingSink sink;
    CKQNotifierHelper notifier;
    // The sink listens for two names: the one scoped to this content and the plain one. The number
    // in front of them is their count and has to match, here and in Unregister.
    ASSERT_TRUE(SUCCEEDED(notifier.Register(&sink, nullptr, 2, scoped.c_str(), L"Project Frame Rate")));
    ComPtr<IPersistStorage> persist;
    ASSERT_EQ(project->QueryInterface(IID_IPersistStorage, persist.put_void()), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    // The frame rate of a new content is 9, so this sets the value it already has: no
    // notification, and the content stays clean.
    VARIANT same = Long(9);
    ASSERT_TRUE(SUCCEEDED(project->SetProperty(L"Project Frame Rate", &same)));
    EXPECT_TRUE(sink.names.empty());
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    VARIANT other = Long(10);
    ASSERT_TRUE(SUCCEEDED(project->SetProperty(L"Project Frame Rate", &other)));
    // The content is not active yet, so the plain name stays silent although the sink listens for
    // it.
    EXPECT_EQ(sink.names, std::vector<std::wstring>{scoped});
    EXPECT_EQ(persist->IsDirty(), S_OK);

    sink.names.clear();
    ASSERT_EQ(project->SetActive(TRUE), S_OK);
    VARIANT third = Long(11);
    ASSERT_TRUE(SUCCEEDED(project->SetProperty(L"Project Frame Rate", &third)));
    // An active content sends both names, the scoped one first.
    EXPECT_EQ(sink.names, (std::vector<std::wstring>{scoped, L"Project Frame Rate"}));

    // Bit 0 silences, bit 1 keeps the content clean; flags do not stack.
    EXPECT_EQ(project->SetChangeFlags(0), E_INVALIDARG);
    // With bit 0 set, the next change is stored but not announced.
    ASSERT_EQ(project->SetChangeFlags(1), S_OK);
    // Refused although the value itself is valid, because flags are already set; they have to be
    // cleared first.
    EXPECT_EQ(project->SetChangeFlags(2), E_FAIL);
    sink.names.clear();
    VARIANT fourth = Long(12);
    ASSERT_TRUE(SUCCEEDED(project->SetProperty(L"Project Frame Rate", &fourth)));
    EXPECT_TRUE(sink.names.empty());
    EXPECT_EQ(GetLong(project.get(), L"Project Frame Rate"), 12);
    ASSERT_EQ(project->ClearChangeFlags(), S_OK);
    // There is nothing left to clear, so each successful SetChangeFlags goes with exactly one
    // ClearChangeFlags.
    EXPECT_EQ(project->ClearChangeFlags(), E_FAIL);
    notifier.Unregister(&sink, 2, scoped.c_str(), L"Project Frame Rate");

    // A clone copies the tables and nothing else.
    ComPtr<IKQClone> cloner;
    ASSERT_EQ(project->QueryInterface(IID_IKQClone, cloner.put_void()), S_OK);
    ComPtr<IKQContent> copy;
    ASSERT_EQ(cloner->CreateContent(IID_IKQContent, copy.put_void()), S_OK);
    // The copy carries the changed 12 and not the default 9.
    EXPECT_EQ(GetLong(copy.get(), L"Project Frame Rate"), 12);
    void* top = nullptr;
    EXPECT_EQ(copy->GetTopContainer(IID_IUnknown, &top), E_FAIL);
}

TEST_F(Content, SaveWritesTheDocumentAndALoadRestoresIt)
{
    ComPtr<IKQContent> project = Make(CLSID_KQContent);
    // Differs from the default 9, so a load that took nothing from the file would show.
    VARIANT rate = Long(10);
    ASSERT_TRUE(SUCCEEDED(project->SetProperty(L"Project Frame Rate", &rate)));
    ComPtr<IKQUserProperties> user;
    // User properties go through an interface of their own, and have to survive the save and the
    // load as well.
    ASSERT_EQ(project->QueryInterface(IID_IKQUserProperties, user.put_void()), S_OK);
    VARIANT note = Double(2.5);
    ASSERT_EQ(user->SetUserProperty(L"Colourist Note", &note), S_OK);
    const fs::path file = m_tree / "Sequence.kqs";
    ASSERT_EQ(SaveTo(project.get(), file), S_OK);

    // The version stream holds "0706" least significant byte first.
    IStorage* storage = nullptr;
    ASSERT_EQ(KQGetRootStorageForRead(NativeWide(file).c_str(), &storage), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(storage->OpenStream(L"Version", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream), S_OK);
    BYTE bytes[8] = {};
    ULONG read = 0;
    // Asks for eight bytes and must get four, which shows that the stream holds one 32-bit number
    // and nothing after it.
    stream->Read(bytes, 8, &read);
    stream->Release();
    ASSERT_EQ(read, 4u);
    // The number is 0x30373036, so the lowest byte 0x36 comes first: the bytes read "6070".
    EXPECT_EQ(std::memcmp(bytes, "\x36\x30\x37\x30", 4), 0);
    // A finished document must not carry this stream; finding it here would mean that the save had
    // not completed its last step.
    EXPECT_EQ(storage->OpenStream(L"INCOMPLETE", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream),
              STG_E_FILENOTFOUND);
    STATSTG stat{};
    // STATFLAG_NONAME leaves the name out, so there is no string to free.
    storage->Stat(&stat, STATFLAG_NONAME);
    EXPECT_EQ(stat.clsid, CLSID_KQProjectDocument);
    CKQDictionary saved;
    ASSERT_EQ(KQLoadPropertySet(storage, FMTID_KQProjectProperties, saved), S_OK);
    EXPECT_EQ(saved.GetCount(), 49 + 2); // the defaults, "Project GUID" and "Application Version"
    // Released before the load below opens the same file.
    storage->Release();

    ComPtr<IKQContent> loaded = Make(CLSID_KQContent);
    ASSERT_EQ(LoadFrom(loaded.get(), file), S_OK);
    EXPECT_EQ(GetLong(loaded.get(), L"Project Frame Rate"), 10);
    ComPtr<IKQUserProperties> loadedUser;
    ASSERT_EQ(loaded->QueryInterface(IID_IKQUserProperties, loadedUser.put_void()), S_OK);
    VARIANT back;
    VariantInit(&back);
    ASSERT_EQ(loadedUser->GetUserProperty(L"Colourist Note", &back), S_OK);
    EXPECT_DOUBLE_EQ(back.dblVal, 2.5);
    ComPtr<IPersistStorage> persist;
    ASSERT_EQ(loaded->QueryInterface(IID_IPersistStorage, persist.put_void()), S_OK);
    // The loaded rate is not the default, yet the content is clean: taking values from a file does
    // not count as a change.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    // The interface pointer can be held as a FakeContainer because IKQContentContainer is that
    // class's first base and so shares its address. Reordering the bases would break this.
    ComPtr<FakeContainer> top;
    ASSERT_EQ(loaded->GetTopContainer(IID_IKQContentContainer, top.put_void()), S_OK);
    EXPECT_EQ(top->marker, L"timeline");

    // A master clip writes only its three properties and its own storage class.
    ComPtr<IKQContent> clip = Make(CLSID_KQMasterClip);
    // Set on the clip but left out of its file: the saved set has three entries, and the frame
    // rate is not among them.
    ASSERT_TRUE(SUCCEEDED(clip->SetProperty(L"Project Frame Rate", &rate)));
    const fs::path clipFile = m_tree / "Clip.kqc";
    ASSERT_EQ(SaveTo(clip.get(), clipFile), S_OK);
    ASSERT_EQ(KQGetRootStorageForRead(NativeWide(clipFile).c_str(), &storage), S_OK);
    CKQDictionary clipSaved;
    ASSERT_EQ(KQLoadPropertySet(storage, FMTID_KQProjectProperties, clipSaved), S_OK);
    EXPECT_EQ(clipSaved.GetCount(), 3);
    EXPECT_EQ(clipSaved.QueryProperty(L"Project Frame Rate"), S_FALSE);
    storage->Stat(&stat, STATFLAG_NONAME);
    EXPECT_EQ(stat.clsid, CLSID_KQMasterClipDocument);
    storage->Release();
}

TEST_F(Content, ASaveThatFailsLeavesTheOldDocument)
{
    ComPtr<IKQContent> project = Make(CLSID_KQContent);
    const fs::path file = m_tree / "Kept.kqs";
    ASSERT_EQ(SaveTo(project.get(), file), S_OK);
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without a project the document cannot name its project.
    int status = 0;
    ASSERT_EQ(m_projects->CloseProject(), S_OK);
    VARIANT rate = Long(10);
    // With a changed value in memory, a save that touched the old file would leave bytes that
    // differ from the ones read before.
    ASSERT_TRUE(SUCCEEDED(project->SetProperty(L"Project Frame Rate", &rate)));
    EXPECT_TRUE(FAILED(SaveTo(project.get(), file)));
    std::ifstream again(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), before);
    // A failed save must not leave its unfinished output next to the document either.
    for (const auto& entry : fs::directory_iterator(m_tree))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part"));
    // Without the program's save state the save reports a failure and the old document stays.
    ASSERT_EQ(m_projects->OpenProject(NativeWide(m_tree / "Project").c_str(), &status), S_OK);
    // The project is open again, so the missing save state is the one remaining reason for the
    // next failure.
    VARIANT none;
    VariantInit(&none);
    // An empty variant stands for a value that is not there.
    ASSERT_TRUE(SUCCEEDED(m_cpm->SetRuntimeValue(L"Project Save State", &none)));
    EXPECT_TRUE(FAILED(SaveTo(project.get(), file)));
    std::ifstream third(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(third)), std::istreambuf_iterator<char>()), before);
    // Without a top container there is nothing to save.
    ComPtr<IKQContent> bare = Make(CLSID_KQContent, false);
    EXPECT_EQ(SaveTo(bare.get(), m_tree / "Bare.kqs"), E_UNEXPECTED);
}

TEST_F(Content, OlderDocumentsAreUpgraded)
{
    // "0100", PAL: the raster, the factors, the field dominance and the hardware setup.
    CKQDictionary pal;
    // Two properties are all this document holds; the sizes, factors and attributes checked below
    // have to come from the upgrade steps.
    pal.SetProperty(L"Project Video Configuration", CKQVariant(static_cast<LONG>(4), VT_I4));
    pal.SetProperty(L"Project Audio Sample Rate", CKQVariant(static_cast<LONG>(48000), VT_I4));
    const fs::path old = m_tree / "Pal.kqs";
    WriteOldDocument(old, 0x30313030, pal);
    ComPtr<IKQContent> loaded = Make(CLSID_KQContent);
    ASSERT_EQ(LoadFrom(loaded.get(), old), S_OK);
    EXPECT_DOUBLE_EQ(GetDouble(loaded.get(), L"Project Frame User Size (X)"), 720.0);
    EXPECT_DOUBLE_EQ(GetDouble(loaded.get(), L"Project Frame User Size (Y)"), 576.0);
    for (const wchar_t* name : {L"Project W2U Factor (Y)", L"Project Working W2F Factor (Y)"}) {
        const double factor = GetDouble(loaded.get(), name);
        std::uint64_t bits = 0;
        // The bits are compared exactly, since EXPECT_DOUBLE_EQ would let neighbouring values
        // pass. 0x3FF1111111111111 is 1 + 1/15, or 1.0666..., the double nearest to 576 / 540.
        std::memcpy(&bits, &factor, 8);
        EXPECT_EQ(bits, 0x3FF1111111111111u) << platform::ToUtf8(name);
    }
    EXPECT_EQ(GetLong(loaded.get(), L"Project Field Dominance"), 1);
    EXPECT_EQ(GetLong(loaded.get(), L"Project Hardware Attributes"), 0x200000);
    EXPECT_EQ(GetLong(loaded.get(), L"Project Hardware AspectRatio Numerator"), 4);
    EXPECT_EQ(loaded->QueryProperty(L"Project Hardware Frame Setup"), S_FALSE); // dropped again by "0600"
    EXPECT_EQ(GetLong(loaded.get(), L"Project Quarter Resolution HAL setup"), 256);
    VARIANT locked;
    VariantInit(&locked);
    ASSERT_EQ(loaded->GetProperty(L"Media Conversion Mode Locked", &locked), S_OK);
    // The upgrade has to add this property as a real boolean, so type and value are checked apart.
    EXPECT_EQ(locked.vt, VT_BOOL);
    EXPECT_EQ(locked.boolVal, 0);

    // "0103" with a world height of 405.9: 16:9; attribute bit 0x800 takes the top bits.
    CKQDictionary wide;
    wide.SetProperty(L"Project Video Configuration", CKQVariant(static_cast<LONG>(2), VT_I4));
    wide.SetProperty(L"Project Frame World Size (Y)", CKQVariant(405.9));
    // 0x801 is bit 0x800 together with bit 0x1. Neither is left in the 0x100000 expected at the
    // end.
    wide.SetProperty(L"Project Hardware Attributes", CKQVariant(static_cast<LONG>(0x801), VT_I4));
    wide.SetProperty(L"Project Audio Sample Rate", CKQVariant(static_cast<LONG>(48000), VT_I4));
    WriteOldDocument(m_tree / "Wide.kqs", 0x30313033, wide);
    ComPtr<IKQContent> widened = Make(CLSID_KQContent);
    ASSERT_EQ(LoadFrom(widened.get(), m_tree / "Wide.kqs"), S_OK);
    EXPECT_EQ(GetLong(widened.get(), L"Project Hardware AspectRatio Numerator"), 16);
    EXPECT_EQ(GetLong(widened.get(), L"Project Hardware AspectRatio Denominator"), 9);
    // Step "0104" sets the NTSC attributes, which step 14 then leaves alone.
    EXPECT_EQ(GetLong(widened.get(), L"Project Hardware Attributes"), 0x100000);
}

TEST_F(Content, AnActiveProjectRenumbersOlderCompressionsAndWorksInTenBitRgbForRgbPackedOnes)
{
    // Each row is stored as a current-version document with ratio 4.0 and precision 0, so what
    // changes is due to the compression and not to a version upgrade. Type 2005 appears twice: an
    // active content turns it into 2023 and becomes dirty, while an inactive one keeps it and
    // stays clean. Type 2588 becomes type 1 at ratio 1.0, with precision 1.
    const struct {
        const char* name;
        LONG stored;
        bool active;
        LONG type;
        double ratio;
        bool rgb;
        bool dirty;
    } cases[] = {
        {"an RGB-packed type", 2588, true, 1, 1.0, true, true},
        {"an older type", 2005, true, 2023, 4.0, false, true},
        {"an older type of an inactive content", 2005, false, 2005, 4.0, false, false},
        {"a current type", 2023, true, 2023, 4.0, false, false},
    };
    for (const auto& c : cases) {
        CKQDictionary stored;
        stored.SetProperty(L"Project Compression Type", CKQVariant(c.stored, VT_I4));
        stored.SetProperty(L"Project Compression Ratio", CKQVariant(4.0));
        stored.SetProperty(L"Project Rendering Precision", CKQVariant(static_cast<LONG>(0), VT_I4));
        stored.SetProperty(L"Project Audio Sample Rate", CKQVariant(static_cast<LONG>(48000), VT_I4));
        const fs::path file = m_tree / "Compressed.kqs";
        // The cases write over the same file in turn; the content that loaded it goes at the end
        // of each round.
        WriteOldDocument(file, dovrik::kContentVersion, stored);
        ComPtr<IKQContent> content = Make(CLSID_KQContent);
        // Set before the load, because the load itself decides by it whether to renumber.
        ASSERT_EQ(content->SetActive(c.active ? TRUE : FALSE), S_OK);
        ASSERT_EQ(LoadFrom(content.get(), file), S_OK) << c.name;
        EXPECT_EQ(GetLong(content.get(), L"Project Compression Type"), c.type) << c.name;
        EXPECT_DOUBLE_EQ(GetDouble(content.get(), L"Project Compression Ratio"), c.ratio) << c.name;
        EXPECT_EQ(GetLong(content.get(), L"Project Rendering Precision"), c.rgb ? 1 : 0) << c.name;
        VARIANT image;
        VariantInit(&image);
        ASSERT_EQ(content->GetProperty(L"Image Format (GUID)", &image), S_OK);
        GUID id{};
        // The property holds the GUID as text. Parsing it makes the comparison independent of how
        // the text is written.
        CLSIDFromString(image.bstrVal, &id);
        VariantClear(&image);
        // Checks both directions: the packed type must get the ten-bit RGB format, and the other
        // rows must not have it.
        EXPECT_EQ(id == MFIF_RGB_10LE, c.rgb) << c.name;
        ComPtr<IPersistStorage> persist;
        ASSERT_EQ(content->QueryInterface(IID_IPersistStorage, persist.put_void()), S_OK);
        EXPECT_EQ(persist->IsDirty() == S_OK, c.dirty) << c.name;
    }
}

// The LUT manager's plug-ins are loaded, so that the LUT manager can be had.
class ContentWithLuts : public Content {
protected:
    void SetUp() override
    {
        // The host takes lists of writable C strings that end in a null pointer, hence a local
        // string whose own buffer is passed.
        std::string folder = std::string(TOVALINE_BIN_DIR) + "/QVT2_Plug-Ins";
        char* folders[] = {folder.data(), nullptr};
        char* none[] = {nullptr};
        // The host comes before the base fixture and goes after it, so the generic objects, the
        // LUT manager among them, are terminated while the plug-ins are still loaded.
        ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, none), ZMB_OK);
        Content::SetUp();
    }
    void TearDown() override
    {
        Content::TearDown();
        CKSZMBConsoleHost::DeleteInstance();
    }
};

TEST_F(ContentWithLuts, AnRgbPackedProjectTakesTheDefaultLutOfItsRaster)
{
    // An RGB-packed type with a full PAL raster: the configuration, size and attributes are
    // stored, because the default LUT is chosen by them.
    CKQDictionary stored;
    stored.SetProperty(L"Project Compression Type", CKQVariant(static_cast<LONG>(2588), VT_I4));
    stored.SetProperty(L"Project Video Configuration", CKQVariant(static_cast<LONG>(4), VT_I4));
    stored.SetProperty(L"Project Frame User Size (X)", CKQVariant(720.0));
    stored.SetProperty(L"Project Frame User Size (Y)", CKQVariant(576.0));
    stored.SetProperty(L"Project Hardware Attributes", CKQVariant(static_cast<LONG>(0x200000), VT_I4));
    stored.SetProperty(L"Project Audio Sample Rate", CKQVariant(static_cast<LONG>(48000), VT_I4));
    const fs::path file = m_tree / "Rgb.kqs";
    WriteOldDocument(file, dovrik::kContentVersion, stored);
    ComPtr<IKQContent> content = Make(CLSID_KQContent);
    ASSERT_EQ(content->SetActive(TRUE), S_OK);
    ASSERT_EQ(LoadFrom(content.get(), file), S_OK);
    // Built from the raster the document stores, 720 x 576 in configuration 4, but with the
    // ten-bit RGB format that the load gives such a project and the file does not mention.
    const GUID expected = KQGetDefaultRGBALUTId(MFIF_RGB_10LE, 720, 576, static_cast<KQVideoConfig>(4), 1);
    // The document records the LUT it gave the LUT manager.
    ComPtr<IKQLUTManager> luts;
    // Shows that the LUT manager is available at all; without it the test would say nothing about
    // the LUT the document records.
    ASSERT_EQ(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, luts.put_void()), S_OK);
    VARIANT text;
    VariantInit(&text);
    ASSERT_EQ(content->GetProperty(L"RGB LUT", &text), S_OK);
    GUID id{};
    ASSERT_EQ(CLSIDFromString(text.bstrVal, &id), S_OK);
    VariantClear(&text);
    EXPECT_EQ(id, expected);
}

// The registry's active video HAL is the test's, whose DVE filters each test sets.
class ContentWithVideoHal : public Content {
protected:
    void SetUp() override
    {
        Content::SetUp();
        // The test HAL is a shared library, and its filter list is set through an exported
        // function that has to be looked up by name.
        HMODULE module = LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libdovrik_test_video_hal.so").c_str());
        ASSERT_NE(module, nullptr);
        m_setFilters = platform::ProcAs<DveVideoHalSetFiltersFn>(module, "DveVideoHalSetFilters");
        ASSERT_NE(m_setFilters, nullptr);
        HKEY key = KQRegisterVideoHAL(L"Test", &CLSID_DovrikTestVideoHal, module, 1);
        ASSERT_NE(key, nullptr);
        // The key is returned open. The registration does not need it, so it is closed at once.
        RegCloseKey(key);
        // The active HAL's key is cached for the whole process. Without emptying the cache, a
        // lookup made earlier could still answer with another HAL; TearDown empties it again for
        // the tests that follow.
        KQHWEmptyActiveHalKeyCache();
    }
    void TearDown() override
    {
        // The function is missing if SetUp stopped early. The reset also keeps the HAL from
        // holding on to a filter list whose test is over.
        if (m_setFilters)
            m_setFilters(nullptr, 0, FALSE);
        KQHWEmptyActiveHalKeyCache();
        Content::TearDown();
    }
    DveVideoHalSetFiltersFn m_setFilters = nullptr;
};

TEST_F(ContentWithVideoHal, OlderDocumentsTakeTheirDefaultDveQualityFromTheVideoHardware)
{
    // Every document stores quality 5. Version 0x30363031, "0601", has it replaced: 9 if one of
    // the filters has a third field of 0, wherever it stands in the list, and otherwise 8. Version
    // 0x30363032, "0602", keeps its 5 although such a filter is there.
    const struct {
        const char* name;
        ULONG version;
        bool offered;
        std::vector<DWORD> thirdFields;
        LONG expected;
    } cases[] = {
        {"a filter with 0", 0x30363031, true, {3, 0, 5}, 9},
        {"no filter with 0", 0x30363031, true, {3, 5}, 8},
        {"no filters at all", 0x30363031, true, {}, 8},
        {"filters that cannot be listed", 0x30363031, false, {}, 8},
        {"a document that has its quality", 0x30363032, true, {0}, 5},
    };
    for (const auto& c : cases) {
        // Declared inside the round and alive until its end, so the list handed to the HAL is
        // still there while the document loads.
        std::vector<tagKQHwDVEFilter> filters;
        for (const DWORD third : c.thirdFields)
            filters.push_back({sizeof(tagKQHwDVEFilter), 1, third});
        // The last argument separates hardware that has no filters from hardware that cannot list
        // them; both have a count of 0 here, and both must give 8.
        m_setFilters(filters.data(), static_cast<ULONG>(filters.size()), c.offered ? TRUE : FALSE);
        CKQDictionary stored;
        stored.SetProperty(L"Project Default DVE Quality", CKQVariant(static_cast<LONG>(5), VT_I4));
        stored.SetProperty(L"Project Audio Sample Rate", CKQVariant(static_cast<LONG>(48000), VT_I4));
        const fs::path file = m_tree / "Dve.kqs";
        WriteOldDocument(file, c.version, stored);
        ComPtr<IKQContent> loaded = Make(CLSID_KQContent);
        ASSERT_EQ(LoadFrom(loaded.get(), file), S_OK) << c.name;
        EXPECT_EQ(GetLong(loaded.get(), L"Project Default DVE Quality"), c.expected) << c.name;
    }
}

// A current-version HD document whose working raster is half its world.
class ContentWithVideoFormats : public ContentWithVideoHal {
protected:
    void SetUp() override
    {
        ContentWithVideoHal::SetUp();
        HMODULE module = LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libdovrik_test_video_hal.so").c_str());
        ASSERT_NE(module, nullptr);
        m_setFormats = platform::ProcAs<DveVideoHalSetFormatsFn>(module, "DveVideoHalSetFormats");
        ASSERT_NE(m_setFormats, nullptr);
        // Starts with no formats, so that the format read below comes from the document and not
        // from a list that an earlier test left behind.
        m_setFormats(nullptr, 0, nullptr, 0, nullptr);
        CKQDictionary hd;
        hd.SetProperty(L"Project Video Configuration", CKQVariant(static_cast<LONG>(64), VT_I4));
        // The world is 1920 x 1080 and both factors are 0.5, so the working raster is 960 x 540.
        hd.SetProperty(L"Project Frame World Size (X)", CKQVariant(1920.0));
        hd.SetProperty(L"Project Frame World Size (Y)", CKQVariant(1080.0));
        hd.SetProperty(L"Project Working W2F Factor (X)", CKQVariant(0.5));
        hd.SetProperty(L"Project Working W2F Factor (Y)", CKQVariant(0.5));
        hd.SetProperty(L"Project Hardware Attributes", CKQVariant(static_cast<LONG>(0x300000), VT_I4));
        hd.SetProperty(L"Project Audio Sample Rate", CKQVariant(static_cast<LONG>(48000), VT_I4));
        m_file = m_tree / "Hd.kqs";
        WriteOldDocument(m_file, dovrik::kContentVersion, hd);
        // The document's own format, as the process sees it once the document is its content.
        ComPtr<IKQContent> probe = Make(CLSID_KQContent);
        // Loaded before it becomes the process's content, so the load does not fit it to the
        // hardware and its stored settings survive.
        ASSERT_EQ(LoadFrom(probe.get(), m_file), S_OK);
        ASSERT_EQ(KQContentSetContent(probe.get()), S_OK);
        // The structure is versioned: the caller states its size and version before the call fills
        // in the rest.
        m_format.dwSize = sizeof m_format;
        m_format.dwVersion = 3;
        ASSERT_EQ(KQContentGetCurrentVideoFormat(&m_format), S_OK);
        // The probe is a local; the process lets go of it here, and the tests start with no
        // content set.
        KQContentSetContent(nullptr);
        // 1920 x 0.5. A different width would mean that the format did not come from the
        // document's working raster.
        ASSERT_EQ(m_format.dwWidth, 960u);
    }
    void TearDown() override
    {
        KQContentSetContent(nullptr);
        if (m_setFormats)
            m_setFormats(nullptr, 0, nullptr, 0, nullptr);
        ContentWithVideoHal::TearDown();
    }
    // Copies the document's own format, so that configuration and image formats match it and a
    // test varies just the raster and the attributes.
    tagKQHwVideoFormat At(DWORD width, DWORD height, DWORD attributes) const
    {
        tagKQHwVideoFormat f = m_format;
        f.dwWidth = width;
        f.dwHeight = height;
        f.dwAttributes = attributes;
        return f;
    }
    // Loads the document as the process's active content.
    ComPtr<IKQContent> LoadCurrent()
    {
        ComPtr<IKQContent> content = Make(CLSID_KQContent);
        EXPECT_EQ(content->SetActive(TRUE), S_OK);
        // The content is active and the process's own before the load. One that is merely active
        // keeps its stored factors, as the test for a missing raster shows.
        EXPECT_EQ(KQContentSetContent(content.get()), S_OK);
        EXPECT_EQ(LoadFrom(content.get(), m_file), S_OK);
        return content;
    }
    static bool Dirty(IKQContent* content)
    {
        ComPtr<IPersistStorage> persist;
        EXPECT_EQ(content->QueryInterface(IID_IPersistStorage, persist.put_void()), S_OK);
        return persist->IsDirty() == S_OK;
    }
    static GUID GuidOf(IKQContent* content, const wchar_t* name)
    {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(content->GetProperty(name, &v), S_OK);
        GUID id{};
        if (v.vt == VT_BSTR)
            CLSIDFromString(v.bstrVal, &id);
        VariantClear(&v);
        return id;
    }
    DveVideoHalSetFormatsFn m_setFormats = nullptr;
    // The template that At copies; it is filled once in SetUp and not changed afterwards.
    tagKQHwVideoFormat m_format{};
    fs::path m_file;
};

TEST_F(ContentWithVideoFormats, AWorkingResolutionTheHardwareHasKeepsItsFactorsAndTakesTheHardwareAttributes)
{
    // The document's 960 x 540 is in both lists with different attributes. The project must end
    // with 0x300123, which is in the list of formats, and not with the 0x300000 of the working
    // resolutions.
    const tagKQHwVideoFormat formats[] = {At(1920, 1080, 0x300001), At(960, 540, 0x300123)};
    const tagKQHwVideoFormat working[] = {At(1920, 1080, 0x300000), At(960, 540, 0x300000)};
    m_setFormats(formats, 2, working, 2, nullptr);
    ComPtr<IKQContent> content = LoadCurrent();
    EXPECT_DOUBLE_EQ(GetDouble(content.get(), L"Project Working W2F Factor (X)"), 0.5);
    EXPECT_DOUBLE_EQ(GetDouble(content.get(), L"Project Working W2F Factor (Y)"), 0.5);
    EXPECT_EQ(GetLong(content.get(), L"Project Video Configuration"), 64);
    EXPECT_EQ(GetLong(content.get(), L"Project Hardware Attributes"), 0x300123);
    EXPECT_EQ(GuidOf(content.get(), L"Image Format (GUID)"), m_format.idImageFormat);
    // The attributes differ from the stored 0x300000 by now, yet the document is not marked as
    // changed by that alone.
    EXPECT_FALSE(Dirty(content.get()));
}

TEST_F(ContentWithVideoFormats, ARasterTheHardwareLacksTakesItsClosestWorkingResolution)
{
    // Nothing here is 960 x 540. The project moves to 1920 x 1080, so each factor becomes 1.0 and
    // the attributes become 0x300001; with 1280 x 720 the factors would have been about 0.667.
    const tagKQHwVideoFormat formats[] = {At(1920, 1080, 0x300001), At(1280, 720, 0x300045)};
    const tagKQHwVideoFormat working[] = {At(1920, 1080, 0x300000), At(1280, 720, 0x300000)};
    m_setFormats(formats, 2, working, 2, nullptr);
    ComPtr<IKQContent> content = LoadCurrent();
    // The largest working resolution of the raster: 1920 x 1080.
    EXPECT_DOUBLE_EQ(GetDouble(content.get(), L"Project Working W2F Factor (X)"), 1.0);
    EXPECT_DOUBLE_EQ(GetDouble(content.get(), L"Project Working W2F Factor (Y)"), 1.0);
    EXPECT_EQ(GetLong(content.get(), L"Project Hardware Attributes"), 0x300001);
    EXPECT_TRUE(Dirty(content.get()));

    // A content that is not the process's keeps its own settings.
    ComPtr<IKQContent> other = Make(CLSID_KQContent);
    // Active as well, but the process still has the first content set, so this load leaves the
    // factors at 0.5.
    ASSERT_EQ(other->SetActive(TRUE), S_OK);
    ASSERT_EQ(LoadFrom(other.get(), m_file), S_OK);
    EXPECT_DOUBLE_EQ(GetDouble(other.get(), L"Project Working W2F Factor (X)"), 0.5);
    EXPECT_FALSE(Dirty(other.get()));
}

TEST_F(ContentWithVideoFormats, ACompressionIsKeptOnlyWhereTheHardwareReadsItInRealTime)
{
    // The fixture's HD document with a compression added. It is written over the same file,
    // because LoadCurrent always loads that one.
    CKQDictionary compressed;
    compressed.SetProperty(L"Project Video Configuration", CKQVariant(static_cast<LONG>(64), VT_I4));
    compressed.SetProperty(L"Project Frame World Size (X)", CKQVariant(1920.0));
    compressed.SetProperty(L"Project Frame World Size (Y)", CKQVariant(1080.0));
    compressed.SetProperty(L"Project Working W2F Factor (X)", CKQVariant(0.5));
    compressed.SetProperty(L"Project Working W2F Factor (Y)", CKQVariant(0.5));
    compressed.SetProperty(L"Project Hardware Attributes", CKQVariant(static_cast<LONG>(0x300000), VT_I4));
    compressed.SetProperty(L"Project Audio Sample Rate", CKQVariant(static_cast<LONG>(48000), VT_I4));
    compressed.SetProperty(L"Project Compression Type", CKQVariant(static_cast<LONG>(2023), VT_I4));
    compressed.SetProperty(L"Project Compression Ratio", CKQVariant(4.0));
    WriteOldDocument(m_file, dovrik::kContentVersion, compressed);
    // The working raster is offered in both parts, so the raster stays as it is and the
    // compression is the one thing left to decide.
    const tagKQHwVideoFormat formats[] = {At(960, 540, 0x300123)};
    const tagKQHwVideoFormat working[] = {At(960, 540, 0x300000)};

    // Hardware that plays that compression of the image format.
    tagKQHwVideoStorageFormat playing{};
    // Matches the document in all that counts here: the 960 x 540 format, type 2023 and ratio 4.0.
    playing.dwSize = sizeof playing;
    playing.format = formats[0];
    playing.vcid = 2023;
    playing.dRatio = 4.0;
    m_setFormats(formats, 1, working, 1, &playing);
    ComPtr<IKQContent> kept = LoadCurrent();
    EXPECT_EQ(GetLong(kept.get(), L"Project Compression Type"), 2023);
    EXPECT_DOUBLE_EQ(GetDouble(kept.get(), L"Project Compression Ratio"), 4.0);
    EXPECT_FALSE(Dirty(kept.get()));

    // Hardware that does not: the project works uncompressed and says so.
    m_setFormats(formats, 1, working, 1, nullptr);
    // The same file and the same raster as before; without a storage format to play, the type
    // falls to 1 and the ratio to 1.0, and the document is dirty.
    ComPtr<IKQContent> converted = LoadCurrent();
    EXPECT_EQ(GetLong(converted.get(), L"Project Compression Type"), 1);
    EXPECT_DOUBLE_EQ(GetDouble(converted.get(), L"Project Compression Ratio"), 1.0);
    EXPECT_TRUE(Dirty(converted.get()));
}

TEST_F(ContentWithVideoFormats, HardwareWithOnlyAFilmResolutionMakesTheProjectAFilmProject)
{
    tagKQHwVideoFormat film = At(2048, 1556, 0x800007);
    // The copied format would still be of configuration 64; with 8 the hardware offers nothing of
    // the project's own configuration.
    film.videoConfig = 8;
    m_setFormats(&film, 1, &film, 1, nullptr);
    ComPtr<IKQContent> content = LoadCurrent();
    EXPECT_EQ(GetLong(content.get(), L"Project Video Configuration"), 8);
    EXPECT_DOUBLE_EQ(GetDouble(content.get(), L"Project Frame User Size (X)"), 2048.0);
    EXPECT_DOUBLE_EQ(GetDouble(content.get(), L"Project Frame User Size (Y)"), 1556.0);
    // The factors are taken against the world size of the document, which stays 1920 x 1080: 2048
    // / 1920 is about 1.067 and 1556 / 1080 about 1.441, so they may exceed 1.
    EXPECT_DOUBLE_EQ(GetDouble(content.get(), L"Project Working W2F Factor (X)"), 2048.0 / 1920.0);
    EXPECT_DOUBLE_EQ(GetDouble(content.get(), L"Project Working W2F Factor (Y)"), 1556.0 / 1080.0);
    EXPECT_EQ(GuidOf(content.get(), L"Image Format (GUID)"), m_format.idImageFormat);
    EXPECT_EQ(GuidOf(content.get(), L"Image Format With Alpha (GUID)"), m_format.idImageFormatAlpha);
    EXPECT_EQ(GetLong(content.get(), L"Project Hardware Attributes"), 0x800007);
}

TEST_F(ContentWithVideoFormats, AFormatTheHardwareCannotShowBecomesACustomRaster)
{
    // The hardware has working resolutions of another configuration only.
    tagKQHwVideoFormat pal = At(720, 576, 0x200000);
    // The difference to the film case is the configuration: with 4 the project does not move to
    // the hardware's raster but leaves the standard configurations altogether.
    pal.videoConfig = 4;
    m_setFormats(&pal, 1, &pal, 1, nullptr);
    ComPtr<IKQContent> content = LoadCurrent();
    EXPECT_EQ(GetLong(content.get(), L"Project Video Configuration"), 1);
    // The custom raster keeps the working size the document had, 1920 x 0.5 by 1080 x 0.5, and not
    // its full world size.
    EXPECT_DOUBLE_EQ(GetDouble(content.get(), L"Project Frame User Size (X)"), 960.0);
    EXPECT_DOUBLE_EQ(GetDouble(content.get(), L"Project Frame User Size (Y)"), 540.0);
    EXPECT_EQ(GuidOf(content.get(), L"Image Format (GUID)"), MFIF_RGBA_RAW_32);
    EXPECT_EQ(GuidOf(content.get(), L"Image Format With Alpha (GUID)"), MFIF_RGBA_RAW_32);
    EXPECT_EQ(GetLong(content.get(), L"Project Hardware Attributes"), 0);
    EXPECT_TRUE(Dirty(content.get()));

    // The document's own working raster, so this time the hardware can show it.
    const tagKQHwVideoFormat none[] = {At(960, 540, 0x300000)};
    m_setFormats(none, 1, none, 1, nullptr);
    ComPtr<IKQContent> inactive = Make(CLSID_KQContent);
    // Takes the place of the first content as the process's own; it has not been made active.
    ASSERT_EQ(KQContentSetContent(inactive.get()), S_OK);
    ASSERT_EQ(LoadFrom(inactive.get(), m_file), S_OK);
    // An inactive content that the hardware can show keeps its raster.
    EXPECT_EQ(GetLong(inactive.get(), L"Project Video Configuration"), 64);
}

TEST_F(Content, NewerOrBrokenDocumentsAreRefused)
{
    CKQDictionary none;
    none.SetProperty(L"Project Frame Rate", CKQVariant(static_cast<LONG>(10), VT_I4));
    // 0x30373037 reads "0707", one step past the "0706" that a save writes.
    WriteOldDocument(m_tree / "Newer.kqs", 0x30373037, none);
    ComPtr<IKQContent> content = Make(CLSID_KQContent);
    EXPECT_EQ(LoadFrom(content.get(), m_tree / "Newer.kqs"), dovrik::KQ_E_CONTENT_TOO_NEW);
    // The file holds 10 and a new content 9, so the version has to be checked before any property
    // is taken over.
    EXPECT_EQ(GetLong(content.get(), L"Project Frame Rate"), 9); // nothing was taken

    // A document without its "Version" stream.
    IStorage* storage = nullptr;
    ASSERT_EQ(KQCreateFileForWrite(NativeWide(m_tree / "NoVersion.kqs").c_str(), CLSID_KQProjectDocument, &storage), S_OK);
    // An empty but valid compound file: the load gets as far as looking for the version and passes
    // on the storage's own error.
    storage->Commit(STGC_DEFAULT);
    storage->Release();
    EXPECT_EQ(LoadFrom(content.get(), m_tree / "NoVersion.kqs"), STG_E_FILENOTFOUND);
    // A file that is no compound file at all.
    std::ofstream(m_tree / "Text.kqs") << "not a document";
    // Any failure will do, since the error depends on how the storage layer rejects the file.
    EXPECT_TRUE(FAILED(LoadFrom(content.get(), m_tree / "Text.kqs")));
}

TEST_F(Content, ARateTheAudioHardwareLacksFallsBackWithoutAUser)
{
    // The document asks for 44.1 kHz, which this hardware lacks. No interactive mode is set, so
    // the load has to settle on 48000 without a dialog.
    FakeAudioControl::Install(0x40000); // 48 kHz only
    CKQDictionary cd;
    cd.SetProperty(L"Project Audio Sample Rate", CKQVariant(static_cast<LONG>(44100), VT_I4));
    WriteOldDocument(m_tree / "Cd.kqs", dovrik::kContentVersion, cd);
    ComPtr<IKQContent> content = Make(CLSID_KQContent);
    ASSERT_EQ(LoadFrom(content.get(), m_tree / "Cd.kqs"), S_OK);
    EXPECT_EQ(GetLong(content.get(), L"Project Audio Sample Rate"), 48000);
}

TEST_F(Content, ARateTheAudioHardwareLacksIsAskedForWithAUser)
{
    FakeAudioControl::Install(0x20000 | 0x40000); // 44.1 and 48 kHz
    CKQDictionary odd;
    odd.SetProperty(L"Project Audio Sample Rate", CKQVariant(static_cast<LONG>(32000), VT_I4));
    WriteOldDocument(m_tree / "Odd.kqs", dovrik::kContentVersion, odd);
    // Has to be set before the application object is made, because Qt picks its platform plug-in
    // then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // static and outlast it.
    static int argc = 1;
    static char name[] = "dovrik_tests";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    int shown = 0;
    // Installed before the load: the dialog runs its own modal loop inside LoadFrom, which returns
    // only after this handler has clicked OK.
    tovaline_test::WhenModalShown<dovrik::CAtSrSel>([&shown](dovrik::CAtSrSel& dialog) {
        ++shown;
        // The two rates the hardware has are offered, and not the 32000 of the document; the first
        // entry is 44100.
        EXPECT_EQ(dialog.Rates()->count(), 2);
        dialog.Rates()->setCurrentIndex(0);
        dialog.OkButton()->click();
    });
    ComPtr<IKQContent> content = Make(CLSID_KQContent);
    const HRESULT hr = LoadFrom(content.get(), m_tree / "Odd.kqs");
    // Put back before the result is asserted, so that a failed load does not leave the interactive
    // mode to the tests that follow.
    KQSetRunningMode(KQRUNMODE_NOUI);
    ASSERT_EQ(hr, S_OK);
    // Asked exactly once; a dialog that never came would otherwise go unnoticed.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(GetLong(content.get(), L"Project Audio Sample Rate"), 44100);
}

TEST_F(Content, AProjectDocumentRecordsItsHardwareAndAClipDocumentDoesNot)
{
    ComPtr<IKQContent> project = Make(CLSID_KQContent);
    const fs::path file = m_tree / "Hardware.kqs";
    ASSERT_EQ(SaveTo(project.get(), file), S_OK);
    IStorage* storage = nullptr;
    ASSERT_EQ(KQGetRootStorageForRead(NativeWide(file).c_str(), &storage), S_OK);
    tagKQHwInfo* video = nullptr;
    tagKQHwInfo* audio = nullptr;
    // Both records are allocated for the caller, who frees them with CoTaskMemFree.
    EXPECT_EQ(KQLoadSysConfigInfo(storage, &video, &audio), S_OK);
    EXPECT_NE(video, nullptr);
    EXPECT_NE(audio, nullptr);
    CoTaskMemFree(video);
    CoTaskMemFree(audio);
    storage->Release();

    ComPtr<IKQContent> clip = Make(CLSID_KQMasterClip);
    const fs::path clipFile = m_tree / "Hardware.kqc";
    ASSERT_EQ(SaveTo(clip.get(), clipFile), S_OK);
    // The variable is free for reuse because the project's storage was released above.
    ASSERT_EQ(KQGetRootStorageForRead(NativeWide(clipFile).c_str(), &storage), S_OK);
    IStream* stream = nullptr;
    EXPECT_EQ(storage->OpenStream(L"SysConfig", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream),
              STG_E_FILENOTFOUND);
    storage->Release();
}

// A timeline shell nested in another.
class NestedShell final : public TimelineShell {
public:
    // The parent is borrowed without a reference, so it has to outlive the shell; the test
    // declares its shells from the outermost inwards for that reason.
    explicit NestedShell(IUnknown* parent) : m_parent(parent) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQTLShell)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQTLShell*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // Counts but never deletes, because the shells are locals of the test.
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP GetParent(REFIID riid, void** parent) override
    {
        *parent = nullptr;
        // A shell without a parent answers S_FALSE with a null pointer, which ends a walk up the
        // chain without an error.
        return m_parent ? m_parent->QueryInterface(riid, parent) : S_FALSE;
    }

private:
    IUnknown* m_parent;
    std::atomic<ULONG> m_refs{1};
};

TEST_F(Content, TheMainTimelineViewForgetsOnlyTheTimelinesOfAContentThatGoes)
{
    auto* top = new FakeContainer();
    // The chain is track, sequence, top container; the fourth shell belongs to no container. A
    // content has to climb two levels from the track to recognise it as its own.
    NestedShell sequence(static_cast<IKQTLShell*>(top));
    NestedShell track(static_cast<IKQTLShell*>(&sequence));
    NestedShell elsewhere(nullptr);
    const auto showing = [&](IUnknown* shell) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_UNKNOWN;
        // The pointer goes in without a reference being added, so the variant must not be cleared
        // here: that would release one that was never taken.
        value.punkVal = shell;
        ASSERT_TRUE(SUCCEEDED(m_cpm->SetRuntimeValue(L"KQ Timeline Main", &value)));
    };
    const auto shown = [&]() {
        VARIANT value;
        VariantInit(&value);
        m_cpm->GetAmbientValue(L"KQ Timeline Main", &value);
        // Decided before the clear, which releases the reference that came with the value and
        // empties the variant.
        const bool any = value.vt == VT_UNKNOWN && value.punkVal;
        VariantClear(&value);
        return any;
    };

    // This content has a container of its own from Make, and the shown timeline does not lead up
    // to it.
    ComPtr<IKQContent> other = Make(CLSID_KQContent);
    showing(static_cast<IKQTLShell*>(&elsewhere));
    EXPECT_EQ(other->DestroyContent(), S_OK);
    EXPECT_TRUE(shown()) << "a timeline of another container stays";

    ComPtr<IKQContent> clip = Make(CLSID_KQMasterClip, false);
    // The clip gets the very container that the track is nested in, so the kind of content is the
    // only reason for the view to stay.
    ASSERT_EQ(clip->SetTopContainer(static_cast<IKQContentContainer*>(top)), S_OK);
    showing(static_cast<IKQTLShell*>(&track));
    EXPECT_EQ(clip->DestroyContent(), S_OK);
    EXPECT_TRUE(shown()) << "only a project's own contents touch the main view";

    ComPtr<IKQContent> project = Make(CLSID_KQContent, false);
    // The same container and the same shown track as for the clip, which is still set; now the
    // view is cleared.
    ASSERT_EQ(project->SetTopContainer(static_cast<IKQContentContainer*>(top)), S_OK);
    EXPECT_EQ(project->DestroyContent(), S_OK);
    EXPECT_FALSE(shown()) << "a timeline nested in the content's top container is forgotten";
    top->Release();
    // The shells go with the test; the properties manager lets go of them first.
    showing(nullptr);
}

TEST_F(Content, ANewTopContainerReleasesTheContainersItReplaces)
{
    ComPtr<IKQContent> content = Make(CLSID_KQContent, false);
    auto* top = new FakeContainer();
    auto* current = new FakeContainer();
    ASSERT_EQ(content->SetTopContainer(static_cast<IKQContentContainer*>(top)), S_OK);
    ASSERT_EQ(content->SetCurrentContainer(static_cast<IKQContentContainer*>(current)), S_OK);
    // One reference is the test's and one the content's.
    EXPECT_EQ(top->refs, 2u);
    EXPECT_EQ(current->refs, 2u);
    // A class nobody serves: the old containers are let go all the same.
    const CLSID unknown = {0x0BADC1A5, 0x1, 0x2, {0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA}};
    // Creation fails, but the replaced containers are released before or despite that: both counts
    // drop to the test's own reference.
    EXPECT_TRUE(FAILED(content->CreateTopContainer(unknown, TRUE)));
    EXPECT_EQ(top->refs, 1u);
    EXPECT_EQ(current->refs, 1u);
    void* none = nullptr;
    // The content is left without a top container and does not return to the old one.
    EXPECT_EQ(content->GetTopContainer(IID_IUnknown, &none), E_FAIL);
    EXPECT_EQ(content->SetTopContainer(nullptr), E_POINTER);
    // The test's own references are the last ones, so these calls delete the containers.
    top->Release();
    current->Release();
}

} // namespace
