/*
 * Tests a property container through a subclass that supplies a name and logs the values handed to
 * it while loading. Streams in the older layouts are assembled field by field with a stream
 * helper, rewound and loaded, after which the log, trim mode and persist state are checked. Other
 * tests query the container for its interfaces and use them directly. Containers are created with
 * new and given up through Release.
 */
#include <pendra/ole_property_container.h>

#include <pendra/kq_var.h>

#include <platform/storage.h>

#include <gtest/gtest.h>

#include <vector>

using platform::ComPtr;

namespace {

// A container that names itself and records what an old stream hands it.
class RecordingContainer : public COlePropertyContainer {
public:
    HRESULT GetUserNameW(wchar_t** name) override
    {
        // The returned string is allocated with CoTaskMemAlloc, so the receiver has to free it
        // with CoTaskMemFree. Both the allocation and the copy include the terminator.
        static const wchar_t text[] = L"ABCDEFGHIJ";
        *name = static_cast<wchar_t*>(CoTaskMemAlloc(sizeof(text)));
        std::wmemcpy(*name, text, std::size(text));
        return S_OK;
    }
    HRESULT LoadedValue(DISPID dispid, IUnknown* curve) override
    {
        // Records only whether a curve came along, so no reference to it is kept. The S_FALSE
        // returned here does not make a load fail.
        m_curves.push_back({dispid, curve != nullptr});
        return S_FALSE;
    }
    HRESULT LoadedValue(DISPID dispid, const VARIANT& value) override
    {
        // A value that is not a double is logged as -1, which cannot be mistaken for the 2.5 the
        // streams contain.
        m_values.push_back({dispid, value.vt == VT_R8 ? value.dblVal : -1});
        return S_FALSE;
    }
    std::vector<std::pair<DISPID, bool>> m_curves;
    std::vector<std::pair<DISPID, double>> m_values;
};

ComPtr<IStream> OleStream()
{
    ComPtr<IStream> stream;
    platform::CreateMemoryStream(nullptr, 0, stream.put());
    return stream;
}

// Writing leaves the position at the end, so a load without this step would find nothing to read.
void Rewind(IStream* stream)
{
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// An "OCEX" stream of `version` with one record list: a plain double under
// DISPID 40, then an animated record whose variable chunk has the id `chunk`.
ComPtr<IStream> OldStream(ULONG version, ULONG chunk, BOOL trim)
{
    // Chunks nest, so the record list is closed first, then an empty end chunk is written, and the
    // outer chunk is closed last. The version decides which fields exist, and writing one too many
    // would shift all that follows.
    ComPtr<IStream> stream = OleStream();
    KQStreamHelper helper(stream.get());
    helper.ChunkWriteOpen(KQCHUNK_OCEX, version);
    helper.PutDouble(1.0);
    helper.PutDouble(9.0);
    if (version >= KQVERSION_0102)
        helper.PutBool(trim);
    helper.ChunkWriteOpen(KQCHUNK_DMAP, KQVERSION_0100);
    helper.PutInt32(40);
    // From this version on, a flag after the id tells the two record forms apart: FALSE precedes a
    // plain variant, TRUE a variable's own chunk.
    if (version >= KQVERSION_0101)
        helper.PutBool(FALSE);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = 2.5;
    helper.PutVariant(&value);
    if (version >= KQVERSION_0101) {
        helper.PutInt32(41);
        helper.PutBool(TRUE);
        // The known kind is written by a real variable. Any other id gets a well-formed chunk with
        // the same double, so only the id can be the cause of a refusal.
        if (chunk == KQVARTYPE_Double.Data1) {
            CKqDoubleVar variable(4.0);
            variable.Save(stream.get(), FALSE);
        } else {
            helper.ChunkWriteOpen(chunk, KQVERSION_0100);
            helper.PutDouble(4.0);
            helper.ChunkWriteClose();
        }
    }
    // An id of -1 ends the record list.
    helper.PutInt32(-1);
    helper.ChunkWriteClose();
    helper.ChunkWriteOpen(KQCHUNK_EOF, KQVERSION_0100);
    helper.ChunkWriteClose();
    helper.ChunkWriteClose();
    EXPECT_EQ(helper.GetStatus(), S_OK);
    Rewind(stream.get());
    return stream;
}

} // namespace

TEST(OlePropertyContainer, NamesAndFaces)
{
    auto* container = new RecordingContainer;
    wchar_t buffer[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(container->GetShortName(buffer, 4), S_OK);
    // The ten-letter name is cut to three letters, because the fourth place in the buffer is
    // needed for the terminator.
    EXPECT_STREQ(buffer, L"ABC");

    ComPtr<IUnknown> face;
    EXPECT_TRUE(FAILED(container->QueryInterface(IID_IKQTimeTranslate, face.put_void())));
    EXPECT_EQ(container->QueryInterface(IID_IKQChild, face.put_void()), S_OK);
    EXPECT_EQ(container->GetInterface(IID_IKQTimeTranslate), nullptr);
    EXPECT_NE(container->GetInterface(IID_IKQLock), nullptr);

    ComPtr<IKQTimeWindow> window;
    ASSERT_EQ(container->QueryInterface(IID_IKqEffectTimeWindow, window.put_void()), S_OK);
    EXPECT_EQ(window->SetTrimMode(static_cast<tagKQTRIMMODE>(3)), E_UNEXPECTED);
    EXPECT_EQ(window->SetTrimMode(KQTRIMMODE_NOTRIM), S_OK);
    tagKQTRIMMODE mode = KQTRIMMODE_TRIM;
    EXPECT_EQ(window->GetTrimMode(&mode), S_OK);
    EXPECT_EQ(mode, KQTRIMMODE_NOTRIM);
    EXPECT_EQ(window->GetTrimMode(nullptr), E_POINTER);

    ComPtr<IKQEditBrace> braces;
    ASSERT_EQ(container->QueryInterface(IID_IKQEditBrace, braces.put_void()), S_OK);
    EXPECT_EQ(braces->OpenBrace(1), S_OK);
    ULONG count = 0;
    EXPECT_EQ(braces->GetNumBraces(&count), S_OK);
    EXPECT_EQ(braces->GetBraceModes(), 1u);
    braces->CloseBrace();
    EXPECT_EQ(braces->GetNumBraces(&count), S_FALSE);
    // The interface pointers hold references of their own and are dropped here, so the Release
    // below gives up the test's last one.
    window = nullptr;
    braces = nullptr;
    face = nullptr;
    container->Release();
}

TEST(OlePropertyContainer, PresetLoadLeavesThePresetStateAndDirties)
{
    auto* container = new RecordingContainer;
    ComPtr<IStream> stream = OldStream(KQVERSION_0102, KQVARTYPE_Double.Data1, TRUE);
    ASSERT_EQ(container->LoadPreset(stream.get(), 0x10), S_OK);
    EXPECT_EQ(container->GetCurrentPersistState(), 0x11u);
    // Asking is not free of side effects: the state reads 0x11 before this query and 1 after it,
    // so the order of these checks matters.
    EXPECT_EQ(container->IsPresetDirty(), S_OK);
    EXPECT_EQ(container->GetCurrentPersistState(), 1u);
    // A state save starts from state 0, whatever it then writes.
    ComPtr<IStream> plain = OleStream();
    container->Save(plain.get(), TRUE);
    EXPECT_EQ(container->GetCurrentPersistState(), 0u);
    container->Release();
}

TEST(OlePropertyContainer, OldStreamsReachLoadedValue)
{
    for (ULONG version : {KQVERSION_0100, KQVERSION_0101, KQVERSION_0102}) {
        SCOPED_TRACE(version);
        auto* container = new RecordingContainer;
        ComPtr<IStream> stream = OldStream(version, KQVARTYPE_Double.Data1, FALSE);
        ASSERT_EQ(container->Load(stream.get()), S_OK);
        ASSERT_EQ(container->m_values.size(), 1u);
        EXPECT_EQ(container->m_values[0], std::make_pair(DISPID{40}, 2.5));
        // The old record's variable is static, so no curve comes with it.
        EXPECT_EQ(container->m_curves.size(), version >= KQVERSION_0101 ? 1u : 0u);
        tagKQTRIMMODE mode = KQTRIMMODE_TRIM;
        container->OnGetTrimMode(&mode);
        // The trim flag is stored only from version 0102 on, where FALSE becomes NOTRIM. Older
        // streams leave the mode at TRIM.
        EXPECT_EQ(mode, version >= KQVERSION_0102 ? KQTRIMMODE_NOTRIM : KQTRIMMODE_TRIM);
        double start = -1;
        container->OnGetStartTime(&start);
        EXPECT_EQ(start, 0.0); // the old span is not taken
        container->Release();
    }
}

TEST(OlePropertyContainer, AnOldRecordOfAnUnknownVariableKindStopsTheLoad)
{
    auto* container = new RecordingContainer;
    ComPtr<IStream> stream = OldStream(KQVERSION_0101, 0x554E3459, TRUE);
    // The outer chunk and the first record are valid, so the failure comes from the second
    // record's chunk id and has to reach the caller of Load.
    EXPECT_EQ(container->Load(stream.get()), STG_E_INVALIDHEADER);
    container->Release();
}
