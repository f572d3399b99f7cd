#include <corbel/command_maps.h>

#include <cstring>
#include <limits>

namespace {

// The six strings of an entry in the order they are copied.
BSTR tagKQCMDENTRY::*const kEntryStrings[] = {&tagKQCMDENTRY::bstrText,  &tagKQCMDENTRY::bstrName1,
                                              &tagKQCMDENTRY::bstrName2, &tagKQCMDENTRY::bstrName3,
                                              &tagKQCMDENTRY::bstrName4, &tagKQCMDENTRY::bstrName5};

constexpr ULONG kAllElements = 0xFFFFFFFF;

bool validPairs(const tagKQCACMDGUIDPAIR* pairs)
{
    if (!pairs)
        return true;
    if (pairs->cbSize != sizeof(tagKQCACMDGUIDPAIR))
        return false;
    return pairs->cElems == 0 || (pairs->pFirst && pairs->pSecond && pairs->pObjects);
}

ULONG pairCount(const tagKQCACMDGUIDPAIR* pairs)
{
    return pairs ? pairs->cElems : 0;
}

void copyPair(const tagKQCACMDGUIDPAIR& from, ULONG i, GUID* first, GUID* second, VARIANT* objects, ULONG j)
{
    first[j] = from.pFirst[i];
    second[j] = from.pSecond[i];
    objects[j].vt = VT_UNKNOWN;
    objects[j].punkVal = from.pObjects[i].punkVal;
    if (objects[j].punkVal)
        objects[j].punkVal->AddRef();
}

} // namespace

HRESULT KQCmdEntryInitialize(tagKQCMDENTRY* entry)
{
    if (!entry)
        return S_FALSE;
    const ULONG last = entry->dwFinal;
    std::memset(static_cast<void*>(entry), 0, sizeof *entry);
    entry->dwFinal = last;
    VariantInit(&entry->varValue);
    return S_OK;
}

HRESULT KQCmdEntryFillAllNames(tagKQCMDENTRY* entry, const wchar_t* name1, const wchar_t* name2, const wchar_t* name3,
                               const wchar_t* name4, const wchar_t* name5)
{
    if (!entry)
        return E_INVALIDARG;
    KQCmdEntryInitialize(entry);
    entry->cbSize = sizeof(tagKQCMDENTRY);
    entry->fmtid = KQFMTID_CmdEntry;
    const struct {
        const wchar_t* name;
        BSTR tagKQCMDENTRY::*field;
        ULONG flag;
    } names[] = {{name1, &tagKQCMDENTRY::bstrName1, KQCMDENTRY_NAME1},
                 {name2, &tagKQCMDENTRY::bstrName2, KQCMDENTRY_NAME2},
                 {name3, &tagKQCMDENTRY::bstrName3, KQCMDENTRY_NAME3},
                 {name4, &tagKQCMDENTRY::bstrName4, KQCMDENTRY_NAME4},
                 {name5, &tagKQCMDENTRY::bstrName5, KQCMDENTRY_NAME5}};
    for (const auto& n : names) {
        if (!n.name)
            continue;
        entry->dwFlags |= n.flag;
        entry->*n.field = SysAllocString(n.name);
    }
    return S_OK;
}

HRESULT KQCmdEntryClear(tagKQCMDENTRY* entry)
{
    if (!entry)
        return S_FALSE;
    for (BSTR tagKQCMDENTRY::*field : kEntryStrings) {
        SysFreeString(entry->*field);
        entry->*field = nullptr;
    }
    VariantClear(&entry->varValue);
    return S_OK;
}

HRESULT KQCmdEntryCopy(tagKQCMDENTRY* dst, const tagKQCMDENTRY* src)
{
    if (!dst || !src)
        return E_POINTER;
    if (src->cbSize != 0 && src->cbSize != sizeof(tagKQCMDENTRY))
        return E_INVALIDARG;
    // Everything is copied aside first so that a failure leaves `dst` as it
    // was, and so that `dst` may be `src`.
    tagKQCMDENTRY copy = *src;
    VariantInit(&copy.varValue);
    bool whole = SUCCEEDED(VariantCopy(&copy.varValue, &src->varValue));
    for (BSTR tagKQCMDENTRY::*field : kEntryStrings) {
        copy.*field = src->*field ? SysAllocString(src->*field) : nullptr;
        whole = whole && copy.*field;
    }
    if (!whole) {
        KQCmdEntryClear(&copy);
        return E_OUTOFMEMORY;
    }
    const ULONG last = dst->dwFinal;
    KQCmdEntryClear(dst);
    *dst = copy;
    dst->dwFinal = last;
    return S_OK;
}

HRESULT KQCmdEntryFree(tagKQCMDENTRY* entry)
{
    if (!entry)
        return S_FALSE;
    KQCmdEntryClear(entry);
    CoTaskMemFree(entry);
    return S_OK;
}

HRESULT KQCmdCAGuidPairInitialize(tagKQCACMDGUIDPAIR* pairs)
{
    if (!pairs)
        return E_POINTER;
    pairs->cbSize = sizeof(tagKQCACMDGUIDPAIR);
    pairs->fmtid = KQFMTID_CACmdGuidPair;
    pairs->cElems = 0;
    pairs->pFirst = nullptr;
    pairs->pSecond = nullptr;
    pairs->pObjects = nullptr;
    return S_OK;
}

HRESULT KQCmdCAGuidPairClear(tagKQCACMDGUIDPAIR* pairs)
{
    if (!pairs)
        return E_POINTER;
    CoTaskMemFree(pairs->pFirst);
    CoTaskMemFree(pairs->pSecond);
    if (pairs->pObjects) {
        for (ULONG i = 0; i < pairs->cElems; ++i)
            VariantClear(&pairs->pObjects[i]);
    }
    CoTaskMemFree(pairs->pObjects);
    pairs->cElems = 0;
    pairs->pFirst = nullptr;
    pairs->pSecond = nullptr;
    pairs->pObjects = nullptr;
    return S_OK;
}

HRESULT KQCmdCAGuidPairInsertAt(const tagKQCACMDGUIDPAIR* a, const tagKQCACMDGUIDPAIR* b, ULONG index,
                                tagKQCACMDGUIDPAIR* out)
{
    if (!out)
        return E_POINTER;
    if (!validPairs(a) || !validPairs(b))
        return E_INVALIDARG;
    const ULONG countA = pairCount(a);
    const ULONG countB = pairCount(b);
    if (countA > std::numeric_limits<ULONG>::max() - countB)
        return E_OUTOFMEMORY;
    const ULONG total = countA + countB;
    if (total == 0) {
        KQCmdCAGuidPairClear(out);
        KQCmdCAGuidPairInitialize(out);
        return S_OK;
    }

    // The new arrays are built whole before `out` (which may be `a` or `b`) is touched.
    auto* first = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * total));
    auto* second = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * total));
    auto* objects = static_cast<VARIANT*>(CoTaskMemAlloc(sizeof(VARIANT) * total));
    if (!first || !second || !objects) {
        CoTaskMemFree(first);
        CoTaskMemFree(second);
        CoTaskMemFree(objects);
        return E_OUTOFMEMORY;
    }
    std::memset(static_cast<void*>(objects), 0, sizeof(VARIANT) * total);

    const ULONG split = (index <= countA && index != kAllElements && countB != 0) ? index : countA;
    ULONG j = 0;
    for (ULONG i = 0; i < split; ++i)
        copyPair(*a, i, first, second, objects, j++);
    for (ULONG i = 0; i < countB; ++i)
        copyPair(*b, i, first, second, objects, j++);
    for (ULONG i = split; i < countA; ++i)
        copyPair(*a, i, first, second, objects, j++);

    KQCmdCAGuidPairClear(out);
    KQCmdCAGuidPairInitialize(out);
    out->cElems = total;
    out->pFirst = first;
    out->pSecond = second;
    out->pObjects = objects;
    return S_OK;
}
