/*
 * Checks how FileURL turns paths into file URLs and back. A path goes in through the constructor
 * and a URL through SetURL; both are read back with GetURL, GetFileName and the two forms of
 * GetFilePath. The form that returns a string is lenient and keeps what it can't decode, while the
 * form with an output pointer reports an HRESULT.
 */
#include <tessel/file_url.h>

#include <gtest/gtest.h>

#include <platform/text.h>

namespace {

using HJ::FileURL;

std::string str(const std::wstring& s)
{
    return platform::ToUtf8(s);
}

TEST(FileURL, PathsAndUrlsRoundTrip)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* url;
    };
    // Separators stay readable only where they can be restored: a drive path swaps its backslashes
    // for slashes, but in /a\b/c the backslash is part of a name and becomes %5C. In //twice the
    // second slash is escaped so that it doesn't read back as a server path, and in /C:/odd.mxf
    // even the C is escaped so that it isn't taken for a drive.
    const Case cases[] = {
        {L"C:\\Media\\clip 1.mxf", L"file:///C%3A/Media/clip%201.mxf"},
        {L"\\\\server\\share\\a.mxf", L"file://///server/share/a.mxf"},
        {L"/media/a.mxf", L"file:///media/a.mxf"},
        {L"/media/My Clips/a#1 [v2].mxf", L"file:///media/My%20Clips/a%231%20%5Bv2%5D.mxf"},
        {L"/data/100%/x;y?z@w=v&u.mxf", L"file:///data/100%25/x%3By%3Fz%40w%3Dv%26u.mxf"},
        {L"/a\\b/c", L"file:///a%5Cb/c"},
        {L"/médias/été.mxf", L"file:///médias/été.mxf"},
        {L"//twice/a.mxf", L"file:///%2Ftwice/a.mxf"},
        {L"/C:/odd.mxf", L"file:///%43%3A/odd.mxf"},
        {L"D:\\100%\\{x}", L"file:///D%3A/100%25/%7Bx%7D"},
    };
    for (const auto& c : cases) {
        const FileURL url(c.path);
        EXPECT_EQ(url.GetURL(), c.url) << str(c.path);
        EXPECT_EQ(url.GetFilePath(), c.path) << str(c.url);
        std::wstring strict;
        EXPECT_EQ(url.GetFilePath(&strict), S_OK);
        EXPECT_EQ(strict, c.path);
    }
}

TEST(FileURL, LongPathsWork)
{
    std::wstring path = L"/media";
    // Each round adds 19 characters, two of them spaces that grow to three characters in the URL,
    // so the URL must come out longer than the path.
    while (path.size() < 5000)
        path += L"/folder with spaces";
    path += L"/clip.mxf";
    const FileURL url(path.c_str());
    EXPECT_GT(url.GetURL().size(), path.size());
    EXPECT_EQ(url.GetFilePath(), path);
    EXPECT_EQ(url.GetFileName(), L"clip.mxf");
}

TEST(FileURL, UrlsMadeElsewhere)
{
    FileURL url;
    EXPECT_EQ(url.GetURL(), L"Uninitialized");
    EXPECT_EQ(url.GetFilePath(), L"Uninitialized") << "not a file URL: returned as it is";
    url.SetURL(L"file:///C%3a/Media/b.mxf");
    EXPECT_EQ(url.GetFilePath(), L"C:\\Media\\b.mxf");
    url.SetURL(L"file:////C%3A/Media/b.mxf");
    EXPECT_EQ(url.GetFilePath(), L"C:\\Media\\b.mxf") << "extra slashes before a drive are dropped";
    url.SetURL(L"file:////server/share/a.mxf");
    EXPECT_EQ(url.GetFilePath(), L"\\\\server\\share\\a.mxf");
    url.SetURL(L"file:///C%3A%2FMedia%2Fb.mxf");
    EXPECT_EQ(url.GetFilePath(), L"C:/Media/b.mxf") << "escaped separators stay as they were written";
    url.SetURL(L"FILE:///C%3A/b.mxf");
    EXPECT_EQ(url.GetFilePath(), L"FILE:///C%3A/b.mxf") << "the prefix is compared with case";
    url.SetURL(L"file:///C%3A/a/b.mxf");
    EXPECT_EQ(url.GetFileName(), L"b.mxf");
    url.SetURL(L"C:\\a\\c.mxf");
    EXPECT_EQ(url.GetFileName(), L"c.mxf");
    url.SetURL(L"plain");
    EXPECT_EQ(url.GetFileName(), L"plain");
    // The name is cut from the URL and not from the decoded path, so the percent sign shows as
    // %25.
    EXPECT_EQ(FileURL(L"/a/b%c.mxf").GetFileName(), L"b%25c.mxf") << "escapes kept";
    EXPECT_EQ(FileURL(nullptr).GetURL(), L"");
}

TEST(FileURL, BadEscapesAreRefusedOrKept)
{
    struct Case {
        const wchar_t* url;
        const wchar_t* lenient;
    };
    const Case cases[] = {
        {L"file:///media/a%2", L"/media/a%2"},
        {L"file:///media/a%", L"/media/a%"},
        {L"file:///media/a%zz.mxf", L"/media/a%zz.mxf"},
        {L"file:///media/a%00.mxf", L"/media/a%00.mxf"},
        {L"file:///C%3A/a%g1", L"C:\\a%g1"},
    };
    for (const auto& c : cases) {
        FileURL url;
        url.SetURL(c.url);
        EXPECT_EQ(url.GetFilePath(), c.lenient) << str(c.url);
        // A value set beforehand shows that a refused URL writes nothing, not even the part
        // decoded before the bad escape.
        std::wstring path = L"untouched";
        EXPECT_EQ(url.GetFilePath(&path), E_INVALIDARG) << str(c.url);
        EXPECT_EQ(path, L"untouched");
    }
    EXPECT_EQ(FileURL().GetFilePath(nullptr), E_POINTER);
}

} // namespace
