/*
 * Gives two operator classes a shared order for interface queries, and one of them a lock that
 * clients can hold across calls. The node base is asked first, then the container's face, then the
 * COM object.
 */
#include "corbel/property_operator.h"

namespace {

// After the faces `first` looked at: the container's face, then the COM
// object's lookup. Any answer but E_NOINTERFACE stands.
template <class Operator>
HRESULT ContainerThenIdentity(Operator& op, HRESULT first, IUnknown* containerFace, REFIID riid, void** ppv)
{
    if (first != E_NOINTERFACE)
        return first;
    // The face is a bare pointer and needs its reference here; a success in `first` already has
    // one.
    if (containerFace) {
        *ppv = containerFace;
        op.AddRef();
        return S_OK;
    }
    return op.CKQCOMObject::QueryInterface(riid, ppv);
}

} // namespace

CKQOperator::~CKQOperator()
{
    DeleteCriticalSection(&m_cs);
}

STDMETHODIMP CKQOperator::QueryInterface(REFIID riid, void** ppv)
{
    return ContainerThenIdentity(*this, CKQBaseMediaNode::QueryInterface(riid, ppv), FaceOf(riid), riid, ppv);
}

STDMETHODIMP CKQOperator::LockSection()
{
    // A critical section may be entered again by the thread that holds it, so each LockSection
    // needs its own UnlockSection on that same thread.
    EnterCriticalSection(&m_cs);
    return S_OK;
}

STDMETHODIMP CKQOperator::UnlockSection()
{
    LeaveCriticalSection(&m_cs);
    return S_OK;
}

STDMETHODIMP CKQFilterOperator::QueryInterface(REFIID riid, void** ppv)
{
    return ContainerThenIdentity(*this, CKQBaseFilterOperator::QueryInterface(riid, ppv), FaceOf(riid), riid, ppv);
}
