// Enumerating the active HAL's protocols: positions, clones and a list that
// activation replaces underneath.
#include "protocol_list.h"

#include <platform/com.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using platform::ComPtr;

// Exercises enumerators over one shared protocol list that ReplaceAudioProtocols swaps and
// ClearAudioProtocols empties. An enumerator keeps a position and no snapshot, so Next and Skip
// apply that position to whichever list is current. The records built here carry their index and,
// in the reserved field, the generation of their list, which lets a test tell both where a record
// stood and which list it came from.
sonvar::ProtocolList Protocols(std::int32_t count, std::uint32_t generation)
{
    sonvar::ProtocolList list;
    for (std::int32_t i = 0; i < count; ++i)
        list.push_back({1, i, 0x100u << i, 2, 2, generation});
    return list;
}

class AudioProtocols : public ::testing::Test {
protected:
    // The list outlives the enumerators and the test, so it is emptied here to keep one test's
    // protocols out of the next.
    ~AudioProtocols() override { sonvar::ClearAudioProtocols(); }
};

TEST_F(AudioProtocols, NextSkipResetAndClone)
{
    sonvar::ReplaceAudioProtocols(Protocols(3, 0));
    ComPtr<IQBHwEnumAudioProtocols> protocols;
    ASSERT_EQ(sonvar::EnumAudioProtocols(protocols.put()), S_OK);
    tagSonvarHwProtocol out[5] = {};
    // A value no call would return, so the zero below proves that Next wrote the count.
    ULONG fetched = 99;
    EXPECT_EQ(protocols->Next(0, out, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(protocols->Next(1, nullptr, &fetched), E_POINTER);
    // A short read still delivers what is left: three of the five records, with S_FALSE as the
    // sign of the end.
    EXPECT_EQ(protocols->Next(5, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(out[2].index, 2);
    EXPECT_EQ(protocols->Next(5, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    EXPECT_EQ(protocols->Reset(), S_OK);
    EXPECT_EQ(protocols->Skip(2), S_OK);
    ComPtr<IQBHwEnumAudioProtocols> clone;
    // The clone takes over position 2. The original then runs to the end, and the clone must still
    // return the record with index 2.
    ASSERT_EQ(protocols->Clone(clone.put()), S_OK);
    EXPECT_EQ(protocols->Skip(5), S_FALSE) << "past the end";
    EXPECT_EQ(protocols->Next(1, out, &fetched), S_FALSE);
    EXPECT_EQ(clone->Next(1, out, &fetched), S_OK) << "the clone moves on its own";
    EXPECT_EQ(out[0].index, 2);
    EXPECT_EQ(protocols->Reset(), S_OK);
    // The fetched count may be null when a single record is asked for.
    EXPECT_EQ(protocols->Next(1, out, nullptr), S_OK);
    EXPECT_EQ(out[0].index, 0);
    EXPECT_EQ(protocols->Clone(nullptr), E_POINTER);
    EXPECT_EQ(sonvar::EnumAudioProtocols(nullptr), E_POINTER);

    void* unknown = nullptr;
    EXPECT_EQ(protocols->QueryInterface(IID_IUnknown, &unknown), S_OK);
    static_cast<IUnknown*>(unknown)->Release();
    EXPECT_EQ(protocols->QueryInterface(IID_IQBHwEnumAudioProtocols, nullptr), E_POINTER);
}

TEST_F(AudioProtocols, AnEnumeratorReadsTheNewListFromItsPosition)
{
    sonvar::ReplaceAudioProtocols(Protocols(2, 0));
    ComPtr<IQBHwEnumAudioProtocols> protocols;
    ASSERT_EQ(sonvar::EnumAudioProtocols(protocols.put()), S_OK);
    ASSERT_EQ(protocols->Skip(1), S_OK);
    sonvar::ReplaceAudioProtocols(Protocols(4, 7));
    tagSonvarHwProtocol out[4] = {};
    ULONG fetched = 0;
    // From position 1 the new list of four has three records left, fewer than the four requested,
    // hence S_FALSE.
    EXPECT_EQ(protocols->Next(4, out, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(out[0].index, 1);
    EXPECT_EQ(out[0].reserved, 7u);

    // A list that shrank leaves the position at its end.
    sonvar::ReplaceAudioProtocols(Protocols(1, 8));
    EXPECT_EQ(protocols->Skip(1), S_FALSE);
    EXPECT_EQ(protocols->Reset(), S_OK);
    // Skipping exactly to the end succeeds; only a skip beyond it answers S_FALSE.
    EXPECT_EQ(protocols->Skip(1), S_OK);
    sonvar::ClearAudioProtocols();
    EXPECT_EQ(protocols->Next(1, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
}

TEST_F(AudioProtocols, EachReadSeesOneWholeList)
{
    // Activation on another thread swaps lists of different lengths; every
    // read copies records of one list only, never a mix or freed memory.
    sonvar::ReplaceAudioProtocols(Protocols(9, 0));
    std::thread activation([] {
        // The length 1 + generation % 9 runs from 1 to 9 and is never zero, so every read below
        // must find at least one record.
        for (std::uint32_t generation = 1; generation <= 2000; ++generation)
            sonvar::ReplaceAudioProtocols(Protocols(1 + generation % 9, generation));
    });
    for (int round = 0; round < 2000; ++round) {
        ComPtr<IQBHwEnumAudioProtocols> protocols;
        ASSERT_EQ(sonvar::EnumAudioProtocols(protocols.put()), S_OK);
        tagSonvarHwProtocol out[9] = {};
        ULONG fetched = 0;
        // The result is not checked, since a list shorter than nine rightly gives S_FALSE.
        protocols->Next(9, out, &fetched);
        ASSERT_GE(fetched, 1u);
        for (ULONG i = 1; i < fetched; ++i)
            ASSERT_EQ(out[i].reserved, out[0].reserved) << round;
    }
    activation.join();
}

} // namespace
