/*
 * Lets an expression node be dropped on an animated property row, and tells the base drop site
 * what the row is driven by now. KQPageCreateDropSite makes a site for one page and one property;
 * a target number is then an index into the page's lists of inspected objects, animation
 * interfaces and animation objects. The site keeps no copy of those lists but asks the page on
 * each call, so it follows a change of the inspected objects.
 */
#include "pages/page_internal.h"

#include <corbel/expression_drop_site.h>
#include <corbel/node_queries.h>
#include <corbel/property.h>

using platform::ComPtr;

namespace {

// Drops onto an animated row: the targets are the page's objects, each with
// the row's property.
class CKQPPGExpressionDropSite final : public CKQExpressionDropSite {
public:
    CKQPPGExpressionDropSite(CKQBasePropertyPage* page, REFGUID property) : m_page(page), m_property(property) {}

    ULONG GetNumTargets() override { return m_page->GetNbOfInspectedObjects(); }

    HRESULT GetTargetSource(ULONG target, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        IKQAnimation** animations = m_page->GetAnimationInterfaces();
        if (!animations || target >= GetNumTargets())
            return E_UNEXPECTED;
        return animations[target]->GetSource(m_property, nullptr, riid, ppv);
    }

    // The target's animation object replaces its animation with the node,
    // inside one complex event of the animation undo handler.
    HRESULT SetTargetSource(ULONG target, IKQMediaNode* expression) override
    {
        const std::vector<CQBAnimObject*>* objects = m_page->GetAnimObjects(m_property);
        if (!objects || target >= objects->size())
            return E_FAIL;
        ComPtr<IKQAnimationUndo> undo;
        // The handler is optional: without one the animation is still replaced, only outside a
        // complex event.
        m_page->GetUndoHandler(IID_IKQAnimationUndo, undo.put_void());
        if (undo)
            undo->OpenComplexEvent();
        (*objects)[target]->ReplaceAnimation(0.0, expression);
        if (undo)
            undo->CloseComplexEvent();
        return S_OK;
    }

    HRESULT GetTargetRoot(ULONG target, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        IKQAnimation** animations = m_page->GetAnimationInterfaces();
        if (!animations || target >= GetNumTargets())
            return E_UNEXPECTED;
        return KQGetPropertyRoot(animations[target], riid, ppv);
    }

private:
    CKQBasePropertyPage* m_page; // the page revokes its sites before it goes
    GUID m_property;
};

} // namespace

HRESULT KQPageCreateDropSite(CKQBasePropertyPage* page, REFGUID property, IDropTarget** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!page)
        return E_INVALIDARG;
    auto* site = new CKQPPGExpressionDropSite(page, property);
    const HRESULT hr = site->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(out));
    // QueryInterface has taken the caller's reference by now, so this gives up the one from
    // creation; if the query failed, it was the last one.
    site->Release();
    return hr;
}
