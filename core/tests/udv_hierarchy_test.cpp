// User-defined-value hierarchies over a real container: states of leaves and
// groups, marking and restoring groups, dropping marks, resets to the
// defaults, the container's changes, sinks and the stored chunk.
#include "curve_double.h"
#include "param_dict_double.h"
#include "stream_test_support.h"

#include <corbel/component_hierarchy.h>
#include <corbel/notifier.h>
#include <corbel/param_def.h>
#include <corbel/property_container.h>
#include <corbel/udv_hierarchy.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

using namespace corbel_test;

namespace {

HINSTANCE g_udvModule = nullptr;

GUID UdvId(ULONG n)
{
    return GUID{0x0DF00000u + n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 9}};
}

const GUID kUdvRoot = UdvId(0), kUdvG = UdvId(1), kUdvA = UdvId(2), kUdvB = UdvId(3), kUdvC = UdvId(4);
constexpr double kDefault = 0.5;

IKQParamDef* UDVDef(REFGUID id)
{
    static const CKQVariant dflt(kDefault);
    QKQDefinition d{};
    d.guid = id;
    d.bShareable = TRUE;
    d.pDefault = &dflt.Get();
    d.usCapabilities = 0x0005;
    d.vt = VT_R8;
    d.pszShortName = L"Short";
    d.pszLongName = L"Long";
    return new CKQParamDefBoundedDouble(&d);
}

class CUDVEffect : public CKQPropertyContainer {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    double m_a = kDefault;
    double m_b = kDefault;
    double m_c = kDefault;
};

// clang-format off
KQ_BEGIN_PROPERTIES_MAP(CUDVEffect, CKQPropertyContainer, &g_udvModule)
    KQ_PROPERTY_ENTRY(UDVDef(kUdvA), KQ_MEMBER_OFFSET(CUDVEffect, m_a), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(UDVDef(kUdvB), KQ_MEMBER_OFFSET(CUDVEffect, m_b), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(UDVDef(kUdvC), KQ_MEMBER_OFFSET(CUDVEffect, m_c), 0xFFFFFFFF)
KQ_END_PROPERTIES_MAP()
// clang-format on

// root, G {A, B}, C
CKQHierarchyEntry g_udvRows[] = {
    {kUdvRoot, KQHE_ROOT},          {kUdvG, KQHE_GROUP}, {kUdvA, KQHE_LEAF},        {kUdvB, KQHE_LEAF},
    {GUID_NULL, KQHE_END_GROUP}, {kUdvC, KQHE_LEAF},  {GUID_NULL, KQHE_LAST},
};
CKQPropertyHierarchy g_udvTable(nullptr, g_udvRows, std::size(g_udvRows));

// Counts "UDV Change" notifications; may unadvise itself while told.
class CountingSink : public IKqNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT*) override
    {
        if (std::wstring(name) == L"UDV Change" && count == 2)
            ++heard;
        if (leaveWith)
            leaveWith->Unadvise(this);
        return S_OK;
    }
    int heard = 0;
    IKQUIUDV* leaveWith = nullptr;
};

class UDVHierarchyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        effect = new CUDVEffect;
        ASSERT_EQ(udv.Init(effect, &g_udvTable), S_OK);
        ASSERT_EQ(udv.QueryInterface(IID_IKQUIUDV, reinterpret_cast<void**>(&ui)), S_OK);
    }
    void TearDown() override
    {
        ui->Release();
        udv.Term();
        effect->Release();
    }
    USHORT State(REFGUID id)
    {
        USHORT s = 0xFFFF;
        EXPECT_EQ(ui->GetUDVState(id, static_cast<ULONG>(-1), &s), S_OK);
        return s;
    }
    // The states of G, A, B, C and the root.
    std::vector<USHORT> States() { return {State(kUdvG), State(kUdvA), State(kUdvB), State(kUdvC), State(kUdvRoot)}; }
    void Set(REFGUID id, double v) { ASSERT_EQ(effect->SetValue(id, CKQVariant(v), nullptr, nullptr), S_OK); }
    double Value(REFGUID id)
    {
        CKQVariant v;
        effect->GetValue(id, v, nullptr);
        return v.Get().dblVal;
    }

    ScopedParamDict dict;
    CUDVEffect* effect = nullptr;
    CKQSmallUDVHierarchy udv;
    IKQUIUDV* ui = nullptr;
};

using V = std::vector<USHORT>;

TEST_F(UDVHierarchyTest, LeavesAndGroupsReportTheirStates)
{
    EXPECT_EQ(States(), (V{1, 1, 1, 1, 1}));
    // A group whose leaves are all at their defaults cannot be marked.
    EXPECT_EQ(ui->SetUDVState(kUdvG, 0, 2, FALSE), S_FALSE);

    // The container's change reaches the cached states.
    Set(kUdvA, 2.0);
    EXPECT_EQ(States(), (V{4, 4, 1, 1, 4}));
    Set(kUdvA, kDefault);
    Set(kUdvB, 3.0);
    ASSERT_EQ(ui->SetUDVState(kUdvB, 0, 2, FALSE), S_OK);
    // One child at 1 and one at 2 make 2; a 4 anywhere makes 4.
    EXPECT_EQ(States(), (V{2, 1, 2, 1, 2}));
    Set(kUdvC, 9.0);
    EXPECT_EQ(State(kUdvRoot), 4);
    EXPECT_EQ(State(kUdvG), 2);
}

TEST_F(UDVHierarchyTest, AnAnimatedLeafIsChangedEvenAtItsDefault)
{
    auto* curve = new TestCurve(kDefault);
    curve->SetKey(1.0, kDefault, 0, nullptr);
    ASSERT_EQ(static_cast<IKQAnimation*>(effect)->SetSource(kUdvB, nullptr, curve->Node()), S_OK);
    curve->Release();
    EXPECT_EQ(States(), (V{4, 1, 4, 1, 4}));
}

TEST_F(UDVHierarchyTest, MarkingAGroupKeepsAndRestoresItsLeaves)
{
    Set(kUdvA, 2.0); // changed
    Set(kUdvB, 3.0);
    ASSERT_EQ(ui->SetUDVState(kUdvB, 0, 2, FALSE), S_OK); // marked before
    Set(kUdvC, 4.0);
    ASSERT_EQ(ui->SetUDVState(kUdvA, 0, 2, FALSE), S_OK);
    ASSERT_EQ(ui->SetUDVState(kUdvA, 0, 4, FALSE), S_OK);
    EXPECT_EQ(States(), (V{4, 4, 2, 4, 4}));

    // Every leaf not at its default gets the mark.
    ASSERT_EQ(ui->SetUDVState(kUdvG, 0, 2, FALSE), S_OK);
    EXPECT_EQ(States(), (V{2, 2, 2, 4, 4}));
    EXPECT_EQ(ui->SetUDVState(kUdvG, 0, 2, FALSE), S_FALSE);

    // Back to 4: each leaf gets the state it had before.
    ASSERT_EQ(ui->SetUDVState(kUdvG, 0, 4, FALSE), S_OK);
    EXPECT_EQ(States(), (V{4, 4, 2, 4, 4}));
    EXPECT_EQ(Value(kUdvA), 2.0);
}

TEST_F(UDVHierarchyTest, DroppingMarksAndRestoringWithoutAKeptState)
{
    Set(kUdvA, 2.0);
    Set(kUdvB, 3.0);
    ASSERT_EQ(ui->SetUDVState(kUdvG, 0, 2, FALSE), S_OK);
    EXPECT_EQ(States(), (V{2, 2, 2, 1, 2}));
    // 8 drops every mark below the group.
    ASSERT_EQ(ui->SetUDVState(kUdvG, 0, 8, FALSE), S_OK);
    EXPECT_EQ(States(), (V{4, 4, 4, 1, 4}));

    // Leaves marked one by one keep no state: a restore reads 4 for them.
    CKQSmallUDVHierarchy fresh;
    auto* other = new CUDVEffect;
    ASSERT_EQ(fresh.Init(other, &g_udvTable), S_OK);
    IKQUIUDV* face = nullptr;
    ASSERT_EQ(fresh.QueryInterface(IID_IKQUIUDV, reinterpret_cast<void**>(&face)), S_OK);
    ASSERT_EQ(other->SetValue(kUdvA, CKQVariant(2.0), nullptr, nullptr), S_OK);
    ASSERT_EQ(face->SetUDVState(kUdvA, 0, 2, FALSE), S_OK);
    USHORT s = 0;
    face->GetUDVState(kUdvG, 0, &s);
    EXPECT_EQ(s, 2);
    ASSERT_EQ(face->SetUDVState(kUdvG, 0, 4, FALSE), S_OK);
    face->GetUDVState(kUdvA, 0, &s);
    EXPECT_EQ(s, 4);
    face->Release();
    fresh.Term();
    other->Release();
}

TEST_F(UDVHierarchyTest, AMarkedLeafLosesItsMarkWhenTheUserChangesIt)
{
    Set(kUdvA, 2.0);
    ASSERT_EQ(ui->SetUDVState(kUdvA, 0, 2, FALSE), S_OK);
    CKQVariant mark;
    auto* hierarchy = static_cast<IKQComponentHierarchy*>(effect);
    tagKQComponent a{};
    udv.GetComponentForIndex(2, &a);
    EXPECT_EQ(hierarchy->GetComponentAttribute(a, KQATTR_UDV, mark), S_OK);
    Set(kUdvA, 6.0);
    EXPECT_EQ(State(kUdvA), 4);
    EXPECT_EQ(hierarchy->GetComponentAttribute(a, KQATTR_UDV, mark), S_FALSE);
    EXPECT_EQ(Value(kUdvA), 6.0);
}

TEST_F(UDVHierarchyTest, ResetsWriteTheDefaults)
{
    Set(kUdvA, 2.0);
    Set(kUdvB, 3.0);
    Set(kUdvC, 4.0);
    EXPECT_EQ(ui->ResetToDefault(kUdvA, 0, FALSE), S_OK);
    EXPECT_EQ(Value(kUdvA), kDefault);
    EXPECT_EQ(ui->ResetToDefault(kUdvA, 0, FALSE), S_FALSE);
    ASSERT_EQ(ui->SetUDVState(kUdvB, 0, 2, FALSE), S_OK);
    // A group resets every child; a marked leaf loses its mark on the way.
    EXPECT_EQ(ui->ResetToDefaultAtTime(kUdvG, 0, 1.0, FALSE), S_OK);
    EXPECT_EQ(Value(kUdvB), kDefault);
    EXPECT_EQ(States(), (V{1, 1, 1, 4, 4}));
    EXPECT_EQ(ui->ResetToDefault(kUdvRoot, 0, FALSE), S_OK);
    EXPECT_EQ(Value(kUdvC), kDefault);
}

TEST_F(UDVHierarchyTest, RefusesWhatItCannotDo)
{
    USHORT s = 7;
    EXPECT_EQ(ui->GetUDVState(UdvId(99), 0, &s), E_INVALIDARG);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(ui->GetUDVState(kUdvA, 0, nullptr), E_POINTER);
    EXPECT_EQ(ui->SetUDVState(kUdvA, 0, 0, FALSE), E_INVALIDARG);
    EXPECT_EQ(ui->SetUDVState(kUdvA, 0, 1, FALSE), E_INVALIDARG);
    EXPECT_EQ(ui->SetUDVState(UdvId(99), 0, 2, FALSE), E_INVALIDARG);
    EXPECT_EQ(ui->InvalidateCachedUDVState(UdvId(99), 0), S_FALSE);
    EXPECT_EQ(ui->InvalidateCachedUDVState(kUdvA, 0), S_OK);
    EXPECT_EQ(ui->ResetToDefault(UdvId(99), 0, FALSE), E_INVALIDARG);
    EXPECT_EQ(ui->Unadvise(nullptr), E_INVALIDARG);
    EXPECT_EQ(ui->Advise(nullptr), E_INVALIDARG);

    // Before Init there is no container to answer for.
    CKQLargeUDVHierarchy idle;
    void* out = nullptr;
    EXPECT_EQ(idle.QueryInterface(IID_IKQUIUDV, &out), E_UNEXPECTED);
    EXPECT_EQ(idle.QueryInterface(IID_IKQUIUDV, nullptr), E_POINTER);

    // Identity: the UDV class and the concrete one, never the other.
    EXPECT_TRUE(udv.IsA(CLSID_KQUDVHierarchy));
    EXPECT_TRUE(udv.IsA(CLSID_KQSmallUDVHierarchy));
    EXPECT_TRUE(udv.IsA(CLSID_KQHierarchy));
    EXPECT_FALSE(udv.IsA(CLSID_KQLargeUDVHierarchy));
    IKQIdentify* identify = nullptr;
    ASSERT_EQ(ui->QueryInterface(IID_IKQIdentify, reinterpret_cast<void**>(&identify)), S_OK);
    EXPECT_EQ(identify->ClassCast(CLSID_KQUDVHierarchy), static_cast<CKQUDVHierarchy*>(&udv));
    identify->Release();
    IKQPropertyNotifySink* sink = nullptr;
    ASSERT_EQ(ui->QueryInterface(IID_IKQPropertyNotifySink, reinterpret_cast<void**>(&sink)), S_OK);
    EXPECT_EQ(sink->BeginChanges(kUdvA, nullptr), E_NOTIMPL);
    sink->Release();
}

TEST_F(UDVHierarchyTest, SinksAreToldOncePerAdviseAndMayLeaveWhileTold)
{
    CountingSink first, second;
    EXPECT_EQ(ui->Advise(&first), S_OK);
    EXPECT_EQ(ui->Advise(&first), S_OK);
    EXPECT_EQ(ui->Advise(&second), S_OK);
    second.leaveWith = ui;
    Set(kUdvA, 2.0);
    EXPECT_EQ(first.heard, 1);
    EXPECT_EQ(second.heard, 1);
    Set(kUdvA, 3.0);
    EXPECT_EQ(second.heard, 1);
    EXPECT_EQ(ui->Unadvise(&second), S_FALSE);
    // Two advises need two unadvises.
    EXPECT_EQ(ui->Unadvise(&first), S_OK);
    Set(kUdvA, 4.0);
    EXPECT_EQ(first.heard, 3);
    EXPECT_EQ(ui->Unadvise(&first), S_OK);
    EXPECT_EQ(ui->Unadvise(&first), S_FALSE);
}

TEST_F(UDVHierarchyTest, TheChunkKeepsOnlyTheKeptStatesAndItsClass)
{
    Set(kUdvA, 2.0);
    ASSERT_EQ(ui->SetUDVState(kUdvG, 0, 2, FALSE), S_OK);
    EXPECT_EQ(udv.IsDirty(), S_OK);
    ULARGE_INTEGER size{};
    ASSERT_EQ(udv.GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 12u + 16u + 4u + 7u);

    StreamHolder saved;
    ASSERT_EQ(udv.Save(saved.stream, TRUE), S_OK);
    const Bytes bytes = StreamBytes(saved.stream);
    ASSERT_EQ(bytes.size(), size.QuadPart);
    // The row count, then one byte per row: G marked (cached 2), A kept 4 and marked.
    const std::size_t rows = bytes.size() - 7;
    EXPECT_EQ(bytes[rows - 1] + bytes[rows - 4], 7);
    EXPECT_EQ(bytes[rows + 1], 0x02);
    EXPECT_EQ(bytes[rows + 2], 0x42);

    // Another small hierarchy takes the kept states; its cached ones are its own.
    CKQSmallUDVHierarchy same;
    auto* other = new CUDVEffect;
    ASSERT_EQ(same.Init(other, &g_udvTable), S_OK);
    StreamHolder in(bytes);
    ASSERT_EQ(same.Load(in.stream), S_OK);
    wchar_t text[16] = {};
    same.GetPrintableData(2, text, 16);
    EXPECT_EQ(std::wstring(text), L"64"); // A kept 4, nothing cached
    EXPECT_EQ(same.IsDirty(), S_FALSE);

    // A large hierarchy's chunk is refused by a small one, which stays as it was.
    CKQLargeUDVHierarchy large;
    ASSERT_EQ(large.Init(effect, &g_udvTable), S_OK);
    StreamHolder largeSaved;
    ASSERT_EQ(large.Save(largeSaved.stream, TRUE), S_OK);
    StreamHolder largeIn(StreamBytes(largeSaved.stream));
    EXPECT_EQ(same.Load(largeIn.stream), E_UNEXPECTED);
    same.GetPrintableData(2, text, 16);
    EXPECT_EQ(std::wstring(text), L"64");
    large.Term();

    // A chunk of another row count is refused too.
    Bytes shorter = bytes;
    shorter[rows - 1] ^= 0x01;
    shorter[rows - 4] ^= 0x01;
    StreamHolder shortIn(shorter);
    EXPECT_EQ(same.Load(shortIn.stream), E_UNEXPECTED);
    same.Term();
    other->Release();
}

} // namespace
