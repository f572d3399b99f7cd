// Complex commands: the objects' rules, and the maps kept in a real compound
// file and read back by the server and by the manager at start.
#include "content_test_support.h"

#include "services/complex_commands.h"

#include <corbel/file_operations.h>
#include <corbel/os_access_helper.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <platform/text.h>

#include <fstream>
#include <iterator>
#include <vector>

using platform::ComPtr;

namespace {

// The ids differ in their first three fields and share the last eight bytes, so a comparison of
// the tail alone would take them all for one id. None equals GUID_NULL, which SetIds and CreateMap
// refuse.
const GUID kMapA{0x11111111, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kMapB{0x22222222, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kCmd1{0x33333333, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kCmd2{0x44444444, 4, 4, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kStepMap{0x55555555, 5, 5, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kStep1{0x66666666, 6, 6, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kStep2{0x77777777, 7, 7, {1, 2, 3, 4, 5, 6, 7, 8}};

// Uses EXPECT rather than ASSERT because a fatal assertion can only stand in a function that
// returns void. A failure here is recorded and the caller carries on with whatever pointer came
// back.
ComPtr<IKQComplexCmd> NewCommand()
{
    ComPtr<IKQComplexCmd> command;
    EXPECT_EQ(dovrik::CreateComplexCmd(command.put()), S_OK);
    return command;
}

ComPtr<IKQComplexCmdServer> NewServer()
{
    ComPtr<IKQComplexCmdServer> server;
    EXPECT_EQ(dovrik::CreateComplexCmdServer(server.put()), S_OK);
    return server;
}

// Two maps; the first holds a command with two steps, two texts and flags.
void Fill(IKQComplexCmdServer* server)
{
    // An ASSERT that fails in this helper ends the helper only, not the test that called it, so
    // later checks in that test may fail as a consequence.
    ComPtr<IKQComplexCmdMap> a;
    ComPtr<IKQComplexCmdMap> b;
    ASSERT_EQ(server->CreateMap(&kMapA, a.put()), S_OK);
    ASSERT_EQ(server->CreateMap(&kMapB, b.put()), S_OK);
    ComPtr<IKQComplexCmd> command;
    ASSERT_EQ(a->AddCommand(&kCmd1, command.put()), S_OK);
    // The order of the two calls matters: ExpectFilled looks for kStep1 at index 0 and kStep2 at
    // index 1.
    command->AddStep(&kStepMap, &kStep1);
    command->AddStep(&kStepMap, &kStep2);
    command->SetText(0, L"Render all");
    // Slot 6 is the highest that SetText accepts. U+00E9 fits in one byte and U+4E2D does not, so
    // a save that narrowed the text to eight bits would lose the second character.
    command->SetText(6, L"Renders and exports \u00e9\u4e2d");
    command->SetFlags(0, 0x105);
    ComPtr<IKQComplexCmd> other;
    // This command stays bare, so the saved file also holds one without steps, texts or flags.
    ASSERT_EQ(b->AddCommand(&kCmd2, other.put()), S_OK);
}

void ExpectFilled(IKQComplexCmdServer* server)
{
    EXPECT_TRUE(server->HasCommand(&kMapA, &kCmd1));
    EXPECT_TRUE(server->HasCommand(&kMapB, &kCmd2));
    // Command ids are looked up within their map: kCmd2 exists, but only under kMapB.
    EXPECT_FALSE(server->HasCommand(&kMapA, &kCmd2));
    ComPtr<IKQComplexCmd> command;
    ASSERT_EQ(server->FindCommand(&kMapA, &kCmd1, command.put()), S_OK);
    ASSERT_EQ(command->GetStepCount(), 2u);
    GUID map{};
    GUID step{};
    ASSERT_EQ(command->GetStep(0, &map, &step), S_OK);
    EXPECT_TRUE(map == kStepMap && step == kStep1);
    ASSERT_EQ(command->GetStep(1, &map, &step), S_OK);
    EXPECT_TRUE(step == kStep2);
    const wchar_t* text = nullptr;
    ASSERT_EQ(command->GetText(0, &text), S_OK);
    EXPECT_STREQ(text, L"Render all");
    ASSERT_EQ(command->GetText(6, &text), S_OK);
    EXPECT_STREQ(text, L"Renders and exports \u00e9\u4e2d");
    // Slot 3 was never filled. An empty slot in the valid range gives S_FALSE, which is not a
    // failure code.
    EXPECT_EQ(command->GetText(3, &text), S_FALSE);
    DWORD flags = 0;
    command->GetFlags(&flags);
    EXPECT_EQ(flags, 0x105u);
    // Asks the command itself, which shows that its own two ids came along and not just the place
    // where the server found it.
    EXPECT_TRUE(command->IsCommand(&kMapA, &kCmd1));
}

// The helpers take the server as an argument instead of keeping one in the fixture, so a test can
// save from one server and load into another with nothing shared but the file.
class ComplexCommands : public dovrik_test::ContentModuleTest {
protected:
    std::wstring File(const char* name) { return platform::FromUtf8((m_folder / name).string()); }

    void SaveTo(IKQComplexCmdServer* server, const std::wstring& path)
    {
        // The storage is released when the function returns, and that closes the file before
        // LoadFrom or StreamBytes opens the same path.
        ComPtr<IStorage> root;
        ASSERT_EQ(KQCreateFileForWrite(path.c_str(), GUID_NULL, root.put()), S_OK);
        ComPtr<IPersistStorage> persist;
        ASSERT_EQ(server->QueryInterface(IID_IPersistStorage, persist.put_void()), S_OK);
        // FALSE tells the object that this storage is not the one it was loaded from, so it has to
        // write its content in full.
        ASSERT_EQ(persist->Save(root.get(), FALSE), S_OK);
    }
    // Returns the result instead of asserting on it, because the corrupt files are expected to
    // fail here.
    HRESULT LoadFrom(IKQComplexCmdServer* server, const std::wstring& path)
    {
        ComPtr<IStorage> root;
        HRESULT hr = KQGetRootStorageForRead(path.c_str(), root.put());
        // Without this return, a file that can't be opened would lead to Load being called with a
        // null storage.
        if (FAILED(hr))
            return hr;
        ComPtr<IPersistStorage> persist;
        server->QueryInterface(IID_IPersistStorage, persist.put_void());
        return persist->Load(root.get());
    }
    // The stream "KQCOMPLEXCMD" of a saved file, and a file made of given bytes.
    std::vector<BYTE> StreamBytes(const std::wstring& path)
    {
        ComPtr<IStorage> root;
        EXPECT_EQ(KQGetRootStorageForRead(path.c_str(), root.put()), S_OK);
        ComPtr<IStream> stream;
        // Compound files require a stream inside a storage to be opened with exclusive sharing;
        // other share modes are refused.
        EXPECT_EQ(root->OpenStream(KQ_COMPLEX_CMD_STREAM, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()),
                  S_OK);
        std::vector<BYTE> bytes;
        BYTE chunk[256];
        ULONG read = 0;
        // The end of the stream shows as a successful read of zero bytes, so both conditions are
        // needed. Only the bytes actually read are appended: a stream of 600 bytes arrives as 256,
        // 256 and 88, and the next read ends the loop.
        while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &read)) && read > 0)
            bytes.insert(bytes.end(), chunk, chunk + read);
        return bytes;
    }
    // Goes around the server's own Save, so a test can store bytes that Save would not produce.
    void WriteStream(const std::wstring& path, const std::vector<BYTE>& bytes)
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(KQCreateFileForWrite(path.c_str(), GUID_NULL, root.put()), S_OK);
        ComPtr<IStream> stream;
        ASSERT_EQ(root->CreateStream(KQ_COMPLEX_CMD_STREAM, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                     stream.put()),
                  S_OK);
        // With an empty vector this writes zero bytes, which leaves a stream that exists but has
        // no header to read.
        ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    }
};

TEST_F(ComplexCommands, CommandRules)
{
    auto command = NewCommand();
    // Text slots run from 0 to 6, so 7 and -1 are the nearest values outside on either side.
    EXPECT_EQ(command->SetText(7, L"x"), E_INVALIDARG);
    EXPECT_EQ(command->SetText(-1, L"x"), E_INVALIDARG);
    EXPECT_EQ(command->SetText(6, L"six"), S_OK);
    // Starts as a non-null dummy so that the check for nullptr below proves GetText cleared the
    // pointer itself.
    const wchar_t* text = reinterpret_cast<const wchar_t*>(1);
    EXPECT_EQ(command->GetText(2, &text), S_FALSE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(command->GetText(7, &text), E_INVALIDARG);
    EXPECT_EQ(command->GetText(0, nullptr), E_POINTER);
    // Setting a null text empties the slot: the "six" stored above is gone and the slot reads as
    // never set.
    EXPECT_EQ(command->SetText(6, nullptr), S_OK);
    EXPECT_EQ(command->GetText(6, &text), S_FALSE);

    EXPECT_EQ(command->SetIds(&GUID_NULL, &kCmd1), E_INVALIDARG);
    EXPECT_EQ(command->SetIds(&kMapA, &GUID_NULL), E_INVALIDARG);
    GUID map{};
    GUID id{};
    EXPECT_EQ(command->GetIds(&map, nullptr), E_POINTER);
    // The command has no steps yet, so even index 0 is out of range.
    EXPECT_EQ(command->GetStep(0, &map, &id), E_INVALIDARG);
    // Both the pointer and the index are wrong here, and E_POINTER shows that the pointers are
    // checked first.
    EXPECT_EQ(command->GetStep(0, nullptr, &id), E_POINTER);

    // Bits outside the mask stay; the value is set even outside the mask.
    command->SetFlags(0, 0xF0F3);
    // Worked through: 0xF0F3 with the mask bits 0x0F cleared is 0xF0F0, and adding 0x100 gives
    // 0xF1F0.
    EXPECT_EQ(command->SetFlags(0x0F, 0x100), S_OK);
    DWORD flags = 0;
    command->GetFlags(&flags);
    EXPECT_EQ(flags, 0xF1F0u);
    EXPECT_EQ(command->GetFlags(nullptr), E_POINTER);
}

TEST_F(ComplexCommands, MapAndServerRules)
{
    auto server = NewServer();
    ComPtr<IKQComplexCmdMap> map;
    EXPECT_EQ(server->CreateMap(&GUID_NULL, map.put()), E_INVALIDARG);
    // The refused call must not leave a half-made map behind, and a null start position means the
    // server holds none.
    EXPECT_EQ(server->GetStartPosition(), nullptr);
    ASSERT_EQ(server->CreateMap(&kMapA, map.put()), S_OK);
    ComPtr<IKQComplexCmdMap> again;
    // A second map under a used id is an error; the caller is not handed the existing one.
    EXPECT_EQ(server->CreateMap(&kMapA, again.put()), E_INVALIDARG);
    // The lookups of kMapB further down expect E_INVALIDARG, so this refused call must not have
    // created the map either.
    EXPECT_EQ(server->CreateMap(&kMapB, nullptr), E_POINTER);

    ComPtr<IKQComplexCmd> command;
    ASSERT_EQ(map->AddCommand(&kCmd1, command.put()), S_OK);
    ComPtr<IKQComplexCmd> duplicate;
    EXPECT_EQ(map->AddCommand(&kCmd1, duplicate.put()), E_INVALIDARG);
    EXPECT_EQ(duplicate.get(), nullptr);
    EXPECT_EQ(map->GetCount(), 1u);
    GUID mapId{};
    GUID commandId{};
    // AddCommand stamps both ids on the new command, its map's and its own; the test never calls
    // SetIds.
    command->GetIds(&mapId, &commandId);
    EXPECT_TRUE(mapId == kMapA && commandId == kCmd1);
    ASSERT_EQ(map->AddCommand(&kCmd2, duplicate.put()), S_OK);

    // Iteration visits both commands and ends with a null position.
    POSITION at = map->GetStartPosition();
    ASSERT_NE(at, nullptr);
    std::vector<GUID> seen;
    // GetNextCommand moves the position on and sets it to null after the last command. The ASSERT
    // inside matters: if a call failed without advancing the position, the loop would not end.
    // Only the number of commands is checked, not their order.
    while (at) {
        ComPtr<IKQComplexCmd> next;
        ASSERT_EQ(map->GetNextCommand(&at, next.put()), S_OK);
        next->GetIds(&mapId, &commandId);
        seen.push_back(commandId);
    }
    EXPECT_EQ(seen.size(), 2u);
    // The position is null once the loop is done, and asking again from there is refused as a null
    // pointer.
    EXPECT_EQ(map->GetNextCommand(&at, duplicate.put()), E_POINTER);

    EXPECT_EQ(map->RemoveCommand(&kCmd2), S_OK);
    EXPECT_EQ(map->RemoveCommand(&kCmd2), E_INVALIDARG);
    // The two failed lookups differ in cause: the first names a map that does not exist, the
    // second a command just removed from a map that does.
    EXPECT_EQ(server->FindCommand(&kMapB, &kCmd1, command.put()), E_INVALIDARG);
    EXPECT_EQ(server->FindCommand(&kMapA, &kCmd2, command.put()), E_INVALIDARG);
    EXPECT_EQ(server->RemoveMap(&kMapB), E_INVALIDARG);
    EXPECT_EQ(server->RemoveMap(&kMapA), S_OK);
    // The test still holds references to the map and a command here, so the lookup has to fail
    // because the server dropped the map, not because the objects are gone.
    EXPECT_FALSE(server->HasCommand(&kMapA, &kCmd1));
}

TEST_F(ComplexCommands, SurviveSaveAndReloadThroughACompoundFile)
{
    auto server = NewServer();
    Fill(server.get());
    SaveTo(server.get(), File("saved.KQCplxCmd"));

    // Loading into a fresh server means that whatever ExpectFilled finds came from the file.
    auto reloaded = NewServer();
    ASSERT_EQ(LoadFrom(reloaded.get(), File("saved.KQCplxCmd")), S_OK);
    ExpectFilled(reloaded.get());

    // The stream starts with the chunk "CPCS", version "0100", first character in the top byte.
    const auto bytes = StreamBytes(File("saved.KQCplxCmd"));
    // Stops the test before the string below reads past the end of a short stream.
    ASSERT_GE(bytes.size(), 16u);
    // Both values are stored as little-endian numbers, so their characters appear reversed: "CPCS"
    // becomes "SCPC" and "0100" becomes "0010".
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("SCPC0010"));
}

TEST_F(ComplexCommands, OlderCommandChunksAndBrokenSteps)
{
    // A command saved, then its version patched to "0100": the flags are not read and come back 0.
    auto command = NewCommand();
    command->SetIds(&kMapA, &kCmd1);
    command->AddStep(&kStepMap, &kStep1);
    command->SetText(1, L"name");
    command->SetFlags(0, 7);
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(command->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);

    // Load starts at the current position, which a save or a patch leaves elsewhere, so the stream
    // is rewound first. The result is returned because one of the loads is meant to fail.
    auto reread = [&stream](IKQComplexCmd* target) {
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        ComPtr<IPersistStream> p;
        target->QueryInterface(IID_IPersistStream, p.put_void());
        return p->Load(stream.get());
    };
    // Overwrites bytes in place, so the stream keeps its length and later offsets stay valid.
    auto patch = [&stream](ULONG offset, const std::vector<BYTE>& bytes) {
        LARGE_INTEGER at{};
        at.QuadPart = offset;
        stream->Seek(at, STREAM_SEEK_SET, nullptr);
        stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    };
    auto copy = NewCommand();
    // The unpatched load comes first as a baseline: flags of 7 here show that the 0 further down
    // is due to the version alone.
    ASSERT_EQ(reread(copy.get()), S_OK);
    DWORD flags = 0;
    copy->GetFlags(&flags);
    EXPECT_EQ(flags, 7u);

    patch(4, {'0', '0', '1', '0'}); // version "0100"
    ASSERT_EQ(reread(copy.get()), S_OK);
    copy->GetFlags(&flags);
    // The same object held 7 before, so 0 also shows that a load resets the flags instead of
    // leaving the old value.
    EXPECT_EQ(flags, 0u);
    const wchar_t* text = nullptr;
    EXPECT_EQ(copy->GetText(1, &text), S_OK);

    // The last (only) step with a null command: not added, E_UNEXPECTED, texts and flags still read.
    patch(4, {'1', '0', '1', '0'});
    // Offset 64 is reached past the 12-byte header, 32 bytes for the command's two ids, the 4-byte
    // step count and the 16-byte map id of the step. The 16 zeros turn the step's command id into
    // GUID_NULL.
    patch(12 + 32 + 4 + 16, std::vector<BYTE>(16, 0));
    EXPECT_EQ(reread(copy.get()), E_UNEXPECTED);
    EXPECT_EQ(copy->GetStepCount(), 0u);
    // The texts and flags lie behind the steps in the stream, so finding them shows that reading
    // went on after the bad step.
    ASSERT_EQ(copy->GetText(1, &text), S_OK);
    EXPECT_STREQ(text, L"name");
    copy->GetFlags(&flags);
    EXPECT_EQ(flags, 7u);
}

// The fuzz seeds are written field by field by a script of their own: the
// server reads what the format describes, not only what it wrote itself.
TEST_F(ComplexCommands, StreamsWrittenFromTheFormatLoad)
{
    auto read = [](const char* name) {
        // The data folder is named from the source tree's root: a compile command
        // can name this file relative to the build, and the tests run elsewhere.
        const auto corpus = std::filesystem::path(TOVALINE_TEST_DATA) / "../../fuzz/corpus";
        // Binary mode keeps bytes that look like line ends from being translated.
        std::ifstream in(corpus / "complex_commands" / name, std::ios::binary);
        std::vector<BYTE> bytes(std::istreambuf_iterator<char>(in), {});
        // A missing file also gives an empty vector; the name in the message tells that apart from
        // a loader that refuses the bytes.
        EXPECT_FALSE(bytes.empty()) << name;
        return bytes;
    };
    // These ids have to match the ones in the seed files, which do not use the constants at the
    // top.
    const GUID map1{1, 1, 1, {0, 1, 2, 3, 4, 5, 6, 7}};
    const GUID map2{2, 2, 1, {0, 1, 2, 3, 4, 5, 6, 7}};
    const GUID cmd3{3, 3, 1, {0, 1, 2, 3, 4, 5, 6, 7}};
    const GUID step7{7, 7, 1, {0, 1, 2, 3, 4, 5, 6, 7}};

    WriteStream(File("seed.KQCplxCmd"), read("two_maps.bin"));
    // Checks the helpers first: the bytes survive the trip through the compound file, so a failed
    // load below points to the reader.
    ASSERT_EQ(StreamBytes(File("seed.KQCplxCmd")), read("two_maps.bin"));
    auto server = NewServer();
    ASSERT_EQ(LoadFrom(server.get(), File("seed.KQCplxCmd")), S_OK);
    ComPtr<IKQComplexCmd> current;
    ComPtr<IKQComplexCmd> older;
    // Both maps hold a command with the id cmd3, so these two lookups must give different objects.
    // Their different flags confirm it.
    ASSERT_EQ(server->FindCommand(&map1, &cmd3, current.put()), S_OK);
    ASSERT_EQ(server->FindCommand(&map2, &cmd3, older.put()), S_OK);
    DWORD flags = 0;
    current->GetFlags(&flags);
    EXPECT_EQ(flags, 0x105u);
    older->GetFlags(&flags);
    EXPECT_EQ(flags, 0u);
    GUID map{};
    GUID step{};
    ASSERT_EQ(current->GetStep(1, &map, &step), S_OK);
    EXPECT_TRUE(step == step7);
    const wchar_t* text = nullptr;
    ASSERT_EQ(older->GetText(6, &text), S_OK);
    EXPECT_STREQ(text, L"Exports \u00e9");

    // A null last step: the map still loads, that command without its step.
    WriteStream(File("seed.KQCplxCmd"), read("null_last_step.bin"));
    // The same server is loaded a second time, and the new file replaces what the first one
    // brought. The result is S_OK although a command loaded on its own reports E_UNEXPECTED for
    // such a step.
    ASSERT_EQ(LoadFrom(server.get(), File("seed.KQCplxCmd")), S_OK);
    ASSERT_EQ(server->FindCommand(&map1, &cmd3, current.put()), S_OK);
    // Index 1 was valid for this command after the first file; now only one step is left.
    EXPECT_EQ(current->GetStepCount(), 1u);
    EXPECT_EQ(current->GetText(0, &text), S_OK);
}

TEST_F(ComplexCommands, TruncatedOrCorruptFilesLeaveTheMapsInMemory)
{
    auto source = NewServer();
    Fill(source.get());
    SaveTo(source.get(), File("good.KQCplxCmd"));
    const auto good = StreamBytes(File("good.KQCplxCmd"));

    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated", std::vector<BYTE>(good.begin(), good.begin() + good.size() / 2)});
    cases.push_back({"empty", {}});
    auto badWrapper = good;
    // The sum is offset 76. Flipping every bit of that byte guarantees a value different from the
    // one saved.
    badWrapper[12 + 4 + 12 + 16 + 12 + 16 + 4] ^= 0xFF; // the first command's wrapper id
    cases.push_back({"bad wrapper", badWrapper});
    auto hugeCount = good;
    // The count is little-endian and was 2, stored as 02 00 00 00. With three bytes set to 0xFF it
    // reads as 0x00FFFFFF, over 16 million maps, far more than the stream can hold.
    hugeCount[12] = 0xFF; // the number of maps
    hugeCount[13] = 0xFF;
    hugeCount[14] = 0xFF;
    cases.push_back({"count beyond the chunk", hugeCount});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server, so damage done by one bad file can't hide in or spill
        // into the next.
        auto server = NewServer();
        ComPtr<IKQComplexCmdMap> kept;
        ASSERT_EQ(server->CreateMap(&kMapB, kept.put()), S_OK);
        ComPtr<IKQComplexCmd> keptCommand;
        // The pairing is chosen to tell memory from file: kMapB with kCmd1 exists only in this
        // server, while the file has kCmd2 under kMapB and kCmd1 under kMapA.
        ASSERT_EQ(kept->AddCommand(&kCmd1, keptCommand.put()), S_OK);
        WriteStream(File("bad.KQCplxCmd"), c.bytes);
        // Accepts any failure code, since the cases may break at different points of the load.
        EXPECT_TRUE(FAILED(LoadFrom(server.get(), File("bad.KQCplxCmd"))));
        EXPECT_TRUE(server->HasCommand(&kMapB, &kCmd1));
        // Nothing from the file may show up, not even parts read before the error was found.
        EXPECT_FALSE(server->HasCommand(&kMapA, &kCmd1));
    }
}

TEST_F(ComplexCommands, ManagerLoadsTheDefaultFileOrStartsEmpty)
{
    wchar_t folder[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(KQIOGetCommandMapsRoot(folder, MAX_PATH, TRUE)));
    const std::wstring path = std::wstring(folder) + L"/" + KQ_COMPLEX_CMD_DEFAULT_FILE;
    // Removes what an earlier run may have left behind. The result is ignored because the file is
    // usually absent.
    DeleteFileW(path.c_str());
    {
        // A fresh installation: no file, no commands, a server all the same.
        ComPtr<IKQComplexCmdMgr> manager;
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQComplexCmdMgr, IID_IKQComplexCmdMgr, manager.put_void()), S_OK);
        ComPtr<IKQComplexCmdServer> server;
        ASSERT_EQ(manager->GetServer(server.put()), S_OK);
        EXPECT_EQ(server->GetStartPosition(), nullptr);
        EXPECT_FALSE(manager->HasCommand(&kMapA, &kCmd1));
    }
    // The block above has released its manager and server by now. Ending and restarting the
    // generic objects makes the next query meet a manager that starts with the file in place; the
    // one used above had already started empty.
    KQTermGenericObjects();
    // The folder may not exist yet on a fresh installation, and saving needs it.
    ASSERT_TRUE(SUCCEEDED(KQCreateDirectories(folder, FALSE)));
    auto filled = NewServer();
    Fill(filled.get());
    SaveTo(filled.get(), path);
    ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
    ComPtr<IKQComplexCmdMgr> manager;
    ASSERT_EQ(KQQueryGenericObject(CLSID_KQComplexCmdMgr, IID_IKQComplexCmdMgr, manager.put_void()), S_OK);
    EXPECT_TRUE(manager->HasCommand(&kMapA, &kCmd1));
    ComPtr<IKQComplexCmd> command;
    ASSERT_EQ(manager->FindCommand(&kMapA, &kCmd1, command.put()), S_OK);
    EXPECT_EQ(command->GetStepCount(), 2u);
    EXPECT_EQ(manager->GetServer(nullptr), E_POINTER);
    // The manager is let go before the file is deleted and the fixture is torn down.
    manager.reset();
    // Left in place, the file would give later tests commands they do not expect.
    DeleteFileW(path.c_str());
}

} // namespace
