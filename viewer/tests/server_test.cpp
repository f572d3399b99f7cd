// The server's exports and what its registration writes into a registry of
// the test's own.
#include <glaver/server.h>

#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <corbel/registry_keys.h>
#include <platform/property_pages.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

// Each test here runs against a registry database in its own temporary folder, so whatever the
// exports write is read back through RegGetValueW and goes away with the folder. The static
// helpers turn a value that cannot be read into a marker, L"<missing>" or -1, so a single
// comparison covers both presence and content. The class-request test gives back its references in
// a deliberate order, because DllCanUnloadNow answers for whatever is still alive at that moment.
// The card test installs a process-wide settings object that lives on its own stack and has to be
// taken out before the test returns.
class Server : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name goes into the folder name, for example
        // glaver_ClassRequestsAndUnloading, which keeps the tests of this fixture apart.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = tovaline_test::MakeTempFolder(std::string("glaver_") + info->name());
        // The path comes before InstallBuildRecord, so that registry access from here on goes to
        // this test's database.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        tovaline_test::InstallBuildRecord();
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    static std::wstring ClassName(REFCLSID clsid)
    {
        // RegGetValueW counts the buffer in bytes, hence sizeof and not 256.
        wchar_t text[256] = {};
        DWORD size = sizeof text;
        const std::wstring key = L"CLSID\\" + platform::GuidToString(clsid);
        // The null value name reads the key's default value, where COM keeps a class's display
        // name. RRF_RT_REG_SZ makes a value of another type fail, so that also comes back as
        // <missing>.
        if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
            return L"<missing>";
        return text;
    }
    static std::wstring PreferenceKey(const wchar_t* name)
    {
        wchar_t key[1024] = {};
        // EXPECT and not ASSERT, because an ASSERT macro returns without a value and cannot be
        // used in a function that returns a string. The 1024 is a count of characters.
        EXPECT_EQ(KQResourceConstructRegKey(GlaverInstance(), L"User Preferences", key, 1024), S_OK);
        return std::wstring(key) + L"\\" + name;
    }
    // Returns the stored byte, or -1 when it cannot be read. The result is an int so that -1 stays
    // distinct from the byte values 0 to 255.
    static int StoredByte(const wchar_t* name)
    {
        BYTE value = 0;
        // With one byte of room, a value stored in a wider type fails with ERROR_MORE_DATA and
        // also reads as -1.
        DWORD size = 1;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, PreferenceKey(name).c_str(), L"Default Value", RRF_RT_ANY, nullptr, &value,
                         &size) != ERROR_SUCCESS)
            return -1;
        return value;
    }

    std::filesystem::path m_folder;
};

TEST_F(Server, RegistrationWritesItsClassesAndUnregistrationRemovesExactlyThem)
{
    // A class of another module stays.
    const GUID foreign = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // A null value name sets the default value, the same one ClassName reads.
    tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, L"CLSID\\" + platform::GuidToString(foreign), nullptr,
                                     L"Someone else");
    ASSERT_EQ(DllRegisterServer(), S_OK);
    struct Row {
        const GUID* clsid;
        const wchar_t* name;
    };
    // Names are compared exactly, so a change to a registered class name has to be made here too.
    // The same rows serve both passes: present after registration, missing after unregistration.
    const Row rows[] = {
        {&CLSID_VWVideoDisplay, L"KQ GPU Display"},
        {&CLSID_KQViewer, L"KQ.Viewer"},
        {&CLSID_KQVideoGraphViewer, L"KQ Video Graph Viewer"},
        {&CLSID_KQViewerController, L"Viewer Ctrl"},
        {&CLSID_KQViewerHandler, L"Viewer handler"},
        {&CLSID_KqViewerPPG1, L"Viewer Property Page 1"},
        {&CLSID_KqViewerPPG2, L"Viewer Property Page 2"},
        {&CLSID_KqVwrImgGrabberPPG, L"Image Grabber"},
        {&CLSID_KqVwrOnionSkinPPG, L"Onion Skinning"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ClassName(*row.clsid), row.name);

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    for (const Row& row : rows)
        EXPECT_EQ(ClassName(*row.clsid), L"<missing>") << platform::ToUtf8(row.name);
    // Would fail if unregistration cleared the whole CLSID key and not just the module's own
    // entries.
    EXPECT_EQ(ClassName(foreign), L"Someone else");
}

TEST_F(Server, RegistrationReportsTheFirstRegistryFailure)
{
    const auto blocker = m_folder / "blocker";
    // A directory takes the place where the database file should be, so it cannot be opened as a
    // file. The folder inside keeps it from being empty, so a plain remove cannot clear it away
    // either.
    std::filesystem::create_directories(blocker / "registry.db" / "inside");
    platform::SetRegistryPath(platform::FromUtf8((blocker / "registry.db").string()));
    EXPECT_TRUE(FAILED(DllRegisterServer()));
    EXPECT_TRUE(FAILED(DllUnregisterServer()));
}

TEST_F(Server, ClassRequestsAndUnloading)
{
    // Starts out non-null, so the nullptr check below proves that the failed call cleared it.
    void* out = reinterpret_cast<void*>(1);
    static const GUID unknownClass = {0x0BADF00D, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(DllGetClassObject(unknownClass, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    // The four viewer pages have factories of their own; a page keeps the module loaded.
    for (const GUID* page : {&CLSID_KqViewerPPG1, &CLSID_KqViewerPPG2, &CLSID_KqVwrImgGrabberPPG, &CLSID_KqVwrOnionSkinPPG}) {
        IClassFactory* factory = nullptr;
        ASSERT_EQ(DllGetClassObject(*page, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        IUnknown* made = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&made)), S_OK);
        // The factory goes first, so the S_FALSE that follows can come only from the page.
        factory->Release();
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
        made->Release();
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
    }
    EXPECT_EQ(DllGetClassObject(CLSID_KQViewerController, IID_IClassFactory, nullptr), E_POINTER);
    // Neither the refused class nor the null out pointer may leave a reference behind.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // The controller is one object for the process; the handler a new one each time.
    IClassFactory* controllers = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_KQViewerController, IID_IClassFactory, reinterpret_cast<void**>(&controllers)),
              S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE); // a factory is alive
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(controllers->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(controllers->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
    // Two pointers obtained for IID_IUnknown are equal exactly when they belong to the same COM
    // object.
    EXPECT_EQ(first, second);
    // Any non-null outer object is enough to ask for aggregation; the controller at hand serves as
    // one.
    IUnknown* outer = first;
    IUnknown* aggregated = nullptr;
    EXPECT_EQ(controllers->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
              CLASS_E_NOAGGREGATION);
    // Both pointers name the same object, but each CreateInstance handed out a reference of its
    // own.
    first->Release();
    second->Release();
    controllers->Release();
    IClassFactory* handlers = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_KQViewerHandler, IID_IClassFactory, reinterpret_cast<void**>(&handlers)), S_OK);
    ASSERT_EQ(handlers->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(handlers->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
    // Both handlers are still held here, so the addresses cannot match merely because memory was
    // reused.
    EXPECT_NE(first, second);
    first->Release();
    second->Release();
    handlers->Release();
    IClassFactory* graphViewers = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_KQVideoGraphViewer, IID_IClassFactory, reinterpret_cast<void**>(&graphViewers)),
              S_OK);
    platform::ComPtr<IDispatch> automation;
    ASSERT_EQ(graphViewers->CreateInstance(nullptr, IID_IDispatch, automation.put_void()), S_OK);
    // Assigning null releases the object now. Left to the end of the scope, it would still be
    // alive at the unload check below.
    automation = nullptr;
    graphViewers->Release();
    // Covers the shared controller as well: once its references are gone it no longer keeps the
    // module loaded.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(Server, OpenGLSurfaceDefaultsAreOnlyEverRaised)
{
    vwSetDefaultOGLSurfaceSettings(8, 1);
    EXPECT_EQ(StoredByte(L"OGL Surface Setting Accum Buffer"), 8);
    EXPECT_EQ(StoredByte(L"OGL Surface Setting Stencil"), 1);

    // The two settings are judged separately: 16 is above 8 and replaces it, 0 is below 1 and is
    // ignored.
    vwSetDefaultOGLSurfaceSettings(16, 0);
    EXPECT_EQ(StoredByte(L"OGL Surface Setting Accum Buffer"), 16);
    EXPECT_EQ(StoredByte(L"OGL Surface Setting Stencil"), 1);
    // The other way round: 4 leaves the 16 alone, 2 raises the 1.
    vwSetDefaultOGLSurfaceSettings(4, 2);
    EXPECT_EQ(StoredByte(L"OGL Surface Setting Accum Buffer"), 16);
    EXPECT_EQ(StoredByte(L"OGL Surface Setting Stencil"), 2);

    vwUnregisterOGLSurfaceSettings();
    // -1 and not 0, so the values are really gone and not just reset.
    EXPECT_EQ(StoredByte(L"OGL Surface Setting Accum Buffer"), -1);
    EXPECT_EQ(StoredByte(L"OGL Surface Setting Stencil"), -1);
}

// Ambient settings of the test's own, as the current-properties manager
// (a generic object of the process) answers them.
class AmbientSettings final : public IKqCurrentProperties, public IKQGeneric {
public:
    // Both bases derive from IUnknown, so each answer has to be cast to one of them. IUnknown is
    // answered through IKqCurrentProperties each time, which keeps the object's identity stable.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IKQGeneric)
            *ppv = static_cast<IKQGeneric*>(this);
        else if (riid == IID_IUnknown || riid == IID_IKqCurrentProperties)
            *ppv = static_cast<IKqCurrentProperties*>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Counts without deleting, since the object lives on the test's stack.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP SetValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    // An unknown name gives S_FALSE and leaves the VARIANT as it was. S_FALSE passes SUCCEEDED, so
    // a caller has to compare with S_OK to know that a value arrived.
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        const auto it = values.find(name);
        if (it == values.end())
            return S_FALSE;
        value->vt = VT_I4;
        value->lVal = it->second;
        return S_OK;
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t* name) override { return values.count(name) ? S_OK : S_FALSE; }
    STDMETHODIMP SetRuntimeValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }

    ULONG refs = 1;
    std::map<std::wstring, LONG> values;
};

TEST_F(Server, CardWorkaroundsApplyToOneKindOnly)
{
    // Without the current-properties manager every setting reads as 0.
    EXPECT_FALSE(vwGetATIPBuffersDisabled(VW_GRAPHICS_CARD_ATI));
    EXPECT_FALSE(vwGetATIReallocatePBuffers(VW_GRAPHICS_CARD_ATI));

    // Has to outlive its registration, which ends with KQTermGenericObjects at the bottom.
    AmbientSettings settings;
    KQInitGenericObjects();
    ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKqCurrentProperties*>(&settings)),
              S_OK);
    settings.values[L"ATI Reallocate PBuffers"] = 1;
    // The setting is on, so these kinds are refused for the card kind alone.
    for (int kind : {0, 1, 3, 5})
        EXPECT_FALSE(vwGetATIReallocatePBuffers(kind)) << kind;
    EXPECT_TRUE(vwGetATIReallocatePBuffers(VW_GRAPHICS_CARD_ATI));
    // Disabled buffers are never reallocated, whatever the other setting holds.
    settings.values[L"ATI PBuffers Disabled"] = 2;
    // The 2 shows that the setting is not compared with 1.
    EXPECT_TRUE(vwGetATIPBuffersDisabled(VW_GRAPHICS_CARD_ATI));
    EXPECT_FALSE(vwGetATIPBuffersDisabled(3));
    // "ATI Reallocate PBuffers" is still 1 here, so the answer changed only because of the
    // disabling setting.
    EXPECT_FALSE(vwGetATIReallocatePBuffers(VW_GRAPHICS_CARD_ATI));
    KQTermGenericObjects();
}

} // namespace
