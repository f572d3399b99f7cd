#include "graph_ctrl.h"
#include "lower_hal_fakes.h"

#include <corbel/generic_objects.h>
#include <corbel/running_mode.h>
#include <fennix/hw_control.h>

#include <corbel/hal.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
STDAPI DllCanUnloadNow();
STDAPI DllRegisterServer();

using namespace fennix;

namespace module_test {

class HalModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = tovaline_test::MakeTempFolder(std::string("fennix_") + info->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        tovaline_test::InstallBuildRecord();
        // The control initialises over the software lower HAL, the one a
        // machine without a user interface uses.
        ASSERT_TRUE(lower_hal_fakes::InstallSoftwareLowerHal(m_folder / "registry.db"));
    }
    void TearDown() override
    {
        lower_hal_fakes::UninstallSoftwareLowerHal();
        std::filesystem::remove_all(m_folder);
    }

    static DWORD ReadValue(const wchar_t* name)
    {
        HKEY key = nullptr;
        EXPECT_EQ(KQOpenHALRegKey(1, L"KQ Video Hal", KEY_READ, &key), S_OK);
        DWORD value = 0xFFFFFFFF, type = 0, size = sizeof value;
        if (key) {
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
            RegCloseKey(key);
        }
        return type == REG_DWORD ? value : 0xFFFFFFFF;
    }
    static void WriteValue(const wchar_t* name, DWORD value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(KQOpenHALRegKey(1, L"KQ Video Hal", KEY_ALL_ACCESS, &key), S_OK);
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }

    std::filesystem::path m_folder;
};

// The shared control and its error face, released at the end of a test.
struct ErrorFace {
    ErrorFace()
    {
        FENNIXControlParts parts;
        parts.lower = lower;
        EXPECT_EQ(CFENNIXHwControl::CreateSharedInstance(&control, parts), S_OK);
        EXPECT_EQ(control->QueryInterface(IID_IKQHwErrorInfo, reinterpret_cast<void**>(&error)), S_OK);
        control->ClearErrors();
    }
    ~ErrorFace()
    {
        error->Release();
        control->Release();
        lower->Release();
    }
    std::wstring Text()
    {
        wchar_t* text = nullptr;
        EXPECT_EQ(error->GetErrorText(&text), S_OK);
        std::wstring copy = text ? text : L"";
        CoTaskMemFree(text);
        return copy;
    }
    static wchar_t* TaskText(const wchar_t* text)
    {
        const size_t n = std::wcslen(text) + 1;
        auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(n * sizeof(wchar_t)));
        std::wmemcpy(copy, text, n);
        return copy;
    }
    lower_hal_fakes::FakeLowerHal* lower = new lower_hal_fakes::FakeLowerHal(lower_hal_fakes::FakeSpec{});
    CFENNIXHwControl* control = nullptr;
    IKQHwError* error = nullptr;
};

} // namespace module_test

using namespace module_test;

TEST_F(HalModule, RegistrationKeepsUserSettingsAndResetsTheOthers)
{
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(ReadValue(L"Max Nbr Streams"), 2u);
    EXPECT_EQ(ReadValue(L"Nbr Preload Buffers"), 15u);
    EXPECT_EQ(ReadValue(L"Disk Read Chunk"), 5u);
    EXPECT_EQ(ReadValue(L"Output OGL Elapsed time"), 0u);
    WriteValue(L"Nbr Preload Buffers", 30);
    WriteValue(L"Max Nbr Streams", 6);
    WriteValue(L"Profiling enabled", 0);
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(ReadValue(L"Nbr Preload Buffers"), 30u);
    EXPECT_EQ(ReadValue(L"Max Nbr Streams"), 2u);
    EXPECT_EQ(ReadValue(L"Profiling enabled"), 1u);
}

TEST_F(HalModule, ClassFactoryServesOnlyTheHalAndRefusesAggregation)
{
    void* out = reinterpret_cast<void*>(1);
    const LONG before = ModuleLockCount();
    EXPECT_EQ(DllGetClassObject(IID_IUnknown, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ModuleLockCount(), before);
    EXPECT_EQ(DllGetClassObject(CLSID_KQVideoHal, IID_IClassFactory, nullptr), E_POINTER);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_KQVideoHal, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(&factory), IID_IUnknown, &out),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);

    // Two creations hand out the one control.
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    first->Release();
    second->Release();
    factory->Release();
    EXPECT_EQ(ModuleLockCount(), before);
}

TEST_F(HalModule, ErrorObjectKeepsTheControlAlive)
{
    CFENNIXHwControl* control = CFENNIXHwControl::CreateSharedInstance();
    IKQHwError* error = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IKQHwErrorInfo, reinterpret_cast<void**>(&error)), S_OK);
    control->Release();
    // Still the same control: the error object holds it.
    CFENNIXHwControl* again = CFENNIXHwControl::CreateSharedInstance();
    EXPECT_EQ(again, control);
    again->Release();
    EXPECT_EQ(error->SetErrorCode(static_cast<HRESULT>(0xD62E3405)), S_OK);
    EXPECT_EQ(error->GetErrorCode(), static_cast<HRESULT>(0xD62E3405));
    error->Release();
    EXPECT_EQ(ModuleLockCount(), 0);
}

TEST(HalErrors, RepeatedIdsAppendOnceUntilCleared)
{
    ErrorFace f;
    EXPECT_EQ(f.Text(), L"");
    const std::wstring dropped = std::wstring(ErrorString(37)) + L"\n";
    f.control->AddErrorMessage(37, nullptr, static_cast<HRESULT>(0xD62E3405));
    f.control->AddErrorMessage(37, nullptr, E_FAIL);
    EXPECT_EQ(f.Text(), dropped);
    // The first code stays until cleared.
    EXPECT_EQ(f.error->GetErrorCode(), static_cast<HRESULT>(0xD62E3405));
    f.control->ClearErrors();
    EXPECT_EQ(f.error->GetErrorCode(), 0);
    f.control->AddErrorMessage(37, nullptr, E_FAIL);
    EXPECT_EQ(f.Text(), dropped);
}

TEST(HalErrors, GivenTextsAreFreedAndDuplicatesIgnored)
{
    ErrorFace f;
    wchar_t* text = ErrorFace::TaskText(L"disk full");
    f.control->AddErrorMessage(0, &text, E_FAIL);
    EXPECT_EQ(text, nullptr);
    text = ErrorFace::TaskText(L"full");
    f.control->AddErrorMessage(0, &text, E_FAIL);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(f.Text(), L"disk full\n");
    // With collection off nothing changes, and the text is still freed.
    EXPECT_TRUE(f.control->SetErrorCollection(FALSE));
    text = ErrorFace::TaskText(L"other");
    f.control->AddErrorMessage(0, &text, E_FAIL);
    f.control->SetError(10, E_FAIL);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(f.Text(), L"disk full\n");
    EXPECT_FALSE(f.control->SetErrorCollection(TRUE));
}

TEST(HalErrors, SetErrorReplacesTheCollection)
{
    ErrorFace f;
    f.control->AddErrorMessage(10, nullptr, E_FAIL);
    f.control->AddErrorMessage(11, nullptr, E_FAIL);
    f.control->SetError(12, static_cast<HRESULT>(0xD62E3416));
    EXPECT_EQ(f.Text(), std::wstring(ErrorString(12)));
    EXPECT_EQ(f.error->GetErrorCode(), static_cast<HRESULT>(0xD62E3416));
    f.control->AddErrorMessage(10, nullptr, E_FAIL);
    EXPECT_EQ(f.Text(), std::wstring(ErrorString(12)) + ErrorString(10) + L"\n");
    // An id without a text keeps the collection but records the code.
    f.control->SetError(99, E_OUTOFMEMORY);
    EXPECT_EQ(f.error->GetErrorCode(), E_OUTOFMEMORY);
    EXPECT_EQ(f.Text(), std::wstring(ErrorString(12)) + ErrorString(10) + L"\n");
}

TEST(HalErrors, CodecErrorAlwaysShowsItsCode)
{
    const struct {
        HRESULT code;
        const wchar_t* shown;
    } cases[] = {
        {static_cast<HRESULT>(0x80004C05), L"(0x80004C05)"},
        {static_cast<HRESULT>(0xD62E3405), L"(0xD62E3405)"},
    };
    for (const auto& c : cases) {
        ErrorFace f;
        f.control->AddErrorMessage(60, nullptr, c.code);
        const std::wstring text = f.Text();
        EXPECT_NE(text.find(c.shown), std::wstring::npos) << platform::ToUtf8(text);
        EXPECT_EQ(text.find(L"%X"), std::wstring::npos);
    }
}

TEST(HalErrors, ErrorFaceChecksItsArguments)
{
    ErrorFace f;
    EXPECT_EQ(f.error->GetErrorText(nullptr), E_POINTER);
    void* out = nullptr;
    EXPECT_EQ(f.error->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(f.error->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    EXPECT_EQ(ErrorString(0), nullptr);
    EXPECT_EQ(ErrorString(68), nullptr);
    EXPECT_STREQ(ErrorString(2), ErrorString(55));
}

TEST_F(HalModule, ControlInitialisesOverTheSoftwareLowerHal)
{
    CFENNIXHwControl* control = nullptr;
    ASSERT_EQ(CFENNIXHwControl::CreateSharedInstance(&control), S_OK);
    tagKQHwInfo info{};
    ASSERT_EQ(control->GetInfo(&info), S_OK);
    EXPECT_STREQ(info.szName, L"Software Lower HAL");

    // Its output is locked to its own reference.
    DWORD flags = 0;
    wchar_t text[32];
    ASSERT_EQ(control->GetSyncStatusText(&flags, text, 32), S_OK);
    EXPECT_EQ(flags & 0xAu, 0xAu);
    EXPECT_STREQ(text, L"Locked (Internal)");

    // The software lower HAL's output path: its output node fed by the T-node.
    CFENNIXGraphCtrl* graph = control->GraphControl();
    ASSERT_NE(graph, nullptr);
    ExecNode* head = nullptr;
    ASSERT_EQ(graph->GetOutputNode(0, &head), S_OK);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head, graph->Chain().head);
    EXPECT_NE(head, graph->Chain().tail);
    EXPECT_EQ(graph->Chain().tail->InputNode(0), head);
    ExecNode* again = nullptr;
    ASSERT_EQ(graph->GetOutputNode(0, &again), S_OK);
    EXPECT_EQ(again, head);
    std::vector<ExecNode*> nodes;
    EXPECT_EQ(graph->GetOutputChainNodes(1, &nodes), E_INVALIDARG);
    EXPECT_EQ(graph->GetOutputChainNodes(0, &nodes), E_UNEXPECTED);
    ASSERT_EQ(graph->ResetOutputChain(), S_OK);
    EXPECT_EQ(graph->Chain().head, nullptr);
    EXPECT_EQ(graph->Chain().mode, -1);
    EXPECT_EQ(graph->OutputChainMode(), -1);
    control->Release();
    EXPECT_EQ(ModuleLockCount(), 0);
}
