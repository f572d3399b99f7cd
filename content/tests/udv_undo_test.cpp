// User-defined-value hierarchies with the real undo clients: each mark, group
// change and reset is one undo step that brings the states and values back.
#include "undo_test_support.h"

#include <corbel/param_def.h>
#include <corbel/param_dict.h>
#include <corbel/property_container.h>
#include <corbel/udv_hierarchy.h>

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

using platform::ComPtr;

namespace udv_undo_test {

HINSTANCE g_module = nullptr;

// Only the last byte varies, so Row(0) to Row(3) give four distinct identifiers that link the
// property map to the hierarchy rows.
constexpr GUID Row(BYTE n)
{
    return {0x0D0E0B00, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, n}};
}
const GUID kRoot = Row(0), kGroup = Row(1), kA = Row(2), kB = Row(3);

IKQParamDef* Def(REFGUID id)
{
    // Static storage keeps the address put in pDefault valid after the return, whether or not the
    // definition copies the value. Being local, it is built on the first call, however early the
    // property map makes that call.
    static const CKQVariant dflt(0.5);
    QKQDefinition d{};
    d.guid = id;
    d.bShareable = TRUE;
    d.usCapabilities = KQCAPS_PERSISTABLE;
    d.vt = VT_R8;
    d.pszShortName = L"Level";
    d.pszLongName = L"Level";
    d.pDefault = &dflt.Get();
    return new CKQParamDefBoundedDouble(&d);
}

class CLevels : public CKQPropertyContainer {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    // Both members start at the 0.5 that Def gives as default, so a leaf that no test has set
    // reads as state 1.
    double m_a = 0.5;
    double m_b = 0.5;
};

// clang-format off
KQ_BEGIN_PROPERTIES_MAP(CLevels, CKQPropertyContainer, &g_module)
    KQ_PROPERTY_ENTRY(Def(kA), KQ_MEMBER_OFFSET(CLevels, m_a), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(kB), KQ_MEMBER_OFFSET(CLevels, m_b), 0xFFFFFFFF)
KQ_END_PROPERTIES_MAP()
// clang-format on

// root {group {A, B}}
CKQHierarchyEntry g_rows[] = {
    {kRoot, KQHE_ROOT}, {kGroup, KQHE_GROUP},        {kA, KQHE_LEAF},
    {kB, KQHE_LEAF},    {GUID_NULL, KQHE_END_GROUP}, {GUID_NULL, KQHE_LAST},
};
CKQPropertyHierarchy g_table(nullptr, g_rows, std::size(g_rows));

class UDVUndo : public dovrik_test::UndoTest {
protected:
    // The dictionary is pushed before the container is created, and TearDown pops it after the
    // container's release, so the container's whole life falls under it.
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        m_manager = QueryUndoManager();
        ASSERT_TRUE(m_manager);
        StartRecording();
        ComPtr<IKQParamDict> dictionary;
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQParamDict, IID_IKQParamDict, dictionary.put_void()), S_OK);
        ASSERT_EQ(KQPushParamDict(dictionary.get()), S_OK);
        m_levels = new CLevels;
        ASSERT_EQ(m_udv.Init(m_levels, &g_table), S_OK);
        ASSERT_EQ(m_udv.QueryInterface(IID_IKQUIUDV, m_ui.put_void()), S_OK);
    }
    // The history is cleared first, while the hierarchy and container that the steps act on still
    // exist. Then the interface goes, then the hierarchy, and last the container it was set up on.
    void TearDown() override
    {
        m_manager->Clear();
        m_ui.reset();
        m_udv.Term();
        m_levels->Release();
        KQPopParamDict();
        m_manager.reset();
        UndoTest::TearDown();
    }
    // The order is group, A, B: {4, 4, 2} means that only B is marked. A failed read adds 0, which
    // matches none of the expected states.
    std::vector<USHORT> States()
    {
        std::vector<USHORT> states;
        for (const GUID* id : {&kGroup, &kA, &kB}) {
            USHORT s = 0;
            EXPECT_EQ(m_ui->GetUDVState(*id, 0, &s), S_OK);
            states.push_back(s);
        }
        return states;
    }
    void Set(REFGUID id, double v)
    {
        ASSERT_EQ(static_cast<IKQProperties*>(m_levels)->SetValue(id, CKQVariant(v), nullptr, nullptr), S_OK);
    }

    ComPtr<IKqUndoManager> m_manager;
    CLevels* m_levels = nullptr;
    CKQSmallUDVHierarchy m_udv;
    ComPtr<IKQUIUDV> m_ui;
};

using V = std::vector<USHORT>;

TEST_F(UDVUndo, MarkingAGroupIsOneStepThatGivesEveryLeafItsStateBack)
{
    Set(kA, 2.0);
    Set(kB, 3.0);
    // Marking B alone leaves the group at 4, because A is still unmarked.
    ASSERT_EQ(m_ui->SetUDVState(kB, 0, 2, TRUE), S_OK);
    EXPECT_EQ(States(), (V{4, 4, 2}));
    // State 8 on the group drops the marks below it, so B goes from 2 back to 4.
    ASSERT_EQ(m_ui->SetUDVState(kGroup, 0, 8, TRUE), S_OK);
    EXPECT_EQ(States(), (V{4, 4, 4}));
    ASSERT_EQ(m_ui->SetUDVState(kGroup, 0, 2, TRUE), S_OK);
    EXPECT_EQ(States(), (V{2, 2, 2}));

    // Undo of the mark: the group goes back to 4 and every leaf with it.
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(States(), (V{4, 4, 4}));
    // Undo of the dropped marks: B is marked again, A is not.
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(States(), (V{4, 4, 2}));
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(States(), (V{4, 4, 4}));
    // Three steps were undone, and redo takes back just the oldest: B's own mark.
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(States(), (V{4, 4, 2}));
}

TEST_F(UDVUndo, AResetIsOneStepThatBringsTheValueBack)
{
    Set(kA, 2.0);
    ASSERT_EQ(m_ui->ResetToDefault(kA, 0, TRUE), S_OK);
    CKQVariant value;
    static_cast<IKQProperties*>(m_levels)->GetValue(kA, value, nullptr);
    EXPECT_EQ(value.Get().dblVal, 0.5);
    // B was never set and already read 1, so resetting A brings the whole group to 1. Undo returns
    // A and the group to 4 and leaves B at 1.
    EXPECT_EQ(States(), (V{1, 1, 1}));
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    static_cast<IKQProperties*>(m_levels)->GetValue(kA, value, nullptr);
    EXPECT_EQ(value.Get().dblVal, 2.0);
    EXPECT_EQ(States(), (V{4, 4, 1}));
}

} // namespace udv_undo_test
