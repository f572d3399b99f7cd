// See clip_info_media.h.
#include "clip_info_media.h"

#include <vusk/channels.h>
#include <vusk/clip_info.h>
#include <vusk/quality.h>
#include <vusk/records.h>

#include <corbel/generic_objects.h>
#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

namespace clip_info_media {

namespace {

// {6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}
const GUID kQualityClass = {0x6A1B2C3D, 0x4E5F, 0x4A6B, {0x8C, 0x7D, 0x9E, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D}};

// std::map needs a strict order for its keys, so the ids are compared by their raw bytes. The
// order itself means nothing; it only has to be consistent and tell different ids apart.
struct GUIDOrder {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

// Names a descriptor by its type and rate and keeps it.
class CQualities final
    : public tovaline_test::GenericObjectDouble<IVUSKQualityManager, IID_IVUSKQualityManager> {
public:
    // The id is built from nothing but the type and the rate cast to 16 bits. A second descriptor
    // with the same two replaces the first under the same id, while the count still goes up by one
    // per call.
    STDMETHODIMP StoreQualityDescriptor(const tagVUSKQualityDescriptor* quality, GUID* qid) override
    {
        std::lock_guard guard(m_lock);
        ++stored;
        *qid = {static_cast<uint32_t>(quality->type), 0x51, static_cast<uint16_t>(VUSKGetQualitySampleRate(*quality)),
                {1, 2, 3, 4, 5, 6, 7, 8}};
        m_known[*qid] = *quality;
        return S_OK;
    }
    // An id that was never stored gives E_INVALIDARG and leaves the caller's descriptor as it was.
    STDMETHODIMP GetQualityDescriptor(KQMediaType, GUID qid, tagVUSKQualityDescriptor* quality) override
    {
        std::lock_guard guard(m_lock);
        const auto found = m_known.find(qid);
        if (found == m_known.end())
            return E_INVALIDARG;
        *quality = found->second;
        return S_OK;
    }
    STDMETHODIMP AreCompatible(GUID, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP IsBetterThan(GUID, GUID) override { return E_NOTIMPL; }

    // Atomic because StoredQualities reads it without taking m_lock.
    std::atomic<int> stored{0};

private:
    std::mutex m_lock;
    std::map<GUID, tagVUSKQualityDescriptor, GUIDOrder> m_known;
};

CQualities* g_installed = nullptr;

} // namespace

void InstallQualityManager()
{
    // Pictures and sound are registered with the same class, so the one object installed below
    // stands for both.
    ASSERT_EQ(VUSKRegisterQualityManager(KQ_MT_IMAGE, kQualityClass, L"test", L"1"), S_OK);
    ASSERT_EQ(VUSKRegisterQualityManager(KQ_MT_AUDIO, kQualityClass, L"test", L"1"), S_OK);
    auto* qualities = new CQualities;
    ASSERT_EQ(KQSetGenericObject(kQualityClass, FALSE, static_cast<IKQGeneric*>(qualities)), S_OK);
    g_installed = qualities; // the test's reference, kept until ReleaseQualityManager
}

// Clearing the pointer makes a second call do nothing and takes StoredQualities back to 0.
void ReleaseQualityManager()
{
    if (g_installed)
        g_installed->Release();
    g_installed = nullptr;
}

int StoredQualities()
{
    return g_installed ? g_installed->stored.load() : 0;
}

// A failed read leaves `out` empty: it is cleared before the call, and records are added only
// after success.
HRESULT ReadClipInfo(const std::vector<uint8_t>& blob, std::vector<Record>& out)
{
    out.clear();
    tagKQHwStorageFormat format{};
    ULONG planes = 0;
    tagVUSKQualityDescriptor quality{};
    tagVUSKClipInfo* infos = nullptr;
    ULONG count = 0;
    GUID lut{};
    const HRESULT hr = VUSKGetClipInfo(KQ_MT_IMAGE, &format, blob.data(), static_cast<ULONG>(blob.size()), &planes,
                                       &quality, &infos, &count, &lut);
    if (FAILED(hr))
        return hr;
    for (ULONG i = 0; i < count; ++i) {
        Record record;
        record.offset = infos[i].offset;
        record.duration = infos[i].duration;
        record.start = infos[i].start;
        record.sourceId = infos[i].sourceid;
        record.dataSourceId = infos[i].dsrcid;
        // A std::wstring cannot be built from a null pointer, so a record without a channel name
        // gets an empty string.
        record.channel = infos[i].channelname ? infos[i].channelname : L"";
        record.label.assign(infos[i].umidlabel, infos[i].umidlabel + 16);
        out.push_back(record);
    }
    // Must follow the loop, which copies the name and the 16 label elements out of infos into each
    // Record.
    VUSKReleaseClipInfos(infos, count);
    return hr;
}

} // namespace clip_info_media
