// The link from an object to the object that contains it. The parent is held
// without a reference.
#pragma once

#include <platform/com.h>

// {90E62E61-6EA1-11CF-86C1-00AA006297D6}
DEFINE_GUID(IID_IKQChild, 0x90E62E61, 0x6EA1, 0x11CF, 0x86, 0xC1, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// The face of the parent that a child's GetParent is asked for: its first
// operation exchanges one child for another, its second tells a child's family.
// {90E62E60-6EA1-11CF-86C1-00AA006297D6}
DEFINE_GUID(IID_IKQParent, 0x90E62E60, 0x6EA1, 0x11CF, 0x86, 0xC1, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);

struct IKQChild : IUnknown {
    STDMETHOD(SetParent)(IUnknown* parent) PURE;
    STDMETHOD(GetParent)(REFIID riid, IUnknown** parent) PURE;

protected:
    ~IKQChild() = default;
};

// Supplies QueryInterface (IKQChild only, not even IUnknown), SetParent and
// GetParent; the class that derives from it supplies AddRef and Release.
class CKQBaseChild : public IKQChild {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // Null clears the link.
    STDMETHODIMP SetParent(IUnknown* parent) override;
    // S_FALSE and null without a parent; otherwise the parent's answer.
    STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override;

protected:
    CKQBaseChild() = default;
    CKQBaseChild(const CKQBaseChild&) = default;
    CKQBaseChild& operator=(const CKQBaseChild&) = default;
    ~CKQBaseChild() = default;

    IUnknown* m_pParent = nullptr;
};
