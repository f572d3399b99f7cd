/*
 * Exercises pin connection, sample delivery, buffer allocation, seeking and media type copying
 * through small subclasses that supply the overrides the base classes call back into. A pin adds
 * itself to its filter's list on construction, so the filter has to exist first. Within a test the
 * steps build on the state left by earlier ones: connect, pause, deliver, stop, disconnect.
 */
#include <mediastreams/filters.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

struct TestFilter final : CBaseFilter {
    // Bases are constructed before members, so the base receives the address of a lock that does
    // not exist yet and may only store it while constructing.
    TestFilter() : CBaseFilter(&lock, GUID_NULL) {}
    int GetPinCount() override { return static_cast<int>(pins.size()); }
    // The range is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    CBasePin* GetPin(int i) override { return i >= 0 && i < GetPinCount() ? pins[static_cast<size_t>(i)] : nullptr; }
    CCritSec lock;
    // Borrowed pointers in order of construction; the pins are locals declared after their filter
    // and are destroyed before it.
    std::vector<CBasePin*> pins;
};

CMediaType Video(const GUID& subtype)
{
    CMediaType type(MEDIATYPE_Video);
    type.subtype = subtype;
    return type;
}

struct Output final : CBaseOutputPin {
    Output(TestFilter* f, std::vector<CMediaType> types, LONG bufferSize)
        : CBaseOutputPin(f, &f->lock, L"Out"), offered(std::move(types)), size(bufferSize)
    {
        f->pins.push_back(this);
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        // Only the subtype is compared, so the major type plays no part in the match.
        for (const CMediaType& t : offered)
            if (t.subtype == type->subtype)
                return S_OK;
        return E_FAIL;
    }
    HRESULT GetMediaType(int i, CMediaType* type) override
    {
        if (i < 0)
            return E_INVALIDARG;
        // The end of the list is a success code, not a failure: with two types offered, indexes 0
        // and 1 give S_OK and index 2 gives this.
        if (i >= static_cast<int>(offered.size()))
            return VFW_S_NO_MORE_ITEMS;
        *type = offered[static_cast<size_t>(i)];
        return S_OK;
    }
    HRESULT DecideBufferSize(CMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override
    {
        // Asks for two buffers of `size` bytes, alignment 1 and no prefix; the caller's own
        // request is ignored and just the result code goes back.
        ALLOCATOR_PROPERTIES request{2, size, 1, 0}, granted{};
        return allocator->SetProperties(&request, &granted);
    }
    std::vector<CMediaType> offered;
    LONG size;
};

struct Input final : CBaseInputPin {
    Input(TestFilter* f, GUID accepted) : CBaseInputPin(f, &f->lock, L"In"), wanted(accepted)
    {
        f->pins.push_back(this);
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        return type->subtype == wanted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    GUID wanted;
};

TEST(Pins, AgreeOnTheFirstTypeBothTakeAndSetUpBuffers)
{
    TestFilter up, down;
    // The input refuses the first type, ARGB32, so agreement falls to the second, RGB24.
    Output out(&up, {Video(MEDIASUBTYPE_ARGB32), Video(MEDIASUBTYPE_RGB24)}, 64);
    Input in(&down, MEDIASUBTYPE_RGB24);
    ASSERT_EQ(out.Connect(&in, nullptr), S_OK);
    EXPECT_EQ(out.CurrentMediaType().subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(in.GetConnected(), &out);
    EXPECT_EQ(out.Connect(&in, nullptr), VFW_E_ALREADY_CONNECTED);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(in.ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_RGB24);

    // Buffers exist only while the filter is active.
    CMediaSample* sample = nullptr;
    EXPECT_EQ(out.GetDeliveryBuffer(&sample), VFW_E_NOT_COMMITTED);
    // Pausing the sending filter is what makes buffers available; the receiving one is still
    // stopped.
    ASSERT_EQ(up.Pause(), S_OK);
    ASSERT_EQ(out.GetDeliveryBuffer(&sample), S_OK);
    EXPECT_EQ(sample->GetSize(), 64);
    // One byte more than the 64 the buffer holds.
    EXPECT_EQ(sample->SetActualDataLength(65), E_INVALIDARG);
    EXPECT_EQ(out.Deliver(sample), VFW_E_WRONG_STATE); // the receiving filter is stopped
    ASSERT_EQ(down.Pause(), S_OK);
    EXPECT_EQ(out.Deliver(sample), S_OK);
    in.BeginFlush();
    // S_FALSE is still a success code, so a sender has to compare for it to notice a flush.
    EXPECT_EQ(out.Deliver(sample), S_FALSE);
    in.EndFlush();
    CMediaType other = Video(MEDIASUBTYPE_UYVY);
    sample->SetMediaType(&other); // a type the input refuses
    EXPECT_EQ(out.Deliver(sample), VFW_E_INVALIDMEDIATYPE);
    // Both filters must be stopped before the pins come apart.
    EXPECT_EQ(out.Disconnect(), VFW_E_WRONG_STATE);
    up.Stop();
    down.Stop();
    EXPECT_EQ(out.Disconnect(), S_OK);
    EXPECT_FALSE(in.IsConnected());
    EXPECT_EQ(in.ConnectionMediaType(&connected), VFW_E_NOT_CONNECTED);

    // Neither offered type is AYUV, and the failed attempt must leave the output unconnected.
    Input picky(&down, MEDIASUBTYPE_AYUV);
    EXPECT_EQ(out.Connect(&picky, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_FALSE(out.IsConnected());
}

TEST(Allocator, RefusesSizesItCannotServe)
{
    CMemAllocator allocator;
    ALLOCATOR_PROPERTIES granted{};
    // Zero buffers, one byte over the limit, and a valid request whose alignment of 0 is accepted.
    const ALLOCATOR_PROPERTIES none{0, 10, 1, 0}, huge{1, CMemAllocator::kLargestBuffer + 1, 1, 0}, fine{3, 10, 0, 0};
    EXPECT_EQ(allocator.SetProperties(&none, &granted), E_INVALIDARG);
    EXPECT_EQ(allocator.SetProperties(&huge, &granted), E_INVALIDARG);
    // Refused requests leave no size behind, so there is nothing to commit.
    EXPECT_EQ(allocator.Commit(), VFW_E_SIZENOTSET);
    ASSERT_EQ(allocator.SetProperties(&fine, &granted), S_OK);
    EXPECT_EQ(granted.cBuffers, 3);
    ASSERT_EQ(allocator.Commit(), S_OK);
    EXPECT_EQ(allocator.SetProperties(&fine, &granted), VFW_E_WRONG_STATE);
    CMediaSample* a = nullptr;
    CMediaSample* b = nullptr;
    allocator.GetBuffer(&a);
    REFERENCE_TIME t = 5;
    // Without a stop time the sample ends one unit after its start: 5 gives 6.
    a->SetTime(&t, nullptr);
    allocator.GetBuffer(&b);
    EXPECT_NE(a, b);
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(a->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 6);
    // Buffers are handed out in turn: this is the third of three, and the next call returns to the
    // first.
    allocator.GetBuffer(&b);
    allocator.GetBuffer(&b); // round again: a fresh sample without times
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
}

struct Seeking final : CSourceSeeking {
    // Duration and stop start at 100, so the positions used below lie within the range.
    Seeking() : CSourceSeeking(&lock) { m_rtDuration = m_rtStop = 100; }
    HRESULT ChangeStart() override
    {
        ++starts;
        return S_OK;
    }
    HRESULT ChangeStop() override
    {
        ++stops;
        return S_OK;
    }
    HRESULT ChangeRate() override { return S_OK; }
    CCritSec lock;
    int starts = 0, stops = 0;
};

TEST(SourceSeeking, PositionsMoveAsTheirFlagsSay)
{
    Seeking seeking;
    LONGLONG current = 10, stop = 50;
    ASSERT_EQ(seeking.SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
              S_OK);
    LONGLONG c = 0, s = 0;
    seeking.GetPositions(&c, &s);
    EXPECT_EQ(c, 10);
    EXPECT_EQ(s, 50);
    LONGLONG step = 5;
    // The relative start adds to the current position, 10 + 5 = 15; the incremental stop counts
    // from that new start, 15 + 5 = 20, not from the old stop of 50.
    ASSERT_EQ(seeking.SetPositions(&step, AM_SEEKING_RelativePositioning, &step, AM_SEEKING_IncrementalPositioning),
              S_OK);
    seeking.GetPositions(&c, &s);
    EXPECT_EQ(c, 15);
    EXPECT_EQ(s, 20);
    // Two calls each moved both ends, so each hook ran twice.
    EXPECT_EQ(seeking.starts, 2);
    EXPECT_EQ(seeking.stops, 2);
    EXPECT_EQ(seeking.SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_POINTER);
    EXPECT_EQ(seeking.SetRate(0.0), E_INVALIDARG);
    GUID format{};
    EXPECT_EQ(seeking.GetTimeFormat(&format), S_OK);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
    DWORD caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos;
    // Partial support answers S_FALSE and strips the unsupported bits from the caller's mask.
    EXPECT_EQ(seeking.CheckCapabilities(&caps), S_FALSE);
    EXPECT_EQ(caps, AM_SEEKING_CanSeekAbsolute);
}

TEST(MediaType, OwnsACopyOfItsFormatBlock)
{
    CMediaType a(MEDIATYPE_Audio);
    const BYTE block[3] = {1, 2, 3};
    a.SetFormat(block, 3);
    CMediaType b = a;
    // Reallocating the original's block after the copy shows that the two share no memory.
    a.AllocFormatBuffer(1)[0] = 9;
    ASSERT_EQ(b.cbFormat, 3u);
    EXPECT_EQ(b.pbFormat[2], 3);
    EXPECT_FALSE(a == b);
    VIDEOINFOHEADER info{};
    EXPECT_FALSE(ReadVideoInfo(b, info)); // too short for the record
    EXPECT_EQ(FourCCSubtype(MakeFourCC('U', 'Y', 'V', 'Y')), MEDIASUBTYPE_UYVY);
}

} // namespace
