// Per channel, the union of the time ranges in which the channel is used: the
// regions of a source's channels that consumers use, or the regions of media
// to be copied. And the consumer search's container of one such map per
// source, released with OvtReleaseMap.
#pragma once

#include <ovt/channels.h>
#include <ovt/name_keys.h>

#include <kestral/collections/array.h>
#include <kestral/collections/map.h>
#include <kestral/time_region.h>

// One used range of a channel. The channel maps read start, stop and channel.
struct COvtConsumerInfo {
    double start = 0.0; // seconds
    double stop = 0.0;  // seconds
    OVT_CHANNEL channel{};
    GUID consumer = GUID_NULL;
    DWORD reserved = 0;
};
using COvtConsumerInfoSet = CKQArray<COvtConsumerInfo>;

// Owns its regions: a copy has its own.
class COvtMapChannelToTimeRgn
    : public CKQMap<OVT_CHANNEL, const OVT_CHANNEL&, CKQTimeRegn*, CKQTimeRegn*, COvtChannelKeyTraits> {
public:
    COvtMapChannelToTimeRgn();
    COvtMapChannelToTimeRgn(const COvtMapChannelToTimeRgn& other);
    COvtMapChannelToTimeRgn& operator=(const COvtMapChannelToTimeRgn& other);
    virtual ~COvtMapChannelToTimeRgn();

    // The channel's region, made empty and entered when the channel has none;
    // the map keeps it. E_OUTOFMEMORY when it cannot be made.
    HRESULT GetTimeRegn(const OVT_CHANNEL& channel, CKQTimeRegn*& region);
    // Adds start - handles to stop + handles to the channel's region, merging
    // overlapping spans.
    HRESULT AddConsumerInfo(const COvtConsumerInfo& info, double handles);
    // Each element in order, stopping at the first failure.
    HRESULT AddConsumerInfoSet(const COvtConsumerInfoSet& set, double handles);
    // A new array (the caller's) with one element per span of each channel's
    // region; E_OUTOFMEMORY or E_FAIL with a null output.
    HRESULT GetConsumerInfoSet(COvtConsumerInfoSet*& set) const;

private:
    void DeleteRegions();
    HRESULT CopyRegions(const COvtMapChannelToTimeRgn& other);
};

// A source's name to its channel map, which the container owns.
class CMapSourceToConsumerRgns : public CKQMap<CKQROString, const wchar_t*, COvtMapChannelToTimeRgn*,
                                               COvtMapChannelToTimeRgn*, COvtNameKeyTraits> {
public:
    CMapSourceToConsumerRgns();
    CMapSourceToConsumerRgns(const CMapSourceToConsumerRgns&) = delete;
    CMapSourceToConsumerRgns& operator=(const CMapSourceToConsumerRgns&) = delete;
    virtual ~CMapSourceToConsumerRgns();
};

// Empties the container, deleting every channel map; the container stays the
// caller's. E_POINTER for null.
HRESULT OvtReleaseMap(CMapSourceToConsumerRgns* container);
