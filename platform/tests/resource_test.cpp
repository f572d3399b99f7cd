// String tables registered by modules and read with LoadStringW.
#include <platform/resource.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <iterator>
#include <vector>

// One table goes through its whole life: registered, read at several buffer sizes, replaced and
// removed. LoadStringW returns the characters copied without the terminator, so 0 stands alike for
// an empty text, a null text, an unknown id and a refused call.
TEST(StringTables, LoadCopiesTerminatesAndClips)
{
    // The address of a static serves as a module handle that no other test shares.
    static int anchor;
    HINSTANCE module = &anchor;
    const platform::StringResource table[] = {{1, L"Reel"}, {2, L""}, {3, nullptr}};
    platform::RegisterStringTable(module, table, 3);
    wchar_t buffer[8];
    EXPECT_EQ(LoadStringW(module, 1, buffer, 8), 4);
    EXPECT_STREQ(buffer, L"Reel");
    // Room for 3 characters leaves 2 for text beside the terminator, so Reel is clipped to Re.
    EXPECT_EQ(LoadStringW(module, 1, buffer, 3), 2);
    EXPECT_STREQ(buffer, L"Re");
    EXPECT_EQ(LoadStringW(module, 2, buffer, 8), 0);
    EXPECT_EQ(LoadStringW(module, 3, buffer, 8), 0);
    EXPECT_EQ(LoadStringW(module, 4, buffer, 8), 0);
    // The buffer last held Re, so finding it empty shows that a load returning 0 can still write a
    // terminator.
    EXPECT_STREQ(buffer, L"");
    EXPECT_EQ(LoadStringW(module, 1, nullptr, 8), 0);
    EXPECT_EQ(LoadStringW(module, 1, buffer, 0), 0);
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 8), 0);
    // A second registration replaces the table, and the texts were copied.
    wchar_t text[] = L"Take";
    const platform::StringResource replacement[] = {{1, text}};
    platform::RegisterStringTable(module, replacement, 1);
    // Had the table kept the caller's pointer, the next load would give Make.
    text[0] = L'M';
    EXPECT_EQ(LoadStringW(module, 1, buffer, 8), 4);
    EXPECT_STREQ(buffer, L"Take");
    platform::UnregisterStringTable(module);
    EXPECT_EQ(LoadStringW(module, 1, buffer, 8), 0);
}

namespace {

// A packed 24-bit bitmap of 2 x 2, rows from the bottom, each padded to 8
// bytes: bottom row blue, green; top row red, white.
std::vector<BYTE> PackedTwoByTwo()
{
    // The 40 bytes are a BITMAPINFOHEADER. Its fields left at zero mean uncompressed rows and no
    // colour table.
    std::vector<BYTE> dib(40, 0);
    auto put32 = [&](std::size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i)
            dib[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, 2);
    put32(8, 2);
    dib[12] = 1;  // planes
    dib[14] = 24; // bits per pixel
    // Pixels are stored blue, green, red, so two take 6 bytes and 2 more pad the row to 8.
    const BYTE rows[] = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    dib.insert(dib.end(), std::begin(rows), std::end(rows));
    return dib;
}

// The pixels of a bitmap as 32-bit rows from the top.
std::vector<BYTE> TopDownPixels(HBITMAP bitmap, LONG width, LONG height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks GetDIBits for rows from the top.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<BYTE> pixels(static_cast<std::size_t>(width * height * 4));
    HDC dc = CreateCompatibleDC(nullptr);
    // GetDIBits returns the number of rows copied. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS), height);
    DeleteDC(dc);
    return pixels;
}

} // namespace

TEST(BitmapResources, LoadDecodesThePackedBitmapIntoANewBitmap)
{
    static int anchor;
    HINSTANCE module = &anchor;
    const std::vector<BYTE> dib = PackedTwoByTwo();
    platform::RegisterBitmapResource(module, 147, dib.data(), dib.size());
    HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(147));
    ASSERT_TRUE(bitmap);
    BITMAP shape{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof shape, &shape), static_cast<int>(sizeof shape));
    EXPECT_EQ(shape.bmWidth, 2);
    EXPECT_EQ(shape.bmHeight, 2);
    const std::vector<BYTE> pixels = TopDownPixels(bitmap, 2, 2);
    // Red and white come first now that the top row leads, and the fourth byte of each pixel is 0.
    const std::vector<BYTE> expected = {0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0};
    EXPECT_EQ(pixels, expected);
    // Each load makes a bitmap of its own, so both handles have to be deleted.
    HBITMAP again = LoadBitmapW(module, MAKEINTRESOURCEW(147));
    EXPECT_NE(again, bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteObject(again));
    platform::UnregisterBitmapResources(module);
    EXPECT_FALSE(LoadBitmapW(module, MAKEINTRESOURCEW(147)));
}

TEST(BitmapResources, MissingOrMalformedBitmapsLoadAsNull)
{
    static int anchor;
    HINSTANCE module = &anchor;
    const std::vector<BYTE> good = PackedTwoByTwo();
    struct Case {
        const char* what;
        std::size_t at; // byte to change, or the size to cut to when value < 0
        int value;
    };
    // The whole bitmap is 40 + 16 = 56 bytes. The last case declares one colour of 4 bytes, which
    // moves the rows to offset 44, where they would end at 60.
    const Case cases[] = {
        {"rows cut short", good.size() - 1, -1},
        {"header cut short", 39, -1},
        {"header size past the bytes", 0, 200},
        {"8 bits per pixel", 14, 8},
        {"compressed", 16, 1},
        {"two planes", 12, 2},
        {"no width", 4, 0},
        {"colour table past the rows", 32, 1},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> dib = good;
        if (c.value < 0)
            dib.resize(c.at);
        else
            dib[c.at] = static_cast<BYTE>(c.value);
        platform::RegisterBitmapResource(module, 5, dib.data(), dib.size());
        EXPECT_FALSE(LoadBitmapW(module, MAKEINTRESOURCEW(5))) << c.what;
    }
    // With a good bitmap registered, the refusals below come from the id, the name and the module
    // rather than from the data.
    platform::RegisterBitmapResource(module, 5, good.data(), good.size());
    EXPECT_FALSE(LoadBitmapW(module, MAKEINTRESOURCEW(6)));
    EXPECT_FALSE(LoadBitmapW(module, L"NAMED"));
    EXPECT_FALSE(LoadBitmapW(nullptr, MAKEINTRESOURCEW(5)));
    platform::UnregisterBitmapResources(module);
}
