// The viewer LUT dialog: the user picks or edits the LUT through which the
// viewer shows RGB projects; the chosen LUT is kept by the LUT manager.
#include <glaver/viewer.h>

#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/pixel_formats.h>

#include <corbel/lut_manager.h>

#include <tamsk/rgb_lut_dialog.h>
#include <tamsk/rgb_lut_settings.h>

#include <platform/com.h>
#include <platform/variant.h>

namespace {

// A LUT handed to the manager by a dialog carries this tag.
constexpr std::int32_t kManagedLutMark = 4;

GUID ProjectImageFormat()
{
    GUID format = GUID_NULL;
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(KQContentGetProperty(L"Image Format (GUID)", &value)) &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR)) && value.bstrVal)
        CLSIDFromString(value.bstrVal, &format);
    VariantClear(&value);
    return format;
}

} // namespace

void CKQViewer::ViewerLUTID()
{
    if (!KQHWIsUsingViewerLUT(ProjectImageFormat()))
        return;
    GUID working = m_viewerLUT;
    CRGBLUTDialog dialog(nullptr);
    dialog.HideKeepSettings(true);
    CRGBLUTSettings settings;
    platform::ComPtr<IKQLUTManager> manager;
    if (FAILED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, manager.put_void())))
        manager.reset();
    if (manager) {
        ZMBPtr<ILUT> lut;
        if (SUCCEEDED(manager->FindLUT(working, lut.put())) && lut) {
            settings.SelectCurrentLut(lut);
            dialog.SetSettings(settings);
        }
    }
    if (dialog.MyDoModal() == CRGBLUTDialog::kIdOk) {
        dialog.GetSettings(settings);
        ZMBPtr<ILUT> current;
        settings.GetCurrentILUT(current);
        if (current && manager) {
            const GUID key = manager->AddLUT(current.get(), GUID_NULL);
            if (key != GUID_NULL) {
                current->SetTag(kManagedLutMark);
                working = key;
            }
        }
    }
    if (working == m_viewerLUT)
        return;
    m_viewerLUT = working;
    if (!m_bViewerLUTDisabled)
        ApplyViewerLUT();
}
