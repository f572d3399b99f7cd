// Recording a value for undo: an object value is recorded as a copy of the
// object when the object can make one, so that later edits of the live object
// do not change what undo writes back.
#pragma once

#include "undo/object_views.h"

#include <corbel/variant.h>

namespace dovrik {

// Copies `in` into `out`; an interface value whose object answers `copyIid`
// becomes the copy that the object's `Clone` makes (asked for `cloneIid`).
// A failed copy of the object keeps the pointer read.
template <class CopyFace> HRESULT RecordValue(const KQVARIANT* in, CKQVariant& out, REFIID copyIid, REFIID cloneIid)
{
    out = CKQVariant(in);
    if (!in || in->vt != VT_UNKNOWN || !in->punkVal)
        return S_OK;
    CopyFace* face = nullptr;
    if (FAILED(in->punkVal->QueryInterface(copyIid, reinterpret_cast<void**>(&face))) || !face)
        return S_OK;
    IUnknown* copy = nullptr;
    if (SUCCEEDED(face->Clone(cloneIid, reinterpret_cast<void**>(&copy))) && copy) {
        out = CKQVariant(copy);
        copy->Release();
    }
    face->Release();
    return S_OK;
}

} // namespace dovrik
