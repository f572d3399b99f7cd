/*
 * Describes effect parameters as polymorphic objects that can dump and swap a value passed by
 * untyped pointer, and keeps them in a map keyed by their id. Lookup is the public way in; it is
 * const, while the map behind it is filled on first use. A field definition refers to its parent
 * by pointer, so a parent has to be in the registry before its fields are constructed.
 */
#pragma once

// Effect parameter definitions and the process-wide registry that holds them.

#include "zrk/registry_fill.h"
#include "zrk/value_types.h"
#include "zrk/zrk_base.h"

#include <map>
#include <ostream>
#include <string>

class ZRKEffectDefinition;
class ZRKParameterDefinitions;

class ZRKParameterDefinition {
public:
    ZRKParameterDefinition(const _aafUID_t& id, const _aafUID_t& typeId, const _aafUID_t& parentId,
                           unsigned int valueSize, unsigned int offset, const wchar_t* name);
    virtual ~ZRKParameterDefinition();
    // Copying is disabled because the registry and child definitions refer to a definition by its
    // address.
    ZRKParameterDefinition(const ZRKParameterDefinition&) = delete;
    ZRKParameterDefinition& operator=(const ZRKParameterDefinition&) = delete;

    virtual void dumpParam(int indent, std::ostream& out, const ZRKEffectDefinition* effect, unsigned long length,
                           void* value, bool swap) const = 0;
    // Unlike dumpParam this has a base implementation, so a derived class must override it only
    // when its values need different handling.
    virtual void swapParam(const ZRKEffectDefinition* effect, unsigned long length, void* value, bool swap) const;

    const _aafUID_t& Id() const { return m_id; }
    const _aafUID_t& TypeId() const { return m_typeId; }
    const ZRKParameterDefinition* ParentParameterDef() const { return m_parent; }
    unsigned int ValueSize() const { return m_valueSize; }
    unsigned int Offset() const { return m_offset; }
    const std::wstring& Name() const { return m_name; }

protected:
    // Lets a derived constructor store the parent it has looked up, since m_parent is private;
    // until this is called ParentParameterDef returns null.
    void setParent(const ZRKParameterDefinition* parent) { m_parent = parent; }

private:
    _aafUID_t m_id;
    _aafUID_t m_typeId;
    std::wstring m_name;
    unsigned int m_valueSize;
    unsigned int m_offset;
    const ZRKParameterDefinition* m_parent = nullptr;
};

// A field of a composite parameter: its value lives inside the parent's.
class ZRKParamDefEx : public ZRKParameterDefinition {
public:
    // Finds the parent in the global registry.
    ZRKParamDefEx(const _aafUID_t& id, const _aafUID_t& typeId, const _aafUID_t& parentId, unsigned int valueSize,
                  unsigned int offset, const wchar_t* name);
    // Finds the parent in the given registry, the one being filled.
    ZRKParamDefEx(const _aafUID_t& id, const _aafUID_t& typeId, const _aafUID_t& parentId, unsigned int valueSize,
                  unsigned int offset, const wchar_t* name, const ZRKParameterDefinitions& registry);

    void dumpParam(int indent, std::ostream& out, const ZRKEffectDefinition* effect, unsigned long length, void* value,
                   bool swap) const override;
    void swapParam(const ZRKEffectDefinition* effect, unsigned long length, void* value, bool swap) const override;
};

class ZRKParameterDefinitions {
public:
    ZRKParameterDefinitions();
    ~ZRKParameterDefinitions();
    ZRKParameterDefinitions(const ZRKParameterDefinitions&) = delete;
    ZRKParameterDefinitions& operator=(const ZRKParameterDefinitions&) = delete;

    const ZRKParameterDefinition* Lookup(const _aafUID_t& id) const;

private:
    // The definitions, made at the first lookup.
    const std::map<_aafUID_t, ZRKParameterDefinition*>& Definitions() const;
    // Const because the fill starts from a const lookup; it can change only the mutable members.
    void InitializeDefinitions() const;
    void insert(ZRKParameterDefinition* definition) const;

    // The mutex inside is recursive, so the filling thread can look up a parent while it already
    // holds the lock; a plain mutex would not allow that.
    mutable ZRKRegistryFill m_fill;
    mutable std::map<_aafUID_t, ZRKParameterDefinition*> m_definitions;
};

extern ZRKParameterDefinitions gZRKParameterDefs;
