// The parser's symbol table: named VARIANT values, names without letter case.
#pragma once

#include "module_lock.h"

#include <corbel/simple_parser.h>
#include <platform/simple_object.h>

#include <memory>
#include <vector>

namespace dovrik {

// No method takes a lock, so calls on one table must not overlap when any of them changes it.
class CParseSymTable final : public platform::SimpleObject<IParserSymTable, IID_IParserSymTable> {
public:
    // Null when there is no memory for the buckets.
    static CParseSymTable* Create();
    ~CParseSymTable();
    CParseSymTable(const CParseSymTable&) = delete;
    CParseSymTable& operator=(const CParseSymTable&) = delete;

    STDMETHODIMP SetSymbol(const wchar_t* name, const VARIANT* value, BOOL replace) override;
    STDMETHODIMP RemoveSymbol(const wchar_t* name) override;
    STDMETHODIMP RemoveAll() override;
    STDMETHODIMP Clone(IParserSymTable** clone) override;
    STDMETHODIMP GetSymbol(const wchar_t* name, VARIANT* value) override;

private:
    static constexpr ULONG kBuckets = 7069;
    static constexpr size_t kBlock = 10;

    // The constructor leaves value unset and no destructor frees it. NewAssoc initialises it and
    // FreeAssoc clears it, so cells should pass through those two.
    struct Assoc {
        Assoc* next = nullptr;
        ULONG bucket = 0;
        std::unique_ptr<wchar_t[]> name;
        VARIANT value;
    };

    // Leaves the buckets null; Create allocates them before handing the table out.
    CParseSymTable() = default;
    static std::unique_ptr<wchar_t[]> LowerCopy(const wchar_t* name);
    static ULONG Hash(const wchar_t* lowered);
    Assoc* Find(const wchar_t* lowered, Assoc*** link);
    Assoc* NewAssoc();
    void FreeAssoc(Assoc* assoc);
    HRESULT Insert(std::unique_ptr<wchar_t[]> lowered, const VARIANT* value);

    ScriptingModuleLock m_moduleLock;
    std::unique_ptr<Assoc*[]> m_buckets;
    size_t m_count = 0;
    // Unused cells, chained through next. They point into m_blocks, which owns them.
    Assoc* m_free = nullptr;
    // Growing the vector moves only the block pointers, so the cells keep their addresses and the
    // chains stay valid.
    std::vector<std::unique_ptr<Assoc[]>> m_blocks;
};

} // namespace dovrik
