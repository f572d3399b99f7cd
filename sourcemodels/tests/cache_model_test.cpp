/*
 * Checks which names count as a cache source model and how the request to mark the current
 * sequence not dirty reaches the framework. For the second part a fake command-map server is
 * installed as the framework's generic object. It logs each context it creates and each command it
 * runs as one line of text in a shared list, and the test compares that list with the expected
 * sequence. Installing the server has to come before the calls that should succeed.
 */
#include "project_manager_double.h"

#include <ovt/cache_model.h>

#include <corbel/host_framework.h>
#include <corbel/transport_helpers.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/fake_cmd_map_server.h>

#include <platform/guid.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CacheModelName, OnlyNamesEndingInTheCacheModelsFileNameAreCacheModels)
{
    struct Case {
        const wchar_t* name;
        int cache;
    };
    // The match is on the end of the name and ignores case, so a full path and MyCache.StdSrcMdl
    // both count. One character too few at the front, or anything after the extension, even a
    // space, breaks it. An empty or null name gives 0, not a failure.
    const Case cases[] = {
        {L"Cache.StdSrcMdl", 1},
        {L"cache.stdsrcmdl", 1},
        {L"/projects/P/system/sourcemodels/CACHE.STDSRCMDL", 1},
        {L"C:\\p\\system\\sourcemodels\\Cache.StdSrcMdl", 1},
        // The folder does not matter, the file name's end does.
        {L"MyCache.StdSrcMdl", 1},
        {L"Cache.StdSrcMdl.bak", 0},
        {L"Cache.StdSrcMdl ", 0},
        {L"Cache.TapeSrcMdl", 0},
        {L"File.StdSrcMdl", 0},
        {L"ache.StdSrcMdl", 0},
        {L"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OvtIsCacheSourceModel(c.name), c.cache) << (c.name ? c.name : L"(null)");
    OvtSearch();
}

// The framework's command-map server: it records the commands it is given
// with the first argument of their context.
class CommandServer final : public tovaline_test::FakeCmdMapServer {
public:
    class Context final : public tovaline_test::ExecContextStub {
    public:
        // Anything but a VT_BOOL at index 0 is refused and leaves the flag as it was, so a wrongly
        // typed argument shows up in the log.
        STDMETHODIMP SetParam(ULONG index, const KQVARIANT* value) override
        {
            if (index != 0 || !value || value->vt != VT_BOOL)
                return E_INVALIDARG;
            flag = value->boolVal;
            return S_OK;
        }
        // 7 is no value the test sends, so a command run without its argument would be logged with
        // 7.
        VARIANT_BOOL flag = 7;
    };
    STDMETHODIMP GetCommandArguments(REFGUID group, REFGUID command, IKQExecContext** out) override
    {
        // The refusal comes before the log entry, so a failed creation leaves the list empty.
        if (createAnswer != S_OK)
            return createAnswer;
        calls.push_back("context " + platform::ToUtf8(platform::GuidToString(group)) + " " +
                        platform::ToUtf8(platform::GuidToString(command)));
        *out = new Context;
        return S_OK;
    }
    STDMETHODIMP ExecCommand(REFGUID group, REFGUID command, IKQExecContext* context) override
    {
        // The cast relies on the context having come from GetCommandArguments above.
        calls.push_back("exec " + platform::ToUtf8(platform::GuidToString(group)) + " " +
                        platform::ToUtf8(platform::GuidToString(command)) + " " +
                        std::to_string(static_cast<Context*>(context)->flag));
        return S_OK;
    }
    std::vector<std::string> calls;
    HRESULT createAnswer = S_OK;
};

class SequenceNotDirty : public ovt_test::ProjectTest {};

TEST_F(SequenceNotDirty, TheFlagGoesToTheEditorsCommandAsABoolean)
{
    EXPECT_EQ(KQForceCurrentSequenceNotDirty(1), E_FAIL); // no framework
    auto* server = new CommandServer;
    ASSERT_EQ(KQSetGenericObject(CLSID_KQFramework, FALSE, static_cast<IKQGeneric*>(server)), S_OK);
    ASSERT_EQ(KQForceCurrentSequenceNotDirty(1), S_OK);
    ASSERT_EQ(KQForceCurrentSequenceNotDirty(0), S_OK);
    const std::string context = "context {3CF34CC0-511A-11D4-840E-009027BC38A1} {7BA6C800-572C-11D2-806F-00A0C96E63E1}";
    const std::string exec = "exec {3CF34CC0-511A-11D4-840E-009027BC38A1} {7BA6C800-572C-11D2-806F-00A0C96E63E1}";
    // Each call asks for a context of its own. The flag arrives as 1, not as VARIANT_TRUE, which
    // would be logged as -1.
    EXPECT_EQ(server->calls, (std::vector<std::string>{context, exec + " 1", context, exec + " 0"}));
    server->calls.clear();
    server->createAnswer = E_ACCESSDENIED;
    // The server's error is passed on unchanged, and no command is run without a context.
    EXPECT_EQ(KQForceCurrentSequenceNotDirty(1), E_ACCESSDENIED);
    EXPECT_TRUE(server->calls.empty());
    // Released last, because the log and the answer are reached through this pointer until here.
    server->Release();
}

} // namespace
