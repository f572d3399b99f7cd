/*
 * Edits the keys of one motion path property, picked by a dispatch identifier, on behalf of an
 * owner object. Init binds the path and the owner's notification sink together; until it succeeds,
 * the editing methods do nothing and the queries report no key or a zero state. Edits follow one
 * order: record the undo state, change the path, then notify the owner.
 */
#include <tamsk/motion_path_anim.h>

#include <platform/inproc.h>

CKq3DMotionPathAnimObject::CKq3DMotionPathAnimObject()
{
    // The undo service is optional: if it cannot be created, RecordUndo does nothing and edits go
    // ahead without it.
    void* undo = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_KQMotionPathUndo, nullptr, CLSCTX_INPROC_SERVER, IID_IKQMotionPathUndo, &undo)))
        m_undo = static_cast<IKQMotionPathUndo*>(undo);
}

CKq3DMotionPathAnimObject::~CKq3DMotionPathAnimObject()
{
    ReleaseFaces();
    if (m_undo)
        m_undo->Release();
}

void CKq3DMotionPathAnimObject::ReleaseFaces()
{
    if (m_path)
        m_path->Release();
    if (m_sink)
        m_sink->Release();
    // Cleared so that the destructor, running after a failed Init, does not release the same
    // pointers again.
    m_path = nullptr;
    m_sink = nullptr;
}

HRESULT CKq3DMotionPathAnimObject::Init(LONG dispid, IUnknown* owner)
{
    if (!owner)
        return E_POINTER;
    // The old binding goes first, so a failed Init leaves the object unbound rather than tied to
    // the previous owner.
    ReleaseFaces();
    void* path = nullptr;
    HRESULT hr = owner->QueryInterface(IID_IKQMotionPathAnim, &path);
    if (FAILED(hr))
        return hr;
    void* sink = nullptr;
    hr = owner->QueryInterface(IID_IKqAnimNotifySink, &sink);
    if (FAILED(hr)) {
        // Half a binding would edit the path without telling the owner.
        static_cast<IKQMotionPathAnim*>(path)->Release();
        return hr;
    }
    m_path = static_cast<IKQMotionPathAnim*>(path);
    m_sink = static_cast<IKqAnimNotifySink*>(sink);
    m_dispid = dispid;
    return S_OK;
}

void CKq3DMotionPathAnimObject::RecordUndo()
{
    if (m_undo && m_path)
        m_undo->RecordState(m_path, m_dispid);
}

HRESULT CKq3DMotionPathAnimObject::Notify()
{
    return m_sink ? m_sink->OnAnimChanged(nullptr, m_dispid) : E_UNEXPECTED;
}

short CKq3DMotionPathAnimObject::GetState(double t)
{
    ULONG state = 0;
    if (m_path)
        m_path->GetState(t, m_dispid, &state, 1);
    return static_cast<short>(state & 0xFFFF);
}

ULONG CKq3DMotionPathAnimObject::GetStateEx(double t)
{
    // Passing through the signed short extends the sign: a state of 0x8000 comes back as
    // 0xFFFF8000.
    return static_cast<ULONG>(static_cast<LONG>(GetState(t)));
}

void CKq3DMotionPathAnimObject::SetKeyEx(double t, tagKQAnim_SetKeyType)
{
    if (!m_path)
        return;
    RecordUndo();
    // The key freezes the position the path shows at the time.
    tagKQMotionPathValue value{0.0, 0.0, 0.0};
    m_path->GetValue(t, m_dispid, &value);
    m_path->SetKey(t, m_dispid, &value, 1);
    Notify();
}

void CKq3DMotionPathAnimObject::RemoveKey(double t)
{
    if (!m_path)
        return;
    RecordUndo();
    m_path->RemoveKey(t, m_dispid, 1);
    Notify();
}

void CKq3DMotionPathAnimObject::RemoveAnimation(double t)
{
    if (!m_path)
        return;
    RecordUndo();
    tagKQMotionPathValue value{0.0, 0.0, 0.0};
    // Read before the animation is removed, so that the path can then be given the position it
    // showed at t as its plain value.
    m_path->GetValue(t, m_dispid, &value);
    m_path->RemoveAnimation(m_dispid);
    m_path->SetValue(m_dispid, &value);
    Notify();
}

int CKq3DMotionPathAnimObject::SetCurveType(unsigned int type)
{
    if (!m_path)
        return FALSE;
    RecordUndo();
    // Only S_OK counts as a change; S_FALSE also returns FALSE, without a notification.
    if (m_path->SetCurveType(m_dispid, type) != S_OK)
        return FALSE;
    Notify();
    return TRUE;
}

int CKq3DMotionPathAnimObject::GetFirstKey(double* t)
{
    return m_path && t && m_path->GetFirstKey(m_dispid, t) == S_OK;
}

int CKq3DMotionPathAnimObject::GetLastKey(double* t)
{
    return m_path && t && m_path->GetLastKey(m_dispid, t) == S_OK;
}

int CKq3DMotionPathAnimObject::GetNextKey(double t, double* next)
{
    return m_path && next && m_path->GetNextKey(t, m_dispid, next, 1) == S_OK;
}

int CKq3DMotionPathAnimObject::GetPrevKey(double t, double* previous)
{
    return m_path && previous && m_path->GetPrevKey(t, m_dispid, previous, 1) == S_OK;
}

// Deletes the objects but not the array that holds them; null entries do no harm.
void KQDestructElements(CKq3DMotionPathAnimObject** objects, int count)
{
    if (!objects)
        return;
    for (int i = 0; i < count; ++i)
        delete objects[i];
}
