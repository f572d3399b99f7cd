// A property-change sink that hands each change to its owner until the owner
// detaches it. The source may keep the sink after the owner is gone, so the
// owner detaches before it lets the sink go.
#pragma once

#include <platform/connection_points.h>
#include <platform/simple_object.h>

#include <atomic>

template <class Owner, class Id>
class CVWChangeRelay : public platform::SimpleObject<IPropertyNotifySink, IID_IPropertyNotifySink> {
public:
    using Handler = void (Owner::*)(Id);
    CVWChangeRelay(Owner* owner, Handler handler) : m_owner(owner), m_handler(handler) {}
    STDMETHODIMP OnChanged(DISPID id) override
    {
        if (Owner* owner = m_owner.load())
            (owner->*m_handler)(static_cast<Id>(id));
        return S_OK;
    }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
    void Detach() { m_owner = nullptr; }

private:
    std::atomic<Owner*> m_owner;
    Handler m_handler;
};
