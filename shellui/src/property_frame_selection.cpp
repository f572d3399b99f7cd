// How the property frame decides what it inspects: it follows a selection
// provider, looks in the selected objects and inside their property trees
// for the objects its inspector can show, hands them to its child frame,
// and lets the user select the inspected objects or step to the next or
// previous item.
#include <tamsk/property_frame.h>
#include <tamsk/shell_functions.h>

#include "property_frame_internal.h"

#include <platform/property_pages.h>

#include <corbel/cpm_helper.h>
#include <corbel/desktop_accessors.h>
#include <corbel/kq_anim.h>
#include <corbel/node_queries.h>
#include <corbel/object_identity.h>
#include <corbel/shell_transport.h>
#include <corbel/specify_pages.h>
#include <pendra/effects.h>
#include <pendra/prop_tree.h>
#include <pendra/render_controller.h>
#include <platform/persist_stream.h>

#include <QApplication>

namespace {

// The tree a selection is searched in: property names, user names, values and sub-nodes.
constexpr ULONG kTreeFlags = 0x4B;

// Releases the references in the list when the scope ends, on early returns too. It refers to the
// vector instead of copying it, so objects added after its construction are covered; it has to be
// declared after the vector so that it is destroyed first.
struct ReleaseAll {
    std::vector<IUnknown*>& list;
    ~ReleaseAll()
    {
        for (IUnknown* object : list)
            if (object)
                object->Release();
    }
};

// The tree of `object`, S_FALSE (null root) when it has no property tree.
HRESULT TreeOf(IUnknown* object, tagKQPropTreeNode** root)
{
    *root = nullptr;
    IKqPropertyTree* tree = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_IKqPropertyTree, reinterpret_cast<void**>(&tree))) || !tree)
        return S_FALSE;
    // On success the caller owns the tree and frees it with KqReleasePropTreeNode. On failure the
    // root is nulled, so that a caller testing just the pointer does not walk or free a half-made
    // tree.
    const HRESULT hr = tree->GetTreeData(root, kTreeFlags);
    tree->Release();
    if (FAILED(hr))
        *root = nullptr;
    return hr;
}

// Only S_OK means membership. S_FALSE is a success code as well, so a SUCCEEDED test would let in
// objects of other families.
bool ClassInFamily(IKQFamiliesManager* manager, const GUID& clsid, const GUID& family)
{
    return manager && manager->IsObjectInFamily(clsid, family) == S_OK;
}

} // namespace

// ---- Consumer operations ------------------------------------------------------------

HRESULT CKqPropertyFrame::OnSelectionChanged(IKQSelectionProvider* provider, ULONG, IKQSelectionIdentifier**)
{
    if (!provider)
        return E_INVALIDARG;
    ULONG count = 0;
    IUnknown** array = nullptr;
    // The whole selection is read again from the provider and the identifiers passed in are
    // ignored, which is why ConnectToSelection and OnCurrentProviderChanged can pass 0 and null
    // for them.
    provider->GetSelectedObjects(KQSELECTION_KIND_HIERARCHY, 0, IID_IUnknown, &count, reinterpret_cast<void**>(&array));
    // A provider that failed to list its objects gives an empty selection.
    if (!array)
        count = 0;
    // The provider is stored before SetSelectedObjects runs, since the search takes captions from
    // m_pSelectionProvider and the button update queries it. The new one gets its reference before
    // the old one loses its own.
    if (provider != m_pSelectionProvider) {
        provider->AddRef();
        tamsk_frame::SafeRelease(m_pSelectionProvider);
        m_pSelectionProvider = provider;
    }
    const HRESULT hr = SetSelectedObjects(array, count);
    // These are the references that came with the array. What the frame keeps inspecting has
    // references of its own by now, taken in OnSetObjects.
    for (ULONG i = 0; i < count; ++i)
        if (array[i])
            array[i]->Release();
    if (array)
        CoTaskMemFree(array);
    return hr;
}

// This notice and the two after it are accepted without any action; the inspected objects change
// through OnSelectionChanged, which reads the complete selection.
HRESULT CKqPropertyFrame::OnAddedToSelection(IKQSelectionProvider*, ULONG, IKQSelectionIdentifier**)
{
    return S_OK;
}
HRESULT CKqPropertyFrame::OnRemovedFromSelection(IKQSelectionProvider*, ULONG, IKQSelectionIdentifier**)
{
    return S_OK;
}
HRESULT CKqPropertyFrame::OnProviderDetached(IKQSelectionProvider*)
{
    return S_OK;
}

// With no new provider the frame is emptied by handing OnSetObjects a count of 0.
HRESULT CKqPropertyFrame::OnCurrentProviderChanged(IKQSelectionProvider*, IKQSelectionProvider* now)
{
    if (now)
        return OnSelectionChanged(now, 0, nullptr);
    return OnSetObjects(0, nullptr, 0, nullptr, nullptr);
}

HRESULT CKqPropertyFrame::ConnectToSelection()
{
    // A frame told to keep its objects does not follow the selection; S_FALSE lets the caller see
    // that nothing was connected.
    if (m_dwInspectingMode & KQINSPECT_KEEP_OBJECTS)
        return S_FALSE;
    IKQSelectionProvider* provider = nullptr;
    KQGetCurrentSelectionProvider(&provider);
    if (provider) {
        OnSelectionChanged(provider, 0, nullptr);
        provider->Release();
    }
    return S_OK;
}

// Swaps the provider without reading its selection, so the inspected objects stay and only the
// select buttons are brought up to date. Null is accepted and drops the provider held so far.
HRESULT CKqPropertyFrame::OnSetSelectionProvider(IKQSelectionProvider* provider)
{
    if (provider != m_pSelectionProvider) {
        if (provider)
            provider->AddRef();
        tamsk_frame::SafeRelease(m_pSelectionProvider);
        m_pSelectionProvider = provider;
    }
    UpdateSelectButtonState(nullptr);
    return S_OK;
}

// ---- Finding the compatible objects ---------------------------------------------------

void CKqPropertyFrame::RebuildRoots(ULONG count, IUnknown** objects, bool allowLarge,
                                    std::vector<IKQPropPageNode*>& roots)
{
    // The list runs parallel to the objects: entry i belongs to object i and stays null if that
    // object offers no pages. The caller owns one reference for each non-null entry.
    roots.assign(count, nullptr);
    bool any = false;
    for (ULONG i = 0; i < count; ++i) {
        IKQSpecifyPropertyPages* pages = nullptr;
        if (!objects[i] ||
            KqGetInnermostEffectOperator(objects[i], IID_IKQSpecifyPropertyPages, reinterpret_cast<void**>(&pages)) !=
                S_OK ||
            !pages)
            continue;
        // Large pages need three things: the caller allows them, m_nLargeInspector is 2 and the
        // object reports having them. If the large root still comes back null, the small one is
        // fetched in its place.
        if (allowLarge && m_nLargeInspector == 2 && pages->HasLargePages() == S_OK)
            pages->GetLargePageTreeRoot(&roots[i]);
        if (!roots[i])
            pages->GetSmallPageTreeRoot(&roots[i]);
        pages->Release();
        any = any || roots[i];
    }
    // If no object gave a root, the list is emptied rather than left full of nulls, so that
    // callers can pass a null array by testing empty().
    if (!any)
        roots.clear();
}

HRESULT CKqPropertyFrame::SetSelectedObjects(IUnknown** objects, ULONG count)
{
    std::vector<IUnknown*> compatible;
    ReleaseAll releaseCompatible{compatible};
    CStringArray names;
    // The path from the previous search is tried first, so that a new selection of the same kind
    // keeps showing the same inner object. The full search below runs only if that path leads to
    // nothing.
    if (count != 0 && objects && !m_strPropertyPath.IsEmpty()) {
        for (ULONG i = 0; i < count; ++i) {
            tagKQPropTreeNode* root = nullptr;
            if (TreeOf(objects[i], &root) != S_OK || !root)
                continue;
            // The wrapper gets the address of this copy, so root itself remains available for the
            // release below.
            tagKQPropTreeNode* slot = root;
            GetPunksFromPath(CKqPropertyTreeNode(&slot), m_strPropertyPath, compatible, names);
            KqReleasePropTreeNode(root);
        }
    }
    if (count != 0 && objects && compatible.empty())
        LookForCompatibleObjects(TRUE, m_pSelectionProvider, count, objects, compatible, names);
    std::vector<IKQPropPageNode*> roots;
    if (!compatible.empty())
        RebuildRoots(static_cast<ULONG>(compatible.size()), compatible.data(), true, roots);
    // An empty result is passed on as well, with a count of 0, and clears the frame. Passing the
    // roots here spares OnSetObjects from building its own; they remain this method's references
    // and are released afterwards.
    const HRESULT hr =
        OnSetObjects(static_cast<ULONG>(compatible.size()), compatible.empty() ? nullptr : compatible.data(), 0,
                     nullptr, roots.empty() ? nullptr : roots.data());
    for (IKQPropPageNode* root : roots)
        if (root)
            root->Release();
    UpdateSelectButtonState(nullptr);
    if (!names.IsEmpty())
        UpdateSelectionCaption(names);
    return hr;
}

// Works in two passes. The first finds one object that fits, either itself or something inside its
// tree, and so settles the class or the path; the second collects from the remaining objects just
// what fits in the same way. Each object put in the list carries a reference that the caller must
// release, also when the search returns an error.
HRESULT CKqPropertyFrame::LookForCompatibleObjects(BOOL flag, IKQSelectionProvider* provider, ULONG count,
                                                   IUnknown** objects, std::vector<IUnknown*>& compatible,
                                                   CStringArray& names)
{
    IKQFamiliesManager* manager = nullptr;
    HRESULT hr = KQGetFamiliesManager(&manager);
    if (FAILED(hr) || !manager)
        return FAILED(hr) ? hr : E_FAIL;
    GUID firstClass = GUID_NULL;
    ULONG i = 0;
    bool matched = false;
    for (; i < count && !matched; ++i) {
        // Emptied for each candidate, so an empty path after a match means that the selected
        // object itself fits, not something inside it. The second pass depends on this to choose
        // its method.
        m_strPropertyPath.Empty();
        IUnknown* object = objects[i];
        if (!object)
            continue;
        if (IsObjectCompatible(object, flag, manager, &firstClass)) {
            object->AddRef();
            compatible.push_back(object);
            tamsk_frame::InsertFront(names, GetChildCaption(provider, object));
            matched = true;
            break;
        }
        tagKQPropTreeNode* root = nullptr;
        hr = TreeOf(object, &root);
        if (FAILED(hr)) {
            manager->Release();
            return hr;
        }
        if (!root)
            continue;
        hr = GetCompatiblePath(root, flag, m_strPropertyPath, names, compatible);
        KqReleasePropTreeNode(root);
        if (FAILED(hr)) {
            manager->Release();
            return hr;
        }
        if (hr == S_OK) {
            matched = true;
            break;
        }
    }
    // The first loop leaves i at the match, because break skips the increment. If object 0 does
    // not fit and object 1 does, i is 1 and this loop starts at 2.
    for (ULONG j = i + 1; matched && j < count; ++j) {
        IUnknown* object = objects[j];
        if (!object)
            continue;
        if (m_strPropertyPath.IsEmpty()) {
            // A separate variable, because IsObjectCompatible writes the class it finds and would
            // otherwise overwrite firstClass. With classes X, Y, X all in the family, the two X
            // objects are collected and Y is passed over, as one inspector shows objects of one
            // class.
            GUID clsid = GUID_NULL;
            if (IsObjectCompatible(object, flag, manager, &clsid) && clsid == firstClass) {
                object->AddRef();
                compatible.push_back(object);
                tamsk_frame::InsertFront(names, GetChildCaption(provider, object));
                hr = S_OK;
            }
            continue;
        }
        tagKQPropTreeNode* root = nullptr;
        hr = TreeOf(object, &root);
        if (FAILED(hr)) {
            manager->Release();
            return hr;
        }
        if (!root) {
            // An object without a property tree is passed over and must not leave S_FALSE behind
            // as the result of the search.
            hr = S_OK;
            continue;
        }
        tagKQPropTreeNode* slot = root;
        GetPunksFromPath(CKqPropertyTreeNode(&slot), m_strPropertyPath, compatible, names);
        KqReleasePropTreeNode(root);
    }
    manager->Release();
    return hr;
}

// An object fits if its class belongs to m_guidFamily and it has at least one property page. The
// class goes to classOut as soon as it is known, so it may be set even when the answer is FALSE.
BOOL CKqPropertyFrame::IsObjectCompatible(IUnknown* object, BOOL, IKQFamiliesManager* manager, GUID* classOut)
{
    if (!object)
        return FALSE;
    IKQFamiliesManager* own = nullptr;
    // A caller without a manager may pass null, as GetCompatiblePath does. Only the manager
    // fetched here is released at the end; one that was passed in remains the caller's.
    if (!manager) {
        if (FAILED(KQGetFamiliesManager(&own)) || !own)
            return FALSE;
        manager = own;
    }
    BOOL compatible = FALSE;
    CLSID clsid = GUID_NULL;
    if (KQGetClassID(object, &clsid) == S_OK) {
        if (classOut)
            *classOut = clsid;
        if (ClassInFamily(manager, clsid, m_guidFamily)) {
            CAUUID pages{0, nullptr};
            IKQSpecifyPropertyPages* specify = nullptr;
            ISpecifyPropertyPages* plain = nullptr;
            if (SUCCEEDED(object->QueryInterface(IID_IKQSpecifyPropertyPages, reinterpret_cast<void**>(&specify))) &&
                specify) {
                // The page tree takes precedence. The plain interface is asked only if the first
                // one is missing, not when the first one yields no root.
                IKQPropPageNode* root = nullptr;
                if (SUCCEEDED(specify->GetSmallPageTreeRoot(&root)) && root) {
                    root->GetPages(&pages);
                    root->Release();
                }
                specify->Release();
            } else if (SUCCEEDED(object->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&plain))) &&
                       plain) {
                plain->GetPages(&pages);
                plain->Release();
            }
            compatible = pages.cElems > 0 ? TRUE : FALSE;
            // GetPages allocates the array with the COM task allocator and leaves it to the caller
            // to free.
            if (pages.pElems)
                CoTaskMemFree(pages.pElems);
        }
    }
    if (own)
        own->Release();
    return compatible;
}

// Searches depth first for a child that fits and writes the names leading to it into path. The
// list has to be empty on entry, because the result is judged by whether it holds anything at the
// end; the recursion keeps to this, since it goes down only while nothing has been found.
HRESULT CKqPropertyFrame::GetCompatiblePath(const tagKQPropTreeNode* node, BOOL flag, CString& path,
                                            CStringArray& names, std::vector<IUnknown*>& compatible)
{
    if (!node)
        return E_POINTER;
    CString found;
    CString sub;
    bool direct = false;
    for (USHORT i = 0; i < node->usNbChildren; ++i) {
        tagKQPropTreeNode* child = node->ppChildren ? node->ppChildren[i] : nullptr;
        if (!child || child->vValue.vt != VT_UNKNOWN || !child->vValue.punkVal)
            continue;
        const CString name(child->pszName ? child->pszName : L"");
        // The first match fixes the name for this level, and later siblings count only if they
        // carry the same one. That way one path can stand for several objects, such as repeated
        // entries under one name.
        if (!found.IsEmpty()) {
            if (name != found)
                continue;
            if (direct) {
                names.Add(CString(child->pszUserName ? child->pszUserName : L""));
                child->vValue.punkVal->AddRef();
                compatible.push_back(child->vValue.punkVal);
            } else {
                tagKQPropTreeNode* slot = child;
                GetPunksFromPath(CKqPropertyTreeNode(&slot), sub, compatible, names);
            }
            continue;
        }
        if (IsObjectCompatible(child->vValue.punkVal, flag, nullptr, nullptr)) {
            found = name;
            path = name;
            names.Add(CString(child->pszUserName ? child->pszUserName : L""));
            child->vValue.punkVal->AddRef();
            compatible.push_back(child->vValue.punkVal);
            direct = true;
        } else if (GetCompatiblePath(child, flag, path, names, compatible) == S_OK) {
            // If the match is B below A, the inner call returns the path B. It is kept in sub,
            // because siblings named A are searched from themselves downwards, while path becomes
            // A:B for the level above.
            sub = path;
            path = name + CString(L":") + path;
            found = name;
        }
    }
    return compatible.empty() ? S_FALSE : S_OK;
}

void CKqPropertyFrame::UpdateSelectionCaption(const CStringArray& names)
{
    // OnSetObjects has set the path anew by this time. An empty one means that no inner object is
    // concerned, so the names can serve as captions directly.
    if (m_strPropertyPath.IsEmpty()) {
        SetCaptions(names);
        return;
    }
    const int first = m_strCaption.Find(L'|');
    const int last = m_strCaption.ReverseFind(L'|');
    CString prefix = first >= 0 ? m_strCaption.Left(first + 1) : CString();
    CString suffix = last >= 0 ? m_strCaption.Mid(last) : CString();
    const CString middle = (first >= 0 && last >= 0) ? m_strCaption.Mid(first, last - first + 1) : m_strCaption;
    const bool hadPrefix = !prefix.IsEmpty();
    const bool hadSuffix = !suffix.IsEmpty();
    bool prefixChanged = false;
    bool suffixChanged = false;
    for (int i = 0; i < names.GetSize(); ++i) {
        const CString& name = names[i];
        const int a = name.Find(L'|');
        const int b = name.ReverseFind(L'|');
        const CString ownPrefix = a >= 0 ? name.Left(a + 1) : CString();
        const CString ownSuffix = b >= 0 ? name.Mid(b) : CString();
        if (ownPrefix != prefix) {
            // The first name that differs supplies its own prefix; a second difference means the
            // names disagree, and the prefix shrinks to a bare bar or to nothing. For a caption
            // without bars, X|a and X|b keep X|, while X|a and Y|a end with an empty prefix. The
            // suffix is handled likewise.
            prefix = !prefixChanged ? ownPrefix : (hadPrefix ? CString(L"|") : CString());
            prefixChanged = true;
        }
        if (ownSuffix != suffix) {
            suffix = !suffixChanged ? ownSuffix : (hadSuffix ? CString(L"|") : CString());
            suffixChanged = true;
        }
    }
    m_strCaption = prefix + middle + suffix;
    if (m_strCaption.IsEmpty() && names.GetSize() > 0)
        m_strCaption = names[0];
    UpdateCaption();
}

// The caller owns the reference returned on success. An index past the end and an empty slot both
// give E_INVALIDARG.
HRESULT CKqPropertyFrame::GetSelectableObject(ULONG index, REFIID iid, void** out)
{
    if (!m_ppObjects || index >= m_nObjects || !m_ppObjects[index])
        return E_INVALIDARG;
    return m_ppObjects[index]->QueryInterface(iid, out);
}

// ---- The objects ------------------------------------------------------------------------

HRESULT CKqPropertyFrame::OnSetObjects(ULONG count, IUnknown** objects, ULONG a, const GUID* b,
                                       IKQPropPageNode** pageRoots)
{
    if (!m_pChildFrame)
        return E_NOTIMPL;
    tamsk_frame::WaitCursor wait;
    // The new selection is checked before anything held is let go, so that a
    // refused selection leaves the frame as it was.
    if (!objects && count != 0)
        return E_INVALIDARG;
    CLSID firstClass = GUID_NULL;
    for (ULONG i = 0; i < count; ++i)
        if (!objects[i])
            return E_INVALIDARG;
    // The class of the first object is kept, because the later check compares the other objects
    // with it.
    if (count != 0) {
        IKQFamiliesManager* manager = nullptr;
        HRESULT hr = KQGetClassID(objects[0], &firstClass);
        if (FAILED(hr))
            return hr;
        hr = KQGetFamiliesManager(&manager);
        if (FAILED(hr) || !manager)
            return FAILED(hr) ? hr : E_FAIL;
        const bool inFamily = ClassInFamily(manager, firstClass, m_guidFamily);
        manager->Release();
        if (!inFamily)
            return E_INVALIDARG;
    }

    // This has to come before the objects are released: OnPreview shows its message and returns
    // when m_nObjects is 0, and the transport would then keep the preview's loop.
    if (m_bPreviewing)
        OnPreview();
    Disconnect();
    ReleaseInspectedObjects();
    // The sink is detached before the transport gets its new objects and attached again further
    // down only if there are any, so an empty frame receives no time notices.
    m_pTransport->Unadvise(&m_xTransportNotifySink);
    m_pTransport->SetObject(count, objects);
    AdviseKeyPageButton(count, objects);
    if (count == 0) {
        GetParentChildNodes();
        if (m_bActive)
            SetChildFXUI();
        return ClearInspector();
    }
    StopPendingClose();
    m_pTransport->AdviseForTime(&m_xTransportNotifySink);

    IKQFamiliesManager* manager = nullptr;
    HRESULT hr = KQGetFamiliesManager(&manager);
    if (FAILED(hr) || !manager)
        return FAILED(hr) ? hr : E_FAIL;
    // Whatever path the search left is discarded and asked for again from the first object.
    // S_FALSE leads to the current tool's path instead, where any success is turned into S_OK;
    // other failures end at the test after the manager's release.
    m_strPropertyPath.Empty();
    hr = KQGetSelectionInnerPath(objects[0], m_strPropertyPath);
    if (hr == S_FALSE) {
        hr = GetCurrentToolPath(objects[0], m_strPropertyPath);
        if (SUCCEEDED(hr)) {
            hr = S_OK;
            if (m_bActive)
                ShowParent(SW_SHOW);
        }
    } else if (hr == S_OK) {
        for (ULONG i = 1; i < count && hr == S_OK; ++i) {
            CLSID clsid = GUID_NULL;
            if (!objects[i] || FAILED(KQGetClassID(objects[i], &clsid)) ||
                !ClassInFamily(manager, clsid, m_guidFamily)) {
                hr = E_INVALIDARG;
            } else if (clsid != firstClass) {
                // Objects of different classes cannot share one inspector. For classes X, X, Y the
                // third one clears the inspector, and S_FALSE ends both the loop and the method
                // before the child frame sees the objects.
                ClearInspector();
                hr = S_FALSE;
            }
        }
        if (hr == S_OK && m_bActive)
            ShowParent(SW_SHOW);
    }
    manager->Release();
    if (hr != S_OK)
        return hr;

    // An undecided size becomes 1, for which RebuildRoots takes small pages; large ones need 2.
    if (m_nLargeInspector == 0)
        m_nLargeInspector = 1;
    tamsk_frame::SafeRelease(m_pPersistStream);
    if (FAILED(objects[0]->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&m_pPersistStream))))
        m_pPersistStream = nullptr;

    std::vector<IKQPropPageNode*> roots;
    if (!pageRoots) {
        IUnknown* viewer = nullptr;
        KQNodeGetSuggestedViewer(objects[0], IID_IUnknown, reinterpret_cast<void**>(&viewer));
        if (viewer)
            viewer->Release();
        // Holding Control and Shift while the selection changes forces small pages, even where
        // large ones are set. This applies when the roots are built here, not when the caller
        // supplies them.
        const Qt::KeyboardModifiers keys = QApplication::keyboardModifiers();
        const bool controlShift = (keys & Qt::ControlModifier) && (keys & Qt::ShiftModifier);
        RebuildRoots(count, objects, !controlShift, roots);
        if (!roots.empty())
            pageRoots = roots.data();
    }
    hr = m_pChildFrame->SetObjects(count, objects, a, b, pageRoots);
    // Only roots built here are in this list; those passed in by the caller are left for the
    // caller to release.
    for (IKQPropPageNode* root : roots)
        if (root)
            root->Release();
    if (FAILED(hr))
        return hr;

    // The slots start out null and the count is set at once, so if a query fails midway the
    // remaining slots are empty, which the methods reading them test for.
    m_ppObjects = new IUnknown*[count]();
    m_nObjects = count;
    for (ULONG i = 0; i < count; ++i) {
        hr = objects[i] ? objects[i]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_ppObjects[i]))
                        : E_INVALIDARG;
        if (FAILED(hr))
            return hr;
        hr = KQOpenEditBrace(m_ppObjects[i], 8);
    }
    SetCurrentFamilyAndObjectIDs();
    GetParentChildNodes();
    if (m_bActive) {
        hr = Connect();
        if (FAILED(hr))
            return OnDeactivate();
        SetCropCurveUI();
        SetChildFXUI();
        if (QWidget* thumbnail = Control(tamsk::frame_ids::Thumbnail))
            UpdateThumbnail(thumbnail);
        SetAutoRenderState();
        EnableControls(TRUE);
    }
    return hr;
}

// ---- Selecting from the frame ---------------------------------------------------------

void CKqPropertyFrame::SelectNextPrev(BOOL forward)
{
    if (m_nObjects == 0 || !m_pSelectionProvider)
        return;
    IKQSelectionHierarchy* hierarchy = nullptr;
    IKQSelectionEditor* editor = nullptr;
    m_pSelectionProvider->QueryInterface(IID_IKQSelectionHierarchy, reinterpret_cast<void**>(&hierarchy));
    m_pSelectionProvider->QueryInterface(IID_IKQSelectionEditor, reinterpret_cast<void**>(&editor));
    if (!hierarchy || !editor) {
        tamsk_frame::SafeRelease(hierarchy);
        tamsk_frame::SafeRelease(editor);
        return;
    }
    IUnknown* first = nullptr;
    IUnknown* id = nullptr;
    if (SUCCEEDED(GetSelectableObject(0, IID_IUnknown, reinterpret_cast<void**>(&first))) && first) {
        hierarchy->FindEntry(first, &id, nullptr);
        first->Release();
    }
    if (id) {
        const Qt::KeyboardModifiers keys = QApplication::keyboardModifiers();
        const GUID* kind = &KQNAVIGATE_PLAIN;
        // The combination is tested before Control alone, which would otherwise match first and
        // hide it.
        if ((keys & Qt::ControlModifier) && (keys & Qt::AltModifier))
            kind = &KQNAVIGATE_CONTROL_ALT;
        else if (keys & Qt::ControlModifier)
            kind = &KQNAVIGATE_CONTROL;
        editor->Navigate(reinterpret_cast<IKQSelectionIdentifier*>(id), kind, &GUID_NULL, forward);
        id->Release();
        // A frame that keeps its objects does not follow the selection it has just moved, so the
        // new item is opened through KQDisplayInspector. m_nObjects is tested again because
        // navigating can change the selection and empty this frame.
        if ((m_dwInspectingMode & KQINSPECT_MODE_1) == 0 &&
            ((m_dwInspectingMode & KQINSPECT_KEEP_OBJECTS) || m_nObjects == 0)) {
            IKQSelectionProvider* provider = nullptr;
            if (SUCCEEDED(editor->QueryInterface(IID_IKQSelectionProvider, reinterpret_cast<void**>(&provider))) &&
                provider) {
                ULONG count = 0;
                IUnknown** array = nullptr;
                provider->GetSelectedObjects(KQSELECTION_KIND_HIERARCHY, 0, IID_IUnknown, &count,
                                             reinterpret_cast<void**>(&array));
                if (!array)
                    count = 0;
                if (count > 1) {
                    IKQFamiliesManager* manager = nullptr;
                    KQGetFamiliesManager(&manager);
                    for (ULONG i = 1; i < count && manager; ++i) {
                        CLSID clsid = GUID_NULL;
                        if (array[i] && SUCCEEDED(KQGetClassID(array[i], &clsid)) &&
                            ClassInFamily(manager, clsid, m_guidFamily)) {
                            // The object found takes over slot 0 together with its reference, so
                            // the one displaced is released and the old slot nulled to avoid a
                            // double release. If A, B, C are selected and only C is in the family,
                            // the array becomes C, B, null.
                            if (array[0])
                                array[0]->Release();
                            array[0] = array[i];
                            array[i] = nullptr;
                            break;
                        }
                    }
                    if (manager)
                        manager->Release();
                }
                GUID familyClass = GUID_NULL;
                if (count > 0 && array[0] && SUCCEEDED(KQGetFamilyCLSID(array[0], &familyClass))) {
                    const CString caption = GetChildCaption(provider, array[0]);
                    long inspector = 0;
                    KQDisplayInspector(familyClass, nullptr, 1, &array[0], caption.GetString(), provider, 0,
                                       &inspector);
                }
                for (ULONG i = 0; i < count; ++i)
                    if (array[i])
                        array[i]->Release();
                if (array)
                    CoTaskMemFree(array);
                provider->Release();
            }
        }
    }
    hierarchy->Release();
    editor->Release();
}

void CKqPropertyFrame::OnSelectNext()
{
    SelectNextPrev(TRUE);
}

void CKqPropertyFrame::OnSelectPrev()
{
    SelectNextPrev(FALSE);
}

void CKqPropertyFrame::OnSelect()
{
    if (m_nObjects == 0 || !m_pSelectionProvider)
        return;
    IKQSelectionHierarchy* hierarchy = nullptr;
    IKQSelectionEditor* editor = nullptr;
    m_pSelectionProvider->QueryInterface(IID_IKQSelectionHierarchy, reinterpret_cast<void**>(&hierarchy));
    m_pSelectionProvider->QueryInterface(IID_IKQSelectionEditor, reinterpret_cast<void**>(&editor));
    if (hierarchy && editor) {
        // Selecting is all or nothing. The first object without an entry ends the search, nothing
        // is selected and the buttons are refreshed; entries found up to then are still released
        // below.
        std::vector<IUnknown*> ids(m_nObjects, nullptr);
        bool all = true;
        for (ULONG i = 0; i < m_nObjects && all; ++i) {
            if (m_ppObjects[i])
                hierarchy->FindEntry(m_ppObjects[i], &ids[i], nullptr);
            all = ids[i] && tamsk_frame::IdentityOf(ids[i]);
        }
        if (all)
            editor->Select(m_nObjects, reinterpret_cast<IKQSelectionIdentifier**>(ids.data()));
        else
            UpdateSelectButtonState(nullptr);
        for (IUnknown* id : ids)
            if (id)
                id->Release();
    }
    tamsk_frame::SafeRelease(hierarchy);
    tamsk_frame::SafeRelease(editor);
}

void CKqPropertyFrame::UpdateSelectButtonState(IKQSelectionProvider*)
{
    QWidget* select = Control(tamsk::frame_ids::Select);
    QWidget* next = Control(tamsk::frame_ids::SelectNext);
    QWidget* prev = Control(tamsk::frame_ids::SelectPrev);
    if (!GetSafeHwnd() || !select || !next || !prev)
        return;
    IKQSelectionEditor* editor = nullptr;
    // A provider that cannot edit its selection cannot select or step either, so the three buttons
    // are hidden instead of disabled.
    if (!m_pSelectionProvider ||
        FAILED(m_pSelectionProvider->QueryInterface(IID_IKQSelectionEditor, reinterpret_cast<void**>(&editor))) ||
        !editor) {
        select->hide();
        next->hide();
        prev->hide();
        return;
    }
    editor->Release();
    select->show();
    next->show();
    prev->show();
    // True only if there is at least one object and each has an entry in the given provider. It is
    // a lambda because the same question may be put to the main timeline further down.
    const auto allFoundIn = [this](IUnknown* provider) {
        IKQSelectionHierarchy* hierarchy = nullptr;
        if (!provider || m_nObjects == 0 ||
            FAILED(provider->QueryInterface(IID_IKQSelectionHierarchy, reinterpret_cast<void**>(&hierarchy))) ||
            !hierarchy)
            return false;
        bool all = true;
        for (ULONG i = 0; i < m_nObjects && all; ++i) {
            IUnknown* id = nullptr;
            if (m_ppObjects[i])
                hierarchy->FindEntry(m_ppObjects[i], &id, nullptr);
            all = id != nullptr;
            if (id)
                id->Release();
        }
        hierarchy->Release();
        return all;
    };
    const bool allFound = allFoundIn(m_pSelectionProvider);
    IUnknown* timeline = nullptr;
    if (FAILED(m_pSelectionProvider->QueryInterface(IID_IKQTimeline, reinterpret_cast<void**>(&timeline))) ||
        !timeline) {
        // Outside a timeline it is enough that the current provider knows the objects.
        select->setEnabled(allFound);
        return;
    }
    timeline->Release();
    VARIANT value;
    VariantInit(&value);
    CKQCPMHelper().GetAmbientValue(L"KQ Timeline Main", value);
    IUnknown* main = value.vt == VT_UNKNOWN ? value.punkVal : nullptr;
    if (!main) {
        select->setEnabled(false);
    } else if (tamsk_frame::IdentityOf(main) == tamsk_frame::IdentityOf(m_pSelectionProvider)) {
        // Compared by COM identity, since two interface pointers to one object may differ in
        // value.
        select->setEnabled(allFound);
    } else if (!allFound && allFoundIn(main)) {
        select->setEnabled(true);
        IKQSelectionProvider* provider = nullptr;
        if (SUCCEEDED(main->QueryInterface(IID_IKQSelectionProvider, reinterpret_cast<void**>(&provider))) &&
            provider) {
            // The objects are in the main timeline but not in the current provider, so the frame
            // switches to the main one and OnSelect will work there. The reference from
            // QueryInterface passes to the member and is therefore not released here.
            tamsk_frame::SafeRelease(m_pSelectionProvider);
            m_pSelectionProvider = provider;
        }
    } else {
        select->setEnabled(false);
    }
    // Last, because main is borrowed from the variant and clearing it gives up the reference that
    // keeps it alive.
    VariantClear(&value);
}
