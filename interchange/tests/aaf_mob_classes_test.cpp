// The mob classes the container makes: tape, file, file source, master,
// composition and digital-intermediate mobs, the header facts, and a file
// written with them and read again.
#include "aaf_mob_fixture.h"

#include "tessel/aaf/image_descriptors.h"
#include "tessel/file_url.h"

#include <gtest/gtest.h>

namespace {

using namespace aaftest;

// Takes over the reference that a Create, Get or QueryInterface call hands out through a raw
// pointer. The holder counts a reference of its own, so the one that came with the pointer is
// released afterwards; in the other order the object could be destroyed before it was held. Null
// gives an empty holder.
template <typename I> HJ::IFPtr<I> TakeHeld(I* raw)
{
    HJ::IFPtr<I> held(raw);
    if (raw)
        static_cast<HJ::UnknownIF*>(raw)->Release();
    return held;
}

class AAFMobClasses : public MobFile {
protected:
    // Uses EXPECT because the fatal ASSERT macros of GoogleTest work only in functions returning
    // void. If creation fails, the pointer stays null and the caller gets an empty holder, so a
    // caller should check it before use.
    HJ::IFPtr<HJ::TapeMobIF> NewTape(const HJ::TimeCode& start, HJ::Rational rate = {25, 1})
    {
        HJ::TapeMobIF* tape = nullptr;
        EXPECT_EQ(container->CreateTapeMob(L"A001", L"Harbour", rate, start, 2160000, &tape), S_OK);
        return TakeHeld(tape);
    }
};

TEST_F(AAFMobClasses, TapeMobCarriesItsTimecodeTrack)
{
    auto tape = NewTape(HJ::TimeCode(25, false, 10, 0, 0, 0));
    ASSERT_TRUE(tape);
    LONG kind = 0;
    EXPECT_EQ(tape->GetMobKind(&kind), S_OK);
    EXPECT_EQ(kind, 1);
    EXPECT_TRUE(tape->IsTapeMob());
    void* file = nullptr;
    // A refused query hands out no reference, so there is nothing to release here.
    EXPECT_EQ(tape->QueryInterface(HJ::IID_FileMobIF, &file), E_NOINTERFACE);
    std::wstring text;
    EXPECT_EQ(tape->GetName(&text), S_OK);
    EXPECT_EQ(text, L"A001");
    EXPECT_EQ(tape->GetStringAttribute(L"_PJ", &text), S_OK);
    EXPECT_EQ(text, L"Harbour");
    std::vector<ULONG> ids;
    EXPECT_EQ(tape->GetTimecodeSlotIDs(&ids), S_OK);
    EXPECT_EQ(ids, (std::vector<ULONG>{1}));

    HJ::TapeVitals* vitals = nullptr;
    ASSERT_EQ(tape->GetTapeVitals(&vitals), S_OK);
    ASSERT_NE(vitals, nullptr);
    // The vitals are a plain heap object that the caller owns, not a counted interface, hence
    // unique_ptr instead of TakeHeld.
    std::unique_ptr<HJ::TapeVitals> owned(vitals);
    EXPECT_EQ(owned->m_tapeName, L"A001");
    EXPECT_EQ(owned->m_timecode.Text(), L"10:00:00:00");

    // The position is an offset from the start of the tape, not a timecode printed on it: 100
    // frames at 25 per second are 4 seconds, so a tape starting at 10:00:00:00 answers
    // 10:00:04:00.
    ASSERT_EQ(tape->SetPosition(HJ::TimeCode(25, false, 0, 0, 0, 0) + 100), S_OK);
    HJ::TimeCode at;
    EXPECT_EQ(tape->GetPositionTimecode(25, 0, &at), S_OK);
    EXPECT_EQ(at.Text(), L"10:00:04:00");
    // No alternate record: the ordinary timecode, with 1.
    EXPECT_EQ(tape->GetPositionTimecode(24, 1, &at), S_FALSE);
    // The frames are still counted at 25 although 24 was asked; at 24, 100 frames would end in
    // 04:04.
    EXPECT_EQ(at.Text(), L"10:00:04:00");
}

TEST_F(AAFMobClasses, TapeMobRefusesRatesWithoutTimecode)
{
    // The flag is set by a separate call after construction, to get a drop-frame timecode at 25, a
    // rate that has no drop-frame count. CreateTapeMob must refuse it.
    HJ::TimeCode dropAt25(25, false, 0, 0, 0, 0);
    dropAt25.SetDrop(true);
    HJ::TapeMobIF* tape = nullptr;
    EXPECT_EQ(container->CreateTapeMob(L"B", L"", HJ::Rational{25, 1}, dropAt25, 10, &tape), E_UNEXPECTED);
    EXPECT_EQ(container->CreateTapeMob(L"B", L"", HJ::Rational{25, 0}, HJ::TimeCode(25, false, 0, 0, 0, 0), 10,
                                       &tape),
              E_UNEXPECTED);
    // Both refusals, the drop-frame one and the zero denominator, leave the caller's pointer null.
    EXPECT_EQ(tape, nullptr);
    EXPECT_EQ(container->CreateTapeMob(L"B", L"", HJ::Rational{25, 1}, HJ::TimeCode(), 10, nullptr), E_POINTER);
    // Drop-frame is accepted at 30000/1001, and the text then uses semicolons between its fields.
    auto drop = NewTape(HJ::TimeCode(30, true, 1, 0, 0, 0), HJ::Rational{30000, 1001});
    HJ::TimeCode at;
    EXPECT_EQ(drop->GetPositionTimecode(30, 0, &at), S_OK);
    EXPECT_EQ(at.Text(), L"01;00;00;00");
}

TEST_F(AAFMobClasses, FileMobKeepsItsLocation)
{
    HJ::CDCIDescriptorIF* cdci = nullptr;
    ASSERT_EQ(container->CreateCDCIDescriptor(HJ::Rational{25, 1}, 50, &cdci), S_OK);
    auto descriptor = TakeHeld(cdci);
    HJ::FileMobIF* made = nullptr;
    ASSERT_EQ(container->CreateFileMob(descriptor.get(), &made), S_OK);
    auto file = TakeHeld(made);
    LONG kind = 0;
    EXPECT_EQ(file->GetMobKind(&kind), S_OK);
    EXPECT_EQ(kind, 2);

    // A file mob without a location answers S_OK and leaves the string as it was, so the return
    // code alone does not tell a caller that a path exists.
    std::wstring path = L"untouched";
    EXPECT_EQ(file->GetFilePath(&path), S_OK);
    EXPECT_EQ(path, L"untouched");
    // The space, # and % have a meaning in URLs or must be escaped there. The path has to survive
    // the trip into a URL and back unchanged.
    const std::wstring wanted = L"/media/Day 1/shot #4 100%.mxf";
    ASSERT_EQ(file->SetURL(HJ::FileURL(wanted.c_str()).GetURL()), S_OK);
    // Setting the same URL twice must leave one locator; the count below would be 2 if each call
    // appended another.
    ASSERT_EQ(file->SetURL(HJ::FileURL(wanted.c_str()).GetURL()), S_OK);
    EXPECT_EQ(file->GetFilePath(&path), S_OK);
    EXPECT_EQ(path, wanted);
    // The interface has no locator count, so the test goes to the implementation class and asks
    // the AAF descriptor itself.
    auto* aafFile = dynamic_cast<KA::FileMob*>(file.get());
    aafUInt32 locators = 0;
    ASSERT_EQ(aafFile->AAFDescriptor()->CountLocators(&locators), S_OK);
    EXPECT_EQ(locators, 1u);
    // A URL with an empty path clears the location: the locator is removed, not kept with an empty
    // value.
    EXPECT_EQ(file->SetURL(L"file:///"), S_OK);
    ASSERT_EQ(aafFile->AAFDescriptor()->CountLocators(&locators), S_OK);
    EXPECT_EQ(locators, 0u);

    HJ::FileDescriptorIF* found = nullptr;
    ASSERT_EQ(file->GetFileDescriptor(&found), S_OK);
    auto back = TakeHeld(found);
    void* asCDCI = nullptr;
    EXPECT_EQ(back->QueryInterface(HJ::IID_CDCIDescriptorIF, &asCDCI), S_OK);
    // The void pointer is cast back to the interface that was asked for before it is cast to the
    // base; casting it straight to the base would be wrong if the two addresses differ. The
    // reference from QueryInterface is dropped here.
    static_cast<HJ::UnknownIF*>(static_cast<HJ::CDCIDescriptorIF*>(asCDCI))->Release();
    LONG value = 3;
    // With S_FALSE the output keeps its old value.
    EXPECT_EQ(file->GetAudioLowestSampleRate(&value), S_FALSE);
    EXPECT_EQ(value, 3);
}

TEST_F(AAFMobClasses, FileSourceMobDescriptorDefaultsAndSettings)
{
    HJ::FileMobIF* made = nullptr;
    // The new mob comes back as a FileMobIF but answers kind 6, while an ordinary file mob answers
    // 2. The source-specific calls need a query for FileSourceMobIF.
    ASSERT_EQ(container->CreateFileSourceMob(&made, L"Harbour"), S_OK);
    auto file = TakeHeld(made);
    LONG kind = 0;
    EXPECT_EQ(file->GetMobKind(&kind), S_OK);
    EXPECT_EQ(kind, 6);
    HJ::FileSourceMobIF* source = nullptr;
    ASSERT_EQ(file->QueryInterface(HJ::IID_FileSourceMobIF, reinterpret_cast<void**>(&source)), S_OK);
    auto held = TakeHeld(source);
    HJ::FileSourceDescriptorIF* d = nullptr;
    ASSERT_EQ(held->GetFileSourceDescriptor(&d), S_OK);
    auto descriptor = TakeHeld(d);
    HJ::Rational ratio;
    // S_FALSE here means "not stored, default given": the output is overwritten with 4/3. The
    // audio sample rate of a file mob, by contrast, leaves the output untouched with the same
    // code, so callers can't treat S_FALSE alike everywhere.
    EXPECT_EQ(descriptor->GetPixelRatio(&ratio), S_FALSE);
    EXPECT_EQ(ratio.numerator, 4);
    EXPECT_EQ(ratio.denominator, 3);
    ULONG premult = 9;
    EXPECT_EQ(descriptor->GetPremultAlpha(&premult), S_FALSE);
    EXPECT_EQ(premult, 0u);
    // The descriptor was fetched before this call and is read again after it, so it must show the
    // new settings without being fetched anew.
    ASSERT_EQ(held->SetSourceSettings(TRUE, HJ::Rational{1, 1}, 2, TRUE), S_OK);
    EXPECT_EQ(descriptor->GetPixelRatio(&ratio), S_OK);
    EXPECT_EQ(ratio.numerator, 1);
    LONG field = 0;
    EXPECT_EQ(descriptor->GetTopField(&field), S_OK);
    EXPECT_EQ(field, 2);
    ULONG levels = 0;
    EXPECT_EQ(descriptor->GetGraphicLevels(&levels), S_OK);
    EXPECT_EQ(levels, 1u);
    HJ::TimeCode at(25, false, 1, 0, 0, 0);
    held->SetPosition(at);
    HJ::TimeCode answered;
    // The answer is the position as it was set, though the call asks for rate 30 and passes 1 as
    // its second argument.
    EXPECT_EQ(held->GetPositionTimecode(30, 1, &answered), S_OK);
    EXPECT_EQ(answered.Text(), L"01:00:00:00");
}

TEST_F(AAFMobClasses, ImportSettingsStoreFlagsAndDecodeDominance)
{
    HJ::MasterMobIF* made = nullptr;
    ASSERT_EQ(container->CreateMasterMob(&made), S_OK);
    auto master = TakeHeld(made);
    LONG value = 42;
    // Without a stored setting the getter answers S_FALSE and leaves 42 in place.
    EXPECT_EQ(master->GetFitToFrame(&value), S_FALSE);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(master->GetDominance(nullptr), E_POINTER);
    // The flag is stored as 0 or 1, so 7 reads back as 1.
    ASSERT_EQ(master->SetFitToFrame(7), S_OK);
    EXPECT_EQ(master->GetFitToFrame(&value), S_OK);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(master->SetCvtFrameRate(0), S_OK);
    EXPECT_EQ(master->GetCvtFrameRate(&value), S_OK);
    EXPECT_EQ(value, 0);
    // The loop below writes raw list entries through the implementation class, which lets it store
    // values that the setters might not produce.
    auto* base = dynamic_cast<KA::Mob*>(master.get());
    struct Case {
        const wchar_t* entry;
        std::int64_t stored;
        HRESULT (HJ::MasterMobIF::*get)(LONG*);
        LONG answer;
    };
    // Dominance is decoded on reading: 1 gives 3, 2 gives 2, 3 gives 1, and values outside that
    // range, here 0 and 4, give 3. Aspect passes through unchanged, even -1, while a stored
    // premultiply of 2 reads as 0.
    const Case cases[] = {
        {L"_DOMINANCE", 1, &HJ::MasterMobIF::GetDominance, 3}, {L"_DOMINANCE", 2, &HJ::MasterMobIF::GetDominance, 2},
        {L"_DOMINANCE", 3, &HJ::MasterMobIF::GetDominance, 1}, {L"_DOMINANCE", 0, &HJ::MasterMobIF::GetDominance, 3},
        {L"_DOMINANCE", 4, &HJ::MasterMobIF::GetDominance, 3}, {L"_ASPECT", -1, &HJ::MasterMobIF::GetAspect, -1},
        {L"_PREMULTIPLY", 2, &HJ::MasterMobIF::GetPremultiply, 0},
        {L"_COMBINEALPHA", 1, &HJ::MasterMobIF::GetCombineAlpha, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(base->SetListIntAttribute(KA::kMobAttributeList, L"_IMPORTSETTING", c.entry, c.stored), S_OK);
        // No row expects 99, so a getter that answers S_OK without writing its output is caught.
        LONG answer = 99;
        EXPECT_EQ((master.get()->*c.get)(&answer), S_OK) << c.entry;
        EXPECT_EQ(answer, c.answer) << c.entry << " " << c.stored;
    }
}

TEST_F(AAFMobClasses, CompositionAndDigitalIntermediateMobs)
{
    HJ::CompositionMobIF* composition = nullptr;
    ASSERT_EQ(container->CreateCompositionMob(&composition), S_OK);
    auto held = TakeHeld(composition);
    LONG kind = 0;
    EXPECT_EQ(held->GetMobKind(&kind), S_OK);
    EXPECT_EQ(kind, 4);
    std::wstring tape = L"keep";
    // A missing tape identifier is reported with its own code here, unlike the missing file path
    // of a file mob, which answers S_OK.
    EXPECT_EQ(held->GetTapeID(&tape), KA::kPropertyNotPresent);
    ASSERT_EQ(held->SetTapeID(L"A001"), S_OK);
    EXPECT_EQ(held->GetTapeID(&tape), S_OK);
    EXPECT_EQ(tape, L"A001");
    // The test never sets this attribute, so creation itself must have written the 2.
    std::int64_t version = 0;
    EXPECT_EQ(dynamic_cast<KA::Mob*>(held.get())->GetIntAttribute(L"_VERSION", &version), S_OK);
    EXPECT_EQ(version, 2);

    HJ::DIMobIF* di = nullptr;
    ASSERT_EQ(container->CreateDIMob(&di, L"Harbour"), S_OK);
    auto digital = TakeHeld(di);
    EXPECT_EQ(digital->GetMobKind(&kind), S_OK);
    EXPECT_EQ(kind, 8);
    EXPECT_TRUE(digital->IsDIMob());
    EXPECT_FALSE(digital->IsTapeMob());
    // A digital-intermediate mob has no tape position to set.
    EXPECT_EQ(digital->SetPosition(HJ::TimeCode()), E_FAIL);
    HJ::MobID id;
    ASSERT_EQ(digital->GetMobID(&id), S_OK);
    HJ::MobIF* again = nullptr;
    // The mob is looked up by identifier to check that the container still takes it for kind 8,
    // not just the object returned by the creation call.
    ASSERT_EQ(container->GetMob(id, &again), S_OK);
    auto found = TakeHeld(again);
    EXPECT_EQ(found->GetMobKind(&kind), S_OK);
    EXPECT_EQ(kind, 8);
    // A digital-intermediate mob has already been made in this file, so registering its descriptor
    // class at this point must still succeed.
    EXPECT_EQ(KA::RegisterDigIntDescriptorClass(dictionary.get()), S_OK);
    EXPECT_EQ(KA::RegisterDigIntDescriptorClass(nullptr), E_POINTER);
}

TEST_F(AAFMobClasses, HeaderFactsNameTheMasterAndEssenceFileMobs)
{
    HJ::MasterMobIF* master = nullptr;
    // The header names no master mob until SetMasterMob is called, and creating one does not name
    // it.
    EXPECT_EQ(container->GetMasterMob(&master), KA::kPropertyNotPresent);
    ASSERT_EQ(container->CreateMasterMob(&master), S_OK);
    auto heldMaster = TakeHeld(master);
    // A fixed number replaces the generated identifier so that the mob read back from the header
    // can be recognised.
    ASSERT_EQ(heldMaster->SetMobID(HJ::MobID(ULONG{501})), S_OK);
    ASSERT_EQ(container->SetMasterMob(heldMaster.get()), S_OK);
    HJ::MasterMobIF* read = nullptr;
    ASSERT_EQ(container->GetMasterMob(&read), S_OK);
    HJ::MobID id;
    // The temporary holder lives to the end of the full expression, so the mob stays alive during
    // the call and is released right after it.
    ASSERT_EQ(TakeHeld(read)->GetMobID(&id), S_OK);
    EXPECT_EQ(id, HJ::MobID(ULONG{501}));

    HJ::FileMobIF* file = nullptr;
    EXPECT_FALSE(SUCCEEDED(container->GetEssenceFileMob(&file)));
    HJ::CDCIDescriptorIF* cdci = nullptr;
    ASSERT_EQ(container->CreateCDCIDescriptor(HJ::Rational{25, 1}, 50, &cdci), S_OK);
    auto descriptor = TakeHeld(cdci);
    ASSERT_EQ(container->CreateFileMob(descriptor.get(), &file), S_OK);
    auto heldFile = TakeHeld(file);
    ASSERT_EQ(heldFile->SetMobID(HJ::MobID(ULONG{502})), S_OK);
    ASSERT_EQ(container->SetEssenceFileMob(heldFile.get()), S_OK);
    // The raw pointer is reused as the output. That loses nothing, because heldFile owns the
    // reference to the mob created above.
    ASSERT_EQ(container->GetEssenceFileMob(&file), S_OK);
    ASSERT_EQ(TakeHeld(file)->GetMobID(&id), S_OK);
    EXPECT_EQ(id, HJ::MobID(ULONG{502}));

    std::list<HJ::MobID> top;
    ASSERT_EQ(container->GetTopLevelMobIDs(&top), S_OK);
    // The file mob 502 is in the container too, but only the master mob counts as top level.
    EXPECT_EQ(top, (std::list<HJ::MobID>{HJ::MobID(ULONG{501})}));
    EXPECT_EQ(container->SetEssenceFileMob(nullptr), E_POINTER);
    EXPECT_EQ(container->CreateMasterMob(nullptr), E_POINTER);
}

} // namespace
