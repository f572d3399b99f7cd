// The base of every model object that wraps an object of an interchange
// toolkit (AAF or OMF): it keeps the toolkit object and the container the
// object belongs to, and hands the toolkit object out.
#pragma once

#include "tessel/interfaces.h"

#include <platform/com.h>

namespace HJ {

class Object : public virtual ObjectIF, public virtual Unknown {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT GetInternalObject(IUnknown** out) override;
    HRESULT GetInternalObjectInterface(const GUID& iid, IUnknown** out) override;

    // The container this object belongs to; not counted, null until a layer sets it.
    ContainerIF* GetOwner() const { return m_owner; }

protected:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object() override;

    void SetOwner(ContainerIF* owner) { m_owner = owner; }
    // Holds `object` (null allowed) in place of the one held before.
    HRESULT HJInitialize(IUnknown* object);

private:
    ContainerIF* m_owner = nullptr;
    IUnknown* m_internal = nullptr;
};

} // namespace HJ
