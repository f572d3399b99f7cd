/*
 * Wraps an AAF mob for callers of MobIF: its name, identifier, times, edit rate, edgecode starts
 * and attributes. Initialize has to run first, because it obtains the SDK interfaces the other
 * methods call through and caches the slot count, edit rate and edgecode starts. The rate and
 * edgecode getters answer from those cached fields, while name, identifier and times are read from
 * the SDK on each call. Changing the identifier also involves the file's header, which is reached
 * through the container.
 */
#include "tessel/aaf/mob.h"

#include "aaf/aaf_query.h"

#include <aafsdk/aaf_ids.h>
#include <platform/guid.h>
#include <platform/text.h>

#include <cmath>
#include <ctime>
#include <vector>

namespace KA {

Mob::~Mob()
{
    // Members would otherwise be released in reverse order of declaration. The explicit resets fix
    // the order here: the property value and dictionary first, then the two mob interfaces.
    m_attributeList.reset();
    m_dictionary.reset();
    m_mob2.reset();
    m_mob.reset();
}

HRESULT Mob::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    // The cast selects the MobIF part of this object, since the caller will turn the void pointer
    // straight back into that interface. Other identifiers are left to the base class.
    if (iid == HJ::IID_MobIF) {
        *out = static_cast<HJ::MobIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT Mob::Initialize(IUnknown* aafObject, IUnknown* attributeList, HJ::ContainerIF* container)
{
    if (!aafObject)
        return E_POINTER;
    HRESULT hr = Object::Initialize(aafObject, container);
    if (FAILED(hr))
        return hr;
    m_mob = QueryAAF<IAAFMob>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    m_mob2 = QueryAAF<IAAFMob2>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    if (!AAFObject())
        return E_NOINTERFACE;
    if (FAILED(hr = AAFObject()->GetDictionary(m_dictionary.put())))
        return hr;
    // The attribute list is optional. When none is passed, m_attributeList is not set here and
    // Initialize still goes on; GetMobAttribute is the method that needs it.
    if (attributeList) {
        m_attributeList = QueryAAF<IAAFPropertyValue>(attributeList, &hr);
        if (FAILED(hr))
            return hr;
    }
    aafNumSlots_t slots = 0;
    if (FAILED(hr = m_mob->CountSlots(&slots)))
        return hr;
    m_slotCount = static_cast<LONG>(slots);

    // A video slot decides the edit rate, and audio slots are asked for only when there is no
    // video slot. A mob with neither gets the rate 1/1.
    std::vector<ULONG> ids;
    if (FAILED(hr = GetVideoSlotIDs(&ids)))
        return hr;
    if (ids.empty() && FAILED(hr = GetAudioSlotIDs(&ids)))
        return hr;
    if (ids.empty()) {
        m_editRate = {1, 1};
    } else {
        platform::ComPtr<IAAFMobSlot> slot;
        if (FAILED(hr = m_mob->LookupSlot(ids.front(), slot.put())))
            return hr;
        if (!slot)
            return E_UNEXPECTED;
        auto timeline = QueryAAF<IAAFTimelineMobSlot>(slot.get(), &hr);
        if (FAILED(hr))
            return hr;
        aafRational_t rate{1, 1};
        if (FAILED(hr = timeline->GetEditRate(&rate)))
            return hr;
        // Stops before m_editRate is filled, so a rate read from a slot never leaves a zero
        // denominator in it.
        if (rate.denominator == 0)
            return kZeroDenominator;
        // Field and sample-multiple rates of the editing system fold to their frame rates.
        if (rate.numerator == 96 || rate.numerator == 100 || rate.numerator == 95904 || rate.numerator == 959040)
            rate.numerator /= 4;
        // The two folds cannot both apply, because no result of the first is in this list. For
        // example 100/1 becomes 25/1 above and stays so, 75/1 becomes 25/1 here, and 71928/1000
        // becomes 23976/1000.
        if (rate.numerator == 72 || rate.numerator == 75 || rate.numerator == 71928 || rate.numerator == 719280)
            rate.numerator /= 3;
        m_editRate = {rate.numerator, rate.denominator};
    }
    // Needs m_editRate, so it comes after the rate is settled. Its result is not checked: a rate
    // that matches no kind does not stop initialization.
    RecognizeFrameRate();
    // Cleared first because ReadEdgecodeStarts assigns a field only when it finds a record for it.
    // A mob without edgecode therefore reports 0 for both.
    m_edgecodeStart1 = 0;
    m_edgecodeStart2 = 0;
    return ReadEdgecodeStarts();
}

// Derives the frame rate kind from the edit rate, using a zero timecode just to turn the fraction
// into frames per second. The tolerance of 0.01 lets fractional rates match: 30000/1001 is about
// 29.97003, which gives kind 2. A rate outside the listed ones leaves the kind as it was.
HRESULT Mob::RecognizeFrameRate()
{
    HJ::TimeCode zero;
    const HRESULT hr = GetEditRateTimecode(&zero);
    if (FAILED(hr))
        return hr;
    const double rate = zero.GetFPS();
    if (std::fabs(rate - 25.0) < 0.01)
        SetFrameRateKind(3);
    else if (std::fabs(rate - 29.97) < 0.01 || std::fabs(rate - 30.0) < 0.01)
        SetFrameRateKind(2);
    else if (std::fabs(rate - 24.0) < 0.01)
        SetFrameRateKind(1);
    return S_OK;
}

// Looks in each edgecode slot for a pulldown whose input segment is an edgecode, and keeps the
// start frame of that record. Slots built differently are passed over. If two slots share a
// physical number, the later one wins.
HRESULT Mob::ReadEdgecodeStarts()
{
    std::vector<ULONG> ids;
    HRESULT hr = GetEdgecodeSlotIDs(&ids);
    if (FAILED(hr))
        return hr;
    hr = S_OK;
    for (ULONG id : ids) {
        platform::ComPtr<IAAFMobSlot> slot;
        if (FAILED(hr = m_mob->LookupSlot(id, slot.put())))
            continue;
        aafUInt32 number = 0;
        if (FAILED(hr = slot->GetPhysicalNum(&number)))
            continue;
        // The physical number selects the field: 1 fills m_edgecodeStart1 and 2 fills
        // m_edgecodeStart2. Other numbers have no field to go to.
        if (number != 1 && number != 2)
            continue;
        platform::ComPtr<IAAFSegment> segment;
        if (FAILED(slot->GetSegment(segment.put())))
            continue;
        auto pulldown = QueryAAF<IAAFPulldown>(segment.get());
        if (!pulldown)
            continue;
        platform::ComPtr<IAAFSegment> input;
        if (FAILED(pulldown->GetInputSegment(input.put())))
            continue;
        auto edge = QueryAAF<IAAFEdgecode>(input.get());
        aafEdgecode_t record{};
        if (!edge || FAILED(edge->GetEdgecode(&record)))
            continue;
        (number == 1 ? m_edgecodeStart1 : m_edgecodeStart2) = record.startFrame;
    }
    return hr;
}

HRESULT Mob::GetName(std::wstring* out)
{
    if (!out)
        return E_INVALIDARG;
    if (!m_mob)
        return E_POINTER;
    aafUInt32 length = 0;
    HRESULT hr = m_mob->GetNameBufLen(&length);
    // A mob without a name is not an error. A missing property, a success code other than S_OK and
    // a zero length all give an empty string and S_OK.
    if (hr == kPropertyNotPresent || (SUCCEEDED(hr) && (hr != S_OK || length == 0))) {
        out->clear();
        return S_OK;
    }
    if (FAILED(hr))
        return hr;
    std::u16string text;
    hr = ReadAAFText(length, [&](aafCharacter* b, aafUInt32 n) { return m_mob->GetName(b, n); }, &text);
    // The caller's string is replaced only after the whole name was read, so a failed read leaves
    // it as it was.
    if (SUCCEEDED(hr))
        *out = ReadString(text);
    return hr;
}

HRESULT Mob::SetName(const wchar_t* name)
{
    if (!m_mob)
        return E_POINTER;
    if (!name)
        return E_POINTER;
    return m_mob->SetName(platform::ToUtf16(name).c_str());
}

// A null pointer is accepted here: the result then just tells whether the identifier can be read.
HRESULT Mob::GetMobID(HJ::MobID* out)
{
    if (!m_mob)
        return E_POINTER;
    aafMobID_t id{};
    const HRESULT hr = m_mob->GetMobID(&id);
    if (SUCCEEDED(hr) && out)
        *out = id;
    return hr;
}

// Renames the mob by taking it out of the file's header, changing the identifier and adding it
// again, because the header looks mobs up by identifier. The mob must belong to a container whose
// internal object is an AAF file.
HRESULT Mob::SetMobID(const HJ::MobID& id)
{
    if (!m_mob)
        return E_POINTER;
    aafMobID_t current{};
    HRESULT hr = m_mob->GetMobID(&current);
    if (FAILED(hr))
        return hr;
    // Setting the identifier the mob already has succeeds without touching the header, and so
    // works without a container too.
    if (HJ::MobID(current) == id)
        return S_OK;
    HJ::ContainerIF* container = Container(&hr);
    if (!container)
        return hr;
    platform::ComPtr<IUnknown> fileObject;
    if (FAILED(hr = container->GetInternalObject(fileObject.put())))
        return hr;
    auto file = QueryAAF<IAAFFile>(fileObject.get(), &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFHeader> header;
    if (FAILED(hr = file->GetHeader(header.put())))
        return hr;
    // From here until AddMob the header does not list the mob; the reference in m_mob keeps it
    // alive meanwhile.
    if (FAILED(hr = header->RemoveMob(m_mob.get())))
        return hr;
    const aafMobID_t wanted = id;
    hr = m_mob->SetMobID(wanted);
    if (SUCCEEDED(hr))
        hr = header->AddMob(m_mob.get());
    if (FAILED(hr)) {
        // The mob goes back under its old identifier rather than vanishing from the file.
        m_mob->SetMobID(current);
        header->AddMob(m_mob.get());
    }
    // On failure this is the error that caused the rollback, since the results of the two
    // restoring calls are not stored.
    return hr;
}

HRESULT Mob::ReadTime(bool modification, LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    if (!m_mob)
        return E_POINTER;
    aafTimeStamp_t stamp{};
    const HRESULT hr = modification ? m_mob->GetModTime(&stamp) : m_mob->GetCreateTime(&stamp);
    if (FAILED(hr))
        return hr;
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so a stamp of March 2024 becomes tm_year
    // 124 and tm_mon 2. The stamp's fraction of a second is dropped.
    local.tm_year = stamp.date.year - 1900;
    local.tm_mon = stamp.date.month - 1;
    local.tm_mday = stamp.date.day;
    local.tm_hour = stamp.time.hour;
    local.tm_min = stamp.time.minute;
    local.tm_sec = stamp.time.second;
    // A negative value leaves it to mktime to work out whether daylight saving applies on that
    // date.
    local.tm_isdst = -1;
    *out = static_cast<LONGLONG>(std::mktime(&local));
    return hr;
}

HRESULT Mob::GetModTime(LONGLONG* out)
{
    return ReadTime(true, out);
}

HRESULT Mob::GetCreateTime(LONGLONG* out)
{
    return ReadTime(false, out);
}

HRESULT Mob::SetFrameRateKind(LONG kind)
{
    m_frameRateKind = kind;
    return S_OK;
}

HRESULT Mob::GetFrameRateKind(LONG* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = m_frameRateKind;
    return S_OK;
}

HRESULT Mob::GetEditRate(LONG* numerator, LONG* denominator)
{
    if (!numerator || !denominator)
        return E_POINTER;
    *numerator = m_editRate.numerator;
    *denominator = m_editRate.denominator;
    return S_OK;
}

// Gives a timecode at position zero that carries the edit rate. A denominator of zero or less is
// refused before the timecode is built, as SetEditRate stores whatever it is given.
HRESULT Mob::GetEditRateTimecode(HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    LONG numerator = 0, denominator = 1;
    const HRESULT hr = GetEditRate(&numerator, &denominator);
    if (denominator <= 0)
        return E_UNEXPECTED;
    *out = HJ::TimeCode(HJ::Rational{numerator, denominator}, false, 0, 0, 0, 0);
    return hr;
}

// Changes the cached rate alone, and only for a mob without media slots. Where such slots exist
// the answer is E_NOTIMPL, because their own edit rates are not rewritten here.
HRESULT Mob::SetEditRate(LONG numerator, LONG denominator)
{
    std::vector<ULONG> media;
    GetMediaSlotIDs(&media);
    if (!media.empty())
        return E_NOTIMPL;
    m_editRate = {numerator, denominator};
    return S_OK;
}

HRESULT Mob::GetEdgecodeStart1(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_edgecodeStart1;
    return S_OK;
}

HRESULT Mob::GetEdgecodeStart2(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_edgecodeStart2;
    return S_OK;
}

HRESULT Mob::GetMobIDString(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    HJ::MobID id(HJ::MobID::kDefaultDataType);
    GetMobID(&id);
    *out = id.GetGUIDString();
    return S_OK;
}

// Takes either a GUID in text form or a text that MobID parses itself. The change goes through
// SetMobID, so the same header steps and rollback apply.
HRESULT Mob::SetMobIDFromString(const std::wstring& text)
{
    // The registry form GetMobIDString gives names the material of a UMID with this layer's label.
    GUID material{};
    const HJ::MobID id = platform::GuidFromString(text, material) ? HJ::MobID(material) : HJ::MobID(text.c_str());
    // Text that names no mob identifier reads as the empty one; no mob may take that.
    if (!id)
        return E_INVALIDARG;
    return SetMobID(id);
}

HRESULT Mob::SetPosition(const HJ::TimeCode& position)
{
    m_position = position;
    return S_OK;
}

bool Mob::IsTapeMob()
{
    void* found = nullptr;
    if (FAILED(QueryInterface(HJ::IID_TapeMobIF, &found)) || !found)
        return false;
    // The void pointer must first be cast back to the interface that was asked for, and only then
    // to its base; a direct cast could point at the wrong part of the object. Releasing at once
    // drops the reference the query added.
    static_cast<HJ::UnknownIF*>(static_cast<HJ::TapeMobIF*>(found))->Release();
    return true;
}

bool Mob::IsFilmMob()
{
    void* found = nullptr;
    if (FAILED(QueryInterface(HJ::IID_FilmMobIF, &found)) || !found)
        return false;
    static_cast<HJ::UnknownIF*>(static_cast<HJ::FilmMobIF*>(found))->Release();
    return true;
}

bool Mob::IsDIMob()
{
    void* found = nullptr;
    if (FAILED(QueryInterface(HJ::IID_DIMobIF, &found)) || !found)
        return false;
    static_cast<HJ::UnknownIF*>(static_cast<HJ::DIMobIF*>(found))->Release();
    return true;
}

HRESULT Mob::SetStringAttribute(const wchar_t* name, const wchar_t* text)
{
    // Both pointers are checked before the strings are built, since making a std::wstring from a
    // null pointer is undefined.
    if (!name || !text)
        return E_POINTER;
    return Object::SetStringAttribute(std::wstring(name), std::wstring(text));
}

HRESULT Mob::GetStringAttribute(const wchar_t* name, std::wstring* out)
{
    if (!name || !out)
        return E_POINTER;
    return Object::GetStringAttribute(std::wstring(name), out);
}

HRESULT Mob::LookupClassDef(const aafUID_t& id, IAAFClassDef** out)
{
    // The dictionary is fetched in Initialize, so a lookup before that ends here.
    if (!m_dictionary)
        return E_POINTER;
    return m_dictionary->LookupClassDef(id, out);
}

HRESULT Mob::LookupTypeDef(const aafUID_t& id, IAAFTypeDef** out)
{
    if (!m_dictionary)
        return E_POINTER;
    return m_dictionary->LookupTypeDef(id, out);
}

} // namespace KA
