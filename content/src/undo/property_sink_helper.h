// The list of sinks registered with a property container, and the broadcast
// of a property change to them. Sinks are held without references in
// registration order; they are called with the lock left, so a sink may
// register or unregister sinks while it is told, and a sink removed during a
// broadcast is not called afterwards.
#pragma once

#include <corbel/property_container.h>

#include <platform/sync.h>

#include <platform/debug_output.h>

#include <algorithm>
#include <cassert>
#include <new>
#include <vector>

namespace dovrik {

// One property change as the sinks are told of it.
struct KQPropertyChange {
    GUID property;
    const KQVARIANT* value;
    IUnknown* object;
    const KQPARAMS* params;
    WORD flags;
};

template <class Sink> class CKQSinkHelper {
public:
    // The lock is the owner's (null: no locking) and is not owned.
    explicit CKQSinkHelper(CRITICAL_SECTION* lock = nullptr) : m_lock(lock) {}
    CKQSinkHelper(const CKQSinkHelper&) = delete;
    CKQSinkHelper& operator=(const CKQSinkHelper&) = delete;
    // A sink still registered here did not unregister before its container
    // went; a debug build says so.
    virtual ~CKQSinkHelper()
    {
#ifndef NDEBUG
        if (!m_sinks.empty())
            OutputDebugStringA("Property notify sinks still registered when their container ends\n");
        assert(m_sinks.empty() && "a property notify sink did not unregister");
#endif
    }

    // S_FALSE when the sink is registered already.
    virtual HRESULT Register(Sink* sink)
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
    // S_FALSE when the sink is not registered.
    virtual HRESULT Unregister(Sink* sink)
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
    virtual HRESULT NotifyAll(const KQPropertyChange* change)
    {
        return Broadcast(nullptr, change);
    }
    virtual HRESULT NotifyOne(Sink* sink, const KQPropertyChange* change) = 0;
    // Every sink but `excluded`, in registration order. The first failure
    // stays the result; otherwise the last answer other than S_OK.
    virtual HRESULT Broadcast(Sink* excluded, const KQPropertyChange* change)
    {
        std::vector<Sink*> copy;
        {
            Hold hold(*this);
            try {
                copy = m_sinks;
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        }
        HRESULT result = S_OK;
        for (Sink* sink : copy) {
            if (sink == excluded)
                continue;
            {
                Hold hold(*this);
                if (std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end())
                    continue;
                sink->AddRef();
            }
            const HRESULT hr = NotifyOne(sink, change);
            sink->Release();
            if (hr != S_OK && !FAILED(result))
                result = hr;
        }
        return result;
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

    std::size_t Count()
    {
        Hold hold(*this);
        return m_sinks.size();
    }

private:
    struct Hold {
        explicit Hold(CKQSinkHelper& helper) : m_helper(helper) { m_helper.Lock(); }
        ~Hold() { m_helper.Unlock(); }
        CKQSinkHelper& m_helper;
    };

    std::vector<Sink*> m_sinks;
    CRITICAL_SECTION* m_lock;
};

class CKQPropertyNotifySinkHelper final : public CKQSinkHelper<IKQPropertyNotifySink> {
public:
    using CKQSinkHelper::CKQSinkHelper;

    HRESULT NotifyOne(IKQPropertyNotifySink* sink, const KQPropertyChange* change) override
    {
        if (!sink || !change)
            return E_POINTER;
        return sink->PropertyChanged(change->property, change->value, change->object, change->params, change->flags);
    }
};

} // namespace dovrik
