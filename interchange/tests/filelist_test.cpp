/*
 * Checks the data behind a file list entry: the timecodes that tape vitals hold by kind number,
 * the attributes of a Baselist, and the ownership of vitals by a Filelist. Getters write through
 * an output argument and tell by their HRESULT whether the value had been set. Vitals handed to a
 * Filelist belong to it from then on, and copying or assigning a list gives the target vitals of
 * its own.
 */
#include <tessel/filelist.h>
#include <tessel/vitals.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using HJ::TimeCode;

// Timecodes here start at one hour at 25 frames a second, so tc(5) is frame 3600 * 25 + 5 = 90005.
// None of them equals the default timecode, whose position is 0.
TimeCode tc(int frames)
{
    return TimeCode(25, false, 1, 0, 0, frames);
}

TEST(TapeVitals, TimecodesByKindNumber)
{
    HJ::TapeVitals v;
    EXPECT_EQ(v.m_tapeName, L"Default Tape");
    EXPECT_TRUE(v.IsTape());
    EXPECT_FALSE(v.IsFile());

    using Getter = HRESULT (HJ::TapeVitals::*)(TimeCode&) const;
    // The order matters: the getter for kind k stands at index k - 3, so kind 3 is GetTimecodeAux1
    // and kind 13 is GetTimecodeTC30NP. The nested loop below depends on it.
    const Getter getters[] = {
        &HJ::TapeVitals::GetTimecodeAux1,    &HJ::TapeVitals::GetTimecodeAux2,   &HJ::TapeVitals::GetTimecodeAux3,
        &HJ::TapeVitals::GetTimecodeAux4,    &HJ::TapeVitals::GetTimecodeAux5,   &HJ::TapeVitals::GetTimecodeAlt24,
        &HJ::TapeVitals::GetTimecodeAlt25p,  &HJ::TapeVitals::GetTimecodeAlt25,  &HJ::TapeVitals::GetTimecodeAlt30,
        &HJ::TapeVitals::GetTimecodeAuxTC24, &HJ::TapeVitals::GetTimecodeTC30NP,
    };
    for (const Getter get : getters) {
        // The output starts with a value other than the default, otherwise the check of Position
        // could not tell a write from no write.
        TimeCode out = tc(9);
        EXPECT_EQ((v.*get)(out), S_FALSE);
        EXPECT_EQ(out.Position(), 0) << "an unset timecode still writes the default";
    }

    // The accepted kinds are 1, which sets m_timecode itself, and 3 to 13. The gap at 2 and both
    // ends are tried here.
    EXPECT_EQ(v.SetTimecode(2, tc(1)), E_INVALIDARG);
    EXPECT_EQ(v.SetTimecode(0, tc(1)), E_INVALIDARG);
    EXPECT_EQ(v.SetTimecode(14, tc(1)), E_INVALIDARG);
    EXPECT_EQ(v.SetTimecode(1, tc(1)), S_OK);
    EXPECT_EQ(v.m_timecode, tc(1));

    // Kind numbers 3 to 13 land in the getters' order.
    for (ULONG kind = 3; kind <= 13; ++kind) {
        // A fresh object for each kind leaves exactly one timecode set, so a setter that wrote to
        // a neighbour's place would show as S_OK from the wrong getter.
        HJ::TapeVitals one;
        ASSERT_EQ(one.SetTimecode(kind, tc(static_cast<int>(kind))), S_OK);
        for (ULONG k = 3; k <= 13; ++k) {
            TimeCode out;
            const HRESULT hr = (one.*getters[k - 3])(out);
            if (k == kind) {
                EXPECT_EQ(hr, S_OK) << "kind " << kind;
                EXPECT_EQ(out, tc(static_cast<int>(kind)));
            } else {
                EXPECT_EQ(hr, S_FALSE) << "kind " << kind << " answered for " << k;
            }
        }
    }

    // Kind 9 is index 6 in the table, GetTimecodeAlt25p. GetTimecodeAlt25 next to it must stay
    // unset.
    ASSERT_EQ(v.SetTimecode(9, tc(3)), S_OK);
    ASSERT_EQ(v.SetTimecode(9, tc(4)), S_OK);
    TimeCode out;
    EXPECT_EQ(v.GetTimecodeAlt25p(out), S_OK);
    EXPECT_EQ(out, tc(4)) << "the second setting wins";
    EXPECT_EQ(v.GetTimecodeAlt25(out), S_FALSE);

    v.m_tapeName = L"A001";
    const HJ::TapeVitals copy(v);
    EXPECT_EQ(copy.m_tapeName, L"A001");
    EXPECT_EQ(copy.GetTimecodeAlt25p(out), S_OK);
    EXPECT_EQ(out, tc(4));
    EXPECT_EQ(copy.GetTimecodeAux1(out), S_FALSE);

    const HJ::FileVitals file;
    EXPECT_TRUE(file.IsFile());
    EXPECT_FALSE(file.IsTape());
    const HJ::SourceVitals plain;
    EXPECT_FALSE(plain.IsFile() || plain.IsTape());
}

TEST(Baselist, AttributesInTwoLevels)
{
    HJ::Baselist list(tc(5), tc(10), L"clip");
    std::wstring s;
    LONGLONG n = 0;
    ASSERT_EQ(list.SetATTR(L"key", 42LL), S_OK);
    // A string and a number under one key are kept apart: asking for the type that was not set is
    // an error, not a conversion.
    EXPECT_EQ(list.GetATTR(L"key", &s), E_UNEXPECTED) << "set only as a number";
    EXPECT_EQ(list.GetATTR(L"key", &n), S_OK);
    EXPECT_EQ(n, 42);
    ASSERT_EQ(list.SetATTR(L"key", std::wstring(L"text")), S_OK);
    EXPECT_EQ(list.GetATTR(L"key", &s), S_OK);
    EXPECT_EQ(s, L"text");
    ASSERT_EQ(list.SetATTR(L"key", std::wstring(L"again")), S_OK);
    EXPECT_EQ(list.GetATTR(L"key", &s), S_OK);
    EXPECT_EQ(s, L"again");
    // GetATTR is overloaded for string and number outputs, so a bare nullptr would be ambiguous;
    // the cast picks the overload.
    EXPECT_EQ(list.GetATTR(L"key", static_cast<std::wstring*>(nullptr)), E_POINTER);

    EXPECT_EQ(list.GetSubATTR(L"capture", L"reel", &s), E_UNEXPECTED);
    ASSERT_EQ(list.SetSubATTR(L"capture", L"reel", std::wstring(L"A001")), S_OK);
    ASSERT_EQ(list.SetSubATTR(L"capture", L"take", 3LL), S_OK);
    EXPECT_EQ(list.GetSubATTR(L"capture", L"reel", &s), S_OK);
    EXPECT_EQ(s, L"A001");
    EXPECT_EQ(list.GetSubATTR(L"capture", L"take", &n), S_OK);
    EXPECT_EQ(n, 3);
    // The type separation holds in the second level as well. An existing sub-key of the other
    // type, a missing sub-key and a missing outer key all give the same E_UNEXPECTED.
    EXPECT_EQ(list.GetSubATTR(L"capture", L"take", &s), E_UNEXPECTED);
    EXPECT_EQ(list.GetSubATTR(L"capture", L"scene", &n), E_UNEXPECTED);
    EXPECT_EQ(list.GetSubATTR(L"other", L"reel", &s), E_UNEXPECTED);
    EXPECT_EQ(list.GetSubATTR(L"capture", L"reel", static_cast<std::wstring*>(nullptr)), E_POINTER);
    EXPECT_EQ(list.GetATTR(L"reel", &s), E_UNEXPECTED) << "the levels are separate";

    EXPECT_EQ(list.GetName(&s), S_OK);
    EXPECT_EQ(s, L"clip");
    EXPECT_EQ(list.GetStartingTCOffset(&n), S_OK);
    EXPECT_EQ(n, 90005);
    TimeCode end;
    EXPECT_EQ(list.GetEndingTC(&end), S_OK);
    EXPECT_EQ(end, tc(10));
    HJ::MobID id;
    EXPECT_EQ(list.GetID(&id), S_OK);
    EXPECT_FALSE(static_cast<bool>(id));
    EXPECT_EQ(list.GetID(nullptr), E_POINTER);
    EXPECT_EQ(list.GetStartingTC(nullptr), E_POINTER);
    EXPECT_EQ(list.GetStartingTCOffset(nullptr), E_POINTER);

    HJ::Baselist copy;
    copy = list;
    EXPECT_EQ(copy.GetSubATTR(L"capture", L"reel", &s), S_OK);
    EXPECT_EQ(s, L"A001");
    // The number 42 is still there although the key was later set twice as a string, so setting
    // one type does not remove the other.
    EXPECT_EQ(copy.GetATTR(L"key", &n), S_OK);
}

TEST(Filelist, OwnsItsVitalsAndCopiesThem)
{
    auto tape = std::make_unique<HJ::TapeVitals>();
    tape->m_tapeName = L"A001";
    tape->SetTimecode(3, tc(7));
    // release() hands the pointer over to the list, which deletes it; keeping it in the unique_ptr
    // as well would delete it twice.
    HJ::Filelist list(tc(0), tc(100), L"clip", tape.release());
    list.SetTrimMaster(true);
    list.SetID(HJ::MobID(1u, 2u));

    const HJ::Filelist copy(list);
    HJ::SourceVitals* vitals = nullptr;
    ASSERT_EQ(copy.GetSourceVitals(&vitals), S_OK);
    ASSERT_NE(vitals, nullptr);
    ASSERT_TRUE(vitals->IsTape());
    {
        // The cast is valid because the ASSERT on IsTape above has already ended the test for
        // vitals of another kind. The pointer is borrowed from the copy and must not be deleted
        // here.
        auto* copied = static_cast<HJ::TapeVitals*>(vitals);
        EXPECT_EQ(copied->m_tapeName, L"A001") << "a copied entry keeps the tape it names";
        TimeCode aux;
        EXPECT_EQ(copied->GetTimecodeAux1(aux), S_OK);
        EXPECT_EQ(aux, tc(7));
        HJ::SourceVitals* original = nullptr;
        list.GetSourceVitals(&original);
        EXPECT_NE(original, vitals) << "the copy owns vitals of its own";
    }
    bool trim = false;
    EXPECT_EQ(copy.GetTrimMaster(&trim), S_OK);
    EXPECT_TRUE(trim);
    HJ::MobID id;
    copy.GetID(&id);
    EXPECT_EQ(id, HJ::MobID(1u, 2u));

    HJ::Filelist files(tc(0), tc(1), L"f", new HJ::FileVitals);
    files = list; // the file vitals are deleted, tape vitals copied in
    ASSERT_EQ(files.GetSourceVitals(&vitals), S_OK);
    EXPECT_TRUE(vitals->IsTape());

    HJ::Filelist none(tc(0), tc(1), L"n", nullptr);
    // Assigning from a list without vitals must clear the target's, not keep the tape vitals from
    // the assignment before.
    files = none;
    ASSERT_EQ(files.GetSourceVitals(&vitals), S_OK);
    EXPECT_EQ(vitals, nullptr);
    ASSERT_EQ(files.SetSourceVitals(new HJ::FileVitals), S_OK);
    ASSERT_EQ(files.SetSourceVitals(new HJ::FileVitals), S_OK); // the first is deleted
    ASSERT_EQ(files.GetSourceVitals(&vitals), S_OK);
    // The setter deletes what it held before, so without a check for the same pointer it would
    // free the object it is about to keep, and the IsFile call below would read freed memory.
    EXPECT_EQ(files.SetSourceVitals(vitals), S_OK) << "setting the held vitals again keeps them";
    EXPECT_TRUE(vitals->IsFile());
    HJ::Filelist fileCopy(files);
    HJ::SourceVitals* copiedFile = nullptr;
    fileCopy.GetSourceVitals(&copiedFile);
    ASSERT_NE(copiedFile, nullptr);
    EXPECT_TRUE(copiedFile->IsFile());
    EXPECT_EQ(files.GetSourceVitals(nullptr), E_POINTER);
    EXPECT_EQ(files.GetTrimMaster(nullptr), E_POINTER);
}

} // namespace
