// One quality's data sources of a channel laid out as a single time line:
// pieces sorted by start, no two overlapping, a later data source hiding what
// it overlaps of earlier ones. The quality data-source caches build on it.
#pragma once

#include <vusk/records.h>

#include <kestral/collections/array.h>

class CVUSKChannelFlattener {
public:
    CVUSKChannelFlattener(const tagVUSKChannel& channel, const GUID& qid, const tagVUSKDataSourceArray& sources,
                          bool keepOccluded);
    CVUSKChannelFlattener(const CVUSKChannelFlattener& other);
    CVUSKChannelFlattener& operator=(const CVUSKChannelFlattener& other);
    ~CVUSKChannelFlattener();

    int GetSize() const { return m_flattened.GetSize(); }
    const tagVUSKDataSource& GetAt(int index) const { return m_flattened.GetAt(index); }
    const CKQArray<tagVUSKDataSource>& GetOcculdedDataSources() const { return m_occluded; }
    bool IsStaticChannel() const { return m_static; }

    // Fills every gap of [start, stop) with an empty piece of this quality.
    // S_FALSE, and nothing changes, for a static channel.
    HRESULT FillHolesBetween(int64_t start, int64_t stop);

private:
    int FindDataSource(const tagVUSKDataSource& source) const;
    void InsertNewDataSource(const tagVUSKDataSource& source);
    void CopyFrom(const CVUSKChannelFlattener& other);
    void ReleaseAll();

    GUID m_qid{};
    CKQArray<tagVUSKDataSource> m_flattened;
    CKQArray<tagVUSKDataSource> m_occluded;
    bool m_static = false;
    bool m_keepOccluded = false;
};
