// The module frame's registered numbers and the module's free functions.
#include "lut_fixture.h"

#include <tamsk/module.h>
#include <tamsk/shell_functions.h>

#include <corbel/cpm.h>

#include <corbel/app_shell.h>

#include <platform/window_messages.h>

#include <atomic>
#include <cwchar>

namespace {

using tamsk_test::LutManagerEnvironment;

// The three groups of checks pin names that other processes rely on: RegisterWindowMessageW and
// RegisterClipboardFormatW give the same number for the same string across a session, so changing
// a string here changes which number is shared.
TEST(TamskModule, RegistersItsMessagesAndFormatsByName)
{
    EXPECT_NE(g_hTamskInstance, nullptr);
    EXPECT_EQ(TamskCtlNotifyMessage(), RegisterWindowMessageW(L"KQCTLNOTIFY"));
    // The index picks a one-character suffix, the digits 1 to 9 first and letters after them: 0
    // gives "1", 9 gives "A" and 22 gives "N" (9 + 13). Either side of 0 to 22 the answer is 0,
    // which is no valid message number.
    EXPECT_EQ(TamskAnimMessage(0), RegisterWindowMessageW(L"KQANIM_1"));
    EXPECT_EQ(TamskAnimMessage(9), RegisterWindowMessageW(L"KQANIM_A"));
    EXPECT_EQ(TamskAnimMessage(22), RegisterWindowMessageW(L"KQANIM_N"));
    EXPECT_EQ(TamskAnimMessage(23), 0u);
    EXPECT_EQ(TamskAnimMessage(-1), 0u);
    EXPECT_EQ(TamskRGBLUTDialogExitMessage(), RegisterWindowMessageW(L"RGB LUT Dialog Exit Message"));
    EXPECT_EQ(TamskUnknownClipboardFormat(), RegisterClipboardFormatW(L"KQ_IUNKNOWN"));
    EXPECT_NE(TamskShellIDListClipboardFormat(), TamskUnknownClipboardFormat());
    // Asked twice on purpose: the second answer must equal the first.
    EXPECT_EQ(KQGetAppName(), APPNAME_KQ);
    EXPECT_EQ(KQGetAppName(), APPNAME_KQ);
}

// A framework object that answers the progress bar or not.
class FakeFramework : public IKQGeneric {
public:
    explicit FakeFramework(bool withBar) : m_withBar(withBar) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // The one object address answers all three identifiers, while the progress bar is a
        // separate subobject with its own address. Without a bar the query falls through to
        // E_NOINTERFACE, with the out-pointer already null.
        if (iid == IID_IUnknown || iid == IID_IKqFramework || iid == IID_IKQGeneric)
            *out = this;
        else if (iid == IID_IKqProgressBar && m_withBar)
            *out = &m_bar;
        else
            return E_NOINTERFACE;
        // One count serves both addresses, so handing out the bar also raises the framework's
        // count.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // Reaching 0 deletes nothing, because the tests keep this object on the stack. The count is
    // there to be read back.
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

    // The bar has no identity or count of its own. Its IUnknown calls go to the outer object, so
    // asking the bar for IID_IUnknown gives the framework, and releasing the bar lowers the
    // framework's count.
    struct Bar : IKqProgressBar {
        FakeFramework* outer;
        explicit Bar(FakeFramework* o) : outer(o) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return outer->QueryInterface(iid, out); }
        STDMETHODIMP_(ULONG) AddRef() override { return outer->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return outer->Release(); }
        // The fixed id 7 lets a test recognise that its call reached this bar.
        STDMETHODIMP AddBar(const wchar_t*, DWORD, DWORD* bar) override
        {
            *bar = 7;
            return S_OK;
        }
        STDMETHODIMP RemoveBar(DWORD) override { return S_OK; }
        STDMETHODIMP SetBarRange(DWORD, LONG, LONG) override { return S_OK; }
        STDMETHODIMP SetBarPos(DWORD, LONG, DWORD) override { return S_OK; }
        STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
        STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
        STDMETHODIMP SetBarCaption(DWORD, const wchar_t*) override { return S_OK; }
    };

    bool m_withBar;
    // The bar's constructor just stores the pointer, so passing this before m_refs is initialised
    // is fine.
    Bar m_bar{this};
    // Starts at 1 for the test's own hold, so a reading of 1 at the end means that every reference
    // taken since was given back.
    std::atomic<ULONG> m_refs{1};
};

class ShellFunctions : public ::testing::Test, protected LutManagerEnvironment {
protected:
    ShellFunctions() : LutManagerEnvironment(false) {}
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }

    // Counts the values directly under a key of HKEY_CLASSES_ROOT. A key that cannot be opened
    // gives ~0u rather than 0, which keeps a missing key apart from one that exists without
    // values.
    static DWORD ValueCount(const wchar_t* path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return ~0u;
        DWORD values = 0;
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr);
        RegCloseKey(key);
        return values;
    }
    static bool Exists(const wchar_t* path) { return ValueCount(path) != ~0u; }
};

TEST_F(ShellFunctions, WithoutAHostTheProgressBarAnswersItsFailure)
{
    EXPECT_EQ(GetFrameWorkInterface(), nullptr);
    // A non-null starting value that is never dereferenced. It makes the null check below prove
    // that the failing call cleared the out-pointer.
    IKqProgressBar* bar = reinterpret_cast<IKqProgressBar*>(this);
    EXPECT_EQ(KQGetProgressBarInterface(&bar), E_FAIL);
    EXPECT_EQ(bar, nullptr);
    EXPECT_EQ(KQGetProgressBarInterface(nullptr), E_POINTER);
}

TEST_F(ShellFunctions, AHostsFrameworkHandsOutItsProgressBar)
{
    FakeFramework withBar(true);
    ASSERT_EQ(KQSetGenericObject(CLSID_KqAppShell, FALSE, &withBar), S_OK);
    IKqProgressBar* bar = nullptr;
    ASSERT_EQ(KQGetProgressBarInterface(&bar), S_OK);
    ASSERT_NE(bar, nullptr);
    DWORD id = 0;
    EXPECT_EQ(bar->AddBar(L"Preloading", 3, &id), S_OK);
    EXPECT_EQ(id, 7u);
    // This has to come before the count is checked, since the bar's reference is counted on
    // withBar itself.
    bar->Release();
    // Gives back the reference that the object table took on the framework, which brings the count
    // from 2 to 1.
    KQTermGenericObjects();
    EXPECT_EQ(withBar.m_refs, 1u);

    FakeFramework without(false);
    // The table was ended above, so it is started again before a second framework is set.
    ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
    ASSERT_EQ(KQSetGenericObject(CLSID_KqAppShell, FALSE, &without), S_OK);
    // bar still holds the address released above, so the null check that follows shows the failure
    // overwriting a stale pointer.
    EXPECT_EQ(KQGetProgressBarInterface(&bar), E_FAIL);
    EXPECT_EQ(bar, nullptr);
    KQTermGenericObjects();
    EXPECT_EQ(without.m_refs, 1u);
}

TEST_F(ShellFunctions, PanelToolsAndGroupsAreWrittenAndPrunedAway)
{
    const GUID group{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
    const GUID tool{0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};
    const GUID server{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(KQRegisterPanelTool(tool, L"Scopes", group, 2, server), 0); // the group need not exist
    EXPECT_EQ(KQRegisterPanelToolGroup(group, L"Right", 1, L"Looks"), 0);
    // Registering the same group again replaces its values: the index read back below is 4, not
    // the 1 of the first call.
    EXPECT_EQ(KQRegisterPanelToolGroup(group, L"Left", 4, L"Looks"), 0);

    const std::wstring toolKey = L"Ostrand\\Desktop Panel Tool\\{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
    wchar_t text[64] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, toolKey.c_str(), L"Group CLSID", RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, L"{11111111-2222-3333-4444-555555555555}");
    // The size is in bytes and includes the terminator: 38 characters of braced identifier and one
    // null make 39.
    EXPECT_EQ(size, 39u * sizeof(wchar_t));
    DWORD index = 0;
    // RegGetValueW wrote the text's size into this variable, so it must be set to the size of the
    // DWORD before the next read.
    size = sizeof index;
    // The result is not checked here. A failed read would leave index at 0 and show up in the
    // comparison with 4.
    RegGetValueW(HKEY_CLASSES_ROOT, L"Ostrand\\Desktop Panel Tool Group\\{11111111-2222-3333-4444-555555555555}",
                 L"Default Index", RRF_RT_REG_DWORD, nullptr, &index, &size);
    EXPECT_EQ(index, 4u);

    // The last tool goes, its container with it; the groups keep "Ostrand".
    EXPECT_EQ(KQUnRegisterPanelTool(tool), 0);
    EXPECT_FALSE(Exists(L"Ostrand\\Desktop Panel Tool"));
    EXPECT_TRUE(Exists(L"Ostrand"));
    EXPECT_EQ(KQUnRegisterPanelTool(tool), 1); // never registered now: 1, the containers pruned again
    EXPECT_FALSE(Exists(L"Ostrand\\Desktop Panel Tool"));
    // With the group gone nothing is left below "Ostrand", so the pruning now reaches that key
    // too.
    EXPECT_EQ(KQUnRegisterPanelToolGroup(group), 0);
    EXPECT_FALSE(Exists(L"Ostrand"));
}

TEST(TamskRoots, TheDataManagementFolderIsAppendedOnlyWhenItFits)
{
    wchar_t root[1024];
    KQGetSystemRoot(root, 1024);
    wchar_t buffer[1024];
    KQGetDataManagementRoot(buffer, 1024);
    // Without a system root there is nothing to append to, so the second root must be empty as
    // well, and the length checks below do not apply.
    if (root[0] == 0) {
        EXPECT_EQ(buffer[0], 0);
        return;
    }
    EXPECT_EQ(std::wstring(buffer), std::wstring(root) + L"/datamanagement");
    // The suffix "/datamanagement" has 15 characters, so root and suffix need the root's length
    // plus 16 with the terminator. For a root of 4 characters that is 20, and 19 is passed. The
    // whole suffix is then dropped instead of being cut short.
    const auto tight = static_cast<UINT>(std::wcslen(root) + 15); // one short of the terminator
    KQGetDataManagementRoot(buffer, tight);
    EXPECT_STREQ(buffer, root);
}

class PresetLastPath : public ::testing::Test, protected LutManagerEnvironment {
protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }
};

TEST_F(PresetLastPath, EachFamilyKeepsItsOwnFolder)
{
    platform::ComPtr<IKqCurrentProperties> cpm;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, cpm.put_void()), S_OK);
    // The preset functions keep their folders in the current-properties object set here, which is
    // why the test can later read one straight from cpm.
    ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, cpm.get()), S_OK);
    const GUID a{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Differs from a in its first field alone, so the two folders stay apart only if that field is
    // part of the key.
    const GUID b{2, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(KQSetPresetLastPath(a, nullptr), E_POINTER);
    EXPECT_TRUE(SUCCEEDED(KQSetPresetLastPath(a, L"/presets/a")));
    EXPECT_TRUE(SUCCEEDED(KQSetPresetLastPath(b, L"/presets/b")));
    std::wstring folder;
    EXPECT_EQ(KQGetPresetLastPath(a, folder), S_OK);
    EXPECT_EQ(folder, L"/presets/a");
    EXPECT_EQ(KQGetPresetLastPath(b, folder), S_OK);
    EXPECT_EQ(folder, L"/presets/b");
    VARIANT value;
    VariantInit(&value);
    // The value's name ends in the family's identifier in braces, with upper-case hex digits: the
    // last bytes 10 and 11 of a become 0A0B.
    EXPECT_EQ(cpm->GetAmbientValue(L"KQPreset Last Folder {00000001-0002-0003-0405-060708090A0B}", &value), S_OK);
    VariantClear(&value);
    folder = L"kept";
    // A family without a stored folder gives S_FALSE and leaves the caller's string as it was.
    // S_FALSE passes SUCCEEDED, so callers that need to know whether a folder was found must
    // compare with S_OK.
    EXPECT_EQ(KQGetPresetLastPath(GUID{9, 9, 9, {9}}, folder), S_FALSE);
    EXPECT_EQ(folder, L"kept");
}

} // namespace
