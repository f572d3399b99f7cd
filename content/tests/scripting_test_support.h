// Shared fixture of the scripting tests: the content module registered with
// the current-properties manager running, the script host registered, and
// helpers for script files and type-library descriptions.
#pragma once

#include "content_test_support.h"

#include <corbel/cpm.h>
#include <dovrik/scripting.h>
#include <scripthost/script_host.h>

#include <platform/com.h>
#include <platform/module.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace dovrik_test {

using platform::ComPtr;

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Moves the file's modification time by whole seconds, as an editor's save would.
inline void Touch(const std::filesystem::path& path, int seconds = 7)
{
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(seconds));
}

// A script host that counts what the cache does with it.
class CountingHost final : public StackUnknown<IKQScriptHost, IID_IKQScriptHost> {
public:
    STDMETHODIMP SelectEngine(REFCLSID) override { return S_OK; }
    STDMETHODIMP AddNamedItem(const wchar_t*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Close() override
    {
        ++closes;
        return S_OK;
    }
    STDMETHODIMP GetScriptDispatch(const wchar_t*, IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP LoadScriptFile(const wchar_t*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP LoadScriptText(const wchar_t*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Run() override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override { return E_NOTIMPL; }
    STDMETHODIMP SetScriptFile(const wchar_t*) override { return S_OK; }
    STDMETHODIMP PrepareForCall() override
    {
        ++prepares;
        return S_OK;
    }
    int closes = 0;
    int prepares = 0;
};

class ScriptingTest : public ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, m_cpm.put_void()), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, m_cpm.get()), S_OK);
        // The host library stays loaded for the process, as the activation keeps it.
        static HMODULE host = LoadLibraryW((platform::FromUtf8(TOVALINE_BIN_DIR) + L"/libScriptHost.so").c_str());
        ASSERT_NE(host, nullptr) << platform::LastLoadError();
        auto registerHost = platform::ProcAs<HRESULT (*)()>(host, "DllRegisterServer");
        ASSERT_NE(registerHost, nullptr);
        ASSERT_EQ(registerHost(), S_OK);
        m_scripts = m_folder / "scripts";
        std::filesystem::create_directories(m_scripts);
    }
    void TearDown() override
    {
        m_cpm.reset();
        ContentModuleTest::TearDown();
    }

    // Points the installation's library folders at folders of the test.
    void InstallFolders(const std::filesystem::path& app, const std::filesystem::path& family)
    {
        const std::wstring record = std::wstring(kKQCoexistenceKey) + L"\\" + BinBar();
        SetString(HKEY_LOCAL_MACHINE, record, L"AppDllPath", corbel::BarForm(Wide(app / "file")));
        SetString(HKEY_LOCAL_MACHINE, record, L"BramelPath", corbel::BarForm(Wide(family / "file")));
    }

    static LONG HostObjectsAlive()
    {
        HMODULE host = GetModuleHandleW((platform::FromUtf8(TOVALINE_BIN_DIR) + L"/libScriptHost.so").c_str());
        auto canUnload = platform::ProcAs<HRESULT (*)()>(host, "DllCanUnloadNow");
        return canUnload && canUnload() == S_FALSE ? 1 : 0;
    }

    ComPtr<IKqCurrentProperties> m_cpm;
    std::filesystem::path m_scripts;
};

} // namespace dovrik_test
