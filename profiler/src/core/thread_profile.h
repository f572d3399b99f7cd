// One thread's profile: a record per distinct call path and the stack of the
// nodes open right now. A node is identified by the address of its name (or
// of its pooled copy) and by the sum of its ancestors' identities, so the
// open step compares integers only.
#pragma once

#include "host.h"
#include "name_pool.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pombrey {

class CProfiler;

struct NodeKey {
    std::uint32_t depth = 0;
    std::uintptr_t pathCode = 0;
    std::uintptr_t nameId = 0;

    bool operator<(const NodeKey& other) const
    {
        if (depth != other.depth)
            return depth < other.depth;
        if (nameId != other.nameId)
            return nameId < other.nameId;
        return pathCode < other.pathCode;
    }
};

struct CNodeRecord {
    explicit CNodeRecord(CNamePool* pool) : pooled(pool) {}

    std::uint32_t depth = 0;
    std::uintptr_t nameId = 0;
    const char* narrowName = nullptr; // the caller's, kept valid until the next reset
    const wchar_t* text = nullptr;    // the caller's or the pooled copy
    CPooledName pooled;
    std::uint32_t sequence = 0; // 0: never filled
    Ticks start = 0;
    Ticks accumulated = 0;
    std::uint32_t count = 0;
    double seconds = 0.0; // 0: not computed yet
    Ticks lookupOverhead = 0;
    std::uintptr_t pathCode = 0; // filled in report rows
};

class CThreadProfile {
public:
    static constexpr const char* kRootName = "PROFILER: ALL";

    // Opens the root "PROFILER: ALL" at once.
    CThreadProfile(CProfiler& owner, std::uint32_t threadId);
    CThreadProfile(const CThreadProfile&) = delete;
    CThreadProfile& operator=(const CThreadProfile&) = delete;

    void OpenNode(const char* name, const wchar_t* text, bool copyName);
    // Stops and pops the innermost open node; nothing when none is open.
    void CloseTopNode();
    void StopTiming(CNodeRecord& record);
    double SecondsOf(CNodeRecord& record) const;

    // Computes the biases from this profile's calibration entries and erases them.
    void Calibrate(std::uint32_t count);

    // The rows of the call tree in tree order.
    std::vector<CNodeRecord> BuildRows() const;
    // Closes every open node and, with at least two rows, hands the report
    // (and the CSV rows when asked) to the host.
    void WriteReport();
    // Empties the stack (no timing stopped) and the results.
    void ResetProfile();

    std::uint32_t ThreadId() const { return m_threadId; }
    std::size_t OpenCount() const { return m_stack.size(); }
    std::uint32_t BlockCount() const { return m_blockCount; }
    bool RenderingMark() const { return m_renderingMark; }
    void SetRenderingMark(bool mark) { m_renderingMark = mark; }
    const std::map<NodeKey, CNodeRecord>& Results() const { return m_results; }

private:
    using ResultMap = std::map<NodeKey, CNodeRecord>;

    std::string ComposeReport(std::vector<CNodeRecord>& rows, std::size_t notClosed, std::string* csv);

    CProfiler& m_owner;
    std::uint32_t m_threadId;
    std::int64_t m_startTime;
    ResultMap m_results;
    std::uint32_t m_blockCount = 0;
    bool m_renderingMark = false;
    std::vector<ResultMap::iterator> m_stack;
};

} // namespace pombrey
