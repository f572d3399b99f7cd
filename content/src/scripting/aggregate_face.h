// One interface of an object that can be aggregated: the face hands the
// interface query and the count to the controlling unknown (the outer object
// of the aggregate, or the object itself).
#pragma once

#include <platform/com.h>

namespace dovrik {

template <class Owner, class Interface> class CAggregateFace : public Interface {
public:
    explicit CAggregateFace(Owner* owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return m_owner->Controlling()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->Controlling()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->Controlling()->Release(); }

protected:
    Owner* m_owner;
};

} // namespace dovrik
