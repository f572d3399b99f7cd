// The "Image Grabber" page: switches a viewer's comparison image on and off,
// sets its opacity, picks, renames and clears the stored comparison images
// and chooses their folder, through the viewer's property control.
#pragma once

#include <glaver/prop_ctrl.h>

#include <corbel/class_factory.h>
#include <corbel/light_property_page.h>

#include <string>
#include <vector>

// The page's controls.
enum : LONG {
    IDC_VW_GRAB_USE = 1126,
    IDC_VW_GRAB_GRAB = 1127,
    IDC_VW_GRAB_RESET_POSITION = 1128,
    IDC_VW_GRAB_RESET_CROP = 1129,
    IDC_VW_GRAB_OPACITY_LABEL = 1160,
    IDC_VW_GRAB_OPACITY = 1161,
    IDC_VW_GRAB_IMAGES = 1170,
    IDC_VW_GRAB_CLEAR_ALL = 1171,
    IDC_VW_GRAB_ROOT = 1172,
};
constexpr LONG IDD_VW_IMAGE_GRABBER = 187;

// The ".tiff" files of the folder, sorted; E_FAIL without a folder or when it does not exist.
HRESULT VWListComparisonImages(const std::wstring& folder, std::vector<std::wstring>& names);
// Renames a stored image to the typed name (".tiff" appended when the name
// holds none) and answers the new name. Refused without a folder, for names
// that would leave the folder and when the target exists (nothing replaced).
HRESULT VWRenameComparisonImage(const std::wstring& folder, const std::wstring& oldName, const std::wstring& typed,
                                std::wstring& newName);
// Deletes the folder's ".tiff" files; refused without a folder or when it does not exist.
HRESULT VWClearComparisonImages(const std::wstring& folder, ULONG* deleted);

class CKqVwrImgGrabberPPG final : public CVWViewerPropPage {
public:
    CKqVwrImgGrabberPPG();

    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    HINSTANCE GetResourceInstance() override;
    BOOL OnInitDialog() override;
    HRESULT DisplayPage() override;
    // IVWViewerPropPage: the control's refresh.
    STDMETHODIMP Refresh() override { return DisplayPage(); }

    // What the page's controls do.
    void OnUseToggled();
    void OnOpacityChanged(double percent);
    void OnCommand(LONG control);
    void OnNameEdited();
    void OnImageChosen(const std::wstring& name);
    void OnNameCommitted();
    // The folder chooser's answer (0 when a folder was chosen) and path.
    void OnRootChosen(HRESULT answer, const wchar_t* folder);

    ~CKqVwrImgGrabberPPG() override;

private:
    void FillImages(const std::wstring& select);
    std::wstring ComboText() const;
    HRESULT SetName(const std::wstring& name);

    // Set when the factory's module lock was raised for this page.
    BOOL m_bModuleLocked = FALSE;
    IKQViewerPropCtrl* m_pPropCtrl = nullptr;
    BOOL m_bNameEdited = FALSE;
    bool m_bShowing = false;
};

HRESULT VWCreateImageGrabberPage(REFIID riid, void** out);
