/*
 * Provides the property page for the comparison image, along with the file work behind it:
 * listing, renaming and deleting the TIFF files of a folder. OnInitDialog builds the widgets,
 * DisplayPage fills them from the viewer's property control, and the handlers write single values
 * back through the same control or call the viewer by dispatch id. m_bShowing is set while the
 * page fills its own widgets, so the handlers don't take that for user input. m_bNameEdited marks
 * text typed into the image list, which means a rename and not a choice.
 */
#include <glaver/grab_buffer.h>
#include <glaver/grabber_page.h>
#include <glaver/server.h>

#include <corbel/file_operations.h>
#include <corbel/media_paths.h>
#include <corbel/page_controls.h>
#include <pendra/automation.h>
#include <platform/file.h>
#include <platform/resource.h>
#include <platform/text.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

HINSTANCE GlaverInstance();

namespace {

constexpr UINT IDS_VW_IMAGE_GRABBER = 2082;

bool FolderExists(const std::wstring& folder)
{
    if (folder.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Case matters here although the search pattern on Windows ignores it, so "A.TIFF" is found but
// not listed. A bare ".tiff" is refused by the length test.
bool IsTiffName(const std::wstring& name)
{
    return name.size() > 5 && name.compare(name.size() - 5, 5, L".tiff") == 0;
}

// The one static instance registers the template while the module's globals are set up, ahead of
// any page that asks for it.
struct GrabberDialogTemplate {
    GrabberDialogTemplate()
    {
        // The classic template form with only its size (190 x 160 dialog units): the
        // controls are the page's own widgets.
        BYTE bytes[18] = {};
        // In a DLGTEMPLATE the 16-bit width begins at byte 14 and the height at byte 16. Both
        // values are below 256, so the low byte is enough.
        bytes[14] = 190;
        bytes[16] = 160;
        platform::RegisterDialogTemplate(GlaverInstance(), IDD_VW_IMAGE_GRABBER, bytes, sizeof(bytes));
    }
} g_grabberTemplate;

} // namespace

// Tells a missing folder (E_FAIL) from one without images (S_OK and an empty list).
// VWClearComparisonImages passes that difference on to the Clear All button.
HRESULT VWListComparisonImages(const std::wstring& folder, std::vector<std::wstring>& names)
{
    names.clear();
    if (!FolderExists(folder))
        return E_FAIL;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(platform::JoinPath(folder, L"*.tiff").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return S_OK;
    do {
        if (found.cFileName[0] && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsTiffName(found.cFileName))
            names.emplace_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    // Plain character order, not numeric: "Image 10.tiff" comes before "Image 2.tiff".
    std::sort(names.begin(), names.end());
    return S_OK;
}

// Typing "roof" renames to "roof.tiff". newName is filled only after the rename was made, so an
// empty newName means failure to the caller. An empty oldName, as when nothing is selected, gives
// E_INVALIDARG.
HRESULT VWRenameComparisonImage(const std::wstring& folder, const std::wstring& oldName, const std::wstring& typed,
                                std::wstring& newName)
{
    newName.clear();
    if (!FolderExists(folder))
        return E_FAIL;
    std::wstring target = typed;
    if (target.find(L".tiff") == std::wstring::npos)
        target += L".tiff";
    // Checked after the extension is added, so the test sees the name that will be used on disk.
    if (!VWIsComparisonImageName(oldName.c_str()) || !VWIsComparisonImageName(target.c_str()))
        return E_INVALIDARG;
    const std::wstring from = platform::JoinPath(folder, oldName), to = platform::JoinPath(folder, target);
    // Never over another stored image.
    if (!platform::RenameEntry(from, to, false))
        return HRESULT_FROM_WIN32(GetLastError());
    KQShellNotify(4, from.c_str(), TRUE);
    KQShellNotify(2, to.c_str(), TRUE);
    newName = target;
    return S_OK;
}

HRESULT VWClearComparisonImages(const std::wstring& folder, ULONG* deleted)
{
    if (deleted)
        *deleted = 0;
    std::vector<std::wstring> names;
    HRESULT hr = VWListComparisonImages(folder, names);
    if (FAILED(hr))
        return hr;
    for (const std::wstring& name : names) {
        const std::wstring path = platform::JoinPath(folder, name);
        // A file that can't be deleted is passed over: the result is still S_OK, and only the
        // count, if asked for, shows the difference.
        if (DeleteFileW(path.c_str())) {
            KQShellNotify(4, path.c_str(), TRUE);
            if (deleted)
                ++*deleted;
        }
    }
    return S_OK;
}

// Remembers whether the module lock was obtained, so the destructor gives back only a lock it
// holds.
CKqVwrImgGrabberPPG::CKqVwrImgGrabberPPG()
    : CVWViewerPropPage(IDD_VW_IMAGE_GRABBER, IDS_VW_IMAGE_GRABBER),
      m_bModuleLocked(CKqClassFactory<CKqVwrImgGrabberPPG, 0, 0>::LockModule())
{
}

CKqVwrImgGrabberPPG::~CKqVwrImgGrabberPPG()
{
    if (m_bModuleLocked)
        CKqClassFactory<CKqVwrImgGrabberPPG, 0, 0>::UnlockModule();
    if (m_pPropCtrl) {
        // The control knows this page by pointer, so it is told to forget it before our reference
        // goes.
        m_pPropCtrl->ClearImageGrabberPage();
        m_pPropCtrl->Release();
    }
}

STDMETHODIMP CKqVwrImgGrabberPPG::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info)
        return E_POINTER;
    return CKQLightBasePropertyPage::GetPageInfo(info);
}

HINSTANCE CKqVwrImgGrabberPPG::GetResourceInstance()
{
    return GlaverInstance();
}

// The widgets are children of the dialog, which deletes them. The ids set here are what
// GetHwndControl looks up later, so a widget without one can't be reached by the other methods.
BOOL CKqVwrImgGrabberPPG::OnInitDialog()
{
    auto* dialog = static_cast<QWidget*>(GetHDialog());
    auto* layout = new QGridLayout(dialog);
    auto* use = new QCheckBox(QStringLiteral("Use Compare Buffer"), dialog);
    KQSetDlgItemId(use, IDC_VW_GRAB_USE);
    QObject::connect(use, &QCheckBox::clicked, use, [this] { OnUseToggled(); });
    layout->addWidget(use, 0, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Compared Image"), dialog), 1, 0, 1, 2);
    auto* images = new QComboBox(dialog);
    images->setEditable(true);
    KQSetDlgItemId(images, IDC_VW_GRAB_IMAGES);
    QObject::connect(images, &QComboBox::textActivated, images,
                     [this](const QString& text) { OnImageChosen((text).toStdWString()); });
    // textEdited comes only from typing, not from text set by code. editingFinished comes on
    // Return and on loss of focus, so OnNameCommitted has to cope with being called without an
    // edit.
    QObject::connect(images->lineEdit(), &QLineEdit::textEdited, images, [this] { OnNameEdited(); });
    QObject::connect(images->lineEdit(), &QLineEdit::editingFinished, images, [this] { OnNameCommitted(); });
    layout->addWidget(images, 2, 0, 1, 2);
    auto button = [&](LONG id, const char* text, int row, int column, int span) {
        auto* b = new QPushButton(QString::fromUtf8(text), dialog);
        KQSetDlgItemId(b, id);
        // The id is captured by value, because the click comes long after this helper has
        // returned.
        QObject::connect(b, &QPushButton::clicked, b, [this, id] { OnCommand(id); });
        layout->addWidget(b, row, column, 1, span);
    };
    button(IDC_VW_GRAB_CLEAR_ALL, "Clear All", 3, 0, 1);
    button(IDC_VW_GRAB_ROOT, "Root...", 3, 1, 1);
    auto* label = new QLabel(QStringLiteral("Opacity level"), dialog);
    KQSetDlgItemId(label, IDC_VW_GRAB_OPACITY_LABEL);
    layout->addWidget(label, 4, 0, 1, 2);
    auto* opacity = new QDoubleSpinBox(dialog);
    opacity->setRange(0, 100);
    KQSetDlgItemId(opacity, IDC_VW_GRAB_OPACITY);
    // Unlike clicked on the check box, valueChanged is also sent when code sets the value, which
    // is why OnOpacityChanged tests m_bShowing.
    QObject::connect(opacity, &QDoubleSpinBox::valueChanged, opacity, [this](double v) { OnOpacityChanged(v); });
    layout->addWidget(opacity, 5, 0, 1, 2);
    button(IDC_VW_GRAB_GRAB, "Grab Image", 6, 0, 2);
    button(IDC_VW_GRAB_RESET_CROP, "Reset Compare Crop", 7, 0, 2);
    button(IDC_VW_GRAB_RESET_POSITION, "Reset Compare Position", 8, 0, 2);
    if (m_ulObjects && m_ppObjects && m_ppObjects[0] &&
        SUCCEEDED(m_ppObjects[0]->QueryInterface(IID_IKQViewerPropCtrl, reinterpret_cast<void**>(&m_pPropCtrl))) &&
        m_pPropCtrl)
        m_pPropCtrl->SetImageGrabberPage(this);
    return TRUE;
}

HRESULT CKqVwrImgGrabberPPG::DisplayPage()
{
    if (!m_ulObjects || !m_ppObjects || !m_ppObjects[0])
        return E_POINTER;
    // The page may be shown again for another object, so the old control is let go and the
    // interface is asked for anew.
    if (m_pPropCtrl) {
        m_pPropCtrl->ClearImageGrabberPage();
        m_pPropCtrl->Release();
        m_pPropCtrl = nullptr;
    }
    if (FAILED(m_ppObjects[0]->QueryInterface(IID_IKQViewerPropCtrl, reinterpret_cast<void**>(&m_pPropCtrl))) ||
        !m_pPropCtrl)
        return E_POINTER;
    m_pPropCtrl->SetImageGrabberPage(this);
    CVWPropCtrlData data;
    m_pPropCtrl->GetValues(&data, VWPC1_VIEW_GRABBED, VWPC2_GRAB_OPACITY | VWPC2_SELECTED_GRAB);
    // Stays set until the list is filled, or setValue below would write the opacity just read back
    // to the viewer.
    m_bShowing = true;
    const bool on = data.viewGrabbedImage != FALSE;
    if (auto* use = static_cast<QCheckBox*>(GetHwndControl(IDC_VW_GRAB_USE)))
        use->setChecked(on);
    if (auto* opacity = static_cast<QDoubleSpinBox*>(GetHwndControl(IDC_VW_GRAB_OPACITY)))
        opacity->setValue(data.grabOpacity);
    // Only what acts on a shown image follows the check box. Grab Image, Clear All and Root...
    // stay usable while the buffer is off.
    for (LONG id : {IDC_VW_GRAB_OPACITY_LABEL, IDC_VW_GRAB_OPACITY, IDC_VW_GRAB_RESET_CROP, IDC_VW_GRAB_RESET_POSITION,
                    IDC_VW_GRAB_IMAGES})
        if (auto* control = static_cast<QWidget*>(GetHwndControl(id)))
            control->setEnabled(on);
    FillImages(data.selectedGrabImage);
    m_bShowing = false;
    return S_OK;
}

void CKqVwrImgGrabberPPG::FillImages(const std::wstring& select)
{
    auto* combo = static_cast<QComboBox*>(GetHwndControl(IDC_VW_GRAB_IMAGES));
    if (!combo)
        return;
    // Saved and put back, not simply cleared, because DisplayPage calls this with the flag already
    // set.
    const bool showing = m_bShowing;
    m_bShowing = true;
    combo->clear();
    std::vector<std::wstring> names;
    VWListComparisonImages(VWGetCompareFolder(), names);
    for (const std::wstring& name : names)
        combo->addItem(QString::fromStdWString(name));
    int index = -1;
    // Takes the first name that begins with the wanted text, ignoring case: "image 2" finds "Image
    // 2.tiff".
    if (!select.empty())
        for (int i = 0; i < static_cast<int>(names.size()) && index < 0; ++i)
            if (QString::fromStdWString(names[static_cast<size_t>(i)])
                    .startsWith(QString::fromStdWString(select), Qt::CaseInsensitive))
                index = i;
    // Qt makes the first item added to an empty combo box current, so no match has to be set as -1
    // explicitly.
    combo->setCurrentIndex(index);
    if (index < 0)
        combo->setEditText(QString());
    m_bShowing = showing;
}

std::wstring CKqVwrImgGrabberPPG::ComboText() const
{
    auto* combo = static_cast<QComboBox*>(GetHwndControl(IDC_VW_GRAB_IMAGES));
    return combo ? combo->currentText().left(259).toStdWString() : std::wstring();
}

// The mask limits the write to the selected name; the other fields of data are left out. Callers
// check m_pPropCtrl first.
HRESULT CKqVwrImgGrabberPPG::SetName(const std::wstring& name)
{
    CVWPropCtrlData data;
    data.selectedGrabImage = name;
    return m_pPropCtrl->SetValues(data, 0, VWPC2_SELECTED_GRAB);
}

void CKqVwrImgGrabberPPG::OnUseToggled()
{
    if (!m_pPropCtrl || m_bShowing)
        return;
    CVWPropCtrlData data;
    m_pPropCtrl->GetValues(&data, VWPC1_VIEW_GRABBED, 0);
    // Flips the viewer's own value and doesn't read the check box, so the viewer decides what the
    // new state is.
    data.viewGrabbedImage = data.viewGrabbedImage ? FALSE : TRUE;
    m_pPropCtrl->SetValues(data, VWPC1_VIEW_GRABBED, 0);
}

void CKqVwrImgGrabberPPG::OnOpacityChanged(double percent)
{
    if (!m_pPropCtrl || m_bShowing)
        return;
    CVWPropCtrlData data;
    data.grabOpacity = percent;
    m_pPropCtrl->SetValues(data, 0, VWPC2_GRAB_OPACITY);
}

void CKqVwrImgGrabberPPG::OnNameEdited()
{
    if (!m_bShowing)
        m_bNameEdited = TRUE;
}

void CKqVwrImgGrabberPPG::OnImageChosen(const std::wstring& name)
{
    if (!m_pPropCtrl || m_bShowing)
        return;
    if (m_bNameEdited) {
        // A typed name confirmed with the Return key: a rename, not a choice.
        OnNameCommitted();
        return;
    }
    SetName(name);
}

void CKqVwrImgGrabberPPG::OnNameCommitted()
{
    if (!m_pPropCtrl || !m_bNameEdited)
        return;
    // Cleared before any work, so a further editingFinished or activation for the same edit
    // doesn't rename twice.
    m_bNameEdited = FALSE;
    CVWPropCtrlData current;
    // The old name comes from the viewer, since the combo box already holds the typed text.
    m_pPropCtrl->GetValues(&current, 0, VWPC2_SELECTED_GRAB);
    std::wstring renamed;
    // The selection follows only a rename that was made.
    if (SUCCEEDED(VWRenameComparisonImage(VWGetCompareFolder(), current.selectedGrabImage, ComboText(), renamed)))
        SetName(renamed);
    // After a failed rename this brings the old name back in place of the typed text.
    FillImages(renamed.empty() ? current.selectedGrabImage : renamed);
}

void CKqVwrImgGrabberPPG::OnCommand(LONG control)
{
    if (!m_pPropCtrl)
        return;
    switch (control) {
    case IDC_VW_GRAB_GRAB:
    case IDC_VW_GRAB_RESET_POSITION:
    case IDC_VW_GRAB_RESET_CROP: {
        IDispatch* dispatch = nullptr;
        if (SUCCEEDED(m_pPropCtrl->GetViewer(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) && dispatch) {
            // The viewer does the work for these three; the page only picks the method and passes
            // no arguments.
            const DISPID id = control == IDC_VW_GRAB_GRAB ? 15037 : control == IDC_VW_GRAB_RESET_POSITION ? 15039 : 15038;
            KQInvokeMethodHelper(dispatch, id, VT_EMPTY, nullptr, nullptr);
            dispatch->Release();
        }
        return;
    }
    case IDC_VW_GRAB_CLEAR_ALL:
        // Only a folder that is there is cleared, and only then do the selections go.
        if (SUCCEEDED(VWClearComparisonImages(VWGetCompareFolder(), nullptr))) {
            // The folder is shared, so the selection goes in every attached buffer and not just in
            // this page's viewer.
            CGrabBuffer::ClearAllComparisonImages();
            SetName(L"");
            FillImages(L"");
        }
        return;
    case IDC_VW_GRAB_ROOT: {
        wchar_t chosen[260] = {};
        const std::wstring start = VWGetCompareFolder();
        const HRESULT answer = KQSelectFolder(nullptr, start.c_str(), L"Compare Image Folder", chosen, 260);
        OnRootChosen(answer, chosen);
        return;
    }
    default: return;
    }
}

void CKqVwrImgGrabberPPG::OnRootChosen(HRESULT answer, const wchar_t* folder)
{
    // Compared with 0 and not with SUCCEEDED, so a positive answer such as S_FALSE leaves the
    // folder as it was.
    if (answer != 0 || !folder)
        return;
    VWSetCompareFolder(folder);
    FillImages(L"");
}

HRESULT VWCreateImageGrabberPage(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* page = new CKqVwrImgGrabberPPG();
    const HRESULT hr = page->QueryInterface(riid, out);
    // Drops the creator's reference. If QueryInterface failed, it was the only one and the page is
    // deleted here; otherwise the caller's reference keeps it.
    page->Release();
    return hr;
}
