// The list of sinks registered with a property container, and the broadcast
// of a property change to them, over the core's sink list: sinks are held
// without references in registration order and called with the lock left, so
// a sink may register or unregister sinks while it is told, and a sink
// removed during a broadcast is not called afterwards.
#pragma once

#include <corbel/property_container.h>
#include <corbel/sink_helper.h>

#include <platform/sync.h>

#include <platform/debug_output.h>

#include <cassert>

namespace dovrik {

// One property change as the sinks are told of it.
struct KQPropertyChange {
    GUID property;
    const KQVARIANT* value;
    IUnknown* object;
    const KQPARAMS* params;
    WORD flags;
};

// The core's sink list under the names this module's callers use:
//
//   | here       | CKQSinkHelper of the core |
//   |------------|---------------------------|
//   | Register   | Advise                    |
//   | Unregister | Unadvise                  |
//   | NotifyAll  | NotifyAllSinks            |
//   | Broadcast  | NotifyAllSinksExcept      |
//   | NotifyOne  | NotifyThisSink            |
template <class Sink> class CKQSinkHelper : public ::CKQSinkHelper<Sink> {
public:
    // The lock is the owner's (null: no locking) and is not owned.
    explicit CKQSinkHelper(CRITICAL_SECTION* lock = nullptr) : ::CKQSinkHelper<Sink>(lock) {}
    CKQSinkHelper(const CKQSinkHelper&) = delete;
    CKQSinkHelper& operator=(const CKQSinkHelper&) = delete;
    // A sink still registered here did not unregister before its container
    // went; a debug build says so.
    ~CKQSinkHelper() override
    {
#ifndef NDEBUG
        if (this->Count() != 0)
            OutputDebugStringA("Property notify sinks still registered when their container ends\n");
        assert(this->Count() == 0 && "a property notify sink did not unregister");
#endif
    }

    HRESULT Register(Sink* sink)
    {
        return this->Advise(sink);
    }
    HRESULT Unregister(Sink* sink)
    {
        return this->Unadvise(sink);
    }
    HRESULT NotifyAll(const KQPropertyChange* change)
    {
        return this->NotifyAllSinks(const_cast<KQPropertyChange*>(change));
    }
    virtual HRESULT NotifyOne(Sink* sink, const KQPropertyChange* change) = 0;
    // Empties the list under the lock without releasing or telling the sinks.
    void ForgetAllSinks() { this->RemoveAllSinks(); }
    HRESULT Broadcast(Sink* excluded, const KQPropertyChange* change)
    {
        return this->NotifyAllSinksExcept(excluded, const_cast<KQPropertyChange*>(change));
    }
    HRESULT NotifyThisSink(Sink* sink, void* change) override
    {
        return NotifyOne(sink, static_cast<const KQPropertyChange*>(change));
    }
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
