/*
 * Checks how the quality managers name, keep and save video and audio descriptors. An identifier
 * is computed from a descriptor's content, so tests can work it out with IdOf and look up a
 * quality without having stored it themselves. Most tests store descriptors in one manager, turn
 * it into bytes with Saved, feed those to a second manager through LoadBytes and compare what
 * comes back. Chunks written by hand check the layout apart from the manager's own writer, and the
 * last test repeats the round trip with files on disk.
 */
#include "blob_bytes.h"

#include <vusk/quality_managers.h>

#include <tovaline_testing/partial_names.h>
#include <tovaline_testing/temp_folder.h>

#include <corbel/alias_correlator.h>
#include <corbel/generic_objects.h>
#include <platform/persist_stream.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include <unistd.h>

namespace vusk_qm_test {

// Tag in the first four bytes of a saved store. The version follows in the next four.
constexpr uint32_t kQual = 0x5155414C;
// Accepted when loading but not written: saving turns such records into k0102.
constexpr uint32_t k0101 = 0x30313031;
constexpr uint32_t k0102 = 0x30313032;

// {2A2B2C2D-1111-2222-3333-445566778899}
constexpr GUID kFormat = {0x2A2B2C2D, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}};

// Tests vary single arguments, so a difference between two identifiers can be put down to one
// field.
tagVUSKQualityDescriptor Video(double height = 1080, double ratio = 2.0, uint32_t flags = 3)
{
    tagVUSKQualityDescriptor q{};
    q.type = KQ_MT_IMAGE;
    // The version must be the current one: loading returns k0102, and the round trip tests compare
    // whole descriptors byte for byte.
    q.u.video = {k0102, 25.0, 1.7777777777777777, height, 1920, 1080, 7, ratio, 2, kFormat, flags};
    return q;
}

tagVUSKQualityDescriptor Audio(double rate = 48000, uint32_t bits = 24)
{
    // Cleared first because whole descriptors are compared with memcmp, which also covers the
    // bytes that audio doesn't use.
    tagVUSKQualityDescriptor q{};
    q.type = KQ_MT_AUDIO;
    q.u.audio = {1, rate, bits, 3, 8};
    return q;
}

// Each call makes a separate manager with a store of its own, which is what lets a second one
// stand for a later reload.
platform::ComPtr<IVUSKQualityManager> Manager(KQMediaType type)
{
    platform::ComPtr<IVUSKQualityManager> manager;
    EXPECT_EQ(VUSKCreateQualityManager(type, nullptr, IID_IVUSKQualityManager, manager.put_void()), S_OK);
    return manager;
}

// The temporary result lives to the end of the full expression, so a call can be chained onto it
// directly.
platform::ComPtr<IPersistStream> Persist(IVUSKQualityManager* manager)
{
    platform::ComPtr<IPersistStream> persist;
    EXPECT_EQ(manager->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    return persist;
}

std::vector<BYTE> Saved(IVUSKQualityManager* manager)
{
    platform::ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    // TRUE asks the manager to clear its dirty state, so taking the bytes also changes what
    // IsDirty answers.
    EXPECT_EQ(Persist(manager)->Save(stream.get(), TRUE), S_OK);
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    // Saving leaves the position at the end, where a read would return nothing.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}

HRESULT LoadBytes(IVUSKQualityManager* manager, const std::vector<BYTE>& bytes)
{
    platform::ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put()), S_OK);
    // The result is returned unchecked because some callers expect the load to fail.
    return Persist(manager)->Load(stream.get());
}

// Writes the fields in stream order: 4 + 3 * 8 + 3 * 4 + 8 + 4 + 16 + 4 = 72 bytes, the record
// size the tests count with.
void PutVideoRecord(BlobBytes& b, const tagVUSKVideoQualityDescriptor& v)
{
    b.U32(v.version);
    b.F64(v.worldwidth);
    b.F64(v.worldheight);
    b.F64(v.samplerate);
    b.U32(v.capturedwidth);
    b.U32(v.capturedheight);
    b.U32(v.compressiontype);
    b.F64(v.compressionamount);
    b.U32(v.fielddominance);
    b.Guid(v.imageformat);
    b.U32(v.flags);
}

GUID IdOf(const tagVUSKQualityDescriptor& q)
{
    GUID id{};
    EXPECT_EQ(VUSKQualityIdOf(q, &id), S_OK);
    return id;
}

// Identifiers are what media tables on every machine name qualities by: they
// are pinned (first 16 bytes of the SHA-1 of the digest bytes, worked out apart).
TEST(QualityIdentifiers, KnownDescriptorsHaveTheirPinnedIdentifiers)
{
    const GUID video = IdOf(Video());
    const GUID audio = IdOf(Audio());
    const GUID kVideo = {0xD5A0B2F3, 0xA5AC, 0xB22B, {0x00, 0xB1, 0x97, 0x2E, 0xEE, 0x79, 0x22, 0x41}};
    const GUID kAudio = {0x06520F28, 0x8685, 0x8A1D, {0xA8, 0x03, 0x73, 0x2D, 0x5F, 0xC3, 0xF6, 0xB1}};
    // Other tests only compare identifiers with each other, so a change to the digest that affects
    // them all alike would show up here alone.
    EXPECT_EQ(video, kVideo);
    EXPECT_EQ(audio, kAudio);
}

TEST(QualityIdentifiers, RoundedFieldsAndFullFlagsNameTheSameQuality)
{
    // The ratio counts to two decimals: 2.004 becomes 2.00, while 2.01 below remains a quality of
    // its own. The height is rounded to a whole number, so 1079.6 becomes 1080.
    EXPECT_EQ(IdOf(Video(1080, 2.004)), IdOf(Video(1080, 2.0)));
    EXPECT_EQ(IdOf(Video(1079.6)), IdOf(Video(1080)));
    // Flags of 0 and 15 mean the same here, but a partial set such as 3 stays distinct.
    EXPECT_EQ(IdOf(Video(1080, 2.0, 15)), IdOf(Video(1080, 2.0, 0)));
    EXPECT_NE(IdOf(Video(1080, 2.0, 3)), IdOf(Video(1080, 2.0, 0)));
    EXPECT_NE(IdOf(Video(1080, 2.01)), IdOf(Video(1080, 2.0)));
    EXPECT_NE(IdOf(Audio(48000)), IdOf(Audio(44100)));
    // The video version is no part of the identity; the audio one is.
    tagVUSKQualityDescriptor other = Video();
    other.u.video.version = k0101;
    EXPECT_EQ(IdOf(other), IdOf(Video()));
    tagVUSKQualityDescriptor audio = Audio();
    audio.u.audio.version = 2;
    EXPECT_NE(IdOf(audio), IdOf(Audio()));
    GUID id{};
    // The zero type is neither image nor audio, so there is nothing to compute an identifier from.
    tagVUSKQualityDescriptor none{};
    EXPECT_EQ(VUSKQualityIdOf(none, &id), E_INVALIDARG);
}

TEST(QualityManagers, StoreAndLookUpByType)
{
    auto video = Manager(KQ_MT_IMAGE);
    auto audio = Manager(KQ_MT_AUDIO);
    GUID qid{};
    const tagVUSKQualityDescriptor stored = Video(1080, 2.004);
    ASSERT_EQ(video->StoreQualityDescriptor(&stored, &qid), S_OK);
    EXPECT_EQ(qid, IdOf(Video()));
    tagVUSKQualityDescriptor out{};
    ASSERT_EQ(video->GetQualityDescriptor(KQ_MT_IMAGE, qid, &out), S_OK);
    EXPECT_EQ(out.type, KQ_MT_IMAGE);
    // Rounding applies to the stored descriptor too, not just to its identifier: 2.004 went in.
    EXPECT_EQ(out.u.video.compressionamount, 2.0);
    EXPECT_EQ(out.u.video.capturedwidth, 1920u);

    // Another media type: refused, the output untouched.
    const tagVUSKQualityDescriptor sound = Audio();
    // Filled with a recognisable value, so that any write by the refused call would show.
    GUID untouched = {1, 2, 3, {4}};
    EXPECT_EQ(video->StoreQualityDescriptor(&sound, &untouched), VUSK_E_QUALITY_WRONG_TYPE);
    EXPECT_EQ(untouched, (GUID{1, 2, 3, {4}}));
    out.u.video.capturedheight = 77;
    // The audio manager doesn't hold this identifier either, so the answer shows that the type is
    // checked first.
    EXPECT_EQ(audio->GetQualityDescriptor(KQ_MT_IMAGE, qid, &out), VUSK_E_QUALITY_WRONG_TYPE);
    EXPECT_EQ(out.u.video.capturedheight, 77u);
    // An identifier it does not hold: the output zeroed.
    EXPECT_EQ(audio->GetQualityDescriptor(KQ_MT_AUDIO, qid, &out), VUSK_E_QUALITY_UNKNOWN);
    const tagVUSKQualityDescriptor zero{};
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);

    EXPECT_EQ(video->AreCompatible(qid, qid), E_NOTIMPL);
    EXPECT_EQ(video->IsBetterThan(qid, qid), E_NOTIMPL);
}

TEST(QualityManagers, IdentityDirtyStateAndSize)
{
    auto audio = Manager(KQ_MT_AUDIO);
    auto video = Manager(KQ_MT_IMAGE);
    CLSID id{};
    ASSERT_EQ(Persist(audio.get())->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_VUSKAudioQualityManager);
    ASSERT_EQ(Persist(video.get())->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_VUSKVideoQualityManager);
    EXPECT_EQ(Persist(audio.get())->IsDirty(), S_OK); // dirty from construction
    // Called for its side effect: saving clears the dirty state.
    Saved(audio.get());
    EXPECT_EQ(Persist(audio.get())->IsDirty(), S_FALSE);
    GUID qid{};
    const tagVUSKQualityDescriptor q = Audio();
    audio->StoreQualityDescriptor(&q, &qid);
    EXPECT_EQ(Persist(audio.get())->IsDirty(), S_OK);
    ULARGE_INTEGER size{};
    ASSERT_EQ(Persist(audio.get())->GetSizeMax(&size), S_OK);
    // An upper bound, not the exact size: 104 bytes here, while one audio quality is saved in 12 +
    // 4 + 24 = 40.
    EXPECT_EQ(size.QuadPart, 88u + 16u);
    EXPECT_EQ(Persist(audio.get())->GetSizeMax(nullptr), E_POINTER);
    platform::ComPtr<IKQGeneric> generic;
    ASSERT_EQ(audio->QueryInterface(IID_IKQGeneric, generic.put_void()), S_OK);
    EXPECT_EQ(generic->Init(), S_OK);
    EXPECT_EQ(generic->Term(), S_OK);
    // Inside an aggregate only the inner IUnknown is handed out.
    platform::ComPtr<IUnknown> aggregated;
    EXPECT_EQ(VUSKCreateQualityManager(KQ_MT_AUDIO, audio.get(), IID_IVUSKQualityManager, aggregated.put_void()),
              CLASS_E_NOAGGREGATION);
    // Type 3 has no manager, and is refused before any object is handed out.
    EXPECT_EQ(VUSKCreateQualityManager(static_cast<KQMediaType>(3), nullptr, IID_IUnknown, aggregated.put_void()),
              E_INVALIDARG);
}

TEST(QualityManagers, StoresSurviveTheirStreamInEitherOrder)
{
    auto video = Manager(KQ_MT_IMAGE);
    GUID a{}, b{}, c{};
    // The three differ in height and so in identifier. The last has flags of 0, which don't come
    // back unchanged and are checked apart.
    const tagVUSKQualityDescriptor qa = Video(1080), qb = Video(720, 3.5), qc = Video(486, 1.0, 0);
    video->StoreQualityDescriptor(&qa, &a);
    video->StoreQualityDescriptor(&qb, &b);
    video->StoreQualityDescriptor(&qc, &c);
    const std::vector<BYTE> bytes = Saved(video.get());
    // A chunk header of 12 bytes, a count of 4 and three records of 72 make 232.
    ASSERT_EQ(bytes.size(), 12u + 4u + 3u * 72u);
    uint32_t head[2];
    std::memcpy(head, bytes.data(), 8);
    EXPECT_EQ(head[0], kQual);
    EXPECT_EQ(head[1], k0102);

    // A hand-written file holding the records the other way round.
    BlobBytes body;
    body.U32(3);
    for (const tagVUSKQualityDescriptor* q : {&qc, &qb, &qa})
        PutVideoRecord(body, q->u.video);
    // The saved bytes and the hand-written chunk must load to the same store, so the order of the
    // records carries no meaning.
    for (const std::vector<BYTE>& file : {bytes, body.Chunk(kQual, k0102)}) {
        auto loaded = Manager(KQ_MT_IMAGE);
        ASSERT_EQ(LoadBytes(loaded.get(), file), S_OK);
        for (const auto& [qid, q] : {std::pair{a, qa}, std::pair{b, qb}}) {
            tagVUSKQualityDescriptor out{};
            ASSERT_EQ(loaded->GetQualityDescriptor(KQ_MT_IMAGE, qid, &out), S_OK);
            EXPECT_EQ(std::memcmp(&out, &q, sizeof out), 0);
        }
        // Flags 0 are read back as 15.
        tagVUSKQualityDescriptor out{};
        // The lookup still works with the identifier from before saving, because flags 0 and 15
        // share one.
        ASSERT_EQ(loaded->GetQualityDescriptor(KQ_MT_IMAGE, c, &out), S_OK);
        EXPECT_EQ(out.u.video.flags, 15u);
    }

    auto audio = Manager(KQ_MT_AUDIO);
    GUID s{};
    const tagVUSKQualityDescriptor qs = Audio(44100, 16);
    audio->StoreQualityDescriptor(&qs, &s);
    auto reloaded = Manager(KQ_MT_AUDIO);
    const std::vector<BYTE> audioBytes = Saved(audio.get());
    EXPECT_EQ(audioBytes.size(), 12u + 4u + 24u);
    ASSERT_EQ(LoadBytes(reloaded.get(), audioBytes), S_OK);
    tagVUSKQualityDescriptor out{};
    ASSERT_EQ(reloaded->GetQualityDescriptor(KQ_MT_AUDIO, s, &out), S_OK);
    EXPECT_EQ(std::memcmp(&out, &qs, sizeof out), 0);
}

// A "0101" record carries 16 bytes more; it is kept and written as "0102".
TEST(QualityManagers, OlderVideoRecordsAreReadWithTheirExtraGuidAndWrittenAsCurrent)
{
    tagVUSKQualityDescriptor older = Video(576, 2.0, 1);
    older.u.video.version = k0101;
    BlobBytes body;
    body.U32(2);
    PutVideoRecord(body, older.u.video);
    // These 16 bytes belong to the first record alone, making it 72 + 16 = 88 bytes long.
    body.Guid(kFormat);
    // A current record inside a chunk marked k0101. It has no extra GUID, so the reader must go by
    // each record's own version; going by the chunk's would run past the end here.
    PutVideoRecord(body, Video(720).u.video);
    auto video = Manager(KQ_MT_IMAGE);
    ASSERT_EQ(LoadBytes(video.get(), body.Chunk(kQual, k0101)), S_OK);
    tagVUSKQualityDescriptor out{};
    // IdOf can take the older descriptor as it is, since the video version isn't part of the
    // identifier.
    ASSERT_EQ(video->GetQualityDescriptor(KQ_MT_IMAGE, IdOf(older), &out), S_OK);
    EXPECT_EQ(out.u.video.version, k0102);
    EXPECT_EQ(video->GetQualityDescriptor(KQ_MT_IMAGE, IdOf(Video(720)), &out), S_OK);

    // Stored directly with "0101", still written as a 72-byte "0102" record.
    GUID qid{};
    auto direct = Manager(KQ_MT_IMAGE);
    direct->StoreQualityDescriptor(&older, &qid);
    const std::vector<BYTE> bytes = Saved(direct.get());
    ASSERT_EQ(bytes.size(), 12u + 4u + 72u);
    uint32_t version = 0;
    // Offset 16 is past the 12 byte header and the 4 byte count, where the first record starts
    // with its version.
    std::memcpy(&version, bytes.data() + 16, 4);
    EXPECT_EQ(version, k0102);
    auto again = Manager(KQ_MT_IMAGE);
    ASSERT_EQ(LoadBytes(again.get(), bytes), S_OK);
    EXPECT_EQ(again->GetQualityDescriptor(KQ_MT_IMAGE, qid, &out), S_OK);
}

// Whatever is wrong with a stream, the store keeps what it held.
TEST(QualityManagers, BadStreamsAreRefusedAndLeaveTheStoreAsItWas)
{
    // One valid record. The truncated and wrongly tagged cases are made from it, so each has a
    // single thing wrong.
    BlobBytes good;
    good.U32(1);
    PutVideoRecord(good, Video(720).u.video);
    const std::vector<BYTE> whole = good.Chunk(kQual, k0102);

    BlobBytes negative;
    // Reads as -1 when the count is taken as signed.
    negative.U32(0xFFFFFFFFu);
    BlobBytes overCounted;
    // Announces two records but holds one, so the data runs out in the second.
    overCounted.U32(2);
    PutVideoRecord(overCounted, Video(720).u.video);
    BlobBytes huge;
    // The largest positive 32 bit count. Multiplied by 72 bytes it no longer fits in 32 bits, and
    // one record is all that follows.
    huge.U32(0x7FFFFFFF);
    PutVideoRecord(huge, Video(720).u.video);
    // The chunk claims more than the stream holds.
    std::vector<BYTE> truncated(whole.begin(), whole.end() - 5);
    std::vector<BYTE> garbage(40, 0xA5);
    std::vector<BYTE> otherChunk = good.Chunk(0x12345678, k0102);
    const std::vector<BYTE> cases[] = {negative.Chunk(kQual, k0102),
                                       overCounted.Chunk(kQual, k0102),
                                       huge.Chunk(kQual, k0102),
                                       truncated,
                                       garbage,
                                       otherChunk,
                                       {}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Names the index of the failing case in the output.
        SCOPED_TRACE(i);
        auto video = Manager(KQ_MT_IMAGE);
        GUID kept{};
        const tagVUSKQualityDescriptor q = Video();
        video->StoreQualityDescriptor(&q, &kept);
        const std::vector<BYTE> before = Saved(video.get());
        EXPECT_TRUE(FAILED(LoadBytes(video.get(), cases[i])));
        // Comparing the saved bytes covers the whole store, not just the quality put in above.
        EXPECT_EQ(Saved(video.get()), before);
        tagVUSKQualityDescriptor out{};
        // Video(720) is the record that several of the streams carry, so this shows that no part
        // of a refused stream was taken over.
        EXPECT_EQ(video->GetQualityDescriptor(KQ_MT_IMAGE, IdOf(Video(720)), &out), VUSK_E_QUALITY_UNKNOWN);
    }
}

TEST(QualityManagers, FilesAreNamedInTheSystemFolderAndReplacedWhole)
{
    wchar_t name[260] = {};
    ASSERT_EQ(VUSKGetQualityManagerFileName(KQ_MT_AUDIO, name, 260), S_OK);
    EXPECT_TRUE(std::wstring(name).ends_with(L"/audio.vusk.qm"));
    ASSERT_EQ(VUSKGetQualityManagerFileName(KQ_MT_IMAGE, name, 260), S_OK);
    EXPECT_TRUE(std::wstring(name).ends_with(L"/video.vusk.qm"));
    EXPECT_EQ(VUSKGetQualityManagerFileName(static_cast<KQMediaType>(3), name, 260), E_INVALIDARG);

    const std::filesystem::path folder = tovaline_test::MakeTempFolder("vusk_qm");
    const std::wstring path = platform::FromUtf8((folder / "video.vusk.qm").string());
    auto video = Manager(KQ_MT_IMAGE);
    GUID qid{};
    const tagVUSKQualityDescriptor q = Video();
    video->StoreQualityDescriptor(&q, &qid);
    auto reloaded = Manager(KQ_MT_IMAGE);
    // A missing file has an error code of its own, so callers can tell it from a damaged one.
    EXPECT_EQ(VUSKLoadQualityManagerFile(Persist(reloaded.get()).get(), path.c_str()), STG_E_FILENOTFOUND);
    ASSERT_EQ(VUSKSaveQualityManagerFile(Persist(video.get()).get(), path.c_str()), S_OK);
    EXPECT_EQ(Persist(video.get())->IsDirty(), S_FALSE);
    // Only the final file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    ASSERT_EQ(VUSKLoadQualityManagerFile(Persist(reloaded.get()).get(), path.c_str()), S_OK);
    tagVUSKQualityDescriptor out{};
    EXPECT_EQ(reloaded->GetQualityDescriptor(KQ_MT_IMAGE, qid, &out), S_OK);

    // A damaged file: an error, nothing lost.
    {
        std::ofstream damaged(folder / "video.vusk.qm", std::ios::binary | std::ios::trunc);
        damaged << "QUAL but not a chunk";
    }
    EXPECT_TRUE(FAILED(VUSKLoadQualityManagerFile(Persist(reloaded.get()).get(), path.c_str())));
    // The quality loaded before the damage is still there.
    EXPECT_EQ(reloaded->GetQualityDescriptor(KQ_MT_IMAGE, qid, &out), S_OK);

    // A link another user put under the partial name is never written through.
    const std::filesystem::path theirs = folder / "theirs.bin";
    std::ofstream(theirs) << "their own";
    // Takes the place of the partial file that saving uses, so that a save which followed the link
    // would overwrite theirs.bin.
    std::filesystem::create_symlink(theirs,
                                    folder / tovaline_test::PartialName("video.vusk.qm"));
    ASSERT_EQ(VUSKSaveQualityManagerFile(Persist(video.get()).get(), path.c_str()), S_OK);
    std::ifstream kept(theirs);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "their own");
    // symlink_status doesn't follow links, so this also fails if the link itself had been moved to
    // the final name.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / "video.vusk.qm")));
    // The final file and theirs.bin; the link is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
    // The save replaced the damaged contents as a whole, so the file loads again.
    ASSERT_EQ(VUSKLoadQualityManagerFile(Persist(reloaded.get()).get(), path.c_str()), S_OK);
    std::filesystem::remove_all(folder);
}

} // namespace vusk_qm_test
