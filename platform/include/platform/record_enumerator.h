// The Next, Skip, Reset and Clone of an enumerator that copies records out of
// a list, with the reference count and QueryInterface of a simple object.
//
// Derived names its list: Derived::List() returns a view with size() and
// operator[] (the record at an index) that stays as it is while the view
// lives, so that one call reads the list as it stood when the call began.
// Derived::Copy() makes a new enumerator over the same list, at its start, or
// null when there is no memory.
//
// Derived names the rule of Next's arguments with `static constexpr
// EnumArguments kArguments` (BufferRequired unless named):
//   BufferRequired  `*fetched` cleared first, then E_POINTER for a null buffer
//   PointerForMany  E_POINTER for a null buffer with records asked for, or a
//                   null `fetched` with more than one; `*fetched` untouched then
//   BufferAndFetchedForMany  E_POINTER for a null buffer, or a null `fetched`
//                   with more than one; `*fetched` untouched then
//   FetchedUnlessOne  `*fetched` cleared first, then E_POINTER for a null
//                   buffer, or a null `fetched` with any count but one
//   Strict          E_INVALIDARG for a Next of none, a null buffer, or a null
//                   `fetched` with more than one (`*fetched` untouched)
// A Skip of none is S_OK unless Derived names another answer as kSkipNone; a
// Skip past the end stops at the end, or with `kSkipPastEndStays = true`
// leaves the cursor where it was. Clone answers a null out-pointer with
// E_POINTER unless Derived names kCloneNullOut.
// A record handed out may take what it holds: Derived::Hold(Record&) runs on
// each copy Next makes (an AddRef of the interface in it, say). kNullOut is what
// QueryInterface answers a null out-pointer.
#pragma once

#include "platform/simple_object.h"

#include <algorithm>
#include <new>

namespace platform {

enum class EnumArguments { BufferRequired, PointerForMany, BufferAndFetchedForMany, FetchedUnlessOne, Strict };

template <class Derived, class Interface, const IID& kIid, class Record, HRESULT kNullOut = E_POINTER>
class RecordEnumerator : public CountedObject<kNullOut, Interface, kIid> {
public:
    // Copies up to `count` records; S_FALSE when fewer were left.
    STDMETHODIMP Next(ULONG count, Record* out, ULONG* fetched) override
    {
        if constexpr (Arguments() == EnumArguments::Strict) {
            if (count == 0 || !out || (!fetched && count > 1))
                return E_INVALIDARG;
        } else if constexpr (Arguments() == EnumArguments::PointerForMany) {
            if ((count > 0 && !out) || (count > 1 && !fetched))
                return E_POINTER;
        } else if constexpr (Arguments() == EnumArguments::BufferAndFetchedForMany) {
            if (!out || (count > 1 && !fetched))
                return E_POINTER;
        } else if constexpr (Arguments() == EnumArguments::FetchedUnlessOne) {
            if (fetched)
                *fetched = 0;
            if (!out || (!fetched && count != 1))
                return E_POINTER;
        } else {
            if (fetched)
                *fetched = 0;
            if (!out)
                return E_POINTER;
        }
        const auto list = Self().List();
        const ULONG size = static_cast<ULONG>(list.size());
        ULONG copied = 0;
        while (copied < count && m_position < size) {
            out[copied] = list[m_position++];
            if constexpr (requires(Record & record) { Derived::Hold(record); })
                Derived::Hold(out[copied]);
            ++copied;
        }
        if (fetched)
            *fetched = copied;
        return copied == count ? S_OK : S_FALSE;
    }
    // A skip past the end stops at the end with S_FALSE; a list that shrank
    // under the enumerator leaves it at the new end.
    STDMETHODIMP Skip(ULONG count) override
    {
        if constexpr (requires { Derived::kSkipNone; }) {
            if (count == 0)
                return Derived::kSkipNone;
        }
        const ULONG size = static_cast<ULONG>(Self().List().size());
        const ULONG left = m_position < size ? size - m_position : 0;
        if constexpr (requires { Derived::kSkipPastEndStays; }) {
            if (Derived::kSkipPastEndStays && count > left)
                return S_FALSE;
        }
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
        if (!out) {
            if constexpr (requires { Derived::kCloneNullOut; })
                return Derived::kCloneNullOut;
            else
                return E_POINTER;
        }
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
    static constexpr EnumArguments Arguments()
    {
        if constexpr (requires { Derived::kArguments; })
            return Derived::kArguments;
        else
            return EnumArguments::BufferRequired;
    }

    ULONG m_position = 0;
};

} // namespace platform
