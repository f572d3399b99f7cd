// Fixture of the project tests: the content module's registry, a system root
// of the test program's own (so that the project list's files never meet
// another program's), a scratch folder for project trees, and helpers that
// write project system files the way older and newer versions did.
#pragma once

#include "content_test_support.h"

#include "project/project_info.h"
#include "project/project_list.h"
#include "project/project_manager.h"

#include <corbel/dictionary.h>
#include <corbel/hal.h>
#include <corbel/hal_records.h>
#include <corbel/os_access_helper.h>
#include <corbel/running_mode.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <platform/file.h>
#include <platform/storage.h>
#include <platform/text.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace dovrik_test {

namespace fs = std::filesystem;

// One shared-data folder per test process, made before the process-wide
// folder helper first reads it.
inline const fs::path& ProcessPublicFolder()
{
    // The static is built on the first call, and the lambda runs just that once even when threads
    // race, so later calls return the same folder and never touch the environment again.
    static const fs::path folder = [] {
        // mkdtemp writes the random part over the six X's in place, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/dovrik_public_XXXXXX";
        const char* made = mkdtemp(pattern);
        fs::path path = made ? fs::path(made) : fs::temp_directory_path();
        setenv("PUBLIC", path.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(ProcessPublicFolder(), ec);
        });
        return path;
    }();
    return folder;
}

// An audio control that offers the rates of a capability mask; a generic
// object, as the active audio HAL's control is.
class FakeAudioControl final : public IKQHwAudioControl, public IKQGeneric {
public:
    explicit FakeAudioControl(DWORD rates) : m_rates(rates) {}
    // IUnknown is answered through the IKQHwAudioControl base each time, because COM compares
    // identities by that pointer and the IKQGeneric base is a separate subobject. On an unknown
    // interface *ppv stays null and no reference is taken.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IKQGeneric)
            *ppv = static_cast<IKQGeneric*>(this);
        else if (riid == IID_IUnknown || riid == IID_IKQHwAudioControl)
            *ppv = static_cast<IKQHwAudioControl*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is copied to a local since the member is gone once delete has run.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    // From here on GetHwFormat is the one interface call that succeeds; the rest answer E_NOTIMPL,
    // so code that comes to depend on one of them gets a failure code and not made-up data.
    STDMETHODIMP GetHwInfo(tagKQHwAudioInfo*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported4(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported5(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported6(void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported7(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported8() override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported9(void*, void*, void*, void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported10() override { return E_NOTIMPL; }
    STDMETHODIMP SetMode(int) override { return E_NOTIMPL; }
    STDMETHODIMP GetMode(int*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported13(void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported14(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported15(void*, void*, void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported16(void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported17(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported18(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported19(void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Unsupported20(void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP SetInputFormat(BOOL, const void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputFormat(BOOL*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP SetInputConfigSink(DWORD, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetHwFormat(tagKQHwAudioFormat* format) override
    {
        format->caps = m_rates;
        return S_OK;
    }
    STDMETHODIMP SetSampleRate(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetSampleRate(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsProtocolAvailable(int, int) override { return E_NOTIMPL; }
    STDMETHODIMP SetProtocol(int, int) override { return E_NOTIMPL; }
    STDMETHODIMP GetProtocol(int*, int*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputLevels(DWORD, DWORD, float*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputGains(DWORD, DWORD, float*) override { return E_NOTIMPL; }
    STDMETHODIMP SetInputGain(DWORD, DWORD, float) override { return E_NOTIMPL; }
    STDMETHODIMP EnumAudioProtocols(IQBHwEnumAudioProtocols**) override { return E_NOTIMPL; }
    STDMETHODIMP SuspendFileAccess(BOOL) override { return E_NOTIMPL; }

    // Makes one the process's audio control.
    static void Install(DWORD rates)
    {
        // The constructor starts the count at one for this function. After the registration
        // succeeds, Release gives that one up, and the control then lives by the references other
        // holders have taken.
        auto* control = new FakeAudioControl(rates);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQHwAudioControl, FALSE, static_cast<IKQHwAudioControl*>(control)), S_OK);
        control->Release();
    }

private:
    DWORD m_rates;
    std::atomic<ULONG> m_refs{1};
};

// Set-up and tear-down both delete the two list files, since the tests of one process share the
// system root and would otherwise meet each other's lists. An overriding SetUp has to call this
// one, or the path fields stay empty.
class ProjectTest : public ContentModuleTest {
protected:
    void SetUp() override
    {
        // Runs ahead of the base set-up and of KQIOGetSystemRoot so that PUBLIC already names the
        // private folder by the time either might ask for it.
        ProcessPublicFolder();
        ContentModuleTest::SetUp();
        // The registered property names, as the program enters them at start-up.
        CKQDictionary::Initialize();
        KQSetRunningMode(KQRUNMODE_NOUI);
        wchar_t root[260];
        ASSERT_EQ(KQIOGetSystemRoot(root, 260), S_OK);
        m_systemRoot = root;
        std::string native;
        DWORD error = 0;
        ASSERT_TRUE(platform::ToNativePath(m_systemRoot, native, error));
        m_systemRootNative = native;
        fs::create_directories(m_systemRootNative);
        RemoveListFiles();
        m_tree = m_folder / "tree";
        fs::create_directories(m_tree);
    }
    void TearDown() override
    {
        RemoveListFiles();
        // The mode goes to a fixed value, not to one saved in SetUp, so a test may change it
        // without restoring it.
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        ContentModuleTest::TearDown();
    }
    void RemoveListFiles()
    {
        std::error_code ec;
        // With an error_code argument remove does not throw, and a file that is absent simply
        // yields false, so the loop also works before a list was written.
        for (const char* name : {"projectlocations.txt", "kqprojectfilelist"})
            fs::remove(m_systemRootNative / name, ec);
    }

    // "system\kqprojectinfo" with a project information chunk of the given
    // version and, when `appVersion` is given, an "Application Version" stream.
    static void WriteInfoFile(const fs::path& folder, const GUID& id, ULONG version, const wchar_t* appVersion,
                              const char* file = "kqprojectinfo")
    {
        fs::create_directories(folder / "system");
        IStorage* storage = nullptr;
        ASSERT_EQ(KQCreateFileForWrite(NativeWide(folder / "system" / file).c_str(), GUID_NULL, &storage), S_OK);
        IStream* stream = nullptr;
        ASSERT_EQ(
            storage->CreateStream(L"kqprojectinfo", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream),
            S_OK);
        {
            CKQStreamHelper helper(stream);
            // ChunkWriteOpen and ChunkWriteClose bracket the fields. These are written without
            // names, so their order is the format: the id, three strings, a 32-bit number, then
            // what the version adds.
            helper.ChunkWriteOpen(dovrik::kProjectInfoChunk, version);
            KQSaveGUID(helper, id);
            helper.PutUnicodeString(L"maker");
            helper.PutUnicodeString(L"");
            helper.PutUnicodeString(L"");
            helper.PutInt32(0);
            // A file of version kProjectInfoOldest ends after the number; a later one, such as
            // kProjectInfoOldest + 1, carries one more string.
            if (version > dovrik::kProjectInfoOldest)
                helper.PutTString(L"");
            helper.ChunkWriteClose();
            ASSERT_EQ(helper.GetStatus(), S_OK);
        }
        stream->Release();
        // A null appVersion leaves the stream out altogether, which differs from a stream holding
        // an empty version. The stream variable is free for reuse because the first stream was
        // released above.
        if (appVersion) {
            ASSERT_EQ(storage->CreateStream(L"Application Version", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                            0, 0, &stream),
                      S_OK);
            ASSERT_EQ(dovrik::WriteApplicationVersionChunk(stream, appVersion), S_OK);
            stream->Release();
        }
        ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
        storage->Release();
    }

    // The root in the program's own path form; the next field is the same folder in the host's
    // form, for std::filesystem.
    std::wstring m_systemRoot;
    fs::path m_systemRootNative;
    fs::path m_tree;
};

} // namespace dovrik_test
