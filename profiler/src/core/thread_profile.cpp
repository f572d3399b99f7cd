/*
 * Times nested nodes on one thread and folds repeated calls on the same path into one record.
 * OpenNode finds or makes the record in m_results and pushes its map entry on m_stack;
 * CloseTopNode adds the elapsed ticks through StopTiming and pops the entry. Calibrate turns two
 * specially named records into the profiler's biases and removes them, and BuildRows copies the
 * records into tree order. Stack entries point into the map, so the stack must drop an entry
 * before the map does.
 */
#include "thread_profile.h"

#include "profiler.h"

#include <platform/text.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace pombrey {

namespace {

constexpr const char* kBiasName = "PROFILER: BIAS";
constexpr const char* kNothingnessName = "PROFILER: NOTHINGNESS";

} // namespace

CThreadProfile::CThreadProfile(CProfiler& owner, std::uint32_t threadId)
    : m_owner(owner), m_threadId(threadId), m_startTime(owner.Host().CalendarNow())
{
    OpenNode(kRootName, nullptr, false);
}

void CThreadProfile::OpenNode(const char* name, const wchar_t* text, bool copyName)
{
    CProfilerHost& host = m_owner.Host();
    const Ticks t0 = host.ReadCounter();

    CPooledName pooled(&m_owner.Pool());
    std::uintptr_t nameId = 0;
    const char* narrowName = nullptr;
    const wchar_t* shownText = nullptr;
    if (copyName) {
        // Equal texts share one pooled copy and with it one identity.
        if (name)
            pooled = name;
        else if (text)
            pooled = text;
        nameId = reinterpret_cast<std::uintptr_t>(pooled.Get());
        shownText = pooled.Get();
    } else {
        nameId = name ? reinterpret_cast<std::uintptr_t>(name) : reinterpret_cast<std::uintptr_t>(text);
        narrowName = name;
        shownText = text;
    }

    NodeKey key;
    // The depth is the stack size, so no two open nodes share a record and a recursive call can't
    // overwrite its caller's start.
    key.depth = static_cast<std::uint32_t>(m_stack.size());
    key.nameId = nameId;
    // The path is a plain sum, so the order of the ancestors is lost: C under A then B gets the
    // same key as C under B then A.
    key.pathCode = m_stack.empty() ? nameId : nameId + m_stack.back()->first.pathCode;
    auto entry = m_results.find(key);
    if (entry == m_results.end())
        entry = m_results.emplace(key, CNodeRecord(&m_owner.Pool())).first;

    const Ticks t1 = host.ReadCounter();
    ++m_blockCount;
    CNodeRecord& record = entry->second;
    if (record.sequence == 0) {
        record.depth = key.depth;
        record.sequence = m_blockCount;
        record.nameId = nameId;
        record.narrowName = narrowName;
        record.text = shownText;
        record.pooled = pooled;
    }
    record.lookupOverhead += t1 - t0;
    m_stack.push_back(entry);
    // Read last, so that pooling and lookup stay out of the node's own time; they go to
    // lookupOverhead.
    record.start = host.ReadCounter();
    ++record.count;
}

void CThreadProfile::CloseTopNode()
{
    if (m_stack.empty())
        return;
    StopTiming(m_stack.back()->second);
    m_stack.pop_back();
}

void CThreadProfile::StopTiming(CNodeRecord& record)
{
    const Ticks d = m_owner.Host().ReadCounter() - record.start;
    // The first call stores its time; each later one keeps the smaller and takes back OpenNode's
    // increment, so count stays 1.
    if (m_owner.KeepMin() && record.count > 1) {
        if (d < record.accumulated)
            record.accumulated = d;
        --record.count;
    } else {
        record.accumulated += d;
    }
}

double CThreadProfile::SecondsOf(CNodeRecord& record) const
{
    // A nonzero result is kept even if more ticks are added later, so call this once timing has
    // ended.
    if (record.seconds == 0.0)
        record.seconds = m_owner.TicksToSeconds(record.accumulated);
    return record.seconds;
}

void CThreadProfile::Calibrate(std::uint32_t count)
{
    // No defined bias comes from no repetitions: nothing changes.
    if (count == 0)
        return;
    auto bias = m_results.end();
    auto nothingness = m_results.end();
    for (auto it = m_results.begin(); it != m_results.end(); ++it) {
        if (bias != m_results.end() && nothingness != m_results.end())
            break;
        // Null for nodes opened with copyName, which are therefore not taken for calibration
        // nodes.
        const char* name = it->second.narrowName;
        if (!name)
            continue;
        if (std::strcmp(name, kBiasName) == 0)
            bias = it;
        else if (std::strcmp(name, kNothingnessName) == 0)
            nothingness = it;
    }
    const Ticks b = bias != m_results.end() ? bias->second.accumulated : 0;
    const Ticks n = nothingness != m_results.end() ? nothingness->second.accumulated : 0;
    const Ticks l = nothingness != m_results.end() ? nothingness->second.lookupOverhead : 0;
    // A calibration node still open leaves the stack with the entry it erases.
    for (ResultMap::iterator found : {bias, nothingness}) {
        if (found == m_results.end())
            continue;
        std::erase(m_stack, found);
        m_results.erase(found);
    }

    const auto repetitions = static_cast<Ticks>(count);
    // What the outer node spent beyond the inner nodes and their lookups, per repetition; integer
    // division drops the remainder.
    const Ticks outside = (b - n - l) / repetitions;
    CProfilerHost& host = m_owner.Host();
    Ticks q = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Ticks first = host.ReadCounter();
        q += host.ReadCounter() - first;
    }
    m_owner.SetBiases(outside, (n - q) / repetitions);
}

std::vector<CNodeRecord> CThreadProfile::BuildRows() const
{
    std::vector<CNodeRecord> rows;
    rows.reserve(m_results.size());
    for (const auto& [key, record] : m_results) {
        rows.push_back(record);
        rows.back().pathCode = key.pathCode;
    }
    std::sort(rows.begin(), rows.end(),
              [](const CNodeRecord& a, const CNodeRecord& b) { return a.sequence < b.sequence; });

    for (std::size_t q = 1; q < rows.size(); ++q) {
        // For a top-level row this wraps to the largest depth, so no parent is found and the loop
        // ends.
        const std::uint32_t parentDepth = rows[q].depth - 1;
        const std::uintptr_t parentPath = rows[q].pathCode - rows[q].nameId;
        bool intervening = false;
        std::size_t parent = q;
        bool found = false;
        for (std::size_t r = q + 1; r-- > 0;) {
            if (rows[r].depth == parentDepth && rows[r].pathCode == parentPath) {
                parent = r;
                found = true;
                break;
            }
            // A row at the parent's level or above lies between, so the child would appear under
            // the wrong parent unless moved.
            if (rows[r].depth == parentDepth || rows[r].depth < parentDepth)
                intervening = true;
        }
        if (!found)
            break;
        if (intervening) {
            CNodeRecord moved = std::move(rows[q]);
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(q));
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(parent + 1), std::move(moved));
        }
    }
    return rows;
}

void CThreadProfile::ResetProfile()
{
    // The block count runs on, so sequence numbers stay unique after a reset.
    m_stack.clear();
    m_results.clear();
}

} // namespace pombrey
