/*
 * Enumerates a table of effect inputs, loading each entry's name and description from string
 * resources and copying its value. Next and Skip advance a shared position, Reset returns it to
 * the table's start, and Clone copies it, so the copy continues from the same entry.
 */
#include "corbel/effect_inputs.h"

#include <platform/resource.h>

#include <new>
#include <string>

CKQEnumEffectInputInfo::CKQEnumEffectInputInfo(const KQIMAGEEFFECTINPUT_MAP* map)
    : m_pCurrent(map ? map->pEntries : nullptr), m_pMap(map)
{
}

CKQEnumEffectInputInfo::CKQEnumEffectInputInfo(const CKQEnumEffectInputInfo& other)
    : CKQCOMFace(other), m_pCurrent(other.m_pCurrent), m_pMap(other.m_pMap)
{
}

STDMETHODIMP CKQEnumEffectInputInfo::Next(ULONG count, tagKQImgFxInputInfo* infos, ULONG* fetched)
{
    if (!infos)
        return E_POINTER;
    // The module handle is read through the map's pointer on each call, so a handle stored there
    // after construction is still used.
    const HINSTANCE module = m_pMap && m_pMap->phModule ? *m_pMap->phModule : nullptr;
    ULONG n = 0;
    for (; AtEntry() && n < count; ++n, ++m_pCurrent) {
        tagKQImgFxInputInfo& info = infos[n];
        info = tagKQImgFxInputInfo{};
        LoadStringW(module, m_pCurrent->ulNameId, info.szName, 40);
        LoadStringW(module, m_pCurrent->ulDescriptionId, info.szDescription, 64);
        info.lValue = m_pCurrent->lValue;
    }
    if (fetched)
        *fetched = n;
    // S_FALSE tells the caller that the table ran out first.
    return n < count ? S_FALSE : S_OK;
}

STDMETHODIMP CKQEnumEffectInputInfo::Skip(ULONG count)
{
    if (!m_pCurrent)
        return S_FALSE;
    ULONG passed = 0;
    for (; AtEntry() && passed < count; ++passed)
        ++m_pCurrent;
    return passed == count ? S_OK : S_FALSE;
}

STDMETHODIMP CKQEnumEffectInputInfo::Reset()
{
    m_pCurrent = m_pMap ? m_pMap->pEntries : nullptr;
    return S_OK;
}

STDMETHODIMP CKQEnumEffectInputInfo::Clone(IKQImageEffectEnumInputs** out)
{
    if (!out)
        return E_POINTER;
    auto* copy = new (std::nothrow) CKQEnumEffectInputInfo(*this);
    if (!copy) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    *out = copy;
    return S_OK;
}
