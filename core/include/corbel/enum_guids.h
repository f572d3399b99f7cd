// IEnumGUID over a list of GUIDs (class and parameter identifiers).
#pragma once

#include "corbel/com_object.h"

#include <kestral/collections/array.h>
#include <platform/enumerators.h>

class CKQEnumGUIDs : public CKQCOMFace<IEnumGUID, IID_IEnumGUID> {
public:
    CKQEnumGUIDs() = default;
    explicit CKQEnumGUIDs(const CKQArray<GUID>& guids);
    // Copies the cursor and the GUIDs; the copy has its own count of one.
    CKQEnumGUIDs(const CKQEnumGUIDs& other);
    CKQEnumGUIDs& operator=(const CKQEnumGUIDs& other);

    STDMETHODIMP Next(ULONG count, GUID* guids, ULONG* fetched) override;
    // The cursor may move past the end; S_FALSE when it is at or past it.
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumGUID** clone) override;

    HRESULT AddGUID(REFGUID guid);
    HRESULT AddGUIDs(const CKQArray<GUID>& guids);
    // The first equal GUID; the cursor is not adjusted. S_FALSE when none is equal.
    HRESULT RemoveGUID(REFGUID guid);
    // S_OK when at least one was removed.
    HRESULT RemoveGUIDs(const CKQArray<GUID>& guids);

protected:
    ~CKQEnumGUIDs() override = default;

private:
    LONG m_nCursor = 0;
    CKQArray<GUID> m_aGUIDs;
};
