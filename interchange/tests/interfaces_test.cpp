/*
 * Checks the rules that the reference-counted interfaces share: one identity per object, a count
 * that destroys it at zero, and distinct interface identifiers. A small class with two interfaces
 * stands in for the library's own objects and reports its destruction through a flag. The last
 * tests cover the default answers of the parser callbacks and the way ErrorIF keeps its code and
 * message.
 */
#include <tessel/error.h>
#include <tessel/interfaces.h>

#include <gtest/gtest.h>

#include <set>

namespace {

// An interface of this test's own, without operations.
// {5E1D7C0A-3B2F-4E61-9A0D-7F3C2B1A0E01}
DEFINE_GUID(IID_TestFaceIF, 0x5E1D7C0A, 0x3B2F, 0x4E61, 0x9A, 0x0D, 0x7F, 0x3C, 0x2B, 0x1A, 0x0E, 0x01);
// The destructor is protected and not virtual, so an object can't be deleted through this
// interface; its life ends through Release. Virtual inheritance lets TwoFaced share a single
// UnknownIF with its other bases.
class TestFaceIF : public virtual HJ::UnknownIF {
protected:
    ~TestFaceIF() = default;
};

// An object with two unrelated interfaces, as the mob-chain classes have.
class TwoFaced : public virtual HJ::Unknown, public virtual TestFaceIF, public virtual HJ::PlaylistIF {
public:
    // The flag is held by reference and written in the destructor, so it has to outlive the
    // object. The tests declare it before the holders, which are then destroyed first.
    explicit TwoFaced(bool& destroyed) : m_destroyed(destroyed) {}
    ~TwoFaced() override { m_destroyed = true; }

    // The casts matter because the two interfaces may lie at different addresses inside the
    // object, and the caller turns the void* straight back into the interface it asked for. Other
    // identifiers, the root among them, go to Unknown, so the root pointer is the same whichever
    // interface was asked. That branch returns early and skips the AddRef below, which is meant
    // for the two interfaces handled here.
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_TestFaceIF)
            *out = static_cast<TestFaceIF*>(this);
        else if (iid == HJ::IID_PlaylistIF)
            *out = static_cast<HJ::PlaylistIF*>(this);
        else
            return Unknown::QueryInterface(iid, out);
        AddRef();
        return S_OK;
    }

    // The playlist operations are not what this object is for.
    HRESULT Initialize() override { return E_NOTIMPL; }
    // The remaining overrides exist to make the class concrete, and they answer E_NOTIMPL so that
    // a call by mistake is noticed.
    HRESULT SetRange(LONGLONG, LONGLONG, const HJ::Rational*) override { return E_NOTIMPL; }
    HRESULT GetRange(LONGLONG*, LONGLONG*, HJ::Rational*) override { return E_NOTIMPL; }
    HRESULT AppendEntry(LONG, ULONG, const HJ::PlaylistEntry*) override { return E_NOTIMPL; }
    HRESULT GetTrackCount(LONG, int*) override { return E_NOTIMPL; }
    HRESULT Rewind(LONG, ULONG) override { return E_NOTIMPL; }
    HRESULT GetNextEntry(LONG, ULONG, HJ::PlaylistEntry**) override { return E_NOTIMPL; }
    HRESULT Clear() override { return E_NOTIMPL; }
    HRESULT TakeLastEntry(LONG, ULONG, HJ::PlaylistEntry*) override { return E_NOTIMPL; }

private:
    bool& m_destroyed;
};

TEST(Unknown, QueryForTheRootGivesOneIdentityThroughEveryInterface)
{
    bool destroyed = false;
    // A new object has a count of zero, so the holder's own reference is the first and nothing has
    // to be given back. This differs from a pointer returned by QueryInterface, which already
    // carries a reference.
    HJ::IFPtr<TestFaceIF> tape(new TwoFaced(destroyed));
    void* raw = nullptr;
    ASSERT_EQ(tape->QueryInterface(HJ::IID_PlaylistIF, &raw), S_OK);
    HJ::IFPtr<HJ::PlaylistIF> playlist(static_cast<HJ::PlaylistIF*>(raw));
    playlist->Release(); // the holder took its own reference

    void* fromTape = nullptr;
    void* fromPlaylist = nullptr;
    ASSERT_EQ(tape->QueryInterface(HJ::IID_UnknownIF, &fromTape), S_OK);
    ASSERT_EQ(playlist->QueryInterface(HJ::IID_UnknownIF, &fromPlaylist), S_OK);
    // Two interface pointers belong to the same object exactly when their root pointers are equal,
    // which is what IsEqualObject is checked against next.
    EXPECT_EQ(fromTape, fromPlaylist);
    EXPECT_TRUE(tape.IsEqualObject(static_cast<HJ::UnknownIF*>(fromPlaylist)));
    EXPECT_TRUE(playlist.IsEqualObject(static_cast<HJ::UnknownIF*>(fromTape)));
    // Each successful query added a reference to the one shared object, so two releases are due
    // even though both pointers are equal.
    static_cast<HJ::UnknownIF*>(fromTape)->Release();
    static_cast<HJ::UnknownIF*>(fromPlaylist)->Release();

    bool otherDestroyed = false;
    HJ::IFPtr<HJ::PlaylistIF> other(new TwoFaced(otherDestroyed));
    // Same class but another object, so not equal. An empty holder equals null and nothing else.
    EXPECT_FALSE(tape.IsEqualObject(other.get()));
    EXPECT_FALSE(tape.IsEqualObject(nullptr));
    EXPECT_TRUE(HJ::IFPtr<HJ::PlaylistIF>().IsEqualObject(nullptr));
    EXPECT_FALSE(HJ::IFPtr<HJ::PlaylistIF>().IsEqualObject(other.get()));
    EXPECT_FALSE(destroyed);
}

TEST(Unknown, CountsReferencesAndTheLastReleaseDestroys)
{
    bool destroyed = false;
    auto* object = new TwoFaced(destroyed);
    HJ::UnknownIF* unknown = static_cast<HJ::PlaylistIF*>(object);
    // The count starts at 0 and AddRef returns the new value, so the first call gives 1.
    EXPECT_EQ(unknown->AddRef(), 1);
    EXPECT_EQ(unknown->AddRef(), 2);
    EXPECT_EQ(unknown->Release(), 1);
    EXPECT_FALSE(destroyed);
    // The object deletes itself in this call, and from here on neither pointer may be used. Only
    // the flag, which lives outside it, can still be read.
    EXPECT_EQ(unknown->Release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(Unknown, UnknownIdentifiersAndNullOutputsAreRefused)
{
    bool destroyed = false;
    HJ::IFPtr<HJ::PlaylistIF> p(new TwoFaced(destroyed));
    // A marker that is neither null nor a real address shows whether the query wrote to the
    // output. It is compared but never followed.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(p->QueryInterface(HJ::IID_MobChainInfoIF, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1)) << "a refused query leaves the output alone";
    EXPECT_EQ(p->QueryInterface(HJ::IID_UnknownIF, nullptr), E_POINTER);
}

// The count runs as follows: a makes it 1, b 2, c 3. Self-assignment leaves 3, and moving c into d
// passes the reference on without changing it. Clearing a gives 2, so the AddRef by hand returns
// 3, and the Release after it restores 2 for b and d.
TEST(IFPtr, CopiesAssignmentsAndMovesKeepTheCountRight)
{
    bool destroyed = false;
    auto* object = new TwoFaced(destroyed);
    {
        HJ::IFPtr<HJ::PlaylistIF> a(object);
        HJ::IFPtr<HJ::PlaylistIF> b(a);
        HJ::IFPtr<HJ::PlaylistIF> c;
        c = b;
        // An assignment that released the old pointer before adding to the new one could destroy
        // an object held only once. Here a and b also hold it, so the count checked further down
        // is what would reveal a mistake.
        c = c; // self-assignment keeps the object alive
        HJ::IFPtr<HJ::PlaylistIF> d(std::move(c));
        EXPECT_EQ(c.get(), nullptr);
        a = nullptr;
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(static_cast<HJ::UnknownIF*>(d.get())->AddRef(), 3); // b, d and this one
        static_cast<HJ::UnknownIF*>(d.get())->Release();
    }
    // Checked after the inner block, because b and d give up the last two references at its
    // closing brace.
    EXPECT_TRUE(destroyed);
}

TEST(Interfaces, IdentifiersAreDistinctExceptTheBufferPair)
{
    // A new interface identifier has to be added here to be covered. IID_ContainerBufferPlusIF is
    // left out because it equals IID_ContainerBufferIF and would make the count below fail.
    const GUID ids[] = {
        HJ::IID_UnknownIF,
        HJ::IID_ObjectIF,
        HJ::IID_ContainerIF,
        HJ::IID_ContainerBufferIF,
        HJ::IID_HelperIF,
        HJ::IID_ElementIF,
        HJ::IID_BinElementIF,
        HJ::IID_FileElementIF,
        HJ::IID_MobElementIF,
        HJ::IID_ProjectElementIF,
        HJ::IID_EnumElementsIF,
        HJ::IID_BinIF,
        HJ::IID_ViewSettingsIF,
        HJ::IID_MobIF,
        HJ::IID_CompositionMobIF,
        HJ::IID_MasterMobIF,
        HJ::IID_FileMobIF,
        HJ::IID_FileSourceMobIF,
        HJ::IID_CacheMobIF,
        HJ::IID_TapeMobIF,
        HJ::IID_FilmMobIF,
        HJ::IID_DIMobIF,
        HJ::IID_MobObjectIF,
        HJ::IID_SlotIF,
        HJ::IID_TimelineSlotIF,
        HJ::IID_EventSlotIF,
        HJ::IID_EnumSlotsIF,
        HJ::IID_ComponentIF,
        HJ::IID_TransitionIF,
        HJ::IID_SegmentIF,
        HJ::IID_SequenceIF,
        HJ::IID_SourceClipIF,
        HJ::IID_SourceRefIF,
        HJ::IID_FillerIF,
        HJ::IID_TimecodeIF,
        HJ::IID_EdgecodeIF,
        HJ::IID_PulldownIF,
        HJ::IID_SelectorIF,
        HJ::IID_EssenceGroupIF,
        HJ::IID_NestedScopeIF,
        HJ::IID_ScopeRefIF,
        HJ::IID_OperationGroupIF,
        HJ::IID_EnumComponentsIF,
        HJ::IID_EnumSegmentsIF,
        HJ::IID_ParameterIF,
        HJ::IID_EnumParametersIF,
        HJ::IID_ConstantValueIF,
        HJ::IID_VaryingValueIF,
        HJ::IID_ControlPointIF,
        HJ::IID_EnumControlPointsIF,
        HJ::IID_PropertyValueIF,
        HJ::IID_StreamTypeIF,
        HJ::IID_EssenceDescriptorIF,
        HJ::IID_FileDescriptorIF,
        HJ::IID_FileSourceDescriptorIF,
        HJ::IID_CacheDescriptorIF,
        HJ::IID_DIDescriptorIF,
        HJ::IID_DigitalImageDescriptorIF,
        HJ::IID_CDCIDescriptorIF,
        HJ::IID_VornYUVDescriptorIF,
        HJ::IID_RGBADescriptorIF,
        HJ::IID_S214RGBADescriptorIF,
        HJ::IID_VornRLEDescriptorIF,
        HJ::IID_MDFLDescriptorIF,
        HJ::IID_SoundDescriptorIF,
        HJ::IID_WaveDescriptorIF,
        HJ::IID_PCMDescriptorIF,
        HJ::IID_MPEG2SoundDescriptorIF,
        HJ::IID_MobChainInfoIF,
        HJ::IID_BaseMobChainIF,
        HJ::IID_MobChainChannelInfoIF,
        HJ::IID_MobChainChunkIF,
        HJ::IID_MobChainStreamInfoIF,
        HJ::IID_MobChainMediaAttributesIF,
        HJ::IID_MobChainAudioAttributesIF,
        HJ::IID_MobChainVideoAttributesIF,
        HJ::IID_MobChainSourceIF,
        HJ::IID_MobChainTapeSourceIF,
        HJ::IID_MobChainFilmSourceIF,
        HJ::IID_MobChainDISourceIF,
        HJ::IID_MobChainSourceListIF,
        HJ::IID_MobChainSourceSlotIF,
        HJ::IID_PlaylistIF,
        HJ::IID_ParserIF,
    };
    // A set drops duplicates, so two equal identifiers would make it smaller than the array.
    std::set<GUID> unique(std::begin(ids), std::end(ids));
    EXPECT_EQ(unique.size(), std::size(ids));
    EXPECT_EQ(HJ::IID_ContainerBufferPlusIF, HJ::IID_ContainerBufferIF);
    // Distinctness alone would not notice an identifier that had changed, so a few are also
    // compared with their full text.
    EXPECT_EQ(platform::GuidToString(HJ::IID_UnknownIF), L"{D7359704-8D8C-4CC6-83BB-1ECD3C1F5CD1}");
    EXPECT_EQ(platform::GuidToString(HJ::IID_ObjectIF), L"{78DD12C4-B1F0-11D5-8CF9-0090275AE3C7}");
    EXPECT_EQ(platform::GuidToString(HJ::IID_ParserIF), L"{BCA75E9F-6291-45AB-8451-FD9F9B9E1399}");
}

// Answers 0 to every callback it must define, so that the selector defaults show.
class SilentOutput : public HJ::ParserOutputIF {
// Defines one callback that takes a single pointer and answers S_OK. Callbacks with more
// parameters are written out by hand, and the macro is undefined at the end of the class so that
// it doesn't reach further.
#define TOVALINE_SILENT1(name, T)                                                                                      \
    HRESULT name(T*) override                                                                                          \
    {                                                                                                                  \
        return S_OK;                                                                                                   \
    }

public:
    HRESULT SetParser(HJ::ParserIF*) override
    {
        return S_OK;
    }
    TOVALINE_SILENT1(StartFileElement, HJ::FileElementIF)
    TOVALINE_SILENT1(EndFileElement, HJ::FileElementIF)
    TOVALINE_SILENT1(StartProjectElement, HJ::ProjectElementIF)
    TOVALINE_SILENT1(EndProjectElement, HJ::ProjectElementIF)
    TOVALINE_SILENT1(StartBinElement, HJ::BinElementIF)
    TOVALINE_SILENT1(EndBinElement, HJ::BinElementIF)
    TOVALINE_SILENT1(StartMobElement, HJ::MobElementIF)
    TOVALINE_SILENT1(EndMobElement, HJ::MobElementIF)
    TOVALINE_SILENT1(StartMasterMob, HJ::MasterMobIF)
    TOVALINE_SILENT1(EndMasterMob, HJ::MasterMobIF)
    TOVALINE_SILENT1(StartCompositionMob, HJ::CompositionMobIF)
    TOVALINE_SILENT1(EndCompositionMob, HJ::CompositionMobIF)
    HRESULT StartSlot(HJ::SlotIF*, ULONG) override
    {
        return S_OK;
    }
    TOVALINE_SILENT1(EndSlot, HJ::SlotIF)
    TOVALINE_SILENT1(StartSequence, HJ::SequenceIF)
    TOVALINE_SILENT1(EndSequence, HJ::SequenceIF)
    TOVALINE_SILENT1(StartSourceClip, HJ::SourceClipIF)
    TOVALINE_SILENT1(EndSourceClip, HJ::SourceClipIF)
    TOVALINE_SILENT1(StartTransition, HJ::TransitionIF)
    TOVALINE_SILENT1(EndTransition, HJ::TransitionIF)
    TOVALINE_SILENT1(StartFiller, HJ::FillerIF)
    TOVALINE_SILENT1(EndFiller, HJ::FillerIF)
    TOVALINE_SILENT1(StartOperationGroup, HJ::OperationGroupIF)
    TOVALINE_SILENT1(EndOperationGroup, HJ::OperationGroupIF)
    HRESULT StartOperationInput(ULONG, HJ::OperationGroupIF*) override
    {
        return S_OK;
    }
    HRESULT EndOperationInput(ULONG, HJ::OperationGroupIF*) override
    {
        return S_OK;
    }
    TOVALINE_SILENT1(StartScopeRef, HJ::ScopeRefIF)
    TOVALINE_SILENT1(EndScopeRef, HJ::ScopeRefIF)
    TOVALINE_SILENT1(StartNestedScope, HJ::NestedScopeIF)
    TOVALINE_SILENT1(EndNestedScope, HJ::NestedScopeIF)
    HRESULT StartEssenceChoice(HJ::EssenceGroupIF*, ULONG, HJ::SegmentIF*) override
    {
        return S_OK;
    }
    HRESULT EndEssenceChoice(HJ::EssenceGroupIF*, ULONG, HJ::SegmentIF*) override
    {
        return S_OK;
    }
    TOVALINE_SILENT1(StartComponent, HJ::ComponentIF)
    TOVALINE_SILENT1(EndComponent, HJ::ComponentIF)
#undef TOVALINE_SILENT1
};

TEST(ParserOutput, SelectorsAreSkippedUnlessOverridden)
{
    SilentOutput out;
    // The calls go through the base interface, as a parser would make them. Null arguments will
    // do, since only the default answers are of interest.
    HJ::ParserOutputIF& base = out;
    // S_FALSE counts as success for SUCCEEDED, so a caller has to compare with S_OK to notice the
    // skip. The other selector defaults answer plain S_OK.
    EXPECT_EQ(base.StartSelector(nullptr), S_FALSE);
    EXPECT_EQ(base.EndSelector(nullptr), S_OK);
    EXPECT_EQ(base.StartSelectedSegment(nullptr, nullptr), S_OK);
    EXPECT_EQ(base.EndSelectedSegment(nullptr, nullptr), S_OK);
    EXPECT_EQ(base.StartAlternateSegments(nullptr), S_OK);
    EXPECT_EQ(base.EndAlternateSegments(nullptr), S_OK);
}

// Makes a message that depends on the code, so a test can see when the text was fetched and for
// which code. The constructors are those of ErrorIF.
class TextedError : public HJ::ErrorIF {
public:
    using ErrorIF::ErrorIF;

protected:
    void FetchMessageText() override { m_message = L"code " + std::to_wstring(m_code); }
};

TEST(ErrorIF, CodeAndMessage)
{
    // An error converts to true when its code is not 0, and the default code is 1, so an ErrorIF
    // made without arguments already counts as an error.
    EXPECT_TRUE(static_cast<bool>(HJ::ErrorIF()));
    EXPECT_EQ(HJ::ErrorIF().GetCode(), 1);
    EXPECT_FALSE(static_cast<bool>(HJ::ErrorIF(0)));
    EXPECT_TRUE(HJ::ErrorIF().GetMsgText().empty());

    // The code is set afterwards on purpose: while the base constructor runs, a virtual call would
    // not yet reach the override in TextedError.
    TextedError e(0);
    e.SetCode(21);
    EXPECT_EQ(e.GetCode(), 21);
    EXPECT_EQ(e.GetMsgText(), L"code 21") << "SetCode asks for the message of the new code";
    // The copy is a plain ErrorIF without the override, and the base alone gives an empty text, as
    // checked above. The message can therefore only have come along with the copy, not been
    // fetched again.
    HJ::ErrorIF copy(e);
    EXPECT_EQ(copy.GetCode(), 21);
    EXPECT_EQ(copy.GetMsgText(), L"code 21");
    HJ::ErrorIF assigned;
    assigned = e;
    EXPECT_EQ(assigned.GetMsgText(), L"code 21");
}

} // namespace
