// Data aliases handed between objects: an enumerator over a shared alias
// list, and the face by which an animation curve describes its segments as
// aliases.
#pragma once

#include <corbel/data_alias.h>
#include <platform/com.h>
#include <platform/record_enumerator.h>

#include <new>

// {90519B60-DB92-11D0-8CDB-00A0C92444EF}
DEFINE_GUID(IID_IKQEnumGraphDataAliases, 0x90519B60, 0xDB92, 0x11D0, 0x8C, 0xDB, 0x00, 0xA0, 0xC9, 0x24, 0x44, 0xEF);
// {5284D6F0-DC77-11D0-8CDB-00A0C92444EF}
DEFINE_GUID(IID_IKQGraphDataAliases, 0x5284D6F0, 0xDC77, 0x11D0, 0x8C, 0xDB, 0x00, 0xA0, 0xC9, 0x24, 0x44, 0xEF);
// {45508FC1-ADFF-4A53-B3DE-65502A49DE1B}
DEFINE_GUID(IID_IKQGraphDataAliases2, 0x45508FC1, 0xADFF, 0x4A53, 0xB3, 0xDE, 0x65, 0x50, 0x2A, 0x49, 0xDE, 0x1B);

struct IKQEnumGraphDataAliases : IUnknown {
    // S_FALSE when fewer than `count` were left.
    STDMETHOD(Next)(ULONG count, tagKQGRAPHDATAALIAS* out, ULONG* fetched) PURE;
    // S_FALSE when the end came first.
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQEnumGraphDataAliases** out) PURE;
    STDMETHOD(Offset)(double shift) PURE;

protected:
    ~IKQEnumGraphDataAliases() = default;
};

// The aliases of an object over a span: at its own rate, or at a given curve
// parameter (the rate in ticks per second for an animation curve).
struct IKQGraphDataAliases2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetOutputAliases(IUnknown*, double, double, IKQEnumGraphDataAliases** out)
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE SetInputAliases(IUnknown*, IKQEnumGraphDataAliases*) { return E_NOTIMPL; }
    STDMETHOD(GetOutputAliasesAtRate)
    (ULONG flags, double start, double stop, double parameter, IKQEnumGraphDataAliases** out) PURE;

protected:
    ~IKQGraphDataAliases2() = default;
};

// The aliases of what an object puts out over a span, and those of what it is given.
struct IKQGraphDataAliases : IUnknown {
    STDMETHOD(GetOutputAliases)(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases** out) PURE;
    STDMETHOD(SetInputAliases)(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases* aliases) PURE;

protected:
    ~IKQGraphDataAliases() = default;
};

// An enumerator that is an alias array: every array operation fills it, and
// copies share its list. Born with one reference.
// A Next of none needs no buffer; more than one needs `fetched`.
class CKQEnumDataAliases : public CKQDataAliasArray,
                           public platform::RecordEnumerator<CKQEnumDataAliases, IKQEnumGraphDataAliases,
                                                             IID_IKQEnumGraphDataAliases, tagKQGRAPHDATAALIAS> {
public:
    static constexpr platform::EnumArguments kArguments = platform::EnumArguments::PointerForMany;
    CKQEnumDataAliases() = default;
    // Shares the other's list, with a count of one and the cursor at the start.
    CKQEnumDataAliases(const CKQEnumDataAliases& other);
    explicit CKQEnumDataAliases(const CKQDataAliasArray& aliases) : CKQDataAliasArray(aliases) {}
    // Shares another enumerator's list (cursor at the start), or copies the
    // aliases a foreign enumerator gives.
    explicit CKQEnumDataAliases(IKQEnumGraphDataAliases* other);
    virtual ~CKQEnumDataAliases() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP Offset(double shift) override
    {
        OffsetAliases(shift);
        return S_OK;
    }

    // The aliases as they stand at each call.
    struct View {
        const CKQDataAliasArray& aliases;
        ULONG size() const { return aliases.GetNumAliases(); }
        const tagKQGRAPHDATAALIAS& operator[](ULONG index) const { return aliases.GetAlias(index); }
    };
    View List() const { return {*this}; }
    CKQEnumDataAliases* Copy() const { return new (std::nothrow) CKQEnumDataAliases(*this); }

    // The aliases of any enumerator as an array (shared when it is one of these).
    static CKQDataAliasArray ArrayOf(IKQEnumGraphDataAliases* aliases);
};
