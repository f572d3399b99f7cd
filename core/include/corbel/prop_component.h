// The property component a container's attribute operations address (one
// property value: its identifier, value index and definition), and the
// per-instance record of attribute and capability overrides.
#pragma once

#include <corbel/param_def.h>

#include <map>
#include <optional>

class CKQBasePropComponent {
public:
    // `index` is 0xFFFFFFFF for a property with one value.
    CKQBasePropComponent(REFGUID id, ULONG index, IKQParamDef* definition);
    virtual ~CKQBasePropComponent();
    CKQBasePropComponent(const CKQBasePropComponent&) = delete;
    CKQBasePropComponent& operator=(const CKQBasePropComponent&) = delete;

    const GUID& GetPropertyID() const { return m_id; }
    ULONG GetIndex() const { return m_ulIndex; }
    // No reference is added.
    IKQParamDef* GetDefinition() const { return m_pDefinition; }

private:
    GUID m_id;
    ULONG m_ulIndex;
    IKQParamDef* m_pDefinition; // one reference
};

class CKQComponentAttributes {
public:
    // S_OK and a copy of the override, S_FALSE when there is none.
    HRESULT GetAttribute(REFGUID attribute, KQVARIANT* out) const;
    // S_FALSE when the override already holds an equal value.
    HRESULT SetAttribute(REFGUID attribute, const KQVARIANT* value);
    // S_FALSE when there was no override.
    HRESULT ResetAttribute(REFGUID attribute);
    // TRUE when the capabilities are overridden.
    BOOL GetCapabilities(WORD* out) const;
    HRESULT SetCapabilities(WORD capabilities);
    HRESULT ResetCapabilities();
    // True when the record holds any override.
    bool HoldsAnything() const { return !m_Attributes.empty() || m_Capabilities.has_value(); }

private:
    std::map<GUID, CKQVariant, CKQCompareGUID> m_Attributes;
    std::optional<WORD> m_Capabilities;
};
