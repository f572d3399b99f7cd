#include "tessel/aaf/mobs.h"

#include "aaf/aaf_query.h"
#include "aaf/mobs/mob_helpers.h"

#include <memory>

namespace KA {

namespace {

class MasterMobObject final : public MasterMob {};

const std::wstring kImportSettings = L"_IMPORTSETTING";
const std::wstring kDefaultAttributes = L"_ALL_OBJECT_ATTRS";

} // namespace

HRESULT MasterMob::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<MasterMobObject>(iid, out);
}

HRESULT MasterMob::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_MasterMobIF) {
        *out = static_cast<HJ::MasterMobIF*>(this);
        AddRef();
        return S_OK;
    }
    return Mob::QueryInterface(iid, out);
}

HRESULT MasterMob::Initialize(IUnknown* aafMob, IUnknown* context, HJ::ContainerIF* container)
{
    if (!aafMob)
        return E_POINTER;
    HRESULT hr = Mob::Initialize(aafMob, context, container);
    if (FAILED(hr))
        return hr;
    m_masterMob = QueryAAF<IAAFMasterMob>(aafMob, &hr);
    if (FAILED(hr))
        return hr;
    GetEditRateTimecode(&m_position);
    return hr;
}

HRESULT MasterMob::GetMobKind(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 3;
    return S_OK;
}

HRESULT MasterMob::GetPositionTimecode(LONG frameRate, LONG alternate, HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    std::vector<ULONG> media;
    HRESULT hr = GetMediaSlotIDs(&media);
    if (FAILED(hr))
        return hr;
    if (media.empty())
        return E_UNEXPECTED;
    HJ::TimeCode position = m_position;
    ULONG slotID = 0;
    HJ::IFPtr<HJ::MobIF> source;
    hr = S_FALSE;
    for (ULONG id : media) {
        position = m_position;
        slotID = id;
        HJ::MobIF* found = nullptr;
        hr = FindSource(&position, &slotID, &found, nullptr);
        source = found;
        if (found)
            found->Release();
        if (hr == S_OK)
            break;
    }
    if (hr == S_FALSE)
        return kNoMatchingObject;
    if (FAILED(hr))
        return hr;
    if (!source)
        return E_UNEXPECTED;

    if (auto tape = AskFor<HJ::TapeMobIF>(source, HJ::IID_TapeMobIF)) {
        HRESULT answered = S_OK;
        return TapeTimecodeAt(tape.get(), position, slotID, m_position, frameRate, alternate, out, &answered);
    }
    if (auto file = AskFor<HJ::FileMobIF>(source, HJ::IID_FileMobIF)) {
        std::vector<ULONG> fileMedia;
        if (FAILED(hr = file->GetMediaSlotIDs(&fileMedia)))
            return hr;
        if (fileMedia.empty())
            return E_UNEXPECTED;
        HJ::TimeCode start;
        ULONG fileSlot = fileMedia.front();
        HJ::MobIF* further = nullptr;
        HJ::TimeCode offset;
        hr = file->FindSource(&start, &fileSlot, &further, &offset);
        const bool referenced = SUCCEEDED(hr) && further;
        if (further)
            further->Release();
        if (!referenced) {
            const HRESULT own = GetTimecodeAt(m_position, out);
            if (SUCCEEDED(own))
                return alternate ? S_FALSE : own;
        }
        if (FAILED(hr = file->SetPosition(position)))
            return hr;
        return file->GetPositionTimecode(frameRate, alternate, out);
    }
    if (auto master = AskFor<HJ::MasterMobIF>(source, HJ::IID_MasterMobIF)) {
        if (FAILED(hr = master->SetPosition(position)))
            return hr;
        return master->GetPositionTimecode(frameRate, alternate, out);
    }
    return E_UNEXPECTED;
}

HRESULT MasterMob::GetTapeMob(HJ::TapeMobIF** out)
{
    if (!out)
        return E_POINTER;
    std::vector<ULONG> media;
    HRESULT hr = GetMediaSlotIDs(&media);
    if (FAILED(hr))
        return hr;
    if (media.empty())
        return E_UNEXPECTED;
    platform::ComPtr<IAAFMob> found;
    if (FAILED(hr = SearchSourceMob(media.front(), 0, kAAFTapeMob, found.put())))
        return hr;
    LONGLONG start = 0;
    if (FAILED(hr = SearchSourceReference(media.front(), 0, kAAFTapeMob, nullptr, nullptr, &start, nullptr)))
        return hr;
    HJ::ContainerIF* container = Container(&hr);
    if (!container)
        return hr;
    HJ::TapeMobIF* tape = nullptr;
    if (FAILED(hr = TapeMob::CreateInstance(HJ::IID_TapeMobIF, reinterpret_cast<void**>(&tape))))
        return hr;
    HJ::IFPtr<HJ::TapeMobIF> held(tape);
    tape->Release();
    if (FAILED(hr = held->Initialize(found.get(), nullptr, container)))
        return hr;
    HJ::TimeCode position;
    if (FAILED(hr = GetEditRateTimecode(&position)))
        return hr;
    hr = held->SetPosition(position + start);
    if (SUCCEEDED(hr))
        HandOut(held, out);
    return hr;
}

HRESULT MasterMob::GetFileMob(LONG slotID, HJ::FileMobIF** out)
{
    if (!out)
        return E_POINTER;
    platform::ComPtr<IAAFMob> found;
    LONGLONG position = 0;
    HRESULT hr = FindFileSourceMob(0, slotID, found.put(), &position);
    if (FAILED(hr))
        return hr;
    HJ::ContainerIF* container = Container(&hr);
    if (!container)
        return hr;
    HJ::FileMobIF* file = nullptr;
    if (FAILED(hr = FileMob::CreateInstance(HJ::IID_FileMobIF, reinterpret_cast<void**>(&file))))
        return hr;
    HJ::IFPtr<HJ::FileMobIF> held(file);
    file->Release();
    if (FAILED(hr = held->Initialize(found.get(), nullptr, container)))
        return hr;
    HandOut(held, out);
    return S_OK;
}

HRESULT MasterMob::GetFilelist(HJ::Filelist** out)
{
    if (!out)
        return E_POINTER;
    HJ::TimeCode start;
    HRESULT hr = GetPositionTimecode(m_position.GetFPS(), 0, &start);
    if (FAILED(hr))
        return hr;

    std::unique_ptr<HJ::SourceVitals> vitals;
    HJ::TapeMobIF* tape = nullptr;
    if (SUCCEEDED(GetTapeMob(&tape)) && tape) {
        HJ::TapeVitals* record = nullptr;
        hr = tape->GetTapeVitals(&record);
        tape->Release();
        if (FAILED(hr))
            return hr;
        vitals.reset(record);
    } else {
        HJ::FileMobIF* file = nullptr;
        if (SUCCEEDED(GetFileMob(-1, &file)) && file) {
            HJ::FileVitals* record = nullptr;
            hr = file->GetFileVitals(&record);
            file->Release();
            if (FAILED(hr))
                return hr;
            vitals.reset(record);
        }
    }
    std::wstring name;
    if (FAILED(hr = GetName(&name)))
        return hr;
    HJ::TimeCode length;
    if (FAILED(hr = GetFirstSlotLengthTimecode(&length)) ||
        FAILED(hr = length.MapOffset(start.GetFPS(), 0, HJ::Rational{1, 1})))
        return hr;
    const HJ::TimeCode end = start + length;
    auto entry = std::make_unique<HJ::Filelist>(start, end, name, vitals.release());
    HJ::MobID id(HJ::MobID::kDefaultDataType);
    if (FAILED(hr = GetMobID(&id)) || FAILED(hr = entry->SetID(id)))
        return hr;

    // Each list gets its own entries, not those of the lists read before it.
    std::vector<std::wstring> lists;
    GetUserAttributeNames(&lists);
    for (const auto& list : lists) {
        std::map<std::wstring, std::wstring> strings;
        std::map<std::wstring, LONGLONG> numbers;
        if (FAILED(hr = GetUserStringAttributes(&strings, list)))
            return hr;
        for (const auto& [key, value] : strings)
            if (FAILED(hr = entry->SetSubATTR(list, key, value)))
                return hr;
        if (FAILED(hr = GetUserIntAttributes(&numbers, list)))
            return hr;
        for (const auto& [key, value] : numbers)
            if (FAILED(hr = entry->SetSubATTR(list, key, value)))
                return hr;
    }
    std::map<std::wstring, std::wstring> own;
    hr = GetUserStringAttributes(&own, kDefaultAttributes);
    if (FAILED(hr))
        return hr;
    for (const auto& [key, value] : own)
        if (FAILED(hr = entry->SetATTR(key, value)))
            return hr;
    *out = entry.release();
    return hr;
}

HRESULT MasterMob::GetFileDescriptor(const GUID* dataDefinition, ULONG physicalNumber, ULONG choice,
                                     HJ::FileDescriptorIF** out)
{
    if (!dataDefinition || !out || !m_mob)
        return E_POINTER;
    platform::ComPtr<IEnumAAFMobSlots> slots;
    HRESULT hr = m_mob->GetSlots(slots.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFMobSlot> slot;
    platform::ComPtr<IAAFMobSlot> matched;
    while (slots->NextOne(slot.put()) == S_OK) {
        platform::ComPtr<IAAFDataDef> definition;
        if (FAILED(hr = slot->GetDataDef(definition.put())))
            return hr;
        auto object = QueryAAF<IAAFDefObject>(definition.get(), &hr);
        if (FAILED(hr))
            return hr;
        aafUID_t id{};
        if (FAILED(hr = object->GetAUID(&id)))
            return hr;
        if (std::memcmp(&id, dataDefinition, sizeof id) != 0)
            continue;
        aafUInt32 number = 0;
        if (FAILED(hr = slot->GetPhysicalNum(&number)))
            return hr;
        if (number == physicalNumber) {
            matched = slot;
            break;
        }
    }
    if (!matched)
        return E_FAIL;
    platform::ComPtr<IAAFSegment> segment;
    if (FAILED(hr = matched->GetSegment(segment.put())))
        return hr;
    platform::ComPtr<IAAFSegment> used = segment;
    if (auto group = QueryAAF<IAAFEssenceGroup>(segment.get())) {
        used.reset();
        if (FAILED(hr = group->GetChoiceAt(choice, used.put())))
            return hr;
    } else if (choice != 0) {
        return E_FAIL;
    }
    auto clip = QueryAAF<IAAFSourceClip>(used.get(), &hr);
    if (FAILED(hr))
        return hr;
    aafSourceRef_t reference{};
    if (FAILED(hr = clip->GetSourceReference(&reference)))
        return hr;
    // The search starts from the slot found, which is the track whose media is wanted.
    aafSlotID_t start = 0;
    if (FAILED(hr = matched->GetSlotID(&start)))
        return hr;
    HJ::MobIF* found = nullptr;
    if (FAILED(hr = WrapSearchedSourceMob(start, 0, kAAFFileMob, &found)))
        return hr;
    HJ::IFPtr<HJ::MobIF> mob(found);
    found->Release();
    auto file = AskFor<HJ::FileMobIF>(mob, HJ::IID_FileMobIF);
    if (!file)
        return E_NOINTERFACE;
    return file->GetFileDescriptor(out);
}

HRESULT MasterMob::GetImportSetting(const wchar_t* entry, Decode decode, LONG* out)
{
    if (!out)
        return E_POINTER;
    std::int64_t value = 0;
    const HRESULT hr = GetListIntAttribute(*GetAttributeListPropertyID(), kImportSettings, entry, &value);
    if (hr != S_OK)
        return hr;
    *out = DecodeImportSetting(decode, value);
    return hr;
}

LONG MasterMob::DecodeImportSetting(Decode decode, std::int64_t value)
{
    switch (decode) {
    case Decode::kLow32: return static_cast<LONG>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
    case Decode::kFlag: return value == 1 ? 1 : 0;
    case Decode::kDominance: return value == 1 ? 3 : value == 2 ? 2 : value == 3 ? 1 : 3;
    }
    return 0;
}

HRESULT MasterMob::SetImportSetting(const wchar_t* entry, LONG flag)
{
    return SetListIntAttribute(*GetAttributeListPropertyID(), kImportSettings, entry, flag ? 1 : 0);
}

HRESULT MasterMob::GetDominance(LONG* out)
{
    return GetImportSetting(L"_DOMINANCE", Decode::kDominance, out);
}
HRESULT MasterMob::GetAspect(LONG* out)
{
    return GetImportSetting(L"_ASPECT", Decode::kLow32, out);
}
HRESULT MasterMob::GetImportAspect(LONG* out)
{
    return GetImportSetting(L"_IMPORTASPECT", Decode::kLow32, out);
}
HRESULT MasterMob::GetColorLevel(LONG* out)
{
    return GetImportSetting(L"_COLORLEVEL", Decode::kLow32, out);
}
HRESULT MasterMob::GetInvertAlpha(LONG* out)
{
    return GetImportSetting(L"_INVERTALPHA", Decode::kFlag, out);
}
HRESULT MasterMob::GetFormat(LONG* out)
{
    return GetImportSetting(L"_FORMAT", Decode::kLow32, out);
}
HRESULT MasterMob::SetImportPictSeq(LONG flag)
{
    return SetImportSetting(L"_IMPORTPICTSEQ", flag);
}
HRESULT MasterMob::GetImportPictSeq(LONG* out)
{
    return GetImportSetting(L"_IMPORTPICTSEQ", Decode::kFlag, out);
}
HRESULT MasterMob::SetIgnoreAlpha(LONG flag)
{
    return SetImportSetting(L"_IGNOREALPHA", flag);
}
HRESULT MasterMob::GetIgnoreAlpha(LONG* out)
{
    return GetImportSetting(L"_IGNOREALPHA", Decode::kFlag, out);
}
HRESULT MasterMob::SetAutoDither(LONG flag)
{
    return SetImportSetting(L"_AUTO_DITHER", flag);
}
HRESULT MasterMob::GetAutoDither(LONG* out)
{
    return GetImportSetting(L"_AUTO_DITHER", Decode::kFlag, out);
}
HRESULT MasterMob::SetFitToFrame(LONG flag)
{
    return SetImportSetting(L"_FIT_TO_FRAME", flag);
}
HRESULT MasterMob::GetFitToFrame(LONG* out)
{
    return GetImportSetting(L"_FIT_TO_FRAME", Decode::kFlag, out);
}
HRESULT MasterMob::SetPreserveAspect(LONG flag)
{
    return SetImportSetting(L"_PRESERVE_ASPECT", flag);
}
HRESULT MasterMob::GetPreserveAspect(LONG* out)
{
    return GetImportSetting(L"_PRESERVE_ASPECT", Decode::kFlag, out);
}
HRESULT MasterMob::SetCenterImage(LONG flag)
{
    return SetImportSetting(L"_CENTER_IMAGE", flag);
}
HRESULT MasterMob::GetCenterImage(LONG* out)
{
    return GetImportSetting(L"_CENTER_IMAGE", Decode::kFlag, out);
}
HRESULT MasterMob::SetCvtFrameRate(LONG flag)
{
    return SetImportSetting(L"_CVT_FRAME_RATE", flag);
}
HRESULT MasterMob::GetCvtFrameRate(LONG* out)
{
    return GetImportSetting(L"_CVT_FRAME_RATE", Decode::kFlag, out);
}
HRESULT MasterMob::GetPremultiply(LONG* out)
{
    return GetImportSetting(L"_PREMULTIPLY", Decode::kFlag, out);
}
HRESULT MasterMob::GetCombineAlpha(LONG* out)
{
    return GetImportSetting(L"_COMBINEALPHA", Decode::kFlag, out);
}

} // namespace KA
