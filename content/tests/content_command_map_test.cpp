// The active content's command map: field display and working resolution.
#include "content_test_support.h"

#include "content/content_command_map.h"

#include <corbel/content.h>
#include <dovrik/content.h>

#include <tovaline_testing/fake_cmd_map_server.h>

using platform::ComPtr;

// A namespace of the file's own, so that the module's names it uses
// unqualified stay out of the files compiled after it in one unit.
namespace content_command_map_cases {

using namespace dovrik_test;
using namespace dovrik;

// Drives the command map of the active content against a fake command map server and reads back
// the state bits that the map sets there. The fixture gives a content a 720 x 540 raster with
// working factors of 1.0, makes it the process's content, and then initialises the map. The tests
// act from two sides: ExecuteCmd plays a chosen command, which must change the content's
// properties, and PropertyChanged plays a notification, which must change the disabled and checked
// bits. The commands listed here are defined on the server before the map exists.
const GUID* const kAll[] = {&KQCMD_FieldsDisplay0,  &KQCMD_FieldsDisplay1,    &KQCMD_FieldsDisplay2,
                            &KQCMD_FullWorkingRes,  &KQCMD_HalfWorkingRes,    &KQCMD_QuarterWorkingRes,
                            &KQCMD_HDWorkingRes};

VARIANT Number(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

VARIANT Short(SHORT value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}

// SetUp builds server, content and map in that order, and TearDown takes them down in reverse,
// because the map works on both of the others.
class ContentCommandMap : public ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        m_server = new tovaline_test::FakeCmdMapServer;
        ASSERT_EQ(m_server->Install(), S_OK);
        // The map has to find its commands on the server when it starts, so they are defined
        // before it is created.
        for (const GUID* cmd : kAll)
            m_server->Define(KQCMDMAP_ContentCommands, *cmd);
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(CLSID_KQContent, IID_IClassFactory, factory.put_void()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQContent, m_content.put_void()), S_OK);
        // Only the first element names std::pair; the others take the type deduced from it. World
        // and user size are equal, so a working factor is directly the share of the 720 x 540
        // raster.
        for (const auto& [name, value] : {std::pair{L"Project Frame World Size (X)", 720.0},
                                          {L"Project Frame World Size (Y)", 540.0},
                                          {L"Project Frame User Size (X)", 720.0},
                                          {L"Project Frame User Size (Y)", 540.0},
                                          {L"Project Working W2F Factor (X)", 1.0},
                                          {L"Project Working W2F Factor (Y)", 1.0}}) {
            VARIANT v = Number(value);
            ASSERT_TRUE(SUCCEEDED(m_content->SetProperty(name, &v)));
        }
        // The content and its factors are in place before Init, and one test reads the command
        // states with no notification in between.
        ASSERT_EQ(KQContentSetContent(m_content.get()), S_OK);
        ComPtr<IKQGeneric> generic;
        ASSERT_EQ(CKQContentCommandMap::Get(IID_IKQGeneric, generic.put_void()), S_OK);
        ASSERT_EQ(generic->Init(), S_OK);
        ASSERT_EQ(generic->QueryInterface(IID_IKQCmdMapClient2, m_client.put_void()), S_OK);
        // A borrowed pointer to the object that m_client keeps alive, so it must not be used once
        // m_client is reset.
        m_map = static_cast<CKQContentCommandMap*>(m_client.get());
    }
    void TearDown() override
    {
        // SetUp may have stopped at a failed assertion before there was a client, and then there
        // is nothing to terminate.
        if (m_client) {
            ComPtr<IKQGeneric> generic;
            m_client->QueryInterface(IID_IKQGeneric, generic.put_void());
            generic->Term();
        }
        // The map lets go before the process loses its content, and the server is released last,
        // after the generic objects are gone.
        m_client.reset();
        KQContentSetContent(nullptr);
        m_content.reset();
        KQTermGenericObjects();
        m_server->Release();
        ContentModuleTest::TearDown();
    }
    // Define is used for reading as well: for a command that is already defined it gives the
    // existing entry with its current state.
    DWORD State(REFGUID cmd) { return m_server->Define(KQCMDMAP_ContentCommands, cmd).state; }
    double Factor(const wchar_t* name)
    {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(m_content->GetProperty(name, &v), S_OK);
        VariantChangeType(&v, &v, 0, VT_R8);
        return v.dblVal;
    }
    // An assertion that fails here returns from this helper only; the calling test goes on.
    void Set(const wchar_t* name, VARIANT value) { ASSERT_TRUE(SUCCEEDED(m_content->SetProperty(name, &value))); }

    tovaline_test::FakeCmdMapServer* m_server = nullptr;
    ComPtr<IKQContent> m_content;
    ComPtr<IKQCmdMapClient2> m_client;
    CKQContentCommandMap* m_map = nullptr;
};

TEST_F(ContentCommandMap, ProgressiveProjectsHaveNoFieldsDisplay)
{
    VARIANT dominance;
    VariantInit(&dominance);
    dominance.vt = VT_I4;
    dominance.lVal = 2;
    // The project is made progressive before either notification, so that both are handled with
    // this dominance.
    Set(L"Project Field Dominance", dominance);
    const VARIANT shown = Short(1);
    EXPECT_EQ(m_map->PropertyChanged(L"KQViewer Fields Display", &shown), S_OK);
    VARIANT idle;
    VariantInit(&idle);
    idle.vt = VT_I4;
    idle.lVal = 0;
    EXPECT_EQ(m_map->PropertyChanged(L"Busy State Change", &idle), S_OK);
    for (const GUID* cmd : {&KQCMD_FieldsDisplay0, &KQCMD_FieldsDisplay1, &KQCMD_FieldsDisplay2})
        EXPECT_TRUE(State(*cmd) & KQCMDSTATE_DISABLED);
    EXPECT_FALSE(State(KQCMD_HalfWorkingRes) & KQCMDSTATE_DISABLED) << "resolutions stay while idle";
    // Busy state 1 also disables the resolutions, which idle state 0 had left enabled.
    idle.lVal = 1;
    m_map->PropertyChanged(L"Busy State Change", &idle);
    EXPECT_TRUE(State(KQCMD_HalfWorkingRes) & KQCMDSTATE_DISABLED) << "nothing changes the raster while busy";
}

TEST_F(ContentCommandMap, AFieldsDisplayCommandSetsTheViewerAndItsCheck)
{
    EXPECT_EQ(m_client->ExecuteCmd(KQCMDMAP_ContentCommands, KQCMD_FieldsDisplay1, nullptr), S_OK);
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(m_content->GetProperty(L"KQViewer Fields Display", &v), S_OK);
    VariantChangeType(&v, &v, 0, VT_I4);
    EXPECT_EQ(v.lVal, 1);
    const VARIANT shown = Short(1);
    EXPECT_EQ(m_map->PropertyChanged(L"KQViewer Fields Display", &shown), S_OK);
    // The whole state is compared and no bit masked, so a disabled bit left over from the start
    // would fail here.
    EXPECT_EQ(State(KQCMD_FieldsDisplay1), KQCMDSTATE_CHECKED) << "enabled again and checked";
    EXPECT_EQ(State(KQCMD_FieldsDisplay0), 0u);
    EXPECT_EQ(State(KQCMD_FieldsDisplay2), 0u);
    WORD state = 0;
    EXPECT_EQ(m_client->GetCmdEnableState(KQCMDMAP_ContentCommands, KQCMD_FieldsDisplay1, &state), E_NOTIMPL);
    const VARIANT other = Short(0);
    // A name the map does not watch is answered with S_FALSE and no error; a null name is an
    // error.
    EXPECT_EQ(m_map->PropertyChanged(L"Some Other Name", &other), S_FALSE);
    EXPECT_EQ(m_map->PropertyChanged(nullptr, &other), E_POINTER);
}

TEST_F(ContentCommandMap, WorkingResolutionCommandsSetTheFactorsAndTheirChecks)
{
    const VARIANT one = Number(1.0);
    // The notification for the X factor is enough to move the check: 1.0 checks the full
    // resolution, and 0.5 further down checks the half one.
    m_map->PropertyChanged(L"Project Working W2F Factor (X)", &one);
    EXPECT_TRUE(State(KQCMD_FullWorkingRes) & KQCMDSTATE_CHECKED);
    EXPECT_FALSE(State(KQCMD_HalfWorkingRes) & KQCMDSTATE_CHECKED);

    EXPECT_EQ(m_client->ExecuteCmd(KQCMDMAP_ContentCommands, KQCMD_HalfWorkingRes, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(Factor(L"Project Working W2F Factor (X)"), 0.5);
    EXPECT_DOUBLE_EQ(Factor(L"Project Working W2F Factor (Y)"), 0.5);
    const VARIANT half = Number(0.5);
    m_map->PropertyChanged(L"Project Working W2F Factor (X)", &half);
    EXPECT_TRUE(State(KQCMD_HalfWorkingRes) & KQCMDSTATE_CHECKED);
    EXPECT_FALSE(State(KQCMD_FullWorkingRes) & KQCMDSTATE_CHECKED);

    // Already at half: nothing changes.
    Set(L"Project Working W2F Factor (X)", Number(0.5));
    EXPECT_EQ(m_client->ExecuteCmd(KQCMDMAP_ContentCommands, KQCMD_HalfWorkingRes, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(Factor(L"Project Working W2F Factor (X)"), 0.5);

    // The factors are absolute and do not multiply: a quarter after a half gives 0.25, not 0.125,
    // and full then returns to 1.0.
    EXPECT_EQ(m_client->ExecuteCmd(KQCMDMAP_ContentCommands, KQCMD_QuarterWorkingRes, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(Factor(L"Project Working W2F Factor (Y)"), 0.25);
    EXPECT_EQ(m_client->ExecuteCmd(KQCMDMAP_ContentCommands, KQCMD_FullWorkingRes, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(Factor(L"Project Working W2F Factor (X)"), 1.0);
}

TEST_F(ContentCommandMap, WithoutHardwareTheHDCommandIsDisabled)
{
    // Read straight after SetUp, so this is the state that Init itself leaves.
    EXPECT_TRUE(State(KQCMD_HDWorkingRes) & KQCMDSTATE_DISABLED);
    EXPECT_FALSE(State(KQCMD_FullWorkingRes) & KQCMDSTATE_DISABLED);
    // Without field-display capabilities an idle project still offers no fields display.
    VARIANT idle;
    VariantInit(&idle);
    idle.vt = VT_I4;
    idle.lVal = 8;
    m_map->PropertyChanged(L"Busy State Change", &idle);
    for (const GUID* cmd : {&KQCMD_FieldsDisplay0, &KQCMD_FieldsDisplay1, &KQCMD_FieldsDisplay2})
        EXPECT_TRUE(State(*cmd) & KQCMDSTATE_DISABLED);
    EXPECT_TRUE(State(KQCMD_HDWorkingRes) & KQCMDSTATE_DISABLED);
    EXPECT_FALSE(State(KQCMD_HalfWorkingRes) & KQCMDSTATE_DISABLED) << "state 8 is not busy";
}

} // namespace content_command_map_cases
