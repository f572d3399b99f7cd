// Clip entries of a list: name, mob identifier, start and end timecode, named
// attributes in two levels, and for file-based entries the source vitals.
#pragma once

#include "tessel/mobid.h"
#include "tessel/timecode.h"
#include "tessel/vitals.h"

#include <map>
#include <memory>
#include <string>

namespace HJ {

class Baselist {
public:
    Baselist();
    Baselist(const Baselist& other);
    Baselist(TimeCode start, TimeCode end, std::wstring name);
    Baselist& operator=(const Baselist& other);
    virtual ~Baselist();

    HRESULT GetName(std::wstring* out) const;
    HRESULT SetName(const std::wstring& name);
    HRESULT GetID(MobID* out) const;
    HRESULT SetID(MobID id);
    HRESULT GetStartingTC(TimeCode* out) const;
    HRESULT GetEndingTC(TimeCode* out) const;
    // The starting timecode's frame position.
    HRESULT GetStartingTCOffset(LONGLONG* out) const;

    // A key may hold a string and a 64-bit value at once; the two are separate.
    HRESULT SetATTR(const std::wstring& key, std::wstring value);
    HRESULT SetATTR(const std::wstring& key, LONGLONG value);
    // E_POINTER for a null out, E_UNEXPECTED when that map lacks the key.
    HRESULT GetATTR(const std::wstring& key, std::wstring* out) const;
    HRESULT GetATTR(const std::wstring& key, LONGLONG* out) const;

    // Attributes inside a named list, which is created when missing.
    HRESULT SetSubATTR(const std::wstring& list, const std::wstring& key, std::wstring value);
    HRESULT SetSubATTR(const std::wstring& list, const std::wstring& key, LONGLONG value);
    // E_POINTER for a null out, E_UNEXPECTED when the list or the key is missing.
    HRESULT GetSubATTR(const std::wstring& list, const std::wstring& key, std::wstring* out) const;
    HRESULT GetSubATTR(const std::wstring& list, const std::wstring& key, LONGLONG* out) const;

protected:
    void CopyFrom(const Baselist& other);

private:
    struct Attributes {
        std::map<std::wstring, std::wstring> strings;
        std::map<std::wstring, LONGLONG> numbers;
    };

    std::wstring m_name;
    MobID m_id;
    TimeCode m_start;
    TimeCode m_end;
    Attributes m_attributes;
    std::map<std::wstring, Attributes> m_subAttributes;
};

class Filelist : public Baselist {
public:
    // Takes the vitals over (null allowed); they are deleted with the list.
    Filelist(TimeCode start, TimeCode end, std::wstring name, SourceVitals* vitals);
    Filelist(const Filelist& other);
    Filelist& operator=(const Filelist& other);
    ~Filelist() override;

    // The vitals stay owned by the list; E_POINTER for a null out.
    HRESULT GetSourceVitals(SourceVitals** out) const;
    // Takes the vitals over, deleting those held before.
    HRESULT SetSourceVitals(SourceVitals* vitals);
    HRESULT GetTrimMaster(bool* out) const;
    HRESULT SetTrimMaster(bool trimMaster);

protected:
    void CopyFrom(const Filelist& other);

private:
    std::unique_ptr<SourceVitals> m_vitals;
    bool m_trimMaster = false;
};

} // namespace HJ
