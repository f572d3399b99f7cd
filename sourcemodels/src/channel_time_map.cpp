/*
 * Collects the time that consumers need on each channel and turns it back into a flat list.
 * Consumer entries are widened by the handles and merged into their channel's region, which
 * GetTimeRegn creates on first use; GetConsumerInfoSet later writes one entry for each span. Both
 * map classes own their values through plain pointers, so the values must be deleted before the
 * entries are removed.
 */
#include <ovt/channel_time_map.h>

#include <new>

namespace {

constexpr UINT kMapBuckets = 17;
constexpr int kMapBlockSize = 10;

} // namespace

COvtMapChannelToTimeRgn::COvtMapChannelToTimeRgn() : CKQMap(kMapBlockSize)
{
    InitHashTable(kMapBuckets, false);
}

// Delegating to the default constructor sets up the hash table before the first region is copied
// in.
COvtMapChannelToTimeRgn::COvtMapChannelToTimeRgn(const COvtMapChannelToTimeRgn& other) : COvtMapChannelToTimeRgn()
{
    CopyRegions(other);
}

COvtMapChannelToTimeRgn& COvtMapChannelToTimeRgn::operator=(const COvtMapChannelToTimeRgn& other)
{
    // Self-assignment must be caught, since the regions would be deleted before they could be
    // copied.
    if (this != &other) {
        DeleteRegions();
        CopyRegions(other);
    }
    return *this;
}

COvtMapChannelToTimeRgn::~COvtMapChannelToTimeRgn()
{
    DeleteRegions();
}

void COvtMapChannelToTimeRgn::DeleteRegions()
{
    // GetNextValue moves the position on before the region is deleted. Until RemoveAll runs, the
    // entries still hold the old pointers, so nothing may look them up in between.
    for (KQPOSITION position = GetStartPosition(); position;)
        delete GetNextValue(position);
    RemoveAll();
}

HRESULT COvtMapChannelToTimeRgn::CopyRegions(const COvtMapChannelToTimeRgn& other)
{
    for (KQPOSITION position = other.GetStartPosition(); position;) {
        OVT_CHANNEL channel{};
        CKQTimeRegn* source = nullptr;
        other.GetNextAssoc(position, channel, source);
        if (!source)
            continue;
        CKQTimeRegn* region = nullptr;
        // Creates this map's own region for the channel, so the two maps share no pointer and each
        // can delete its values. Channels with a null region are left out of the copy.
        const HRESULT hr = GetTimeRegn(channel, region);
        if (FAILED(hr))
            return hr;
        *region = *source;
    }
    return S_OK;
}

HRESULT COvtMapChannelToTimeRgn::GetTimeRegn(const OVT_CHANNEL& channel, CKQTimeRegn*& region)
{
    region = nullptr;
    // An entry holding a null pointer counts as missing and gets a new region. The region returned
    // stays owned by the map.
    if (Lookup(channel, region) && region)
        return S_OK;
    CKQTimeRegn* made = new (std::nothrow) CKQTimeRegn();
    if (!made)
        return E_OUTOFMEMORY;
    try {
        (*this)[channel] = made;
    } catch (const std::bad_alloc&) {
        // The insertion may throw before the map holds the pointer, and the region would then have
        // no owner.
        delete made;
        return E_OUTOFMEMORY;
    }
    region = made;
    return S_OK;
}

// Adds the widened span to what the channel already has: start 10, stop 12 and handles of 0.5 add
// 9.5 to 12.5.
HRESULT COvtMapChannelToTimeRgn::AddConsumerInfo(const COvtConsumerInfo& info, double handles)
{
    CKQTimeRegn* region = nullptr;
    const HRESULT hr = GetTimeRegn(info.channel, region);
    if (FAILED(hr))
        return hr;
    *region |= CKQTimeSpan(info.start - handles, info.stop + handles);
    return hr;
}

// Stops at the first failure, and the entries merged before it stay in the map. An empty set gives
// S_OK.
HRESULT COvtMapChannelToTimeRgn::AddConsumerInfoSet(const COvtConsumerInfoSet& set, double handles)
{
    HRESULT hr = S_OK;
    for (int i = 0; i < set.GetSize(); ++i) {
        hr = AddConsumerInfo(set[i], handles);
        if (FAILED(hr))
            break;
    }
    return hr;
}

// On success the caller owns the new set; on failure it is deleted and the pointer nulled. An
// empty map gives an empty set, not an error.
HRESULT COvtMapChannelToTimeRgn::GetConsumerInfoSet(COvtConsumerInfoSet*& set) const
{
    set = new (std::nothrow) COvtConsumerInfoSet();
    if (!set)
        return E_OUTOFMEMORY;
    for (KQPOSITION position = GetStartPosition(); position;) {
        OVT_CHANNEL channel{};
        CKQTimeRegn* region = nullptr;
        GetNextAssoc(position, channel, region);
        // A null region is an error here, unlike in CopyRegions, which skips it.
        if (!region) {
            delete set;
            set = nullptr;
            return E_FAIL;
        }
        for (int i = 0; i < region->GetNumSpans(); ++i) {
            const CKQTimeSpan& span = region->TimeSpanAt(i);
            COvtConsumerInfo info;
            info.start = span.GetStart().GetSeconds();
            info.stop = span.GetStop().GetSeconds();
            info.channel = channel;
            if (!set->Add(info)) {
                delete set;
                set = nullptr;
                return E_OUTOFMEMORY;
            }
        }
    }
    return S_OK;
}

CMapSourceToConsumerRgns::CMapSourceToConsumerRgns() : CKQMap(kMapBlockSize)
{
    InitHashTable(kMapBuckets, false);
}

CMapSourceToConsumerRgns::~CMapSourceToConsumerRgns()
{
    OvtReleaseMap(this);
}

// Also serves as the destructor's clean-up. It leaves the map empty, so calling it earlier is
// harmless and the map can be filled again.
HRESULT OvtReleaseMap(CMapSourceToConsumerRgns* container)
{
    if (!container)
        return E_POINTER;
    for (KQPOSITION position = container->GetStartPosition(); position;)
        delete container->GetNextValue(position);
    container->RemoveAll();
    return S_OK;
}
