// The test-command runner: commands of its command set drive the outside test
// library, loaded by name the first time a command needs it.
#include "services/test_runner.h"

#include "class_table.h"

#include <corbel/command_state.h>
#include <corbel/variant.h>

#include <platform/module.h>
#include <platform/text.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>

namespace dovrik {

namespace {

constexpr ULONG kClientKind = 40;
constexpr const wchar_t* kDefaultLibrary = L"libPruvet.so";

std::mutex g_libraryLock;
std::wstring g_libraryName = kDefaultLibrary;
HMODULE g_library = nullptr;

// The library, loaded on first use: beside this module first, then wherever
// the loader finds it.
HMODULE Library()
{
    std::lock_guard hold(g_libraryLock);
    if (g_library)
        return g_library;
    const std::filesystem::path self(
        platform::ToUtf8(platform::ModulePathFromAddress(reinterpret_cast<void*>(&Library))));
    const std::wstring beside = platform::FromUtf8((self.parent_path() / platform::ToUtf8(g_libraryName)).string());
    g_library = LoadLibraryW(beside.c_str());
    if (!g_library)
        g_library = LoadLibraryW(g_libraryName.c_str());
    return g_library;
}

std::optional<std::wstring> StringArgument(IKQExecContext* context, const wchar_t* name)
{
    if (!context)
        return std::nullopt;
    KQVARIANT value;
    KQVariantInit(&value);
    std::optional<std::wstring> text;
    if (SUCCEEDED(context->GetValue(name, &value))) {
        if (value.vt == VT_BSTR && value.bstrVal)
            text = std::wstring(value.bstrVal, SysStringLen(value.bstrVal));
        else if (value.vt == VT_LPWSTR && value.pwszVal)
            text = value.pwszVal;
    }
    KQVariantClear(&value);
    return text;
}

} // namespace

void SetTestLibraryName(const std::wstring& name)
{
    std::lock_guard hold(g_libraryLock);
    g_libraryName = name.empty() ? kDefaultLibrary : name;
    if (g_library)
        FreeLibrary(g_library);
    g_library = nullptr;
}

KQ_BEGIN_INTERFACE_MAP(CUtHelper, CKQCOMObject)
KQ_INTERFACE_PART(CUtHelper, IID_IKQGeneric, m_xGeneric)
KQ_INTERFACE_PART(CUtHelper, IID_IKQCmdMapClient2, m_xClient)
KQ_END_INTERFACE_MAP()

STDMETHODIMP_(ULONG) CUtHelper::Release()
{
    return UtHelperFactory::ReleaseSingle(this, m_lRefCount);
}

HRESULT CUtHelper::ClearTexts()
{
    m_report.clear();
    m_result.clear();
    return S_OK;
}

HRESULT CUtHelper::GetReportText(std::wstring& text) const
{
    text = m_report;
    return S_OK;
}

HRESULT CUtHelper::GetResultText(std::wstring& text) const
{
    text = m_result;
    return S_OK;
}

// Printed as plain text, never as a format.
HRESULT CUtHelper::Report(const std::wstring& text)
{
    m_report = text;
    std::fputs(platform::ToUtf8(text).c_str(), stdout);
    std::fflush(stdout);
    return S_OK;
}

HRESULT CUtHelper::SetFlag(bool verbose, const std::wstring* text)
{
    if (!text)
        return E_INVALIDARG;
    const bool on = *text == L"true";
    const wchar_t* marker = verbose ? L"\nUtHelper::SetVerboseFlag()\n" : L"\nUtHelper::SetAssertFlag()\n";
    HMODULE library = Library();
    using SetFn = long (*)(int);
    auto set = library
                   ? platform::ProcAs<SetFn>(library, verbose ? "PruvetSetVerboseOutput" : "PruvetSetAssertAtFailure")
                   : nullptr;
    if (!set) {
        Report(std::wstring(marker) + L"Pruvet is not available: " + g_libraryName + L" could not be loaded\n");
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    }
    set(on ? 1 : 0);
    return Report(std::wstring(marker) + (on ? L"true" : L"false") + L"\n");
}

HRESULT CUtHelper::RunOrList(const char* entry, int type, const wchar_t* marker, const std::wstring* name)
{
    HMODULE library = Library();
    using FreeFn = void (*)(wchar_t*);
    auto release = library ? platform::ProcAs<FreeFn>(library, "PruvetFreeText") : nullptr;
    FARPROC function = library ? GetProcAddress(library, entry) : nullptr;
    const std::wstring heading = name ? std::wstring(marker) + L" " + *name + L"\n" : std::wstring(marker) + L"\n";
    if (!function || !release) {
        Report(heading + L"Pruvet is not available: " + g_libraryName + L" could not be loaded\n");
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    }
    wchar_t* text = nullptr;
    if (name)
        reinterpret_cast<long (*)(int, const wchar_t*, wchar_t**)>(function)(type, name->c_str(), &text);
    else
        reinterpret_cast<long (*)(int, wchar_t**)>(function)(type, &text);
    m_result = text ? text : L"";
    release(text);
    return Report(heading + m_result);
}

STDMETHODIMP CUtHelper::XGeneric::Init()
{
    CUtHelper* self = m_owner;
    HRESULT hr = KQGetIKQCmdMapServer2(self->m_server.put());
    if (!self->m_server)
        return FAILED(hr) ? hr : E_FAIL;
    KQRegisterCmdMapClientNotifySink2(KQCMDSET_UtHelper, &self->m_xClient);
    return self->m_server->RegisterCmdSetClient(kClientKind, KQCMDSET_UtHelper, 0);
}

STDMETHODIMP CUtHelper::XGeneric::Term()
{
    CUtHelper* self = m_owner;
    HRESULT hr = S_OK;
    if (self->m_server)
        hr = self->m_server->UnregisterCmdSetClient(kClientKind, KQCMDSET_UtHelper);
    KQUnRegisterCmdMapClientNotifySink(KQCMDSET_UtHelper);
    self->m_server.reset();
    return hr;
}

STDMETHODIMP CUtHelper::XClient::ExecuteCmd(REFGUID, REFGUID cmd, IKQExecContext* context)
{
    CUtHelper* self = m_owner;
    self->ClearTexts();
    struct Action {
        const GUID* command;
        const wchar_t* argument; // null: none
        const char* entry;       // null: a flag
        int type;
        const wchar_t* marker;
    };
    static const Action kActions[] = {
        {&KQCMD_UtSetVerbose, L"VerboseFlag", nullptr, 1, nullptr},
        {&KQCMD_UtSetAssert, L"AssertFlag", nullptr, 0, nullptr},
        {&KQCMD_UtListTests0, nullptr, "PruvetListTests", 0, L"\nUtHelper::ListTests()"},
        {&KQCMD_UtListSuites0, nullptr, "PruvetListSuites", 0, L"\nUtHelper::ListSuites()"},
        {&KQCMD_UtRunAll0, nullptr, "PruvetRunTestAll", 0, L"\nUtHelper::RunTestAll()"},
        {&KQCMD_UtRunSuite0, L"SuiteName", "PruvetRunTestSuite", 0, L"\nUtHelper::RunTestSuite()"},
        {&KQCMD_UtRunTest0, L"TestName", "PruvetRunTest", 0, L"\nUtHelper::RunTest()"},
        {&KQCMD_UtListTests1, nullptr, "PruvetListTests", 1, L"\nUtHelper::ListTests()"},
        {&KQCMD_UtListSuites1, nullptr, "PruvetListSuites", 1, L"\nUtHelper::ListSuites()"},
        {&KQCMD_UtRunAll1, nullptr, "PruvetRunTestAll", 1, L"\nUtHelper::RunTestAll()"},
        {&KQCMD_UtRunSuite1, L"SuiteName", "PruvetRunTestSuite", 1, L"\nUtHelper::RunTestSuite()"},
        {&KQCMD_UtRunTest1, L"TestName", "PruvetRunTest", 1, L"\nUtHelper::RunTest()"},
    };
    for (const Action& a : kActions) {
        if (*a.command != cmd)
            continue;
        std::optional<std::wstring> argument;
        if (a.argument) {
            argument = StringArgument(context, a.argument);
            if (!argument)
                return E_INVALIDARG;
        }
        if (!a.entry)
            return self->SetFlag(a.type == 1, &*argument);
        return self->RunOrList(a.entry, a.type, a.marker, argument ? &*argument : nullptr);
    }
    return S_OK;
}

} // namespace dovrik
