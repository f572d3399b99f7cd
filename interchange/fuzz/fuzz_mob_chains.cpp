// Opens arbitrary bytes as an interchange file and walks every mob: its
// timeline slots, their segments, the components at a few positions, the
// timecode segments and where each source clip points.
#include <tessel/aaf/helper.h>
#include <tessel/aaf/segments.h>

#include <aafsdk/aaf_client.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using platform::ComPtr;

template <typename T> HJ::IFPtr<T> Take(T* raw)
{
    HJ::IFPtr<T> held(raw);
    if (raw)
        static_cast<HJ::UnknownIF*>(raw)->Release();
    return held;
}

template <typename I> HJ::IFPtr<I> Ask(HJ::UnknownIF* from, const GUID& iid)
{
    void* raw = nullptr;
    if (!from || FAILED(from->QueryInterface(iid, &raw)))
        return {};
    return Take(static_cast<I*>(raw));
}

void WalkComponent(HJ::ComponentIF* component, int fps)
{
    HJ::TimeCode length;
    LONG kind = 0;
    component->GetLengthTimecode(fps, &length);
    component->GetDataKind(&kind);
    ULONG size = 0;
    component->GetAttributeDataSize(L"_ALL_OBJECT_ATTRS", &size);
    if (auto timecode = Ask<HJ::TimecodeIF>(component, HJ::IID_TimecodeIF)) {
        HJ::TimeCode start;
        if (timecode->GetTimecode(&start) == S_OK)
            start.Text();
    }
    if (auto clip = Ask<HJ::SourceClipIF>(component, HJ::IID_SourceClipIF)) {
        HJ::SourcePosition position;
        clip->GetSourcePosition(&position);
        HJ::MobID tree;
        clip->GetFxTree(&tree);
    }
}

void WalkSlot(HJ::SlotIF* slot)
{
    HJ::TimeCode length;
    ULONG value = 0;
    std::wstring name;
    slot->GetLengthTimecode(&length);
    slot->GetSlotID(&value);
    slot->GetPhysicalNumber(&value);
    slot->GetName(&name);
    auto timeline = Ask<HJ::TimelineSlotIF>(slot, HJ::IID_TimelineSlotIF);
    if (!timeline)
        return;
    HJ::TimeCode zero;
    if (FAILED(timeline->GetEditRateTimecode(&zero)))
        return;
    const int fps = zero.GetFPS();
    HJ::SegmentIF* rawSegment = nullptr;
    if (SUCCEEDED(slot->GetSegment(&rawSegment))) {
        auto segment = Take(rawSegment);
        WalkComponent(segment.get(), fps);
        if (auto sequence = Ask<HJ::SequenceIF>(segment.get(), HJ::IID_SequenceIF)) {
            HJ::EnumComponentsIF* rawEnum = nullptr;
            if (SUCCEEDED(sequence->GetComponents(&rawEnum))) {
                auto components = Take(rawEnum);
                HJ::ComponentIF* next = nullptr;
                for (int i = 0; i < 1000 && components->NextOne(&next) == S_OK; ++i)
                    WalkComponent(Take(next).get(), fps);
            }
        }
    }
    // The start, a point inside, and a point just before midnight.
    const LONGLONG positions[] = {0, length.Position() / 2, 24LL * 3600 * fps - 1};
    for (const LONGLONG at : positions) {
        std::vector<HJ::ComponentIF*> chain;
        HJ::TimeCode start;
        timeline->GetComponentChainAt(zero + at, 10, &chain, &start);
        for (auto* item : chain)
            item->Release();
        HJ::TimeCode overlap, offset, span = zero + 10;
        timeline->LocateSourceClip(zero + at, &overlap, &offset, &span);
    }
    LONGLONG mark = 0;
    timeline->GetMarkIn(&mark);
}

void WalkMobs(KA::Container* container)
{
    ComPtr<IAAFHeader> header;
    IAAFObject* object = container->AAFObject();
    if (!object || FAILED(object->QueryInterface(AAFInterfaceID<IAAFHeader>::value, header.put_void())))
        return;
    ComPtr<IEnumAAFMobs> mobs;
    if (FAILED(header->GetMobs(nullptr, mobs.put())))
        return;
    ComPtr<IAAFMob> mob;
    for (int m = 0; m < 1000 && mobs->NextOne(mob.put()) == S_OK; ++m) {
        HJ::ObjectIF* rawOwner = nullptr;
        if (FAILED(KA::Object::CreateInstance(HJ::IID_ObjectIF, reinterpret_cast<void**>(&rawOwner))))
            return;
        auto owner = Take(rawOwner);
        auto* wrapper = dynamic_cast<KA::Object*>(rawOwner);
        if (FAILED(wrapper->Initialize(mob.get(), container)))
            continue;
        ComPtr<IEnumAAFMobSlots> aafSlots;
        if (FAILED(mob->GetSlots(aafSlots.put())))
            continue;
        HJ::EnumSlotsIF* rawSlots = nullptr;
        if (FAILED(KA::WrapEnumSlots(wrapper, aafSlots.get(), &rawSlots)))
            continue;
        auto slots = Take(rawSlots);
        HJ::SlotIF* slot = nullptr;
        for (int s = 0; s < 1000 && slots->NextOne(&slot) == S_OK; ++s)
            WalkSlot(Take(slot).get());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    HJ::HelperIF* made = nullptr;
    if (FAILED(KA::CreateHelper(&made)))
        return 0;
    auto helper = Take(made);
    auto* aafHelper = dynamic_cast<KA::Helper*>(made);
    HJ::ContainerBufferIF* buffer = nullptr;
    if (FAILED(aafHelper->CreateBufferFromData(data, static_cast<std::uint32_t>(size), &buffer)))
        return 0;
    auto heldBuffer = Take(buffer);
    HJ::ContainerIF* container = nullptr;
    if (SUCCEEDED(aafHelper->OpenContainerOnBuffer(buffer, 1, &container))) {
        auto heldContainer = Take(container);
        WalkMobs(dynamic_cast<KA::Container*>(container));
    }
    return 0;
}
