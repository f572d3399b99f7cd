/*
 * Wraps OMF toolkit mobs as COM objects and answers for their import settings, media paths and
 * timecodes. A wrapper is created empty and then initialized with its toolkit handle, which the
 * later reads depend on. Master mobs read their settings from a list attribute. File mobs find a
 * timecode by following their first media slot to its source, giving that source the position and
 * asking it in turn, until a tape answers or the trail ends. Tape mobs keep a record of timecodes
 * that is rebuilt whenever their position is set, so the position has to be set before the
 * timecode is asked for.
 */
#include "tessel/omf/mobs.h"

#include "tessel/aaf/mobs.h"
#include "tessel/omf/descriptors.h"

#include "aaf/aaf_query.h"
#include "interface_query.h"
#include "omf/mob_factory.h"

#include <cstring>

namespace KO {

namespace {

// These add nothing to their bases; they are the concrete types that each CreateInstance hands to
// KA::CreateAndQuery.
class MasterMobInstance final : public MasterMob {};
class FileMobInstance final : public FileMob {};
class TapeMobInstance final : public TapeMob {};

using Decode = KA::MasterMob::Decode;

// Locator paths are kept in fields of this many bytes.
constexpr omfInt32 kPathSize = 260;
// Pulldowns in front of a timecode clip nest a level or two.
constexpr int kMaxPulldownNesting = 64;

// Answers a query for one interface only. `face` must already be cast to that interface, because
// the pointer is stored through `void**` with no further adjustment for multiple inheritance. On a
// mismatch `out` stays untouched, so the caller can pass the query on to its base class.
template <typename I> bool AnswerWith(const GUID& iid, const GUID& own, I* face, void** out)
{
    if (iid != own)
        return false;
    *out = face;
    face->AddRef();
    return true;
}

} // namespace

// Works in two stages: the toolkit handles are wrapped as COM objects, then an empty mob of the
// wanted class is created and initialized with them. A failure at either stage returns early, and
// the smart pointers release whatever was made so far.
HRESULT MakeMobWrapper(LONG kind, omfMobObj_t mob, omfObject_t auxiliary, HJ::ContainerIF* container, const GUID& iid,
                       void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IUnknown* rawMob = nullptr;
    HRESULT hr = Object::WrapHandle(mob, &rawMob);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IUnknown> wrapper;
    // WrapHandle hands over a reference; `attach` takes it without adding another, so the count
    // stays balanced.
    wrapper.attach(rawMob);
    platform::ComPtr<IUnknown> context;
    if (auxiliary) {
        IUnknown* rawContext = nullptr;
        if (FAILED(hr = Object::WrapHandle(auxiliary, &rawContext)))
            return hr;
        context.attach(rawContext);
    }
    HJ::MobIF* raw = nullptr;
    switch (kind) {
    case 1: hr = TapeMob::CreateInstance(HJ::IID_MobIF, reinterpret_cast<void**>(&raw)); break;
    case 2: hr = FileMob::CreateInstance(HJ::IID_MobIF, reinterpret_cast<void**>(&raw)); break;
    case 3: hr = MasterMob::CreateInstance(HJ::IID_MobIF, reinterpret_cast<void**>(&raw)); break;
    default: return E_NOTIMPL;
    }
    if (FAILED(hr))
        return hr;
    auto made = HJ::Adopt(raw);
    // A master mob is not a FileMob, while a tape mob is one, so kinds 1 and 2 share the second
    // cast. The interface pointer from CreateInstance has to be cast back to the class because
    // Initialize is called on the class, not on MobIF.
    if (kind == 3)
        hr = dynamic_cast<MasterMob*>(made.get())->Initialize(wrapper.get(), context.get(), container);
    else
        hr = dynamic_cast<FileMob*>(made.get())->Initialize(wrapper.get(), context.get(), container);
    if (FAILED(hr))
        return hr;
    // The caller gets a reference of its own here; the one held by `made` goes when the function
    // returns. If `iid` is not supported, that release destroys the new mob.
    return made->QueryInterface(iid, out);
}

// ---- MasterMob ----

HRESULT MasterMob::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<MasterMobInstance>(iid, out);
}

// Only MasterMobIF is answered here, everything else by Mob.
HRESULT MasterMob::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (AnswerWith(iid, HJ::IID_MasterMobIF, static_cast<HJ::MasterMobIF*>(this), out))
        return S_OK;
    return Mob::QueryInterface(iid, out);
}

HRESULT MasterMob::Initialize(IUnknown* mob, IUnknown* context, HJ::ContainerIF* container)
{
    return InitializeMob(mob, context, container);
}

// The number is the same kind that MakeMobWrapper takes for this class; the two must stay in step.
HRESULT MasterMob::GetMobKind(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 3;
    return S_OK;
}

// Succeeds without adding to the vector or looking at the pointer, so a caller sees no timecode
// slots rather than an error.
HRESULT MasterMob::GetTimecodeSlotIDs(std::vector<ULONG>*)
{
    return S_OK;
}

// `out` is left as it was, so a caller has to test the result before reading the value. The same
// holds for the other getters of this class that answer E_NOTIMPL.
HRESULT MasterMob::GetPositionTimecode(LONG, LONG, HJ::TimeCode*)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::GetTapeMob(HJ::TapeMobIF**)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::GetFilelist(HJ::Filelist**)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::GetFileDescriptor(const GUID*, ULONG, ULONG, HJ::FileDescriptorIF**)
{
    return E_NOTIMPL;
}

// Shared by the import setting getters, which differ only in entry name and decoding. `decode`
// travels as an int and must be a value of Decode.
HRESULT MasterMob::GetImportSetting(const wchar_t* entry, int decode, LONG* out)
{
    if (!out)
        return E_POINTER;
    std::int64_t value = 0;
    // Compared with S_OK and not tested with FAILED: a success code such as S_FALSE also goes back
    // to the caller with `out` unwritten.
    const HRESULT hr = GetListIntAttribute(KA::MasterMob::kImportSettingsList, entry, &value);
    if (hr != S_OK)
        return hr;
    *out = KA::MasterMob::DecodeImportSetting(static_cast<Decode>(decode), value);
    return hr;
}

HRESULT MasterMob::GetDominance(LONG* out)
{
    return GetImportSetting(L"_DOMINANCE", static_cast<int>(Decode::kDominance), out);
}

HRESULT MasterMob::GetAspect(LONG* out)
{
    return GetImportSetting(L"_ASPECT", static_cast<int>(Decode::kLow32), out);
}

HRESULT MasterMob::GetImportAspect(LONG* out)
{
    return GetImportSetting(L"_IMPORTASPECT", static_cast<int>(Decode::kLow32), out);
}

HRESULT MasterMob::GetColorLevel(LONG* out)
{
    return GetImportSetting(L"_COLORLEVEL", static_cast<int>(Decode::kLow32), out);
}

HRESULT MasterMob::GetInvertAlpha(LONG* out)
{
    return GetImportSetting(L"_INVERTALPHA", static_cast<int>(Decode::kFlag), out);
}

HRESULT MasterMob::GetFormat(LONG* out)
{
    return GetImportSetting(L"_FORMAT", static_cast<int>(Decode::kLow32), out);
}

HRESULT MasterMob::GetImportPictSeq(LONG* out)
{
    return GetImportSetting(L"_IMPORTPICTSEQ", static_cast<int>(Decode::kFlag), out);
}

HRESULT MasterMob::GetIgnoreAlpha(LONG* out)
{
    return GetImportSetting(L"_IGNOREALPHA", static_cast<int>(Decode::kFlag), out);
}

HRESULT MasterMob::SetImportPictSeq(LONG)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::SetIgnoreAlpha(LONG)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::SetAutoDither(LONG)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::GetAutoDither(LONG*)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::SetFitToFrame(LONG)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::GetFitToFrame(LONG*)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::SetPreserveAspect(LONG)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::GetPreserveAspect(LONG*)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::SetCenterImage(LONG)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::GetCenterImage(LONG*)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::SetCvtFrameRate(LONG)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::GetCvtFrameRate(LONG*)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::GetPremultiply(LONG*)
{
    return E_NOTIMPL;
}

HRESULT MasterMob::GetCombineAlpha(LONG*)
{
    return E_NOTIMPL;
}

// ---- FileMob ----

HRESULT FileMob::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<FileMobInstance>(iid, out);
}

HRESULT FileMob::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (AnswerWith(iid, HJ::IID_FileMobIF, static_cast<HJ::FileMobIF*>(this), out))
        return S_OK;
    return Mob::QueryInterface(iid, out);
}

// The base has to be set up first, since File() and Handle() are used right after it. A mob
// without a media description fails here with E_UNEXPECTED, and so does a tape mob, whose
// Initialize passes through this one.
HRESULT FileMob::Initialize(IUnknown* mob, IUnknown* context, HJ::ContainerIF* container)
{
    HRESULT hr = InitializeMob(mob, context, container);
    if (FAILED(hr))
        return hr;
    if (omfsReadObjRef(File(), Handle(), OMSMOBMediaDescription, &m_descriptorObject) != OM_ERR_NONE)
        return E_UNEXPECTED;
    m_fileVitals = std::make_unique<HJ::FileVitals>();
    // The position starts as the edit rate timecode, and GetPositionTimecode answers with it when
    // no source is found.
    return GetEditRateTimecode(&m_position);
}

HRESULT FileMob::GetMobKind(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 2;
    return S_OK;
}

// Prefers the vendor descriptor and falls back to the plain media description, so
// GetFileDescriptor and GetFilePath work from the same object. It can therefore differ from
// m_descriptorObject, which is read from the media description alone.
HRESULT FileMob::ReadMediaDescriptor(omfObject_t* out)
{
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    if (omfsReadObjRef(file, Handle(), OMMDESVendorDescriptor, out) == OM_ERR_NONE ||
        omfsReadObjRef(file, Handle(), OMSMOBMediaDescription, out) == OM_ERR_NONE)
        return S_OK;
    return E_UNEXPECTED;
}

// The wrapper is made on the first successful call and kept, so later calls hand out the same
// object with a new reference. A failed attempt stores nothing and is tried again next time.
HRESULT FileMob::GetFileDescriptor(HJ::FileDescriptorIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (m_fileDescriptor)
        return m_fileDescriptor->QueryInterface(HJ::IID_FileDescriptorIF, reinterpret_cast<void**>(out));
    omfObject_t descriptor = nullptr;
    HRESULT hr = ReadMediaDescriptor(&descriptor);
    if (FAILED(hr))
        return hr;
    HJ::FileDescriptorIF* raw = nullptr;
    if (FAILED(hr = MakeDescriptorWrapper(this, descriptor, &raw)))
        return hr;
    m_fileDescriptor = HJ::Adopt(raw);
    return m_fileDescriptor->QueryInterface(HJ::IID_FileDescriptorIF, reinterpret_cast<void**>(out));
}

HRESULT FileMob::SetURL(std::wstring)
{
    return E_NOTIMPL;
}

// Reads the path from the descriptor's one locator; `out` is written only on success.
HRESULT FileMob::GetFilePath(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    omfObject_t descriptor = nullptr;
    HRESULT hr = ReadMediaDescriptor(&descriptor);
    if (FAILED(hr))
        return hr;
    omfHdl_t file = File();
    omfObject_t locator = nullptr;
    // Toolkit arrays count from 1, so this fetches the first locator. Two or more are refused
    // instead of picking one, and a descriptor with none fails in the fetch.
    if (omfsLengthObjRefArray(file, descriptor, OMMDESLocator) > 1 ||
        omfsGetNthObjRefArray(file, descriptor, OMMDESLocator, &locator, 1) != OM_ERR_NONE)
        return E_UNEXPECTED;
    // Four characters with no terminator, hence memcmp below and not a string compare. The class
    // is looked for under two properties, and only if both reads fail is the locator given up.
    char classID[4] = {};
    if (omfsReadClassID(file, locator, OMOOBJObjClass, classID) != OM_ERR_NONE &&
        omfsReadClassID(file, locator, OMObjID, classID) != OM_ERR_NONE)
        return E_UNEXPECTED;
    char path[kPathSize] = {};
    omfErr_t status = OM_ERR_NONE;
    if (std::memcmp(classID, "WINL", 4) == 0)
        status = omfsReadString(file, locator, OMWINLPathName, path, kPathSize);
    else
        status = omfmLocatorGetInfo(file, locator, classID, kPathSize, path);
    // The generic path text is the second try when the first read reports no path text. The buffer
    // is cleared before it so that nothing left by the first read can pass for a path. Other error
    // codes are not returned as such: what counts is whether text arrived, tested below.
    if (status == OM_ERR_NO_PATH_TEXT) {
        std::memset(path, 0, sizeof path);
        omfsReadString(file, locator, OMLOCRPathText, path, kPathSize);
    }
    // Text that fills the whole field may lack a terminator; it is cut to 259 characters.
    path[kPathSize - 1] = '\0';
    // A locator whose path cannot be read locates nothing.
    if (path[0] == '\0')
        return E_FAIL;
    *out = FromToolkitText(path);
    return S_OK;
}

// The result of GetMobUsage is not looked at: if it writes nothing, usage stays 0 and the answer
// is false.
bool FileMob::IsAppCode9()
{
    LONG usage = 0;
    GetMobUsage(&usage);
    return usage == 9;
}

// The caller owns the returned copy and must delete it; changes to it do not reach the mob. Before
// Initialize has made a record, a default one is returned.
HRESULT FileMob::GetFileVitals(HJ::FileVitals** out)
{
    if (!out)
        return E_POINTER;
    *out = m_fileVitals ? new HJ::FileVitals(*m_fileVitals) : new HJ::FileVitals;
    return S_OK;
}

// `out` is written only on S_OK; the stored 64-bit value is narrowed to LONG.
HRESULT FileMob::GetAudioLowestSampleRate(LONG* out)
{
    if (!out)
        return E_POINTER;
    std::int64_t value = 0;
    const HRESULT hr = GetListIntAttribute(L"_QUALITY_CONVERSION_BUNDLE", L"_AUDIO_LOWEST_SAMPLE_RATE", &value);
    if (hr == S_OK)
        *out = static_cast<LONG>(value);
    return hr;
}

HRESULT FileMob::GetAudioLowestSampleSize(LONG* out)
{
    if (!out)
        return E_POINTER;
    std::int64_t value = 0;
    const HRESULT hr = GetListIntAttribute(L"_QUALITY_CONVERSION_BUNDLE", L"_AUDIO_LOWEST_SAMPLE_SIZE", &value);
    if (hr == S_OK)
        *out = static_cast<LONG>(value);
    return hr;
}

// The ID is stored as text and converted through HJ::MobID; without S_OK `out` keeps its old
// value.
HRESULT FileMob::GetOriginalFileMobID(tagHJUMID* out)
{
    if (!out)
        return E_POINTER;
    std::wstring text;
    const HRESULT hr = Object::GetStringAttribute(L"_ORIGINAL_FILEMOB_ID", &text);
    if (hr == S_OK)
        *out = static_cast<tagHJUMID>(HJ::MobID(text.c_str()));
    return hr;
}

// Follows the first media slot to the mob it comes from. With no source the mob's own position is
// the answer; a tape is asked directly; another file mob repeats the same search one step further
// along. The source's position is changed on the way.
HRESULT FileMob::GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    std::vector<ULONG> media;
    HRESULT hr = GetMediaSlotIDs(&media);
    if (FAILED(hr))
        return hr;
    if (media.empty())
        return E_UNEXPECTED;
    // Copies, because FindSource rewrites both: afterwards they hold the position and slot in the
    // source mob, while m_position stays as it was.
    HJ::TimeCode position = m_position;
    ULONG slotID = media.front();
    HJ::MobIF* rawSource = nullptr;
    hr = FindSource(&position, &slotID, &rawSource, nullptr);
    // Adopted before the result is tested, so a source returned along with a failure is still
    // released.
    auto source = HJ::Adopt(rawSource);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK || !source) {
        *out = m_position;
        return S_OK;
    }
    if (auto tape = HJ::Ask<HJ::TapeMobIF>(source.get(), HJ::IID_TapeMobIF)) {
        if (FAILED(hr = tape->SetPosition(position)))
            return hr;
        const HRESULT answered = tape->GetPositionTimecode(frameRate, alternate, out);
        // A frame rate of 0 accepts whatever rate the tape has. Otherwise the tape's answer stands
        // only if it is at the requested rate: asked for 24 with a tape answering at 30, the code
        // goes on to convert.
        if (FAILED(answered) || frameRate == 0 || out->GetFPS() == frameRate)
            return answered;
        // The tape's timecode at another rate: through the phase of the pulldown on its track there.
        HJ::SlotIF* rawSlot = nullptr;
        if (FAILED(hr = tape->LookupSlotByID(slotID, &rawSlot)))
            return hr;
        auto slot = HJ::Adopt(rawSlot);
        LONG phase = 0;
        if (auto timeline = HJ::Ask<HJ::TimelineSlotIF>(slot.get(), HJ::IID_TimelineSlotIF)) {
            std::vector<HJ::ComponentIF*> chain;
            timeline->GetComponentChainAt(position, 0, &chain, nullptr);
            // Each pointer in the chain carries a reference. All are adopted before the search
            // begins, so an early return releases them too.
            std::vector<HJ::IFPtr<HJ::ComponentIF>> held;
            for (HJ::ComponentIF* component : chain)
                held.push_back(HJ::Adopt(component));
            // Searched from the back, so the last pulldown in the chain decides. With no pulldown,
            // or a slot that is no timeline slot, the phase stays 0.
            for (auto it = held.rbegin(); it != held.rend(); ++it)
                if (auto pulldown = HJ::Ask<HJ::PulldownIF>(it->get(), HJ::IID_PulldownIF)) {
                    if (FAILED(hr = pulldown->GetPhaseFrame(&phase)))
                        return hr;
                    break;
                }
        }
        return out->MapOffset(static_cast<int>(frameRate), phase, HJ::Rational{1, 1});
    }
    if (auto fileMob = HJ::Ask<HJ::FileMobIF>(source.get(), HJ::IID_FileMobIF)) {
        if (FAILED(hr = fileMob->SetPosition(position)))
            return hr;
        return fileMob->GetPositionTimecode(frameRate, alternate, out);
    }
    return E_UNEXPECTED;
}

// ---- TapeMob ----

HRESULT TapeMob::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<TapeMobInstance>(iid, out);
}

// Passes on to Mob and not to FileMob, so the FileMobIF answer in FileMob::QueryInterface is not
// reached from here.
HRESULT TapeMob::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (AnswerWith(iid, HJ::IID_TapeMobIF, static_cast<HJ::TapeMobIF*>(this), out))
        return S_OK;
    return Mob::QueryInterface(iid, out);
}

// The record is first built for position 0, so it exists before anyone calls SetPosition. Reading
// the slots needs the initialized base, hence the order.
HRESULT TapeMob::Initialize(IUnknown* mob, IUnknown* context, HJ::ContainerIF* container)
{
    const HRESULT hr = FileMob::Initialize(mob, context, container);
    if (FAILED(hr))
        return hr;
    return BuildTapeVitals(0);
}

HRESULT TapeMob::GetMobKind(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 1;
    return S_OK;
}

// The caller owns the copy. A missing record gives null together with S_OK, so the pointer needs
// its own test.
HRESULT TapeMob::GetTapeVitals(HJ::TapeVitals** out)
{
    if (!out)
        return E_POINTER;
    *out = m_tapeVitals ? new HJ::TapeVitals(*m_tapeVitals) : nullptr;
    return S_OK;
}

// Converts the position to the tape's edit rate before rebuilding the record, because
// FindTimecodeInSequence compares it with component lengths counted at that rate. If the edit rate
// cannot be read, the position is used at the rate it came with.
HRESULT TapeMob::SetPosition(const HJ::TimeCode& position)
{
    m_position = position;
    HJ::TimeCode rate;
    if (SUCCEEDED(GetEditRateTimecode(&rate)))
        m_position.MapOffset(rate.GetFPS(), 0, HJ::Rational{1, 1});
    return BuildTapeVitals(m_position.Position());
}

// `frameRate` only selects among the alternate timecodes; the ordinary timecode ignores it, which
// is why FileMob::GetPositionTimecode converts afterwards. With a record present, an alternate
// request for a rate other than 24, 25 or 30, including 0, ends in E_FAIL.
HRESULT TapeMob::GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    // Without a record of the tape's timecodes the ordinary timecode answers.
    if (alternate && m_tapeVitals) {
        HRESULT read = S_FALSE;
        if (frameRate == 24)
            read = m_tapeVitals->GetTimecodeAlt24(*out);
        else if (frameRate == 25)
            read = m_tapeVitals->GetTimecodeAlt25(*out);
        else if (frameRate == 30)
            read = m_tapeVitals->GetTimecodeAlt30(*out);
        else
            return E_FAIL;
        if (read == S_OK)
            return S_OK;
    }
    const HRESULT hr = TimecodeAtPosition(m_position, out);
    if (FAILED(hr))
        return hr;
    // S_FALSE tells the caller that an alternate timecode was wanted and the ordinary one was
    // given instead.
    return alternate ? S_FALSE : hr;
}

// Fills a new record and swaps it in only after every slot has been read, so a failure on the way
// leaves the previous record in place.
HRESULT TapeMob::BuildTapeVitals(LONGLONG position)
{
    auto record = std::make_unique<HJ::TapeVitals>();
    HRESULT hr = GetName(&record->m_tapeName);
    if (FAILED(hr))
        return hr;
    std::vector<ULONG> ids;
    if (FAILED(hr = GetTimecodeSlotIDs(&ids)))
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
        ULONG number = 0;
        if (FAILED(hr = slot->GetPhysicalNumber(&number)))
            return hr;
        // Slots without a physical number count as number 1, so numbers 0 and 1 both go to index
        // 1, and 2 goes to index 2.
        if (FAILED(hr = ReadTimecodeSlot(segment.get(), number == 0 ? 1 : number, position, record.get())))
            return hr;
    }
    m_tapeVitals = std::move(record);
    return hr;
}

// The segment is either a sequence to be searched at `position` or a timecode itself. A slot where
// no timecode is found is no error: it adds nothing to the record and the remaining slots are
// still read.
HRESULT TapeMob::ReadTimecodeSlot(HJ::SegmentIF* segment, unsigned index, LONGLONG position, HJ::TapeVitals* record)
{
    HJ::IFPtr<HJ::TimecodeIF> timecode;
    if (auto sequence = HJ::Ask<HJ::SequenceIF>(segment, HJ::IID_SequenceIF)) {
        HJ::TimecodeIF* found = nullptr;
        if (SUCCEEDED(FindTimecodeInSequence(sequence.get(), position, &found)))
            timecode = HJ::Adopt(found);
    } else {
        timecode = HJ::Ask<HJ::TimecodeIF>(segment, HJ::IID_TimecodeIF);
    }
    HRESULT hr = S_OK;
    if (timecode) {
        HJ::TimeCode start;
        if (FAILED(hr = timecode->GetTimecode(&start)) || FAILED(hr = record->SetTimecode(index, start)))
            return hr;
    }
    return GetName(&record->m_tapeName);
}

// Finds the timecode of the component that starts exactly at `position`. With lengths 100 and 50,
// counted from 0, position 100 gives the second component, position 30 lies inside the first and
// gives E_NOTIMPL, and position 150 runs off the end and gives E_FAIL.
HRESULT TapeMob::FindTimecodeInSequence(HJ::SequenceIF* sequence, LONGLONG position, HJ::TimecodeIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HJ::EnumComponentsIF* rawComponents = nullptr;
    HRESULT hr = sequence->GetComponents(&rawComponents);
    auto components = HJ::Adopt(rawComponents);
    if (FAILED(hr))
        return hr;
    HJ::TimeCode rate;
    if (FAILED(hr = GetEditRateTimecode(&rate)))
        return hr;
    // Starting from the edit rate timecode gives the running sum the same rate as the lengths
    // added to it.
    HJ::TimeCode end = rate;
    for (;;) {
        HJ::ComponentIF* raw = nullptr;
        if (components->NextOne(&raw) != S_OK || !raw)
            break;
        auto component = HJ::Adopt(raw);
        HJ::TimeCode length;
        if (FAILED(hr = component->GetLengthTimecode(rate.GetFPS(), &length)))
            return hr;
        // An empty component starts at the same position as its successor and would be matched in
        // its place.
        if (length.Position() == 0)
            continue;
        end += length;
        const LONGLONG start = end.Position() - length.Position();
        if (start == position) {
            // A pulldown is no timecode itself, so the one it is applied to is looked up behind
            // it.
            if (auto pulldown = HJ::Ask<HJ::PulldownIF>(component.get(), HJ::IID_PulldownIF))
                return FindTimecodeInPulldown(pulldown.get(), 0, out);
            return SUCCEEDED(component->QueryInterface(HJ::IID_TimecodeIF, reinterpret_cast<void**>(out)))
                       ? S_OK
                       : E_UNEXPECTED;
        }
        // A position inside a component is not read.
        if (end.Position() > position)
            return E_NOTIMPL;
    }
    return *out ? S_OK : E_FAIL;
}

// Descends through nested pulldowns to the timecode at the bottom; whatever else lies there gives
// E_UNEXPECTED. Depth starts at 0, so 65 levels are followed and the next one fails, which keeps a
// chain without end from exhausting the stack.
HRESULT TapeMob::FindTimecodeInPulldown(HJ::PulldownIF* pulldown, int depth, HJ::TimecodeIF** out)
{
    if (depth > kMaxPulldownNesting)
        return E_FAIL;
    HJ::SegmentIF* raw = nullptr;
    HRESULT hr = pulldown->GetInputSegment(&raw);
    auto input = HJ::Adopt(raw);
    if (FAILED(hr))
        return hr;
    if (auto inner = HJ::Ask<HJ::PulldownIF>(input.get(), HJ::IID_PulldownIF))
        return FindTimecodeInPulldown(inner.get(), depth + 1, out);
    // QueryInterface adds the reference that the caller receives, so the result outlives `input`.
    if (input && SUCCEEDED(input->QueryInterface(HJ::IID_TimecodeIF, reinterpret_cast<void**>(out))))
        return S_OK;
    return E_UNEXPECTED;
}

} // namespace KO
