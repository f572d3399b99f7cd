// The IKQChild face that an object embeds to know its parent. The embedding
// object supplies AddRef and Release (normally forwarding to itself).
#pragma once

#include "corbel/base_child.h"
#include "corbel/com_object.h"

class CKQNestedChild : public CKQBaseChild {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

protected:
    explicit CKQNestedChild(CKQCOMObject& owner) : m_pOwner(&owner) {}
    // Copies share the parent and the owner.
    CKQNestedChild(const CKQNestedChild&) = default;
    CKQNestedChild& operator=(const CKQNestedChild&) = default;
    ~CKQNestedChild() = default;

    CKQCOMObject* m_pOwner;
};
