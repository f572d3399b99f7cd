// The Next, Skip, Reset and Clone of an enumerator that copies records out of
// a list, with the reference count and QueryInterface of a simple object.
//
// Derived names its list: Derived::List() returns a view with size() and
// operator[] (the record at an index) that stays as it is while the view
// lives, so that one call reads the list as it stood when the call began.
// Derived::Copy() makes a new enumerator over the same list, at its start, or
// null when there is no memory.
#pragma once

#include "platform/simple_object.h"

#include <algorithm>
#include <new>

namespace platform {

template <class Derived, class Interface, const IID& kIid, class Record>
class RecordEnumerator : public SimpleObject<Interface, kIid> {
public:
    // Copies up to `count` records; S_FALSE when fewer were left.
    STDMETHODIMP Next(ULONG count, Record* out, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (!out)
            return E_POINTER;
        const auto list = Self().List();
        const ULONG size = static_cast<ULONG>(list.size());
        ULONG copied = 0;
        while (copied < count && m_position < size)
            out[copied++] = list[m_position++];
        if (fetched)
            *fetched = copied;
        return copied == count ? S_OK : S_FALSE;
    }
    // A skip past the end stops at the end with S_FALSE; a list that shrank
    // under the enumerator leaves it at the new end.
    STDMETHODIMP Skip(ULONG count) override
    {
        const ULONG size = static_cast<ULONG>(Self().List().size());
        const ULONG left = m_position < size ? size - m_position : 0;
        const ULONG step = std::min(count, left);
        m_position = std::min(m_position + step, size);
        return step == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    // The copy stands where this enumerator stands.
    STDMETHODIMP Clone(Interface** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        Derived* copy = Self().Copy();
        if (!copy)
            return E_OUTOFMEMORY;
        copy->m_position = m_position;
        *out = copy;
        return S_OK;
    }

protected:
    RecordEnumerator() = default;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }

    ULONG m_position = 0;
};

} // namespace platform
