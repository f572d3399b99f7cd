// The essence entries of an AAF track and the channel layout of a written sound essence.
#include "audio/sub_parser_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A face that records its reference traffic in a shared journal.
template <typename Face> struct CountedFace : Face {
    CountedFace(std::vector<std::string>* journal, const char* name) : journal(journal), name(name) {}
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Only the count drops and the name is logged; nothing is deleted, because the faces are
    // locals of the test. AddRef leaves no entry, so the journal shows the order of releases
    // alone.
    STDMETHODIMP_(ULONG) Release() override
    {
        journal->push_back(name);
        return --refs;
    }
    std::vector<std::string>* journal;
    const char* name;
    // Starts at the test's own reference, so 2 means an entry holds the face and 1 means it has
    // given it back.
    ULONG refs = 1;
};

// Every call of the interface answers E_NOTIMPL, since the tests look only at which faces an entry
// holds and when it lets go.
struct FileFace : CountedFace<IKQMediaFileParser> {
    using CountedFace::CountedFace;
    STDMETHODIMP Open(LPCWSTR, ULONG, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFileList(IKQFileList*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFile(LPCWSTR, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP Close() override { return E_NOTIMPL; }
    STDMETHODIMP CanOpen(LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP HasStream(ULONG, BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP SetStreamFormat(ULONG, ULONG, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamFormat(ULONG, ULONG, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamParser(ULONG, ULONG, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetCapabilities(ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EditSettings(ULONG, void**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSettings(const void*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetCompressionName(LPWSTR, LONG) override { return E_NOTIMPL; }
};

struct ImageFace : CountedFace<IKQImageStreamParser> {
    using CountedFace::CountedFace;
    STDMETHODIMP ReadImage(IKQImage*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP WriteImage(IKQImage*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetOption(ULONG, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
};

TEST(SubParserEntry, HoldsItsFacesAndGivesThemBackImageFirst)
{
    // Declared before the faces and entries so that it is destroyed after them: an entry going out
    // of scope still writes here through Release.
    std::vector<std::string> journal;
    FileFace file(&journal, "file");
    ImageFace image(&journal, "image");
    {
        CKQSubParserEntry entry(&file, &image, 25.0, 100, 20, 50);
        EXPECT_EQ(file.refs, 2u);
        EXPECT_EQ(image.refs, 2u);
        EXPECT_EQ(entry.audioParser, nullptr);
        // The entry starts at 100 and is 50 long, so its end, 150, is the first position outside.
        // Position 120 lies 20 past the start and the essence offset is 20, which gives 40.
        EXPECT_TRUE(entry.Covers(100));
        EXPECT_TRUE(entry.Covers(149));
        EXPECT_FALSE(entry.Covers(150));
        EXPECT_EQ(entry.EssencePosition(120), 40);
    }
    // The inner block has ended, so the entry's destructor has run. Comparing the whole vector
    // also catches a second release of either face.
    EXPECT_EQ(journal, (std::vector<std::string>{"image", "file"}));
    EXPECT_EQ(file.refs, 1u);
    EXPECT_EQ(image.refs, 1u);
    {
        CKQSubParserEntry gap(48000.0, 10, 5);
        EXPECT_EQ(gap.offset, 0);
        EXPECT_EQ(gap.fileParser, nullptr);
    }
    EXPECT_EQ(journal.size(), 2u) << "a gap entry releases nothing";

    // A null file parser with a stream face: only the face is held.
    CKQSubParserEntry loose(nullptr, &image, 25.0, 0, 0);
    // The entry is still alive here, hence 2; its release comes at the end of the test, while the
    // image and journal still exist.
    EXPECT_EQ(image.refs, 2u);
    EXPECT_EQ(loose.length, 0);
}

TEST(SubParserEntry, WrittenSoundLayoutsByChannelCount)
{
    struct Case {
        LONG channels;
        HRESULT result;
        LONG layout, count, mask;
    };
    // Where a mask is given it has one bit per channel: 0x7 for 3, 0x3F for 6. Refused counts
    // expect zeros in all outputs.
    const Case cases[] = {
        {1, S_OK, 1, 1, 0x4},    {2, S_OK, 2, 2, 0x3}, {3, S_OK, 11, 3, 0x7}, {4, S_OK, 5, 4, 0},
        {6, S_OK, 6, 6, 0x3F},   {8, S_OK, 9, 8, 0},   {0, E_INVALIDARG, 0, 0, 0},
        {5, E_INVALIDARG, 0, 0, 0}, {9, E_INVALIDARG, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1, which no row expects, shows that the function writes its outputs even
        // when it returns E_INVALIDARG.
        LONG layout = -1, count = -1, mask = -1;
        EXPECT_EQ(harlen::WrittenSoundLayout(c.channels, &layout, &count, &mask), c.result) << c.channels;
        EXPECT_EQ(layout, c.layout) << c.channels;
        EXPECT_EQ(count, c.count) << c.channels;
        if (c.channels != 1 && c.channels != 2) {
            EXPECT_EQ(mask, c.mask) << c.channels;
        }
    }
}

} // namespace
