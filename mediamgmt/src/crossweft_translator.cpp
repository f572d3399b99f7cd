// The asset-management adapter's native half: drives the client's own table
// adapter in the Java virtual machine, converts records both ways, and hands
// the client the table it reports back to.
#include "client_records.h"
#include "crossweft_adapter.h"
#include "fs_adapter.h"
#include "jvm_loader.h"
#include "proxy_table.h"

#include <vusk/event_log.h>

#include <xmogrt/xmogrt.h>

#include <platform/file.h>
#include <platform/text.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <stdexcept>

namespace vusk {

namespace {

constexpr const char* kClientAdapterClass = "com/vorn/vusk/adapter/server/VUSKServerTableAdapter";
constexpr const char* kServerNotFound = "com/vorn/vusk/ServerNotFoundException";
constexpr const char* kRemoteException = "java/rmi/RemoteException";
constexpr const char* kInspectorClass = "com/vorn/vusk/IVUSKTableInspector";

void Release(tagVUSKStorageDescriptor& descriptor)
{
    VUSKReleaseStorageDescriptor(descriptor);
}

void Release(tagVUSKStorageDescriptor2& descriptor)
{
    VUSKReleaseStorageDescriptor2(descriptor);
}

JNIEnv* Env()
{
    return xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2)->env();
}

// Java and bridge failures become the client side's codes; a missing indexer
// is a missing object.
template <class Call> HRESULT Guarded(Call call, HRESULT otherJava = VUSK_E_JAVA_EXCEPTION)
{
    try {
        return call();
    } catch (const xmog::java_exception& e) {
        if (e.is_instance_of(kServerNotFound))
            return E_FAIL;
        LogJavaException(&e);
        return otherJava;
    } catch (const xmog::xmog_exception& e) {
        LogBridgeException(&e);
        return VUSK_E_BRIDGE_EXCEPTION;
    }
}

class CrossweftTranslator final : public VUSKCrossweftAdapterTranslator, public QualityLearner {
public:
    CrossweftTranslator(LONG controllerType, LONG storageType)
        : m_controllerType(controllerType), m_storageType(storageType)
    {
    }
    ~CrossweftTranslator() override;

    // Throws the bridge's exceptions and std::invalid_argument.
    void Build(JNIEnv* env, const CrossweftSettings& settings, IUnknown* adapter, IVUSKTable* table, ULONG rtid);

    HRESULT SetIndexer(const std::wstring& name, bool isHighAvailabilityGroup) override;
    void SetDiskTypes(LONG controllerType, LONG storageType) override
    {
        m_controllerType = controllerType;
        m_storageType = storageType;
    }
    HRESULT GetStatus(ULONG key, BSTR* text) override;
    HRESULT GetStorageDescriptors(tagVUSKStorageDescriptorArray* descriptors) override;
    HRESULT GetStorageDescriptors2(tagVUSKStorageDescriptorArray2* descriptors) override;
    HRESULT Register(tagVUSKChannel* channel) override;
    HRESULT Revoke(tagVUSKChannel* channel) override;
    HRESULT GetStoragePathsFromClipname(const wchar_t* clipName, BSTR* paths) override;
    HRESULT Lookup(tagVUSKChannel* channel, tagVUSKLookupCriteria* criteria, tagVUSKLookupResult* result) override;
    HRESULT Lookup2(tagVUSKLookupCriteria* criteria, ULONG count, tagVUSKChannel* channels,
                    tagVUSKLookupResult* results) override;
    HRESULT LearnQualities(JNIEnv* env, jobject dataSources) override;

private:
    // The client object's table (null when it has none) and its inspector.
    xmog::java_object Table(JNIEnv* env);
    xmog::java_object Inspector(JNIEnv* env);
    // Converts a result, learning its qualities and converting again when the map lacked one.
    HRESULT ConvertResult(JNIEnv* env, jobject result, tagVUSKLookupResult* out);
    // The client table's storages; E_POINTER for a null array, E_FAIL without a table.
    HRESULT Storages(JNIEnv* env, xmog::java_object* array, jsize* count);
    template <class Record, class Convert>
    HRESULT ConvertStorages(JNIEnv* env, Record** records, uint32_t* count, Convert convert);

    std::atomic<LONG> m_controllerType;
    std::atomic<LONG> m_storageType;
    xmog::java_object m_client;
    QualityMap m_qualities;
    std::unique_ptr<CrossweftProxyTable> m_callbacks;
    xmog::java_object m_callbackObject;
};

void CrossweftTranslator::Build(JNIEnv* env, const CrossweftSettings& settings, IUnknown* adapter,
                                IVUSKTable* table, ULONG rtid)
{
    m_client = client::NewObject(env, kClientAdapterClass, "()V");
    m_callbacks = std::make_unique<CrossweftProxyTable>(this, &m_qualities, adapter, table);
    m_callbackObject = m_callbacks->JavaObject(env);
    const HRESULT hr = SetIndexer(settings.indexer, settings.isHighAvailabilityGroup);
    if (FAILED(hr))
        throw xmog::xmog_exception("The client's table adapter was not told its indexer");
    client::CallVoid(env, m_client.get(), "setProxyTable", "(Lcom/vorn/vusk/kqbridge/IProxyTable;I)V",
                     m_callbackObject.get(), static_cast<jint>(rtid));
}

CrossweftTranslator::~CrossweftTranslator()
{
    if (!m_client.is_null()) {
        try {
            client::CallVoid(Env(), m_client.get(), "terminate", "()V");
        } catch (...) {
            // The client lets go of its indexer on its own; nothing is left to undo here.
        }
    }
    // The Java object stays behind until collected: its calls must not reach a table gone.
    if (!m_callbackObject.is_null()) {
        try {
            client::CallVoid(Env(), m_callbackObject.get(), "detach", "()V");
        } catch (...) {
            // Only a machine gone could refuse, and then no call comes either.
        }
    }
    m_callbackObject = {};
    m_callbacks.reset();
}

HRESULT CrossweftTranslator::SetIndexer(const std::wstring& name, bool isHighAvailabilityGroup)
{
    return Guarded([&] {
        JNIEnv* env = Env();
        xmog::java_object text = client::JavaText(env, name);
        try {
            if (isHighAvailabilityGroup) {
                jclass face = xmog::find_class(env, "com/vorn/vusk/IVUSKServerTableAdapter");
                jfieldID field = env->GetStaticFieldID(face, "MODE_AUTOMATIC", "I");
                const jint automatic = field ? env->GetStaticIntField(face, field) : 0;
                env->DeleteLocalRef(face);
                if (!field) {
                    env->ExceptionClear();
                    throw xmog::xmog_exception("No MODE_AUTOMATIC");
                }
                client::CallVoid(env, m_client.get(), "setServer", "(Ljava/lang/String;I)V", text.get(), automatic);
            } else {
                client::CallVoid(env, m_client.get(), "setServer", "(Ljava/lang/String;)V", text.get());
            }
        } catch (const xmog::java_exception& e) {
            // An indexer not reachable yet is looked for again on every later use.
            if (!e.is_instance_of(kServerNotFound))
                throw;
        }
        return S_OK;
    });
}

HRESULT CrossweftTranslator::GetStatus(ULONG, BSTR* text)
{
    if (!text)
        return E_POINTER;
    std::wstring status;
    std::wstring suffix = L"Can't find a reachable server using provided name";
    try {
        JNIEnv* env = Env();
        xmog::java_object name(
            client::CallObject(env, m_client.get(), "getServerName", "()Ljava/lang/String;"));
        const std::wstring indexer = client::WideOf(env, name.get());
        if (!indexer.empty()) {
            xmog::java_object server(
                client::CallObject(env, m_client.get(), "getServer", "()Lcom/vorn/vusk/IVUSKServer;"));
            if (!server.is_null()) {
                status = client::CallBool(env, server.get(), "isHealthy") ? L"Normal" : L"Unhealthy";
                status += L" - hosthame: " + indexer;
                suffix.clear();
            }
        }
    } catch (const xmog::java_exception& e) {
        if (!e.is_instance_of(kServerNotFound) && !e.is_instance_of(kRemoteException)) {
            LogJavaException(&e);
            suffix = L" -- Unexpected Java exception occurred while retrieving status";
        }
    } catch (const xmog::xmog_exception& e) {
        LogBridgeException(&e);
        suffix = L" -- Unexpected exception occurred in the bridge between Java and native code while "
                 L"retrieving status";
    }
    return AdapterText(text, status + suffix);
}

xmog::java_object CrossweftTranslator::Table(JNIEnv* env)
{
    return xmog::java_object(client::CallObject(env, m_client.get(), "getTable", "()Lcom/vorn/vusk/IVUSKTable;"));
}

xmog::java_object CrossweftTranslator::Inspector(JNIEnv* env)
{
    xmog::java_object table = Table(env);
    return client::IsInstance(env, table.get(), kInspectorClass) ? table : xmog::java_object();
}

HRESULT CrossweftTranslator::Storages(JNIEnv* env, xmog::java_object* array, jsize* count)
{
    xmog::java_object table = Table(env);
    if (table.is_null())
        return E_FAIL;
    *array = xmog::java_object(
        client::CallObject(env, table.get(), "getStorageDescriptors", "()[Lcom/vorn/vusk/VUSKStorageDescriptor;"));
    if (array->is_null())
        return E_POINTER;
    *count = env->GetArrayLength(static_cast<jobjectArray>(array->get()));
    return S_OK;
}

template <class Record, class Convert>
HRESULT CrossweftTranslator::ConvertStorages(JNIEnv* env, Record** records, uint32_t* count, Convert convert)
{
    *records = nullptr;
    *count = 0;
    xmog::java_object array;
    jsize length = 0;
    HRESULT hr = Storages(env, &array, &length);
    if (FAILED(hr) || length == 0)
        return hr;
    auto* made = static_cast<Record*>(CoTaskMemAlloc(sizeof(Record) * static_cast<size_t>(length)));
    if (!made)
        return E_OUTOFMEMORY;
    std::memset(static_cast<void*>(made), 0, sizeof(Record) * static_cast<size_t>(length));
    uint32_t converted = 0;
    hr = S_OK;
    try {
        for (jsize i = 0; i < length; ++i) {
            xmog::java_object descriptor(env->GetObjectArrayElement(static_cast<jobjectArray>(array.get()), i));
            // A descriptor that does not convert is left out; the others still count.
            if (SUCCEEDED(convert(descriptor.get(), &made[converted])))
                ++converted;
            else
                hr = S_FALSE;
        }
    } catch (...) {
        for (uint32_t i = 0; i < converted; ++i)
            Release(made[i]);
        CoTaskMemFree(made);
        throw;
    }
    *records = made;
    *count = converted;
    return hr;
}

HRESULT CrossweftTranslator::GetStorageDescriptors(tagVUSKStorageDescriptorArray* descriptors)
{
    if (!descriptors)
        return E_POINTER;
    *descriptors = {};
    return Guarded([&] {
        try {
            JNIEnv* env = Env();
            return ConvertStorages(env, &descriptors->pstgdesc, &descriptors->count,
                                   [&](jobject d, tagVUSKStorageDescriptor* out) {
                                       const HRESULT hr = StorageDescriptorOfClient(env, d, out);
                                       if (FAILED(hr))
                                           VUSKReleaseStorageDescriptor(*out);
                                       return hr;
                                   });
        } catch (const xmog::java_exception& e) {
            if (e.is_instance_of(kRemoteException))
                return E_FAIL;
            throw;
        }
    });
}

HRESULT CrossweftTranslator::GetStorageDescriptors2(tagVUSKStorageDescriptorArray2* descriptors)
{
    if (!descriptors)
        return E_POINTER;
    *descriptors = {};
    const LONG controller = m_controllerType;
    const LONG storage = m_storageType;
    return Guarded(
        [&] {
            try {
                JNIEnv* env = Env();
                return ConvertStorages(env, &descriptors->pstgdesc, &descriptors->count,
                                       [&](jobject d, tagVUSKStorageDescriptor2* out) {
                                           const HRESULT hr = StorageDescriptor2OfClient(env, d, out);
                                           if (FAILED(hr)) {
                                               VUSKReleaseStorageDescriptor2(*out);
                                               return hr;
                                           }
                                           out->adaptertype = static_cast<uint32_t>(controller);
                                           out->storagetype = static_cast<uint32_t>(storage);
                                           return hr;
                                       });
            } catch (const xmog::java_exception& e) {
                if (e.is_instance_of(kRemoteException))
                    return E_FAIL;
                throw;
            }
        },
        E_UNEXPECTED);
}

HRESULT CrossweftTranslator::Register(tagVUSKChannel* channel)
{
    if (!channel)
        return E_POINTER;
    return Guarded([&] {
        JNIEnv* env = Env();
        xmog::java_object converted = ClientChannel(env, *channel);
        client::CallVoid(env, m_client.get(), "register", "(Lcom/vorn/vusk/VUSKChannel;)V", converted.get());
        return S_OK;
    });
}

HRESULT CrossweftTranslator::Revoke(tagVUSKChannel* channel)
{
    if (!channel)
        return E_POINTER;
    return Guarded([&] {
        JNIEnv* env = Env();
        xmog::java_object converted = ClientChannel(env, *channel);
        client::CallVoid(env, m_client.get(), "revoke", "(Lcom/vorn/vusk/VUSKChannel;)V", converted.get());
        return S_OK;
    });
}

HRESULT CrossweftTranslator::GetStoragePathsFromClipname(const wchar_t* clipName, BSTR* paths)
{
    if (!paths)
        return E_POINTER;
    *paths = nullptr;
    if (!clipName)
        return E_POINTER;
    std::wstring joined;
    const HRESULT hr = Guarded([&] {
        JNIEnv* env = Env();
        xmog::java_object array;
        jsize length = 0;
        HRESULT found = Storages(env, &array, &length);
        if (FAILED(found))
            return found;
        const size_t clipLength = std::wcslen(clipName);
        for (jsize i = 0; i < length; ++i) {
            xmog::java_object descriptor(env->GetObjectArrayElement(static_cast<jobjectArray>(array.get()), i));
            tagVUSKStorageDescriptor converted{};
            if (FAILED(StorageDescriptorOfClient(env, descriptor.get(), &converted))) {
                VUSKReleaseStorageDescriptor(converted);
                continue;
            }
            const std::wstring root = converted.root;
            VUSKReleaseStorageDescriptor(converted);
            // Every entry of the root is listed and the clip name compared as
            // it stands, so wildcard characters in it match only themselves.
            WIN32_FIND_DATAW data{};
            HANDLE find = FindFirstFileW(platform::JoinPath(root, L"*").c_str(), &data);
            if (find == INVALID_HANDLE_VALUE)
                continue;
            bool matched = false;
            do {
                const std::wstring_view name = data.cFileName;
                matched = name != L"." && name != L".." && name.size() >= clipLength &&
                          name.compare(0, clipLength, clipName) == 0;
            } while (!matched && FindNextFileW(find, &data));
            FindClose(find);
            if (matched)
                joined += root + L";";
        }
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    return AdapterText(paths, joined);
}

HRESULT CrossweftTranslator::LearnQualities(JNIEnv* env, jobject dataSources)
{
    if (!dataSources)
        return E_POINTER;
    return Guarded([&] {
        xmog::java_object inspector = Inspector(env);
        if (inspector.is_null())
            return E_FAIL;
        xmog::java_object iterator(
            client::CallObject(env, dataSources, "getDataSources", "()Ljava/util/Iterator;"));
        while (!iterator.is_null() && client::CallBool(env, iterator.get(), "hasNext")) {
            xmog::java_object source(client::CallObject(env, iterator.get(), "next", "()Ljava/lang/Object;"));
            xmog::java_object id(
                client::CallObject(env, source.get(), "getQualityId", "()Lcom/vorn/vusk/VUSKQID;"));
            if (id.is_null() || m_qualities.Knows(env, id.get()))
                continue;
            xmog::java_object quality(client::CallObject(env, inspector.get(), "getQualityDescriptor",
                                                         "(Lcom/vorn/vusk/VUSKQID;)Lcom/vorn/vusk/IVUSKQualityDescriptor;",
                                                         id.get()));
            if (quality.is_null())
                return E_FAIL;
            const HRESULT hr = m_qualities.ConvertQuality(env, quality.get());
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    });
}

HRESULT CrossweftTranslator::ConvertResult(JNIEnv* env, jobject result, tagVUSKLookupResult* out)
{
    HRESULT hr = LookupResultOfClient(env, result, m_qualities, out);
    if (FAILED(hr) && hr != E_POINTER) {
        if (FAILED(hr = LearnQualities(env, result)))
            return hr;
        hr = LookupResultOfClient(env, result, m_qualities, out);
    }
    return hr;
}

HRESULT CrossweftTranslator::Lookup(tagVUSKChannel* channel, tagVUSKLookupCriteria* criteria,
                                    tagVUSKLookupResult* result)
{
    if (!result)
        return E_POINTER;
    *result = {};
    if (!channel || !criteria)
        return E_POINTER;
    return Guarded([&] {
        JNIEnv* env = Env();
        xmog::java_object inspector = Inspector(env);
        if (inspector.is_null())
            return E_FAIL;
        xmog::java_object clientCriteria = ClientCriteria(env, *criteria, m_qualities);
        xmog::java_object clientChannel = ClientChannel(env, *channel);
        xmog::java_object found(client::CallObject(
            env, inspector.get(), "lookup",
            "(Lcom/vorn/vusk/VUSKLookupCriteria;Lcom/vorn/vusk/VUSKChannel;)Lcom/vorn/vusk/VUSKLookupResult;",
            clientCriteria.get(), clientChannel.get()));
        const HRESULT hr = ConvertResult(env, found.get(), result);
        return FAILED(hr) ? hr : S_OK;
    });
}

HRESULT CrossweftTranslator::Lookup2(tagVUSKLookupCriteria* criteria, ULONG count, tagVUSKChannel* channels,
                                     tagVUSKLookupResult* results)
{
    if (!channels || !results)
        return E_POINTER;
    std::memset(static_cast<void*>(results), 0, sizeof(tagVUSKLookupResult) * count);
    if (!criteria)
        return E_POINTER;
    return Guarded([&] {
        JNIEnv* env = Env();
        xmog::java_object inspector = Inspector(env);
        if (inspector.is_null())
            return E_FAIL;
        jclass channelClass = xmog::find_class(env, "com/vorn/vusk/VUSKChannel");
        xmog::java_object array(env->NewObjectArray(static_cast<jsize>(count), channelClass, nullptr));
        env->DeleteLocalRef(channelClass);
        xmog::check(env);
        for (ULONG i = 0; i < count; ++i) {
            xmog::java_object converted = ClientChannel(env, channels[i]);
            env->SetObjectArrayElement(static_cast<jobjectArray>(array.get()), static_cast<jsize>(i),
                                       converted.get());
            xmog::check(env);
        }
        xmog::java_object clientCriteria = ClientCriteria(env, *criteria, m_qualities);
        xmog::java_object found(client::CallObject(
            env, inspector.get(), "lookup",
            "(Lcom/vorn/vusk/VUSKLookupCriteria;[Lcom/vorn/vusk/VUSKChannel;)[Lcom/vorn/vusk/VUSKLookupResult;",
            clientCriteria.get(), array.get()));
        if (found.is_null())
            return E_POINTER;
        const jsize length = env->GetArrayLength(static_cast<jobjectArray>(found.get()));
        for (ULONG i = 0; i < count && static_cast<jsize>(i) < length; ++i) {
            xmog::java_object one(env->GetObjectArrayElement(static_cast<jobjectArray>(found.get()),
                                                             static_cast<jsize>(i)));
            const HRESULT hr = ConvertResult(env, one.get(), &results[i]);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    });
}

} // namespace

HRESULT VUSKCrossweftAdapterTranslator::NewInstance(const CrossweftSettings& settings, IUnknown* adapter,
                                                    IVUSKTable* table, ULONG rtid,
                                                    std::unique_ptr<VUSKCrossweftAdapterTranslator>* translator)
{
    if (!translator)
        return E_POINTER;
    translator->reset();
    if (!adapter || !table)
        return E_POINTER;
    if (!IsJavaRuntimeLoaded()) {
        HRESULT hr;
        try {
            hr = CrossweftJunctionJVMLoader::Init();
        } catch (const xmog::xmog_exception& e) {
            LogBridgeException(&e);
            hr = E_FAIL;
        }
        if (FAILED(hr))
            return VUSK_E_JAVA_RUNTIME;
    }
    try {
        const HRESULT hr = InstallInWorkgroup(settings.workgroup);
        if (FAILED(hr))
            return hr;
    } catch (const xmog::xmog_exception& e) {
        LogBridgeException(&e);
        return VUSK_E_CLIENT_INIT;
    } catch (const xmog::java_exception& e) {
        LogJavaException(&e);
        return VUSK_E_CLIENT_INIT;
    }
    auto made = std::make_unique<CrossweftTranslator>(settings.controllerType, settings.storageType);
    try {
        made->Build(Env(), settings, adapter, table, rtid);
    } catch (const xmog::xmog_exception& e) {
        LogBridgeException(&e);
        return E_UNEXPECTED;
    } catch (const xmog::java_exception& e) {
        LogJavaException(&e);
        return E_UNEXPECTED;
    } catch (const std::invalid_argument& e) {
        VUSKLogEvent(11, L"%ls", platform::FromUtf8(e.what()).c_str());
        return E_UNEXPECTED;
    }
    *translator = std::move(made);
    return S_OK;
}

} // namespace vusk
