// One automation (IDispatch) face for an object whose methods live in several
// parts: the object itself and helper objects that are themselves
// CKQCommonDispatch objects. The derived class lists the parts in a dispatch
// table; name lookup and invocation try them in table order until one
// succeeds.
//
// No type libraries are served here: an object describes its own members in
// a name table (name, DISPID, member) that GetDispatchNames returns, and
// reports no type information.
//
// CKQDocumentDispidInfo and CKQCommandDispidInfo describe one dispatch target
// each: a document member, or a command.
#pragma once

#include <platform/com.h>
#include <platform/variant.h>

enum tagETYPE : LONG {
    KQDISPATCH_END = -1,
    KQDISPATCH_SELF = 0,     // the object's own IDispatch at the offset
    KQDISPATCH_EMBEDDED = 1, // a CKQCommonDispatch embedded at the offset
    KQDISPATCH_POINTER = 2,  // a pointer to a CKQCommonDispatch stored at the offset
};

class CKQCommonDispatchEntry {
public:
    CKQCommonDispatchEntry() = default; // ends a table
    CKQCommonDispatchEntry(tagETYPE type, long offset) : m_type(type), m_offset(static_cast<LONG>(offset)) {}
    CKQCommonDispatchEntry& operator=(const CKQCommonDispatchEntry& other) = default;

    tagETYPE GetType() const { return m_type; }
    long GetOffset() const { return m_offset; }

private:
    tagETYPE m_type = KQDISPATCH_END;
    LONG m_offset = 0; // bytes from the start of the object
};

class CKQCommonDispatch;
// A member reached through the object's own face: (flags, parameters, result).
using KQDISPATCH_MEMBER = HRESULT (CKQCommonDispatch::*)(WORD flags, DISPPARAMS* params, VARIANT* result);

// One row of an object's own name table; a row with a null name ends it.
// A derived class's member is stored with static_cast<KQDISPATCH_MEMBER>.
struct KQDISPATCH_NAME {
    const wchar_t* pszName; // matched without regard to case
    DISPID dispid;
    KQDISPATCH_MEMBER pfnMember;
};

class CKQCommonDispatch : public IDispatch {
public:
    // Always 0: no type information is served.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    // TYPE_E_ELEMENTNOTFOUND with a null result.
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    virtual ~CKQCommonDispatch();

    // E_POINTER for null arrays, E_INVALIDARG for a count of 0 or a null
    // name, DISP_E_UNKNOWNINTERFACE unless riid is IID_NULL; then each part in
    // table order until one succeeds (S_OK), else the last part's failure.
    virtual HRESULT CommonGetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
    virtual HRESULT CommonInvoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* exception, UINT* argError);
    // The object's own face: its name table. Names after the first (argument
    // names) are not known: DISP_E_UNKNOWNNAME with DISPID_UNKNOWN for them.
    virtual HRESULT DispGetIDsOfNames(IDispatch* part, REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                      DISPID* ids);
    // DISP_E_MEMBERNOTFOUND for an identifier the name table lacks.
    virtual HRESULT DispInvoke(IDispatch* part, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* exception, UINT* argError);

    virtual const CKQCommonDispatchEntry* GetDispatchTable() = 0;
    virtual GUID GetTypeLibID() = 0;
    virtual WORD GetTypeLibMajorVersion() = 0;
    virtual WORD GetTypeLibMinorVersion() = 0;
    virtual GUID GetDispatchIID() = 0;
    // The members of the object's own face; the base has none.
    virtual const KQDISPATCH_NAME* GetDispatchNames();

private:
    CKQCommonDispatch* PartAt(const CKQCommonDispatchEntry& entry);
    // Asks each part in table order: `none` for an empty table, `missing` for
    // a part whose pointer is null.
    template <typename Self, typename Part> HRESULT TryParts(HRESULT none, HRESULT missing, Self self, Part part);
};

constexpr DISPID KQ_DISPID_UNKNOWN = -1;

class CKQDocumentDispidInfo {
public:
    CKQDocumentDispidInfo() = default;
    CKQDocumentDispidInfo(long id, const wchar_t* first, const wchar_t* second);
    CKQDocumentDispidInfo(const CKQDocumentDispidInfo& other);
    CKQDocumentDispidInfo& operator=(const CKQDocumentDispidInfo& other);
    virtual ~CKQDocumentDispidInfo();

    HRESULT Set(long id, const wchar_t* first, const wchar_t* second);
    // The texts are lent, not copied. E_POINTER when any output is null.
    HRESULT Get(long* id, const wchar_t** first, const wchar_t** second) const;
    // Equal identifiers and texts equal without regard to case.
    bool operator==(const CKQDocumentDispidInfo& other) const;
    virtual void Term();

private:
    LONG m_id = 0;
    wchar_t* m_first = nullptr; // task memory, or null
    wchar_t* m_second = nullptr;
};

class CKQCommandDispidInfo {
public:
    CKQCommandDispidInfo() = default;
    CKQCommandDispidInfo(REFGUID cmdMap, REFGUID cmd) : m_cmdMap(cmdMap), m_cmd(cmd) {}
    CKQCommandDispidInfo(const CKQCommandDispidInfo& other) = default;
    CKQCommandDispidInfo& operator=(const CKQCommandDispidInfo& other) = default;

    HRESULT Get(GUID* cmdMap, GUID* cmd) const;
    bool operator==(const CKQCommandDispidInfo& other) const
    {
        return m_cmdMap == other.m_cmdMap && m_cmd == other.m_cmd;
    }

private:
    GUID m_cmdMap = GUID_NULL;
    GUID m_cmd = GUID_NULL;
};
