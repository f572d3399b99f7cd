#include "client_records.h"

#include <cstdarg>
#include <cstring>

namespace vusk {

namespace {

jint HashOf(JNIEnv* env, jobject object)
{
    jclass type = env->GetObjectClass(object);
    jmethodID hash = env->GetMethodID(type, "hashCode", "()I");
    env->DeleteLocalRef(type);
    const jint value = env->CallIntMethod(object, hash);
    xmog::check(env);
    return value;
}

bool Equal(JNIEnv* env, jobject a, jobject b)
{
    jclass type = env->GetObjectClass(a);
    jmethodID equals = env->GetMethodID(type, "equals", "(Ljava/lang/Object;)Z");
    env->DeleteLocalRef(type);
    const bool same = env->CallBooleanMethod(a, equals, b) != JNI_FALSE;
    xmog::check(env);
    return same;
}

jlong CallLong(JNIEnv* env, jobject object, const char* method)
{
    jclass type = env->GetObjectClass(object);
    jmethodID id = env->GetMethodID(type, method, "()J");
    env->DeleteLocalRef(type);
    if (!id) {
        env->ExceptionClear();
        throw xmog::xmog_exception(std::string("No method ") + method);
    }
    const jlong value = env->CallLongMethod(object, id);
    xmog::check(env);
    return value;
}

jobject CallObject(JNIEnv* env, jobject object, const char* method, const char* signature)
{
    jclass type = env->GetObjectClass(object);
    jmethodID id = env->GetMethodID(type, method, signature);
    env->DeleteLocalRef(type);
    if (!id) {
        env->ExceptionClear();
        throw xmog::xmog_exception(std::string("No method ") + method);
    }
    jobject value = env->CallObjectMethod(object, id);
    xmog::check(env);
    return value;
}

xmog::java_object NewObject(JNIEnv* env, const char* className, const char* signature, ...)
{
    jclass type = xmog::find_class(env, className);
    jmethodID make = env->GetMethodID(type, "<init>", signature);
    if (!make) {
        env->ExceptionClear();
        env->DeleteLocalRef(type);
        throw xmog::xmog_exception(std::string("No constructor of ") + className);
    }
    va_list arguments;
    va_start(arguments, signature);
    jobject made = env->NewObjectV(type, make, arguments);
    va_end(arguments);
    env->DeleteLocalRef(type);
    xmog::check(env);
    return xmog::java_object(made);
}

} // namespace

void GuidToUuidBits(const GUID& id, int64_t* most, int64_t* least)
{
    *most = static_cast<int64_t>(static_cast<uint64_t>(id.Data1) << 32 | static_cast<uint64_t>(id.Data2) << 16 |
                                 id.Data3);
    uint64_t low = 0;
    for (BYTE b : id.Data4)
        low = low << 8 | b;
    *least = static_cast<int64_t>(low);
}

GUID GuidFromUuidBits(int64_t most, int64_t least)
{
    const uint64_t high = static_cast<uint64_t>(most);
    uint64_t low = static_cast<uint64_t>(least);
    GUID id{static_cast<uint32_t>(high >> 32), static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high), {}};
    for (int i = 7; i >= 0; --i) {
        id.Data4[i] = static_cast<BYTE>(low);
        low >>= 8;
    }
    return id;
}

xmog::java_object UuidOfGuid(JNIEnv* env, const GUID& id)
{
    int64_t most = 0, least = 0;
    GuidToUuidBits(id, &most, &least);
    return NewObject(env, "net/jini/id/Uuid", "(JJ)V", static_cast<jlong>(most), static_cast<jlong>(least));
}

HRESULT GuidOfUuid(JNIEnv* env, jobject uuid, GUID* id)
{
    if (!uuid || !id)
        return E_POINTER;
    *id = GuidFromUuidBits(CallLong(env, uuid, "getMostSignificantBits"),
                           CallLong(env, uuid, "getLeastSignificantBits"));
    return S_OK;
}

xmog::java_object ClientChannel(JNIEnv* env, const tagVUSKChannel& channel)
{
    xmog::java_object uuid = UuidOfGuid(env, channel.id);
    xmog::java_object id = NewObject(env, "com/vorn/vusk/VUSKID", "(Lnet/jini/id/Uuid;)V", uuid.get());
    return NewObject(env, "com/vorn/vusk/VUSKChannel", "(ILcom/vorn/vusk/VUSKID;)V", static_cast<jint>(channel.type),
                     id.get());
}

HRESULT ChannelOfClient(JNIEnv* env, jobject channel, tagVUSKChannel* out)
{
    if (!channel || !out)
        return E_POINTER;
    jclass type = env->GetObjectClass(channel);
    jmethodID getType = env->GetMethodID(type, "getType", "()I");
    env->DeleteLocalRef(type);
    if (!getType) {
        env->ExceptionClear();
        throw xmog::xmog_exception("No method getType");
    }
    out->type = static_cast<KQMediaType>(env->CallIntMethod(channel, getType));
    xmog::check(env);
    xmog::java_object id(CallObject(env, channel, "getId", "()Lcom/vorn/vusk/VUSKID;"));
    if (id.is_null())
        return E_POINTER;
    xmog::java_object uuid(CallObject(env, id.get(), "getUuid", "()Lnet/jini/id/Uuid;"));
    return GuidOfUuid(env, uuid.get(), &out->id);
}

std::wstring ClipNameOfDataSource(const std::wstring& name)
{
    const size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

bool QualityMap::GuidLess::operator()(const GUID& a, const GUID& b) const
{
    // The four 32-bit words in order, as unsigned numbers.
    uint32_t x[4], y[4];
    std::memcpy(x, &a, 16);
    std::memcpy(y, &b, 16);
    for (int i = 0; i < 4; ++i)
        if (x[i] != y[i])
            return x[i] < y[i];
    return false;
}

QualityMap::Entry* QualityMap::Locate(JNIEnv* env, jobject clientId)
{
    const auto [first, last] = m_forward.equal_range(HashOf(env, clientId));
    for (auto at = first; at != last; ++at)
        if (Equal(env, clientId, at->second.id.get()))
            return &at->second;
    return nullptr;
}

void QualityMap::Store(JNIEnv* env, jobject clientId, const QualityRecord& record)
{
    std::lock_guard guard(m_lock);
    if (Entry* known = Locate(env, clientId))
        known->record = record;
    else
        m_forward.emplace(HashOf(env, clientId), Entry{xmog::java_object(env->NewLocalRef(clientId)), record});
    m_backward[record.qid] = xmog::java_object(env->NewLocalRef(clientId));
    if (record.qidDominance2 != GUID_NULL && record.qidDominance2 != record.qid)
        m_backward[record.qidDominance2] = xmog::java_object(env->NewLocalRef(clientId));
}

HRESULT QualityMap::Find(JNIEnv* env, jobject clientId, QualityRecord* record)
{
    std::lock_guard guard(m_lock);
    Entry* known = clientId ? Locate(env, clientId) : nullptr;
    if (!known)
        return E_FAIL;
    *record = known->record;
    return S_OK;
}

HRESULT QualityMap::ClientIdOf(const GUID& qid, xmog::java_object* clientId)
{
    std::lock_guard guard(m_lock);
    const auto found = m_backward.find(qid);
    if (found == m_backward.end())
        return E_FAIL;
    *clientId = found->second;
    return S_OK;
}

bool QualityMap::Knows(JNIEnv* env, jobject clientId)
{
    std::lock_guard guard(m_lock);
    return clientId && Locate(env, clientId) != nullptr;
}

} // namespace vusk
