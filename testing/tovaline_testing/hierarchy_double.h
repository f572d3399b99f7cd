// A component hierarchy whose every operation answers E_NOTIMPL: doubles
// derive from it and override the few operations their test asks for.
#pragma once

#include <corbel/component_hierarchy.h>

namespace tovaline_test {

// QueryInterface, AddRef and Release are not defined here, so identity and lifetime are the
// derived double's to settle.
class HierarchyStub : public IKQComponentHierarchy {
public:
    // Like the other operations here, this fails without writing its output, so the caller's
    // component keeps whatever it held before the call.
    STDMETHODIMP GetRootComponent(tagKQComponent*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFirstChildComponent(const tagKQComponent&, tagKQComponent*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNextSiblingComponent(const tagKQComponent&, tagKQComponent*) override { return E_NOTIMPL; }
    STDMETHODIMP GetParentComponent(const tagKQComponent&, tagKQComponent*) override { return E_NOTIMPL; }
    STDMETHODIMP IsDescendantOfComponent(tagKQComponent*, const tagKQComponent&, BOOL*, UINT) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP HasNestedHierarchy(const tagKQComponent&, BOOL*) override { return E_NOTIMPL; }
    // The interface pointer is not set to null on failure. Code that looks at the pointer instead
    // of the result must have cleared it beforehand.
    STDMETHODIMP GetNestedHierarchy(const tagKQComponent&, REFIID, void**) override { return E_NOTIMPL; }
    // This is a failure, not a count of zero. A double for a hierarchy that nothing nests has to
    // override it and write 0.
    STDMETHODIMP GetNestingOwnerCount(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNestingOwner(ULONG, REFIID, void**, tagKQComponent*) override { return E_NOTIMPL; }
    STDMETHODIMP GetComponentNamePath(const tagKQComponent&, const tagKQComponent&, BOOL, int, int, wchar_t**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP ParseComponentNamePath(const wchar_t*, const tagKQComponent&, int, tagKQComponent*, wchar_t**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetHierarchyCLSID(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP IsComponentConnectedToSource(const tagKQComponent&, REFIID, BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP GetComponentSource(const tagKQComponent&, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP SetComponentSource(const tagKQComponent&, IKQMediaNode*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveComponentSource(const tagKQComponent&, IKQMediaNode**) override { return E_NOTIMPL; }
    // The variant is left as passed in, so a caller that clears it afterwards must have
    // initialised it first.
    STDMETHODIMP GetComponentAttribute(const tagKQComponent&, REFGUID, KQVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP SetComponentAttribute(const tagKQComponent&, REFGUID, const KQVARIANT*, IUnknown*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP ResetComponentAttribute(const tagKQComponent&, REFGUID, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetComponentTypeID(const tagKQComponent&, GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetComponentCapabilities(const tagKQComponent&, USHORT*) override { return E_NOTIMPL; }
    STDMETHODIMP SetComponentCapabilities(const tagKQComponent&, USHORT, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetComponentValue(const tagKQComponent&, double*, KQVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP SetComponentValue(const tagKQComponent&, double*, const KQVARIANT*, IUnknown*) override
    {
        return E_NOTIMPL;
    }
    // Code that brackets its edits sees both the opening and the closing call fail, so a double
    // meant to accept edits overrides the two together.
    STDMETHODIMP BeginComponentChanges() override { return E_NOTIMPL; }
    STDMETHODIMP EndComponentChanges() override { return E_NOTIMPL; }
    // No sink is kept and no reference is taken, so nothing is ever notified through this stub.
    STDMETHODIMP Advise(const tagKQComponent&, WORD, WORD, REFIID, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(const tagKQComponent&, IUnknown*) override { return E_NOTIMPL; }

protected:
    // Being protected, the destructor rules out a plain HierarchyStub variable and a delete
    // through a HierarchyStub pointer; objects are destroyed as their derived type.
    ~HierarchyStub() = default;
};

} // namespace tovaline_test
