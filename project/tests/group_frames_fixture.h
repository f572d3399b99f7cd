// The small DPX clips, the preset of a small raster and the recording preview
// callback that the tests of clip and stereo-pair previews share, over the
// build's parser module and LUT manager.
#pragma once

#include <quaymark/burnin_manager.h>
#include <quaymark/frame_composition.h>
#include <quaymark/media_group.h>
#include <quaymark/output_preset.h>
#include <quaymark/read_tasks.h>
#include <quaymark/source_info_reader.h>
#include <quaymark/task_manager.h>
#include <quaymark/transcode_item.h>

#include <tovaline_testing/gui_application.h>
#include <tovaline_testing/lut_fixtures.h>
#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/small_dpx.h>
#include <tovaline_testing/temp_folder.h>

#include <oskel/oskel.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace frames_test {

using namespace Quaymark;
namespace fs = std::filesystem;

constexpr LONG kPreviewWidth = 320;
constexpr LONG kPreviewHeight = 180;

// An 8-bit RGBA preset (or one of `pixelFormat`) of a small raster, fitted whole; the
// preset tables of the library would need the codec plug-ins, which this suite's host leaves out.
class PreviewPreset : public QZOutputPreset {
public:
    explicit PreviewPreset(const GUID& pixelFormat = VEMTUID_RGBA_RAW_32)
        : m_raster{0, L"small", kPreviewWidth, kPreviewHeight, 0, 16, 9, 24, 1, 2}, m_pixelFormat(pixelFormat)
    {
    }
    bool IsDefault() override { return false; }
    bool Save(boost::shared_ptr<QZDomElement>, std::wstring&) override { return false; }
    bool Export(const std::wstring&, std::wstring* = nullptr) override { return false; }
    bool GetName(std::wstring& name) override { return name = L"small", true; }
    bool IsEqual(boost::shared_ptr<QZOutputPreset> other) override { return other.get() == this; }
    int GetColorModel() override { return 0; }
    int GetBitDepth() override { return 8; }
    int GetVideoFormat() override { return 0; }
    int GetCompression() override { return 0; }
    int GetConversion() override { return 0; }
    int GetVideoFileType() override { return 0; }
    const tagPresetTableEntry* GetColorModelEntry() override { return nullptr; }
    const tagPresetTableEntry* GetBitDepthEntry() override { return nullptr; }
    const tagOutputVideoFormat* GetVideoFormatEntry() override { return &m_raster; }
    const tagPresetTableEntry* GetConversionEntry() override { return nullptr; }
    const tagPresetTableEntry* GetVideoFileTypeEntry() override { return nullptr; }
    const std::vector<int>& GetValidVideoFormats() override { return m_formats; }
    const CompressionList& GetCompressions() override { return m_compressions; }
    tagOutputPresetFormat& GetOutputFormat(tagOutputPresetFormat& format) override
    {
        format = tagOutputPresetFormat{};
        format.videoFormat = m_raster;
        format.pixelFormat = m_pixelFormat;
        return format;
    }
    bool SetColorModel(int) override { return false; }
    bool SetBitDepth(int) override { return false; }
    bool SetVideoFormat(int) override { return false; }
    bool SetCompression(int) override { return false; }
    bool SetConversion(int) override { return false; }
    bool SetVideoFileType(int) override { return false; }
    bool CopySettings(boost::shared_ptr<QZOutputPreset>) override { return false; }

private:
    tagOutputVideoFormat m_raster;
    GUID m_pixelFormat;
    std::vector<int> m_formats;
    CompressionList m_compressions;
};

// What a preview handed to its callback.
class RecordingCallback : public QZReadImageCallback {
public:
    struct Call {
        void* task;
        HRESULT result;
        platform::ComPtr<IKQImage> source;
        platform::ComPtr<IKQImage> preview;
    };

    void OnImageRead(void* task, HRESULT result, IUnknown* source, IUnknown* preview) override
    {
        Call call{task, result, {}, {}};
        if (source)
            source->QueryInterface(IID_IKQImage, call.source.put_void());
        if (preview)
            preview->QueryInterface(IID_IKQImage, call.preview.put_void());
        std::unique_lock<std::mutex> hold(m_lock);
        m_calls.push_back(std::move(call));
        m_changed.notify_all();
        // A held callback keeps its preview running.
        m_changed.wait(hold, [&] { return !m_hold; });
    }

    // Waits for the n-th call; the bound only keeps a broken run from hanging.
    bool WaitForCalls(std::size_t n)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::minutes(2), [&] { return m_calls.size() >= n; });
    }
    void Hold(bool hold)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_hold = hold;
        m_changed.notify_all();
    }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
    bool m_hold = false;
};

// Holds a first preview in its callback, queues a second and cancels it by its
// handle; once released, a third runs and the cancelled one never calls back.
inline void ExpectAQueuedPreviewToBeCancelled(const std::function<void*(unsigned int, QZReadImageCallback*)>& preview,
                                              const std::function<void(void*)>& cancel)
{
    RecordingCallback callback;
    callback.Hold(true);
    void* running = preview(0, &callback);
    ASSERT_TRUE(callback.WaitForCalls(1));
    // One preview runs at a time: the second waits in the queue behind the held one.
    void* queued = preview(1, &callback);
    ASSERT_NE(queued, nullptr);
    cancel(queued);
    callback.Hold(false);
    void* after = preview(1, &callback);
    ASSERT_TRUE(callback.WaitForCalls(2));
    const auto calls = callback.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].task, running);
    EXPECT_EQ(calls[1].task, after);
    EXPECT_FALSE(CTaskMgr::GetInstance()->CancelPreviewTask(queued)) << "gone from the queue";
}

inline SIZE SizeOf(IKQImage* image)
{
    SIZE size{0, 0};
    if (image)
        image->GetSize(&size.cx, &size.cy);
    return size;
}

class GroupFramesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = tovaline_test::MakeTempFolder("quaymark_group_frames");
        s_luts = std::make_unique<tovaline_test::LutManagerOfBuild>();
        const bool luts = s_luts->Start(s_folder);
        EXPECT_TRUE(luts) << "the LUT manager";
        const std::string bin = TOVALINE_BIN_DIR;
        const std::string command = "'" + bin + "/tvregsvr' --registry '" + (s_folder / "registry.db").string() +
                                    "' register '" + bin + "/libharlen.so' >/dev/null 2>&1";
        const bool parsers = std::system(command.c_str()) == 0;
        EXPECT_TRUE(parsers) << "the parser module";
        s_ready = luts && parsers;
    }
    static void TearDownTestSuite()
    {
        CTaskMgr::ReleaseInstance();
        ReleaseBurnInMgr();
        s_luts.reset();
        fs::remove_all(s_folder);
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_ready);
        m_dir = s_folder / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_dir);
        m_folder = std::make_unique<CMediaFolder>(platform::FromUtf8(m_dir.string()), nullptr);
    }

    // A clip of one DPX frame per width given, named clip_0001.dpx on; frame i
    // is as wide as widths[i], so a read shows which file it came from.
    MediaGroupPtr DpxClip(const std::vector<std::uint32_t>& widths, const char* extension = ".dpx")
    {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const std::string name = "clip_000" + std::to_string(i + 1) + extension;
            const std::vector<std::uint8_t> dpx = tovaline_test::SmallDpxFrame(widths[i]);
            std::ofstream(m_dir / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(dpx.data()), static_cast<std::streamsize>(dpx.size()));
            names.push_back(name);
        }
        return ClipOf(names);
    }

    // A clip of the files of the test's folder named, one a frame, with the small preset.
    MediaGroupPtr ClipOf(const std::vector<std::string>& names)
    {
        std::vector<boost::shared_ptr<CQZMediaFile>> files;
        for (const std::string& name : names)
            files.emplace_back(new CQZMediaFile(m_folder.get(), platform::FromUtf8(name).c_str(), nullptr));
        CSourceFileInfo info;
        EXPECT_EQ(ReadSourceFileInfo(files.front()->GetFullPath().c_str(), info), S_OK);
        MediaGroupPtr clip(new CMediaGroup(nullptr, files.front()->GetFullPath(), info, GroupCriteria()));
        for (const auto& file : files)
            clip->AppendFile(file);
        clip->SetPropertyValue(QZPropertyDictionary::wsOutputPreset,
                               QZVariant(boost::shared_ptr<QZOutputPreset>(new PreviewPreset())), true);
        return clip;
    }

    // A one-frame clip with the inverting LUT, and its preview record.
    MediaGroupPtr LutClip(std::uint32_t width, ZMBPtr<ILUT>& lut, tagPreviewInfo& info)
    {
        MediaGroupPtr clip = DpxClip({width});
        lut = InvertingLut();
        clip->SetLUT(LUTPtr(lut.get()));
        clip->FillPreviewInfo(info);
        return clip;
    }

    static platform::ComPtr<IKQImage> NewImage(const GUID& format = VEMTUID_RGBA_RAW_32)
    {
        platform::ComPtr<IKQImage> image;
        EXPECT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
        image->SetFormat(format);
        return image;
    }

    // A LUT of the build's LUT manager that inverts every channel.
    static ZMBPtr<ILUT> InvertingLut()
    {
        return tovaline_test::MakeCurveLut([](std::uint32_t, double x) { return float(1.0 - x); });
    }

    inline static fs::path s_folder;
    inline static std::unique_ptr<tovaline_test::LutManagerOfBuild> s_luts;
    inline static bool s_ready = false;
    fs::path m_dir;
    std::unique_ptr<CMediaFolder> m_folder;
};

} // namespace frames_test
