// The project lock guard and the time stamp of a project folder.
#include "generic_objects_fixture.h"

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>

#include <platform/text.h>

#include <filesystem>
#include <fstream>

using namespace corbel_test;

namespace {

// A project manager that records its calls and answers every lock with the HRESULT in `answer`. It
// is a plain member of the fixture, so its reference count is only a number to compare and never
// deletes it.
class FakeProjectManager : public IKQProjectManager, public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // IUnknown is a base of both interfaces, so the cast has to go through one of them; using
        // the same one each time keeps the object's identity stable.
        if (riid == IID_IUnknown || riid == IID_IKQProjectManager)
            *ppv = static_cast<IKQProjectManager*>(this);
        else if (riid == IID_IKQGeneric)
            *ppv = static_cast<IKQGeneric*>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP LockProjectShared(const wchar_t* path, DWORD, DWORD* cookie) override
    {
        ++locks;
        lastPath = path ? path : L"";
        *cookie = 0;
        // The cookie is already 0 when a refused lock returns; only a granted one gives 41.
        if (FAILED(answer))
            return answer;
        *cookie = 41;
        return S_OK;
    }
    STDMETHODIMP UnlockProjectShared(DWORD cookie) override
    {
        unlocked = cookie;
        return S_OK;
    }
    STDMETHODIMP LockProjectExclusive(const wchar_t* path, DWORD timeout, DWORD* cookie) override
    {
        // Counts the exclusive call and then shares the other path, so an exclusive lock raises
        // `locks` as well as `mode2`.
        ++mode2;
        return LockProjectShared(path, timeout, cookie);
    }
    STDMETHODIMP UnlockProjectExclusive(DWORD cookie) override { return UnlockProjectShared(cookie); }

    ULONG refs = 1;
    int locks = 0;
    int mode2 = 0;
    DWORD unlocked = 0;
    HRESULT answer = S_OK;
    std::wstring lastPath;
};

class ProjectLock : public GenericObjectsTest {
protected:
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        // Registered after the base set-up, so that a lock guard finds this manager as the generic
        // project manager object.
        ASSERT_TRUE(SUCCEEDED(KQSetGenericObject(CLSID_KQProjectManager, FALSE, static_cast<IKQProjectManager*>(&m_manager))));
    }
    FakeProjectManager m_manager;
};

TEST_F(ProjectLock, TheGuardUnlocksWhatItLocked)
{
    // Registration may hold references of its own, so the tests compare with this count and not
    // with 1.
    ULONG before = m_manager.refs;
    {
        CKQProjectManagerLockHelper guard(L"\\\\server\\projects\\p1", TRUE, CKQProjectManagerLockHelper::DEFAULT_TIMEOUT, 0);
        EXPECT_EQ(guard.GetResult(), S_OK);
        EXPECT_TRUE(guard.IsLocked());
        EXPECT_EQ(m_manager.lastPath, L"\\\\server\\projects\\p1");
    }
    // 41 is the cookie the fake handed out, so the guard's destructor passed back the one it was
    // given.
    EXPECT_EQ(m_manager.unlocked, 41u);
    EXPECT_EQ(m_manager.refs, before);
    {
        CKQProjectManagerLockHelper guard(L"", FALSE, 10, 0);
        // The first guard passed TRUE and left this at 0, so FALSE alone selects the exclusive
        // lock.
        EXPECT_EQ(m_manager.mode2, 1);
    }
}

TEST_F(ProjectLock, ARefusedLockIsTriedOnceAndUnlocksNothing)
{
    m_manager.answer = E_ACCESSDENIED;
    ULONG before = m_manager.refs;
    {
        CKQProjectManagerLockHelper guard(L"p", TRUE, 10, 0);
        EXPECT_EQ(guard.GetResult(), E_ACCESSDENIED);
        EXPECT_FALSE(guard.IsLocked());
        EXPECT_EQ(m_manager.refs, before); // given up at once
    }
    // One call although a timeout of 10 was given: access denied is not retried.
    EXPECT_EQ(m_manager.locks, 1);
    EXPECT_EQ(m_manager.unlocked, 0u);
}

TEST_F(ProjectLock, LastModifiedTimeOfTheProjectFiles)
{
    FILETIME time{};
    EXPECT_EQ(KQGetProjectLastModifiedTime(nullptr, time), E_POINTER);
    std::wstring project = platform::FromUtf8(m_folder.string()) + L"/project";
    // The folder does not exist yet, which gives E_FAIL, unlike the E_POINTER for a null path.
    EXPECT_EQ(KQGetProjectLastModifiedTime(project.c_str(), time), E_FAIL);
    std::filesystem::create_directories(m_folder / "project" / "system");
    // The temporary stream closes at the end of this statement, so the file is written before its
    // time is read.
    std::ofstream(m_folder / "project" / "system" / "kqarchiveinfo") << "archived";
    ASSERT_EQ(KQGetProjectLastModifiedTime(project.c_str(), time), S_OK);
    // FILETIME counts 100 ns steps from 1601, so a present-day time has a high half that is not
    // zero.
    EXPECT_NE(time.dwHighDateTime, 0u);
}

} // namespace
