#include "corbel/property_traversal.h"

namespace {

IUnknown* Identity(IUnknown* object)
{
    IUnknown* identity = nullptr;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return object;
    identity->Release(); // only compared, never used
    return identity;
}

} // namespace

CKQPropertyTraversal::~CKQPropertyTraversal()
{
    if (m_pContainer)
        m_pContainer->Release();
}

HRESULT CKQPropertyTraversal::SetStartProperty(tagKqProperty* record)
{
    if (!record)
        return E_POINTER;
    m_pStartProperty = record;
    if ((record->dwFlags & KQPROPERTY_VALUE) && record->vValue.vt == VT_UNKNOWN && record->vValue.punkVal) {
        IKQProperties* properties = nullptr;
        HRESULT hr = record->vValue.punkVal->QueryInterface(IID_IKQProperties, reinterpret_cast<void**>(&properties));
        if (SUCCEEDED(hr) && properties) {
            if (m_pContainer)
                m_pContainer->Release();
            m_pContainer = properties;
        }
        return hr;
    }
    return S_OK;
}

HRESULT CKQPropertyTraversal::SetContainer(IKQProperties* container)
{
    if (!container)
        return E_POINTER;
    container->AddRef();
    if (m_pContainer)
        m_pContainer->Release();
    m_pContainer = container;
    return S_OK;
}

HRESULT CKQPropertyTraversal::SetFilter(int flags)
{
    m_iFilter = flags;
    return S_OK;
}

HRESULT CKQPropertyTraversal::BeforeProperty(tagKqProperty*, int* result)
{
    *result = 0;
    return 0;
}

HRESULT CKQPropertyTraversal::OnProperty(tagKqProperty*, int* result)
{
    *result = 0;
    return 0;
}

HRESULT CKQPropertyTraversal::AfterProperty(tagKqProperty*, int* result)
{
    *result = 0;
    return 0;
}

HRESULT CKQPropertyTraversal::GetNextProperty(IKQEnumProperties* enumerator, tagKqProperty* record, ULONG* fetched)
{
    HRESULT hr = enumerator->Next(1, record, fetched);
    if (FAILED(hr) || *fetched != 1)
        return FAILED(hr) ? hr : S_FALSE;
    return 0;
}

HRESULT CKQPropertyTraversal::EnterChild(int)
{
    return 0;
}
HRESULT CKQPropertyTraversal::LeaveChild(int)
{
    return 0;
}

HRESULT CKQPropertyTraversal::Traverse(int depth)
{
    if (!m_pContainer)
        return E_POINTER;
    m_iDepth = depth < 0 ? 0 : depth - 1;
    HRESULT hr = S_OK;
    int result = 0;
    bool walk = true;
    if (m_pStartProperty) {
        BeforeProperty(m_pStartProperty, &result);
        if (result == 0)
            OnProperty(m_pStartProperty, &result);
        walk = result == 0;
    }
    if (walk) {
        int stop = 0;
        hr = Walk(m_pContainer, depth, &stop, 0);
    }
    if (m_pStartProperty) {
        int after = 0;
        AfterProperty(m_pStartProperty, &after);
    }
    return hr;
}

HRESULT CKQPropertyTraversal::Walk(IKQProperties* object, int depth, int* stop, int level)
{
    if (!object)
        return E_POINTER;
    if (depth == 0)
        return S_OK;
    if (level > kMaxDepth)
        return S_OK;
    m_aPath[level] = Identity(object);

    tagKqProperty record;
    KQPropertyInit(&record);
    *stop = 0;
    m_iDepth = depth;
    IKQEnumProperties* enumerator = nullptr;
    HRESULT hr = object->EnumProperties(&enumerator, static_cast<ULONG>(m_iFilter));
    if (FAILED(hr))
        return hr;
    if (!enumerator)
        return E_OUTOFMEMORY;
    enumerator->Reset();
    HRESULT failure = S_OK;
    while (*stop == 0) {
        ULONG fetched = 0;
        HRESULT next = GetNextProperty(enumerator, &record, &fetched);
        if (next != 0) {
            if (FAILED(next))
                failure = next;
            break;
        }
        int result = 0;
        BeforeProperty(&record, &result);
        if (result == 0)
            OnProperty(&record, &result);
        if (result == 2 || result == 3) {
            *stop = result;
        } else if (result == 0 && (record.dwFlags & KQPROPERTY_VALUE) && record.vValue.vt == VT_UNKNOWN &&
                   record.vValue.punkVal) {
            IUnknown* held = record.vValue.punkVal;
            held->AddRef();
            IKQProperties* child = nullptr;
            if (SUCCEEDED(held->QueryInterface(IID_IKQProperties, reinterpret_cast<void**>(&child))) && child) {
                // An object already on the path is not entered again.
                const IUnknown* identity = Identity(child);
                bool onPath = false;
                for (int i = 0; i <= level; ++i)
                    onPath = onPath || m_aPath[i] == identity;
                if (!onPath && level < kMaxDepth) {
                    EnterChild(depth);
                    int childStop = 0;
                    HRESULT childResult = Walk(child, depth - 1, &childStop, level + 1);
                    LeaveChild(depth);
                    m_iDepth = depth;
                    if (FAILED(childResult))
                        failure = childResult;
                    if (childStop == 3 || childResult == E_POINTER)
                        *stop = 3;
                }
                child->Release();
            }
            held->Release();
        }
        int after = 0;
        AfterProperty(&record, &after);
        KQPropertyClear(&record, 1);
        record.dwFlags = 0;
    }
    KQPropertyClear(&record, 1);
    enumerator->Release();
    return failure;
}
