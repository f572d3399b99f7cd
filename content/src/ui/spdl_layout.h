// The layout container of SPDL property layouts: a list of UI property
// elements (property GUID, name and value) that a caller appends and finds
// again by GUID and name. It has no row in the class table; new layouts come
// only from the container face of an existing one.
#pragma once

#include <platform/com.h>
#include <platform/simple_object.h>
#include <platform/variant.h>

#include <string>
#include <vector>

// {08F23560-AEC0-11D1-A807-00A0C9068107}
DEFINE_GUID(IID_ISPDLLayoutContainer, 0x08F23560, 0xAEC0, 0x11D1, 0xA8, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x07);
// {17EE95D6-AECA-11D1-A807-00A0C9068107}
DEFINE_GUID(IID_ISPDLLayout, 0x17EE95D6, 0xAECA, 0x11D1, 0xA8, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x07);

struct ISPDLLayout : IUnknown {
    // E_INVALIDARG for a null name or value; an element of the same GUID and
    // name gets the new value.
    STDMETHOD(SetProperty)(const GUID* id, const wchar_t* name, const VARIANT* value) PURE;
    // E_FAIL when no element matches (the out value is then untouched); else
    // the result of copying the value out.
    STDMETHOD(GetProperty)(const GUID* id, const wchar_t* name, VARIANT* value) PURE;

protected:
    ~ISPDLLayout() = default;
};

struct ISPDLLayoutContainer : IUnknown {
    // A new, empty layout with one reference.
    STDMETHOD(CreateLayout)(ISPDLLayout** layout) PURE;
    // Not implemented: E_INVALIDARG for a null pointer, else E_FAIL.
    STDMETHOD(Reserved)(void* first, void* second) PURE;

protected:
    ~ISPDLLayoutContainer() = default;
};

namespace dovrik {

// Used on one thread: the elements are not guarded.
class CSPDLLayoutContainer final : public platform::RefCounted<ISPDLLayoutContainer, ISPDLLayout> {
public:
    class CUIPropertyElem {
    public:
        CUIPropertyElem(const GUID& id, const wchar_t* name);
        ~CUIPropertyElem();
        CUIPropertyElem(CUIPropertyElem&& other) noexcept;
        CUIPropertyElem& operator=(CUIPropertyElem&& other) noexcept;
        CUIPropertyElem(const CUIPropertyElem&) = delete;
        CUIPropertyElem& operator=(const CUIPropertyElem&) = delete;

        GUID m_id;
        std::wstring m_name;
        VARIANT m_value;
    };

    // Reference count 0: the first interface query gives the first reference.
    CSPDLLayoutContainer();
    ~CSPDLLayoutContainer() override;
    CSPDLLayoutContainer(const CSPDLLayoutContainer&) = delete;
    CSPDLLayoutContainer& operator=(const CSPDLLayoutContainer&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP CreateLayout(ISPDLLayout** layout) override;
    STDMETHODIMP Reserved(void* first, void* second) override;

    STDMETHODIMP SetProperty(const GUID* id, const wchar_t* name, const VARIANT* value) override;
    STDMETHODIMP GetProperty(const GUID* id, const wchar_t* name, VARIANT* value) override;

    std::size_t ElementCount() const { return m_elements.size(); }

private:
    CUIPropertyElem* Find(const GUID& id, const wchar_t* name);

    std::vector<CUIPropertyElem> m_elements;
};

} // namespace dovrik
