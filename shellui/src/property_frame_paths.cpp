// The property frame's caption (a template whose two bars enclose the
// object's name, followed by the preset name), its property paths (the
// property names of a tree's nodes joined by ':'), and its cache of the
// project's frame rate and sample rate and the user's preroll and postroll.
#include <tamsk/property_frame.h>

#include "property_frame_internal.h"

#include <corbel/content.h>
#include <corbel/cpm_helper.h>
#include <corbel/desktop_accessors.h>
#include <corbel/kq_anim.h>
#include <pendra/prop_tree.h>

#include <cstring>

namespace {

// Whether the node's value is the object (by pointer or identity).
bool HoldsObject(const tagKQPropTreeNode* node, IUnknown* object)
{
    // A node whose value is not an object, or a null on either side, never matches, so an empty
    // slot is not taken for a null object.
    if (!node || node->vValue.vt != VT_UNKNOWN || !node->vValue.punkVal || !object)
        return false;
    IUnknown* held = node->vValue.punkVal;
    // The plain pointer test comes first because it needs no call. COM promises a stable pointer
    // only for IUnknown, so two interface pointers of one object can differ until both are reduced
    // to their identity. The identities are borrowed and are only compared here.
    return held == object || tamsk_frame::IdentityOf(held) == object ||
           tamsk_frame::IdentityOf(held) == tamsk_frame::IdentityOf(object);
}

// A node without a name matches nothing, not even an empty name.
bool NameIs(const tagKQPropTreeNode* node, const CString& name)
{
    return node && node->pszName && name == node->pszName;
}

// A missing user name becomes an empty string, so callers can still add one name per object.
CString UserNameOf(const tagKQPropTreeNode* node)
{
    return CString(node && node->pszUserName ? node->pszUserName : L"");
}

} // namespace

// ---- Captions ----------------------------------------------------------------------

HRESULT CKqPropertyFrame::SetCaptions(const CStringArray& captions)
{
    // No caption at all shows as the blank caption of differing objects.
    if (captions.GetSize() == 0)
        return OnSetCaption(tamsk_frame::kBlankCaption);
    // Comparing neighbours is enough: if no pair differs, all captions are equal and captions[0]
    // stands for them all.
    for (int i = captions.GetSize() - 1; i >= 1; --i)
        if (captions[i] != captions[i - 1])
            return OnSetCaption(tamsk_frame::kBlankCaption);
    return OnSetCaption(captions[0].GetString());
}

// Stores a new template when text is given, then rebuilds the shown caption from it. Null or empty
// text keeps the template, which is how UpdateCaption asks for a rebuild alone.
HRESULT CKqPropertyFrame::OnSetCaption(const wchar_t* text)
{
    if (text && *text)
        m_strCaption = text;
    // The bars are removed from a copy. The template keeps its own, since UpdateCaption needs them
    // to find the name again.
    CString shown = m_strCaption;
    const int first = shown.Find(L'|');
    if (first >= 0) {
        shown.erase(static_cast<std::size_t>(first), 1);
        // After the erase, the character that followed the first bar sits at index first, so the
        // search starts there and finds even an adjacent bar. "|Blur| Settings" becomes "Blur|
        // Settings", the second bar is found at 4, and "Blur Settings" remains.
        const int second = shown.Find(L'|', first);
        if (second >= 0)
            shown.erase(static_cast<std::size_t>(second), 1);
    }
    CString preset;
    GetPresetName(preset);
    if (!preset.IsEmpty())
        shown += CString(L" [") + preset + CString(L"]");
    // Kept even when there is no window or parent to send the caption to.
    m_strShownCaption = shown;
    if (GetSafeHwnd() && parentWidget())
        KQViewMessage_SetCaption(GetSafeHwnd(), shown.GetString());
    return S_OK;
}

void CKqPropertyFrame::UpdateCaption()
{
    if (!m_ppObjects)
        return;
    // Only the first object supplies the name, however many are inspected.
    if (m_nObjects > 0 && m_ppObjects[0]) {
        IKqPropertyTree* tree = nullptr;
        if (SUCCEEDED(m_ppObjects[0]->QueryInterface(IID_IKqPropertyTree, reinterpret_cast<void**>(&tree))) && tree) {
            // Zeroed beforehand and ended by force afterwards, so the name is a valid string of at
            // most 63 characters. If nothing is written it reads as empty, and the template stays
            // as it is.
            wchar_t buffer[64] = {};
            tree->GetUserName(buffer, 64);
            tree->Release();
            buffer[63] = L'\0';
            const CString name(buffer);
            const int a = m_strCaption.Find(L'|');
            if (!name.IsEmpty() && a >= 0) {
                // With "|Blur| Settings" and the name "Glow", a is 0 and b is 5: Left(1) gives
                // "|", Mid(5) gives "| Settings", and the result is "|Glow| Settings". Both bars
                // survive for the next update.
                const int b = m_strCaption.ReverseFind(L'|');
                // With one bar, b == a: the bar is kept on both sides of the name.
                m_strCaption = m_strCaption.Left(a + 1) + name + m_strCaption.Mid(b);
            }
        }
    }
    // Runs even when the name was not replaced, so that the preset suffix is read afresh.
    OnSetCaption(nullptr);
}

CString CKqPropertyFrame::GetChildCaption(IUnknown* context, IUnknown* object)
{
    // The title is owned here: it is copied into text, then freed. No title gives an empty
    // caption.
    BSTR title = nullptr;
    KQGetInspectorTitle(object, &title, context);
    CString text(title ? title : L"");
    if (title)
        SysFreeString(title);
    return text;
}

// ---- Property paths ------------------------------------------------------------------

HRESULT CKqPropertyFrame::OnGetPropertyPath(CString& path)
{
    path = m_strPropertyPath;
    return S_OK;
}

HRESULT CKqPropertyFrame::OnSetPropertyPath(const wchar_t* path)
{
    m_strPropertyPath = CString(path);
    return S_OK;
}

// Searches depth first and returns S_OK for the first node that holds the object. The node's own
// name is left out; the caller puts it in front. For "Effects" above "Blur", the innermost call
// leaves the path empty, the next makes "Blur" and the one above "Effects:Blur". The path should
// come in empty, as any content would end up at its tail; on S_FALSE it is unchanged.
HRESULT CKqPropertyFrame::GetPropTreeNodePath(const tagKQPropTreeNode* node, IUnknown* object, CString& path)
{
    if (!node)
        return E_POINTER;
    // A node without an object value ends the search of its branch: its children are not visited.
    if (node->vValue.vt != VT_UNKNOWN)
        return S_FALSE;
    if (HoldsObject(node, object))
        return S_OK;
    for (USHORT i = 0; i < node->usNbChildren; ++i) {
        const tagKQPropTreeNode* child = node->ppChildren ? node->ppChildren[i] : nullptr;
        if (!child)
            continue;
        CString below = path;
        if (GetPropTreeNodePath(child, object, below) != S_OK)
            continue;
        const CString name(child->pszName ? child->pszName : L"");
        path = below.IsEmpty() ? name : CString(name + CString(L":") + below);
        return S_OK;
    }
    return S_FALSE;
}

// Returns S_OK with an empty path when the object is the tool's root itself, and S_FALSE when
// there is no tool or the object is not in its tree.
HRESULT CKqPropertyFrame::GetCurrentToolPath(IUnknown* object, CString& path)
{
    path.Empty();
    IKqPropertyTree* tool = nullptr;
    const CKQCPMHelper settings;
    HRESULT hr = settings.GetAmbientValue(L"KQ Current Tool", IID_IKqPropertyTree, reinterpret_cast<void**>(&tool));
    // A setting that was never made means there is no current tool.
    if (FAILED(hr))
        return settings.QueryProperty(L"KQ Current Tool") == S_OK ? hr : S_FALSE;
    if (!tool)
        return S_FALSE;
    tagKQPropTreeNode* root = nullptr;
    hr = tool->GetTreeData(&root, KQPROPTREE_PROPERTY_IDS | KQPROPTREE_VALUES | KQPROPTREE_CHILDREN);
    // The tool is no longer needed once the tree is fetched; the tree has its own release at the
    // end.
    tool->Release();
    if (FAILED(hr))
        return hr;
    if (!root)
        return S_FALSE;
    hr = S_FALSE;
    if (HoldsObject(root, object)) {
        hr = S_OK;
    } else {
        // The root's children are walked here rather than by GetPropTreeNodePath, which would give
        // up on a root whose value is not an object.
        for (USHORT i = 0; i < root->usNbChildren && hr != S_OK; ++i) {
            const tagKQPropTreeNode* child = root->ppChildren ? root->ppChildren[i] : nullptr;
            if (!child)
                continue;
            CString below;
            if (GetPropTreeNodePath(child, object, below) != S_OK)
                continue;
            // An unnamed top node adds neither a segment nor a colon: with "Blur" below it, the
            // path is just "Blur".
            if (child->pszName && *child->pszName)
                path = below.IsEmpty() ? CString(child->pszName)
                                       : CString(CString(child->pszName) + CString(L":") + below);
            else
                path = below;
            hr = S_OK;
        }
    }
    KqReleasePropTreeNode(root);
    return hr;
}

// Turns a path back into objects. Each match is appended with a reference that the caller must
// release, and with its user name at the same index. Siblings of the same name are all followed,
// so one path can yield several objects.
void CKqPropertyFrame::GetPunksFromPath(const CKqPropertyTreeNode& wrapper, const CString& path,
                                        std::vector<IUnknown*>& objects, CStringArray& names)
{
    const tagKQPropTreeNode* node = wrapper;
    if (!node)
        return;
    // Splits at the first colon: "Effects:Blur" looks for "Blur" below each child named "Effects".
    // "Effects:" leaves an empty rest, which selects the "Effects" node itself.
    const int colon = path.Find(L':');
    if (colon >= 0) {
        const CString head = path.Left(colon);
        const CString rest = path.Mid(colon + 1);
        for (USHORT i = 0; i < node->usNbChildren; ++i) {
            tagKQPropTreeNode* child = node->ppChildren ? node->ppChildren[i] : nullptr;
            if (!NameIs(child, head))
                continue;
            // A borrowed slot: the wrapper never frees the tree it names.
            tagKQPropTreeNode* slot = child;
            const CKqPropertyTreeNode below(&slot);
            GetPunksFromPath(below, rest, objects, names);
        }
        return;
    }
    if (path.IsEmpty()) {
        if (node->vValue.vt == VT_UNKNOWN && node->vValue.punkVal) {
            node->vValue.punkVal->AddRef();
            objects.push_back(node->vValue.punkVal);
            names.Add(UserNameOf(node));
        }
        return;
    }
    for (USHORT i = 0; i < node->usNbChildren; ++i) {
        const tagKQPropTreeNode* child = node->ppChildren ? node->ppChildren[i] : nullptr;
        if (!NameIs(child, path) || child->vValue.vt != VT_UNKNOWN || !child->vValue.punkVal)
            continue;
        child->vValue.punkVal->AddRef();
        objects.push_back(child->vValue.punkVal);
        names.Add(UserNameOf(child));
    }
}

// ---- Project settings -------------------------------------------------------------------

HRESULT CKqPropertyFrame::GetProjectSettings()
{
    IKQContent* content = nullptr;
    if (FAILED(KQContentGetContent(&content)) || !content)
        return E_FAIL;
    VARIANT value;
    VariantInit(&value);
    // A value that is absent or of another type leaves the member as it was. The same holds for
    // the settings below.
    if (SUCCEEDED(content->GetProperty(L"Project Frame Rate", &value)) && value.vt == VT_I4)
        m_eProjectFrameRate = value.lVal;
    VariantClear(&value);
    if (SUCCEEDED(content->GetProperty(L"Project Audio Sample Rate", &value)) && value.vt == VT_I4)
        m_dAudioSampleRate = static_cast<double>(value.lVal);
    VariantClear(&value);
    CKQCPMHelper settings;
    if (settings.GetAmbientValue(L"KQ Preroll Time user preference", value) == S_OK && value.vt == VT_R8)
        m_dPreroll = value.dblVal;
    VariantClear(&value);
    // The method returns the result of this read; the earlier reads do not affect it.
    const HRESULT hr = settings.GetAmbientValue(L"KQ Postroll Time user preference", value);
    if (hr == S_OK && value.vt == VT_R8)
        m_dPostroll = value.dblVal;
    VariantClear(&value);
    content->Release();
    return hr;
}
