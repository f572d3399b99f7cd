/*
 * Ties the library's shared state to the lifetime of a CKQSDKApp: the constructor sets up heap,
 * dictionary, environment and lock through InitInstance, and the destructor takes them down
 * through ExitInstance, except that the environment variables stay set. KQSetUpFamilyEnvironment
 * reads the coexistence record and hands its texts to SetUpFamilyEnvironment, which writes the
 * variables.
 */
#include "corbel/sdk_app.h"

#include "corbel/dictionary.h"
#include "corbel/registry_keys.h"
#include "module/family_environment.h"
#include "this_module.h"

#include <platform/env.h>
#include <platform/heap.h>

#include <algorithm>
#include <string>

namespace {

constexpr UINT kPathRoom = 260;
constexpr const wchar_t* kFamilyVariable = L"BRAMELPATH";
constexpr const wchar_t* kClassPathVariable = L"CLASSPATH";
constexpr const wchar_t* kClientLibrary = L"TQLClientLibrary.jar";

} // namespace

namespace corbel {

HRESULT SetUpFamilyEnvironment(const wchar_t* variable, const wchar_t* appPath, const wchar_t* familyPath)
{
    if (!variable || !*variable || !appPath || !familyPath)
        return S_FALSE;
    std::wstring application = corbel::FromBarForm(appPath);
    std::wstring family = corbel::FromBarForm(familyPath);
    // When the second call fails, the first variable keeps its new value; nothing is rolled back.
    if (!SetEnvironmentVariableW(variable, application.c_str()) ||
        !SetEnvironmentVariableW(kFamilyVariable, family.c_str()))
        return E_FAIL;
    std::wstring jar = family + L"/" + kClientLibrary;
    if (jar.size() > kPathRoom)
        jar.resize(kPathRoom);
    // Existing entries stay in front and are searched before the jar. An empty value counts as
    // unset, since a leading ":" would add the current directory.
    auto old = platform::GetEnv(kClassPathVariable);
    // Path lists are separated by ":" here.
    std::wstring classPath = old && !old->empty() ? *old + L":" + jar : jar;
    return SetEnvironmentVariableW(kClassPathVariable, classPath.c_str()) ? S_OK : E_FAIL;
}

} // namespace corbel

HRESULT KQSetUpFamilyEnvironment()
{
    wchar_t appPath[kPathRoom] = {};
    wchar_t variable[kPathRoom] = {};
    wchar_t familyPath[kPathRoom] = {};
    // One size covers all three buffers, so they must keep the same length.
    HRESULT hr = KQGetCoexistenceInfo(nullptr, appPath, nullptr, variable, familyPath, nullptr, kPathRoom);
    if (FAILED(hr))
        return S_FALSE;
    return corbel::SetUpFamilyEnvironment(variable, appPath, familyPath);
}

CKQSDKApp::CKQSDKApp() { InitInstance(); }

CKQSDKApp::~CKQSDKApp() { ExitInstance(); }

BOOL CKQSDKApp::InitInstance()
{
    m_heap = HeapCreate(0, 0, 0);
    m_instance = corbel::ThisModule();
    CKQDictionary::Initialize();
    // A process without an installation record still loads the module.
    KQSetUpFamilyEnvironment();
    InitializeCriticalSection(&m_lock);
    m_lockReady = true;
    return TRUE;
}

int CKQSDKApp::ExitInstance()
{
    CKQDictionary::Terminate();
    m_instance = nullptr;
    // Deleting a critical section that was never initialised, or twice, is undefined; the flag
    // rules out both.
    if (m_lockReady) {
        DeleteCriticalSection(&m_lock);
        m_lockReady = false;
    }
    if (m_heap) {
        HeapDestroy(m_heap);
        m_heap = nullptr;
    }
    return 0;
}
