// The property frame's feature operations that come with its presets,
// animation commands, rendering, drag and drop and child effects. Until
// those features are present the operations answer E_NOTIMPL or do nothing,
// so a derived frame can already override them.
#include <tamsk/property_frame.h>

void CKqPropertyFrame::UpdateThumbnail(QWidget* control)
{
    // Only the repaint: the picture is fetched again by the next paint that needs it.
    if (control)
        control->update();
}
void CKqPropertyFrame::DragDropThis()
{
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
void CKqPropertyFrame::OnCropCurve()
{
}
HRESULT CKqPropertyFrame::LoadThisPreset(const wchar_t*)
{
    return E_NOTIMPL;
}
HRESULT CKqPropertyFrame::GetFamilyForPresets(GUID*)
{
    return E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnQueryAndLoadPreset()
{
    return E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnDragEnter(const QMimeData*, DWORD, POINTL, DWORD* effect)
{
    if (effect)
        *effect = DROPEFFECT_NONE;
    return E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnDragLeave()
{
    return E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnDragOver(DWORD, POINTL, DWORD* effect)
{
    if (effect)
        *effect = DROPEFFECT_NONE;
    return E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnDrop(const QMimeData*, DWORD, POINTL, DWORD* effect)
{
    if (effect)
        *effect = DROPEFFECT_NONE;
    return E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnQueryContinueDrag(BOOL, DWORD)
{
    return E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnGiveFeedback(DWORD)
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
void CKqPropertyFrame::SetCropCurveUI()
{
}
LRESULT CKqPropertyFrame::OnThumbnailMouseDown(WPARAM, LPARAM)
{
    return 0;
}
