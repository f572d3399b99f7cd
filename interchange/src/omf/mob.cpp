/*
 * Presents an OMF mob read through the toolkit: its identity, rate, attributes and tracks, and the
 * way from a track to the mob it was taken from. InitializeMob must run first, because it binds
 * the toolkit handle and fills the slot count and edit rate that later calls use. Track lookups go
 * through ForEachTrack and wrap the found track in a new TimelineSlot. FindSource makes one step
 * along the source chain, and WalkChain follows the chain until a caller's test accepts a mob or
 * the walk ends.
 */
#include "tessel/omf/mob.h"

#include "tessel/omf/session.h"
#include "tessel/omf/slot.h"

#include "aaf/aaf_query.h"
#include "interface_query.h"
#include "mob_timecodes.h"
#include "source_walk.h"

#include <cmath>

namespace KO {

namespace {

constexpr LONG kMasterKind = 3;
// The longest mob or track name the toolkit keeps, with its terminator.
constexpr omfInt32 kMobNameSize = 64;
// Source walks give up after this many mobs: an OMF chain is a few mobs long.
constexpr std::size_t kMaxChainDepth = 64;

class MobObjectInstance final : public MobObject {};

// A toolkit iterator, disposed when it goes.
class Iterator {
public:
    // A failed allocation leaves a null handle, which the user must test through get(); the
    // destructor then has nothing to dispose.
    explicit Iterator(omfHdl_t file) : m_file(file)
    {
        if (omfiIteratorAlloc(file, &m_iterator) != OM_ERR_NONE)
            m_iterator = nullptr;
    }
    ~Iterator()
    {
        if (m_iterator)
            omfiIteratorDispose(m_file, m_iterator);
    }
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;
    omfIterHdl_t get() const { return m_iterator; }

private:
    omfHdl_t m_file;
    omfIterHdl_t m_iterator = nullptr;
};

// Rates of 96 and 100 (and their film and video variants) are four times the
// picture rate; 72 and 75 three times.
LONG NormalisedNumerator(LONG numerator)
{
    // The reduced values are in neither list, so a numerator is divided at most once: 100 gives
    // 25, 95904 gives 23976, and 72 gives 24 in the second loop. Others, such as 30, pass through.
    for (const LONG quadruple : {96, 100, 95904, 959040})
        if (numerator == quadruple)
            numerator /= 4;
    for (const LONG triple : {72, 75, 71928, 719280})
        if (numerator == triple)
            numerator /= 3;
    return numerator;
}

} // namespace

// ---- MobObject ----

HRESULT MobObject::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<MobObjectInstance>(iid, out);
}

HRESULT MobObject::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_MobObjectIF) {
        *out = static_cast<HJ::MobObjectIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT MobObject::SetOwnerSlot(HJ::TimelineSlotIF* slot)
{
    m_slot = slot;
    return S_OK;
}

// A mob object without an owner slot gives S_OK and a null pointer, so success alone does not mean
// there is a slot. GetParentComponent answers the same way.
HRESULT MobObject::GetOwnerSlot(HJ::TimelineSlotIF** out)
{
    if (!out)
        return E_POINTER;
    *out = m_slot.get();
    if (*out)
        (*out)->AddRef();
    return S_OK;
}

HRESULT MobObject::SetParentComponent(HJ::ComponentIF* parent)
{
    m_parent = parent;
    return S_OK;
}

HRESULT MobObject::GetParentComponent(HJ::ComponentIF** out)
{
    if (!out)
        return E_POINTER;
    *out = m_parent.get();
    if (*out)
        (*out)->AddRef();
    return S_OK;
}

// ---- Mob: binding ----

HRESULT Mob::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_MobIF) {
        *out = static_cast<HJ::MobIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

// Binds the mob, counts its tracks and takes its edit rate and rate kind from the first picture
// track, or from the first sound track if there is no picture. A mob with neither gets the rate
// 1/1 and succeeds. The second argument is not used.
HRESULT Mob::InitializeMob(IUnknown* mob, IUnknown*, HJ::ContainerIF* container)
{
    HRESULT hr = Object::Initialize(mob, container);
    if (FAILED(hr))
        return hr;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    // The count comes before the track calls below, because ForEachTrack loops up to m_slotCount.
    if (omfiMobGetNumSlots(file, Handle(), &m_slotCount) != OM_ERR_NONE || m_slotCount < 0)
        return E_UNEXPECTED;
    std::vector<ULONG> ids;
    if (FAILED(hr = GetVideoSlotIDs(&ids)))
        return hr;
    if (ids.empty() && FAILED(hr = GetAudioSlotIDs(&ids)))
        return hr;
    m_editRate = HJ::Rational{1, 1};
    if (!ids.empty()) {
        HJ::SlotIF* raw = nullptr;
        if (FAILED(hr = LookupSlotByID(ids.front(), &raw)))
            return hr;
        auto slot = HJ::Adopt(raw);
        auto timeline = HJ::Ask<HJ::TimelineSlotIF>(slot.get(), HJ::IID_TimelineSlotIF);
        if (!timeline)
            return E_NOINTERFACE;
        HJ::Rational rate{0, 0};
        if (FAILED(hr = timeline->GetEditRate(&rate)))
            return hr;
        // A rate that gives no frame base is not a rate.
        if (rate.numerator <= 0 || rate.denominator <= 0)
            return E_UNEXPECTED;
        m_editRate = HJ::Rational{NormalisedNumerator(rate.numerator), rate.denominator};
        // Rounding up puts fractional rates with their whole neighbours: 30000/1001 is about 29.97
        // and becomes 30, 24000/1001 becomes 24. A rate that matches none of the tests, such as 60
        // or 48000, is kept in m_editRate and leaves the rate kind as it was.
        const double fps = std::ceil(static_cast<double>(m_editRate.numerator) / m_editRate.denominator);
        if (std::fabs(fps - 25) < 0.01)
            SetFrameRateKind(kRateKind25);
        else if (std::fabs(fps - 29.97) < 0.01 || std::fabs(fps - 30) < 0.01)
            SetFrameRateKind(kRateKind30);
        else if (std::fabs(fps - 24) < 0.01)
            SetFrameRateKind(kRateKind24);
    }
    m_storedPosition = 0;
    m_storedLength = 0;
    return S_OK;
}

// Runs `visit` on the tracks in toolkit order with a place counted from 0. The visitor returns
// S_OK to go on, S_FALSE to stop and a failure to abort. A stop comes back as S_OK, the same as a
// full pass, so visitors must record what they found in a captured variable.
template <typename Visit> HRESULT Mob::ForEachTrack(Visit visit)
{
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    Iterator iterator(file);
    if (!iterator.get())
        return E_UNEXPECTED;
    for (omfInt32 place = 0; place < m_slotCount; ++place) {
        omfMSlotObj_t track = nullptr;
        if (omfiMobGetNextSlot(iterator.get(), Handle(), nullptr, &track) != OM_ERR_NONE)
            return E_UNEXPECTED;
        hr = visit(file, track, place);
        if (hr != S_OK)
            return FAILED(hr) ? hr : S_OK;
    }
    return S_OK;
}

// Wraps the track handle, initialises a new slot with it and links the slot to this mob. `out`
// stays null until all of that has worked, and then carries a reference for the caller.
HRESULT Mob::CreateTimelineSlot(omfMSlotObj_t track, HJ::SlotIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IUnknown* rawWrapper = nullptr;
    HRESULT hr = WrapHandle(track, &rawWrapper);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IUnknown> wrapper;
    wrapper.attach(rawWrapper);
    HJ::SlotIF* raw = nullptr;
    if (FAILED(hr = TimelineSlot::CreateInstance(HJ::IID_SlotIF, reinterpret_cast<void**>(&raw))))
        return hr;
    auto slot = HJ::Adopt(raw);
    auto* made = dynamic_cast<TimelineSlot*>(slot.get());
    if (FAILED(hr = made->Initialize(wrapper.get(), GetOwner())) ||
        FAILED(hr = slot->SetMob(static_cast<HJ::MobIF*>(this))))
        return hr;
    *out = slot.get();
    (*out)->AddRef();
    return S_OK;
}

// Answers S_OK when the track exists and S_FALSE when it does not. Both pass SUCCEEDED, so callers
// must compare with S_OK.
HRESULT Mob::HasTrackID(ULONG trackID)
{
    bool found = false;
    const HRESULT hr = ForEachTrack([&](omfHdl_t file, omfMSlotObj_t track, omfInt32) -> HRESULT {
        omfTrackID_t id = 0;
        if (omfiTrackGetInfo(file, Handle(), track, nullptr, 0, nullptr, nullptr, &id, nullptr) != OM_ERR_NONE)
            return E_UNEXPECTED;
        found = static_cast<ULONG>(id) == trackID;
        return found ? S_FALSE : S_OK;
    });
    if (FAILED(hr))
        return hr;
    return found ? S_OK : S_FALSE;
}

// ---- identity, times and rate ----

HRESULT Mob::GetName(std::wstring* out)
{
    if (!out)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    char name[kMobNameSize] = {};
    if (omfiMobGetInfo(file, Handle(), nullptr, kMobNameSize, name, nullptr, nullptr) != OM_ERR_NONE)
        return E_UNEXPECTED;
    // The forced terminator keeps the conversion inside the buffer even if the toolkit fills all
    // 64 bytes.
    name[kMobNameSize - 1] = '\0';
    *out = FromToolkitText(name);
    return S_OK;
}

HRESULT Mob::SetName(const wchar_t*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetMobID(HJ::MobID* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfUID_t id{};
    if (omfiMobGetMobID(file, Handle(), &id) != OM_ERR_NONE)
        return E_UNEXPECTED;
    *out = HJ::MobID(id);
    return S_OK;
}

HRESULT Mob::SetMobID(const HJ::MobID&)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetModTime(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    // The toolkit time is unsigned, so widening keeps it positive: 3000000000 stays as it is,
    // where a signed 32-bit value would turn negative.
    omfUInt32 modified = 0;
    if (omfiMobGetInfo(file, Handle(), nullptr, 0, nullptr, &modified, nullptr) != OM_ERR_NONE)
        return E_UNEXPECTED;
    *out = static_cast<LONGLONG>(modified);
    return S_OK;
}

HRESULT Mob::GetCreateTime(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfUInt32 created = 0;
    if (omfiMobGetInfo(file, Handle(), nullptr, 0, nullptr, nullptr, &created) != OM_ERR_NONE)
        return E_UNEXPECTED;
    *out = static_cast<LONGLONG>(created);
    return S_OK;
}

HRESULT Mob::SetFrameRateKind(LONG kind)
{
    m_rateKind = kind;
    return S_OK;
}

HRESULT Mob::GetFrameRateKind(LONG* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = m_rateKind;
    return S_OK;
}

// Gives a zero timecode that carries the mob's edit rate; FindSource uses it to complete a
// position that has no rate. SetEditRate stores its arguments as given, so the test for positive
// values is made here.
HRESULT Mob::GetEditRateTimecode(HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    LONG numerator = 0, denominator = 0;
    const HRESULT hr = GetEditRate(&numerator, &denominator);
    if (FAILED(hr))
        return hr;
    if (numerator <= 0 || denominator <= 0)
        return E_UNEXPECTED;
    *out = HJ::TimeCode(HJ::Rational{numerator, denominator}, false, 0, 0, 0, 0);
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

// Only a mob without picture and sound tracks lets its rate be set; with such tracks the call
// answers E_NOTIMPL and the rate found by InitializeMob stays.
HRESULT Mob::SetEditRate(LONG numerator, LONG denominator)
{
    std::vector<ULONG> media;
    const HRESULT hr = GetMediaSlotIDs(&media);
    if (FAILED(hr))
        return hr;
    if (!media.empty())
        return E_NOTIMPL;
    m_editRate = HJ::Rational{numerator, denominator};
    return S_OK;
}

HRESULT Mob::GetMobIDString(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    HJ::MobID id;
    const HRESULT hr = GetMobID(&id);
    if (FAILED(hr))
        return hr;
    *out = id.GetOMFString();
    return S_OK;
}

HRESULT Mob::SetMobIDFromString(const std::wstring&)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetMobUsage(LONG* out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    std::int32_t value = 0;
    // The vendor's own property code is tried first. The fallback is read only if that property is
    // absent; another error is reported, not hidden by a second read.
    omfErr_t status = OMReadBaseProp(file, Handle(), Vendor().appCode, 23, 4, &value);
    if (status == OM_ERR_PROP_NOT_PRESENT)
        status = OMReadBaseProp(file, Handle(), OMMOBJAppCode, 23, 4, &value);
    if (status != OM_ERR_NONE)
        return E_UNEXPECTED;
    *out = value;
    return S_OK;
}

HRESULT Mob::SetMobUsage(LONG)
{
    return E_NOTIMPL;
}

// A mob counts as a tape mob if it answers the tape interface, so the outcome rests on the
// object's QueryInterface. IsFilmMob works the same way.
bool Mob::IsTapeMob()
{
    return static_cast<bool>(HJ::Ask<HJ::TapeMobIF>(static_cast<HJ::MobIF*>(this), HJ::IID_TapeMobIF));
}

bool Mob::IsFilmMob()
{
    return static_cast<bool>(HJ::Ask<HJ::FilmMobIF>(static_cast<HJ::MobIF*>(this), HJ::IID_FilmMobIF));
}

// ---- marks, attributes and comments ----

HRESULT Mob::GetMarkIn(LONGLONG* out)
{
    return out ? Object::GetIntAttribute(L"_IN", out) : E_POINTER;
}

HRESULT Mob::SetMarkIn(LONGLONG position)
{
    return Object::SetIntAttribute(L"_IN", position);
}

HRESULT Mob::GetMarkOut(LONGLONG* out)
{
    return out ? Object::GetIntAttribute(L"_OUT", out) : E_POINTER;
}

HRESULT Mob::SetMarkOut(LONGLONG position)
{
    return Object::SetIntAttribute(L"_OUT", position);
}

// This and the getters down to GetEdgecodeStart2 refuse without writing their output, so callers
// must test the result before they read it.
HRESULT Mob::GetUserStringAttributes(std::map<std::wstring, std::wstring>*, const std::wstring&)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetUserIntAttributes(std::map<std::wstring, LONGLONG>*, const std::wstring&)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetUserAttributeNames(std::vector<std::wstring>*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetMobAttribute(const std::wstring&, std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetCamroll(std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetScene(std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetLabroll(std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetTake(std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetShootDate(std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetSoundroll(std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetTapeID(std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetCamera(std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetLUT(std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetEdgecodeStart1(LONGLONG*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetEdgecodeStart2(LONGLONG*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetStart(LONGLONG* out)
{
    return out ? Object::GetIntAttribute(L"_START", out) : E_POINTER;
}

HRESULT Mob::GetEnd(LONGLONG* out)
{
    return out ? Object::GetIntAttribute(L"_END", out) : E_POINTER;
}

// Builds both timecodes by adding the stored positions to a zero timecode: at a frame rate of 25,
// a start of 50 is 50 frames past zero. S_FALSE from both attributes is passed on with the outputs
// untouched, while S_FALSE from just one is an error. The second argument is not used.
HRESULT Mob::GetStartEndTimecodes(LONG frameRate, LONG, HJ::TimeCode* start, HJ::TimeCode* end)
{
    if (!start || !end)
        return E_POINTER;
    LONGLONG first = 0, last = 0;
    const HRESULT startResult = GetStart(&first);
    if (FAILED(startResult))
        return startResult;
    const HRESULT endResult = GetEnd(&last);
    if (FAILED(endResult))
        return endResult;
    if (startResult == S_FALSE || endResult == S_FALSE)
        return startResult == endResult ? S_FALSE : E_UNEXPECTED;
    if (frameRate <= 0)
        return E_UNEXPECTED;
    *start = HJ::TimeCode(static_cast<int>(frameRate), false, 0, 0, 0, 0) + first;
    *end = HJ::TimeCode(static_cast<int>(frameRate), false, 0, 0, 0, 0) + last;
    return S_OK;
}

HRESULT Mob::GetComments(std::wstring* out)
{
    return out ? E_NOTIMPL : E_POINTER;
}

HRESULT Mob::SetStringAttribute(const wchar_t*, const wchar_t*)
{
    return E_NOTIMPL;
}

HRESULT Mob::GetStringAttribute(const wchar_t* name, std::wstring* out)
{
    return Object::GetStringAttribute(name ? name : L"", out);
}

// ---- tracks ----

HRESULT Mob::CollectTrackIDs(omfBool (*test)(omfHdl_t, omfDDefObj_t, omfInt32, omfErr_t*), bool pictureOrder,
                             std::vector<ULONG>* out)
{
    if (!out)
        return E_POINTER;
    std::vector<ULONG> ids;
    const HRESULT hr = ForEachTrack([&](omfHdl_t file, omfMSlotObj_t track, omfInt32) -> HRESULT {
        omfTrackID_t id = 0;
        omfSegObj_t segment = nullptr;
        if (omfiTrackGetInfo(file, Handle(), track, nullptr, 0, nullptr, nullptr, &id, &segment) != OM_ERR_NONE)
            return E_UNEXPECTED;
        // A null `test` accepts each track. Otherwise the datakind of the track's segment decides,
        // and a track that does not match is skipped with S_OK so the loop goes on.
        if (test) {
            omfDDefObj_t kind = nullptr;
            if (omfiComponentGetInfo(file, segment, &kind, nullptr) != OM_ERR_NONE)
                return E_UNEXPECTED;
            omfErr_t status = OM_ERR_NONE;
            const bool matches = test(file, kind, 0, &status);
            if (status != OM_ERR_NONE)
                return E_UNEXPECTED;
            if (!matches)
                return S_OK;
        }
        // Order matters because InitializeMob reads the mob's rate from the front entry. With ids
        // 5, 7 and 9 numbered 2, 1 and 3, the result is 7, 5, 9. Were two tracks numbered 1, the
        // later one would end up in front.
        if (pictureOrder) {
            omfInt16 number = 0;
            if (omfsReadInt16(file, track, OMTRAKPhysicalNum, &number) != OM_ERR_NONE)
                return E_UNEXPECTED;
            // The first picture track of an editor's mob is the one numbered 1.
            if (number == 1) {
                ids.insert(ids.begin(), static_cast<ULONG>(id));
                return S_OK;
            }
        }
        ids.push_back(static_cast<ULONG>(id));
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    *out = std::move(ids);
    return S_OK;
}

HRESULT Mob::GetSlotIDs(std::vector<ULONG>* out)
{
    return CollectTrackIDs(nullptr, false, out);
}

HRESULT Mob::GetVideoSlotIDs(std::vector<ULONG>* out)
{
    return CollectTrackIDs(&omfiIsPictureKind, true, out);
}

HRESULT Mob::GetAudioSlotIDs(std::vector<ULONG>* out)
{
    return CollectTrackIDs(&omfiIsSoundKind, false, out);
}

// Pictures come before sounds, so the front entry is a picture track if the mob has one.
// GetSourceName starts its walk there.
HRESULT Mob::GetMediaSlotIDs(std::vector<ULONG>* out)
{
    if (!out)
        return E_POINTER;
    std::vector<ULONG> pictures, sounds;
    HRESULT hr = GetVideoSlotIDs(&pictures);
    if (FAILED(hr) || FAILED(hr = GetAudioSlotIDs(&sounds)))
        return hr;
    pictures.insert(pictures.end(), sounds.begin(), sounds.end());
    *out = std::move(pictures);
    return S_OK;
}

HRESULT Mob::GetTimecodeSlotIDs(std::vector<ULONG>* out)
{
    return CollectTrackIDs(&omfiIsTimecodeKind, false, out);
}

HRESULT Mob::GetEdgecodeSlotIDs(std::vector<ULONG>* out)
{
    return CollectTrackIDs(&omfiIsEdgecodeKind, false, out);
}

// The first track with this number wins, whatever its datakind, and the second argument is not
// used. No match gives E_FAIL with `out` null.
HRESULT Mob::LookupSlotByPhysicalNumber(ULONG number, LONG, HJ::SlotIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    omfMSlotObj_t found = nullptr;
    const HRESULT hr = ForEachTrack([&](omfHdl_t file, omfMSlotObj_t track, omfInt32) -> HRESULT {
        omfInt32 physical = 0;
        omfDDefObj_t kind = nullptr;
        if (omfiTrackGetPhysicalNum(file, track, &kind, &physical) != OM_ERR_NONE)
            return E_UNEXPECTED;
        if (static_cast<ULONG>(physical) != number)
            return S_OK;
        found = track;
        return S_FALSE;
    });
    if (FAILED(hr))
        return hr;
    return found ? CreateTimelineSlot(found, out) : E_FAIL;
}

// Each successful call makes a new slot object for the track, which the caller must release. An
// unknown id gives E_FAIL.
HRESULT Mob::LookupSlotByID(ULONG slotID, HJ::SlotIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    omfMSlotObj_t found = nullptr;
    const HRESULT hr = ForEachTrack([&](omfHdl_t file, omfMSlotObj_t track, omfInt32) -> HRESULT {
        omfTrackID_t id = 0;
        if (omfiTrackGetInfo(file, Handle(), track, nullptr, 0, nullptr, nullptr, &id, nullptr) != OM_ERR_NONE)
            return E_UNEXPECTED;
        if (static_cast<ULONG>(id) != slotID)
            return S_OK;
        found = track;
        return S_FALSE;
    });
    if (FAILED(hr))
        return hr;
    return found ? CreateTimelineSlot(found, out) : E_FAIL;
}

// The index counts from 0 in toolkit order. One outside the range, negative values included, gives
// S_OK with a null slot, unlike the lookups by id or number, so callers must test the pointer.
HRESULT Mob::GetSlotAt(LONG index, HJ::SlotIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    omfMSlotObj_t found = nullptr;
    const HRESULT hr = ForEachTrack([&](omfHdl_t, omfMSlotObj_t track, omfInt32 place) -> HRESULT {
        if (place != index)
            return S_OK;
        found = track;
        return S_FALSE;
    });
    if (FAILED(hr))
        return hr;
    return found ? CreateTimelineSlot(found, out) : S_OK;
}

HRESULT Mob::GetSlots(HJ::EnumSlotsIF** out)
{
    return out ? E_NOTIMPL : E_POINTER;
}

HRESULT Mob::AppendSlot(HJ::SlotIF*)
{
    return E_NOTIMPL;
}

// ---- the source chain ----

HRESULT Mob::FindSource(HJ::TimeCode* position, ULONG* slotID, HJ::MobIF** outSource, HJ::TimeCode* outOffset)
{
    // Follows one source clip: a position on a track of this mob becomes the position and track in
    // the mob the clip refers to. S_FALSE means the chain ends here, with no component at the
    // position, no source clip or no mob behind the reference. The translated `position` and
    // `slotID` are written only after the last step that can fail; `outOffset` may be null.
    if (!position || !slotID || !outSource)
        return E_POINTER;
    *outSource = nullptr;
    HJ::SlotIF* rawSlot = nullptr;
    HRESULT hr = LookupSlotByID(*slotID, &rawSlot);
    if (FAILED(hr))
        return hr;
    auto slot = HJ::Adopt(rawSlot);
    auto timeline = HJ::Ask<HJ::TimelineSlotIF>(slot.get(), HJ::IID_TimelineSlotIF);
    if (!timeline)
        return E_NOINTERFACE;
    // A position with no rate gets the zero timecode at the mob's edit rate, and keeps it even if
    // the call then ends in S_FALSE.
    if (position->GetFPS() == 0 && FAILED(hr = GetEditRateTimecode(position)))
        return hr;

    std::vector<HJ::ComponentIF*> chain;
    HJ::TimeCode componentStart;
    hr = timeline->GetComponentChainAt(*position, 0, &chain, &componentStart);
    // The components are adopted before the result is tested, so that their references are dropped
    // on failure too.
    std::vector<HJ::IFPtr<HJ::ComponentIF>> held;
    for (HJ::ComponentIF* component : chain)
        held.push_back(HJ::Adopt(component));
    if (FAILED(hr))
        return hr;
    if (held.empty())
        return S_FALSE;
    // Inside a sequence the component starts where the search found it; a lone segment starts at 0.
    HJ::TimeCode inner = *position;
    {
        HJ::SegmentIF* segment = nullptr;
        // With a component that starts at 100, a position of 130 becomes 30 inside it. The adopted
        // segment lives to the end of the condition, long enough for the query.
        if (SUCCEEDED(slot->GetSegment(&segment)) && segment &&
            HJ::Ask<HJ::SequenceIF>(HJ::Adopt(segment).get(), HJ::IID_SequenceIF))
            inner = *position - componentStart;
    }
    HJ::IFPtr<HJ::PulldownIF> pulldown;
    // The search starts just before the last entry, the one asked for a source clip below, and
    // goes towards the front, so the pulldown nearest the clip is taken. With a single entry the
    // loop does not run.
    for (auto it = held.rbegin() + 1; it < held.rend() && !pulldown; ++it)
        pulldown = HJ::Ask<HJ::PulldownIF>(it->get(), HJ::IID_PulldownIF);
    auto clip = HJ::Ask<HJ::SourceClipIF>(held.back().get(), HJ::IID_SourceClipIF);
    if (!clip)
        return S_FALSE;

    hr = clip->ResolveRef(outSource);
    // E_FAIL and a success without a mob both mark the end of the chain, while other failures are
    // passed on as errors.
    if (hr == E_FAIL || (SUCCEEDED(hr) && !*outSource)) {
        if (*outSource)
            HJ::Adopt(*outSource);
        *outSource = nullptr;
        return S_FALSE;
    }
    if (FAILED(hr))
        return hr;
    HJ::SourcePosition reference;
    HJ::TimeCode length;
    LONG phase = 0;
    const int fps = position->GetFPS();
    if (FAILED(hr = clip->GetSourcePosition(&reference)) || FAILED(hr = clip->GetLengthTimecode(fps, &length)) ||
        (pulldown && FAILED(hr = pulldown->GetPhaseFrame(&phase)))) {
        // The resolved mob is released before the pointer is cleared, otherwise its reference
        // would leak.
        HJ::Adopt(*outSource);
        *outSource = nullptr;
        return hr;
    }
    HJ::TimeCode start = reference.start;
    // All three are mapped with the same rate and phase before they are combined; without a
    // pulldown the phase is 0. If mapping leaves them as they are, inner 30, length 50 and start
    // 1000 give an offset of -20 and a position of 1030. A negative offset thus means the position
    // lies before the clip's end.
    inner.MapOffset(fps, phase, HJ::Rational{1, 1});
    length.MapOffset(fps, phase, HJ::Rational{1, 1});
    start.MapOffset(fps, phase, HJ::Rational{1, 1});
    if (outOffset)
        *outOffset = inner - length;
    *position = start + inner;
    *slotID = reference.slotID;
    return S_OK;
}

// Starts HJ::WalkSources at this mob and hands out the mob that `current` holds when the walk
// succeeds. `out` is written only then, so callers must start it at null.
template <typename Stop> HRESULT Mob::WalkChain(ULONG* slotID, Stop stop, HJ::MobIF** out)
{
    HJ::IFPtr<HJ::MobIF> current(static_cast<HJ::MobIF*>(this));
    HJ::TimeCode position;
    const HRESULT hr = HJ::WalkSources(current, &position, slotID, kMaxChainDepth, E_FAIL, false, stop);
    if (FAILED(hr))
        return hr;
    *out = current.get();
    (*out)->AddRef();
    return S_OK;
}

// The mob's own name wins, and only an unnamed mob searches its sources. Without media tracks
// there is nowhere to search, and the call succeeds with `out` unwritten.
HRESULT Mob::GetSourceName(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    std::wstring name;
    HRESULT hr = GetName(&name);
    if (FAILED(hr))
        return hr;
    if (!name.empty()) {
        *out = name;
        return S_OK;
    }
    std::vector<ULONG> media;
    if (FAILED(hr = GetMediaSlotIDs(&media)))
        return hr;
    if (media.empty())
        return S_OK;
    ULONG slotID = media.front();
    HJ::MobIF* raw = nullptr;
    // The test stores what it reads in `name`, so the name is at hand when the walk stops and the
    // mob itself is merely released.
    hr = WalkChain(
        &slotID, [&](HJ::MobIF* mob, LONG) { return SUCCEEDED(mob->GetName(&name)) && !name.empty(); }, &raw);
    HJ::Adopt(raw);
    if (FAILED(hr))
        return hr;
    if (name.empty())
        return E_UNEXPECTED;
    *out = name;
    return S_OK;
}

HRESULT Mob::GetSourceComments(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    std::vector<ULONG> media;
    const HRESULT hr = GetMediaSlotIDs(&media);
    if (FAILED(hr))
        return hr;
    // The walk asks each mob for its comments, and OMF mobs keep none.
    return media.empty() ? S_OK : GetComments(out);
}

HRESULT Mob::GetTapeSlotPhysicalNumber(HJ::SlotIF* slot, ULONG* out)
{
    return slot && out ? E_NOTIMPL : E_POINTER;
}

// The test never accepts, so the walk goes on until WalkSources ends it, and the mob reached is
// handed out without a check of its kind. `slotID` is a by-value copy, so the caller learns the
// final track only through `outSlotID`.
HRESULT Mob::FindTapeMob(ULONG slotID, HJ::MobIF** out, ULONG* outSlotID)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const HRESULT hr = WalkChain(
        &slotID, [](HJ::MobIF*, LONG) { return false; }, out);
    if (SUCCEEDED(hr) && outSlotID)
        *outSlotID = slotID;
    return hr;
}

HRESULT Mob::FindOriginalSourceMob(ULONG slotID, HJ::MobIF** out, ULONG* outSlotID)
{
    return FindTapeMob(slotID, out, outSlotID);
}

HRESULT Mob::GetSourceAudioChannel(HJ::SlotIF*, ULONG*, LONG*, HJ::FileMobIF**)
{
    return E_NOTIMPL;
}

HRESULT Mob::FindSourceMob(ULONG slotID, HJ::MasterMobIF** out, ULONG* outSlotID)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HJ::MobIF* raw = nullptr;
    HRESULT hr = WalkChain(
        &slotID, [](HJ::MobIF*, LONG kind) { return kind == kMasterKind; }, &raw);
    auto reached = HJ::Adopt(raw);
    if (FAILED(hr))
        return hr;
    // The query gives the caller its own reference, separate from the one `reached` drops. It also
    // fails the call if the mob reached is not a master mob, and then `outSlotID` stays unwritten.
    if (FAILED(hr = reached->QueryInterface(HJ::IID_MasterMobIF, reinterpret_cast<void**>(out))))
        return hr;
    if (outSlotID)
        *outSlotID = slotID;
    return S_OK;
}

HRESULT Mob::HasMultipleSources(bool* out)
{
    return out ? E_NOTIMPL : E_POINTER;
}

HRESULT Mob::OffsetToTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* outOffset, HJ::TimeCode* outTimecode)
{
    return HJ::OffsetToTimecodeOf(*this, frameRate, alternate, outOffset, outTimecode);
}

HRESULT Mob::SetPosition(const HJ::TimeCode& position)
{
    m_position = position;
    return S_OK;
}

HRESULT Mob::GetFirstSlotLengthTimecode(HJ::TimeCode* out)
{
    return HJ::FirstSlotLengthTimecode(*this, out);
}

// ---- the mob's timecode ----

HRESULT Mob::FindTimecodeComponent(HJ::SegmentIF** out)
{
    // Goes through the timecode tracks in order and takes the first usable one, either a lone
    // timecode segment or the first timecode inside a sequence. None at all gives E_UNEXPECTED.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::vector<ULONG> ids;
    HRESULT hr = GetTimecodeSlotIDs(&ids);
    if (FAILED(hr))
        return hr;
    for (const ULONG id : ids) {
        HJ::SlotIF* rawSlot = nullptr;
        if (FAILED(hr = LookupSlotByID(id, &rawSlot)))
            return hr;
        auto slot = HJ::Adopt(rawSlot);
        HJ::SegmentIF* rawSegment = nullptr;
        if (FAILED(hr = slot->GetSegment(&rawSegment)))
            return hr;
        auto segment = HJ::Adopt(rawSegment);
        if (auto timecode = HJ::Ask<HJ::TimecodeIF>(segment.get(), HJ::IID_TimecodeIF)) {
            // A lone timecode counts only if its start is at most 24 hours of frames, which is
            // 2160000 at 25 frames per second; a later start sends the search to the next track.
            HJ::TimeCode start;
            if (SUCCEEDED(timecode->GetTimecode(&start)) &&
                start.Position() <= static_cast<LONGLONG>(start.GetFPS()) * 86400) {
                *out = segment.get();
                (*out)->AddRef();
                return S_OK;
            }
        } else if (auto sequence = HJ::Ask<HJ::SequenceIF>(segment.get(), HJ::IID_SequenceIF)) {
            HJ::SegmentIF* found = nullptr;
            // The visitor returns S_OK each time, so a match does not stop the loop; the test of
            // `found` keeps the first one.
            HJ::ForEachComponent(sequence.get(), [&](HJ::IFPtr<HJ::ComponentIF>& component) -> HRESULT {
                if (!found && HJ::Ask<HJ::TimecodeIF>(component.get(), HJ::IID_TimecodeIF))
                    component->QueryInterface(HJ::IID_SegmentIF, reinterpret_cast<void**>(&found));
                return S_OK;
            });
            // QueryInterface already added the caller's reference, so no AddRef follows here.
            if (found) {
                *out = found;
                return S_OK;
            }
        }
    }
    return E_UNEXPECTED;
}

// Adds the frame count of `position` to the start of the mob's timecode: a start of 90000, one
// hour at 25, and a position of 50 give 90050. The rate of `position` plays no part.
HRESULT Mob::TimecodeAtPosition(const HJ::TimeCode& position, HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    HJ::SegmentIF* raw = nullptr;
    HRESULT hr = FindTimecodeComponent(&raw);
    auto segment = HJ::Adopt(raw);
    if (FAILED(hr))
        return hr;
    auto timecode = HJ::Ask<HJ::TimecodeIF>(segment.get(), HJ::IID_TimecodeIF);
    if (!timecode)
        return E_UNEXPECTED;
    HJ::TimeCode start;
    if (FAILED(hr = timecode->GetTimecode(&start)))
        return hr;
    *out = start + position.Position();
    return S_OK;
}

} // namespace KO
