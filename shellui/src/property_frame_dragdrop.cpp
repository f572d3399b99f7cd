// The property frame as a drop target and a drag source: a preset dropped on
// its thumbnail is loaded into the inspected objects, and pressing on the
// thumbnail drags the inspected object to other windows of the process. The
// crop-curve box follows the objects' trim modes.
#include <tamsk/control_ids.h>
#include <tamsk/property_frame.h>

#include "property_frame_internal.h"

#include <corbel/guid_filter.h>
#include <corbel/object_identity.h>
#include <corbel/preset_files.h>
#include <corbel/selection_helpers.h>
#include <corbel/time_window.h>

#include <QCheckBox>
#include <QDrag>
#include <QMimeData>

namespace {

using platform::ComPtr;

// These three are success codes, so SUCCEEDED is true even for a cancelled drag. A caller has to
// compare the values themselves.
constexpr HRESULT kDragCancel = static_cast<HRESULT>(0x00040101);      // DRAGDROP_S_CANCEL
constexpr HRESULT kDragDrop = static_cast<HRESULT>(0x00040100);        // DRAGDROP_S_DROP
constexpr HRESULT kDefaultCursors = static_cast<HRESULT>(0x00040102);  // DRAGDROP_S_USEDEFAULTCURSORS

} // namespace

// ---- Drop target ------------------------------------------------------------------------------

HRESULT CKqPropertyFrame::GetFamilyForPresets(GUID* family)
{
    if (!family)
        return E_POINTER;
    *family = m_guidFamily;
    return S_OK;
}

// Decides once per drag whether the data fits, and keeps the answer in m_bDropAccepted for
// OnDragOver and OnDrop. Data fits if it is a preset file the family's filter accepts, or a preset
// object whose class the filter accepts.
HRESULT CKqPropertyFrame::OnDragEnter(const QMimeData* data, DWORD, POINTL, DWORD* effect)
{
    DWORD answer = DROPEFFECT_NONE;
    m_bDropAccepted = false;
    QWidget* load = Control(tamsk::frame_ids::LoadPreset);
    // A drag that started on this frame's own thumbnail is never taken back.
    if (!m_bDragSource && load && load->isEnabledTo(this) && data) {
        GUID family = GUID_NULL;
        GetFamilyForPresets(&family);
        const CGUIDFilter filter(family, true);
        CLSID held = GUID_NULL;
        if (KQIsPresetFileDataCompatible(data, filter) ||
            (KQGetPresetCLSID(data, &held) == S_OK && filter.IsAccepted(held) == S_OK)) {
            m_bDropAccepted = true;
            answer = DROPEFFECT_COPY;
        }
    }
    if (effect)
        *effect = answer;
    return S_OK;
}

// Called repeatedly during a drag, so it repeats the answer from OnDragEnter instead of examining
// the data again.
HRESULT CKqPropertyFrame::OnDragOver(DWORD, POINTL, DWORD* effect)
{
    if (effect)
        *effect = m_bDropAccepted ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CKqPropertyFrame::OnDragLeave()
{
    m_bDropAccepted = false;
    return S_OK;
}

HRESULT CKqPropertyFrame::OnDrop(const QMimeData* data, DWORD, POINTL, DWORD*)
{
    if (!m_bDropAccepted || !data)
        return S_OK;
    // Cleared before loading, so another drop needs a new OnDragEnter first.
    m_bDropAccepted = false;
    ComPtr<IKQPreset> preset;
    // A dragged object is wrapped in a temporary preset, while a file is read into one through the
    // same family filter that OnDragEnter used. Both ways end in LoadThisPreset.
    if (KQIsPresetDataAvailable(data)) {
        ComPtr<IUnknown> object;
        if (KQGetPresetObjectFromDataObject(data, IID_IUnknown, object.put_void()) == S_OK && object)
            KQCreateTempPreset(object.get(), preset.put());
    } else {
        GUID family = GUID_NULL;
        GetFamilyForPresets(&family);
        KQGetPresetFromFileDataObject(data, CGUIDFilter(family, true), IID_IKQPreset, preset.put_void());
    }
    // A preset that cannot be read is ignored.
    if (preset)
        LoadThisPreset(preset.get());
    return S_OK;
}

// ---- Drag source ----------------------------------------------------------------------------

HRESULT CKqPropertyFrame::OnQueryContinueDrag(BOOL escapePressed, DWORD keyState)
{
    // Escape is tested first, so it cancels even while a button is held. The drop follows once
    // both mouse buttons are up: with only Ctrl held, keyState is 0x0008, and masked with 0x0003
    // it gives 0.
    if (escapePressed)
        return kDragCancel;
    if ((keyState & (MK_LBUTTON | MK_RBUTTON)) == 0)
        return kDragDrop;
    return S_OK;
}

HRESULT CKqPropertyFrame::OnGiveFeedback(DWORD)
{
    return kDefaultCursors;
}

void CKqPropertyFrame::RunDrag(QDrag& drag)
{
    drag.exec(Qt::CopyAction, Qt::CopyAction);
}

HRESULT CKqPropertyFrame::DragDropThis(IUnknown* object)
{
    if (!object)
        return E_POINTER;
    // The reference carries this process's id: another process refuses it.
    auto* data = new QMimeData();
    KQSetPresetObjectData(data, object);
    auto* drag = new QDrag(this);
    // The drag takes ownership of the mime data, so it is not deleted here.
    drag->setMimeData(data);
    // The drag runs its own event loop until it ends, and this frame can receive drag events
    // meanwhile. The flag makes OnDragEnter refuse them and must be reset as soon as RunDrag
    // returns.
    m_bDragSource = true;
    RunDrag(*drag);
    m_bDragSource = false;
    drag->deleteLater();
    return S_OK;
}

// Prefers the object inside a wrapper, asked for as IPersistStream and then as IPersist, and
// otherwise drags the held object itself. Without any object it fails and no drag starts.
LRESULT CKqPropertyFrame::OnThumbnailMouseDown(WPARAM, LPARAM)
{
    ComPtr<IUnknown> object;
    if (m_pPersistStream) {
        ComPtr<IKQObjectWrapper> wrapper;
        if (SUCCEEDED(m_pPersistStream->QueryInterface(IID_IKQObjectWrapperV1, wrapper.put_void())) && wrapper &&
            FAILED(wrapper->GetInnerObject(IID_IPersistStream, object.put_void())))
            wrapper->GetInnerObject(IID_IPersist, object.put_void());
        if (!object)
            m_pPersistStream->QueryInterface(IID_IUnknown, object.put_void());
    }
    if (!object)
        return E_FAIL;
    DragDropThis(object.get());
    return S_OK;
}

// ---- Crop curve -------------------------------------------------------------------------------

void CKqPropertyFrame::OnCropCurve()
{
    tamsk_frame::WaitCursor wait;
    auto* box = qobject_cast<QCheckBox*>(Control(tamsk::frame_ids::CropCurve));
    // Only a fully checked box gives mode 1. An indeterminate box counts as unchecked and gives
    // mode 2 to all objects that have a time window.
    const tagKQTRIMMODE mode = box && box->checkState() == Qt::Checked ? static_cast<tagKQTRIMMODE>(1)
                                                                        : static_cast<tagKQTRIMMODE>(2);
    for (ULONG i = 0; m_ppObjects && i < m_nObjects; ++i) {
        ComPtr<IKQTimeWindow> window;
        if (m_ppObjects[i] && SUCCEEDED(m_ppObjects[i]->QueryInterface(IID_IKQTimeWindow, window.put_void())) &&
            window)
            window->SetTrimMode(mode);
    }
    // The box is set from the objects again, so it shows the modes they report rather than the
    // state that was clicked.
    SetCropCurveUI();
}

// Sets the box from the trim modes of the inspected objects: checked if none is in mode 2,
// unchecked if all are, indeterminate if they differ. For modes 1 and 2, the first object sets
// Checked, the second disagrees and the loop stops at PartiallyChecked.
void CKqPropertyFrame::SetCropCurveUI()
{
    auto* box = qobject_cast<QCheckBox*>(Control(tamsk::frame_ids::CropCurve));
    if (!box)
        return;
    tamsk_frame::WaitCursor wait;
    const QSignalBlocker quiet(box);
    Qt::CheckState state = Qt::Unchecked;
    for (ULONG i = 0; m_ppObjects && i < m_nObjects; ++i) {
        // An object without a time window keeps this starting value and so counts as unchecked.
        tagKQTRIMMODE mode = static_cast<tagKQTRIMMODE>(2);
        ComPtr<IKQTimeWindow> window;
        if (m_ppObjects[i] && SUCCEEDED(m_ppObjects[i]->QueryInterface(IID_IKQTimeWindow, window.put_void())) &&
            window)
            window->GetTrimMode(&mode);
        const bool checked = static_cast<int>(mode) != 2;
        if (i == 0)
            state = checked ? Qt::Checked : Qt::Unchecked;
        else if (checked != (state == Qt::Checked)) {
            // Objects that disagree make the box indeterminate.
            state = Qt::PartiallyChecked;
            break;
        }
    }
    // The third state is allowed only while the objects disagree, so a user's click cannot reach
    // it otherwise.
    box->setTristate(state == Qt::PartiallyChecked);
    box->setCheckState(state);
}
