// The Next, Skip, Reset and Clone of an enumerator that copies records out of
// a list, with the reference count and QueryInterface of a simple object.
//
// Derived names its list: Derived::List() returns a view with size() and
// operator[] (the record at an index) that stays as it is while the view
// lives, so that one call reads the list as it stood when the call began.
// Derived::Copy() makes a new enumerator over the same list, at its start, or
// null when there is no memory.
//
// The arguments' rule is Derived's to name: by default a null record buffer is
// E_POINTER (with `*fetched` cleared first) and any count goes; Derived with
// `static constexpr bool kStrictArguments = true` answers E_INVALIDARG to a Next
// of no records, without a buffer or without `fetched` for more than one (and
// leaves `*fetched` as it was), and to a Skip of none. kNullOut is what
// QueryInterface answers a null out-pointer.
#pragma once

#include "platform/simple_object.h"

#include <algorithm>
#include <new>

namespace platform {

template <class Derived, class Interface, const IID& kIid, class Record, HRESULT kNullOut = E_POINTER>
class RecordEnumerator : public CountedObject<kNullOut, Interface, kIid> {
public:
    // Copies up to `count` records; S_FALSE when fewer were left.
    STDMETHODIMP Next(ULONG count, Record* out, ULONG* fetched) override
    {
        if constexpr (Strict()) {
            if (count == 0 || !out || (!fetched && count > 1))
                return E_INVALIDARG;
        } else {
            if (fetched)
                *fetched = 0;
            if (!out)
                return E_POINTER;
        }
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
        if (Strict() && count == 0)
            return E_INVALIDARG;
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
    static constexpr bool Strict()
    {
        if constexpr (requires { Derived::kStrictArguments; })
            return Derived::kStrictArguments;
        else
            return false;
    }

    ULONG m_position = 0;
};

} // namespace platform
