// A media source that knows its identifier, label and channels, and at most
// one quality factor (a source model's quality object the test holds).
#pragma once

#include <ovt/enumerators.h>
#include <ovt/media_source.h>
#include <ovt/quality_factor.h>
#include <ovt/tc_data_sources.h>

#include <tovaline_testing/com_doubles.h>

#include <cstring>
#include <map>
#include <vector>

namespace vusk_test {

// A test sets the public fields directly, since the interface's own setters answer E_NOTIMPL.
// Objects reached through raw pointers here must outlive both this source and the enumerators it
// hands out.
class MediaSourceDouble : public tovaline_test::OwnedDouble<IOvtTCMediaSource> {
public:
    // Holds its own copy of the channels, so changing the source's list later does not disturb an
    // enumeration under way. It runs once: Reset and Clone are not implemented, and a fresh pass
    // needs another EnumChannels call.
    class List final : public tovaline_test::OwnedDouble<IOvtEnumChannels> {
    public:
        explicit List(std::vector<OVT_CHANNEL> channels) : m_channels(std::move(channels)) {}
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        // Hands out up to `count` items from where the last call stopped. With three channels and
        // a count of 2, the first call gives two and S_OK, the second gives one and S_FALSE, and
        // the third gives none and S_FALSE.
        STDMETHODIMP Next(ULONG count, OVT_CHANNEL* items, ULONG* fetched) override
        {
            ULONG n = 0;
            while (n < count && m_at < m_channels.size())
                items[n++] = m_channels[m_at++];
            // The count is optional here; without it a caller can tell a short batch only by
            // S_FALSE.
            if (fetched)
                *fetched = n;
            // A batch that takes exactly the last items still returns S_OK; the end shows on the
            // next call. A request for zero items is also S_OK.
            return n == count ? S_OK : S_FALSE;
        }
        STDMETHODIMP Skip(ULONG) override { return E_NOTIMPL; }
        STDMETHODIMP Reset() override { return E_NOTIMPL; }
        STDMETHODIMP Clone(IOvtEnumChannels**) override { return E_NOTIMPL; }

    private:
        std::vector<OVT_CHANNEL> m_channels;
        size_t m_at = 0;
    };

    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP GetID(GUID* out) override
    {
        *out = id;
        return S_OK;
    }
    // Copies a fixed 16 bytes, so the caller's buffer must hold at least that many.
    STDMETHODIMP GetSourceLabel(BYTE* out) override
    {
        std::memcpy(out, label, 16);
        return S_OK;
    }
    // An empty channel list still yields an enumerator and S_OK; the caller learns of it from the
    // first Next.
    STDMETHODIMP EnumChannels(IOvtEnumChannels** out) override
    {
        *out = new List(channels);
        return S_OK;
    }
    STDMETHODIMP SetMoniker(IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IKqNotifySink*, const wchar_t*, const OVT_MEDIACHANGE*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(IKqNotifySink*, const wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP AddQualityFactor(IOvtQualityFactor*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveQualityFactor(IOvtQualityFactor*) override { return E_NOTIMPL; }
    // The output is cleared first, so a refused identifier leaves a null pointer. Asking the
    // object itself for the interface gives the caller a reference of its own while the test keeps
    // its own.
    STDMETHODIMP GetQualityFactor(GUID id, IOvtQualityFactor** out) override
    {
        *out = nullptr;
        // Both fields count: the object must be set and the identifier must equal `qualityId`.
        if (!quality || id != qualityId)
            return E_INVALIDARG;
        return quality->QueryInterface(IID_IOvtQualityFactor, reinterpret_cast<void**>(out));
    }
    STDMETHODIMP FindQualityFactor(GUID*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumQualityFactors(IOvtEnumIDispatch**) override { return E_NOTIMPL; }
    // The quality factors a test gives, in order.
    class Factors final : public tovaline_test::OwnedDouble<IOvtEnumIDispatch> {
    public:
        explicit Factors(std::vector<IDispatch*> items) : m_items(std::move(items)) {}
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        // Follows the same batching as the channel list, but its items are interface pointers, so
        // each one handed out carries a reference for the caller to release.
        STDMETHODIMP Next(ULONG count, IDispatch** items, ULONG* fetched) override
        {
            ULONG n = 0;
            while (n < count && m_at < m_items.size()) {
                items[n] = m_items[m_at++];
                // The enumerator holds no references itself, so one is added here at hand-out. The
                // increment sits in this statement because the slot just filled is read again for
                // the AddRef.
                items[n++]->AddRef();
            }
            if (fetched)
                *fetched = n;
            return n == count ? S_OK : S_FALSE;
        }
        STDMETHODIMP Skip(ULONG) override { return E_NOTIMPL; }
        STDMETHODIMP Reset() override { return E_NOTIMPL; }
        STDMETHODIMP Clone(IOvtEnumIDispatch**) override { return E_NOTIMPL; }

    private:
        std::vector<IDispatch*> m_items;
        size_t m_at = 0;
    };
    // No data sources of any quality.
    class NoSources final : public tovaline_test::OwnedDouble<IOvtEnumTCDataSources> {
    public:
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        // Even a request for zero items answers S_FALSE, unlike the two list enumerators above.
        STDMETHODIMP Next(ULONG, OVT_TCDATASOURCE*, ULONG* fetched) override
        {
            if (fetched)
                *fetched = 0;
            return S_FALSE;
        }
        STDMETHODIMP Skip(ULONG) override { return S_FALSE; }
        STDMETHODIMP Reset() override { return S_OK; }
        STDMETHODIMP Clone(IOvtEnumTCDataSources**) override { return E_NOTIMPL; }
    };

    // The channel, the range and the flags are ignored, so every query sees the same factors.
    STDMETHODIMP EnumChannelQualityFactors(const OVT_CHANNEL*, double, double, ULONG, IOvtEnumIDispatch** out) override
    {
        *out = nullptr;
        // `factorsAnswer` counts only while the list is empty. Its default has the top bit clear,
        // so SUCCEEDED accepts it although the output is null; callers have to check the pointer
        // or the exact code.
        if (factors.empty())
            return factorsAnswer;
        *out = new Factors(factors);
        return S_OK;
    }
    STDMETHODIMP AddDataSource(OVT_TCDATASOURCE*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveDataSource(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP ReplaceDataSource(OVT_TCDATASOURCE*) override { return E_NOTIMPL; }
    // An unknown identifier fails before the output is touched; for a known one the result is that
    // of the copy.
    STDMETHODIMP GetDataSource(ULONG id, OVT_TCDATASOURCE* out) override
    {
        const auto found = dataSources.find(id);
        if (found == dataSources.end())
            return E_INVALIDARG;
        return OvtCopyDataSource(out, found->second);
    }
    STDMETHODIMP DeleteDataSource(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP EnumDataSourceIDs(const OVT_CHANNEL*, double, double, GUID, ULONG, IOvtEnumDWORD**) override
    {
        return E_NOTIMPL;
    }
    // Always succeeds with an empty enumerator, even when `dataSources` has entries; those are
    // reached only by identifier through GetDataSource.
    STDMETHODIMP EnumDataSources(const OVT_CHANNEL*, double, double, GUID, IOvtEnumTCDataSources** out) override
    {
        *out = new NoSources;
        return S_OK;
    }
    STDMETHODIMP CopyMediaRegions(IOvtTCMediaSource*, const tagKQProjectLinkStruct*, const OVT_CHANNELREGION*, ULONG,
                                  IDispatch*, IDispatch*, ULONG) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP CopyMedia(IOvtTCMediaSource*, const tagKQProjectLinkStruct*, void*, const OVT_CHANNEL*, double, double,
                           IDispatch*, ULONG) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetChannelRate(const OVT_CHANNEL*, GUID, double*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFileIDs(IOvtEnumDWORD**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFileInfo(ULONG, const wchar_t*, OVT_TCDATASOURCE_FILEINFO**) override { return E_NOTIMPL; }
    STDMETHODIMP GetFileInfo(ULONG, OVT_TCDATASOURCE_FILEINFO**) override { return E_NOTIMPL; }
    STDMETHODIMP SetID(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSourceLabel(const BYTE*) override { return E_NOTIMPL; }

    GUID id{};
    BYTE label[16] = {};
    std::vector<OVT_CHANNEL> channels;
    // Held by the test without a reference taken here, and typed as IUnknown because
    // GetQualityFactor queries it for the interface it needs.
    IUnknown* quality = nullptr;
    GUID qualityId{};
    std::map<ULONG, OVT_TCDATASOURCE*> dataSources; // held by the test, handed out as copies
    // No quality factors on the channel, unless a test gives some.
    HRESULT factorsAnswer = 0x002B0205;
    std::vector<IDispatch*> factors; // held by the test
};

} // namespace vusk_test
