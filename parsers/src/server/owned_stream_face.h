// The unknown of a stream parser that lives inside its file parser: its count
// is its owner's, and identifiers other than its own are answered by the owner.
#pragma once

#include <platform/com.h>

namespace harlen {

template <typename Interface, typename Owner> class OwnedStreamFace : public Interface {
public:
    OwnedStreamFace(Owner* owner, const IID& iid) : m_owner(owner), m_iid(iid) {}
    virtual ~OwnedStreamFace() = default;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == m_iid) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        return m_owner->QueryInterface(iid, out);
    }
    STDMETHOD_(ULONG, AddRef)() override { return m_owner->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return m_owner->Release(); }

protected:
    Owner* m_owner;

private:
    const IID& m_iid;
};

} // namespace harlen
