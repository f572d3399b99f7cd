// The property-page base and expressions: the drop target on each animated
// control, dragging the property's animation out of its divot, inspecting it
// and making a constant expression from the shown value; also the divot
// commands that reach the editor, the setting and the help.
#include "ctrl/property_page.h"

#include "ctrl/module.h"

#include <corbel/anim_editor.h>
#include <corbel/anim_object.h>
#include <corbel/cpm_helper.h>
#include <corbel/desktop_accessors.h>
#include <corbel/expression_drop_site.h>
#include <corbel/expression_links.h>
#include <corbel/graph_connections.h>
#include <corbel/kq_anim.h>
#include <corbel/media_node.h>
#include <corbel/message_box.h>
#include <corbel/nil_storage.h>
#include <corbel/node_queries.h>
#include <corbel/os_access_helper.h>
#include <corbel/preset_files.h>
#include <platform/inproc.h>
#include <platform/property_pages.h>
#include <wickel/values.h>
#include <wickel/windows.h>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QWidget>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace page_exprs {

constexpr DWORD kDivotHelpContext = 977;
constexpr UINT kDivotHelpCommand = 1000;
constexpr const wchar_t* kAutoKeySetting = L"Set Automatic Key Mode";

void ReleaseAnims(std::vector<IKqAnim*>& list)
{
    for (IKqAnim* anim : list)
        anim->Release();
    list.clear();
}

// The drop target of one animated control: a dropped property or preset
// becomes an expression on the property of every edited object.
class CKQOLEPPExpressionDropSite final : public CKQExpressionDropSite {
public:
    CKQOLEPPExpressionDropSite(CKqOlePropertyPage* page, long dispid) : m_dispid(dispid), m_pPage(page) {}
    ~CKQOLEPPExpressionDropSite() override = default;

    ULONG GetNumTargets() override { return m_pPage->GetExpressionTargetCount(); }
    HRESULT GetTargetSource(ULONG target, REFIID riid, void** ppv) override
    {
        return m_pPage->GetExpressionTargetSource(m_dispid, target, riid, ppv);
    }
    HRESULT SetTargetSource(ULONG, IKQMediaNode* expression) override
    {
        // The expression goes to every object, whichever target is named.
        return m_pPage->AttachExpression(m_dispid, expression);
    }
    HRESULT GetTargetRoot(ULONG target, REFIID riid, void** ppv) override
    {
        return m_pPage->GetExpressionTargetRoot(target, riid, ppv);
    }

private:
    long m_dispid;
    CKqOlePropertyPage* m_pPage; // not counted: the page revokes the target before it goes
};

} // namespace page_exprs

HRESULT CKqOlePropertyPage::RegisterExpressionDropSite(const CKqControlMapEntry* entry, HWND control)
{
    auto* site = new (std::nothrow) page_exprs::CKQOLEPPExpressionDropSite(this, entry->m_dispid);
    if (!site)
        return E_OUTOFMEMORY;
    // The registration keeps the only reference; drops arrive through the control's widget.
    const HRESULT hr = RegisterDragDrop(KQCtlWidgetFromWindow(control), site->DropTarget());
    site->Release();
    return hr;
}

// Has to run while the dialog's controls still resolve to widgets: a control without one is
// skipped here, and the drop sites hold a plain pointer to this page.
void CKqOlePropertyPage::RevokeExpressionDropSites()
{
    ForEachDivotEntry([&](const CKqControlMapEntry* entry) {
        if (QWidget* control = KQCtlWidgetFromWindow(GetDlgItem(entry->m_nCtlID)))
            RevokeDragDrop(control);
    });
}

// Counts through GetAnimInterface, so the number is 0 as soon as one edited object lacks IKqAnim.
// Valid indexes for GetExpressionTargetSource and GetExpressionTargetRoot run from 0 to one below
// this count.
ULONG CKqOlePropertyPage::GetExpressionTargetCount()
{
    std::vector<IKqAnim*> anims;
    GetAnimInterface(anims);
    const auto count = static_cast<ULONG>(anims.size());
    page_exprs::ReleaseAnims(anims);
    return count;
}

// The index follows the order of the edited objects. The output is cleared first, so a bad index
// leaves null behind; it gives E_INVALIDARG here but E_UNEXPECTED in GetExpressionTargetRoot.
HRESULT CKqOlePropertyPage::GetExpressionTargetSource(long dispid, ULONG index, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::vector<IKqAnim*> anims;
    GetAnimInterface(anims);
    const HRESULT hr = index < anims.size() ? anims[index]->GetSource(dispid, iid, out, FALSE) : E_INVALIDARG;
    page_exprs::ReleaseAnims(anims);
    return hr;
}

// Replaces the property's animation on every object as one undo step. The same expression node is
// passed to each of them, unlike in OnAnimDivotCreateExpression, which makes a node per object.
HRESULT CKqOlePropertyPage::AttachExpression(long dispid, IKQMediaNode* expression)
{
    auto found = m_mapAnimObjects.find(dispid);
    if (found == m_mapAnimObjects.end())
        return E_FAIL;
    OpenComplexUndo();
    for (CKqAnimObject* object : found->second)
        object->ReplaceAnimation(0.0, expression);
    CloseComplexUndo();
    return S_OK;
}

HRESULT CKqOlePropertyPage::GetExpressionTargetRoot(ULONG index, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::vector<IKqAnim*> anims;
    GetAnimInterface(anims);
    const HRESULT hr = index < anims.size() ? KQGetPropertyRoot(anims[index], iid, out) : E_UNEXPECTED;
    page_exprs::ReleaseAnims(anims);
    return hr;
}

HRESULT CKqOlePropertyPage::OnAnimDivotEditFCurve(const CKqControlMapEntry* entry)
{
    std::vector<IKqAnim*> anims;
    GetAnimInterface(anims);
    // The editor takes IUnknown pointers, so the list is converted. These copies hold no
    // references of their own, which is why anims is released after the launch call. An empty list
    // is passed as null with a count of 0.
    std::vector<IUnknown*> objects(anims.begin(), anims.end());
    long dispid = entry->m_dispid;
    KQLaunchAnimEditorView(static_cast<unsigned long>(objects.size()), objects.empty() ? nullptr : objects.data(), 1,
                           &dispid, 0, 1, 0);
    page_exprs::ReleaseAnims(anims);
    return S_OK;
}

HRESULT CKqOlePropertyPage::OnAnimDivotAutoKey()
{
    // The page hears of the new value through its notify sink.
    CKQCPMHelper cpm;
    long on = 0;
    // A setting that cannot be read counts as off, so the command then turns it on.
    if (FAILED(cpm.GetAmbientValue(page_exprs::kAutoKeySetting, on)))
        on = 0;
    cpm.SetValue(page_exprs::kAutoKeySetting, static_cast<long>(on ? 0 : 1));
    return S_OK;
}

HRESULT CKqOlePropertyPage::OnAnimDivotHelp()
{
    KQDisplayHelp(GetDialogWindow(), page_exprs::kDivotHelpContext, page_exprs::kDivotHelpCommand);
    return S_OK;
}

// Takes ownership of data on both paths: it is deleted when the control has no widget and
// otherwise handed to the drag. exec returns once the drag has ended, so a caller can keep an
// object alive around this call.
HRESULT CKqOlePropertyPage::StartControlDrag(int controlId, QMimeData* data)
{
    QWidget* control = KQCtlWidgetFromWindow(GetDlgItem(controlId));
    if (!control) {
        delete data;
        return E_INVALIDARG;
    }
    auto* drag = new QDrag(control);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::LinkAction);
    return S_OK;
}

// Drags the property's source out of the divot. This works for exactly one edited object; with
// several, or without a source, nothing is dragged and S_FALSE comes back.
HRESULT CKqOlePropertyPage::OnAnimDivotDragExpression(const CKqControlMapEntry* entry)
{
    HRESULT hr = S_FALSE;
    std::vector<IKqAnim*> anims;
    if (GetAnimInterface(anims) && anims.size() == 1) {
        IUnknown* source = nullptr;
        if (SUCCEEDED(anims[0]->GetSource(entry->m_dispid, IID_IKQVarDoubleToDouble2, reinterpret_cast<void**>(&source),
                                          TRUE)) &&
            source) {
            // The data names the source by a token of this process, never by its address.
            auto data = std::make_unique<QMimeData>();
            KQSetPresetObjectData(data.get(), source);
            // StartControlDrag disposes of the data itself, even on failure, so the smart pointer
            // must let go here.
            hr = StartControlDrag(entry->m_nCtlID, data.release());
            // Held until the drag has ended, so that the object named in the data still exists
            // when the drop arrives.
            source->Release();
        }
    }
    page_exprs::ReleaseAnims(anims);
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    return hr;
}

// Opens the inspector on the property's source. Several objects bring up a message instead; a
// missing source, or one without property pages, is passed over and still returns S_OK.
HRESULT CKqOlePropertyPage::OnAnimDivotInspectExpression(const CKqControlMapEntry* entry)
{
    std::vector<IKqAnim*> anims;
    if (!GetAnimInterface(anims))
        return S_OK;
    HRESULT hr = S_OK;
    if (anims.size() > 1) {
        KQMessageBox(L"Can't edit multiple expressions", L"Inspecting Multiple Objects", MB_ICONEXCLAMATION);
    } else {
        // GetAnimInterface returned TRUE, so the list is not empty and anims[0] exists.
        IUnknown* pages = nullptr;
        if (SUCCEEDED(anims[0]->GetSource(entry->m_dispid, IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages),
                                          FALSE)) &&
            pages) {
            long inspector = 0;
            hr = KQDisplayInspectorEx(KQFAMILY_Expressions, GetDialogWindow(), 1, &pages, L"", nullptr, 6, 1,
                                      &inspector);
            pages->Release();
        }
    }
    page_exprs::ReleaseAnims(anims);
    return hr;
}

// Gives each object its own new constant expression, then opens the inspector through command 30.
// The text is the number the control shows; it falls back to 0 when there is no control or its
// value cannot be read or formatted.
HRESULT CKqOlePropertyPage::OnAnimDivotCreateExpression(const CKqControlMapEntry* entry)
{
    auto found = m_mapAnimObjects.find(entry->m_dispid);
    if (found == m_mapAnimObjects.end())
        return E_FAIL;
    // The expression starts from the value the control shows.
    wchar_t text[32] = L"0";
    if (HWND control = GetDlgItem(entry->m_nCtlID)) {
        VARIANT shown;
        VariantInit(&shown);
        // The control is asked for its value in the entry's own type.
        shown.vt = entry->m_vt;
        if (FAILED(KQCtlGetValue(control, &shown)) || FAILED(FormatDblStrFromVariant(text, shown, 32, 2)))
            std::wcscpy(text, L"0");
        VariantClear(&shown);
    }
    OpenComplexUndo();
    for (CKqAnimObject* object : found->second) {
        if (!object) {
            // Each early return from this loop closes the undo step first, since the open and
            // close calls must balance.
            CloseComplexUndo();
            return E_UNEXPECTED;
        }
        IKQMediaNode* expression = nullptr;
        HRESULT hr = CoCreateInstance(KQGetDefaultExpressionCLSID(), nullptr, CLSCTX_INPROC_SERVER, IID_IKQMediaNode,
                                      reinterpret_cast<void**>(&expression));
        if (FAILED(hr) || !expression) {
            CloseComplexUndo();
            return FAILED(hr) ? hr : E_FAIL;
        }
        IKQPropertyExpression* face = nullptr;
        if (FAILED(expression->QueryInterface(IID_IKQPropertyExpression, reinterpret_cast<void**>(&face))) || !face) {
            expression->Release();
            CloseComplexUndo();
            return E_NOINTERFACE;
        }
        // A constant: the text without its input.
        face->SetExpressionText(text);
        face->RemoveInput(L"Input1");
        object->ReplaceAnimation(0.0, expression);
        face->Release();
        expression->Release();
    }
    // Runs inside the undo step that is still open. With several objects this shows the message
    // about multiple expressions rather than an inspector.
    OnKQAnimDivotControlNotify(entry, 30);
    CloseComplexUndo();
    return S_OK;
}
