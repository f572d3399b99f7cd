// A list of sinks held without references, and the broadcast of one payload
// to them. Sinks are called with the lock left, each under a reference taken
// while it was found still listed, so a sink may advise or unadvise sinks (or
// call its source) while it is told, and a sink removed during a broadcast is
// not called afterwards.
#pragma once

#include <platform/com.h>
#include <platform/sync.h>

#include <algorithm>
#include <new>
#include <vector>

template <class Sink> class CKQSinkHelper {
public:
    // The lock is the owner's (null: no locking) and is not owned.
    explicit CKQSinkHelper(CRITICAL_SECTION* lock = nullptr) : m_lock(lock) {}
    CKQSinkHelper(const CKQSinkHelper& other) : m_lock(other.m_lock) { m_sinks = other.Sinks(); }
    CKQSinkHelper& operator=(const CKQSinkHelper& other)
    {
        if (this != &other) {
            std::vector<Sink*> sinks = other.Sinks();
            Hold hold(*this);
            m_sinks.swap(sinks);
        }
        return *this;
    }
    virtual ~CKQSinkHelper() = default;

    // No reference is taken: a sink unadvises before it goes.
    virtual HRESULT Advise(Sink* sink)
    {
        if (!sink)
            return E_INVALIDARG;
        Hold hold(*this);
        if (std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end())
            return S_FALSE;
        try {
            m_sinks.push_back(sink);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    // S_FALSE when the sink is not listed.
    virtual HRESULT Unadvise(Sink* sink)
    {
        if (!sink)
            return E_INVALIDARG;
        Hold hold(*this);
        auto it = std::find(m_sinks.begin(), m_sinks.end(), sink);
        if (it == m_sinks.end())
            return S_FALSE;
        m_sinks.erase(it);
        return S_OK;
    }
    virtual HRESULT NotifyAllSinks(void* payload) { return NotifyAllSinksExcept(nullptr, payload); }
    virtual HRESULT NotifyThisSink(Sink* sink, void* payload) = 0;
    // Every listed sink but `except`, in list order. The first failure stays
    // the result; otherwise the last answer other than S_OK.
    virtual HRESULT NotifyAllSinksExcept(Sink* except, void* payload)
    {
        std::vector<Sink*> copy;
        try {
            copy = Sinks();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        HRESULT result = S_OK;
        for (Sink* sink : copy) {
            if (sink == except)
                continue;
            {
                Hold hold(*this);
                if (std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end())
                    continue;
                sink->AddRef();
            }
            const HRESULT hr = NotifyThisSink(sink, payload);
            sink->Release();
            if (hr != S_OK && !FAILED(result))
                result = hr;
        }
        return result;
    }
    std::size_t Count() const { return Sinks().size(); }
    // Forgets every sink without telling it (their source is closing).
    void RemoveAllSinks()
    {
        Hold hold(*this);
        m_sinks.clear();
    }

    virtual void Lock()
    {
        if (m_lock)
            EnterCriticalSection(m_lock);
    }
    virtual void Unlock()
    {
        if (m_lock)
            LeaveCriticalSection(m_lock);
    }

private:
    struct Hold {
        explicit Hold(CKQSinkHelper& helper) : m_helper(helper) { m_helper.Lock(); }
        ~Hold() { m_helper.Unlock(); }
        CKQSinkHelper& m_helper;
    };
    std::vector<Sink*> Sinks() const
    {
        Hold hold(const_cast<CKQSinkHelper&>(*this));
        return m_sinks;
    }

    std::vector<Sink*> m_sinks;
    CRITICAL_SECTION* m_lock;
};
