#include "client_records.h"

#include <vusk/channels.h>

#include <corbel/media_stores.h>
#include <corbel/pixel_formats.h>
#include <corbel/storage_descriptors.h>
#include <corbel/video_compression.h>
#include <kestral/codec_mgr_wrapper.h>
#include <kestral/time_value.h>
#include <kestral/video_compression_id.h>
#include <platform/com.h>
#include <platform/text.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace vusk {

namespace client {

namespace {

jmethodID MethodOf(JNIEnv* env, jobject object, const char* method, const char* signature)
{
    if (!object)
        throw xmog::xmog_exception(std::string("A null object was asked for ") + method);
    jclass type = env->GetObjectClass(object);
    jmethodID id = env->GetMethodID(type, method, signature);
    env->DeleteLocalRef(type);
    if (!id) {
        env->ExceptionClear();
        throw xmog::xmog_exception(std::string("No method ") + method + signature);
    }
    return id;
}

} // namespace

jobject CallObject(JNIEnv* env, jobject object, const char* method, const char* signature, ...)
{
    jmethodID id = MethodOf(env, object, method, signature);
    va_list arguments;
    va_start(arguments, signature);
    jobject value = env->CallObjectMethodV(object, id, arguments);
    va_end(arguments);
    xmog::check(env);
    return value;
}

jint CallInt(JNIEnv* env, jobject object, const char* method, const char* signature, ...)
{
    jmethodID id = MethodOf(env, object, method, signature);
    va_list arguments;
    va_start(arguments, signature);
    const jint value = env->CallIntMethodV(object, id, arguments);
    va_end(arguments);
    xmog::check(env);
    return value;
}

jlong CallLong(JNIEnv* env, jobject object, const char* method)
{
    jmethodID id = MethodOf(env, object, method, "()J");
    const jlong value = env->CallLongMethod(object, id);
    xmog::check(env);
    return value;
}

jdouble CallDouble(JNIEnv* env, jobject object, const char* method)
{
    jmethodID id = MethodOf(env, object, method, "()D");
    const jdouble value = env->CallDoubleMethod(object, id);
    xmog::check(env);
    return value;
}

bool CallBool(JNIEnv* env, jobject object, const char* method)
{
    jmethodID id = MethodOf(env, object, method, "()Z");
    const bool value = env->CallBooleanMethod(object, id) != JNI_FALSE;
    xmog::check(env);
    return value;
}

void CallVoid(JNIEnv* env, jobject object, const char* method, const char* signature, ...)
{
    jmethodID id = MethodOf(env, object, method, signature);
    va_list arguments;
    va_start(arguments, signature);
    env->CallVoidMethodV(object, id, arguments);
    va_end(arguments);
    xmog::check(env);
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

bool IsInstance(JNIEnv* env, jobject object, const char* className)
{
    jclass type = xmog::find_class(env, className);
    const bool is = object && env->IsInstanceOf(object, type);
    env->DeleteLocalRef(type);
    return is;
}

std::wstring WideOf(JNIEnv* env, jobject text)
{
    return text ? platform::FromUtf8(xmog::string_of(env, text)) : std::wstring();
}

xmog::java_object JavaText(JNIEnv* env, const std::wstring& text)
{
    return xmog::new_string(env, platform::ToUtf8(text));
}

} // namespace client

namespace {

using client::CallBool;
using client::CallDouble;
using client::CallInt;
using client::CallLong;
using client::CallObject;
using client::NewObject;

jint HashOf(JNIEnv* env, jobject object)
{
    return CallInt(env, object, "hashCode");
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
    out->type = static_cast<KQMediaType>(CallInt(env, channel, "getType"));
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


// ---- Storages and qualities --------------------------------------------------

namespace {

// The indexer's storages hold files of every kind it indexes, named as MXF pairs are.
constexpr const GUID& kIndexerFileType = KQHW_FILE_FORMAT_MXF_NAMED;
constexpr uint32_t kIndexerStorageFlags = 5; // read-only, purge prevented
constexpr KQStorageFileType kIndexerRecordingTypes = static_cast<KQStorageFileType>(107);
constexpr uint32_t kUnknownTimeFormat = 12;
constexpr jint kClientVideo = 1;
constexpr jint kClientAudio = 2;
constexpr jint kClientAlphaFlag = 1 << 16;

// The video configuration of a raster: the two standard-definition families by
// their rasters, high definition from 720 lines, anything else custom.
LONG VideoConfigurationFromRaster(uint32_t width, uint32_t height)
{
    if ((width == 720 || width == 352) && (height == 480 || height == 486 || height == 240 || height == 243))
        return KQVC_NTSC;
    if ((width == 720 || width == 352) && (height == 512 || height == 576 || height == 288))
        return KQVC_PAL;
    if (height >= 720)
        return KQVC_HD;
    return KQVC_Custom;
}

jdouble RateOf(JNIEnv* env, jobject descriptor, const char* getter)
{
    xmog::java_object rate(CallObject(env, descriptor, getter, "()Lcom/vorn/vusk/Rate;"));
    if (rate.is_null())
        return 0.0;
    return CallDouble(env, rate.get(), "doubleValue");
}

HRESULT VideoOfClient(JNIEnv* env, jobject descriptor, tagVUSKQualityDescriptor* out)
{
    *out = {};
    out->type = KQ_MT_IMAGE;
    tagVUSKVideoQualityDescriptor& v = out->u.video;
    v.version = 0;
    v.samplerate = RateOf(env, descriptor, "getSampleRate");
    v.worldwidth = CallInt(env, descriptor, "getSourceWidth");
    v.worldheight = CallInt(env, descriptor, "getSourceHeight");
    v.capturedwidth = static_cast<uint32_t>(CallInt(env, descriptor, "getSampledWidth"));
    v.capturedheight = static_cast<uint32_t>(CallInt(env, descriptor, "getSampledHeight"));
    v.compressionamount = CallDouble(env, descriptor, "getDefaultCompression");
    switch (CallInt(env, descriptor, "getFieldTopness")) {
    case 1: v.fielddominance = 1; break;
    case 2: v.fielddominance = 0; break;
    case 3: v.fielddominance = 2; break;
    default: v.fielddominance = 3; break;
    }
    xmog::java_object format(CallObject(env, descriptor, "getImageFormat", "()Lnet/jini/id/Uuid;"));
    GUID image{};
    if (const HRESULT hr = GuidOfUuid(env, format.get(), &image); FAILED(hr))
        return hr;
    if (FAILED(KQHWFindAssociateImageFormatWithoutAlpha(image, &v.imageformat)))
        v.imageformat = image;
    const ULONG vcid = static_cast<ULONG>(CallInt(env, descriptor, "getCompressionId"));
    v.compressiontype = KSIsVcIDUncompressed(vcid) ? 1 : vcid;
    // The image format must be one the pixel library describes.
    ULONG pixelSize = 0;
    if (const HRESULT hr = KQHWGetPixelSize(v.imageformat, &pixelSize); FAILED(hr))
        return hr;
    const LONG configuration = VideoConfigurationFromRaster(v.capturedwidth, v.capturedheight);
    v.flags = 15;
    if (configuration == KQVC_NTSC) {
        v.capturedwidth = 720;
        v.capturedheight = 486;
    } else if (configuration == KQVC_PAL) {
        v.capturedwidth = 720;
        v.capturedheight = 576;
    } else if (KSIsVcIDDV_100(vcid) && v.capturedheight == 1080) {
        v.capturedwidth = 1920;
    } else if (KSIsVcIDDV_100(vcid) && v.capturedheight == 720) {
        v.capturedwidth = 1280;
    } else if (KSIsVcIDVORN_HD_TR(vcid) && v.capturedwidth == 1440 && v.capturedheight == 1080) {
        v.capturedwidth = 1920;
    }
    return S_OK;
}

HRESULT AudioOfClient(JNIEnv* env, jobject descriptor, tagVUSKQualityDescriptor* out)
{
    *out = {};
    out->type = KQ_MT_AUDIO;
    tagVUSKAudioQualityDescriptor& a = out->u.audio;
    a.version = 0;
    a.samplerate = RateOf(env, descriptor, "getSampleRate");
    a.bitdepth = static_cast<uint32_t>(CallInt(env, descriptor, "getBitDepth"));
    a.format = static_cast<uint32_t>(CallInt(env, descriptor, "getWaveFormat"));
    xmog::java_object rate(CallObject(env, descriptor, "getVideoFrameRate", "()Lcom/vorn/vusk/Rate;"));
    a.videoformat = rate.is_null() ? kUnknownTimeFormat
                                   : GetKQTimeFormatFromHJEditRate(CallInt(env, rate.get(), "getNumerator"),
                                                                   CallInt(env, rate.get(), "getDenominator"));
    return S_OK;
}

BSTR BstrOf(const std::wstring& text)
{
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

} // namespace

uint32_t GetKQTimeFormatFromHJEditRate(int32_t numerator, int32_t denominator)
{
    if (numerator <= 0 || denominator <= 0)
        return kUnknownTimeFormat;
    tagKQTIMEFORMAT format{};
    // Only a picture rate of the time library's table names a format; its
    // fall-backs for other rates are no picture rate.
    if (FAILED(KQGetTimeFormatFromSampleRate(&format, static_cast<double>(numerator) / denominator, 0, 0)) ||
        format == KQTF_VIDEO_FRAMES || format == KQTF_AUDIO_SAMPLES)
        return kUnknownTimeFormat;
    return static_cast<uint32_t>(format);
}

HRESULT StorageDescriptorOfClient(JNIEnv* env, jobject descriptor, tagVUSKStorageDescriptor* out)
{
    if (!descriptor || !out)
        return E_POINTER;
    *out = {};
    xmog::java_object root(CallObject(env, descriptor, "getRoot", "()Ljava/io/File;"));
    if (root.is_null())
        return E_POINTER;
    xmog::java_object path(CallObject(env, root.get(), "getPath", "()Ljava/lang/String;"));
    xmog::java_object description(CallObject(env, descriptor, "getDescription", "()Ljava/lang/String;"));
    out->type = static_cast<KQMediaType>(CallInt(env, descriptor, "getMediaTypes"));
    out->filetype = kIndexerFileType;
    out->root = BstrOf(client::WideOf(env, path.get()));
    out->description = BstrOf(client::WideOf(env, description.get()));
    out->flags = kIndexerStorageFlags;
    if (!out->root || !out->description) {
        VUSKReleaseStorageDescriptor(*out);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT StorageDescriptor2OfClient(JNIEnv* env, jobject descriptor, tagVUSKStorageDescriptor2* out)
{
    if (!descriptor || !out)
        return E_POINTER;
    *out = {};
    const HRESULT hr = StorageDescriptorOfClient(env, descriptor, &out->desc);
    if (FAILED(hr))
        return hr;
    out->recordingtype = kIndexerRecordingTypes;
    out->adaptertype = 1;
    out->storagetype = 1;
    DWORD volume = 0;
    if (SUCCEEDED(KQHWGetDiskVolumeIdFromPath(out->desc.root, &volume)))
        out->diskVolumeId = volume;
    return S_OK;
}

HRESULT QualityOfClient(JNIEnv* env, jobject descriptor, tagVUSKQualityDescriptor* out)
{
    if (!descriptor || !out)
        return E_POINTER;
    switch (CallInt(env, descriptor, "getMediaType")) {
    case kClientVideo: return VideoOfClient(env, descriptor, out);
    case kClientAudio: return AudioOfClient(env, descriptor, out);
    default: return E_FAIL;
    }
}

HRESULT QualityMap::ConvertQuality(JNIEnv* env, jobject descriptor)
{
    if (!descriptor)
        return E_POINTER;
    QualityRecord record;
    tagVUSKQualityDescriptor quality{};
    HRESULT hr = QualityOfClient(env, descriptor, &quality);
    if (FAILED(hr))
        return hr;
    if (quality.type == KQ_MT_IMAGE) {
        record.alphaFlag = (CallInt(env, descriptor, "getFlags") & kClientAlphaFlag) ? 1 : 0;
        record.fieldDominance = static_cast<LONG>(quality.u.video.fielddominance);
        if (FAILED(hr = VUSKStoreQualityDescriptor(&quality, &record.qid)))
            return hr;
        if (quality.u.video.fielddominance == 2) {
            record.qidDominance2 = record.qid;
        } else {
            tagVUSKQualityDescriptor second = quality;
            second.u.video.fielddominance = 2;
            if (FAILED(hr = VUSKStoreQualityDescriptor(&second, &record.qidDominance2)))
                return hr;
        }
    } else if (FAILED(hr = VUSKStoreQualityDescriptor(&quality, &record.qid))) {
        return hr;
    }
    xmog::java_object id(CallObject(env, descriptor, "getQualityId", "()Lcom/vorn/vusk/VUSKQID;"));
    if (id.is_null())
        return E_POINTER;
    Store(env, id.get(), record);
    return S_OK;
}

// ---- Lookups, data sources and events ------------------------------------------

namespace {

constexpr uint32_t kPlanesKept = 0x3800007;
constexpr uint32_t kPlanesAlpha = 0x10000000;
constexpr uint32_t kPlanesDominance2 = 0x4000000;
constexpr uint32_t kPlanesDominance1 = 0x8000000;
constexpr jint kClientDominance2Flag = 0x1000000;
// FILETIME of 1970-01-01 in 100 ns units.
constexpr uint64_t kFiletimeOf1970 = 116444736000000000ull;

// The owner text of a picture data source from its stored quality: its video
// configuration, the size of a stored frame and the pad to the next 8 KiB.
std::wstring OwnerOfVideo(const GUID& qid)
{
    tagVUSKQualityDescriptor quality{};
    if (FAILED(VUSKGetQualityDescriptor(KQ_MT_IMAGE, qid, &quality)))
        return {};
    const tagVUSKVideoQualityDescriptor& v = quality.u.video;
    if (KSIsVcIDJFIF(v.compressiontype))
        return {};
    const LONG configuration = VideoConfigurationFromRaster(v.capturedwidth, v.capturedheight);
    const LONG width = static_cast<LONG>(v.capturedwidth);
    const LONG height = static_cast<LONG>(v.capturedheight);
    ULONG size = 0;
    if (v.compressiontype == 1 || KSIsVcIDUncompressed(v.compressiontype)) {
        ULONG pixel = 0, buffer = 0;
        if (FAILED(KQHWGetPixelSize(v.imageformat, &pixel)) ||
            FAILED(KQHWComputeBufferSize(width, height, v.imageformat, &buffer)))
            return {};
        size = static_cast<ULONG>(KQHWGetAncillaryDataHeight(configuration)) * v.capturedwidth * pixel + buffer;
    } else {
        CKSCodecMgrWrapper codecs;
        const DF_SignalStandard_t standard = configuration == KQVC_NTSC  ? DF_SignalStandard_525
                                             : configuration == KQVC_PAL ? DF_SignalStandard_625
                                                                         : DF_SignalStandard_Unknown;
        unsigned long largest = 0;
        if (FAILED(codecs.GetMaxCompressedFrameSizeFromVcid(v.compressiontype, standard, &largest)))
            return {};
        size = static_cast<ULONG>(largest);
    }
    if (size > 0 && (v.compressiontype == 1 || KSIsVcIDStoredAligned(v.compressiontype)))
        size += 8191 - ((size - 1) % 8192);
    wchar_t text[256] = {};
    if (FAILED(KQHWGetVUSKOwnerFromVideoEssence(configuration, static_cast<LONG>(size), 0, 0,
                                                static_cast<LONG>(v.fielddominance), GUID_NULL, 256, text)))
        return {};
    return text;
}

// Fills `count` records from a java.util.Iterator of data sources.
HRESULT DataSourcesOfIterator(JNIEnv* env, jobject iterator, jint count, QualityMap& qualities,
                              tagVUSKDataSourceArray* out)
{
    *out = {};
    if (count < 0)
        return E_UNEXPECTED;
    if (count == 0)
        return S_OK;
    auto* records = static_cast<tagVUSKDataSource*>(CoTaskMemAlloc(sizeof(tagVUSKDataSource) * count));
    if (!records)
        return E_OUTOFMEMORY;
    std::memset(static_cast<void*>(records), 0, sizeof(tagVUSKDataSource) * count);
    uint32_t built = 0;
    HRESULT hr = S_OK;
    try {
        while (built < static_cast<uint32_t>(count) && CallBool(env, iterator, "hasNext")) {
            xmog::java_object source(CallObject(env, iterator, "next", "()Ljava/lang/Object;"));
            if (FAILED(hr = DataSourceOfClient(env, source.get(), qualities, &records[built])))
                break;
            ++built;
        }
    } catch (...) {
        VUSKReleaseDataSources(records, built);
        throw;
    }
    if (SUCCEEDED(hr) && built != static_cast<uint32_t>(count))
        hr = E_UNEXPECTED; // fewer than the client counted
    if (FAILED(hr)) {
        VUSKReleaseDataSources(records, built);
        return hr;
    }
    out->count = built;
    out->pdsrcs = records;
    return S_OK;
}

HRESULT DataSourcesOf(JNIEnv* env, jobject holder, QualityMap& qualities, tagVUSKDataSourceArray* out)
{
    const jint count = CallInt(env, holder, "getDataSourceCount");
    xmog::java_object iterator(CallObject(env, holder, "getDataSources", "()Ljava/util/Iterator;"));
    if (iterator.is_null())
        return E_POINTER;
    return DataSourcesOfIterator(env, iterator.get(), count, qualities, out);
}

} // namespace

xmog::java_object ClientCriteria(JNIEnv* env, const tagVUSKLookupCriteria& criteria, QualityMap& qualities)
{
    xmog::java_object made = NewObject(env, "com/vorn/vusk/VUSKLookupCriteria", "(DDII)V", criteria.start,
                                       criteria.stop, static_cast<jint>(criteria.flags),
                                       static_cast<jint>(criteria.depth));
    xmog::java_object clientId;
    if (criteria.qid != GUID_NULL && SUCCEEDED(qualities.ClientIdOf(criteria.qid, &clientId)))
        client::CallVoid(env, made.get(), "setQualityId", "(Lcom/vorn/vusk/VUSKQID;)V", clientId.get());
    return made;
}

HRESULT DataSourceOfClient(JNIEnv* env, jobject source, QualityMap& qualities, tagVUSKDataSource* out)
{
    if (!source || !out)
        return E_POINTER;
    *out = {};
    xmog::java_object qualityId(CallObject(env, source, "getQualityId", "()Lcom/vorn/vusk/VUSKQID;"));
    QualityRecord record;
    if (const HRESULT hr = qualities.Find(env, qualityId.get(), &record); FAILED(hr))
        return hr;
    xmog::java_object name(CallObject(env, source, "getName", "()Ljava/lang/String;"));
    xmog::java_object optimizations(
        CallObject(env, source, "getMediaClipOptimizations", "()Lcom/vorn/vusk/VUSKMediaClipOptimizations;"));
    xmog::java_object umid(CallObject(env, source, "getUMID", "()Lcom/vorn/vusk/UMID;"));
    xmog::java_object owner(CallObject(env, source, "getOwner", "()Ljava/lang/String;"));
    const jint flags = CallInt(env, source, "getFlags");

    tagVUSKDataSource made{};
    made.offset = CallLong(env, source, "getOffset");
    made.start = CallLong(env, source, "getStart");
    made.duration = CallLong(env, source, "getDuration");
    made.clipsize = CallLong(env, source, "getClipSize");
    const uint64_t created = kFiletimeOf1970 + static_cast<uint64_t>(CallLong(env, source, "getCreateTime")) * 10000;
    made.createtime.dwLowDateTime = static_cast<DWORD>(created);
    made.createtime.dwHighDateTime = static_cast<DWORD>(created >> 32);
    if (!optimizations.is_null())
        made.mediastart = static_cast<uint32_t>(CallInt(env, optimizations.get(), "getStart"));
    if (!umid.is_null()) {
        xmog::java_object number(CallObject(env, umid.get(), "getMaterialNumber", "()Lcom/vorn/vusk/Integer128;"));
        if (!number.is_null())
            made.id = GuidFromUuidBits(CallLong(env, number.get(), "getMostSignificantBits"),
                                       CallLong(env, number.get(), "getLeastSignificantBits"));
    }
    uint32_t planes = static_cast<uint32_t>(flags) & kPlanesKept;
    if (record.alphaFlag)
        planes |= kPlanesAlpha;
    if ((flags & kClientDominance2Flag) || record.fieldDominance == 2)
        planes |= kPlanesDominance2;
    else if (record.fieldDominance == 1)
        planes |= kPlanesDominance1;
    made.planes = planes;
    // Sound has no second stored form: its data sources keep naming the one there is.
    made.qid = (flags & kClientDominance2Flag) && record.qidDominance2 != GUID_NULL ? record.qidDominance2 : record.qid;

    std::wstring ownerText = client::WideOf(env, owner.get());
    if (owner.is_null() && CallInt(env, source, "getMediaType") == KQ_MT_IMAGE)
        ownerText = OwnerOfVideo(made.qid);
    made.clipname = BstrOf(ClipNameOfDataSource(client::WideOf(env, name.get())));
    made.owner = ownerText.empty() ? nullptr : BstrOf(ownerText);
    if (!made.clipname || (!ownerText.empty() && !made.owner)) {
        VUSKReleaseDataSource(made);
        return E_OUTOFMEMORY;
    }
    *out = made;
    return S_OK;
}

HRESULT LookupResultOfClient(JNIEnv* env, jobject result, QualityMap& qualities, tagVUSKLookupResult* out)
{
    if (!result || !out)
        return E_POINTER;
    *out = {};
    return DataSourcesOf(env, result, qualities, &out->adsrc);
}

HRESULT ChannelEventOfClient(JNIEnv* env, jobject event, QualityMap& qualities, tagVUSKChannelEvent* out)
{
    if (!event || !out)
        return E_POINTER;
    *out = {};
    tagVUSKChannelEvent made{};
    const jint type = CallInt(env, event, "getType");
    if (type < 0 || type > static_cast<jint>(VUSKChannelEventTypeReset))
        return E_INVALIDARG;
    made.type = static_cast<tagVUSKChannelEventType>(type);
    xmog::java_object channel(CallObject(env, event, "getChannel", "()Lcom/vorn/vusk/VUSKChannel;"));
    HRESULT hr = ChannelOfClient(env, channel.get(), &made.channel);
    if (FAILED(hr))
        return hr;

    // The qualities first, so data sources of a quality met here for the first time convert.
    const jint qualityCount = CallInt(env, event, "getQualityCount");
    if (qualityCount < 0)
        return E_UNEXPECTED;
    if (qualityCount > 0) {
        made.aqual.pquals =
            static_cast<tagVUSKQualityDescriptor*>(CoTaskMemAlloc(sizeof(tagVUSKQualityDescriptor) * qualityCount));
        if (!made.aqual.pquals)
            return E_OUTOFMEMORY;
        std::memset(static_cast<void*>(made.aqual.pquals), 0, sizeof(tagVUSKQualityDescriptor) * qualityCount);
    }
    try {
        xmog::java_object iterator(CallObject(env, event, "getQualities", "()Ljava/util/Iterator;"));
        while (SUCCEEDED(hr) && made.aqual.count < static_cast<uint32_t>(qualityCount) && !iterator.is_null() &&
               CallBool(env, iterator.get(), "hasNext")) {
            xmog::java_object quality(CallObject(env, iterator.get(), "next", "()Ljava/lang/Object;"));
            xmog::java_object id(CallObject(env, quality.get(), "getQualityId", "()Lcom/vorn/vusk/VUSKQID;"));
            QualityRecord record;
            if (FAILED(qualities.Find(env, id.get(), &record))) {
                if (FAILED(hr = qualities.ConvertQuality(env, quality.get())))
                    break;
                qualities.Find(env, id.get(), &record);
            }
            const KQMediaType kind = CallInt(env, quality.get(), "getMediaType") == kClientVideo ? KQ_MT_IMAGE
                                                                                                 : KQ_MT_AUDIO;
            if (FAILED(hr = VUSKGetQualityDescriptor(kind, record.qid, &made.aqual.pquals[made.aqual.count])))
                break;
            ++made.aqual.count;
        }
        if (SUCCEEDED(hr) && made.aqual.count != static_cast<uint32_t>(qualityCount))
            hr = E_UNEXPECTED;
        if (SUCCEEDED(hr))
            hr = DataSourcesOf(env, event, qualities, &made.adsrc);
    } catch (...) {
        VUSKReleaseChannelEvent(made);
        throw;
    }
    if (FAILED(hr)) {
        VUSKReleaseChannelEvent(made);
        return hr;
    }
    *out = made;
    return S_OK;
}
} // namespace vusk
