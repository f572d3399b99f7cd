// The asset-management client's virtual machine, loaded once in this
// program: first a layout with entries missing (nothing loads), then the
// layout the build puts beside the module, and the client's workgroup.
#include "event_log_double.h"
#include "crossweft_adapter.h"
#include "jvm_loader.h"
#include "media_table.h"

#include <xmogrt/xmogrt.h>

#include <corbel/event_log_manager.h>
#include <corbel/generic_objects.h>
#include <corbel/stream_helper.h>
#include <platform/storage.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// An asset-management adapter of `workgroup`, started on a table of its own.
HRESULT StartAdapter(const wchar_t* workgroup, platform::ComPtr<IVUSKTableAdapter>* adapter)
{
    platform::ComPtr<IStream> stream;
    // EXPECT is used throughout because gtest's ASSERT macros return no value and so cannot stand
    // in a function that returns an HRESULT; a failed step is recorded and the code goes on.
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    {
        CKQStreamHelper out(stream.get());
        out.ChunkWriteOpen(0x5A515641, 0x30313030);
        // The first field is the adapter's runtime identifier, zero while no table has given it
        // one. The workgroup, the indexer name, the group flag and two storage numbers follow
        // without labels, so their order and widths must not change.
        out.PutInt32(0);
        out.PutUnicodeString(workgroup);
        out.PutUnicodeString(L"grp");
        out.PutBool(TRUE);
        out.PutInt32(1);
        out.PutInt32(1);
        out.ChunkWriteClose();
    }
    LARGE_INTEGER zero{};
    // Writing leaves the stream at its end and Load reads from the current position, so without
    // this rewind the adapter would find no chunk.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(vusk::CreateCrossweftAdapter(nullptr, IID_IVUSKTableAdapter, adapter->put_void()), S_OK);
    platform::ComPtr<IPersistStream> persist;
    (*adapter)->QueryInterface(IID_IPersistStream, persist.put_void());
    EXPECT_EQ(persist->Load(stream.get()), S_OK);
    platform::ComPtr<IVUSKTable> table;
    EXPECT_EQ(vusk::VUSKTable::Create(nullptr, IID_IVUSKTable, table.put_void()), S_OK);
    return (*adapter)->Init(table.get(), 1);
}

std::wstring StatusOf(IVUSKTableAdapter* adapter)
{
    // Starting from null makes a GetStatus that sets no text give an empty string, and
    // SysFreeString accepts null.
    BSTR text = nullptr;
    adapter->GetStatus(0, &text);
    std::wstring copy = text ? text : L"";
    SysFreeString(text);
    return copy;
}

// Gives each case a fresh folder, registry and event log, but it cannot undo a started Java
// machine or a joined workgroup. Those last as long as the process, so the cases build on each
// other in the order they are written.
class JvmLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("vusk_jvm");
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        tovaline_test::InstallBuildRecord();
        KQTermGenericObjects();
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
        m_log = new vusk_test::RecordingEventLog;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQEventLogMgr, FALSE, static_cast<IKQGeneric*>(m_log)), S_OK);
    }
    void TearDown() override
    {
        vusk::CrossweftJunctionJVMLoader::SetLayoutFolder("");
        KQTermGenericObjects();
        m_log->Release();
        std::filesystem::remove_all(m_folder);
    }
    size_t Count(const std::wstring& part)
    {
        // Counts matching strings, not events: one event with the text in two of its strings
        // counts twice.
        size_t n = 0;
        for (const auto& e : m_log->Snapshot())
            for (const auto& s : e.strings)
                n += s.find(part) != std::wstring::npos ? 1 : 0;
        return n;
    }
    // The table's debug command 16: the installed workgroup.
    static HRESULT Workgroup(std::wstring* name)
    {
        platform::ComPtr<IVUSKDebug> table;
        EXPECT_EQ(vusk::VUSKTable::Create(nullptr, IID_IVUSKDebug, table.put_void()), S_OK);
        VARIANT result;
        VariantInit(&result);
        const HRESULT hr = table->DebugCommand(16, 0, nullptr, &result);
        // The name is written only when a text came back, so on S_FALSE the caller's string keeps
        // what it held. The text is copied before VariantClear frees it.
        if (result.vt == VT_BSTR && result.bstrVal)
            *name = result.bstrVal;
        VariantClear(&result);
        return hr;
    }

    std::filesystem::path m_folder;
    vusk_test::RecordingEventLog* m_log = nullptr;
};

// Has to run before the case that loads the machine, since from then on Init answers E_UNEXPECTED.
TEST_F(JvmLoader, EveryMissingEntryIsLoggedAndNothingLoads)
{
    const std::filesystem::path layout = m_folder / "layout";
    std::filesystem::create_directories(layout / "lib" / "codebase");
    std::filesystem::create_directories(layout / "state" / "config");
    std::ofstream(layout / "libbrenlow.so") << "";
    std::ofstream(layout / "lib" / "vusks.jar") << "";
    std::ofstream(layout / "state" / "config" / "logging.properties") << "";
    vusk::CrossweftJunctionJVMLoader::SetLayoutFolder(layout.string());
    EXPECT_EQ(vusk::CrossweftJunctionJVMLoader::Init(), E_FAIL);
    // The files made above count as present although they are empty. Only the security policy and
    // the virtual machine library are absent, which makes two.
    EXPECT_EQ(Count(L"Missing file or directory: "), 2u);
    EXPECT_EQ(Count(L"/state/config/security.policy"), 1u);
    EXPECT_EQ(Count(L"/jre/lib/server/libjvm.so"), 1u);
    EXPECT_FALSE(vusk::IsJavaRuntimeLoaded());
    // The lock was let go: the next attempt answers the same.
    EXPECT_EQ(vusk::CrossweftJunctionJVMLoader::Init(), E_FAIL);
    std::wstring name;
    EXPECT_EQ(vusk::GetInstalledWorkgroup(&name), S_FALSE);
    EXPECT_EQ(Workgroup(&name), S_FALSE);
    // The adapter cannot start its translator: the runtime did not load.
    platform::ComPtr<IVUSKTableAdapter> adapter;
    EXPECT_EQ(StartAdapter(L"WG1", &adapter), vusk::VUSK_E_JAVA_RUNTIME);
    EXPECT_EQ(StatusOf(adapter.get()), L"Remote indexer NOT created");
    EXPECT_EQ(adapter->Term(), S_OK);

    // A virtual-machine library that does not load leaves its load result in the log.
    std::filesystem::create_directories(layout / "jre" / "lib" / "server");
    // Now each entry exists, so nothing is reported missing and the failure comes from loading
    // this text as a shared library.
    std::ofstream(layout / "jre" / "lib" / "server" / "libjvm.so") << "not a library";
    std::ofstream(layout / "state" / "config" / "security.policy") << "";
    EXPECT_EQ(vusk::CrossweftJunctionJVMLoader::Init(), E_FAIL);
    EXPECT_EQ(Count(L"Cannot load the Java virtual machine library"), 1u);
    EXPECT_FALSE(vusk::IsJavaRuntimeLoaded());
}

TEST_F(JvmLoader, TheLayoutBesideTheModuleLoadsOnce)
{
    ASSERT_EQ(vusk::CrossweftJunctionJVMLoader::Init(), S_OK);
    EXPECT_TRUE(vusk::IsJavaRuntimeLoaded());
    // A second Init is refused rather than answered with S_OK, because a Java machine takes its
    // options only while it is being created.
    EXPECT_EQ(vusk::CrossweftJunctionJVMLoader::Init(), E_UNEXPECTED);
    EXPECT_EQ(Count(L"CrossweftJunctionJVMLoader::Init: JVM already loaded -- can't configure it"), 1u);

    // The system properties reached the machine.
    JNIEnv* env = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2)->env();
    jclass system = xmog::find_class(env, "java.lang.System");
    jmethodID get = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    xmog::java_object key = xmog::new_string(env, "com.vorn.workgroup.statedir");
    xmog::java_object value(env->CallStaticObjectMethod(system, get, key.get()));
    // Turns an exception left pending by the call into a C++ one, so that the value is not read
    // after a failed call.
    xmog::check(env);
    EXPECT_EQ(xmog::string_of(env, value.get()), std::string(TOVALINE_BIN_DIR) + "/state");
    // A native thread attached to the machine keeps its local references until it detaches, so
    // they are given back by hand.
    env->DeleteLocalRef(system);
}

TEST_F(JvmLoader, TheClientJoinsOneWorkgroupOnly)
{
    ASSERT_TRUE(vusk::IsJavaRuntimeLoaded());
    EXPECT_FALSE(vusk::IsClientInstalled());
    std::wstring name;
    EXPECT_EQ(vusk::GetInstalledWorkgroupName(&name), E_FAIL);
    EXPECT_EQ(vusk::InstallInWorkgroup(L"WG1"), S_OK);
    EXPECT_TRUE(vusk::IsClientInstalled());
    ASSERT_EQ(vusk::GetInstalledWorkgroup(&name), S_OK);
    EXPECT_EQ(name, L"WG1");
    // Joining the same workgroup again is accepted, while another one is refused and leaves the
    // first in force.
    EXPECT_EQ(vusk::InstallInWorkgroup(L"WG1"), S_OK);
    EXPECT_EQ(vusk::InstallInWorkgroup(L"WG2"), vusk::VUSK_E_OTHER_WORKGROUP);
    EXPECT_EQ(Count(L"trying to install in ZQV WG 'WG2' but already installed in 'WG1'"), 1u);
    std::wstring answered;
    EXPECT_EQ(Workgroup(&answered), S_OK);
    EXPECT_EQ(answered, L"WG1");

    // An adapter of another workgroup is refused; one of this workgroup joins
    // it but finds no client table adapter to drive in this client library.
    platform::ComPtr<IVUSKTableAdapter> other, same;
    EXPECT_EQ(StartAdapter(L"WG2", &other), vusk::VUSK_E_OTHER_WORKGROUP);
    EXPECT_EQ(StartAdapter(L"WG1", &same), E_UNEXPECTED);
    EXPECT_EQ(StatusOf(same.get()), L"Remote indexer NOT created");
}

TEST_F(JvmLoader, ExceptionsAreLoggedWithTheirTexts)
{
    vusk::LogBridgeException(nullptr);
    vusk::LogJavaException(nullptr);
    const xmog::xmog_exception bridge("bridge broke");
    vusk::LogBridgeException(&bridge);
    JNIEnv* env = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2)->env();
    jclass integer = xmog::find_class(env, "java/lang/Integer");
    jmethodID parse = env->GetStaticMethodID(integer, "parseInt", "(Ljava/lang/String;)I");
    xmog::java_object bad = xmog::new_string(env, "twelve");
    env->CallStaticIntMethod(integer, parse, bad.get());
    // The exception of parseInt is still pending here; DeleteLocalRef is among the few JNI calls
    // allowed in that state.
    env->DeleteLocalRef(integer);
    try {
        xmog::check(env);
        ADD_FAILURE() << "no exception";
    } catch (const xmog::java_exception& e) {
        vusk::LogJavaException(&e);
    }
    // A null exception is accepted and logged with the word (null). The log is new for each case,
    // so each text is found once.
    EXPECT_EQ(Count(L"xmog_exception (null)"), 1u);
    EXPECT_EQ(Count(L"java::lang::Exception (null)"), 1u);
    EXPECT_EQ(Count(L"bridge broke"), 1u);
    EXPECT_EQ(Count(L"java.lang.NumberFormatException: For input string: \"twelve\""), 1u);
}

} // namespace
