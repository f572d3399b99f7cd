// Effects made by class identifier through the test server module, which
// hands creation back to this program.
#include "operator_support.h"
#include "test_server.h"

#include <pendra/effect_host.h>
#include <pendra/effects.h>
#include <pendra/expression_exposure.h>

#include <corbel/anim_editor.h>

#include <corbel/base_child.h>
#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/object_identity.h>
#include <corbel/property_container.h>
#include <corbel/variant.h>
#include <platform/module.h>
#include <platform/persist_stream.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

// {C0DE0145-0000-4000-8000-0000000000xx}
constexpr GUID TestGuid(BYTE n)
{
    // Only the last byte varies: TestGuid(0x20) is the identifier ending in 000000000020, which
    // the timewarp test spells out as text.
    return {0xC0DE0145, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, n}};
}
const GUID kNodeEffect = TestGuid(1);
const GUID kPlugInEffect = TestGuid(2);
const GUID kHost = TestGuid(3);
// Left out of both the registry and g_classes, so every attempt to activate it fails.
const GUID kUnregistered = TestGuid(4);
const GUID kNamelessPlugIn = TestGuid(5);
const GUID kPlainFamily = TestGuid(0x10);
const GUID kHostedFamily = TestGuid(0x11);
// A family the manager knows but has no host for, unlike an unknown family, which is an error
// there.
const GUID kHostlessFamily = TestGuid(0x12);
const GUID kTimewarp = TestGuid(0x20);

// Bit flags that are combined for each class. QueryInterface checks them, so one C++ class can
// play a node effect, a plug-in, a host or a wrapper.
enum Face : unsigned {
    kNode = 1,
    kDispatch = 2,
    kProperties = 4,
    kManage = 8,
    kWrapper = 16,
    kTree = 32,
    kPersist = 64,
    kInput = 128, // one input port "Text"
};

// An object of the test with the faces it is given; it records what was done to it.
class TestObject : public CKQBaseMediaNode,
                   public IDispatch,
                   public IPersistStream,
                   public IKQProperties,
                   public IKqManagePlugin,
                   public IKQFilterWrapper,
                   public IKQEffectTree {
public:
    TestObject(const GUID& classId, unsigned faces) : classId(classId), faces(faces)
    {
        // The port is made only for classes with kInput. Without it m_input stays null, and the
        // two port methods below report no ports.
        if (faces & kInput) {
            tagKQMEDIAPORTINFO info;
            info.strName = L"Text";
            info.dwDataType = 32;
            CKQPortIn::CreateInstance(static_cast<IKQNotify*>(this), &info, &m_input);
        }
    }
    ULONG GetNumInputPorts() const override { return m_input ? 1 : 0; }
    CKQPortIn* GetInputPort(ULONG index) const override { return index == 0 ? m_input : nullptr; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // IUnknown and IKQChild are answered whatever the faces are. Identity is always the
        // IDispatch base, even for an object without kDispatch, and Unknown() returns the same
        // pointer.
        if (riid == IID_IUnknown)
            *ppv = static_cast<IDispatch*>(this);
        else if (riid == IID_IKQMediaNode && (faces & kNode))
            *ppv = static_cast<IKQMediaNode*>(this);
        else if (riid == IID_IKQChild)
            *ppv = static_cast<IKQChild*>(this);
        else if (riid == IID_IDispatch && (faces & kDispatch))
            *ppv = static_cast<IDispatch*>(this);
        else if ((riid == IID_IPersistStream || riid == IID_IPersist) && (faces & kPersist))
            *ppv = static_cast<IPersistStream*>(this);
        else if (riid == IID_IKQProperties && (faces & kProperties))
            *ppv = static_cast<IKQProperties*>(this);
        else if (riid == IID_IKqManagePlugin && (faces & kManage))
            *ppv = static_cast<IKqManagePlugin*>(this);
        else if (riid == IID_IKQFilterWrapper && (faces & kWrapper))
            *ppv = static_cast<IKQFilterWrapper*>(this);
        else if (riid == IID_IKQEffectTree && (faces & kTree))
            *ppv = static_cast<IKQEffectTree*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied first because the object, and m_refs with it, may be gone by the
        // time the value is returned.
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    ~TestObject() override
    {
        if (held)
            held->Release();
        if (m_input) {
            // The port was created with a pointer to this object, so it is terminated here as well
            // as released, before that pointer goes stale.
            m_input->Terminate();
            m_input->Release();
        }
    }
    IUnknown* Unknown() { return static_cast<IDispatch*>(this); }

    // IDispatch: property 5303 put records the name; 6003 get gives `held`.
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        // The flags must equal DISPATCH_PROPERTYPUT exactly, and the sole argument must be a
        // string; anything else falls through to DISP_E_MEMBERNOTFOUND.
        if (member == DISPID_KQPRESETNAME && flags == DISPATCH_PROPERTYPUT && params->cArgs == 1 &&
            params->rgvarg[0].vt == VT_BSTR) {
            name = params->rgvarg[0].bstrVal;
            return S_OK;
        }
        // Lets a caller walk from a wrapper to the effect it wraps. An object that holds nothing
        // reports the member as missing, which marks it as the innermost one.
        if (member == DISPID_KQINNEREFFECT && flags == DISPATCH_PROPERTYGET && held) {
            result->vt = VT_DISPATCH;
            // QueryInterface adds the reference that the caller then owns through the variant.
            return held->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&result->pdispVal));
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    // IPersistStream: only the class and the preset's load are used.
    STDMETHODIMP GetClassID(CLSID* id) override { return *id = classId, S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    // IKQProperties: the plug-in name is the one value kept.
    STDMETHODIMP GetShortName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetLongName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetThumbnail(HBITMAP*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumProperties(IKQEnumProperties**, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPropertyInfo(REFGUID, ULONG, tagKqProperty*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(REFGUID, KQVARIANT*, const KQPARAMS*) override { return E_NOTIMPL; }
    STDMETHODIMP SetValue(REFGUID id, const KQVARIANT* value, const KQPARAMS*, IKQPropertyNotifySink*) override
    {
        // The second way to be named: objects with kProperties get their name here, those with
        // kDispatch through Invoke. Both end in the same field, so tests check one place.
        if (id != KQPROP_PlugInName || value->vt != VT_BSTR)
            return E_INVALIDARG;
        name = value->bstrVal;
        return S_OK;
    }
    STDMETHODIMP Advise(IKQPropertyNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(IKQPropertyNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP About(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP EnumPropertiesOfType(IKQEnumProperties**, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeState(ULONG) override { return E_NOTIMPL; }

    // The host's plug-in and the wrapper's effect are both `held`.
    STDMETHODIMP GetEffect(REFIID riid, void** out) override { return held ? held->QueryInterface(riid, out) : E_FAIL; }
    STDMETHODIMP SetEffect(IUnknown* effect) override
    {
        // The new effect is referenced before the old one is released, so setting the same object
        // again cannot destroy it in between.
        effect->AddRef();
        if (held)
            held->Release();
        held = effect;
        return S_OK;
    }
    STDMETHODIMP Collapse() override { return ++collapses, S_OK; }

    GUID classId;
    // Public and changeable, so a test can give an existing object another face and repeat a call
    // on it.
    unsigned faces;
    std::wstring name;
    // An owned reference, released on replacement and in the destructor.
    IUnknown* held = nullptr;
    int collapses = 0;

private:
    // Starts at 1 for the creator, which is why a new object is put into a ComPtr with false,
    // taking over that reference without adding one.
    std::atomic<ULONG> m_refs{1};
    CKQPortIn* m_input = nullptr;
};

// What the module's creator makes: a table of classes and their faces.
std::map<GUID, unsigned> g_classes;
// Keeps every object that was handed out alive, so a test can look at it after the code under test
// has dropped it. Tests clear the list between steps.
std::vector<ComPtr<TestObject>> g_made;

HRESULT CreateTestObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    const auto it = g_classes.find(clsid);
    if (it == g_classes.end())
        return REGDB_E_CLASSNOTREG;
    ComPtr<TestObject> object(new TestObject(clsid, it->second), false);
    const HRESULT hr = object->QueryInterface(riid, ppv);
    // An object that lacks the requested interface is not recorded; its one reference ends with
    // the local pointer, which destroys it.
    if (SUCCEEDED(hr))
        g_made.push_back(object);
    return hr;
}

// Returns a borrowed pointer to the oldest object of the class, or null. After a second creation
// of the same class it would still find the first, so tests empty g_made beforehand.
TestObject* Made(const GUID& clsid)
{
    for (auto& object : g_made)
        if (object->classId == clsid)
            return object.get();
    return nullptr;
}

class FamiliesDouble final : public tovaline_test::GenericObjectDouble<IKQFamiliesManager, IID_IKQFamiliesManager> {
public:
    STDMETHODIMP IsObjectInFamily(REFCLSID object, REFGUID family) override
    {
        // Three outcomes are kept apart: an object not in the table is E_INVALIDARG, a member of
        // the family is S_OK, and a known object outside it is S_FALSE.
        const auto it = members.find(object);
        if (it == members.end())
            return E_INVALIDARG;
        return it->second.count(family) ? S_OK : S_FALSE;
    }
    STDMETHODIMP GetHostCLSID(REFGUID family, CLSID* host) override
    {
        if (family == kHostedFamily || family == KQFAMILY_WrappedFilters)
            return *host = kHost, S_OK;
        // The out parameter is left alone here, so the GUID_NULL that a test later expects has to
        // be written by the calling function.
        if (family == kHostlessFamily || family == kPlainFamily)
            return S_FALSE;
        return E_INVALIDARG;
    }
    // Every class except kNodeEffect gets the plug-in's name. The string is newly allocated and
    // belongs to the caller.
    STDMETHODIMP GetObjectName(REFCLSID object, BSTR* name) override
    {
        *name = SysAllocString(object == kNodeEffect ? L"Node Effect" : L"Plug-In Effect");
        return S_OK;
    }
    STDMETHODIMP GetObjectFamilies(REFCLSID, GUID*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPreferredFamily(REFCLSID, GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInspectorCLSID(REFGUID, CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDefaultPresetPath(REFGUID, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFamilyName(REFGUID, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP IsPresetable(REFCLSID) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFamilies(IEnumGUID**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumObjects(IEnumGUID**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFamilyObjects(REFGUID, IEnumGUID**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumObjectFamilies(REFCLSID, IEnumGUID**) override { return E_NOTIMPL; }
    STDMETHODIMP GetExecutionCommand(REFGUID, GUID*, GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP RegisterFamily(REFGUID, REFCLSID, REFCLSID, const wchar_t*, const wchar_t*, REFGUID, REFGUID) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP RegisterObject(REFCLSID, DWORD, const GUID*, BOOL, const wchar_t*) override { return E_NOTIMPL; }

    // Maps an object's class to its families. Tests change it directly to set up a query.
    std::map<GUID, std::set<GUID>> members;
};

// The current-properties manager with one text.
class EffectsAmbientDouble final : public tovaline_test::GenericObjectDouble<IKqCurrentProperties, IID_IKqCurrentProperties> {
public:
    STDMETHODIMP SetValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        // An empty text stands for a value that was never set; any other property name is unknown
        // as well.
        if (text.empty() || std::wstring(name) != L"Default Audio Timewarp Plug-In")
            return S_FALSE;
        // The type is set along with a fresh string, which the caller frees by clearing the
        // variant.
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(text.c_str());
        return S_OK;
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t*) override { return S_FALSE; }
    STDMETHODIMP SetRuntimeValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    std::wstring text;
};

// A preset of a given effect class that records the effects it loads into.
class PresetDouble final : public tovaline_test::FixtureObject<IKQPreset> {
public:
    explicit PresetDouble(const GUID& effectClass) : m_class(effectClass) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQPreset)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQPreset*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Initialize(const wchar_t*, const wchar_t*, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP SaveObject(IPersistStream*) override { return E_NOTIMPL; }
    STDMETHODIMP LoadObject(IPersistStream* state) override
    {
        // The pointers are stored without a reference and serve only for counting and comparing.
        // Nothing is loaded into the effect.
        loadedInto.push_back(state);
        return S_OK;
    }
    STDMETHODIMP SetDescription(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAVIPreview(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetThumbnail(HBITMAP) override { return E_NOTIMPL; }
    STDMETHODIMP GetDescription(wchar_t*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAVIPreview(wchar_t*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetThumbnail(HBITMAP*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFormatTag(ULONG*) override { return E_NOTIMPL; }
    // Returns the class given to the constructor and ignores the flag. A preset made with
    // GUID_NULL still answers S_OK, so it is up to the caller to reject that class.
    STDMETHODIMP GetObjectCLSID(GUID* effectClass, BOOL) override { return *effectClass = m_class, S_OK; }
    STDMETHODIMP GetObjectFamilies(GUID*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP IsObjectOfFamily(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeSpan(double*, double*) override { return E_NOTIMPL; }
    std::vector<IUnknown*> loadedInto;

private:
    GUID m_class;
};

// Sets up a private registry, a module whose creation calls come back here, and doubles for the
// families and current-properties managers. With these in place the effect functions run against
// objects whose faces the table decides.
class Effects : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("pendra_effects");
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        // Installed before any class is activated; without a creator the module's factory answers
        // CLASS_E_CLASSNOTAVAILABLE.
        ASSERT_TRUE(pendra_test::InstallTestCreator(CreateTestObject));
        // The table also covers classes such as the placeholder, the filter wrapper and the text
        // expression, so test objects stand in for them and can be inspected.
        g_classes = {
            {kNodeEffect, kNode | kDispatch | kPersist},
            {kPlugInEffect, kProperties | kPersist},
            {kNamelessPlugIn, kPersist},
            {kHost, kNode | kManage},
            {CLSID_KQMissingEffect, kNode | kDispatch | kPersist},
            {CLSID_KQFilterWrapper, kNode | kWrapper | kPersist},
            {CLSID_KQDefaultAudioTimewarp, kPersist},
            {kTimewarp, kPersist},
            {CLSID_KQTextExpression, kNode | kInput},
        };
        for (const GUID& clsid :
             {kNodeEffect, kPlugInEffect, kNamelessPlugIn, kHost, kUnregistered, CLSID_KQMissingEffect,
              CLSID_KQFilterWrapper, CLSID_KQDefaultAudioTimewarp, kTimewarp, CLSID_KQTextExpression}) {
            // kUnregistered is in the list but passed over, so its absence from the registry is
            // spelled out.
            if (clsid != kUnregistered)
                pendra_test::RegisterTestClass(clsid);
        }
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        m_families = new FamiliesDouble;
        // kNamelessPlugIn and kUnregistered are missing on purpose: the double answers
        // E_INVALIDARG for them, not S_FALSE.
        m_families->members = {{kNodeEffect, {kPlainFamily}}, {kPlugInEffect, {kHostedFamily}}};
        ASSERT_EQ(KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, static_cast<IKQGeneric*>(m_families)), S_OK);
        m_ambient = new EffectsAmbientDouble;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(m_ambient)), S_OK);
    }
    void TearDown() override
    {
        // Releases the recorded objects first, while the generic objects and the creator are still
        // in place.
        g_made.clear();
        KQTermGenericObjects();
        m_families->Release();
        m_ambient->Release();
        pendra_test::InstallTestCreator(nullptr);
        std::filesystem::remove_all(m_folder);
    }

    std::filesystem::path m_folder;
    FamiliesDouble* m_families = nullptr;
    EffectsAmbientDouble* m_ambient = nullptr;
};

TEST_F(Effects, ANodeEffectIsItselfAndIsNamedUnlessAPresetGivesItsState)
{
    ComPtr<IKQMediaNode> node;
    ASSERT_EQ(KQCreateMediaNodeEffect(kNodeEffect, kPlainFamily, nullptr, node.put()), S_OK);
    TestObject* effect = Made(kNodeEffect);
    ASSERT_NE(effect, nullptr);
    // The pointers are equal, so the effect itself was returned and not a host or wrapper around
    // it.
    EXPECT_EQ(static_cast<IKQMediaNode*>(effect), node.get());
    EXPECT_EQ(effect->name, L"Node Effect");

    // Without this, Made would go on returning the effect of the first creation, which already has
    // a name.
    g_made.clear();
    PresetDouble preset(kNodeEffect);
    node.reset();
    ASSERT_EQ(KQGetMediaNodeEffectFromPreset(&preset, kPlainFamily, node.put()), S_OK);
    effect = Made(kNodeEffect);
    ASSERT_NE(effect, nullptr);
    // The name is expected to come with the preset's state, so the creating function must not set
    // one itself.
    EXPECT_TRUE(effect->name.empty());
    ASSERT_EQ(preset.loadedInto.size(), 1u);
    EXPECT_EQ(preset.loadedInto[0], static_cast<IPersistStream*>(effect));

    // A preset without a class gives E_FAIL, while a missing preset or a null identifier passed in
    // directly is an invalid argument.
    PresetDouble empty(GUID_NULL);
    EXPECT_EQ(KQGetMediaNodeEffectFromPreset(&empty, kPlainFamily, node.put()), E_FAIL);
    EXPECT_EQ(KQGetMediaNodeEffectFromPreset(nullptr, kPlainFamily, node.put()), E_INVALIDARG);
    EXPECT_EQ(KQCreateMediaNodeEffect(GUID_NULL, kPlainFamily, nullptr, node.put()), E_INVALIDARG);
    EXPECT_EQ(KQCreateMediaNodeEffect(kNodeEffect, GUID_NULL, nullptr, node.put()), E_INVALIDARG);
}

TEST_F(Effects, AnUnregisteredClassGivesThePlaceholderWithoutThePreset)
{
    PresetDouble preset(kUnregistered);
    ComPtr<IKQMediaNode> node;
    ASSERT_EQ(KQGetMediaNodeEffectFromPreset(&preset, kPlainFamily, node.put()), S_OK);
    TestObject* placeholder = Made(CLSID_KQMissingEffect);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(static_cast<IKQMediaNode*>(placeholder), node.get());
    // The state was saved by another class, so it must not be loaded into the placeholder that
    // takes its place.
    EXPECT_TRUE(preset.loadedInto.empty());
}

TEST_F(Effects, APlugInGoesIntoItsFamilysHostAndWrappedFamiliesIntoTheFilterWrapper)
{
    ComPtr<IKQMediaNode> node;
    ASSERT_EQ(KQCreateMediaNodeEffect(kPlugInEffect, kHostedFamily, nullptr, node.put()), S_OK);
    TestObject* host = Made(kHost);
    TestObject* plugIn = Made(kPlugInEffect);
    ASSERT_TRUE(host && plugIn);
    EXPECT_EQ(static_cast<IKQMediaNode*>(host), node.get());
    // SetEffect stores the pointer exactly as it was passed, so this also shows that the host was
    // given the plug-in's identity interface.
    EXPECT_EQ(host->held, plugIn->Unknown());
    EXPECT_EQ(plugIn->name, L"Plug-In Effect");

    // A plug-in that cannot be named, or a family without a host, fails.
    EXPECT_EQ(KQCreateMediaNodeEffect(kNamelessPlugIn, kHostedFamily, nullptr, node.put()), E_NOINTERFACE);
    // The variable held the host from the first creation; after the failure it must be null and
    // not still show the old node.
    EXPECT_EQ(node.get(), nullptr);
    EXPECT_TRUE(FAILED(KQCreateMediaNodeEffect(kPlugInEffect, kHostlessFamily, nullptr, node.put())));

    // Both the host and plug-in objects from above are dropped, so the lookups below find what the
    // wrapped creation made.
    g_made.clear();
    ASSERT_EQ(KQCreateMediaNodeEffect(kNodeEffect, KQFAMILY_WrappedFilters, nullptr, node.put()), S_OK);
    TestObject* wrapper = Made(CLSID_KQFilterWrapper);
    TestObject* effect = Made(kNodeEffect);
    ASSERT_TRUE(wrapper && effect);
    EXPECT_EQ(static_cast<IKQMediaNode*>(wrapper), node.get());

    // The innermost effect of the wrapper is the one it wraps; collapsing reaches it.
    ComPtr<IKQMediaNode> inner;
    // Goes through the wrapper's inner-effect property to the node effect, which holds nothing and
    // so ends the walk.
    ASSERT_EQ(KqGetInnermostEffectOperator(wrapper->Unknown(), IID_IKQMediaNode, inner.put_void()), S_OK);
    EXPECT_EQ(inner.get(), static_cast<IKQMediaNode*>(effect));
    // The effect has no tree face yet, so there is nothing to collapse, and that still counts as
    // success.
    EXPECT_EQ(KQCollapseFilterOperator(wrapper->Unknown()), S_OK);
    // The same object now answers IKQEffectTree, so repeating the call reaches its Collapse
    // exactly once.
    effect->faces |= kTree;
    EXPECT_EQ(KQCollapseFilterOperator(wrapper->Unknown()), S_OK);
    EXPECT_EQ(effect->collapses, 1);
}

TEST_F(Effects, TheTimewarpOperatorFallsBackToTheBuiltInClass)
{
    // Pairs the configured text with the class that must be made. No text, an unregistered class
    // and text that is not a class identifier all lead to the built-in class.
    struct Case {
        const wchar_t* text;
        GUID made;
    } cases[] = {
        {L"", CLSID_KQDefaultAudioTimewarp},
        {L"{C0DE0145-0000-4000-8000-000000000020}", kTimewarp},
        {L"{C0DE0145-0000-4000-8000-000000000004}", CLSID_KQDefaultAudioTimewarp}, // not registered
        {L"not a class {C0DE", CLSID_KQDefaultAudioTimewarp},
    };
    for (const Case& c : cases) {
        g_made.clear();
        m_ambient->text = c.text;
        IUnknown* made = nullptr;
        ASSERT_EQ(KQCreateDefaultAudioTimewarpOp(reinterpret_cast<void**>(&made)), S_OK) << c.text;
        // Exactly one object: the fallback must not leave behind a second one from a failed first
        // attempt.
        ASSERT_EQ(g_made.size(), 1u) << c.text;
        EXPECT_EQ(g_made[0]->classId, c.made) << c.text;
        // The function hands over a counted reference in a raw pointer, so it is released by hand;
        // g_made still holds its own until the next round.
        made->Release();
    }
}

TEST_F(Effects, FamilyQueriesTakeTheFirstFamilyOfTheirList)
{
    const GUID fourth{0x61054A80, 0x9662, 0x11D0, {0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0}};
    // The object belongs to two families of the list, and the answer must be the one that comes
    // first there. The order inside this set plays no part.
    m_families->members[kNodeEffect] = {KQFAMILY_WrappedFilters, fourth};
    GUID family = kPlainFamily;
    EXPECT_EQ(KQGetFamilyIDWithMaxInputs(kNodeEffect, &family), S_OK);
    EXPECT_EQ(family, fourth);
    // A known object outside the listed families gives S_FALSE, and the family left over from the
    // call before is overwritten with GUID_NULL.
    EXPECT_EQ(KQGetFamilyIDWithMaxInputs(kPlugInEffect, &family), S_FALSE);
    EXPECT_EQ(family, GUID_NULL);
    EXPECT_EQ(KQGetFamilyIDWithMaxInputs(kUnregistered, &family), E_INVALIDARG);
    EXPECT_EQ(KQGetFamilyIDWithMaxInputs(kNodeEffect, nullptr), E_INVALIDARG);
    // Here the family is optional and null is accepted, unlike in the query above.
    EXPECT_EQ(KQIsTimelineSupportedPreset(kNodeEffect, nullptr), S_OK);
    // An unknown class is simply not supported here, whereas the query above reports the manager's
    // E_INVALIDARG.
    EXPECT_EQ(KQIsTimelineSupportedPreset(kUnregistered, &family), S_FALSE);

    // Starts from a value other than the expected ones, so each check shows that the function
    // really wrote the variable.
    GUID host = kPlainFamily;
    EXPECT_EQ(GetHostFromFamilyID(kHostedFamily, &host), S_OK);
    EXPECT_EQ(host, kHost);
    EXPECT_EQ(GetHostFromFamilyID(kHostlessFamily, &host), S_FALSE);
    EXPECT_EQ(host, GUID_NULL);
    EXPECT_EQ(GetHostFromFamilyID(GUID_NULL, &host), E_INVALIDARG);
}

TEST_F(Effects, TheParentEffectTreeIsAnAncestorNeverTheObjectItself)
{
    ComPtr<TestObject> tree(new TestObject(kNodeEffect, kNode | kTree), false);
    ComPtr<TestObject> middle(new TestObject(kNodeEffect, kNode), false);
    ComPtr<TestObject> leaf(new TestObject(kNodeEffect, kNode | kTree), false);
    // A marker that is never dereferenced; it shows that the function sets the result to null when
    // it finds no tree.
    IUnknown* found = reinterpret_cast<IUnknown*>(1);
    // The leaf has the tree face itself but no parent yet, so finding nothing proves that the
    // search does not begin with the object.
    EXPECT_EQ(KqGetParentEffectTree(leaf->Unknown(), IID_IUnknown, reinterpret_cast<void**>(&found)), S_FALSE);
    EXPECT_EQ(found, nullptr);
    // Builds the chain leaf, middle, tree. The middle object has no tree face, so the search must
    // pass over it and go on to its parent.
    leaf->SetParent(middle->Unknown());
    middle->SetParent(tree->Unknown());
    ASSERT_EQ(KqGetParentEffectTree(leaf->Unknown(), IID_IKQEffectTree, reinterpret_cast<void**>(&found)), S_OK);
    EXPECT_EQ(found, static_cast<IKQEffectTree*>(tree.get()));
    // The result carries a reference of its own, which has to go before tree can be destroyed at
    // the end of the test.
    found->Release();
}

TEST_F(Effects, ATextExpressionIsMadeForAPropertyAndItsInputExposed)
{
    CTestOper* oper = new CTestOper;
    IUnknown* effect = oper->GetControllingUnknown();
    const GUID property = CBaseOper::PropertyKey(kSourceDispid);
    ComPtr<IKQMediaNode> expression;
    ASSERT_EQ(KqCreateExprForProperty(effect, property, expression.put()), S_OK);
    ASSERT_TRUE(expression);
    // The expression is returned to the caller and also connected to the operator's property, as
    // one and the same object.
    EXPECT_EQ(oper->var.source.get(), expression.get());
    ASSERT_EQ(KqRemoveExprForProperty(effect, property), S_OK);
    EXPECT_FALSE(oper->var.source);

    // The new expression's input "Text" becomes the operator's port.
    ASSERT_EQ(KqCreateExprAndExposeInputForProperty(effect, property), S_OK);
    // The expression made by the test module has one input, so exposing it gives the operator
    // exactly one port.
    ASSERT_EQ(oper->GetNumInputPorts(), 1u);
    tagKQMEDIAPORTINFO info;
    static_cast<IKQMediaPortEx*>(oper->GetInputPort(0))->GetInfo(&info);
    // Compares only the last four characters, which leaves open what the exposed name puts before
    // the input's own name.
    EXPECT_EQ(std::wstring(info.strName).substr(std::wstring(info.strName).size() - 4), L"Text");
    EXPECT_EQ(KqCreateExprForProperty(nullptr, property, expression.put()), E_INVALIDARG);
    // The variable still held the first expression, so null here shows that the failing call
    // cleared it.
    EXPECT_EQ(expression.get(), nullptr);
    // Disconnects the second expression from the property before the test gives up its reference
    // to the operator.
    oper->var.source = {};
    oper->Release();
}

} // namespace
