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

} // namespace vusk
