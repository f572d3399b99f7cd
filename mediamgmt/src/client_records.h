// Records between the asset-management client's Java classes and media
// management's: identifiers, channels and clip names, and the quality map
// that names each client quality identifier by a local quality GUID.
#pragma once

#include <vusk/records.h>

#include <xmogrt/xmogrt.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vusk {

// Calls on client objects through the bridge; a missing method or class is a
// bridge failure (xmog::xmog_exception), a Java throw a xmog::java_exception.
namespace client {
jobject CallObject(JNIEnv* env, jobject object, const char* method, const char* signature, ...);
jint CallInt(JNIEnv* env, jobject object, const char* method, const char* signature = "()I", ...);
jlong CallLong(JNIEnv* env, jobject object, const char* method);
jdouble CallDouble(JNIEnv* env, jobject object, const char* method);
bool CallBool(JNIEnv* env, jobject object, const char* method);
void CallVoid(JNIEnv* env, jobject object, const char* method, const char* signature, ...);
xmog::java_object NewObject(JNIEnv* env, const char* className, const char* signature, ...);
bool IsInstance(JNIEnv* env, jobject object, const char* className);
std::wstring WideOf(JNIEnv* env, jobject text);
xmog::java_object JavaText(JNIEnv* env, const std::wstring& text);
} // namespace client

// GUID <-> net.jini.id.Uuid: the most significant 64 bits are Data1, Data2
// and Data3 in that order, the least significant Data4 read big-endian.
void GuidToUuidBits(const GUID& id, int64_t* most, int64_t* least);
GUID GuidFromUuidBits(int64_t most, int64_t least);
// New client objects, and back; a null object gives E_POINTER.
xmog::java_object UuidOfGuid(JNIEnv* env, const GUID& id);
HRESULT GuidOfUuid(JNIEnv* env, jobject uuid, GUID* id);
xmog::java_object ClientChannel(JNIEnv* env, const tagVUSKChannel& channel);
HRESULT ChannelOfClient(JNIEnv* env, jobject channel, tagVUSKChannel* out);

// A data source's clip name: its name without what follows its last ".".
std::wstring ClipNameOfDataSource(const std::wstring& name);

// The time format of a picture rate given as a fraction; 12 when none matches.
uint32_t GetKQTimeFormatFromHJEditRate(int32_t numerator, int32_t denominator);

// Client records into media management's. A null client object gives E_POINTER.
HRESULT StorageDescriptorOfClient(JNIEnv* env, jobject descriptor, tagVUSKStorageDescriptor* out);
HRESULT StorageDescriptor2OfClient(JNIEnv* env, jobject descriptor, tagVUSKStorageDescriptor2* out);
// Video (1) and audio (2) client qualities; other kinds give E_FAIL.
HRESULT QualityOfClient(JNIEnv* env, jobject descriptor, tagVUSKQualityDescriptor* out);

// What the map keeps of a client quality.
struct QualityRecord {
    GUID qid{};
    GUID qidDominance2{};
    BYTE alphaFlag = 0;
    LONG fieldDominance = 3;
};

// Client quality identifier -> record, and local GUID -> client identifier.
// Client identifiers are one key when Java finds them equal; equal hash codes
// only choose where to look.
class QualityMap {
public:
    // Converts a client quality, stores it locally (a second time with field
    // dominance 2 for pictures) and keeps both directions.
    HRESULT ConvertQuality(JNIEnv* env, jobject descriptor);
    void Store(JNIEnv* env, jobject clientId, const QualityRecord& record);
    HRESULT Find(JNIEnv* env, jobject clientId, QualityRecord* record);
    HRESULT ClientIdOf(const GUID& qid, xmog::java_object* clientId);
    bool Knows(JNIEnv* env, jobject clientId);

private:
    struct Entry {
        xmog::java_object id;
        QualityRecord record;
    };
    struct GuidLess {
        bool operator()(const GUID& a, const GUID& b) const;
    };
    Entry* Locate(JNIEnv* env, jobject clientId);

    std::mutex m_lock;
    std::multimap<jint, Entry> m_forward;
    std::map<GUID, xmog::java_object, GuidLess> m_backward;
};

// Media management's lookup criteria as the client's; a quality the map
// knows is named by its client identifier.
xmog::java_object ClientCriteria(JNIEnv* env, const tagVUSKLookupCriteria& criteria, QualityMap& qualities);
// A data source whose quality the map does not know fails with E_FAIL.
HRESULT DataSourceOfClient(JNIEnv* env, jobject source, QualityMap& qualities, tagVUSKDataSource* out);
// Lookup results and channel events: every record or none (what was built is
// let go when one element fails). Unknown event qualities are learnt.
HRESULT LookupResultOfClient(JNIEnv* env, jobject result, QualityMap& qualities, tagVUSKLookupResult* out);
HRESULT ChannelEventOfClient(JNIEnv* env, jobject event, QualityMap& qualities, tagVUSKChannelEvent* out);

} // namespace vusk
