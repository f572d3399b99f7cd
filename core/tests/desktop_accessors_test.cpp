/*
 * Runs the desktop accessors first with an empty desktop entry, where they must give a neutral or
 * failure answer, and then with small doubles in place of the desktop, the current properties, a
 * selection hierarchy and an inspector page. The fixture empties the desktop entry before the test
 * body, so a test that wants a desktop registers its own and takes it out again. The font test
 * works on registry values under a key that the library itself builds. The colour test runs in a
 * separate process, because a colour once read stays cached.
 */
#include "generic_objects_fixture.h"
#include "registration_fixture.h"

#include <corbel/cpm.h>
#include <corbel/desktop_accessors.h>
#include <corbel/registry_keys.h>
#include <tovaline_testing/desktop_double.h>
#include <tovaline_testing/selection_doubles.h>

#include <platform/text.h>

#include <cwchar>
#include <map>
#include <string>

namespace desktop_accessors_test {

using corbel_test::GetDword;
using corbel_test::SetDword;
using corbel_test::SetString;

// The programs of this system register the desktop with an empty entry.
class WithoutDesktop : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the empty entry made below is the state the test body
        // meets.
        GenericObjectsTest::SetUp();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQDesktop, FALSE, nullptr), S_OK);
    }
    // Asks the library for the key path, so the tests look where the accessors write. The check is
    // an EXPECT because a fatal ASSERT can only stand in a function that returns void.
    std::wstring FontKey()
    {
        wchar_t key[1024];
        EXPECT_EQ(KQConstructVersionRegKey(L"Font", key, nullptr, 1024), S_OK);
        return key;
    }
};

TEST_F(WithoutDesktop, EveryCallTakesItsNeutralOrFailureAnswer)
{
    IUnknown* view = nullptr;
    EXPECT_EQ(KQFindView(GUID_NULL, &view), S_OK);
    EXPECT_EQ(view, nullptr);
    EXPECT_FALSE(KQHasKQFocus(nullptr));
    EXPECT_EQ(KQ_Hack_ExecuteScript(L"1"), E_FAIL);
    // Showing a mouse message succeeds without a desktop, while the commands that need a result
    // from it fail.
    EXPECT_EQ(KQDisplayMouseMessage(L"a", L"b", L"c"), S_OK);
    EXPECT_TRUE(FAILED(KQCreateView(GUID_NULL, &view, TRUE)));
    EXPECT_EQ(view, nullptr);
    long result = 7;
    EXPECT_TRUE(FAILED(KQExecuteCompositeViewCmd(L"Split", 1, &result)));
    EXPECT_TRUE(FAILED(KQDisplayInspector(GUID_NULL, nullptr, 0, nullptr, L"t", nullptr, 0, &result)));
    EXPECT_TRUE(FAILED(KQBringViewToTop(GUID_NULL)));
    EXPECT_TRUE(FAILED(KQCloseInspector(1)));
    EXPECT_TRUE(FAILED(KQSetStateAllViews(tagKQVIEW_STATE{})));
    BSTR keywords = nullptr;
    EXPECT_TRUE(FAILED(KQGetInspectorKeywords(1, &keywords)));
    EXPECT_EQ(keywords, nullptr);
    IKQViewMgr* views = nullptr;
    // A null out pointer has an answer of its own, E_POINTER, even with no desktop; with a valid
    // pointer the call only has to fail.
    EXPECT_EQ(KQGetViewMgr(nullptr), E_POINTER);
    EXPECT_TRUE(FAILED(KQGetViewMgr(&views)));
    EXPECT_EQ(KQGetStatusbarInterface(nullptr), E_POINTER);
    EXPECT_EQ(KQGetNavigationManager(nullptr), E_POINTER);
    IKQEffectsManager* effects = nullptr;
    EXPECT_TRUE(FAILED(KQGetQVT2EffectsManager(&effects)));
}

TEST_F(WithoutDesktop, ViewWindowCommandsNeedTheViewsFrame)
{
    // Every window here is message-only: a view has no frame to send to.
    WNDCLASSW windowClass = {0, DefWindowProcW, nullptr, L"DesktopAccessorsTestView"};
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    HWND view =
        CreateWindowExW(0, L"DesktopAccessorsTestView", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    wchar_t caption[16] = L"unchanged";
    // Without a frame both caption calls still report success, and the preset text shows that the
    // getter left the buffer alone.
    EXPECT_EQ(KQViewMessage_SetCaption(view, L"Scopes"), S_OK);
    EXPECT_EQ(KQViewMessage_GetCaption(view, caption, 16), S_OK);
    EXPECT_STREQ(caption, L"unchanged");
    SIZE size = {10, 10};
    // A null window is a bad argument, while a real window without a frame is an unexpected state,
    // so the two codes must stay apart.
    EXPECT_EQ(KQViewMessage_ResizeWindowIfFloating(nullptr, &size), E_INVALIDARG);
    EXPECT_EQ(KQViewMessage_ResizeWindowIfFloating(view, &size), E_UNEXPECTED);
    EXPECT_EQ(KQViewMessage_Detach(view), E_FAIL);
    EXPECT_EQ(KQViewMessage_Reattach(nullptr), E_FAIL);
    // The window goes first, since a class cannot be unregistered while a window of it exists.
    DestroyWindow(view);
    UnregisterClassW(L"DesktopAccessorsTestView", nullptr);
}

TEST_F(WithoutDesktop, TheDefaultFontIsKeptUnderTheApplicationsKey)
{
    LOGFONTW font = {-12, 0, 900, 900, 700, 1, 0, 1, 0xEE, 3, 2, 5, 0x31, L"Open Sans"};
    ASSERT_TRUE(KQSetDefaultFont(font));
    // Heights are signed but stored as a DWORD: -12 becomes 0x100000000 - 12 = 0xFFFFFFF4, and the
    // read below must turn it back into -12.
    EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, FontKey(), L"Height"), 0xFFFFFFF4u);
    EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, FontKey(), L"CharSet"), 0xEEu);
    LOGFONTW read{};
    ASSERT_TRUE(KQGetDefaultFont(read));
    EXPECT_EQ(read.lfHeight, -12);
    EXPECT_EQ(read.lfWeight, 700);
    EXPECT_EQ(read.lfCharSet, 0xEE);
    EXPECT_EQ(read.lfPitchAndFamily, 0x31);
    EXPECT_STREQ(read.lfFaceName, L"Open Sans");

    // A missing "Weight" stops the read after the four values before it.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, FontKey().c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegDeleteValueW(key, L"Weight");
    RegCloseKey(key);
    // Starts zeroed, so a field the read never reached still shows 0. Height and orientation
    // arrive, weight does not.
    LOGFONTW partial{};
    EXPECT_FALSE(KQGetDefaultFont(partial));
    EXPECT_EQ(partial.lfHeight, -12);
    EXPECT_EQ(partial.lfOrientation, 900);
    EXPECT_EQ(partial.lfWeight, 0);
    // Puts "Weight" back; otherwise the reads below would fail for that reason and not for the
    // face name.
    ASSERT_TRUE(KQSetDefaultFont(font));

    // A face name of 32 characters does not fit; 31 do.
    SetString(HKEY_LOCAL_MACHINE, FontKey(), L"FaceName", std::wstring(32, L'F'));
    // lfFaceName has room for 32 characters with the terminator, so 32 letters would need 33
    // places. The read fails and does not cut the name.
    EXPECT_FALSE(KQGetDefaultFont(read));
    SetString(HKEY_LOCAL_MACHINE, FontKey(), L"FaceName", std::wstring(31, L'F'));
    EXPECT_TRUE(KQGetDefaultFont(read));
    EXPECT_EQ(std::wcslen(read.lfFaceName), 31u);
    // A value of another type ends the read.
    SetString(HKEY_LOCAL_MACHINE, FontKey(), L"Italic", L"1");
    // The face name was accepted just above, so this failure comes from "Italic" being a string
    // where a number is expected, even though its text is a number.
    EXPECT_FALSE(KQGetDefaultFont(read));

    EXPECT_TRUE(KQResetDefaultFont());
    EXPECT_FALSE(corbel_test::KeyExists(HKEY_LOCAL_MACHINE, FontKey()));
    // Resetting when the key is already gone counts as success, but a read after it fails and
    // makes up no default font.
    EXPECT_TRUE(KQResetDefaultFont());
    EXPECT_FALSE(KQGetDefaultFont(read));
}

// A current-properties manager that holds the desktop's colours.
class Colours final : public tovaline_test::GenericObjectDouble<IKqCurrentProperties, IID_IKqCurrentProperties> {
public:
    STDMETHODIMP SetValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        // Counts each query, also those answered with S_FALSE, so the test can tell a cached
        // colour from one asked for again.
        ++asked;
        VariantInit(value);
        // A name other than the background colour gets S_FALSE and an empty variant, which sends
        // the accessor to its default.
        if (std::wstring(name) != L"DesktopColorBackground")
            return S_FALSE;
        value->vt = VT_I4;
        value->lVal = 0x00112233;
        return S_OK;
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRuntimeValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    int asked = 0;
};

TEST_F(WithoutDesktop, ColoursAreReadOnceFromTheCurrentProperties)
{
    // The colours are cached for the process: the case runs in a process of its own.
    if (!corbel_test::RunningThisTestInFreshProcess()) {
        // The parent process only starts the child and checks its exit code; the child runs the
        // same test again and goes on past this block.
        EXPECT_EQ(corbel_test::RunThisTestInFreshProcess(m_folder / "fresh.db"), 0);
        return;
    }
    EXPECT_EQ(KQGetBackgroundColor(), 0x00A6A8ABu);
    // The default is given twice and then replaced by the registered value below, so a default
    // must not enter the cache.
    EXPECT_EQ(KQGetBackgroundColor(), 0x00A6A8ABu);
    Colours properties;
    ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKqCurrentProperties*>(&properties)),
              S_OK);
    EXPECT_EQ(KQGetBackgroundColor(), 0x00112233u);
    EXPECT_EQ(KQGetBackgroundColor(), 0x00112233u);
    // Two reads but one query: the second background colour came from the cache.
    EXPECT_EQ(properties.asked, 1);
    // Not held: the default, asked again next time.
    EXPECT_EQ(KQGetForegroundColor(), 0x00BEBEBEu);
    EXPECT_EQ(KQGetForegroundColor(), 0x00BEBEBEu);
    // One query for the background and two for the foreground make 3, as a colour that was not
    // found is looked up each time.
    EXPECT_EQ(properties.asked, 3);
    // Called while the properties object is still in scope, because the entry made above refers to
    // a local.
    KQTermGenericObjects();
}

// An object that names itself, and a context whose hierarchy names objects.
class NamedObject final : public IKQObjectName {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQObjectName)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQObjectName*>(this);
        return S_OK;
    }
    // Fixed counts that never lead to a delete, as the object lives on the test's stack.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetName(wchar_t* buffer, int size) override
    {
        // For a size up to 80 wcsncpy writes that many letters and no terminator, so the caller
        // must see to the end of the string.
        std::wcsncpy(buffer, std::wstring(80, L'n').c_str(), static_cast<std::size_t>(size)); // fills the room
        return S_OK;
    }
};

class Hierarchy final : public tovaline_test::SelectionHierarchyDefaults {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQSelectionHierarchy)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQSelectionHierarchy*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP FindEntry(IUnknown* object, IUnknown** entry, const GUID*) override
    {
        *entry = nullptr;
        // Compares by pointer: an object other than the known one is not found, which makes the
        // title fall back to the object's own name.
        if (object != known)
            return E_FAIL;
        *entry = object;
        return S_OK;
    }
    // Text other than that of form 2 would fail the title comparison, so this also pins the form
    // the accessor asks for. The caller frees the string.
    STDMETHODIMP GetEntryText(IUnknown*, int form, const GUID*, BSTR* text) override
    {
        *text = SysAllocString(form == 2 ? L"Clip 1 > Colour" : L"wrong form");
        return S_OK;
    }
    IUnknown* known = nullptr;
};

TEST(InspectorTitle, ComesFromTheHierarchyElseFromTheObjectsName)
{
    NamedObject object;
    NamedObject other;
    Hierarchy context;
    context.known = &object;
    BSTR title = nullptr;
    ASSERT_EQ(KQGetInspectorTitle(&object, &title, &context), S_OK);
    EXPECT_EQ(std::wstring(title), L"Clip 1 > Colour");
    SysFreeString(title);
    // The hierarchy does not know this object, so its 80-letter name is used and 63 letters
    // remain.
    ASSERT_EQ(KQGetInspectorTitle(&other, &title, &context), S_OK);
    EXPECT_EQ(std::wstring(title), std::wstring(63, L'n')); // a name is cut to its room
    SysFreeString(title);
    // The hierarchy double passed as the object offers no name and there is no context: success
    // with a null title, which callers must expect.
    ASSERT_EQ(KQGetInspectorTitle(&context, &title, nullptr), S_OK);
    EXPECT_EQ(title, nullptr);
    EXPECT_EQ(KQGetInspectorTitle(nullptr, &title, nullptr), E_POINTER);
    EXPECT_EQ(KQGetInspectorTitle(&object, nullptr, nullptr), E_POINTER);

    // Exactly enough room: the 8 characters of ".Segment" and the terminator.
    wchar_t extension[9];
    ASSERT_EQ(KQGetSegmentFileExtension(extension), S_OK);
    EXPECT_STREQ(extension, L".Segment");
    EXPECT_EQ(KQGetSegmentFileExtension(nullptr), E_POINTER);
}


// An inspector page's filter keywords, handed out as task memory.
class KeywordsPage final : public IKQEditor {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQEditor)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQEditor*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Empty keywords give S_FALSE and a null pointer. Otherwise the caller owns the block and must
    // free it with CoTaskMemFree.
    STDMETHODIMP GetFilterKeywords(wchar_t** out) override
    {
        *out = nullptr;
        if (keywords.empty())
            return S_FALSE;
        const std::size_t bytes = (keywords.size() + 1) * sizeof(wchar_t);
        *out = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
        std::wmemcpy(*out, keywords.c_str(), keywords.size() + 1);
        return S_OK;
    }
    STDMETHODIMP SetFilterKeywords(const wchar_t* text) override
    {
        // A null text clears the keywords, since a std::wstring cannot be built from a null
        // pointer.
        keywords = text ? text : L"";
        return S_OK;
    }
    std::wstring keywords;
};

TEST_F(WithoutDesktop, AnInspectorsKeywordsTravelAsAStringThroughTheDesktop)
{
    auto* desktop = new tovaline_test::DesktopDouble();
    ASSERT_EQ(KQSetGenericObject(CLSID_KQDesktop, FALSE, static_cast<IKQGeneric*>(desktop)), S_OK);
    KeywordsPage page;
    desktop->inspector = &page;
    desktop->inspectorId = 4;
    ASSERT_EQ(KQSetInspectorKeywords(4, L"blur colour"), S_OK);
    EXPECT_EQ(page.keywords, L"blur colour");
    BSTR keywords = nullptr;
    ASSERT_EQ(KQGetInspectorKeywords(4, &keywords), S_OK);
    EXPECT_STREQ(keywords, L"blur colour");
    // SysStringLen reads the length stored in front of a BSTR, which plain task memory lacks;
    // "blur colour" has 11 characters.
    EXPECT_EQ(SysStringLen(keywords), 11u) << "a string of its own, not the page's task memory";
    SysFreeString(keywords);
    page.keywords.clear();
    // A non-null filler, never used as a string, so the null below proves that the S_FALSE path
    // writes the out pointer.
    keywords = reinterpret_cast<BSTR>(&page);
    EXPECT_EQ(KQGetInspectorKeywords(4, &keywords), S_FALSE);
    EXPECT_EQ(keywords, nullptr);
    EXPECT_EQ(KQGetInspectorKeywords(4, nullptr), E_POINTER);
    EXPECT_TRUE(FAILED(KQGetInspectorKeywords(5, &keywords)));
    // The entry is emptied before the test drops its own reference and before the page, a local
    // the desktop points to, goes out of scope.
    KQSetGenericObject(CLSID_KQDesktop, FALSE, nullptr);
    desktop->Release();
}

} // namespace desktop_accessors_test
