/*
 * Builds, looks up, lists and removes the mobs of an AAF file, and records which of them are its
 * essence file mob and its master mob. A new source mob takes three stages: the dictionary makes
 * its descriptor, CreateSourceMobObject ties that to a mob and adds it to the header, and a
 * wrapper is then bound to it and handed out. Master and composition mobs take the same path
 * without a descriptor. The methods share m_dictionary, which makes objects, m_header, which holds
 * the mobs, and m_essenceData, which caches the file's essence data. The two recorded mobs are
 * stored as identifiers and looked up again through GetMob.
 */
#include "tessel/aaf/container.h"

#include "aaf/aaf_query.h"
#include "aaf/mobs/mob_helpers.h"
#include "tessel/aaf/conversions.h"
#include "tessel/aaf/extension_properties.h"
#include "tessel/aaf/mobs.h"

#include <aafsdk/aaf_ids.h>
#include <platform/text.h>

namespace KA {

namespace {

// The value has the failure bit set, so FAILED() is true for it: a loop that runs to its normal
// end must compare with it before treating the result as an error.
constexpr HRESULT kEnumerationEnded = static_cast<HRESULT>(0x80120111u);

// Hands the wrapper made for `iid` out, once binding it succeeded.
template <typename T, typename I> HRESULT NewWrapper(const GUID& iid, HJ::IFPtr<I>* out)
{
    // Starts as null and is handed out after the check, so a failed creation leaves the caller's
    // pointer as it was.
    I* made = nullptr;
    const HRESULT hr = T::CreateInstance(iid, reinterpret_cast<void**>(&made));
    if (FAILED(hr))
        return hr;
    *out = made;
    // The smart pointer holds its own reference now; this drops the one that came from
    // CreateInstance.
    made->Release();
    return S_OK;
}

// Binds the wrapper `T` of a new source mob made for a project, records the
// project's name on it and marks it top level.
template <typename T, typename I, typename Bind>
HRESULT WrapProjectSourceMob(const GUID& iid, const wchar_t* projectName, I** out, Bind bind)
{
    // Owns the wrapper until the end, so a failure in any step below releases it and leaves the
    // caller's pointer untouched.
    HJ::IFPtr<I> mob;
    HRESULT hr = S_OK;
    // The order matters: the wrapper has no mob behind it until bind has run, and the attribute
    // and usage are written to that mob. The chain stops at the first failure and hr keeps its
    // code. A null project name is recorded as an empty one.
    if (FAILED(hr = NewWrapper<T>(iid, &mob)) || FAILED(hr = bind(mob.get())) ||
        FAILED(hr = mob->SetStringAttribute(L"_PJ", projectName ? projectName : L"")) ||
        FAILED(hr = mob->SetMobUsage(0)))
        return hr;
    HandOut(mob, out);
    return S_OK;
}

// A new mob gets an identifier of its own before it joins the file, which
// holds no mob without one; callers give it theirs with SetMobID afterwards.
HRESULT AddNewMob(IAAFHeader* header, IAAFMob* mob)
{
    // A fresh identifier for each call, so two mobs made one after the other do not collide in the
    // header.
    HJ::MobID id;
    id.GenerateUnique();
    HRESULT hr = mob->SetMobID(static_cast<aafMobID_t>(id));
    if (FAILED(hr))
        return hr;
    return header->AddMob(mob);
}

} // namespace

// Finds a mob by identifier and wraps it; the caller owns the returned reference. The lookup's
// failure code is passed on unchanged, so an unknown identifier is an error here, while RemoveMob
// turns it into S_FALSE.
HRESULT Container::GetMob(const HJ::MobID& id, HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_header)
        return E_FAIL;
    platform::ComPtr<IAAFMob> mob;
    HRESULT hr = m_header->LookupMob(static_cast<aafMobID_t>(id), mob.put());
    if (FAILED(hr))
        return hr;
    return WrapAAFMob(mob.get(), nullptr, this, out);
}

// Appends the identifiers of the compositions with the given usage to the list, without clearing
// it first. Identifiers found before a failure stay in the list, so the result has to be checked
// before the list is used.
HRESULT Container::CompositionIDsOfUsage(LONG usage, std::list<HJ::MobID>* ids)
{
    if (!ids)
        return E_POINTER;
    if (!m_header)
        return E_FAIL;
    aafSearchCrit_t criterion{};
    // The search can narrow by mob kind but not by usage, so it fetches all compositions and the
    // loop sorts them by usage.
    criterion.searchTag = kAAFByMobKind;
    criterion.tags.mobKind = kAAFCompMob;
    platform::ComPtr<IEnumAAFMobs> mobs;
    HRESULT hr = m_header->GetMobs(&criterion, mobs.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFMob> mob;
    while ((hr = mobs->NextOne(mob.put())) == S_OK) {
        // The usage is read through the wrapper, so each composition is wrapped for a moment even
        // when it turns out not to match.
        HJ::MobIF* wrapped = nullptr;
        if (FAILED(hr = WrapAAFMob(mob.get(), nullptr, this, &wrapped)))
            return hr;
        LONG value = 0;
        wrapped->GetMobUsage(&value);
        HJ::MobID id;
        hr = wrapped->GetMobID(&id);
        // Released before the result is checked, so a failed GetMobID does not leak the wrapper.
        wrapped->Release();
        if (FAILED(hr))
            return hr;
        if (value == usage)
            ids->push_back(id);
    }
    // Reaching the end of the enumeration is the normal way out and becomes S_OK; another code
    // that stopped the loop goes to the caller.
    return hr == kEnumerationEnded ? S_OK : hr;
}

// Sub-clips are the compositions whose usage is 2.
HRESULT Container::GetSubClipIDs(std::list<HJ::MobID>* ids)
{
    return CompositionIDsOfUsage(2, ids);
}

// Usage 0 is what CreateCompositionMob sets, so a composition made there is listed here until its
// usage changes.
HRESULT Container::GetPlainCompositionIDs(std::list<HJ::MobID>* ids)
{
    return CompositionIDsOfUsage(0, ids);
}

// Tries three sources in turn and stops at the first that yields something: plain compositions,
// then sub-clips, then the mobs of kind 3. A file with two plain compositions and five sub-clips
// gives the two compositions. The list must come in empty, because entries already in it would
// look like a result and end the search at the first step.
HRESULT Container::GetTopLevelMobIDs(std::list<HJ::MobID>* ids)
{
    if (!ids)
        return E_POINTER;
    HRESULT hr = GetPlainCompositionIDs(ids);
    if (FAILED(hr) || !ids->empty())
        return hr;
    if (FAILED(hr = GetSubClipIDs(ids)) || !ids->empty())
        return hr;
    // The last resort, so an empty list after this is returned with whatever code GetMobIDs gives.
    return GetMobIDs(ids, 3);
}

// Removing a mob that is not in the file counts as success with S_FALSE, so callers can repeat the
// call; compare with S_OK to learn whether something was removed.
HRESULT Container::RemoveMob(const HJ::MobID& id)
{
    if (!m_header)
        return E_FAIL;
    platform::ComPtr<IAAFMob> mob;
    HRESULT hr = m_header->LookupMob(static_cast<aafMobID_t>(id), mob.put());
    // Tested before FAILED(), which would otherwise return the missing mob as an error.
    if (hr == kMobNotFound)
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    return m_header->RemoveMob(mob.get());
}

// Makes an empty descriptor of the given class. Unlike the mob factories it asks for m_isOpen as
// well as the dictionary, so factories that go through it fail on a container that is not open.
HRESULT Container::CreateDescriptorInstance(const aafUID_t& aafClass, IAAFEssenceDescriptor** out)
{
    if (!m_dictionary || !m_isOpen)
        return E_FAIL;
    return m_dictionary->CreateInstance(aafClass, IID_IAAFEssenceDescriptor, reinterpret_cast<IUnknown**>(out));
}

// Makes a source mob around the descriptor and adds it to the file. The mob joins the header last,
// so a failure in an earlier step leaves the file without a half-made mob. Both `name` and `made`
// may be null: a null name leaves the name unset, and a null `made` leaves the new mob to the
// header alone.
HRESULT Container::CreateSourceMobObject(IAAFEssenceDescriptor* descriptor, const wchar_t* name, IAAFSourceMob** made)
{
    if (!m_dictionary || !m_header)
        return E_FAIL;
    platform::ComPtr<IAAFSourceMob> source;
    HRESULT hr = m_dictionary->CreateInstance(kAAFClassID_SourceMob, IID_IAAFSourceMob,
                                              reinterpret_cast<IUnknown**>(source.put()));
    // Initialize comes before the descriptor is attached, and the descriptor is attached before
    // the mob joins the file.
    if (FAILED(hr) || FAILED(hr = source->Initialize()) || FAILED(hr = source->SetEssenceDescriptor(descriptor)))
        return hr;
    // Name and identifier belong to the general mob interface, so the same object is asked for it;
    // this is not a second mob.
    auto mob = QueryAAF<IAAFMob>(source.get(), &hr);
    if (FAILED(hr))
        return hr;
    if (name && FAILED(hr = mob->SetName(platform::ToUtf16(name).c_str())))
        return hr;
    if (FAILED(hr = AddNewMob(m_header.get(), mob.get())))
        return hr;
    if (made) {
        *made = source.get();
        // The local pointer gives up its reference on return, so the caller needs one of its own.
        source->AddRef();
    }
    return S_OK;
}

// Shortcut for mobs whose descriptor needs no settings before it is attached. The mob gets no
// name.
HRESULT Container::CreateSourceMobOfClass(const aafUID_t& descriptorClass, IAAFSourceMob** made)
{
    platform::ComPtr<IAAFEssenceDescriptor> descriptor;
    const HRESULT hr = CreateDescriptorInstance(descriptorClass, descriptor.put());
    if (FAILED(hr))
        return hr;
    return CreateSourceMobObject(descriptor.get(), nullptr, made);
}

// Unlike the other factories here, this one binds its wrapper with InitializeFromSourceMob.
HRESULT Container::CreateDIMob(HJ::DIMobIF** out, const wchar_t* projectName)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IAAFSourceMob> source;
    const HRESULT hr = CreateSourceMobOfClass(kDigIntDescriptorClass, source.put());
    if (FAILED(hr))
        return hr;
    return WrapProjectSourceMob<DIMob>(HJ::IID_DIMobIF, projectName, out, [&](HJ::DIMobIF* mob) {
        // The lambda captures `source` by reference. That holds because bind runs inside
        // WrapProjectSourceMob, before this method returns.
        return mob->InitializeFromSourceMob(source.get(), nullptr, this);
    });
}

// Makes a source mob on an import descriptor. CreateFileMob returns the same interface, but takes
// a descriptor from the caller and records no project name.
HRESULT Container::CreateFileSourceMob(HJ::FileMobIF** out, const wchar_t* projectName)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IAAFSourceMob> source;
    const HRESULT hr = CreateSourceMobOfClass(kAAFClassID_ImportDescriptor, source.put());
    if (FAILED(hr))
        return hr;
    return WrapProjectSourceMob<FileSourceMob>(HJ::IID_FileMobIF, projectName, out, [&](HJ::FileMobIF* mob) {
        return mob->Initialize(source.get(), nullptr, this);
    });
}

// The three required settings start at 0, so that a saved file never lacks them.
HRESULT Container::CreateCacheMob(HJ::CacheMobIF** out, const wchar_t* projectName)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IAAFSourceMob> source;
    const HRESULT hr = CreateSourceMobOfClass(kCacheDescriptorClass, source.put());
    if (FAILED(hr))
        return hr;
    return WrapProjectSourceMob<CacheMob>(HJ::IID_CacheMobIF, projectName, out, [&](HJ::CacheMobIF* mob) {
        // Values are set within the bind step, once the wrapper has its mob, so a failure here
        // also stops the project name and usage from being written.
        HRESULT made = mob->Initialize(source.get(), nullptr, this);
        if (SUCCEEDED(made))
            made = mob->SetCacheValues(0, 0, FALSE);
        return made;
    });
}

// A cache descriptor of its own, outside any mob; a cache keeps no sample rate.
HRESULT Container::CreateCacheDescriptor(HJ::Rational, LONGLONG length, HJ::CacheDescriptorIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IAAFEssenceDescriptor> descriptor;
    HRESULT hr = CreateDescriptorInstance(kCacheDescriptorClass, descriptor.put());
    if (FAILED(hr))
        return hr;
    // The import descriptor the class extends keeps no length; a file descriptor would.
    if (auto file = QueryAAF<IAAFFileDescriptor>(descriptor.get()); file && FAILED(hr = file->SetLength(length)))
        return hr;
    HJ::IFPtr<HJ::CacheDescriptorIF> wrapper;
    // The three settings are written to the descriptor through its wrapper, so InitializeForMob
    // has to come first. A failure in any step leaves *out null.
    if (FAILED(hr = NewWrapper<CacheDescriptor>(HJ::IID_CacheDescriptorIF, &wrapper)) ||
        FAILED(hr = wrapper->InitializeForMob(descriptor.get(), nullptr, this)) ||
        FAILED(hr = wrapper->SetProcessingResolution(0)) || FAILED(hr = wrapper->SetPrecisionMatchMode(0)) ||
        FAILED(hr = wrapper->SetExport(0)))
        return hr;
    HandOut(wrapper, out);
    return S_OK;
}

// A film source mob starts without slots: its writer adds the picture and edge-code tracks.
HRESULT Container::CreateFilmMob(HJ::FilmMobIF** out, const wchar_t* projectName)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IAAFSourceMob> source;
    const HRESULT hr = CreateSourceMobOfClass(kAAFClassID_FilmDescriptor, source.put());
    if (FAILED(hr))
        return hr;
    return WrapProjectSourceMob<FilmMob>(HJ::IID_FilmMobIF, projectName, out, [&](HJ::FilmMobIF* mob) {
        return mob->Initialize(source.get(), nullptr, this);
    });
}

// Makes a tape mob with one timecode track that starts at `start` and runs for `length`. The parts
// are built from the inside out, timecode, sequence, slot, and the slot joins the mob when it is
// complete. The arguments are checked first, so a bad edit rate or timecode is refused before the
// file changes.
HRESULT Container::CreateTapeMob(const wchar_t* tapeName, const wchar_t* projectName, HJ::Rational editRate,
                                 const HJ::TimeCode& start, LONGLONG length, HJ::TapeMobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Refuses a zero or negative denominator, which would make the track's edit rate unusable.
    if (editRate.denominator <= 0)
        return E_UNEXPECTED;
    // Drop-frame counting skips frame numbers to keep up with rates such as 29.97; at 25 frames
    // per second there is nothing to skip, so the combination is refused.
    if (start.GetFPS() == 25 && start.GetDrop())
        return E_UNEXPECTED;
    platform::ComPtr<IAAFEssenceDescriptor> descriptor;
    HRESULT hr = CreateDescriptorInstance(kAAFClassID_TapeDescriptor, descriptor.put());
    platform::ComPtr<IAAFSourceMob> source;
    // A missing tape name becomes an empty string, not null, so the name is still set on the mob.
    if (FAILED(hr) ||
        FAILED(hr = CreateSourceMobObject(descriptor.get(), tapeName ? tapeName : L"", source.put())))
        return hr;
    auto mob = QueryAAF<IAAFMob>(source.get(), &hr);
    if (FAILED(hr))
        return hr;
    // The tape's timecode track: one timeline slot "TC1", physical number 1, one timecode segment.
    platform::ComPtr<IAAFTimelineMobSlot> timeline;
    if (FAILED(hr = m_dictionary->CreateInstance(kAAFClassID_TimelineMobSlot, IID_IAAFTimelineMobSlot,
                                                 reinterpret_cast<IUnknown**>(timeline.put()))) ||
        FAILED(hr = timeline->SetEditRate(aafRational_t{editRate.numerator, editRate.denominator})) ||
        FAILED(hr = timeline->SetOrigin(0)))
        return hr;
    platform::ComPtr<IAAFTimecode> timecode;
    if (FAILED(hr = m_dictionary->CreateInstance(kAAFClassID_Timecode, IID_IAAFTimecode,
                                                 reinterpret_cast<IUnknown**>(timecode.put()))))
        return hr;
    aafTimecode_t record{};
    // AAF keeps the start as a count of frames: 01:00:00:00 at 25 frames per second is 3600 * 25 =
    // 90000.
    record.startFrame = start.Position();
    record.drop = start.GetDrop() ? kAAFTcDrop : kAAFTcNonDrop;
    record.fps = static_cast<aafUInt16>(start.GetFPS());
    if (FAILED(hr = timecode->Initialize(length, &record)))
        return hr;
    // The timecode goes into the track inside a sequence: readers of MXF take
    // a track's components from its sequence and see no timecode otherwise.
    platform::ComPtr<IAAFDataDef> timecodeKind;
    platform::ComPtr<IAAFSequence> sequence;
    // The sequence is bound to the legacy timecode data definition before it gets its component,
    // so the track is known as a timecode track.
    if (FAILED(hr = m_dictionary->LookupDataDef(kAAFDataDef_LegacyTimecode, timecodeKind.put())) ||
        FAILED(hr = m_dictionary->CreateInstance(kAAFClassID_Sequence, IID_IAAFSequence,
                                                 reinterpret_cast<IUnknown**>(sequence.put()))) ||
        FAILED(hr = sequence->Initialize(timecodeKind.get())))
        return hr;
    // The sequence takes components and the slot takes a segment, so the timecode and the sequence
    // are each asked for that interface before they are joined.
    auto component = QueryAAF<IAAFComponent>(timecode.get(), &hr);
    if (FAILED(hr) || FAILED(hr = sequence->AppendComponent(component.get())))
        return hr;
    auto segment = QueryAAF<IAAFSegment>(sequence.get(), &hr);
    if (FAILED(hr))
        return hr;
    // Name, segment and numbers are set through the general slot interface of the same timeline
    // slot. Slot 1 is free, since CreateSourceMobObject adds no slots to the new mob.
    auto slot = QueryAAF<IAAFMobSlot>(timeline.get(), &hr);
    if (FAILED(hr) || FAILED(hr = slot->SetName(u"TC1")) || FAILED(hr = slot->SetSegment(segment.get())) ||
        FAILED(hr = slot->SetPhysicalNum(1)) || FAILED(hr = slot->SetSlotID(1)) ||
        FAILED(hr = mob->AppendSlot(slot.get())))
        return hr;
    return WrapProjectSourceMob<TapeMob>(HJ::IID_TapeMobIF, projectName, out, [&](HJ::TapeMobIF* tape) {
        return tape->Initialize(source.get(), nullptr, this);
    });
}

// Makes a file mob around a descriptor the caller has already filled in, such as one from the
// descriptor factories. It gets usage 0 but no project name.
HRESULT Container::CreateFileMob(HJ::EssenceDescriptorIF* descriptor, HJ::FileMobIF** out)
{
    if (!descriptor || !out)
        return E_POINTER;
    *out = nullptr;
    // The mob needs the AAF object behind the wrapper, not the wrapper itself.
    platform::ComPtr<IUnknown> internal;
    HRESULT hr = descriptor->GetInternalObject(internal.put());
    if (FAILED(hr))
        return hr;
    auto essence = QueryAAF<IAAFEssenceDescriptor>(internal.get(), &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFSourceMob> source;
    if (FAILED(hr = CreateSourceMobObject(essence.get(), nullptr, source.put())))
        return hr;
    HJ::IFPtr<HJ::FileMobIF> mob;
    if (FAILED(hr = NewWrapper<FileMob>(HJ::IID_FileMobIF, &mob)) ||
        FAILED(hr = mob->Initialize(source.get(), nullptr, this)) || FAILED(hr = mob->SetMobUsage(0)))
        return hr;
    HandOut(mob, out);
    return S_OK;
}

// Makes an empty master mob, adds it to the file and marks it with usage 0. It does not become the
// file's recorded master mob until SetMasterMob is called with it.
HRESULT Container::CreateMasterMob(HJ::MasterMobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_dictionary || !m_header)
        return E_FAIL;
    // Made through the dictionary: objects made through a looked-up class
    // definition do not belong to the file in the AAF library we load.
    platform::ComPtr<IAAFMasterMob> master;
    HRESULT hr = m_dictionary->CreateInstance(kAAFClassID_MasterMob, IID_IAAFMasterMob,
                                              reinterpret_cast<IUnknown**>(master.put()));
    if (FAILED(hr) || FAILED(hr = master->Initialize()))
        return hr;
    auto mob = QueryAAF<IAAFMob>(master.get(), &hr);
    if (FAILED(hr) || FAILED(hr = AddNewMob(m_header.get(), mob.get())))
        return hr;
    HJ::IFPtr<HJ::MasterMobIF> wrapper;
    if (FAILED(hr = NewWrapper<MasterMob>(HJ::IID_MasterMobIF, &wrapper)) ||
        FAILED(hr = wrapper->Initialize(master.get(), nullptr, this)) || FAILED(hr = wrapper->SetMobUsage(0)))
        return hr;
    HandOut(wrapper, out);
    return S_OK;
}

// Makes an unnamed composition and adds it to the file. Usage 0 makes it a plain composition,
// which GetTopLevelMobIDs looks for first.
HRESULT Container::CreateCompositionMob(HJ::CompositionMobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_dictionary || !m_header)
        return E_FAIL;
    platform::ComPtr<IAAFCompositionMob> composition;
    HRESULT hr = m_dictionary->CreateInstance(kAAFClassID_CompositionMob, IID_IAAFCompositionMob,
                                              reinterpret_cast<IUnknown**>(composition.put()));
    if (FAILED(hr) || FAILED(hr = composition->Initialize(u"")))
        return hr;
    auto mob = QueryAAF<IAAFMob>(composition.get(), &hr);
    if (FAILED(hr) || FAILED(hr = AddNewMob(m_header.get(), mob.get())))
        return hr;
    HJ::IFPtr<HJ::CompositionMobIF> wrapper;
    if (FAILED(hr = NewWrapper<CompositionMob>(HJ::IID_CompositionMobIF, &wrapper)) ||
        FAILED(hr = wrapper->Initialize(composition.get(), nullptr, this)) || FAILED(hr = wrapper->SetMobUsage(0)))
        return hr;
    HandOut(wrapper, out);
    return S_OK;
}

// Stores the mob's identifier, not a reference to the mob. An identifier changed afterwards with
// SetMobID is not followed, so set the final one before recording the mob.
HRESULT Container::WriteMobIDProperty(const aafUID_t& property, HJ::MobIF* mob)
{
    if (!mob)
        return E_POINTER;
    HJ::MobID id;
    HRESULT hr = mob->GetMobID(&id);
    if (FAILED(hr))
        return hr;
    const aafMobID_t stored = id;
    return SetRecordProperty(property, kAAFTypeID_MobIDType, reinterpret_cast<const std::uint8_t*>(&stored), sizeof stored);
}

// Writes *out when the property was read with S_OK and otherwise leaves it alone. Callers must
// compare with S_OK, since a success code other than that also means no identifier was read.
HRESULT Container::ReadMobIDProperty(const aafUID_t& property, HJ::MobID* out)
{
    aafMobID_t stored{};
    const HRESULT hr =
        GetRecordProperty(property, kAAFTypeID_MobIDType, reinterpret_cast<std::uint8_t*>(&stored), sizeof stored);
    if (hr == S_OK)
        *out = stored;
    return hr;
}

// Records the essence file mob in two places: as a property of the file and as the mob the essence
// data belongs to.
HRESULT Container::SetEssenceFileMob(HJ::FileMobIF* mob)
{
    if (!mob)
        return E_POINTER;
    if (!m_header || !m_dictionary)
        return E_FAIL;
    HRESULT hr = WriteMobIDProperty(kEssenceFileMobIDProperty, mob);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IUnknown> internal;
    if (FAILED(hr = mob->GetInternalObject(internal.put())))
        return hr;
    auto source = QueryAAF<IAAFSourceMob>(internal.get(), &hr);
    if (FAILED(hr))
        return hr;
    // Essence data already known is pointed at the new mob, so a second call does not add a second
    // essence data object.
    if (m_essenceData)
        return m_essenceData->SetFileMob(source.get());
    platform::ComPtr<IAAFEssenceData> data;
    if (FAILED(hr = m_dictionary->CreateInstance(kAAFClassID_EssenceData, IID_IAAFEssenceData,
                                                 reinterpret_cast<IUnknown**>(data.put()))) ||
        FAILED(hr = data->SetFileMob(source.get())) || FAILED(hr = m_header->AddEssenceData(data.get())))
        return hr;
    // Cached after all steps succeeded, so a failed attempt leaves no half-made object for later
    // calls to use.
    m_essenceData = data;
    return hr;
}

// Finds the essence file mob from the recorded property or, failing that, from the file's essence
// data. The lookup also fills m_essenceData, which a later SetEssenceFileMob then reuses.
HRESULT Container::GetEssenceFileMob(HJ::FileMobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_header)
        return E_POINTER;
    aafMobID_t stored{};
    HRESULT hr =
        GetRecordProperty(kEssenceFileMobIDProperty, kAAFTypeID_MobIDType, reinterpret_cast<std::uint8_t*>(&stored), sizeof stored);
    if (FAILED(hr))
        return hr;
    const aafMobID_t none{};
    // The fallback runs when the property was not read with S_OK or equals `none`. It takes the
    // first essence data of the file, and a file without any returns the enumeration's failure
    // code.
    if (hr != S_OK || std::memcmp(&stored, &none, sizeof stored) == 0) {
        if (!m_essenceData) {
            platform::ComPtr<IEnumAAFEssenceData> all;
            if (FAILED(hr = m_header->EnumEssenceData(all.put())) ||
                FAILED(hr = all->NextOne(m_essenceData.put())))
                return hr;
        }
        if (FAILED(hr = m_essenceData->GetFileMobID(&stored)))
            return hr;
    }
    HJ::MobIF* mob = nullptr;
    if (FAILED(hr = GetMob(HJ::MobID(stored), &mob)))
        return hr;
    // Fails when the mob found is of another kind. On success the caller holds the reference taken
    // here, and the one from GetMob is dropped next.
    hr = mob->QueryInterface(HJ::IID_FileMobIF, reinterpret_cast<void**>(out));
    mob->Release();
    // Result ignored on purpose of the return value: the mob has been found, and missing essence
    // data just leaves the cache empty.
    if (SUCCEEDED(hr) && !m_essenceData)
        m_header->LookupEssenceData(stored, m_essenceData.put());
    return hr;
}

// Records the identifier alone; the mob should be in this file, because GetMasterMob looks it up
// in the header.
HRESULT Container::SetMasterMob(HJ::MasterMobIF* mob)
{
    if (!mob)
        return E_POINTER;
    if (!m_header)
        return E_FAIL;
    return WriteMobIDProperty(kMasterMobIDProperty, mob);
}

// Relies on the recorded property and has no fallback, unlike GetEssenceFileMob.
HRESULT Container::GetMasterMob(HJ::MasterMobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_header)
        return E_POINTER;
    HJ::MobID id;
    HRESULT hr = ReadMobIDProperty(kMasterMobIDProperty, &id);
    // A success code other than S_OK means nothing was recorded; it becomes an error so that
    // callers do not go on with a null mob.
    if (hr != S_OK)
        return FAILED(hr) ? hr : kPropertyNotPresent;
    HJ::MobIF* mob = nullptr;
    if (FAILED(hr = GetMob(id, &mob)))
        return hr;
    hr = mob->QueryInterface(HJ::IID_MasterMobIF, reinterpret_cast<void**>(out));
    mob->Release();
    return hr;
}

} // namespace KA
