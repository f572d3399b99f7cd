// The type descriptions and type libraries the script manager keeps: a
// bounded cache of descriptions by name, the list of loaded libraries, and
// the enumerators over both.
#pragma once

#include "script_object.h"

#include <corbel/notifier.h>
#include <dovrik/scripting.h>

#include <map>
#include <string>
#include <vector>

namespace dovrik {

class CKQScriptTypeInfo final : public CKQScriptObject<IKQScriptTypeInfo, IID_IKQScriptTypeInfo> {
public:
    explicit CKQScriptTypeInfo(ITypeInfo* info);
    ~CKQScriptTypeInfo() override;

    STDMETHODIMP GetStamp(ULONG* stamp) override;
    STDMETHODIMP SetStamp(ULONG stamp) override;
    STDMETHODIMP GetTypeInfo(ITypeInfo** info) override;

private:
    ULONG m_stamp = 0;
    ITypeInfo* m_info;
};

class CKQScriptTypeInfoCollection final
    : public CKQScriptObject<IKQScriptTypeInfoCollection, IID_IKQScriptTypeInfoCollection>,
      public IKqNotifySink {
public:
    static constexpr std::size_t kCapacity = 15;
    // Code-point order: a name that is a prefix of another comes first.
    using Map = std::map<std::wstring, IKQScriptTypeInfo*>;

    CKQScriptTypeInfoCollection() = default;
    ~CKQScriptTypeInfoCollection() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }

    STDMETHODIMP AddTypeInfo(const wchar_t* name, ITypeInfo* info) override;
    STDMETHODIMP EnumTypeInfos(IKQEnumScriptTypeInfos** enumerator) override;
    STDMETHODIMP FindTypeInfo(const wchar_t* name, ITypeInfo** info) override;
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    const Map& Entries() const { return m_entries; }

private:
    Map m_entries;
};

class CKQEnumScriptTypeInfos final : public CKQScriptObject<IKQEnumScriptTypeInfos, IID_IKQEnumScriptTypeInfos> {
public:
    // Walks by position, so that a change of the collection meanwhile cannot
    // leave it on a removed entry.
    CKQEnumScriptTypeInfos(CKQScriptTypeInfoCollection* collection, std::size_t at);
    ~CKQEnumScriptTypeInfos() override;

    STDMETHODIMP Next(ULONG count, IKQScriptTypeInfo** elements, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IKQEnumScriptTypeInfos** clone) override;

private:
    CKQScriptTypeInfoCollection* m_collection;
    std::size_t m_at;
};

class CKQScriptTypeLib final : public CKQScriptObject<IKQScriptTypeLib, IID_IKQScriptTypeLib> {
public:
    explicit CKQScriptTypeLib(ITypeLib* lib);
    ~CKQScriptTypeLib() override;

    STDMETHODIMP GetLibId(GUID* libId) override;
    STDMETHODIMP GetMajorVersion(ULONG* major) override;
    STDMETHODIMP GetMinorVersion(ULONG* minor) override;
    STDMETHODIMP GetTypeLib(ITypeLib** lib) override;

private:
    template <class Field> HRESULT ReadAttribute(Field field);
    ITypeLib* m_lib;
};

class CKQScriptTypeLibCollection final
    : public CKQScriptObject<IKQScriptTypeLibCollection, IID_IKQScriptTypeLibCollection> {
public:
    CKQScriptTypeLibCollection() = default;
    ~CKQScriptTypeLibCollection() override;

    STDMETHODIMP AddTypeLib(const wchar_t* path) override;
    STDMETHODIMP EnumTypeLibs(IKQEnumScriptTypeLibs** enumerator) override;
    STDMETHODIMP FindTypeInfo(const wchar_t* name, ITypeInfo** info) override;

    const std::vector<IKQScriptTypeLib*>& Libraries() const { return m_libs; }

private:
    std::vector<IKQScriptTypeLib*> m_libs;
};

class CKQEnumScriptTypeLibs final : public CKQScriptObject<IKQEnumScriptTypeLibs, IID_IKQEnumScriptTypeLibs> {
public:
    CKQEnumScriptTypeLibs(CKQScriptTypeLibCollection* collection, std::size_t at);
    ~CKQEnumScriptTypeLibs() override;

    STDMETHODIMP Next(ULONG count, IKQScriptTypeLib** elements, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IKQEnumScriptTypeLibs** clone) override;

private:
    CKQScriptTypeLibCollection* m_collection;
    std::size_t m_at;
};

} // namespace dovrik
