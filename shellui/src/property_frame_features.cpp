// The thumbnail's refresh and the property frame's preset operations, which
// answer E_NOTIMPL or do nothing until the frame saves and loads presets; a
// derived frame can already override them.
#include <tamsk/property_frame.h>

#include "property_frame_internal.h"

#include <oskel/oskel.h>

void CKqPropertyFrame::UpdateThumbnail(QWidget* control)
{
    // The picture is fetched again by the next paint.
    tamsk_frame::SafeRelease(m_pThumbnail);
    if (control)
        control->update();
}
HRESULT CKqPropertyFrame::GetPresetName(CString& name)
{
    name.Empty();
    return S_FALSE;
}
HRESULT CKqPropertyFrame::GetPresetName(IUnknown*, CString& name)
{
    name.Empty();
    return S_FALSE;
}
HRESULT CKqPropertyFrame::SetPresetName(const CString&)
{
    return E_NOTIMPL;
}
HRESULT CKqPropertyFrame::SetPresetName(IUnknown*, const CString&)
{
    return E_NOTIMPL;
}
BOOL CKqPropertyFrame::IsObjectPresetable()
{
    return FALSE;
}
void CKqPropertyFrame::OnSavePreset()
{
}
void CKqPropertyFrame::OnLoadPreset()
{
}
HRESULT CKqPropertyFrame::OnQueryAndLoadPreset()
{
    return E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnQueryPresetStorageInfo()
{
    return E_NOTIMPL;
}
void CKqPropertyFrame::EnablePresetButtons()
{
}
HRESULT CKqPropertyFrame::LoadThisPreset(IKQPreset*)
{
    return E_NOTIMPL;
}
