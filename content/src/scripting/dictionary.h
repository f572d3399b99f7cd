// The dictionary collection of scripts: named values in name order with a
// default value, served through automation and enumerable.
#pragma once

#include "aggregate_face.h"
#include "module_lock.h"

#include <dovrik/scripting.h>
#include <platform/error_info.h>
#include <platform/simple_object.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dovrik {

// A VARIANT that frees what it holds.
struct COwnedVariant {
    // VARIANT is a plain struct, so value must become VT_EMPTY here: the destructor always runs
    // VariantClear, which would otherwise act on random bytes.
    COwnedVariant() { VariantInit(&value); }
    ~COwnedVariant() { VariantClear(&value); }
    // A memberwise copy would leave two owners of one string or interface pointer, and each would
    // free it. Use VariantCopy into the value member instead.
    COwnedVariant(const COwnedVariant&) = delete;
    COwnedVariant& operator=(const COwnedVariant&) = delete;
    VARIANT value;
};

// The automation members of the collection.
constexpr DISPID DISPID_QBVT_ITEM = DISPID_VALUE;
// Members 1 to 5 are the collection's own numbers. The indexed item uses DISPID_VALUE, the default
// member, so a script can reach it without naming a member.
constexpr DISPID DISPID_QBVT_ITEMBYNAME = 1;
constexpr DISPID DISPID_QBVT_VALUE = 2;
constexpr DISPID DISPID_QBVT_COUNT = 3;
constexpr DISPID DISPID_QBVT_ADD = 4;
constexpr DISPID DISPID_QBVT_REMOVE = 5;
// For Each loops ask for this reserved id, so it can't be renumbered with the others.
constexpr DISPID DISPID_QBVT_NEWENUM = DISPID_NEWENUM;

// The base is the object's own IUnknown, while the script interface and the error interface live
// in two nested faces that point back here. Values, lock and default belong to the collection, so
// both faces see one state.
class CQBVTCollection final : public platform::RefCounted<IUnknown> {
public:
    CQBVTCollection() : m_collection(this), m_errors(this) { VariantInit(&m_default); }
    ~CQBVTCollection() override;
    CQBVTCollection(const CQBVTCollection&) = delete;
    CQBVTCollection& operator=(const CQBVTCollection&) = delete;
    HRESULT SetOuterUnknown(IUnknown* outer);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

private:
    class XCollection final : public CAggregateFace<CQBVTCollection, IQBVTCollection> {
    public:
        using CAggregateFace::CAggregateFace;

        STDMETHODIMP GetTypeInfoCount(UINT* count) override;
        STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
        STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
        STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* exception, UINT* argError) override;

        STDMETHODIMP get_Item(VARIANT index, VARIANT* value) override;
        STDMETHODIMP put_Item(VARIANT index, VARIANT* value) override;
        STDMETHODIMP get_ItemByName(BSTR name, VARIANT* value) override;
        STDMETHODIMP put_ItemByName(BSTR name, VARIANT* value) override;
        STDMETHODIMP get_Value(VARIANT* value) override;
        STDMETHODIMP put_Value(VARIANT* value) override;
        STDMETHODIMP get_Count(LONG* count) override;
        STDMETHODIMP Add(BSTR name, VARIANT* value) override;
        STDMETHODIMP Remove(BSTR name) override;
        STDMETHODIMP get__NewEnum(IUnknown** enumerator) override;
    };

    class XErrors final : public CAggregateFace<CQBVTCollection, ISupportErrorInfo> {
    public:
        using CAggregateFace::CAggregateFace;
        STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;
    };
    // Friendship isn't inherited. The nested faces reach private members because they are nested,
    // but their CAggregateFace base needs this grant of its own.
    friend class CAggregateFace<CQBVTCollection, IQBVTCollection>;
    friend class CAggregateFace<CQBVTCollection, ISupportErrorInfo>;

    // Gives the outer object when there is one, else this object. The pointer carries no added
    // reference.
    IUnknown* Controlling() { return m_outer ? m_outer : static_cast<IUnknown*>(this); }
    // The value at a 0-based position in name order, or null.
    VARIANT* At(LONG position);

    // Declared first among the members, so destroyed last: the module stays held while the values
    // and faces below are torn down.
    ScriptingModuleLock m_moduleLock;
    IUnknown* m_outer = nullptr;
    XCollection m_collection;
    XErrors m_errors;
    // Recursive, so a method that holds the lock can call another that takes it on the same thread
    // without deadlock.
    std::recursive_mutex m_lock;
    // Keys compare by character code, so case matters: "Zeta" (Z is 90) comes before "alpha" (a is
    // 97). Positions follow this order and shift when an earlier name is added or removed.
    std::map<std::wstring, std::unique_ptr<COwnedVariant>> m_items;
    std::atomic<LONG> m_count{0};
    // Unlike the items, this VARIANT has no owning wrapper. The constructor makes it VT_EMPTY, and
    // what it later holds is freed only by an explicit VariantClear.
    VARIANT m_default;
};

// A snapshot of a collection's values, walked independently of it.
class CQBVTCollectionEnum final : public platform::SimpleObject<IEnumVARIANT, IID_IEnumVARIANT> {
public:
    // A new enumerator is empty and stands at position 0 until Fill gives it values.
    CQBVTCollectionEnum() = default;
    // Copies of the values; the first failure of copying.
    HRESULT Fill(const std::vector<const VARIANT*>& values, std::size_t position);

    STDMETHODIMP Next(ULONG count, VARIANT* elements, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumVARIANT** clone) override;
    // Scripts walk the snapshot through IDispatch as well.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

private:
    // The enumerator's members by name: "Next" (one value a call), "Skip",
    // "Reset" and "Clone".
    class XDispatch final : public IDispatch {
    public:
        // Keeps the pointer without AddRef. This face is a member of its owner, so a counted
        // reference would be a cycle that keeps the enumerator alive for good.
        explicit XDispatch(CQBVTCollectionEnum* owner) : m_owner(owner) {}
        // Identity and lifetime are the owner's: a reference taken on this face is counted on the
        // enumerator, which therefore outlives every user of the face.
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
        STDMETHODIMP GetTypeInfoCount(UINT* count) override;
        STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
        STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
        STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* exception, UINT* argError) override;

    private:
        CQBVTCollectionEnum* m_owner;
    };

    // Private, so the enumerator can't be a local variable or be deleted by its users; it has to
    // live on the heap and end through its reference count.
    ~CQBVTCollectionEnum() override = default;

    XDispatch m_dispatch{this};

    ScriptingModuleLock m_moduleLock;
    // Not recursive: a method holding it must not call another one that locks.
    std::mutex m_lock;
    // Held by pointer because COwnedVariant can be neither copied nor moved, which a growing
    // vector would require.
    std::vector<std::unique_ptr<COwnedVariant>> m_values;
    std::size_t m_position = 0;
};

} // namespace dovrik
