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
#include <corbel/media_stores.h>
#include <corbel/stream_helper.h>
#include <corbel/video_compression.h>
#include <kestral/pixel_format_ids.h>
#include <platform/guid.h>
#include <vusk/channels.h>
#include <vusk/quality.h>
#include <vusk/quality_managers.h>
#include <platform/storage.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The "ZQVA" state of an asset-management adapter.
platform::ComPtr<IStream> ZqvaChunk(const wchar_t* workgroup, const wchar_t* indexer, bool group, LONG controller,
                                    LONG storage)
{
    platform::ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    {
        CKQStreamHelper out(stream.get());
        out.ChunkWriteOpen(0x5A515641, 0x30313030);
        // Zero stands for an adapter that has no runtime identifier yet; the running-state case
        // writes the real one in this place instead.
        out.PutInt32(0);
        out.PutUnicodeString(workgroup);
        // With the group flag true this text names a high-availability group, with it false a
        // single host, so the two have to be changed together.
        out.PutUnicodeString(indexer);
        out.PutBool(group ? TRUE : FALSE);
        // This number and the next come back unchanged from GetStorageDescriptors2: a 3 and a 4
        // written here are the adaptertype and storagetype checked there.
        out.PutInt32(controller);
        out.PutInt32(storage);
        out.ChunkWriteClose();
    }
    LARGE_INTEGER zero{};
    // Load reads from the current position, which the writing left behind the chunk, so the stream
    // goes back to its start.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

// An asset-management adapter of `workgroup`, started on a table of its own.
HRESULT StartAdapter(const wchar_t* workgroup, platform::ComPtr<IVUSKTableAdapter>* adapter)
{
    platform::ComPtr<IStream> stream = ZqvaChunk(workgroup, L"grp", true, 1, 1);
    EXPECT_EQ(vusk::CreateCrossweftAdapter(nullptr, IID_IVUSKTableAdapter, adapter->put_void()), S_OK);
    platform::ComPtr<IPersistStream> persist;
    (*adapter)->QueryInterface(IID_IPersistStream, persist.put_void());
    EXPECT_EQ(persist->Load(stream.get()), S_OK);
    platform::ComPtr<IVUSKTable> table;
    EXPECT_EQ(vusk::VUSKTable::Create(nullptr, IID_IVUSKTable, table.put_void()), S_OK);
    // Hands back the answer of Init alone, the step the cases judge; the steps before it are
    // expected to succeed and are checked here. The local table reference ends with the call, so
    // the caller is left with just the adapter.
    return (*adapter)->Init(table.get(), 1);
}

std::wstring StatusOf(IVUSKTableAdapter* adapter)
{
    BSTR text = nullptr;
    adapter->GetStatus(0, &text);
    // Copied so that the BSTR can be freed here; a null text, as when GetStatus sets nothing,
    // becomes an empty string.
    std::wstring copy = text ? text : L"";
    SysFreeString(text);
    return copy;
}

// Renews the registry, the generic objects and the event log around each case, and serves the
// asset-management cases as their base. The Java machine and the workgroup the client joined are
// state of the process and survive TearDown. Later cases can therefore use them, but a case that
// needs the time before them has to stand earlier in the file.
class JvmLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("vusk_jvm");
        // Comes before the build record and the generic objects, so that what they keep in the
        // registry lands in this case's own database.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        tovaline_test::InstallBuildRecord();
        KQTermGenericObjects();
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
        // The fixture keeps the reference it gets from new until TearDown, so the recorded events
        // stay readable through m_log whatever the generic objects do with theirs.
        m_log = new vusk_test::RecordingEventLog;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQEventLogMgr, FALSE, static_cast<IKQGeneric*>(m_log)), S_OK);
    }
    void TearDown() override
    {
        vusk::CrossweftJunctionJVMLoader::SetLayoutFolder("");
        // The generic objects end before the fixture gives up its reference to the log, so a line
        // written while they shut down still finds it alive.
        KQTermGenericObjects();
        m_log->Release();
        std::filesystem::remove_all(m_folder);
    }
    size_t Count(const std::wstring& part)
    {
        size_t n = 0;
        // Each string of each event is tested, so an event with the text in two strings adds two.
        // The log starts empty in each case, so an expected count covers that case alone.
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
        // VariantInit leaves the type empty, so after a command that answers nothing this test
        // fails and the caller's name stays as it was.
        if (result.vt == VT_BSTR && result.bstrVal)
            *name = result.bstrVal;
        VariantClear(&result);
        return hr;
    }

    std::filesystem::path m_folder;
    vusk_test::RecordingEventLog* m_log = nullptr;
};

// Takes Init through three kinds of failure: entries that are missing, a library file that is no
// library, and a real library cut short. Each must leave the process able to try again, because
// the next case starts the machine for good.
TEST_F(JvmLoader, EveryMissingEntryIsLoggedAndNothingLoads)
{
    const std::filesystem::path layout = m_folder / "layout";
    std::filesystem::create_directories(layout / "lib" / "codebase");
    std::filesystem::create_directories(layout / "state" / "config");
    // Empty files count as present, so the search for missing entries looks at existence and not
    // at content; content matters further down, for the virtual machine library.
    std::ofstream(layout / "libbrenlow.so") << "";
    std::ofstream(layout / "lib" / "vusks.jar") << "";
    std::ofstream(layout / "state" / "config" / "logging.properties") << "";
    vusk::CrossweftJunctionJVMLoader::SetLayoutFolder(layout.string());
    EXPECT_EQ(vusk::CrossweftJunctionJVMLoader::Init(), E_FAIL);
    // Both absent entries are reported by one call, so the search goes on after the first. The
    // next two lines tell them apart: one message for security.policy and one for libjvm.so.
    EXPECT_EQ(Count(L"Missing file or directory: "), 2u);
    EXPECT_EQ(Count(L"/state/config/security.policy"), 1u);
    EXPECT_EQ(Count(L"/jre/lib/server/libjvm.so"), 1u);
    EXPECT_FALSE(vusk::IsJavaRuntimeLoaded());
    // The lock was let go: the next attempt answers the same.
    EXPECT_EQ(vusk::CrossweftJunctionJVMLoader::Init(), E_FAIL);
    std::wstring name;
    // Having no workgroup is answered with S_FALSE, which is a success code, so a caller that
    // tests with SUCCEEDED alone would take the untouched name for an answer.
    EXPECT_EQ(vusk::GetInstalledWorkgroup(&name), S_FALSE);
    EXPECT_EQ(Workgroup(&name), S_FALSE);
    // The adapter cannot start its translator: the runtime did not load.
    platform::ComPtr<IVUSKTableAdapter> adapter;
    EXPECT_EQ(StartAdapter(L"WG1", &adapter), vusk::VUSK_E_JAVA_RUNTIME);
    EXPECT_EQ(StatusOf(adapter.get()), L"Remote indexer NOT created");
    // Term is accepted on an adapter whose Init failed, so a caller can end it the same way in
    // both cases.
    EXPECT_EQ(adapter->Term(), S_OK);

    // A virtual-machine library that does not load leaves its load result in the log.
    std::filesystem::create_directories(layout / "jre" / "lib" / "server");
    std::ofstream(layout / "jre" / "lib" / "server" / "libjvm.so") << "not a library";
    // With the policy added nothing is missing any more, so this Init gets as far as the library
    // and fails there instead.
    std::ofstream(layout / "state" / "config" / "security.policy") << "";
    EXPECT_EQ(vusk::CrossweftJunctionJVMLoader::Init(), E_FAIL);
    EXPECT_EQ(Count(L"Cannot load the Java virtual machine library"), 1u);
    EXPECT_FALSE(vusk::IsJavaRuntimeLoaded());

    // One cut short never reaches the loader, which would fault on the bytes it lacks.
    {
        std::ifstream in(std::filesystem::path(TOVALINE_BIN_DIR) / "jre" / "lib" / "server" / "libjvm.so",
                         std::ios::binary);
        std::string head(4096, '\0');
        // Stops the case if the real library cannot supply 4096 bytes, since the message checked
        // below states that size.
        ASSERT_TRUE(in.read(head.data(), 4096));
        // The temporary stream is closed at the end of this statement, so the head is written out
        // before Init looks at the file. Truncating removes the text put there earlier.
        std::ofstream(layout / "jre" / "lib" / "server" / "libjvm.so", std::ios::binary | std::ios::trunc) << head;
    }
    EXPECT_EQ(vusk::CrossweftJunctionJVMLoader::Init(), E_FAIL);
    // The head is the true start of a shared library and looks right where it begins, so it has to
    // be refused for its length: the log names the file and the 4096 bytes it holds.
    EXPECT_EQ(Count(L"/jre/lib/server/libjvm.so: it is cut: it holds 4096 bytes"), 1u);
    EXPECT_FALSE(vusk::IsJavaRuntimeLoaded());
}

TEST_F(JvmLoader, TheLayoutBesideTheModuleLoadsOnce)
{
    // Starts the machine that the rest of the program runs on. No layout folder is set in this
    // case, so the entries are found beside the module.
    ASSERT_EQ(vusk::CrossweftJunctionJVMLoader::Init(), S_OK);
    EXPECT_TRUE(vusk::IsJavaRuntimeLoaded());
    // Java takes its options when the machine is created, so a later Init could not apply them; it
    // answers with an error and a log line instead of a misleading S_OK.
    EXPECT_EQ(vusk::CrossweftJunctionJVMLoader::Init(), E_UNEXPECTED);
    EXPECT_EQ(Count(L"CrossweftJunctionJVMLoader::Init: JVM already loaded -- can't configure it"), 1u);

    // The system properties reached the machine.
    JNIEnv* env = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2)->env();
    jclass system = xmog::find_class(env, "java.lang.System");
    jmethodID get = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    xmog::java_object key = xmog::new_string(env, "com.vorn.workgroup.statedir");
    // Asks Java itself and not the loader, which shows that the option given at the start really
    // became a system property with the module's state folder in it.
    xmog::java_object value(env->CallStaticObjectMethod(system, get, key.get()));
    xmog::check(env);
    EXPECT_EQ(xmog::string_of(env, value.get()), std::string(TOVALINE_BIN_DIR) + "/state");
    env->DeleteLocalRef(system);
}

TEST_F(JvmLoader, TheClientJoinsOneWorkgroupOnly)
{
    ASSERT_TRUE(vusk::IsJavaRuntimeLoaded());
    // The adapter of the first case asked for WG1 and failed, and that left nothing behind: a
    // client counts as installed once a join has succeeded.
    EXPECT_FALSE(vusk::IsClientInstalled());
    std::wstring name;
    // Here a missing client is the error E_FAIL, unlike the S_FALSE that GetInstalledWorkgroup
    // gave in the first case.
    EXPECT_EQ(vusk::GetInstalledWorkgroupName(&name), E_FAIL);
    EXPECT_EQ(vusk::InstallInWorkgroup(L"WG1"), S_OK);
    EXPECT_TRUE(vusk::IsClientInstalled());
    ASSERT_EQ(vusk::GetInstalledWorkgroup(&name), S_OK);
    EXPECT_EQ(name, L"WG1");
    // Joining the same workgroup twice is no error, so several adapters of WG1 can each ask for it
    // without knowing who came first.
    EXPECT_EQ(vusk::InstallInWorkgroup(L"WG1"), S_OK);
    EXPECT_EQ(vusk::InstallInWorkgroup(L"WG2"), vusk::VUSK_E_OTHER_WORKGROUP);
    EXPECT_EQ(Count(L"trying to install in ZQV WG 'WG2' but already installed in 'WG1'"), 1u);
    std::wstring answered;
    // The workgroup belongs to the process and not to a table: a table made just for this question
    // gives the same name.
    EXPECT_EQ(Workgroup(&answered), S_OK);
    EXPECT_EQ(answered, L"WG1");

    // An adapter of another workgroup is refused; one of this workgroup starts
    // even though its group "grp" reaches no indexer, and says so.
    platform::ComPtr<IVUSKTableAdapter> other, same;
    EXPECT_EQ(StartAdapter(L"WG2", &other), vusk::VUSK_E_OTHER_WORKGROUP);
    EXPECT_EQ(StatusOf(other.get()), L"Remote indexer NOT created");
    EXPECT_EQ(StartAdapter(L"WG1", &same), S_OK);
    // Init succeeded although no indexer was reached, so its result does not tell whether the
    // adapter can work; the status has to be asked for that.
    EXPECT_EQ(StatusOf(same.get()), L"Can't find a reachable server using provided name");
    BSTR adapterName = nullptr;
    ASSERT_EQ(same->GetName(&adapterName), S_OK);
    // Built from the loaded state without any indexer: the workgroup, a colon, and in brackets the
    // group name "grp" behind its group mark.
    EXPECT_STREQ(adapterName, L"WG1:[HAG:grp]");
    SysFreeString(adapterName);
    // With no indexer the forwarded calls fail as a missing object.
    tagVUSKStorageDescriptorArray storages{};
    EXPECT_EQ(same->GetStorageDescriptors(&storages), E_FAIL);
    EXPECT_EQ(same->Term(), S_OK);
    // After Term the status is again the one of an adapter that failed to start, and no longer the
    // one about an unreachable server.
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
    // parseInt throws on a text that is no number. JNI leaves the exception pending in env and
    // returns normally, so the code runs on to the next line.
    env->CallStaticIntMethod(integer, parse, bad.get());
    // Allowed with an exception pending, as few JNI calls are; an ordinary call placed between
    // here and check would not be.
    env->DeleteLocalRef(integer);
    try {
        xmog::check(env);
        // Reached only when check did not throw, so a lost exception fails the case here by name
        // and not just through a wrong count below.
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
        // A JNIEnv is bound to the thread it was fetched on, so each case fetches its own and uses
        // it on that thread.
        m_env = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2)->env();
    }
    // Makes a client quality identifier whose Uuid has exactly these two 64-bit halves, by way of
    // the GUID with the same bits. Each call gives a distinct Java object, which lets a case tell
    // equality from identity.
    xmog::java_object Qid(int64_t most, int64_t least)
    {
        xmog::java_object uuid = vusk::UuidOfGuid(m_env, vusk::GuidFromUuidBits(most, least));
        jclass type = xmog::find_class(m_env, "com/vorn/vusk/VUSKQID");
        jmethodID make = m_env->GetMethodID(type, "<init>", "(Lnet/jini/id/Uuid;)V");
        jobject made = m_env->NewObject(type, make, uuid.get());
        m_env->DeleteLocalRef(type);
        // If the constructor threw, this raises it before made is used; giving back the class
        // reference first is allowed with an exception pending.
        xmog::check(m_env);
        return xmog::java_object(made);
    }
    JNIEnv* m_env = nullptr;
};

TEST_F(ClientRecords, GuidsRoundTripThroughJavaUuids)
{
    // The digits are all in a known order, so a swapped byte would show. The first three fields
    // read one after another give the most significant half, 0x0123456789ABCDEF, and the eight
    // bytes of the last field give the least, 0xFEDCBA9876543210.
    const GUID id = {0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
    int64_t most = 0, least = 0;
    vusk::GuidToUuidBits(id, &most, &least);
    EXPECT_EQ(static_cast<uint64_t>(most), 0x0123456789ABCDEFull);
    // The top bit of this half is set, so as a signed Java long it is negative; the cast lets it
    // be compared with its plain digits.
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
    // Only the last dot cuts: clip.01.mxf loses .mxf and keeps its inner dot, and a name without a
    // dot is taken whole.
    EXPECT_EQ(vusk::ClipNameOfDataSource(L"clip.01.mxf"), L"clip.01");
    EXPECT_EQ(vusk::ClipNameOfDataSource(L"clip"), L"clip");
}

TEST_F(ClientRecords, TheQualityMapKeysByIdentifierEqualityNotHashCode)
{
    vusk::QualityMap map;
    // These two identifiers have the same hash code but are not equal.
    xmog::java_object first = Qid(1, 0);
    // The two differ only in which 64-bit half holds the 1. A map that went by hash code alone
    // would take second for first, and the check that it does not know second would fail.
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
    // Two JNI references to one object can differ as pointers, so Java's own equals decides
    // whether the right identifier came back.
    jmethodID equals = m_env->GetMethodID(type, "equals", "(Ljava/lang/Object;)Z");
    // A method ID stays valid while its class is loaded, and the object in found keeps it loaded,
    // so the class reference can go before the method is called.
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
        // Answers for IUnknown and the manager interface alone; any other request fails and leaves
        // the caller's pointer null, as set above.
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
        // The channel is lent for the length of the call, so its value is kept and not its
        // address.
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
        // A success code other than S_OK, so that a case can see this exact value come back
        // through Java.
        return static_cast<HRESULT>(0x00040007);
    }
    STDMETHODIMP ProcessChannelEvent(ULONG rtid, tagVUSKChannelEvent* event) override
    {
        eventRtid = rtid;
        eventSources = event->adsrc.count;
        eventQualities = event->aqual.count;
        // An event may have no data sources, and then the array must not be read. The name is
        // copied because the arrays are the caller's.
        if (event->adsrc.count)
            eventName = event->adsrc.pdsrcs[0].clipname;
        return S_OK;
    }

    tagVUSKChannel cleared{};
    ULONG clearedRtid = 0;
    IVUSKTableAdapter* updated = nullptr;
    // Starts at a value that neither 0 nor 1 can be mistaken for, so a call with either would
    // show.
    long updatedWith = -1;
    ULONG eventRtid = 0;
    uint32_t eventSources = 0;
    uint32_t eventQualities = 0;
    std::wstring eventName;
};

// Learns a data source's quality as the translator would, from a descriptor it holds.
class HeldQualityLearner final : public vusk::QualityLearner {
public:
    HeldQualityLearner(vusk::QualityMap* map, xmog::java_object descriptor) : m_map(map), m_descriptor(descriptor) {}
    // Ignores the data source it is asked about and converts the one descriptor it holds, after
    // which the map knows that quality. The count tells how often the table had to ask.
    HRESULT LearnQualities(JNIEnv* env, jobject) override
    {
        ++calls;
        return m_map->ConvertQuality(env, m_descriptor.get());
    }
    int calls = 0;

private:
    vusk::QualityMap* m_map;
    xmog::java_object m_descriptor;
};

TEST(ProxyTable, TheClientsCallsReachTheTableWithTheAdaptersRuntimeId)
{
    ASSERT_TRUE(vusk::IsJavaRuntimeLoaded());
    JNIEnv* env = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2)->env();
    auto* adapter = new vusk_table_test::FakeAdapter;
    // Any value other than zero would do. Java passes no runtime identifier with its calls, so
    // finding 7 at the manager shows that the native table added the adapter's own.
    adapter->rtid = 7;
    auto* manager = new RecordingManager;
    // A null table and one without the manager interface are both refused in the constructor with
    // the same exception type, so a proxy table that exists has a manager to call.
    EXPECT_THROW(vusk::CrossweftProxyTable(nullptr, nullptr, nullptr, manager), std::invalid_argument);
    try {
        IUnknown* plain = static_cast<IVUSKTableAdapter2*>(adapter);
        vusk::CrossweftProxyTable table(nullptr, nullptr, plain, plain);
        ADD_FAILURE() << "a table without the manager face was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "in_pTable is either NULL or not convertible to an IVUSKTableAdapterManager");
    }
    {
        // The inner scope ends the proxy table before the adapter and the manager it was built on
        // are released below.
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
        // The table's own result goes back to Java as it is and is not reduced to success or
        // failure.
        EXPECT_EQ(env->CallIntMethod(proxy.get(), updated, JNI_TRUE), 0x00040007);
        EXPECT_EQ(manager->updatedWith, 1);
        EXPECT_EQ(manager->updated, static_cast<IVUSKTableAdapter*>(static_cast<IVUSKTableAdapter2*>(adapter)));

        jclass constants = xmog::find_class(env, "com/vorn/vusk/Constants");
        // Reads the command numbers from the client's own class by name, so the test holds no copy
        // that could drift from the client library.
        const auto constant = [&](const char* name) {
            return env->GetStaticIntField(constants, env->GetStaticFieldID(constants, name, "I"));
        };
        jmethodID debug = env->GetMethodID(type, "debugCommand", "(ILjava/lang/Object;)Ljava/lang/Object;");
        const auto answer = [&](jint command) {
            // The command is sent without an argument object. The check follows at once, so a Java
            // exception is raised here and not mixed up with a later call.
            xmog::java_object value(env->CallObjectMethod(proxy.get(), debug, command, nullptr));
            xmog::check(env);
            if (value.is_null())
                return std::string("null");
            // The characters are handed over to the caller and have to go back through the
            // bridge's own free, so they are copied first.
            char* text = value.to_string_chars();
            std::string copy(text);
            xmog::xmog_java_string::free(text);
            return copy;
        };
        EXPECT_EQ(answer(constant("CMD_ADAPTER_CHANGES_ALLOWED")), "true");
        EXPECT_EQ(answer(constant("CMD_IS_SAVING")), "false");
        EXPECT_EQ(answer(constant("CMD_GET_UUID")), "null");
        env->DeleteLocalRef(constants);

        // Once its native table is going away the Java object passes nothing on.
        manager->clearedRtid = 0;
        vusk::client::CallVoid(env, proxy.get(), "detach", "()V");
        env->CallVoidMethod(proxy.get(), clear, channel.get());
        xmog::check(env);
        // The zero put there before detach is untouched, so the call was dropped on the way;
        // likewise adapterUpdated now gives 0 where it gave 0x00040007.
        EXPECT_EQ(manager->clearedRtid, 0u);
        EXPECT_EQ(env->CallIntMethod(proxy.get(), updated, JNI_TRUE), 0);
        env->DeleteLocalRef(type);
    }
    manager->Release();
    adapter->Release();
}

// ---- Asset management against a media indexer of the client library ----

constexpr wchar_t kGroup[] = L"WG1";
const GUID kClipChannel = {0x0A0B0C0D, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const GUID kSoundChannel = {0x0A0B0C0E, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x67}};
const GUID kPictureQuality = {0x51000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
const GUID kSoundQuality = {0x52000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
// Has two files in the index, the second of a quality that no line describes, so that its lookup
// fails half-way.
const GUID kOrphanChannel = {0x0A0B0C0F, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x68}};
const GUID kMaterial = {0xFEDCBA98, 0x7654, 0x3210, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

std::string Text(const GUID& id)
{
    // Drops the first and last character, the braces, so 38 characters become the 36 that the
    // index file uses.
    const std::string braced = platform::GuidToNarrowString(id);
    return braced.substr(1, braced.size() - 2);
}

class AssetManagement : public JvmLoader {
protected:
    void SetUp() override
    {
        // The base goes first because it restarts the generic objects; quality managers set before
        // that would be lost.
        JvmLoader::SetUp();
        ASSERT_TRUE(vusk::IsJavaRuntimeLoaded());
        // The real quality managers, so each stored form of a quality gets a name of its own.
        for (const auto& [type, clsid] : {std::pair{KQ_MT_IMAGE, CLSID_VUSKVideoQualityManager},
                                          std::pair{KQ_MT_AUDIO, CLSID_VUSKAudioQualityManager}}) {
            // Registration comes first, since the manager is then created by media type alone; the
            // object made is installed as a generic object under its class identifier.
            ASSERT_EQ(VUSKRegisterQualityManager(type, clsid, L"test", L"1"), S_OK);
            platform::ComPtr<IKQGeneric> manager;
            ASSERT_EQ(VUSKCreateQualityManager(type, nullptr, IID_IKQGeneric, manager.put_void()), S_OK);
            ASSERT_EQ(KQSetGenericObject(clsid, FALSE, manager.get()), S_OK);
        }
        // The table creates its adapters by class identifier through this function, which knows
        // one class and answers REGDB_E_CLASSNOTREG for others. It is set for the whole process,
        // so TearDown takes it away again.
        vusk::SetAdapterMaker([](REFCLSID clsid, REFIID iid, void** out) -> HRESULT {
            return clsid == CLSID_VUSKCrossweftAdapter ? vusk::CreateCrossweftAdapter(nullptr, iid, out)
                                                       : REGDB_E_CLASSNOTREG;
        });
        m_env = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2)->env();
        std::filesystem::create_directories(m_folder / "media" / "video");
        std::filesystem::create_directories(m_folder / "media" / "audio");
        // The content does not matter, but the file has to exist for the case that searches the
        // storages for a clip. The audio folder stays empty.
        std::ofstream(m_folder / "media" / "video" / "clip.01.mxf") << "essence";
        m_index = m_folder / "index.txt";
        // The index is written before the indexer is made, which is given its path.
        WriteIndex("clip.01.mxf");
        m_indexer = vusk::client::NewObject(m_env, "com/vorn/vusk/indexer/MediaIndexer",
                                            "(Ljava/lang/String;Ljava/lang/String;)V",
                                            vusk::client::JavaText(m_env, platform::FromUtf8(m_index.string())).get(),
                                            vusk::client::JavaText(m_env, L"hag").get());
        xmog::java_object name(vusk::client::CallObject(m_env, m_indexer.get(), "getName", "()Ljava/lang/String;"));
        // The indexer answers as a member of group "hag" and by its own host.
        m_group = vusk::client::WideOf(m_env, name.get());
        // Keeps what follows the at sign, so hag@host would give host. Without one, find gives
        // npos, npos + 1 wraps to 0, and the whole name is used.
        m_name = m_group.substr(m_group.find(L'@') + 1);
    }
    void TearDown() override
    {
        // A case may have closed the indexer and cleared this reference itself; then there is
        // nothing left to close.
        if (!m_indexer.is_null())
            vusk::client::CallVoid(m_env, m_indexer.get(), "close", "()V");
        m_indexer = {};
        vusk::SetAdapterMaker(nullptr);
        // Last, in the reverse order of SetUp: the base deletes the folder with the index, so the
        // indexer has to be closed by then.
        JvmLoader::TearDown();
    }
    // Written aside and moved in, so the indexer never reads half a file.
    void WriteIndex(const std::string& pictureName)
    {
        const std::string video = (m_folder / "media" / "video").string();
        std::ostringstream text;
        // After a source's file name come offset, start, duration, size, creation time in
        // milliseconds and media start, then the material identifier, flags and owner, with a
        // hyphen for none. The first source line's 10, 0, 250, 4096, 1000, 77 and 5 are what the
        // lookup case expects back. The second storage line has a hyphen where its folder should
        // stand, which makes it the one left out.
        text << "# storages, qualities and data sources\n"
             << "storage\t1\t" << video << "\tPictures\n"
             << "storage\t2\t-\tBroken\n"
             << "storage\t2\t" << (m_folder / "media" / "audio").string() << "\tSound\n"
             << "video\t" << Text(kPictureQuality) << "\t25/1\t1920\t1080\t1920\t1080\t1.0\t1\t"
             << Text(VEMTUID_CbYCrY709_10_6) << "\t1\t65536\n"
             << "audio\t" << Text(kSoundQuality) << "\t48000\t24\t1\t25/1\t0\n"
             << "source\t" << Text(kClipChannel) << "\t1\t" << Text(kPictureQuality) << "\t" << pictureName
             << "\t10\t0\t250\t4096\t1000\t77\t" << Text(kMaterial) << "\t5\t-\n"
             << "source\t" << Text(kClipChannel) << "\t1\t" << Text(kPictureQuality)
             << "\tclip.01.V2.mxf\t0\t250\t100\t2048\t1000\t0\t-\t16777216\t-\n"
             << "source\t" << Text(kSoundChannel) << "\t2\t" << Text(kSoundQuality)
             << "\tclip.01.A1.wav\t0\t0\t480000\t8192\t2000\t0\t-\t16777216\towner-text\n"
             // A picture file first, then one of a quality the indexer does not describe.
             << "source\t" << Text(kOrphanChannel) << "\t1\t" << Text(kPictureQuality)
             << "\torphan.01.mxf\t0\t0\t10\t10\t0\t0\t-\t0\t-\n"
             << "source\t" << Text(kOrphanChannel) << "\t1\t" << Text(GUID{0x99, 9, 9, {}})
             << "\torphan.02.mxf\t0\t10\t10\t10\t0\t0\t-\t0\t-\n";
        const std::filesystem::path aside = m_folder / "index.aside";
        std::ofstream(aside) << text.str();
        // Renaming within one folder replaces the old index in one step, so a reader gets the old
        // text or the new one. The stream above is already closed, so the new text is complete.
        std::filesystem::rename(aside, m_index);
    }
    // An asset-management adapter made by a table, with the indexer named as given.
    platform::ComPtr<IVUSKTableAdapter> Adapter(IVUSKTable* table, const std::wstring& indexer, bool group,
                                                ULONG* rtid)
    {
        platform::ComPtr<IVUSKTableAdapterManager> manager;
        EXPECT_EQ(table->QueryInterface(IID_IVUSKTableAdapterManager, manager.put_void()), S_OK);
        GUID clsid = CLSID_VUSKCrossweftAdapter;
        *rtid = 0;
        // The stream is a temporary that lives until the whole expression ends, so it outlasts the
        // call. Its chunk carries identifier 0; the table gives out the real one through rtid.
        EXPECT_EQ(manager->CreateAdapter(0xFFFFFFFFu, &clsid, ZqvaChunk(kGroup, indexer.c_str(), group, 3, 4).get(),
                                         rtid),
                  S_OK);
        platform::ComPtr<IVUSKTableAdapter> adapter;
        GUID iid = IID_IVUSKTableAdapter;
        EXPECT_EQ(manager->GetAdapter(*rtid, &iid, adapter.put_void()), S_OK);
        return adapter;
    }
    platform::ComPtr<IVUSKTable3> NewTable()
    {
        platform::ComPtr<IVUSKTable3> table;
        EXPECT_EQ(vusk::VUSKTable::Create(nullptr, IID_IVUSKTable3, table.put_void()), S_OK);
        EXPECT_EQ(table->Init(0), S_OK);
        return table;
    }

    JNIEnv* m_env = nullptr;
    std::filesystem::path m_index;
    xmog::java_object m_indexer;
    // The indexer's name as a member of its group, to be used with the group flag true.
    std::wstring m_group;
    // The part behind the at sign, which reaches the same indexer directly with the group flag
    // false.
    std::wstring m_name;
};

TEST_F(AssetManagement, TheStatusNamesTheReachedIndexer)
{
    auto table = NewTable();
    ULONG rtid = 0;
    auto adapter = Adapter(table.get(), m_name, false, &rtid);
    ASSERT_TRUE(adapter);
    EXPECT_EQ(StatusOf(adapter.get()), L"Normal - hosthame: " + m_name);
    // The adapter is not restarted after this, so the changed text below shows that each status is
    // asked from the indexer anew.
    vusk::client::CallVoid(m_env, m_indexer.get(), "setHealthy", "(Z)V", JNI_FALSE);
    EXPECT_EQ(StatusOf(adapter.get()), L"Unhealthy - hosthame: " + m_name);

    // The same indexer reached as a member of its high-availability group.
    auto grouped = Adapter(table.get(), m_group, true, &rtid);
    EXPECT_EQ(StatusOf(grouped.get()), L"Unhealthy - hosthame: " + m_group);
    BSTR name = nullptr;
    ASSERT_EQ(grouped->GetName(&name), S_OK);
    EXPECT_EQ(std::wstring(name), L"WG1:[HAG:" + m_group + L"]");
    SysFreeString(name);

    // Names that reach nothing, and an indexer that stopped.
    for (const auto& [bad, group] : {std::pair<std::wstring, bool>{L"127.0.0.1:1", false}, {L"no-port:x", false},
                                     {L"", false}, {m_name, true}, {L"other@" + m_name, true}}) {
        // These fail for different reasons, among them a plain host name used as a group and a
        // group the indexer does not belong to. All end in the same status, and making the adapter
        // still succeeds each time.
        auto lost = Adapter(table.get(), bad, group, &rtid);
        EXPECT_EQ(StatusOf(lost.get()), L"Can't find a reachable server using provided name") << bad;
    }
    vusk::client::CallVoid(m_env, m_indexer.get(), "close", "()V");
    m_indexer = {};
    // This adapter was connected before, so a lost indexer is noticed at the next question and
    // reported like one that was never found.
    EXPECT_EQ(StatusOf(adapter.get()), L"Can't find a reachable server using provided name");
    tagVUSKStorageDescriptorArray storages{};
    EXPECT_EQ(adapter->GetStorageDescriptors(&storages), E_FAIL);
}

TEST_F(AssetManagement, StoragesConvertAndABadOneIsLeftOut)
{
    auto table = NewTable();
    ULONG rtid = 0;
    auto adapter = Adapter(table.get(), m_name, false, &rtid);
    tagVUSKStorageDescriptorArray storages{};
    // S_FALSE says that something was left out: of three storage lines in the index two remain, in
    // their order. It is a success code, so the array is filled and has to be released.
    ASSERT_EQ(adapter->GetStorageDescriptors(&storages), S_FALSE);
    ASSERT_EQ(storages.count, 2u);
    EXPECT_EQ(std::wstring(storages.pstgdesc[0].root), platform::FromUtf8((m_folder / "media" / "video").string()));
    EXPECT_STREQ(storages.pstgdesc[0].description, L"Pictures");
    EXPECT_EQ(storages.pstgdesc[0].type, KQ_MT_IMAGE);
    EXPECT_EQ(storages.pstgdesc[0].flags, 5u);
    EXPECT_EQ(storages.pstgdesc[0].filetype, KQHW_FILE_FORMAT_MXF_NAMED);
    EXPECT_STREQ(storages.pstgdesc[1].description, L"Sound");
    VUSKReleaseStorageDescriptorArray(storages);

    // The second form carries the adapter's disk types.
    platform::ComPtr<IVUSKCrossweftServerTableAdapter> full;
    ASSERT_EQ(adapter->QueryInterface(IID_IVUSKCrossweftServerTableAdapter, full.put_void()), S_OK);
    tagVUSKStorageDescriptorArray2 second{};
    ASSERT_EQ(full->GetStorageDescriptors2(&second), S_FALSE);
    ASSERT_EQ(second.count, 2u);
    EXPECT_EQ(static_cast<uint32_t>(second.pstgdesc[1].recordingtype), 107u);
    // This and the storage type come from the adapter's loaded state and not from the indexer:
    // Adapter wrote 3 and 4 into the chunk.
    EXPECT_EQ(second.pstgdesc[1].adaptertype, 3u);
    EXPECT_EQ(second.pstgdesc[1].storagetype, 4u);
    VUSKReleaseStorageDescriptorArray2(second);

    // Storages holding a file that starts with the clip name; its wildcards are plain characters.
    const auto paths = [&](const wchar_t* clip) {
        BSTR text = nullptr;
        EXPECT_EQ(full->GetStoragePathsFromClipname(clip, &text), S_OK);
        std::wstring copy = text ? text : L"";
        SysFreeString(text);
        return copy;
    };
    // The semicolon follows a root even when it is the only one, so code that splits the text must
    // expect an empty last part.
    EXPECT_EQ(paths(L"clip.01"), platform::FromUtf8((m_folder / "media" / "video").string()) + L";");
    // As a pattern c* would match clip.01.mxf, and so would clip.0? as its beginning; the empty
    // answers show that both are compared as they stand.
    EXPECT_EQ(paths(L"c*"), L"");
    EXPECT_EQ(paths(L"clip.0?"), L"");
    EXPECT_EQ(paths(L"other"), L"");
}

TEST_F(AssetManagement, LookupsLearnUnknownQualitiesAndConvertTheirDataSources)
{
    auto table = NewTable();
    ULONG rtid = 0;
    auto adapter = Adapter(table.get(), m_name, false, &rtid);
    platform::ComPtr<IVUSKTableInspector2> inspector;
    ASSERT_EQ(adapter->QueryInterface(IID_IVUSKTableInspector2, inspector.put_void()), S_OK);
    tagVUSKChannel channel{kClipChannel, KQ_MT_IMAGE};
    // With start and end both zero the span narrows nothing: the file that starts at 250 is
    // returned as well as the one that starts at 0.
    tagVUSKLookupCriteria criteria{0, 0, 0, 2, {}};
    tagVUSKLookupResult result{};
    ASSERT_EQ(inspector->Lookup(&channel, &criteria, &result), S_OK);
    ASSERT_EQ(result.adsrc.count, 2u);
    // Refers into the result's own array, so it is valid only until that result is released.
    const tagVUSKDataSource& picture = result.adsrc.pdsrcs[0];
    EXPECT_STREQ(picture.clipname, L"clip.01");
    EXPECT_EQ(picture.offset, 10);
    EXPECT_EQ(picture.duration, 250);
    EXPECT_EQ(picture.clipsize, 4096);
    EXPECT_EQ(picture.mediastart, 77u);
    EXPECT_EQ(picture.id, kMaterial);
    // A FILETIME counts steps of 100 nanoseconds from 1601, split into two 32-bit parts that are
    // joined here. The index says 1000 milliseconds after 1970, and at 10000 steps each that adds
    // 10,000,000 to the count for 1970.
    const uint64_t created = static_cast<uint64_t>(picture.createtime.dwHighDateTime) << 32 |
                             picture.createtime.dwLowDateTime;
    EXPECT_EQ(created, 116444736000000000ull + 1000ull * 10000);
    // Flags 5 kept, alpha from the quality, dominance 1 from its topness.
    EXPECT_EQ(picture.planes, 5u | 0x10000000u | 0x8000000u);
    tagVUSKQualityDescriptor stored{};
    ASSERT_EQ(VUSKGetQualityDescriptor(KQ_MT_IMAGE, picture.qid, &stored), S_OK);
    EXPECT_EQ(stored.u.video.fielddominance, 1u);
    EXPECT_EQ(stored.u.video.capturedwidth, 1920u);
    EXPECT_EQ(stored.u.video.compressiontype, 1u);
    EXPECT_EQ(stored.u.video.flags, 15u);
    EXPECT_DOUBLE_EQ(stored.u.video.samplerate, 25.0);
    // No owner from the indexer: one derived from the stored picture quality.
    ASSERT_NE(picture.owner, nullptr);
    LONG config = 0, size = 0, offset = 0, third = 0, dominance = 0;
    GUID lut{};
    EXPECT_EQ(KQHWRetreiveVideoEssenceDataFromVUSKOwner(picture.owner, &config, &size, &offset, &third, &dominance,
                                                        &lut),
              S_OK);
    EXPECT_EQ(config, KQVC_HD);
    // The size itself follows from the quality, so only its granularity is checked: a multiple of
    // 8192.
    EXPECT_EQ(size % 8192, 0);
    EXPECT_EQ(dominance, 1);

    // The dominance-2 flag names the second stored form of the same quality.
    const tagVUSKDataSource& second = result.adsrc.pdsrcs[1];
    // 16777216 in the index is 0x1000000, the dominance-2 flag, and it is kept. Alpha adds
    // 0x10000000 as for the first file, while 0x4000000 takes the place of its 0x8000000.
    EXPECT_EQ(second.planes, 0x1000000u | 0x10000000u | 0x4000000u);
    EXPECT_NE(second.qid, picture.qid);
    ASSERT_EQ(VUSKGetQualityDescriptor(KQ_MT_IMAGE, second.qid, &stored), S_OK);
    EXPECT_EQ(stored.u.video.fielddominance, 2u);

    // A span picks the files it overlaps; a known criteria quality is passed on too.
    tagVUSKLookupCriteria narrowed{260, 300, 0, 2, picture.qid};
    // The references picture and second die with this result; the quality identifier was copied
    // into narrowed before.
    VUSKReleaseLookupResult(result);
    // The first file covers 0 to 250 and the second 250 to 350, so 260 to 300 meets the second
    // alone. It is found by the first file's stored quality although its own differs, because both
    // stored forms lead back to one quality of the indexer.
    ASSERT_EQ(inspector->Lookup(&channel, &narrowed, &result), S_OK);
    ASSERT_EQ(result.adsrc.count, 1u);
    EXPECT_STREQ(result.adsrc.pdsrcs[0].clipname, L"clip.01.V2");
    VUSKReleaseLookupResult(result);
    narrowed.qid = GUID{0x77, 0, 0, {}}; // a quality the map never learnt: no narrowing by quality
    narrowed.start = 0;
    // From 0 to 300 the span meets both files. An unknown quality widens the search instead of
    // emptying it, so a caller may get files of qualities it did not ask for.
    ASSERT_EQ(inspector->Lookup(&channel, &narrowed, &result), S_OK);
    EXPECT_EQ(result.adsrc.count, 2u);
    VUSKReleaseLookupResult(result);

    // Both channels at once; the sound file's dominance-2 flag names the second stored form.
    tagVUSKChannel both[2] = {{kClipChannel, KQ_MT_IMAGE}, {kSoundChannel, KQ_MT_AUDIO}};
    tagVUSKLookupResult results[2] = {};
    // One set of criteria serves both channels, and each result stands at the position of its
    // channel, so the results array needs room for as many entries as there are channels.
    ASSERT_EQ(inspector->Lookup2(&criteria, 2, both, results), S_OK);
    ASSERT_EQ(results[0].adsrc.count, 2u);
    ASSERT_EQ(results[1].adsrc.count, 1u);
    const tagVUSKDataSource& sound = results[1].adsrc.pdsrcs[0];
    EXPECT_STREQ(sound.clipname, L"clip.01.A1");
    EXPECT_STREQ(sound.owner, L"owner-text");
    // Sound has one stored form: the dominance-2 flag still names it.
    EXPECT_EQ(sound.planes, 0x1000000u | 0x4000000u);
    EXPECT_EQ(sound.id, GUID_NULL);
    ASSERT_EQ(VUSKGetQualityDescriptor(KQ_MT_AUDIO, sound.qid, &stored), S_OK);
    EXPECT_EQ(stored.u.audio.bitdepth, 24u);
    EXPECT_EQ(stored.u.audio.videoformat, vusk::GetKQTimeFormatFromHJEditRate(25, 1));
    EXPECT_NE(stored.u.audio.videoformat, 12u);
    // Released here because the failing Lookup2 below writes into the same array.
    for (auto& r : results)
        VUSKReleaseLookupResult(r);

    // A data source of a quality nobody describes fails the lookup, and nothing built is kept.
    tagVUSKChannel orphan{kOrphanChannel, KQ_MT_IMAGE};
    // The first file, orphan.01, has a known quality and converts; orphan.02 names one that no
    // index line describes, and that fails the whole call. A lookup therefore gives all files of a
    // channel or none.
    EXPECT_EQ(inspector->Lookup(&orphan, &criteria, &result), E_FAIL);
    EXPECT_EQ(result.adsrc.count, 0u);
    EXPECT_EQ(result.adsrc.pdsrcs, nullptr);
    tagVUSKChannel mixed[2] = {{kClipChannel, KQ_MT_IMAGE}, orphan};
    EXPECT_EQ(inspector->Lookup2(&criteria, 2, mixed, results), E_FAIL);
    // A channel finished before the bad one keeps its result, two files here, so the caller has to
    // release the array even after Lookup2 failed.
    EXPECT_EQ(results[0].adsrc.count, 2u);
    EXPECT_EQ(results[1].adsrc.count, 0u);
    for (auto& r : results)
        VUSKReleaseLookupResult(r);

    // A channel the indexer does not hold gives no data sources.
    tagVUSKChannel unknown{{0x99, 0, 0, {}}, KQ_MT_IMAGE};
    // Finding nothing is a success with a count of zero, which keeps it apart from the E_FAIL of a
    // lookup that broke off.
    ASSERT_EQ(inspector->Lookup(&unknown, &criteria, &result), S_OK);
    EXPECT_EQ(result.adsrc.count, 0u);
}

TEST_F(AssetManagement, TheIndexersChannelEventsReachTheTablesListeners)
{
    auto table = NewTable();
    ULONG rtid = 0;
    auto adapter = Adapter(table.get(), m_name, false, &rtid);
    // Held by reference count: the table may let go of it after the test's frame.
    auto* listener = new vusk_table_test::Listener;
    platform::ComPtr<IVUSKTableInspector> inspector;
    ASSERT_EQ(table->QueryInterface(IID_IVUSKTableInspector, inspector.put_void()), S_OK);
    tagVUSKChannel channel{kClipChannel, KQ_MT_IMAGE};
    wchar_t id[] = L"listener";
    // Listening registers the channel with the adapter, and so with the indexer.
    ASSERT_EQ(inspector->AddChannelListener(&channel, 0, id, listener), S_OK);
    // Changes the file of the first picture line from clip.01.mxf to clip.02.mxf while the indexer
    // runs; the other lines stay the same.
    WriteIndex("clip.02.mxf");
    bool heard = false;
    // The new name may stand beside those of unchanged files, so all names in all deliveries are
    // searched and neither their order nor their number matters.
    for (const auto& h : listener->WaitFor(1))
        for (const auto& name : h.names)
            heard = heard || name == L"clip.02";
    EXPECT_TRUE(heard);
    // Taken off the table before the test gives up its own reference, with the same channel and
    // identifier it was added under.
    inspector->RemoveChannelListener(&channel, id, listener);
    listener->Release();
}

TEST_F(AssetManagement, RunningStateTakesNewIndexersButNotAnotherWorkgroup)
{
    auto table = NewTable();
    ULONG rtid = 0;
    auto adapter = Adapter(table.get(), L"127.0.0.1:1", false, &rtid);
    EXPECT_EQ(StatusOf(adapter.get()), L"Can't find a reachable server using provided name");
    platform::ComPtr<IPersistStream> persist;
    ASSERT_EQ(adapter->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    // The loaded state must carry the running adapter's identifier.
    const auto chunk = [&](const wchar_t* workgroup, const std::wstring& indexer) {
        platform::ComPtr<IStream> stream;
        EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
        // The helper writes to the same stream object that is rewound below, so the chunk has to
        // be closed before the Seek.
        CKQStreamHelper out(stream.get());
        out.ChunkWriteOpen(0x5A515641, 0x30313030);
        out.PutInt32(static_cast<LONG>(rtid));
        out.PutUnicodeString(workgroup);
        out.PutUnicodeString(indexer.c_str());
        out.PutBool(FALSE);
        out.PutInt32(3);
        out.PutInt32(4);
        out.ChunkWriteClose();
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        return stream;
    };
    // The chunk names an indexer that could be reached, yet the status on the next line is still
    // the old one: a refused load changes nothing, not even the indexer.
    EXPECT_EQ(persist->Load(chunk(L"WG2", m_name).get()), vusk::VUSK_E_OTHER_WORKGROUP);
    EXPECT_EQ(StatusOf(adapter.get()), L"Can't find a reachable server using provided name");
    // The running adapter takes the new indexer over at once, with no Term and Init in between.
    EXPECT_EQ(persist->Load(chunk(kGroup, m_name).get()), S_OK);
    EXPECT_EQ(StatusOf(adapter.get()), L"Normal - hosthame: " + m_name);
}

// The table the client reports to learns what an event names and delivers it.
TEST_F(AssetManagement, AClientChannelEventOfAnUnseenQualityIsLearntAndDelivered)
{
    JNIEnv* env = m_env;
    using vusk::client::NewObject;
    // A sound quality the event does not carry, and one data source of it.
    xmog::java_object qid = NewObject(env, "com/vorn/vusk/VUSKQID", "(Lnet/jini/id/Uuid;)V",
                                      vusk::UuidOfGuid(env, {0x5A5A, 1, 1, {}}).get());
    xmog::java_object rate = NewObject(env, "com/vorn/vusk/Rate", "(II)V", 48000, 1);
    xmog::java_object quality =
        NewObject(env, "com/vorn/vusk/VUSKAudioQualityDescriptor",
                  "(Lcom/vorn/vusk/VUSKQID;Lcom/vorn/vusk/Rate;IILcom/vorn/vusk/Rate;I)V", qid.get(), rate.get(), 16,
                  1, nullptr, 0);
    xmog::java_object source = NewObject(
        env, "com/vorn/vusk/VUSKDataSource",
        "(ILjava/lang/String;Lcom/vorn/vusk/VUSKQID;JJJJJLcom/vorn/vusk/VUSKMediaClipOptimizations;Lcom/vorn/vusk/"
        "UMID;ILjava/lang/String;)V",
        2, xmog::new_string(env, "take.wav").get(), qid.get(), jlong{0}, jlong{0}, jlong{100}, jlong{10}, jlong{0},
        nullptr, nullptr, 0, nullptr);
    xmog::java_object sources = NewObject(env, "java/util/ArrayList", "()V");
    jclass list = xmog::find_class(env, "java/util/ArrayList");
    jmethodID add = env->GetMethodID(list, "add", "(Ljava/lang/Object;)Z");
    env->DeleteLocalRef(list);
    env->CallBooleanMethod(sources.get(), add, source.get());
    xmog::check(env);
    // The event's list of qualities stays empty, so the table meets an identifier it has no
    // descriptor for and has to turn to the learner.
    xmog::java_object none = NewObject(env, "java/util/ArrayList", "()V");
    const GUID id = {0xC1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    xmog::java_object channel = vusk::ClientChannel(env, {id, KQ_MT_AUDIO});
    xmog::java_object event =
        NewObject(env, "com/vorn/vusk/event/VUSKChannelEvent",
                  "(ILcom/vorn/vusk/VUSKChannel;Ljava/util/List;Ljava/util/List;)V", 2, channel.get(), sources.get(),
                  none.get());

    auto* adapter = new vusk_table_test::FakeAdapter;
    adapter->rtid = 9;
    auto* manager = new RecordingManager;
    {
        // The map and the learner stand before the table, which is given their addresses, so they
        // are destroyed after it.
        vusk::QualityMap map;
        HeldQualityLearner learner(&map, quality);
        vusk::CrossweftProxyTable table(&learner, &map, static_cast<IVUSKTableAdapter2*>(adapter), manager);
        xmog::java_object proxy = table.JavaObject(env);
        jclass type = xmog::find_class(env, "com/vorn/vusk/kqbridge/IProxyTable");
        jmethodID deliver = env->GetMethodID(type, "channelEvent", "(Lcom/vorn/vusk/event/VUSKChannelEvent;)V");
        env->DeleteLocalRef(type);
        // Learning the quality, converting the data source and delivering the event all happen
        // inside this one call, so the results can be checked right after it.
        env->CallVoidMethod(proxy.get(), deliver, event.get());
        xmog::check(env);
        EXPECT_EQ(learner.calls, 1);
        EXPECT_EQ(manager->eventRtid, 9u);
        EXPECT_EQ(manager->eventSources, 1u);
        EXPECT_EQ(manager->eventName, L"take");
        EXPECT_TRUE(map.Knows(env, qid.get()));

        // Known now: the next event converts at once.
        env->CallVoidMethod(proxy.get(), deliver, event.get());
        xmog::check(env);
        // Still 1: the quality stays in the map after the first event, so the learner is not asked
        // again.
        EXPECT_EQ(learner.calls, 1);
    }
    manager->Release();
    adapter->Release();
}

} // namespace
