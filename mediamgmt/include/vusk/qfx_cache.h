// The qualities of one channel and the choice among them for a media-graph
// request: the best usable quality at a time, the data source and position
// it answers with, and for how long that answer holds.
#pragma once

#include <vusk/qf_cache.h>

#include <corbel/coord_converter.h>
#include <corbel/media_node.h>

#include <memory>
#include <mutex>
#include <vector>

// A request of the second image type is served loosely: media marked unavailable is taken.
inline constexpr const GUID& QF_REQUEST_LOOSE = KQGRAPHREQUEST_IMAGE2;

// How long an answer holds when there is no quality, or no data source.
constexpr double QF_NO_QUALITY_VALIDITY = 172800;
constexpr double QF_NO_DATA_VALIDITY = 259200;

class CQfxDataSourceCache {
public:
    CQfxDataSourceCache() = default;
    CQfxDataSourceCache(const CQfxDataSourceCache&) = delete;
    CQfxDataSourceCache& operator=(const CQfxDataSourceCache&) = delete;
    virtual ~CQfxDataSourceCache() = default;

    // The qualities, in the order they are searched.
    void AddQuality(std::unique_ptr<CQfDataSourceCache> quality);
    int GetQualityCount() const { return static_cast<int>(m_qualities.size()); }

    HRESULT MatchRequestToData(tagKQGRAPHPARAM* request, double time, QFDATASOURCEINFO* out, double& position,
                               double& validFor, GUID* qualityId);
    HRESULT GetNextDataTransition(double time, double& next, bool& last);

protected:
    HRESULT FindQfCacheAndDataLocation(tagKQGRAPHPARAM* request, int& index, CQfDataSourceCache*& quality,
                                       CDataSourceInfo*& info, double& position, double& remaining, double time);

    std::recursive_mutex m_lock;
    std::vector<std::unique_ptr<CQfDataSourceCache>> m_qualities;
};
