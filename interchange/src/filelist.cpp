/*
 * Stores a named timecode range with an identifier and keyed string and number attributes, and
 * extends it with source vitals and a trim flag. Getters answer through an out pointer and an
 * HRESULT. Copy construction and assignment both run through CopyFrom, where the derived version
 * lets the base copy its part first and then makes its own copy of the vitals.
 */
#include "tessel/filelist.h"

namespace HJ {
namespace {

// The getters' one shape: refuse a null out, else copy the value out.
template <typename T, typename V> HRESULT copyOut(const V& value, T* out)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

template <typename Map, typename Value> HRESULT lookup(const Map& map, const std::wstring& key, Value* out)
{
    // Checked before the search, so a null out gives E_POINTER even when the key is missing too.
    if (!out)
        return E_POINTER;
    const auto it = map.find(key);
    // A missing key leaves *out as it was.
    return it == map.end() ? E_UNEXPECTED : copyOut(it->second, out);
}

} // namespace

Baselist::Baselist() = default;

Baselist::Baselist(const Baselist& other)
{
    CopyFrom(other);
}

Baselist::Baselist(TimeCode start, TimeCode end, std::wstring name)
    : m_name(std::move(name)), m_start(start), m_end(end)
{
}

Baselist& Baselist::operator=(const Baselist& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

Baselist::~Baselist() = default;

void Baselist::CopyFrom(const Baselist& other)
{
    // Fields are copied by hand, so a field added to the class must be added here or copies will
    // lack it.
    m_name = other.m_name;
    m_id = other.m_id;
    m_start = other.m_start;
    m_end = other.m_end;
    m_attributes = other.m_attributes;
    m_subAttributes = other.m_subAttributes;
}

HRESULT Baselist::GetName(std::wstring* out) const
{
    return copyOut(m_name, out);
}

HRESULT Baselist::SetName(const std::wstring& name)
{
    m_name = name;
    return S_OK;
}

HRESULT Baselist::GetID(MobID* out) const
{
    return copyOut(m_id, out);
}

HRESULT Baselist::SetID(MobID id)
{
    m_id = id;
    return S_OK;
}

HRESULT Baselist::GetStartingTC(TimeCode* out) const
{
    return copyOut(m_start, out);
}

HRESULT Baselist::GetEndingTC(TimeCode* out) const
{
    return copyOut(m_end, out);
}

HRESULT Baselist::GetStartingTCOffset(LONGLONG* out) const
{
    return copyOut(m_start.Position(), out);
}

HRESULT Baselist::SetATTR(const std::wstring& key, std::wstring value)
{
    // Strings and numbers live in separate maps, so one key can hold a value of each kind; setting
    // a key again replaces the value of that kind.
    m_attributes.strings[key] = std::move(value);
    return S_OK;
}

HRESULT Baselist::SetATTR(const std::wstring& key, LONGLONG value)
{
    m_attributes.numbers[key] = value;
    return S_OK;
}

HRESULT Baselist::GetATTR(const std::wstring& key, std::wstring* out) const
{
    return lookup(m_attributes.strings, key, out);
}

HRESULT Baselist::GetATTR(const std::wstring& key, LONGLONG* out) const
{
    return lookup(m_attributes.numbers, key, out);
}

HRESULT Baselist::SetSubATTR(const std::wstring& list, const std::wstring& key, std::wstring value)
{
    // The first write to a list creates it; the getters use find, so a read never adds an empty
    // list.
    m_subAttributes[list].strings[key] = std::move(value);
    return S_OK;
}

HRESULT Baselist::SetSubATTR(const std::wstring& list, const std::wstring& key, LONGLONG value)
{
    m_subAttributes[list].numbers[key] = value;
    return S_OK;
}

HRESULT Baselist::GetSubATTR(const std::wstring& list, const std::wstring& key, std::wstring* out) const
{
    if (!out)
        return E_POINTER;
    const auto it = m_subAttributes.find(list);
    return it == m_subAttributes.end() ? E_UNEXPECTED : lookup(it->second.strings, key, out);
}

HRESULT Baselist::GetSubATTR(const std::wstring& list, const std::wstring& key, LONGLONG* out) const
{
    if (!out)
        return E_POINTER;
    const auto it = m_subAttributes.find(list);
    return it == m_subAttributes.end() ? E_UNEXPECTED : lookup(it->second.numbers, key, out);
}

// The new object owns `vitals` from here on, so the caller must not delete it.
Filelist::Filelist(TimeCode start, TimeCode end, std::wstring name, SourceVitals* vitals)
    : Baselist(start, end, std::move(name)), m_vitals(vitals)
{
}

Filelist::Filelist(const Filelist& other) : Baselist()
{
    CopyFrom(other);
}

Filelist& Filelist::operator=(const Filelist& other)
{
    // CopyFrom drops m_vitals before it reads the other's, so copying an object onto itself would
    // lose them.
    if (this != &other)
        CopyFrom(other);
    return *this;
}

Filelist::~Filelist() = default;

void Filelist::CopyFrom(const Filelist& other)
{
    Baselist::CopyFrom(other);
    m_vitals.reset();
    // The copy carries the source's facts, not just their kind: a copied entry
    // that lost its tape name and timecodes would describe another tape.
    if (other.m_vitals) {
        // The kind test picks the concrete type, so the whole object is copied and not just its
        // base part. The casts rely on IsTape and IsFile telling the real type.
        if (other.m_vitals->IsTape())
            m_vitals = std::make_unique<TapeVitals>(static_cast<const TapeVitals&>(*other.m_vitals));
        else if (other.m_vitals->IsFile())
            m_vitals = std::make_unique<FileVitals>(static_cast<const FileVitals&>(*other.m_vitals));
    }
    m_trimMaster = other.m_trimMaster;
}

HRESULT Filelist::GetSourceVitals(SourceVitals** out) const
{
    // The pointer is only lent: it dies with this object, or when the vitals are replaced. Without
    // vitals the result is S_OK and null.
    return copyOut(m_vitals.get(), out);
}

HRESULT Filelist::SetSourceVitals(SourceVitals* vitals)
{
    // Takes ownership. Resetting to the pointer already held would delete the object and keep its
    // address.
    if (vitals != m_vitals.get())
        m_vitals.reset(vitals);
    return S_OK;
}

HRESULT Filelist::GetTrimMaster(bool* out) const
{
    return copyOut(m_trimMaster, out);
}

HRESULT Filelist::SetTrimMaster(bool trimMaster)
{
    m_trimMaster = trimMaster;
    return S_OK;
}

} // namespace HJ
