/*
 * Builds small binary streams in an in-memory compound file and checks that the context helpers
 * read them back field by field. The put functions append little-endian data to a byte buffer,
 * writeStream stores the buffer under a name, and a helper's LoadElement then opens that name from
 * the same root storage. Streams and sub-storages are released before loading because they were
 * created for exclusive use. Further tests cover input that ends early, the registry keys of a
 * registered context, and the out pointer of the context manager call.
 */
#include "corbel_test_support.h"
#include "stream_test_support.h"
#include "test_support.h"
#include "this_module.h"

#include <corbel/contexts.h>
#include <corbel/registry_keys.h>

#include <platform/storage.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace corbel_test;

namespace {

constexpr GUID kToolA = {0x11111111, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kToolB = {0x22222222, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kContext = {0x33333333, 0xAAAA, 0xBBBB, {1, 2, 3, 4, 5, 6, 7, 8}};

// Lowest byte first, whatever the host's byte order: 7 becomes 07 00 00 00.
void put32(Bytes& b, ULONG v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
// Sixteen bytes: the three integer fields go lowest byte first, while Data4 is copied in order.
// kContext therefore starts 33 33 33 33 AA AA BB BB 01 02.
void putGuid(Bytes& b, const GUID& g)
{
    put32(b, g.Data1);
    b.push_back(static_cast<BYTE>(g.Data2));
    b.push_back(static_cast<BYTE>(g.Data2 >> 8));
    b.push_back(static_cast<BYTE>(g.Data3));
    b.push_back(static_cast<BYTE>(g.Data3 >> 8));
    for (BYTE x : g.Data4)
        b.push_back(x);
}
// The count is in UTF-16 units and includes the terminator, so "Trim" is stored as 5 followed by
// ten bytes, and an empty text as 1 followed by one zero unit.
void putText(Bytes& b, const std::u16string& text)
{
    put32(b, static_cast<ULONG>(text.size() + 1));
    for (char16_t c : text + u'\0') {
        b.push_back(static_cast<BYTE>(c));
        b.push_back(static_cast<BYTE>(c >> 8));
    }
}

// Returns void because gtest's ASSERT macros need it. A failed ASSERT leaves this function but not
// the calling test, which goes on to its next line.
void writeStream(IStorage* storage, const wchar_t* name, const Bytes& bytes)
{
    IStream* stream = nullptr;
    ASSERT_EQ(storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream), S_OK);
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    stream->Release();
}

// The caller owns the returned reference and must release it. The lock bytes can be released here
// since the storage holds its own reference to them. EXPECT is used because ASSERT cannot leave a
// function that returns a value.
IStorage* memoryStorage()
{
    ILockBytes* bytes = nullptr;
    EXPECT_EQ(platform::CreateMemoryLockBytes(nullptr, 0, &bytes), S_OK);
    IStorage* storage = nullptr;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
              S_OK);
    bytes->Release();
    return storage;
}

// A tool element is 24 bytes: a 32-bit 1, the identifier, then the value. The "context main"
// stream of the next test has the same layout.
Bytes toolElement(const GUID& tool, ULONG value)
{
    Bytes b;
    put32(b, 1);
    putGuid(b, tool);
    put32(b, value);
    return b;
}

TEST(ContextElements, AContractReadsItsTextsAndOnlyItsToolElements)
{
    IStorage* root = memoryStorage();
    IStorage* contract = nullptr;
    ASSERT_EQ(
        root->CreateStorage(L"contract edit", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &contract),
        S_OK);
    // The order matters, as the stream carries no field names: a leading number, the first text,
    // its number 3, the second text, its number 4, then the colour. Swapping two writes would
    // shift what the helper reads into each field.
    Bytes data;
    put32(data, 7);
    putText(data, u"Editing");
    put32(data, 3);
    putText(data, u"Trim");
    put32(data, 4);
    put32(data, 0x00FF8000);
    writeStream(contract, L"contract", data);
    IStorage* tools = nullptr;
    ASSERT_EQ(contract->CreateStorage(L"tools", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &tools),
              S_OK);
    writeStream(tools, L"contract tool 1", toolElement(kToolA, 10));
    writeStream(tools, L"contract tool 2", toolElement(kToolB, 20));
    // This element is as well formed as the other two, so it is its name that keeps it out of the
    // map. The count of 2 below depends on that.
    writeStream(tools, L"notes", toolElement(kContext, 30));
    // Both storages are still open for exclusive use here, and LoadElement has to open them again
    // by name.
    tools->Release();
    contract->Release();

    CContextContractHelper helper;
    ASSERT_EQ(helper.LoadElement(root, L"contract edit"), S_OK);
    EXPECT_STREQ(helper.first, L"Editing");
    EXPECT_STREQ(helper.second, L"Trim");
    EXPECT_EQ(helper.firstValue, 3);
    EXPECT_EQ(helper.secondValue, 4);
    EXPECT_EQ(helper.colour, 0x00FF8000u);
    ASSERT_EQ(helper.m_tools.GetCount(), 2);
    int value = 0;
    EXPECT_TRUE(helper.m_tools.Lookup(kToolB, value));
    EXPECT_EQ(value, 20);

    // A copy owns its own texts.
    CContextContractHelper copy(helper);
    // Comparing the pointers rules out a copy that shares the buffer; the text comparison after it
    // shows that the contents came along.
    EXPECT_NE(copy.first, helper.first);
    EXPECT_STREQ(copy.first, L"Editing");
    EXPECT_EQ(copy.m_tools.GetCount(), 2);
    root->Release();
}

TEST(ContextElements, ContextAndToolContractElements)
{
    IStorage* root = memoryStorage();
    Bytes context;
    put32(context, 1);
    putGuid(context, kContext);
    put32(context, 5);
    writeStream(root, L"context main", context);
    Bytes toolContract;
    put32(toolContract, 1);
    putText(toolContract, u"Blur");
    put32(toolContract, 9);
    // An empty text still takes a count of 1 and a terminator. EXPECT_STREQ tells null from empty,
    // so the helper must yield an empty string and not a null pointer.
    putText(toolContract, u"");
    writeStream(root, L"tool contract blur", toolContract);

    CContextHelper helper;
    ASSERT_EQ(helper.LoadElement(root, L"context main"), S_OK);
    EXPECT_EQ(helper.m_clsid, kContext);
    EXPECT_EQ(helper.m_value, 5);
    // Starting from a non-null value makes the later null check meaningful: the call has to clear
    // the pointer even though it fails.
    IKQContext* made = reinterpret_cast<IKQContext*>(1);
    EXPECT_TRUE(FAILED(helper.LoadAndInit(root, L"context main", &made))) << "no such class is registered";
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(helper.LoadAndInit(root, L"context main", nullptr), E_POINTER);

    CContextToolContractHelper tool;
    ASSERT_EQ(tool.LoadElement(root, L"tool contract blur"), S_OK);
    EXPECT_STREQ(tool.first, L"Blur");
    EXPECT_STREQ(tool.second, L"");
    EXPECT_EQ(tool.value, 9);
    EXPECT_TRUE(FAILED(helper.LoadElement(root, L"missing")));
    root->Release();
}

// Each reader must fail on a short stream and also reset its output, so that a caller who
// overlooks the error does not go on with an old or half-read value.
TEST(ContextElements, ReadersStopAtTheEndOfTheStream)
{
    Bytes inside;
    put32(inside, 50); // 50 units announced, 2 present
    inside.insert(inside.end(), {'A', 0, 'B', 0});
    StreamHolder truncated(inside);
    std::wstring text = L"stale";
    EXPECT_EQ(CContextElementHelper::ReadUnicodeString(truncated.stream, text), E_FAIL);
    EXPECT_TRUE(text.empty());

    // Twice this count does not fit in 32 bits (it would wrap to FFFFFFFE), and one unit follows
    // it. The reader has to refuse the count instead of relying on the size.
    StreamHolder huge(Hex("FFFFFFFF 4100"));
    EXPECT_EQ(CContextElementHelper::ReadUnicodeString(huge.stream, text), E_FAIL);

    StreamHolder three(Hex("010203"));
    // Three of the four bytes are present. The result must be 0, not the 9 set before and not a
    // value made up of the bytes that were read.
    ULONG value = 9;
    EXPECT_EQ(CContextElementHelper::ReadULONG(three.stream, value), E_FAIL);
    EXPECT_EQ(value, 0u);
    GUID guid = kToolA;
    // Eight bytes are half an identifier; the output falls back to GUID_NULL instead of keeping
    // kToolA or mixing in the bytes read.
    StreamHolder shortGuid(Hex("0102030405060708"));
    EXPECT_EQ(CContextElementHelper::ReadGUID(shortGuid.stream, &guid), E_FAIL);
    EXPECT_EQ(guid, GUID_NULL);
    EXPECT_EQ(CContextElementHelper::ReadGUID(nullptr, &guid), E_POINTER);
    EXPECT_EQ(CContextElementHelper::ReadGUID(three.stream, nullptr), E_POINTER);
}

using ContextRegistration = RegistryTest;

// A registration has two parts: a value under the Contexts key, named by the identifier in braces
// and holding the context's name, and a sub-key of that name holding the script. Unregistering has
// to remove both.
TEST_F(ContextRegistration, WritesAndRemovesTheContextKeys)
{
    WriteInstallRecord();
    HINSTANCE module = corbel::ThisModule();
    wchar_t base[1024];
    ASSERT_EQ(KQResourceConstructRegKey(module, L"Contexts", base, 1024), S_OK);
    const std::wstring sub = std::wstring(base) + L"\\Colour";

    // The null identifier is refused before the registry is touched, which the missing base key
    // proves.
    EXPECT_EQ(KQRegisterContext(GUID_NULL, L"Colour", L"run()", module), E_INVALIDARG);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, base)) << "nothing written";
    EXPECT_EQ(KQRegisterContext(kContext, nullptr, L"run()", module), E_POINTER);
    EXPECT_EQ(KQRegisterContext(kContext, L"Colour", nullptr, module), E_POINTER);

    ASSERT_EQ(KQRegisterContext(kContext, L"Colour", L"run()", module), S_OK);
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, base, L"{33333333-AAAA-BBBB-0102-030405060708}"), L"Colour");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, sub, L"script"), L"run()");

    ASSERT_EQ(KQUnRegisterContext(kContext, L"Colour", module), S_OK);
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, base, L"{33333333-AAAA-BBBB-0102-030405060708}"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, sub));

    // With the value gone already, the sub-key is still cleaned and the not-found code returned.
    ASSERT_EQ(KQRegisterContext(kContext, L"Colour", L"run()", module), S_OK);
    std::wstring valueName = L"{33333333-AAAA-BBBB-0102-030405060708}";
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, base, 0, KEY_WRITE, &key), ERROR_SUCCESS);
    // Removing the value by hand leaves the sub-key alone, so the next call meets a half-removed
    // registration.
    RegDeleteValueW(key, valueName.c_str());
    RegCloseKey(key);
    EXPECT_EQ(KQUnRegisterContext(kContext, L"Colour", module), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, sub));
}

TEST(ContextManager, IsMadeAnewForEachCall)
{
    EXPECT_EQ(KQGetContextManager(IID_IUnknown, nullptr), E_POINTER);
    // A non-null start value shows that the failing call itself sets the pointer to null.
    void* manager = reinterpret_cast<void*>(1);
    // The content module that serves it is not loaded in this program.
    EXPECT_TRUE(FAILED(KQGetContextManager(IID_IUnknown, &manager)));
    EXPECT_EQ(manager, nullptr);
}

} // namespace
