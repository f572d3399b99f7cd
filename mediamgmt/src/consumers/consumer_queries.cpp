// The consumer manager's answers: who consumes what, and the waits for indexing.
#include "consumers/consumer_support.h"

namespace vusk_consumers {

// --- Consumers ----------------------------------------------------------------

STDMETHODIMP VUSKConsumerManager::GetConsumers(tagVUSKConsumerCriteriaArray* criteria,
                                               tagVUSKChannelConsumerArray* consumers)
{
    if (!Running())
        return E_ABORT;
    if (!consumers || !criteria || !criteria->pcriteria)
        return E_POINTER;
    *consumers = {};
    // Held to the end, because the segments and index entries are read in place while the answer
    // is built.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::vector<tagVUSKChannelConsumerSpan> spans;
    // Undoes a partly built answer. The caller's array is filled only at the very end, so after a
    // failure it is still zeroed and there is nothing for the caller to free.
    auto freeAll = [&] {
        for (auto& span : spans) {
            for (uint32_t i = 0; i < span.count; ++i)
                SysFreeString(span.pids[i]);
            CoTaskMemFree(span.pids);
        }
    };
    bool matched = false;
    for (uint32_t c = 0; c < criteria->count; ++c) {
        const tagVUSKConsumerCriteria& criterion = criteria->pcriteria[c];
        // An existence test yields no spans and so could carry no paths; a caller must say so by
        // setting VUSK_CONSUMERS_NO_IDS as well.
        if ((criterion.flags & VUSK_CONSUMERS_EXIST_ONLY) && !(criterion.flags & VUSK_CONSUMERS_NO_IDS)) {
            freeAll();
            return E_INVALIDARG;
        }
        matched = false;
        const ConsumerSpanList& list = m_consumers[ChannelKey{criterion.channel.id, criterion.channel.type}];
        for (const ConsumerSegment& segment : list.Segments()) {
            // Ranges are half-open, so touching is not overlapping: a segment from 10 to 20 is
            // skipped for a criterion from 20 to 30, since 20 < 20 fails, but is taken for one
            // from 19 to 30.
            if (!(segment.start < criterion.stop && criterion.start < segment.stop))
                continue;
            // One consumer of a kind that the flags do not exclude is enough. A path that is
            // neither a master clip nor a sequence never makes a segment count.
            const bool counts = std::any_of(segment.consumers.begin(), segment.consumers.end(), [&](const auto& p) {
                if (VUSKIsMasterClip(p.c_str()))
                    return !(criterion.flags & VUSK_CONSUMERS_NO_CLIPS);
                if (VUSKIsSequence(p.c_str()))
                    return !(criterion.flags & VUSK_CONSUMERS_NO_SEQUENCES);
                return false;
            });
            if (!counts)
                continue;
            matched = true;
            if (criterion.flags & VUSK_CONSUMERS_EXIST_ONLY)
                break;
            // The span carries the segment's own bounds and is not cut to the criterion: asking
            // for 15 to 18 within a segment from 10 to 20 returns 10 to 20.
            tagVUSKChannelConsumerSpan span{segment.start, segment.stop, criterion.channel, 0, nullptr};
            if (!(criterion.flags & VUSK_CONSUMERS_NO_IDS)) {
                span.pids = static_cast<BSTR*>(CoTaskMemAlloc(segment.consumers.size() * sizeof(BSTR)));
                if (!span.pids) {
                    freeAll();
                    return E_OUTOFMEMORY;
                }
                for (const auto& key : segment.consumers) {
                    auto entry = m_index.find(key);
                    // Segments hold lower-case keys; the index entry supplies the path with its
                    // case kept, and the key is used when the file has no entry.
                    BSTR text = SysAllocString((entry != m_index.end() ? entry->second.path : key).c_str());
                    if (!text) {
                        // The unfinished span is added first so that freeAll reaches its strings
                        // as well; its count covers just the slots already filled.
                        spans.push_back(span);
                        freeAll();
                        return E_OUTOFMEMORY;
                    }
                    span.pids[span.count++] = text;
                }
            }
            spans.push_back(span);
        }
    }
    if (!spans.empty()) {
        consumers->pspans =
            static_cast<tagVUSKChannelConsumerSpan*>(CoTaskMemAlloc(spans.size() * sizeof(tagVUSKChannelConsumerSpan)));
        if (!consumers->pspans) {
            freeAll();
            return E_OUTOFMEMORY;
        }
        // This copy hands the strings and id arrays over to the caller, so freeAll must not run
        // after it.
        std::copy(spans.begin(), spans.end(), consumers->pspans);
        consumers->count = static_cast<uint32_t>(spans.size());
    }
    return matched ? S_OK : S_FALSE;
}

HRESULT VUSKConsumerManager::WaitForImportWorkers(uint64_t deadline)
{
    for (;;) {
        // The deadline is checked before the state, so a call whose time is already up reports a
        // timeout even when no import is pending.
        if (m_env.clock->Now() >= deadline)
            return VUSK_E_TIMEOUT;
        bool pending = false;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            for (const auto& [key, entry] : m_projects)
                if (entry->importer && entry->importer->GetState() == CImportWorker::kPending)
                    pending = true;
        }
        if (!pending)
            return S_OK;
        // Sleeps with the manager lock released, since an import worker's pass may need that lock
        // to get out of the pending state.
        m_env.clock->Sleep(50);
    }
}

STDMETHODIMP VUSKConsumerManager::WaitForIndexing(BSTR* paths, unsigned count, unsigned milliseconds)
{
    if (!Running())
        return E_ABORT;
    // The caller waits at the highest priority (where the process may raise it) until the answer.
    struct RaisedPriority {
        RaisedPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST); }
        ~RaisedPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL); }
    } raised;
    const uint64_t start = m_env.clock->Now();
    struct Recorded {
        std::wstring path;
        std::wstring key;
        FileFacts facts;
        bool done = false;
    };
    std::vector<Recorded> recorded;
    for (unsigned i = 0; paths && i < count; ++i) {
        if (!paths[i])
            continue;
        const std::wstring path = NormalisedPath(paths[i]);
        if (path.empty())
            return VUSK_E_TIMEOUT;
        // The facts are taken once, before the wait, so a file written again later does not
        // prolong it. Paths that do not exist are left out.
        const FileFacts facts = FactsOf(path);
        if (facts.exists)
            recorded.push_back({path, PathKey(path), facts, false});
    }
    std::set<std::wstring> known;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (auto& r : recorded) {
            known.insert(r.key);
            // A path beneath no monitored root counts as done from the start. Its key still goes
            // into the known set, which keeps PurgeFolder from dropping the listed files.
            r.done = !std::any_of(m_roots.begin(), m_roots.end(), [&](const auto& root) {
                return KQIsDescendentPath(root.first.c_str(), r.key.c_str());
            });
        }
    }
    const uint64_t deadline = start + milliseconds;
    // With milliseconds 0 the deadline equals the start, so the call ends here and indexes
    // nothing.
    if (m_env.clock->Now() >= deadline)
        return VUSK_E_TIMEOUT;
    do {
        bool allDone = true;
        for (auto& r : recorded) {
            if (r.done)
                continue;
            if (r.facts.folder) {
                PurgeFolder(r.key, known);
                r.done = true;
                continue;
            }
            bool indexed = false, current = false;
            {
                std::lock_guard<std::recursive_mutex> hold(m_lock);
                auto entry = m_index.find(r.key);
                indexed = entry != m_index.end();
                // An entry is current when it is at least as new as the recorded write: for a last
                // write of 500, an indexed time of 500 will do, while 400 leads to a forced pass
                // below.
                current = indexed && entry->second.indexedTime >= r.facts.lastWrite;
            }
            if (current) {
                r.done = true;
                continue;
            }
            // The caller's thread does the indexing itself and does not wait for the queue. A
            // missing file or E_UNEXPECTED settles the path; any other failure leaves it open for
            // the next round.
            const HRESULT hr = IndexFile(r.path, false, indexed);
            if (SUCCEEDED(hr) || NotFound(hr)) {
                r.done = true;
            } else if (hr == E_UNEXPECTED) {
                Log(kEventIndexFailed, r.path.c_str());
                r.done = true;
            } else {
                allDone = false;
            }
        }
        if (allDone && WaitForImportWorkers(deadline) == S_OK)
            return S_OK;
        m_env.clock->Sleep(50);
    } while (m_env.clock->Now() < deadline && !m_stop);
    return VUSK_E_TIMEOUT;
}

STDMETHODIMP VUSKConsumerManager::ProcessPendingWork(unsigned milliseconds)
{
    if (!Running())
        return E_ABORT;
    const uint64_t start = m_env.clock->Now();
    const HRESULT hr = ProcessQueue(milliseconds);
    // S_FALSE means the queue held nothing, and it is returned without a look at the import
    // workers. They are waited for only after a pass that took items, within what is left of the
    // same time limit; 0 sets no limit.
    if (hr != S_OK)
        return hr;
    return WaitForImportWorkers(milliseconds ? start + milliseconds : kForever);
}

} // namespace vusk_consumers
