// Plug-in descriptors: what a plug-in tells of itself, its maker and where it is found.
#include "facets.h"

#include "aafsdk/aaf_plugin.h"

namespace aafimpl {
namespace {

// Any nonzero value is stored as the integer 1, so a caller passing 5 leaves 1 in the node, and
// GetFlag later turns that into kAAFTrue.
HRESULT SetFlag(ObjNode* n, const aafUID_t& pid, aafBoolean_t value)
{
    return SetInt(n, pid, value ? 1 : 0);
}

// The result goes through a local integer, so *out is written only when GetInt succeeds; on
// failure the caller's variable keeps its old value and the HRESULT is passed back unchanged. Any
// nonzero integer reads as kAAFTrue, not just 1.
HRESULT GetFlag(const ObjNode* n, const aafUID_t& pid, aafBoolean_t* out)
{
    if (!out)
        return aafres::kNullParameter;
    std::int64_t x = 0;
    HRESULT hr = GetInt(n, pid, x);
    if (SUCCEEDED(hr))
        *out = x ? kAAFTrue : kAAFFalse;
    return hr;
}

// Adds no fields of its own: every setter writes to a property of the node n, and the matching
// getter reads the same property ID back. When changing an ID, change it in both, or the getter
// will no longer see what the setter stored.
struct PluginDefFacet final : Facet<IAAFPluginDef, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(aafUID_constref id, aafCharacter_constptr name, aafCharacter_constptr description) override
    {
        // Checked before the first write, so a null name leaves the node untouched.
        if (!name)
            return aafres::kNullParameter;
        // The ID is a reference, so &id and sizeof id give the address and size of the caller's
        // whole aafUID_t, not of a pointer. A failure here or at the name stops the sequence, and
        // properties already written stay written.
        if (HRESULT hr = SetPlain(n, kAAFPropID_DefinitionObject_Identification, &id, sizeof id); FAILED(hr))
            return hr;
        if (HRESULT hr = SetText(n, kAAFPropID_DefinitionObject_Name, name); FAILED(hr))
            return hr;
        // The description is optional: null yields S_OK and writes no description property.
        return description ? SetText(n, kAAFPropID_DefinitionObject_Description, description) : S_OK;
    }
    STDMETHODIMP SetCategoryClass(aafUID_constref id) override
    {
        return SetPlain(n, kAAFPropID_PluginDefinition_CategoryClass, &id, sizeof id);
    }
    STDMETHODIMP SetPluginVersionString(aafCharacter_constptr text) override
    {
        // Unlike the description in Initialize, a null string here is an error, not a request to
        // skip the property.
        return text ? SetText(n, kAAFPropID_PluginDefinition_VersionString, text) : aafres::kNullParameter;
    }
    STDMETHODIMP SetManufacturerID(aafUID_constref id) override
    {
        return SetPlain(n, kAAFPropID_PluginDefinition_ManufacturerID, &id, sizeof id);
    }
    STDMETHODIMP SetPluginManufacturerName(aafCharacter_constptr text) override
    {
        return text ? SetText(n, kAAFPropID_PluginDefinition_Manufacturer, text) : aafres::kNullParameter;
    }
    STDMETHODIMP SetIsSoftwareOnly(aafBoolean_t v) override
    {
        return SetFlag(n, kAAFPropID_PluginDefinition_SoftwareOnly, v);
    }
    STDMETHODIMP SetIsAccelerated(aafBoolean_t v) override
    {
        return SetFlag(n, kAAFPropID_PluginDefinition_Accelerator, v);
    }
    STDMETHODIMP SetSupportsAuthentication(aafBoolean_t v) override
    {
        return SetFlag(n, kAAFPropID_PluginDefinition_Authentication, v);
    }
    STDMETHODIMP SetManufacturerInfo(IAAFNetworkLocator* locator) override
    {
        return locator ? SetRef(n, kAAFPropID_PluginDefinition_ManufacturerInfo, locator) : aafres::kNullParameter;
    }
    STDMETHODIMP AppendLocator(IAAFLocator* locator) override
    {
        // Locators go into a list that CountLocators measures, whereas the manufacturer info is a
        // single reference handled by SetRef and GetRefAs.
        return locator ? AppendRef(n, kAAFPropID_PluginDefinition_Locators, locator) : aafres::kNullParameter;
    }
    STDMETHODIMP GetAUID(aafUID_t* out) override
    {
        return out ? GetPlain(n, kAAFPropID_DefinitionObject_Identification, out, sizeof *out) : aafres::kNullParameter;
    }
    // Reads the same property as GetName, so the length fits the text only while the name is not
    // changed between the two calls.
    STDMETHODIMP GetNameBufLen(aafUInt32* out) override { return GetTextLen(n, kAAFPropID_DefinitionObject_Name, out); }
    STDMETHODIMP GetName(aafCharacter* p, aafUInt32 size) override
    {
        return GetText(n, kAAFPropID_DefinitionObject_Name, p, size);
    }
    STDMETHODIMP GetDescriptionBufLen(aafUInt32* out) override
    {
        return GetTextLen(n, kAAFPropID_DefinitionObject_Description, out);
    }
    STDMETHODIMP GetDescription(aafCharacter* p, aafUInt32 size) override
    {
        return GetText(n, kAAFPropID_DefinitionObject_Description, p, size);
    }
    STDMETHODIMP GetCategoryClass(aafUID_t* out) override
    {
        return out ? GetPlain(n, kAAFPropID_PluginDefinition_CategoryClass, out, sizeof *out) : aafres::kNullParameter;
    }
    STDMETHODIMP GetPluginVersionStringBufLen(aafUInt32* out) override
    {
        return GetTextLen(n, kAAFPropID_PluginDefinition_VersionString, out);
    }
    STDMETHODIMP GetPluginVersionString(aafCharacter* p, aafUInt32 size) override
    {
        return GetText(n, kAAFPropID_PluginDefinition_VersionString, p, size);
    }
    STDMETHODIMP IsSoftwareOnly(aafBoolean_t* out) override
    {
        return GetFlag(n, kAAFPropID_PluginDefinition_SoftwareOnly, out);
    }
    STDMETHODIMP IsAccelerated(aafBoolean_t* out) override
    {
        return GetFlag(n, kAAFPropID_PluginDefinition_Accelerator, out);
    }
    STDMETHODIMP SupportsAuthentication(aafBoolean_t* out) override
    {
        return GetFlag(n, kAAFPropID_PluginDefinition_Authentication, out);
    }
    STDMETHODIMP GetManufacturerInfo(IAAFNetworkLocator** out) override
    {
        return GetRefAs(n, kAAFPropID_PluginDefinition_ManufacturerInfo, out);
    }
    STDMETHODIMP CountLocators(aafUInt32* out) override
    {
        return CountRefs(n, kAAFPropID_PluginDefinition_Locators, out);
    }
};

} // namespace

// PluginDefFacet sits in an unnamed namespace, so code in other source files cannot name it and
// this table is what exposes it.
const ObjFacetEntry kPluginFacets[] = {
    AAF_FACET(IAAFPluginDef, PluginDefinition, PluginDefFacet),
};
// Computed from the array, so adding a row updates the count by itself; with the single row above
// it is 1.
const std::size_t kPluginFacetCount = std::size(kPluginFacets);

} // namespace aafimpl
