#include <kestral/zmb_unknown.h>

namespace {
volatile LONG g_liveObjects = 0;
} // namespace

zmbResult CZMBUnknown::PrivateUnknown::QueryInterface(const _zmbUID& iid, void** out)
{
    return m_owner->InternalQueryInterface(iid, out);
}
std::uint32_t CZMBUnknown::PrivateUnknown::AddRef()
{
    return m_owner->InternalAddRef();
}
std::uint32_t CZMBUnknown::PrivateUnknown::Release()
{
    return m_owner->InternalRelease();
}

CZMBUnknown::CZMBUnknown(IZMBUnknown* outer) : m_outer(outer ? outer : &m_inner), m_inner(this)
{
    InterlockedIncrement(&g_liveObjects);
}

CZMBUnknown::~CZMBUnknown()
{
    InterlockedDecrement(&g_liveObjects);
}

zmbResult CZMBUnknown::InternalInitialize(void*)
{
    return ZMB_OK;
}

void CZMBUnknown::ReleaseFinal()
{
}

void CZMBUnknown::DeleteThis()
{
    delete this;
}

zmbResult CZMBUnknown::InternalQueryInterface(const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_POINTER;
    *out = nullptr;
    if (!(iid == IID_IZMBUnknown))
        return ZMB_E_NOINTERFACE;
    *out = &m_inner;
    m_inner.AddRef();
    return ZMB_OK;
}

std::uint32_t CZMBUnknown::InternalAddRef()
{
    return static_cast<std::uint32_t>(InterlockedIncrement(&m_refs));
}

std::uint32_t CZMBUnknown::InternalRelease()
{
    LONG left = InterlockedDecrement(&m_refs);
    if (left == 0) {
        ReleaseFinal();
        DeleteThis();
    }
    return static_cast<std::uint32_t>(left);
}

LONG CZMBUnknown::GetObjectCount()
{
    return InterlockedCompareExchange(&g_liveObjects, 0, 0);
}
