// The component-hierarchy and automation-property undo clients, the clients
// without the editing system's shell (recording off), and the property
// notify-sink helper.
#include "undo_test_support.h"

#include "undo/property_sink_helper.h"

#include <corbel/identify.h>

#include <tovaline_testing/hierarchy_double.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

using dovrik_test::FakeContainer;

// FakeHierarchy ignores the component in every call, so one constant serves all the tests.
constexpr tagKQComponent kComponent = {4, 4, {0, 0}, {7, 0, 0, 0}};

// A component hierarchy holding one component: values by time (or without
// one) and attributes; it logs each write.
class FakeHierarchy final : public dovrik_test::StackUnknown<tovaline_test::HierarchyStub, IID_IUnknown> {
public:
    // The value without a time lives in the same map as the timed ones, under the key kNoTime.
    explicit FakeHierarchy(double value) { m_values[kNoTime] = CKQVariant(value); }

    STDMETHODIMP GetComponentAttribute(const tagKQComponent&, REFGUID attribute, KQVARIANT* value) override
    {
        // A missing attribute gives S_FALSE and leaves the caller's variant untouched. The
        // attribute test relies on this for m_h2, whose old value must come back as empty.
        auto it = m_attributes.find(Key(attribute));
        if (it == m_attributes.end())
            return S_FALSE;
        return KQVariantCopy(value, it->second);
    }
    STDMETHODIMP SetComponentAttribute(const tagKQComponent&, REFGUID attribute, const KQVARIANT* value,
                                       IUnknown*) override
    {
        m_attributes[Key(attribute)] = CKQVariant(value);
        log.push_back(L"attribute");
        return S_OK;
    }
    STDMETHODIMP GetComponentValue(const tagKQComponent&, double* time, KQVARIANT* value) override
    {
        // The index operator adds an entry for a time that was never written, so such a read finds
        // a default variant and does not fail for lack of an entry.
        return KQVariantCopy(value, m_values[time ? *time : kNoTime]);
    }
    STDMETHODIMP SetComponentValue(const tagKQComponent&, double* time, const KQVARIANT* value, IUnknown*) override
    {
        m_values[time ? *time : kNoTime] = CKQVariant(value);
        // The time is cut to a whole number for the log: a write at 3.0 is logged as "value at 3",
        // one without a time as "value".
        log.push_back(time ? L"value at " + std::to_wstring(static_cast<int>(*time)) : L"value");
        return S_OK;
    }

    // Gives -1.0 when the stored variant is not a double, so a wrong type shows up as a wrong
    // number in the comparison.
    double Value(double time = kNoTime)
    {
        const KQVARIANT& v = m_values[time].Get();
        return v.vt == VT_R8 ? v.dblVal : -1.0;
    }
    // An attribute that was never stored gets a default entry here, so asking for its type adds it
    // to the map.
    VARTYPE AttributeType(REFGUID attribute) { return m_attributes[Key(attribute)].GetType(); }
    // Prepares an attribute without going through the interface, so nothing is added to the log.
    void SetAttribute(REFGUID attribute, const CKQVariant& value) { m_attributes[Key(attribute)] = value; }

    std::vector<std::wstring> log;
    // An ordinary finite number far below the times used here. A NaN could not serve, since it has
    // no place in the map's ordering.
    static constexpr double kNoTime = -1e300;

private:
    // A GUID has no less-than operator of its own, so its text form serves as the map key.
    static std::wstring Key(REFGUID id) { return platform::GuidToString(id); }
    std::map<double, CKQVariant> m_values;
    std::map<std::wstring, CKQVariant> m_attributes;
};

// A property container's user-defined-value face, recording the states it is
// set to, and a real hierarchy behind it: root, group G {leaf L}.
class FakeUDV final : public IKQUIUDV, public IKQIdentify {
public:
    static constexpr GUID kGroup = {0x0D0D0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    static constexpr GUID kLeaf = {0x0D0D0002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    // Row numbers are positions in m_rows: 0 is the root, 1 the group and 2 the leaf. They must
    // change together with that table.
    static constexpr SHORT kGroupRow = 1;
    static constexpr SHORT kLeafRow = 2;

    // The hierarchy is set up on the container, so the destructor runs the other way: Term first,
    // then the container's release.
    FakeUDV()
    {
        m_container = new CKQPropertyContainer;
        m_hierarchy.Init(m_container, &m_table);
    }
    ~FakeUDV()
    {
        m_hierarchy.Term();
        m_container->Release();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Both bases derive from IUnknown. IID_IUnknown is always answered through IKQUIUDV, so
        // the object keeps a single COM identity.
        if (riid == IID_IUnknown || riid == IID_IKQUIUDV)
            *ppv = static_cast<IKQUIUDV*>(this);
        else if (riid == IID_IKQIdentify)
            *ppv = static_cast<IKQIdentify*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The counts are only kept, never acted on: the object is a member of the fixture and Release
    // must not delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP GetUDVState(REFGUID, ULONG, USHORT*) override { return E_NOTIMPL; }
    STDMETHODIMP SetUDVState(REFGUID id, ULONG index, USHORT state, BOOL) override
    {
        // The index is kept only when the identifier is the group's, and is otherwise stored as 0.
        // A recorded 0xFFFFFFFF therefore proves both that the group was named and that no index
        // was given.
        states.push_back({id == kGroup ? index : 0, state});
        return S_OK;
    }
    STDMETHODIMP InvalidateCachedUDVState(REFGUID, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP ResetToDefault(REFGUID, ULONG, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP ResetToDefaultAtTime(REFGUID, ULONG, double, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IKqNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(IKqNotifySink*) override { return E_NOTIMPL; }
    void* ClassCast(REFGUID clsid) override
    {
        // Hands out the real hierarchy without adding a reference, so the pointer is good only as
        // long as this object lives.
        return clsid == CLSID_KQUDVHierarchy ? static_cast<CKQUDVHierarchy*>(&m_hierarchy) : nullptr;
    }
    // The stored state byte of a row, as the hierarchy prints it.
    std::wstring Byte(USHORT row)
    {
        // Zeroed first, so a call that writes nothing gives an empty string and not leftover stack
        // content.
        wchar_t text[16] = {};
        m_hierarchy.GetPrintableData(row, text, 16);
        return text;
    }

    std::vector<std::pair<ULONG, USHORT>> states;

private:
    std::atomic<ULONG> m_refs{1};
    // The table holds five rows: three that can be addressed by a row number in the tests, then
    // the end of the group and the end of the list. It is declared before m_table, which takes its
    // address, because members are built in order of declaration.
    CKQHierarchyEntry m_rows[5] = {
        {GUID_NULL, KQHE_ROOT},      {kGroup, KQHE_GROUP},   {kLeaf, KQHE_LEAF},
        {GUID_NULL, KQHE_END_GROUP}, {GUID_NULL, KQHE_LAST},
    };
    CKQPropertyHierarchy m_table{nullptr, m_rows, 5};
    CKQPropertyContainer* m_container = nullptr;
    CKQSmallUDVHierarchy m_hierarchy;
};

// An automation object with one property by DISPID, read and written at a
// time or an index; it logs each write.
class FakeAutomation final : public IDispatch, public dovrik_test::AnimStub {
public:
    // The empty key stands for the plain property, read or written with neither a time nor an
    // index.
    explicit FakeAutomation(double value) { m_values[L""] = value; }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // IKqAnim is offered only while temporary is set. That one pointer decides whether a
        // client can find a temporary value behind this object.
        if (riid == IID_IUnknown || riid == IID_IDispatch)
            *ppv = static_cast<IDispatch*>(this);
        else if (riid == IID_IKqAnim && temporary)
            *ppv = static_cast<IKqAnim*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // No deletion at zero, since the fixture owns the object.
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        if (id != kDispid)
            return DISP_E_MEMBERNOTFOUND;
        if (flags == DISPATCH_PROPERTYGET) {
            // A read carries at most one argument, the time or index. None means the plain value
            // under the empty key.
            std::wstring key = params->cArgs ? Key(params->rgvarg[0]) : L"";
            result->vt = VT_R8;
            // A key that was never written reads as 0.0, because the map creates it with a zero.
            // That is the old value which undo of a first timed or indexed write puts back.
            result->dblVal = m_values[key];
            return S_OK;
        }
        // Automation requires the new value of a property put to be the one named argument,
        // DISPID_PROPERTYPUT. Any other call shape is refused before anything is stored.
        if (flags != DISPATCH_PROPERTYPUT || params->cNamedArgs != 1 ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return E_INVALIDARG;
        // Checked before the value is stored or logged, so a refused write leaves no trace. Reads
        // still succeed, which lets a client fetch the old value first.
        if (failWrites)
            return E_FAIL;
        // Automation passes arguments in reverse, so the new value is rgvarg[0] and the time or
        // index, when there is one, is rgvarg[1].
        std::wstring key = params->cArgs == 2 ? Key(params->rgvarg[1]) : L"";
        m_values[key] = params->rgvarg[0].dblVal;
        // The entry is the whole-number value followed by the key: 4 written at time 2 gives
        // "4@t2", 4 at index 3 gives "4#3", and a plain 9 gives "9".
        log.push_back(std::to_wstring(static_cast<int>(params->rgvarg[0].dblVal)) + key);
        return S_OK;
    }
    // Needs temporary to be set. QueryInterface gives out IKqAnim only in that case.
    STDMETHODIMP GetSource(DISPID, REFIID iid, void** out, BOOL) override
    {
        return temporary->QueryInterface(iid, out);
    }

    double Value(const std::wstring& key = L"") { return m_values[key]; }

    static constexpr DISPID kDispid = 12;
    std::vector<std::wstring> log;
    bool failWrites = false;
    // Not owned. The test that sets it must clear it before its source goes out of scope.
    dovrik_test::FakeTemporarySource* temporary = nullptr;

private:
    // The type of the argument tells the two cases apart: a double is a time, and anything else is
    // read as a long index. A time and an index with the same number thus get different keys, such
    // as "@t3" and "#3".
    static std::wstring Key(const VARIANT& argument)
    {
        return argument.vt == VT_R8 ? L"@t" + std::to_wstring(static_cast<int>(argument.dblVal))
                                    : L"#" + std::to_wstring(argument.lVal);
    }
    std::map<std::wstring, double> m_values;
    std::atomic<ULONG> m_refs{1};
};

// The result holds a plain double and owns no memory, so callers can copy or drop it without
// VariantClear.
VARIANT Double(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

class UndoClients : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        m_manager = QueryUndoManager();
        ASSERT_TRUE(m_manager);
        StartRecording();
    }
    // Lets go of the manager before the base class tears down. The fakes are members, so they are
    // destroyed only after TearDown has returned.
    void TearDown() override
    {
        m_manager.reset();
        UndoTest::TearDown();
    }

    ComPtr<IKqUndoManager> m_manager;
    // Held by recorded events until the generic objects end.
    FakeHierarchy m_h1{1.0};
    FakeHierarchy m_h2{2.0};
    FakeUDV m_udv;
    FakeAutomation m_o1{1.0};
    FakeAutomation m_o2{2.0};
};

TEST_F(UndoClients, ComponentValuesWithAndWithoutTimeAreUndoneAndRedone)
{
    ComPtr<IKQComponentUndo> undo;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQComponentHierarchyUndo, IID_IKQComponentUndo, undo.put_void()), S_OK);
    IKQComponentHierarchy* hierarchies[] = {&m_h1, &m_h2};
    // Only the first hierarchy has a name, and the shell's undo text is taken from it.
    m_h1.SetAttribute(KQATTR_ComponentName, CKQVariant(L"Hue", VT_BSTR));

    // Without a time: the caller makes the change, the event records it.
    tagKqUndoEvent* event = nullptr;
    // Must come before the writes, while the hierarchies still hold 1 and 2, the values that undo
    // has to bring back.
    ASSERT_EQ(undo->BeginEvent(2, hierarchies, kComponent, nullptr, &event), S_OK);
    for (FakeHierarchy* h : {&m_h1, &m_h2})
        h->SetComponentValue(kComponent, nullptr, CKQVariant(5.0), nullptr);
    // A count of 1 for two hierarchies means one value shared by both, so redo writes 5 to each.
    ASSERT_EQ(undo->CloseEvent(event, 1, CKQVariant(5.0)), S_OK);
    EXPECT_EQ(event->cbSize, 104u);
    EXPECT_EQ(m_shell.texts[0], L"Undo Hue");
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(std::vector<double>({m_h1.Value(), m_h2.Value()}), std::vector<double>({1, 2}));
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(std::vector<double>({m_h1.Value(), m_h2.Value()}), std::vector<double>({5, 5}));

    // At a time: undo and redo pass the time.
    const double at = 3.0;
    // Gives both hierarchies a value at time 3 before the event begins, so undo has 1.5 and 2.5 to
    // restore there.
    m_h1.SetComponentValue(kComponent, const_cast<double*>(&at), CKQVariant(1.5), nullptr);
    m_h2.SetComponentValue(kComponent, const_cast<double*>(&at), CKQVariant(2.5), nullptr);
    ASSERT_EQ(undo->BeginEvent(2, hierarchies, kComponent, &at, &event), S_OK);
    // The raw structures are copied out of temporaries that end with this statement. This holds
    // for doubles, which own no memory.
    const KQVARIANT values[] = {CKQVariant(8.0).Get(), CKQVariant(9.0).Get()};
    for (int i = 0; i < 2; ++i)
        hierarchies[i]->SetComponentValue(kComponent, const_cast<double*>(&at), &values[i], nullptr);
    // Here the count equals the number of hierarchies, so each has its own new value: 8 for the
    // first and 9 for the second.
    ASSERT_EQ(undo->CloseEvent(event, 2, values), S_OK);
    m_h1.log.clear();
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(std::vector<double>({m_h1.Value(at), m_h2.Value(at)}), std::vector<double>({1.5, 2.5}));
    // The values without a time are still 5 from the redo above, so a timed undo touches only its
    // own time.
    EXPECT_EQ(std::vector<double>({m_h1.Value(), m_h2.Value()}), std::vector<double>({5, 5}));
    EXPECT_EQ(m_h1.log, (std::vector<std::wstring>{L"value at 3"}));

    // A value count other than 1 or N cancels; the next event begins.
    ASSERT_EQ(undo->BeginEvent(2, hierarchies, kComponent, nullptr, &event), S_OK);
    const KQVARIANT three[] = {values[0], values[1], values[0]};
    // Three values fit neither form for two hierarchies. The BeginEvent that follows succeeds only
    // because this failure left no event open.
    EXPECT_EQ(undo->CloseEvent(event, 3, three), E_INVALIDARG);
    ASSERT_EQ(undo->BeginEvent(2, hierarchies, kComponent, nullptr, &event), S_OK);
    EXPECT_EQ(undo->CancelEvent(event), S_OK);
}

TEST_F(UndoClients, AttributeChangesAreNamedAndUnreadableAttributesComeBackEmpty)
{
    ComPtr<IKQAttributeUndo> undo;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQComponentHierarchyUndo, IID_IKQAttributeUndo, undo.put_void()), S_OK);
    IKQComponentHierarchy* hierarchies[] = {&m_h1, &m_h2};
    // {0B0C1D2E-3F40-4152-8364-758697A8B9CA}
    const GUID attribute = {0x0B0C1D2E, 0x3F40, 0x4152, {0x83, 0x64, 0x75, 0x86, 0x97, 0xA8, 0xB9, 0xCA}};
    // Only the first hierarchy gets the attribute. Reading it from the second yields S_FALSE, and
    // undo turns that into an empty variant there.
    m_h1.SetAttribute(attribute, CKQVariant(1.0));
    tagKqUndoEvent* event = nullptr;
    ASSERT_EQ(undo->BeginEvent(2, hierarchies, kComponent, attribute, &event), S_OK);
    for (FakeHierarchy* h : {&m_h1, &m_h2})
        h->SetComponentAttribute(kComponent, attribute, CKQVariant(4.0), nullptr);
    ASSERT_EQ(undo->CloseEvent(event, CKQVariant(4.0)), S_OK);
    EXPECT_EQ(m_shell.texts[0], L"Undo Attribute change");
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(m_shell.status.back(), L"Attribute change was undone");
    EXPECT_EQ(m_h1.AttributeType(attribute), VT_R8);
    EXPECT_EQ(m_h2.AttributeType(attribute), VT_EMPTY);
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    // The second hierarchy had no such attribute at first, yet redo gives it the recorded 4.0 just
    // like the first.
    EXPECT_EQ(m_h2.AttributeType(attribute), VT_R8);

    // Complex events through one client reach the manager only at the outermost.
    EXPECT_EQ(undo->OpenComplexEvent(L"Both"), S_OK);
    EXPECT_EQ(undo->OpenComplexEvent(L"Inner"), S_FALSE);
    // Closes the inner level only, hence S_FALSE. The second close ends the outer one and returns
    // S_OK.
    EXPECT_EQ(undo->CloseComplexEvent(), S_FALSE);
    EXPECT_EQ(undo->CloseComplexEvent(), S_OK);
    // In order: 0 for the recorded change, 1 for the undo, 2 for the redo, then 5 and 6 for the
    // outer open and close. The inner pair adds no code.
    EXPECT_EQ(m_notifications.codes, (std::vector<LONG>{0, 1, 2, 5, 6}));
}

TEST_F(UndoClients, UserDefinedValueStatesAreUndone)
{
    ComPtr<IKQUDVUndo> undo;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQComponentHierarchyUndo, IID_IKQUDVUndo, undo.put_void()), S_OK);
    // The cast picks one of the two IUnknown bases. Without it the conversion is ambiguous and
    // does not compile.
    IUnknown* objects[] = {static_cast<IKQUIUDV*>(&m_udv)};
    tagKqUndoEvent* event = nullptr;
    EXPECT_EQ(undo->BeginEvent(0, objects, FakeUDV::kGroupRow, &event), E_INVALIDARG);
    // Only the root and groups record their marks.
    EXPECT_EQ(undo->BeginEvent(1, objects, FakeUDV::kLeafRow, &event), E_INVALIDARG);
    ASSERT_EQ(undo->BeginEvent(1, objects, FakeUDV::kGroupRow, &event), S_OK);
    // One earlier state byte each for rows 0 and 1. Undo keeps the high four bits: 0x20 stays 32,
    // while 0x41 loses its low 1 and becomes 0x40, or 64.
    const BYTE previous[] = {0x20, 0x41};
    ASSERT_EQ(undo->CloseEvent(event, previous, 2, 2), S_OK);
    EXPECT_EQ(m_shell.texts[0], L"Undo Default Value");
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    // Undo of a new state 2 sets state 4; redo sets the state recorded.
    // The group is named by its identifier, with no index.
    EXPECT_EQ(m_udv.states, (std::vector<std::pair<ULONG, USHORT>>{{0xFFFFFFFF, 4}, {0xFFFFFFFF, 2}}));
    // Only the kept states (high four bits) come back, and only on undo.
    EXPECT_EQ(m_udv.Byte(0), L"32");
    EXPECT_EQ(m_udv.Byte(1), L"64");
    // The leaf is row 2, beyond the two recorded bytes, so its byte is unchanged.
    EXPECT_EQ(m_udv.Byte(2), L"0");
}

TEST_F(UndoClients, DispatchChangeOnTwoObjectsIsUndoneAndRedone)
{
    ComPtr<IKqDispatchUndo> undo;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KqDispatchUndo, IID_IKqDispatchUndo, undo.put_void()), S_OK);
    IDispatch* objects[] = {&m_o1, &m_o2};
    VARIANT three = Double(3.0);
    // Only notes the change. The objects are written when the event is closed, so a name, time or
    // index can still be set in between.
    ASSERT_EQ(undo->RecordValue(2, objects, FakeAutomation::kDispid, &three, 0), S_OK);
    ASSERT_EQ(undo->SetEventName(L"Level"), S_OK);
    ASSERT_EQ(undo->CloseEvent(KQDISPUNDO_CLOSE), S_OK);
    EXPECT_EQ(std::vector<double>({m_o1.Value(), m_o2.Value()}), std::vector<double>({3, 3}));
    EXPECT_EQ(m_shell.texts[0], L"Undo Level");
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(std::vector<double>({m_o1.Value(), m_o2.Value()}), std::vector<double>({1, 2}));
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(std::vector<double>({m_o1.Value(), m_o2.Value()}), std::vector<double>({3, 3}));
    // The same value again changes nothing and is not recorded.
    ASSERT_EQ(undo->RecordValue(2, objects, FakeAutomation::kDispid, &three, 0), S_OK);
    ASSERT_EQ(undo->CloseEvent(KQDISPUNDO_CLOSE), S_OK);
    // The second recording would have written 3 over 3, so no further code follows the record,
    // undo and redo.
    EXPECT_EQ(m_notifications.codes, (std::vector<LONG>{0, 1, 2}));
    // Arguments that do not describe a change or a group.
    VARIANT empty;
    VariantInit(&empty);
    EXPECT_EQ(undo->RecordValue(2, objects, FakeAutomation::kDispid, nullptr, 0), E_POINTER);
    // The identifier -1 does not name a property when objects are given. With no objects it gets
    // past this point only if the other arguments fit, and the next two calls each break one of
    // them.
    EXPECT_EQ(undo->RecordValue(2, objects, -1, &three, 0), E_INVALIDARG);
    EXPECT_EQ(undo->RecordValue(0, nullptr, -1, &three, 0), E_INVALIDARG);
    EXPECT_EQ(undo->RecordValue(0, objects, -1, &empty, 0), E_INVALIDARG);
    // The refused calls above opened nothing, so there is no event to close or to name.
    EXPECT_EQ(undo->CloseEvent(KQDISPUNDO_CLOSE), E_UNEXPECTED);
    EXPECT_EQ(undo->SetEventName(L"none"), E_UNEXPECTED);
}

TEST_F(UndoClients, DispatchGroupAndInteractiveChangesAreOneStepEach)
{
    ComPtr<IKqDispatchUndo> undo;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KqDispatchUndo, IID_IKqDispatchUndo, undo.put_void()), S_OK);
    IDispatch* first[] = {&m_o1};
    IDispatch* second[] = {&m_o2};

    // A group of two properties; undo restores the later one first.
    ASSERT_EQ(undo->OpenGroup(0), S_OK);
    // The group is open but holds no current change, which is S_FALSE. With neither a group nor a
    // change the same question gives E_UNEXPECTED, as the test without a shell shows.
    EXPECT_EQ(undo->HasCurrentEvent(0), S_FALSE);
    VARIANT five = Double(5.0);
    VARIANT six = Double(6.0);
    ASSERT_EQ(undo->RecordValue(1, first, FakeAutomation::kDispid, &five, 0), S_OK);
    ASSERT_EQ(undo->CloseEvent(KQDISPUNDO_CLOSE), S_OK);
    ASSERT_EQ(undo->RecordValue(1, second, FakeAutomation::kDispid, &six, 0), S_OK);
    ASSERT_EQ(undo->CloseEvent(KQDISPUNDO_CLOSE), S_OK);
    // Both changes are already closed, so the name goes to the group. Outside a group this call
    // would be refused.
    ASSERT_EQ(undo->SetEventName(L"Group"), S_OK);
    ASSERT_EQ(undo->CloseGroup(), S_OK);
    // Two changes were closed, but the manager reports a single recorded step for the group.
    EXPECT_EQ(m_notifications.codes, (std::vector<LONG>{0}));
    m_o1.log.clear();
    m_o2.log.clear();
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(std::vector<double>({m_o1.Value(), m_o2.Value()}), std::vector<double>({1, 2}));
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(std::vector<double>({m_o1.Value(), m_o2.Value()}), std::vector<double>({5, 6}));

    // Interactive: held open with its old values read, new values taken, closed once.
    VARIANT value = Double(7.0);
    ASSERT_EQ(undo->RecordValue(1, first, FakeAutomation::kDispid, &value, 0), S_OK);
    ASSERT_EQ(undo->CloseEvent(KQDISPUNDO_HOLD_OPEN), S_OK);
    // Holding open writes nothing: 7 is only pending and the object still has its 5.
    EXPECT_EQ(m_o1.Value(), 5.0);
    for (double v : {8.0, 9.0}) {
        value = Double(v);
        ASSERT_EQ(undo->RecordValue(1, first, FakeAutomation::kDispid, &value, 0), S_OK);
    }
    m_o1.log.clear();
    // Each later RecordValue replaced the pending value, 7 by 8 and 8 by 9, so finishing makes one
    // write, of 9. Undo goes back to 5, the value from before the interaction, not to a value in
    // between.
    ASSERT_EQ(undo->CloseEvent(KQDISPUNDO_FINISH), S_OK);
    EXPECT_EQ(m_o1.log, (std::vector<std::wstring>{L"9"}));
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(m_o1.Value(), 5.0);
}

TEST_F(UndoClients, TimedAndIndexedDispatchChangesRoundTrip)
{
    ComPtr<IKqDispatchUndo> undo;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KqDispatchUndo, IID_IKqDispatchUndo, undo.put_void()), S_OK);
    IDispatch* objects[] = {&m_o1};
    VARIANT four = Double(4.0);
    ASSERT_EQ(undo->RecordValue(1, objects, FakeAutomation::kDispid, &four, 0), S_OK);
    ASSERT_EQ(undo->SetEventTime(2.0), S_OK);
    // An event takes a time or an index, not both. Whichever is set first makes the other fail
    // with E_UNEXPECTED, and the event stays usable.
    EXPECT_EQ(undo->SetEventIndex(1), E_UNEXPECTED);
    ASSERT_EQ(undo->CloseEvent(KQDISPUNDO_CLOSE), S_OK);
    EXPECT_EQ(m_o1.Value(L"@t2"), 4.0);
    ASSERT_EQ(undo->RecordValue(1, objects, FakeAutomation::kDispid, &four, 0), S_OK);
    ASSERT_EQ(undo->SetEventIndex(3), S_OK);
    EXPECT_EQ(undo->SetEventTime(1.0), E_UNEXPECTED);
    ASSERT_EQ(undo->CloseEvent(KQDISPUNDO_CLOSE), S_OK);
    EXPECT_EQ(m_o1.Value(L"#3"), 4.0);
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    // Undo writes back the 0.0 that the fake reported for a key it had never seen; it does not
    // remove the entry. The plain value stays 1 throughout.
    EXPECT_EQ(m_o1.Value(L"#3"), 0.0);
    EXPECT_EQ(m_o1.Value(L"@t2"), 0.0);
    EXPECT_EQ(m_o1.Value(), 1.0);
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    // Two writes, two undos with the newest first, then two redos in the original order. Each
    // entry carries its key, so a step that lost its time or index would show here.
    EXPECT_EQ(m_o1.log, (std::vector<std::wstring>{L"4@t2", L"4#3", L"0#3", L"0@t2", L"4@t2", L"4#3"}));
}

TEST_F(UndoClients, ADispatchWriteThatFailsRestoresTheObjectsAlreadyWritten)
{
    ComPtr<IKqDispatchUndo> undo;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KqDispatchUndo, IID_IKqDispatchUndo, undo.put_void()), S_OK);
    IDispatch* objects[] = {&m_o1, &m_o2};
    m_o2.failWrites = true;
    VARIANT four = Double(4.0);
    ASSERT_EQ(undo->RecordValue(2, objects, FakeAutomation::kDispid, &four, 0), S_OK);
    EXPECT_EQ(undo->CloseEvent(KQDISPUNDO_CLOSE), E_FAIL);
    EXPECT_EQ(std::vector<double>({m_o1.Value(), m_o2.Value()}), std::vector<double>({1, 2}));
    // The first object took 4 and was set back to its old 1 when the second refused. The second
    // logged nothing.
    EXPECT_EQ(m_o1.log, (std::vector<std::wstring>{L"4", L"1"}));
    EXPECT_TRUE(m_notifications.codes.empty());
    // The failure left the change current: once the object takes it, it is recorded.
    m_o2.failWrites = false;
    // No new RecordValue is needed: the pending 4 is still there, and this close writes it to both
    // objects.
    ASSERT_EQ(undo->CloseEvent(KQDISPUNDO_CLOSE), S_OK);
    EXPECT_EQ(std::vector<double>({m_o1.Value(), m_o2.Value()}), std::vector<double>({4, 4}));
    EXPECT_EQ(m_notifications.codes, (std::vector<LONG>{0}));
}

TEST_F(UndoClients, DispatchChangesOfTemporaryValuesLoseThoseObjectsWhenTheValuesEnd)
{
    ComPtr<IKqDispatchUndo> undo;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KqDispatchUndo, IID_IKqDispatchUndo, undo.put_void()), S_OK);
    // One source serves both objects. It is local to the test, while the fakes that point to it
    // belong to the fixture.
    dovrik_test::FakeTemporarySource source;
    source.temporary = TRUE;
    m_o1.temporary = &source;
    IDispatch* objects[] = {&m_o1, &m_o2};
    VARIANT four = Double(4.0);
    ASSERT_EQ(undo->RecordValue(2, objects, FakeAutomation::kDispid, &four, 0), S_OK);
    ASSERT_EQ(undo->SetEventName(L"Mixed"), S_OK);
    ASSERT_EQ(undo->CloseEvent(KQDISPUNDO_CLOSE), S_OK);
    m_shell.Fire(); // the transport changed state
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    // The first object dropped out of the step when the shell fired, so it keeps 4, and only the
    // second goes back, to 2.
    EXPECT_EQ(std::vector<double>({m_o1.Value(), m_o2.Value()}), std::vector<double>({4, 2}));
    // Also puts the Mixed step back on the undo side, so it can show up again once the Temporary
    // step is gone.
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);

    // Every object held one: the change leaves the history.
    m_o2.temporary = &source;
    VARIANT five = Double(5.0);
    ASSERT_EQ(undo->RecordValue(2, objects, FakeAutomation::kDispid, &five, 0), S_OK);
    ASSERT_EQ(undo->SetEventName(L"Temporary"), S_OK);
    ASSERT_EQ(undo->CloseEvent(KQDISPUNDO_CLOSE), S_OK);
    EXPECT_EQ(m_shell.texts[0], L"Undo Temporary");
    m_shell.Fire();
    EXPECT_EQ(m_shell.texts[0], L"Undo Mixed");
    // The source ends with this test but the fakes live on into TearDown, so neither may keep
    // pointing to it.
    m_o1.temporary = nullptr;
    m_o2.temporary = nullptr;
}

TEST_F(UndoClients, PropertyNotifySinkHelperBroadcastsToTheSinksStillRegistered)
{
    struct Sink final : dovrik_test::StackUnknown<IKQPropertyNotifySink, IID_IKQPropertyNotifySink> {
        STDMETHODIMP BeginChanges(REFGUID, IUnknown*) override { return E_NOTIMPL; }
        STDMETHODIMP PropertyChanged(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
        {
            // Counted before the hook runs, so the call is on record whatever the hook does to the
            // helper.
            ++calls;
            if (onCall)
                onCall();
            return result;
        }
        STDMETHODIMP PropertyAdded(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
        {
            return E_NOTIMPL;
        }
        STDMETHODIMP PropertyRemoved(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
        {
            return E_NOTIMPL;
        }
        STDMETHODIMP EndChanges(REFGUID, IUnknown*) override { return E_NOTIMPL; }
        int calls = 0;
        HRESULT result = S_OK;
        std::function<void()> onCall;
    };
    CRITICAL_SECTION lock;
    dovrik::CKQPropertyNotifySinkHelper helper(&lock);
    const CKQVariant value(1.0);
    const dovrik::KQPropertyChange change{FakeContainer::kProperty, value, nullptr, nullptr, 0};
    EXPECT_EQ(helper.NotifyAll(&change), S_OK); // no sinks
    Sink first, second, third;
    EXPECT_EQ(helper.Register(nullptr), E_INVALIDARG);
    EXPECT_EQ(helper.Register(&first), S_OK);
    // S_FALSE means already registered, and no second entry is made: one Unregister for this sink
    // is enough to bring the count to zero at the end.
    EXPECT_EQ(helper.Register(&first), S_FALSE);
    EXPECT_EQ(helper.Register(&second), S_OK);
    EXPECT_EQ(helper.Register(&third), S_OK);
    // The first sink unregisters the third before it is reached.
    first.onCall = [&] { helper.Unregister(&third); };
    second.result = S_FALSE;
    // The first sink returns S_OK and the second S_FALSE, so a success code other than S_OK is
    // passed on to the caller.
    EXPECT_EQ(helper.NotifyAll(&change), S_FALSE);
    EXPECT_EQ(std::vector<int>({first.calls, second.calls, third.calls}), std::vector<int>({1, 1, 0}));
    first.onCall = nullptr;
    first.result = E_FAIL;
    // The failure of the first sink becomes the result. The second still shows the one call from
    // the earlier round, so it was not reached this time.
    EXPECT_EQ(helper.Broadcast(&second, &change), E_FAIL);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(helper.NotifyOne(nullptr, &change), E_POINTER);
    // The first sink's hook already took this one out during NotifyAll, so there is nothing left
    // to remove.
    EXPECT_EQ(helper.Unregister(&third), S_FALSE);
    // Read while the first sink is still registered, so this is its count during registration.
    EXPECT_EQ(first.Refs(), 1u);
    EXPECT_EQ(helper.Unregister(&first), S_OK);
    EXPECT_EQ(helper.Unregister(&second), S_OK);
    EXPECT_EQ(helper.Count(), 0u);
}

// The shipped configuration: no shell, so no undo manager. Each client applies
// its edit, reports success without recording, and the next event begins.
class WithoutShell : public dovrik_test::UndoTest {
protected:
    FakeContainer m_container{1.0};
    FakeHierarchy m_hierarchy{1.0};
    FakeAutomation m_object{1.0};
};

TEST_F(WithoutShell, ClientsApplyTheirEditsAndRecordNothing)
{
    ComPtr<IKqUndoManager> manager;
    // Confirms the starting point of the test. If a manager were present, the results below would
    // say nothing about running without one.
    EXPECT_TRUE(FAILED(KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, manager.put_void())));

    ComPtr<IKQPropertiesUndo> properties;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQPropertiesUndo, IID_IKQPropertiesUndo, properties.put_void()), S_OK);
    IKQProperties* containers[] = {&m_container};
    tagKqUndoEvent* event = nullptr;
    // Two rounds, because the second BeginEvent can succeed only if the first event was fully
    // closed although nothing was recorded.
    for (double v : {4.0, 5.0}) {
        ASSERT_EQ(properties->BeginEvent(1, containers, FakeContainer::kProperty, nullptr, &event), S_OK);
        EXPECT_EQ(properties->CloseEvent(event, 1, CKQVariant(v)), KQ_S_UNDO_DISABLED);
        // Nothing here writes to the container directly, so the new value got there through
        // CloseEvent, even with recording off.
        EXPECT_EQ(m_container.Value(), v);
    }
    EXPECT_EQ(properties->OpenComplexEvent(), KQ_S_UNDO_DISABLED);
    EXPECT_EQ(properties->CloseComplexEvent(), KQ_S_UNDO_DISABLED);
    EXPECT_EQ(properties->FlushEvents(), KQ_S_UNDO_DISABLED);
    // No event or client still holds the container once everything has been closed.
    EXPECT_EQ(m_container.Refs(), 1u);

    ComPtr<IKQComponentUndo> component;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQComponentHierarchyUndo, IID_IKQComponentUndo, component.put_void()), S_OK);
    IKQComponentHierarchy* hierarchies[] = {&m_hierarchy};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(component->BeginEvent(1, hierarchies, kComponent, nullptr, &event), S_OK);
        // For component values the caller makes the write, as the tests above do. This loop makes
        // none, so only the result of the close is checked.
        EXPECT_TRUE(SUCCEEDED(component->CloseEvent(event, 1, CKQVariant(2.0))));
    }
    EXPECT_EQ(m_hierarchy.Refs(), 1u);

    ComPtr<IKqDispatchUndo> dispatch;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KqDispatchUndo, IID_IKqDispatchUndo, dispatch.put_void()), S_OK);
    IDispatch* objects[] = {&m_object};
    VARIANT six = Double(6.0);
    ASSERT_EQ(dispatch->RecordValue(1, objects, FakeAutomation::kDispid, &six, 0), S_OK);
    // The write still happens here, and the success code tells the caller that there will be
    // nothing to undo.
    EXPECT_EQ(dispatch->CloseEvent(KQDISPUNDO_CLOSE), KQ_S_UNDO_DISABLED);
    EXPECT_EQ(m_object.Value(), 6.0);
    // The change did not stay current after the unrecorded close, and no group is open either.
    EXPECT_EQ(dispatch->HasCurrentEvent(0), E_UNEXPECTED);
    EXPECT_TRUE(m_notifications.codes.empty());
}

} // namespace
