// The object framework and the server's exports: factories, lifetimes,
// aggregation, and what registration writes into a registry of the test's own.
#include <ovt/cfx.h>
#include <ovt/server.h>

#include <platform/inproc.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

// {6E0C3F10-7A51-4B8E-9D2F-0A1B2C3D4E51}
DEFINE_GUID(CLSID_TestCounter, 0x6E0C3F10, 0x7A51, 0x4B8E, 0x9D, 0x2F, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x51);
// {6E0C3F11-7A51-4B8E-9D2F-0A1B2C3D4E51}
DEFINE_GUID(IID_ITestCounter, 0x6E0C3F11, 0x7A51, 0x4B8E, 0x9D, 0x2F, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x51);
// {6E0C3F12-7A51-4B8E-9D2F-0A1B2C3D4E51}
DEFINE_GUID(IID_ITestOuter, 0x6E0C3F12, 0x7A51, 0x4B8E, 0x9D, 0x2F, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x51);
// {6E0C3F13-7A51-4B8E-9D2F-0A1B2C3D4E51}
DEFINE_GUID(CLSID_Unregistered, 0x6E0C3F13, 0x7A51, 0x4B8E, 0x9D, 0x2F, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x51);

struct ITestCounter : IUnknown {
    STDMETHOD(Next)(LONG* value) PURE;

protected:
    // Protected and not virtual, so deleting through an interface pointer does not compile; an
    // object ends only through Release.
    ~ITestCounter() = default;
};

// An aggregatable object of the framework with one face.
class CTestCounter final : public CCfxAggObject {
public:
    // The face is a member that points back at its object, so it needs no allocation or lifetime
    // of its own.
    explicit CTestCounter(IUnknown* outer) : CCfxAggObject(outer), m_face(this, this) {}
    // This is the function handed to the factory below. The outer object is null when the counter
    // stands alone.
    static CCfxObject* Create(IUnknown* outer) { return new CTestCounter(outer); }

    // Answers for the counter itself, even inside an aggregate: COuter forwards unknown ids to its
    // inner IUnknown, which ends up here. Ids other than ITestCounter, IUnknown among them, are
    // left to the base class.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_ITestCounter)
            return CfxHandOutFace(m_face, ppv);
        return CCfxAggObject::NonDelegatingQueryInterface(riid, ppv);
    }
    // Increments before storing, so the first call yields 1 and the second 2. The pointer must be
    // valid; it is written without a check.
    HRESULT Next(LONG* value)
    {
        *value = ++m_value;
        return S_OK;
    }
    LONG RefCount() const { return m_refCount.load(); }

private:
    // Carries the ITestCounter vtable and passes Next on to the object. The IUnknown methods come
    // from the CCfxFace template, and the aggregation test shows that they reach the outer object.
    class CFace final : public CCfxFace<ITestCounter, CTestCounter> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP Next(LONG* value) override { return m_impl->Next(value); }
    };
    CFace m_face;
    LONG m_value = 0;
};

// Constructed before main runs. No other line makes the class known, so the lookups by
// CLSID_TestCounter in these tests depend on this object.
CCfxClassFactory g_testFactory(&CTestCounter::Create, &CLSID_TestCounter);

// An outer object that aggregates a counter and serves one interface of its own.
class COuter final : public IUnknown {
public:
    // Passes itself as the outer object and keeps the inner unknown, the one pointer that reaches
    // the counter's own QueryInterface. It must succeed before another interface is asked for or
    // the last reference is released, as both use m_inner unchecked.
    HRESULT Init()
    {
        return CfxCreateInstance(CLSID_TestCounter, this, IID_IUnknown, reinterpret_cast<void**>(&m_inner));
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // IUnknown has to be answered here and not by the inner object, or the aggregate would
        // show two identities.
        if (riid == IID_IUnknown || riid == IID_ITestOuter) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        // A face handed out by the inner object counts on this outer object, so m_count rises
        // although AddRef is not called here.
        return m_inner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_count; }
    // The last release first lets go of the inner object, then deletes this one. The count is held
    // in a local because no member may be read after the delete.
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG count = --m_count;
        if (count == 0) {
            m_inner->Release();
            delete this;
        }
        return count;
    }
    ULONG Count() const { return m_count; }

private:
    // Starts at 1 for whoever calls new, so one Release balances the creation.
    ULONG m_count = 1;
    IUnknown* m_inner = nullptr;
};

TEST(CfxFramework, FactoriesAndObjectsKeepTheServerLoadedUntilReleased)
{
    // Other live objects may exist already, so the counts below are compared with this value and
    // not with zero.
    const LONG before = CfxGetLiveObjectCount();
    ASSERT_EQ(DllCanUnloadNow(), before == 0 ? S_OK : S_FALSE);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_TestCounter, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ITestCounter* counter = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestCounter, reinterpret_cast<void**>(&counter)), S_OK);
    // One for the factory the test holds and one for the counter it made.
    EXPECT_EQ(CfxGetLiveObjectCount(), before + 2);
    LONG value = 0;
    counter->Next(&value);
    counter->Next(&value);
    EXPECT_EQ(value, 2);

    // Every interface lands on the object's one count.
    IUnknown* unknown = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // The query raised the count from 1 to 2, so releasing the new pointer leaves 1. A count kept
    // per interface would give 0.
    EXPECT_EQ(unknown->Release(), 1u);
    // Starts as a non-null junk value, so that the null found after the refused call proves that
    // the callee wrote it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(counter->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    // A class that does not serve the interface makes no object.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // The refused creation must not leave a half-made counter behind in the live count.
    EXPECT_EQ(CfxGetLiveObjectCount(), before + 2);

    EXPECT_EQ(counter->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // The lock is taken before the factory is released, because the test wants the lock alone to
    // hold the server. The live count then returns to its start while DllCanUnloadNow still
    // answers S_FALSE.
    factory->LockServer(TRUE);
    factory->Release();
    EXPECT_EQ(CfxGetLiveObjectCount(), before);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // The earlier pointer is gone, so a new one is fetched to undo the lock. Left in place, the
    // lock would also hold the server through the tests that follow.
    ASSERT_EQ(DllGetClassObject(CLSID_TestCounter, IID_IUnknown, reinterpret_cast<void**>(&factory)), S_OK);
    factory->LockServer(FALSE);
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), before == 0 ? S_OK : S_FALSE);
}

TEST(CfxFramework, AnAggregatedObjectAnswersThroughItsOuterObject)
{
    const LONG before = CfxGetLiveObjectCount();
    COuter* outer = new COuter;
    ASSERT_EQ(outer->Init(), S_OK);
    // Only the inner counter is counted; COuter does not derive from the framework's base class.
    EXPECT_EQ(CfxGetLiveObjectCount(), before + 1);

    ITestCounter* counter = nullptr;
    ASSERT_EQ(outer->QueryInterface(IID_ITestCounter, reinterpret_cast<void**>(&counter)), S_OK);
    // One reference from new and one from the face just handed out, both on the outer object.
    EXPECT_EQ(outer->Count(), 2u);
    // The face answers with the outer object's identity and interfaces.
    IUnknown* identity = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
    IUnknown* own = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_ITestOuter, reinterpret_cast<void**>(&own)), S_OK);
    EXPECT_EQ(own, static_cast<IUnknown*>(outer));
    // The creator, counter, identity and own hold one reference each, which makes 4. The AddRef
    // below makes 5, and the four releases bring it back to 1.
    EXPECT_EQ(outer->Count(), 4u);
    counter->AddRef();
    EXPECT_EQ(outer->Count(), 5u);
    counter->Release();
    identity->Release();
    own->Release();
    counter->Release();
    EXPECT_EQ(outer->Count(), 1u);

    // Aggregation asks for the inner unknown and nothing else.
    void* refused = reinterpret_cast<void*>(1);
    // The outer object is real and the class is known, so the requested interface is the reason
    // for the refusal.
    EXPECT_EQ(CfxCreateInstance(CLSID_TestCounter, outer, IID_ITestCounter, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(CfxGetLiveObjectCount(), before + 1);

    // This drops the count to 0, which releases the inner counter too and brings the live count
    // back to its start.
    outer->Release();
    EXPECT_EQ(CfxGetLiveObjectCount(), before);
}

TEST(CfxFramework, BadArgumentsAndUnknownClasses)
{
    EXPECT_EQ(CfxCreateInstance(CLSID_TestCounter, nullptr, IID_IUnknown, nullptr), E_POINTER);
    void* object = reinterpret_cast<void*>(1);
    // Not this server's class and not registered anywhere.
    EXPECT_EQ(CfxCreateInstance(CLSID_Unregistered, nullptr, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CfxCreateInstance(GUID_NULL, nullptr, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    // The calls above set the pointer to null, so the junk value is put back before the next
    // check.
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(CLSID_Unregistered, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    // Unlike CfxCreateInstance, DllGetClassObject leaves the out-pointer untouched when it does
    // not know the class.
    EXPECT_EQ(object, reinterpret_cast<void*>(1));
    EXPECT_EQ(DllGetClassObject(GUID_NULL, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    // The base serves IUnknown only into a real out-pointer.
    const LONG before = CfxGetLiveObjectCount();
    EXPECT_EQ(CfxCreateInstance(CLSID_TestCounter, nullptr, IID_IUnknown, nullptr), E_POINTER);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_TestCounter, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // The same null out-pointer gives E_INVALIDARG from the factory but E_POINTER from
    // CfxCreateInstance and QueryInterface.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_INVALIDARG);
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_POINTER);
    factory->Release();
    EXPECT_EQ(CfxGetLiveObjectCount(), before);
}

TEST(CfxFramework, TheServersFiveClassesHaveFactories)
{
    for (const GUID* clsid : {&CLSID_OvtMoniker, &CLSID_OvtTCMediaSource, &CLSID_OvtQualityFactor,
                              &CLSID_OvtSourceModelMgr, &CLSID_OvtStdSourceModel}) {
        IClassFactory* factory = nullptr;
        ASSERT_EQ(DllGetClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        // The pointer handed out is the registered factory itself, not an object made for the
        // call.
        EXPECT_EQ(CfxFindClassFactory(*clsid), static_cast<CCfxClassFactory*>(factory));
        factory->Release();
    }
}

// Every key and value under the roots the server writes, as "key#name=value".
void DumpKey(HKEY root, const std::wstring& path, std::set<std::wstring>& out)
{
    HKEY key = nullptr;
    // An empty path opens the root itself through a null subkey. A key that cannot be opened adds
    // no line and is no error.
    if (RegOpenKeyExW(root, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    // A key's own line has no '#', and that is how the registration test tells keys from values.
    out.insert(path);
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // Both sizes are overwritten by the call, the name's in characters and the data's in
        // bytes, so they are set again on each pass.
        DWORD nameSize = 256;
        BYTE data[2048];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
            break;
        std::wstring text;
        // Other types are recorded as type and size only: a DWORD value becomes "4:4", whatever
        // number it holds.
        if (type == REG_SZ || type == REG_EXPAND_SZ)
            text = reinterpret_cast<const wchar_t*>(data);
        else
            text = std::to_wstring(type) + L":" + std::to_wstring(dataSize);
        out.insert(path + L"#" + name + L"=" + text);
    }
    // The child names are gathered first and the handle is closed before the recursion, so only
    // one key is open at a time.
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameSize = 256;
        if (RegEnumKeyExW(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        children.push_back(name);
    }
    RegCloseKey(key);
    for (const std::wstring& child : children)
        DumpKey(root, path.empty() ? child : path + L"\\" + child, out);
}

std::set<std::wstring> DumpRegistry()
{
    std::set<std::wstring> all;
    std::set<std::wstring> part;
    DumpKey(HKEY_CLASSES_ROOT, L"", part);
    for (const std::wstring& line : part)
        all.insert(L"HKCR:" + line);
    // DumpKey only adds to the set, so without this clear the HKCR lines would be listed again
    // under HKLM.
    part.clear();
    DumpKey(HKEY_LOCAL_MACHINE, L"", part);
    for (const std::wstring& line : part)
        all.insert(L"HKLM:" + line);
    return all;
}

std::wstring Braced(REFGUID id)
{
    // A braced GUID takes 38 characters and a terminator, which fits in 40.
    wchar_t text[40];
    StringFromGUID2(id, text, 40);
    return text;
}

TEST(ServerRegistration, RegisterAddsExactlyTheFiveClassesAndTwoFileTypesAndUnregisterRemovesThem)
{
    const auto folder = tovaline_test::MakeTempFolder("ovt_registration");
    // The registry is switched to a new file before the first dump, so that both dumps and the
    // registration work on the same one.
    platform::SetRegistryPath(platform::FromUtf8((folder / "registry.db").string()));
    setenv("BRAMELPATH", TOVALINE_BIN_DIR, 1);

    const std::set<std::wstring> before = DumpRegistry();
    ASSERT_EQ(DllRegisterServer(), S_OK);
    const std::set<std::wstring> registered = DumpRegistry();

    const std::pair<const GUID*, const wchar_t*> classes[] = {
        {&CLSID_OvtMoniker, L"KQ.Ovt_Moniker"},
        {&CLSID_OvtTCMediaSource, L"KQ.Ovt_TCMediaSource"},
        {&CLSID_OvtQualityFactor, L"KQ.Ovt_QualityFactor"},
        {&CLSID_OvtSourceModelMgr, L"KQ.Ovt_SourceModelMgr"},
        {&CLSID_OvtStdSourceModel, L"KQ.Ovt_StdSourceModel"},
    };
    // The lines present after registration but not before; a changed value counts as added because
    // its text is part of the line.
    std::set<std::wstring> added;
    for (const std::wstring& line : registered)
        if (!before.count(line))
            added.insert(line);
    for (const auto& [clsid, name] : classes) {
        // A key's default value has an empty name, hence "#=" with nothing between: the key, '#',
        // '=', then the class name.
        EXPECT_TRUE(added.count(L"HKCR:CLSID\\" + Braced(*clsid) + L"#=" + name)) << name;
        EXPECT_FALSE(platform::InprocServerPath(*clsid).empty()) << name;
    }
    EXPECT_TRUE(added.count(L"HKCR:.StdSrcMdl#=KQ.Ovt_StdSourceModel"));
    EXPECT_TRUE(added.count(L"HKCR:.TapeSrcMdl#=KQ.Ovt_TapeSourceModel"));
    // The manager's generic-object entry names it.
    bool generic = false;
    for (const std::wstring& line : added)
        generic |= line.rfind(L"HKLM:", 0) == 0 && line.find(Braced(CLSID_OvtSourceModelMgr)) != std::wstring::npos &&
                   line.find(L"#Name=KQ.Ovt_SourceModelMgr") != std::wstring::npos;
    EXPECT_TRUE(generic);
    // Nothing outside the five classes' keys, the file types and the manager's entries.
    for (const std::wstring& line : added) {
        // rfind with position 0 is a prefix test, so keys and values below either extension pass.
        // The bare CLSID key passes by exact match, since registration may have had to create it.
        bool known =
            line.rfind(L"HKCR:.StdSrcMdl", 0) == 0 || line.rfind(L"HKCR:.TapeSrcMdl", 0) == 0 || line == L"HKCR:CLSID";
        for (const auto& [clsid, name] : classes)
            known |= line.find(Braced(*clsid)) != std::wstring::npos;
        // The folders of the registry path that lead to those entries.
        known |= line.find(L'#') == std::wstring::npos && line.rfind(L"HKLM:", 0) == 0;
        EXPECT_TRUE(known) << platform::ToUtf8(line);
    }

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    std::set<std::wstring> after = DumpRegistry();
    // Unregistering leaves the values as they were; an emptied parent key may stay.
    std::set<std::wstring> afterValues, beforeValues;
    // Only lines with '#' are compared, so a parent key left empty does not count as a difference.
    for (const std::wstring& line : after)
        if (line.find(L'#') != std::wstring::npos)
            afterValues.insert(line);
    for (const std::wstring& line : before)
        if (line.find(L'#') != std::wstring::npos)
            beforeValues.insert(line);
    EXPECT_EQ(afterValues, beforeValues);
    // The leeway for emptied keys does not extend to the classes' own keys and the two extensions,
    // which must be gone.
    for (const auto& [clsid, name] : classes)
        EXPECT_FALSE(after.count(L"HKCR:CLSID\\" + Braced(*clsid))) << name;
    EXPECT_FALSE(after.count(L"HKCR:.StdSrcMdl"));
    EXPECT_FALSE(after.count(L"HKCR:.TapeSrcMdl"));
    std::filesystem::remove_all(folder);
}

} // namespace
