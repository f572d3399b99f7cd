// A scan that reads headers and makes clips on several threads gives the clips a
// scan on one thread gives, in the same order, down to each clip's files,
// duplicates, starts and properties, and the same report of its files.
#include "project_fixture.h"

#include <quaymark/media_group.h>
#include <quaymark/stereo_group.h>

#include <kestral/time_value.h>

#include <cstdio>
#include <fstream>
#include <list>
#include <map>
#include <string>
#include <vector>

#include <utime.h>

namespace quaymark_test {
namespace {

class ScanThreads : public ProjectTest {
protected:
    // Three reels of numbered DPX frames: sequences with a gap, two picture widths
    // under one name, a frame given twice (once in upper case, a clip of its own),
    // and frames of the test parser with timecodes on two tapes, key numbers,
    // movies, an unreadable file and the halves of a stereo pair in two reels.
    void WriteTree()
    {
        for (int reel = 0; reel < 3; ++reel) {
            const std::string folder = "tree/reel" + std::to_string(reel) + "/";
            for (int sequence = 0; sequence < 30; ++sequence) {
                const std::string name = folder + "s" + std::to_string(sequence) + "_";
                for (int frame = 1; frame <= 5; ++frame) {
                    if (frame == 3 && sequence % 4 == 1)
                        continue;
                    const std::uint32_t width = sequence % 7 == 2 && frame > 3 ? 2 : 1;
                    WriteDpx(name + "000" + std::to_string(frame) + ".dpx", width);
                }
                if (sequence % 9 == 4)
                    WriteDpx(name + "0002.DPX");
            }
            for (int frame = 0; frame < 6; ++frame) {
                const std::string tape = frame % 2 ? "T1" : "T2";
                WriteFake(folder + "tc_" + std::to_string(100 + frame) + ".qfk",
                          "tc=01:00:00:0" + std::to_string(frame / 2 + (frame % 2) * 4) + "\ntcrate=24\ntape=" + tape +
                              "\n");
                WriteFake(folder + "kn_" + std::to_string(200 + frame) + ".qfk",
                          "edge=KD" + std::to_string(reel) + "23456,100," + std::to_string(frame) + ",0\nrate=24\n");
            }
            WriteFake(folder + "movie" + std::to_string(reel) + ".qfk", "frames=48\n");
            WriteFake(folder + "broken_0001.qfk", "frames=0\n");
        }
        WriteFake("tree/reel0/right.qfk", "frames=10\nmetadata=stream_id=S1;layer_name=Right\n");
        WriteFake("tree/reel2/left.qfk", "frames=10\nmetadata=stream_id=S1;layer_name=Left\n");
    }

    // The report's line of every file, then every key with its clips in table
    // order, each clip with its kind, name, folder, frames, files and duplicates
    // in order, starts and properties, and the stereo pairs by their eyes' names.
    std::vector<std::wstring> ScanAndDescribe(std::int32_t merge, unsigned threads)
    {
        ProjectPtr project = NewProject();
        project->AddFolder(Wide(Path("tree")));
        options.mergeRule = merge;
        options.threads = threads;
        std::list<CFileInfo> infos;
        project->Scan(options, &infos, nullptr);
        EXPECT_EQ(project->GetScanResult(), S_OK);
        std::vector<std::wstring> lines;
        // The scan's report of every file, made clip by clip on the threads.
        for (const CFileInfo& info : infos)
            lines.push_back(L"file " + info.GetFileName() + L" " + info.GetInfo() +
                            (info.IsDuplicated() ? L" dup" : L""));
        for (const auto& [key, clips] : project->GetGroupTable()) {
            lines.push_back(L"key " + key);
            for (const FileGroupPtr& clip : clips) {
                std::wstring line = std::to_wstring(clip->GetKind()) + L" " + clip->GetFolder() + clip->GetName() +
                                    L" frames " + std::to_wstring(clip->GetFrameCount());
                for (const MediaFilePtr& file : clip->GetFiles())
                    line += L" " + file->GetName();
                for (const MediaFilePtr& file : clip->GetDuplicates())
                    line += L" dup " + file->GetName();
                std::list<std::wstring> starts;
                clip->GetStartDescriptions(starts);
                for (const std::wstring& start : starts)
                    line += L" @" + start;
                std::wstring tape;
                clip->GetPropertyValueAs(QZPropertyDictionary::wsTapeName, tape);
                boost::shared_ptr<QZOutputPreset> preset;
                std::wstring presetName;
                if (clip->GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset) && preset)
                    preset->GetName(presetName);
                tagKQTIME start{};
                const bool hasStart = clip->GetPropertyValueAs(QZPropertyDictionary::wsTCStart, start);
                line += L" tape " + tape + L" preset " + presetName + L" tc " +
                        (hasStart ? std::to_wstring(start.seconds) + L"/" + std::to_wstring(start.ticksPerSecond) +
                                        L"/" + std::to_wstring(static_cast<int>(start.format))
                                  : L"-");
                lines.push_back(line);
            }
        }
        std::list<StereoGroupPtr> pairs;
        project->GetStereoGroups(pairs);
        for (const StereoGroupPtr& pair : pairs) {
            QZFileGroupPtr left, right;
            if (pair->GetEyes(left, right))
                lines.push_back(L"pair " + left->GetName() + L" " + right->GetName());
        }
        return lines;
    }
};

TEST_F(ScanThreads, ManyThreadsGiveTheClipsOfOneThreadInItsOrder)
{
    WriteTree();
    for (const std::int32_t merge : {ScanOptions::MERGE_NONE, ScanOptions::MERGE_ACROSS, ScanOptions::MERGE_ALL}) {
        const std::vector<std::wstring> one = ScanAndDescribe(merge, 1);
        // Far more clips than threads, so that every thread makes some; the gaps and
        // widths make clips of their own, and the upper-case copies duplicates.
        ASSERT_GT(one.size(), 60u) << "merge " << merge;
        std::size_t pairs = 0;
        for (const std::wstring& line : one)
            pairs += line.rfind(L"pair ", 0) == 0;
        EXPECT_EQ(pairs, 1u);
        for (const unsigned threads : {0u, 3u, 8u})
            EXPECT_EQ(ScanAndDescribe(merge, threads), one) << "merge " << merge << ", threads " << threads;
    }
}

// A card and four backups of it in sibling folders, whose frames share their
// starts: two backups the card's bytes, a third newer than the card, and two
// that differ from it in one frame's last byte only, the middle frame of one and
// the last of the other. The copies merge into one clip of the newest files,
// with every other copy listed once as a duplicate; each backup that differs is
// a clip of its own. The copy check of so heavy a clip runs on the threads the
// scan is given and decides alike on any number. Its frames make more pairs to
// compare than the check holds at once: the backup found apart in the first
// pairs is passed over in the later ones, and the last pairs are compared too.
TEST_F(ScanThreads, OnlyEqualBytesMergeAsCopiesOnAnyNumberOfThreads)
{
    constexpr int kFrames = 1000;
    const struct {
        const char* card;
        int changed; // the frame whose last byte differs, or 0
        time_t written;
    } cards[] = {{"cardA", 0, 1000},
                 {"cardB", 0, 1000},
                 {"cardC", kFrames / 2, 1000},
                 {"cardD", 0, 3000},
                 {"cardE", kFrames, 1000}};
    for (const auto& card : cards)
        for (int number = 1; number <= kFrames; ++number) {
            char name[64];
            std::snprintf(name, sizeof name, "tree/%s/A001/A001_%04d.dpx", card.card, number);
            WriteDpx(name, 8);
            if (number == card.changed) {
                std::fstream file(Path(name), std::ios::in | std::ios::out | std::ios::binary);
                file.seekg(-1, std::ios::end);
                const char last = static_cast<char>(file.get());
                file.seekp(-1, std::ios::end);
                file.put(static_cast<char>(~last));
                ASSERT_TRUE(file.good());
            }
            const utimbuf times{card.written, card.written};
            ASSERT_EQ(::utime(Path(name).c_str(), &times), 0);
        }
    const auto count = [](const std::wstring& line, const std::wstring& what) {
        std::size_t found = 0;
        for (std::size_t at = line.find(what); at != std::wstring::npos; at = line.find(what, at + 1))
            ++found;
        return found;
    };
    const std::wstring frames = L" frames " + std::to_wstring(kFrames) + L" ";
    for (const std::int32_t merge : {ScanOptions::MERGE_ACROSS, ScanOptions::MERGE_ALL}) {
        const std::vector<std::wstring> one = ScanAndDescribe(merge, 1);
        std::size_t files = 0;
        // Each clip's line by the card of its first file.
        std::map<std::string, std::wstring> clips;
        std::size_t lines = 0;
        for (const std::wstring& line : one) {
            if (line.rfind(L"file ", 0) == 0) {
                ++files;
                continue;
            }
            if (line.rfind(L"key ", 0) == 0)
                continue;
            ++lines;
            for (const auto& card : cards)
                if (line.find(L"/" + platform::FromUtf8(card.card) + L"/A001/") != std::wstring::npos)
                    clips[card.card] = line;
        }
        // Every file is reported once, and each copy is in a clip or listed as a duplicate.
        EXPECT_EQ(files, 5u * kFrames) << "merge " << merge;
        ASSERT_EQ(lines, 3u) << "merge " << merge;
        ASSERT_EQ(clips.size(), 3u) << "merge " << merge;
        ASSERT_TRUE(clips.count("cardD")) << "merge " << merge;
        EXPECT_NE(clips["cardD"].find(frames), std::wstring::npos) << platform::ToUtf8(clips["cardD"]).substr(0, 300);
        EXPECT_EQ(count(clips["cardD"], L" dup "), 2u * kFrames) << "merge " << merge;
        for (const char* apart : {"cardC", "cardE"}) {
            ASSERT_TRUE(clips.count(apart)) << apart << ", merge " << merge;
            EXPECT_NE(clips[apart].find(frames), std::wstring::npos) << apart;
            EXPECT_EQ(count(clips[apart], L" dup "), 0u) << apart;
        }
        for (const unsigned threads : {0u, 3u, 8u})
            EXPECT_EQ(ScanAndDescribe(merge, threads), one) << "merge " << merge << ", threads " << threads;
    }
}

} // namespace
} // namespace quaymark_test
