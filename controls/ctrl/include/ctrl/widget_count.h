// The reference count of a control widget whose COM faces hand their AddRef
// and Release to it. The widget is born with one reference (the one its window
// publishes) and lives on the GUI thread. A release at 0 does nothing; the
// release that ends the count runs the widget's final step once, which deletes
// the widget and this count with it.
#pragma once

#include <platform/com.h>

class CKQWidgetCount {
public:
    ULONG AddRef() { return ++m_refs; }
    // The count left; nothing of the count is touched after `final` runs.
    template <class Final> ULONG Release(Final&& final)
    {
        if (m_refs == 0)
            return 0;
        const ULONG left = --m_refs;
        if (left == 0 && !m_finalReleasing) {
            m_finalReleasing = true;
            final();
        }
        return left;
    }

private:
    ULONG m_refs = 1;
    bool m_finalReleasing = false;
};

// The one face of a control widget: it answers IUnknown and its interface, and
// hands the count to the widget's ExternalAddRef and ExternalRelease.
template <class Owner, class Interface, const IID& kIid> struct CKQWidgetFace : Interface {
    Owner* owner = nullptr;
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != kIid)
            return E_NOINTERFACE;
        *out = static_cast<Interface*>(this);
        owner->ExternalAddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return owner->ExternalAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner->ExternalRelease(); }
};
