// The asset-management client's virtual machine, loaded once in this
// program: first a layout with entries missing (nothing loads), then the
// layout the build puts beside the module, the client's workgroup, and the
// records between the client's classes and media management's. The cases
// depend on this order, so they stay in this one file.
#include "event_log_double.h"
#include "client_records.h"
#include "crossweft_adapter.h"
#include "jvm_loader.h"
#include "media_table_doubles.h"
#include "proxy_table.h"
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
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    {
        CKQStreamHelper out(stream.get());
        out.ChunkWriteOpen(0x5A515641, 0x30313030);
        out.PutInt32(0);
        out.PutUnicodeString(workgroup);
        out.PutUnicodeString(L"grp");
        out.PutBool(TRUE);
        out.PutInt32(1);
        out.PutInt32(1);
        out.ChunkWriteClose();
    }
    LARGE_INTEGER zero{};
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
    BSTR text = nullptr;
    adapter->GetStatus(0, &text);
    std::wstring copy = text ? text : L"";
    SysFreeString(text);
    return copy;
}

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
        if (result.vt == VT_BSTR && result.bstrVal)
            *name = result.bstrVal;
        VariantClear(&result);
        return hr;
    }

    std::filesystem::path m_folder;
    vusk_test::RecordingEventLog* m_log = nullptr;
};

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
    EXPECT_EQ(vusk::CrossweftJunctionJVMLoader::Init(), E_UNEXPECTED);
    EXPECT_EQ(Count(L"CrossweftJunctionJVMLoader::Init: JVM already loaded -- can't configure it"), 1u);

    // The system properties reached the machine.
    JNIEnv* env = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2)->env();
    jclass system = xmog::find_class(env, "java.lang.System");
    jmethodID get = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    xmog::java_object key = xmog::new_string(env, "com.vorn.workgroup.statedir");
    xmog::java_object value(env->CallStaticObjectMethod(system, get, key.get()));
    xmog::check(env);
    EXPECT_EQ(xmog::string_of(env, value.get()), std::string(TOVALINE_BIN_DIR) + "/state");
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
    env->DeleteLocalRef(integer);
    try {
        xmog::check(env);
        ADD_FAILURE() << "no exception";
    } catch (const xmog::java_exception& e) {
        vusk::LogJavaException(&e);
    }
    EXPECT_EQ(Count(L"xmog_exception (null)"), 1u);
    EXPECT_EQ(Count(L"java::lang::Exception (null)"), 1u);
    EXPECT_EQ(Count(L"bridge broke"), 1u);
    EXPECT_EQ(Count(L"java.lang.NumberFormatException: For input string: \"twelve\""), 1u);
}

// ---- Client records, on the machine started above ----


class ClientRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loader's cases above run first and leave the machine started.
        ASSERT_TRUE(vusk::IsJavaRuntimeLoaded());
        m_env = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2)->env();
    }
    xmog::java_object Qid(int64_t most, int64_t least)
    {
        xmog::java_object uuid = vusk::UuidOfGuid(m_env, vusk::GuidFromUuidBits(most, least));
        jclass type = xmog::find_class(m_env, "com/vorn/vusk/VUSKQID");
        jmethodID make = m_env->GetMethodID(type, "<init>", "(Lnet/jini/id/Uuid;)V");
        jobject made = m_env->NewObject(type, make, uuid.get());
        m_env->DeleteLocalRef(type);
        xmog::check(m_env);
        return xmog::java_object(made);
    }
    JNIEnv* m_env = nullptr;
};

TEST_F(ClientRecords, GuidsRoundTripThroughJavaUuids)
{
    const GUID id = {0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
    int64_t most = 0, least = 0;
    vusk::GuidToUuidBits(id, &most, &least);
    EXPECT_EQ(static_cast<uint64_t>(most), 0x0123456789ABCDEFull);
    EXPECT_EQ(static_cast<uint64_t>(least), 0xFEDCBA9876543210ull);
    xmog::java_object uuid = vusk::UuidOfGuid(m_env, id);
    GUID back{};
    ASSERT_EQ(vusk::GuidOfUuid(m_env, uuid.get(), &back), S_OK);
    EXPECT_EQ(back, id);
    EXPECT_EQ(vusk::GuidOfUuid(m_env, nullptr, &back), E_POINTER);

    const tagVUSKChannel channel{id, KQ_MT_AUDIO};
    xmog::java_object client = vusk::ClientChannel(m_env, channel);
    tagVUSKChannel again{};
    ASSERT_EQ(vusk::ChannelOfClient(m_env, client.get(), &again), S_OK);
    EXPECT_EQ(again.id, id);
    EXPECT_EQ(again.type, KQ_MT_AUDIO);
}

TEST_F(ClientRecords, ADataSourcesClipNameEndsBeforeItsLastDot)
{
    EXPECT_EQ(vusk::ClipNameOfDataSource(L"clip.01.mxf"), L"clip.01");
    EXPECT_EQ(vusk::ClipNameOfDataSource(L"clip"), L"clip");
}

TEST_F(ClientRecords, TheQualityMapKeysByIdentifierEqualityNotHashCode)
{
    vusk::QualityMap map;
    // These two identifiers have the same hash code but are not equal.
    xmog::java_object first = Qid(1, 0);
    xmog::java_object second = Qid(0, 1);
    const GUID qid1 = {0x11, 0, 0, {}}, qid1d2 = {0x12, 0, 0, {}}, qid2 = {0x21, 0, 0, {}};
    map.Store(m_env, first.get(), {qid1, qid1d2, 1, 1});
    EXPECT_TRUE(map.Knows(m_env, first.get()));
    EXPECT_FALSE(map.Knows(m_env, second.get()));
    map.Store(m_env, second.get(), {qid2, GUID_NULL, 0, 3});

    vusk::QualityRecord record;
    ASSERT_EQ(map.Find(m_env, Qid(1, 0).get(), &record), S_OK); // an equal, distinct object
    EXPECT_EQ(record.qid, qid1);
    EXPECT_EQ(record.alphaFlag, 1);
    ASSERT_EQ(map.Find(m_env, second.get(), &record), S_OK);
    EXPECT_EQ(record.qid, qid2);
    EXPECT_EQ(map.Find(m_env, Qid(5, 5).get(), &record), E_FAIL);

    // Both stored GUIDs of the first quality find its identifier.
    xmog::java_object found;
    ASSERT_EQ(map.ClientIdOf(qid1d2, &found), S_OK);
    jclass type = m_env->GetObjectClass(found.get());
    jmethodID equals = m_env->GetMethodID(type, "equals", "(Ljava/lang/Object;)Z");
    m_env->DeleteLocalRef(type);
    EXPECT_TRUE(m_env->CallBooleanMethod(found.get(), equals, first.get()));
    ASSERT_EQ(map.ClientIdOf(qid1, &found), S_OK);
    EXPECT_EQ(map.ClientIdOf({0x99, 0, 0, {}}, &found), E_FAIL);
}

// ---- The table the client reports to ----

// The calls a media table gets from the client through the native table.
class RecordingManager final : public tovaline_test::OwnedDouble<IVUSKTableAdapterManager> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IVUSKTableAdapterManager)
            return E_NOINTERFACE;
        *out = static_cast<IVUSKTableAdapterManager*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP CreateAdapter(ULONG, GUID*, IStream*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAdapter(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetAdapter(ULONG, GUID*, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetAdapterCount(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAdapterAt(ULONG, GUID*, void**) override { return E_NOTIMPL; }
    STDMETHODIMP ClearChannelOfAdapter(tagVUSKChannel* channel, ULONG rtid) override
    {
        cleared = *channel;
        clearedRtid = rtid;
        return S_OK;
    }
    STDMETHODIMP AddTableAdapterListener(IVUSKTableAdapterListener*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveTableAdapterListener(IVUSKTableAdapterListener*) override { return E_NOTIMPL; }
    STDMETHODIMP FireTableAdapterUpdated(IVUSKTableAdapter* adapter, long reregister) override
    {
        updated = adapter;
        updatedWith = reregister;
        return static_cast<HRESULT>(0x00040007);
    }
    STDMETHODIMP ProcessChannelEvent(ULONG, tagVUSKChannelEvent*) override { return E_NOTIMPL; }

    tagVUSKChannel cleared{};
    ULONG clearedRtid = 0;
    IVUSKTableAdapter* updated = nullptr;
    long updatedWith = -1;
};

TEST(ProxyTable, TheClientsCallsReachTheTableWithTheAdaptersRuntimeId)
{
    ASSERT_TRUE(vusk::IsJavaRuntimeLoaded());
    JNIEnv* env = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2)->env();
    auto* adapter = new vusk_table_test::FakeAdapter;
    adapter->rtid = 7;
    auto* manager = new RecordingManager;
    EXPECT_THROW(vusk::CrossweftProxyTable(nullptr, nullptr, nullptr, manager), std::invalid_argument);
    try {
        IUnknown* plain = static_cast<IVUSKTableAdapter2*>(adapter);
        vusk::CrossweftProxyTable table(nullptr, nullptr, plain, plain);
        ADD_FAILURE() << "a table without the manager face was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "in_pTable is either NULL or not convertible to an IVUSKTableAdapterManager");
    }
    {
        vusk::CrossweftProxyTable table(nullptr, nullptr, static_cast<IVUSKTableAdapter2*>(adapter), manager);
        xmog::java_object proxy = table.JavaObject(env);
        jclass type = xmog::find_class(env, "com/vorn/vusk/kqbridge/IProxyTable");
        EXPECT_TRUE(env->IsInstanceOf(proxy.get(), type));

        const GUID id = {0xABCD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
        xmog::java_object channel = vusk::ClientChannel(env, {id, KQ_MT_IMAGE});
        jmethodID clear = env->GetMethodID(type, "clearChannel", "(Lcom/vorn/vusk/VUSKChannel;)V");
        env->CallVoidMethod(proxy.get(), clear, channel.get());
        xmog::check(env);
        EXPECT_EQ(manager->cleared.id, id);
        EXPECT_EQ(manager->cleared.type, KQ_MT_IMAGE);
        EXPECT_EQ(manager->clearedRtid, 7u);

        jmethodID updated = env->GetMethodID(type, "adapterUpdated", "(Z)I");
        EXPECT_EQ(env->CallIntMethod(proxy.get(), updated, JNI_TRUE), 0x00040007);
        EXPECT_EQ(manager->updatedWith, 1);
        EXPECT_EQ(manager->updated, static_cast<IVUSKTableAdapter*>(static_cast<IVUSKTableAdapter2*>(adapter)));

        jclass constants = xmog::find_class(env, "com/vorn/vusk/Constants");
        const auto constant = [&](const char* name) {
            return env->GetStaticIntField(constants, env->GetStaticFieldID(constants, name, "I"));
        };
        jmethodID debug = env->GetMethodID(type, "debugCommand", "(ILjava/lang/Object;)Ljava/lang/Object;");
        const auto answer = [&](jint command) {
            xmog::java_object value(env->CallObjectMethod(proxy.get(), debug, command, nullptr));
            xmog::check(env);
            if (value.is_null())
                return std::string("null");
            char* text = value.to_string_chars();
            std::string copy(text);
            xmog::xmog_java_string::free(text);
            return copy;
        };
        EXPECT_EQ(answer(constant("CMD_ADAPTER_CHANGES_ALLOWED")), "true");
        EXPECT_EQ(answer(constant("CMD_IS_SAVING")), "false");
        EXPECT_EQ(answer(constant("CMD_GET_UUID")), "null");
        env->DeleteLocalRef(constants);
        env->DeleteLocalRef(type);
    }
    manager->Release();
    adapter->Release();
}

} // namespace
