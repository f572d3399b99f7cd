// Doubles for the capture side: an owner for the disk-sink node, an advise
// sink that records what it is told, and captured frames with a number
// painted into their pixels.
#pragma once

#include "capture/disk_sink_node.h"
#include "store_doubles.h"

#include <corbel/pixel_formats.h>
#include <kestral/pixel_format_ids.h>
#include <vintrel/hal_buffer.h>

#include <fennix/video_clip.h>
#include <oskel/oskel.h>
#include <platform/com.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace fennix_test {

// Ticks per second of the test clock: 1000 ticks a frame at 25 frames a second.
constexpr int64_t kTestTicksPerSecond = 25000;
constexpr int64_t kTestTicksPerFrame = 1000;

class SinkOwner final : public fennix::DiskSinkOwner {
public:
    HRESULT AddErrorMessage(UINT id, HRESULT code) override
    {
        std::lock_guard<std::mutex> guard(lock);
        errors.push_back({id, code});
        return S_OK;
    }
    LONG BufferDomainOf(const wchar_t*) override { return domain; }
    HRESULT AcquireWriter(DWORD, IKQHwFileParser** writer) override { return fennix::FENNIXCreateFileParser(writer); }
    void ReleaseWriter(DWORD, IKQHwFileParser** writer) override
    {
        if (*writer)
            (*writer)->Release();
        *writer = nullptr;
        ++writersBack;
    }
    ULONGLONG FreeBytes(const std::wstring&) override { return freeBytes.load(); }
    void PostMessage(const std::wstring& text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        messages.push_back(text);
    }
    int64_t TicksPerSecond() override { return ticksPerSecond; }
    int64_t Now() override { return 0; }
    // The clock of the frames' time stamps: a lower HAL's own when it stamps them.
    int64_t ticksPerSecond = kTestTicksPerSecond;

    std::vector<UINT> ErrorIds()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<UINT> ids;
        for (const auto& e : errors)
            ids.push_back(e.first);
        return ids;
    }

    std::mutex lock;
    std::vector<std::pair<UINT, HRESULT>> errors;
    std::vector<std::wstring> messages;
    std::atomic<ULONGLONG> freeBytes{1ull << 30};
    LONG domain = 0;
    int writersBack = 0;
};

// Records every notification; a test waits for a code to arrive.
class RecordingSink final : public IKQHwAdviseSink {
public:
    struct Note {
        HRESULT code;
        int64_t position;
        DWORD value;
    };
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IKQHwAdviseSink) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    STDMETHODIMP OnEvent(DWORD code, DWORD low, DWORD high, DWORD value) override
    {
        std::lock_guard<std::mutex> guard(lock);
        notes.push_back({static_cast<HRESULT>(code), static_cast<int64_t>((uint64_t(high) << 32) | low), value});
        changed.notify_all();
        return S_OK;
    }
    std::vector<Note> Notes()
    {
        std::lock_guard<std::mutex> guard(lock);
        return notes;
    }
    std::vector<HRESULT> Codes(bool withProgress = false)
    {
        std::vector<HRESULT> codes;
        for (const Note& n : Notes()) {
            if (withProgress || n.code != fennix::KQHW_PROGRESS)
                codes.push_back(n.code);
        }
        return codes;
    }
    // True once the code has arrived `times` times (bounded wait).
    bool WaitFor(HRESULT code, int times = 1)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] {
            int seen = 0;
            for (const Note& n : notes)
                seen += n.code == code;
            return seen >= times;
        });
    }

    std::atomic<LONG> refs{1};
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Note> notes;
};

inline ULONG TestFrameBytes()
{
    ULONG bytes = 0;
    KQHWComputeBufferSize(kPictureWidth, kPictureHeight, VEMTUID_CbYCrY_16, &bytes);
    return bytes;
}

// The pictures of a media file of the store, read back through its video
// clip, each given to `read` as its pixels; empty when the file does not open.
inline std::vector<int> ReadBackPictures(fennix::CFENNIXStore* store, const wchar_t* name,
                                         const std::function<int(const unsigned char*)>& read)
{
    std::vector<int> values;
    DWORD got = 0;
    IKQHwClip* file = nullptr;
    if (store->OpenMediaFile(name, KQHW_MEDIA_OPEN_READ, 0x3800, &got, nullptr, &file, GUID_NULL) != S_OK)
        return values;
    auto* clip = static_cast<IKQHwVideoClip*>(file);
    LONGLONG length = 0;
    file->GetClipLength(&length);
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kPictureWidth, kPictureHeight, VEMTUID_CbYCrY_16, 0,
                                      image.put_void()),
              S_OK);
    EXPECT_EQ(clip->BeginRead(0, length, 0, 0, 0), S_OK);
    for (LONGLONG f = 0; f < length; ++f) {
        EXPECT_EQ(clip->ReadImage(f, GUID_NULL, image.get(), 0, 0), S_OK);
        void* pixels = nullptr;
        image->GetPixels(&pixels);
        values.push_back(read(static_cast<const unsigned char*>(pixels)));
    }
    clip->EndRead();
    clip->Release();
    return values;
}

// A captured frame: every byte of its picture tells its number.
struct CapturedFrame {
    CapturedFrame(int number, int64_t time, HRESULT status = S_OK) : memory(TestFrameBytes() + 4096)
    {
        buffer = new CKQHALHwBuffer(memory.data(), ULONG(memory.size()), ULONG(number), static_cast<lhBufferFormat>(0),
                                    static_cast<HW_Domain>(0), GUID{}, nullptr, 0, 0, 0);
        buffer->SetImageFormat(VEMTUID_CbYCrY_16, KQBC_Frame, KQFT_Progressive, kPictureWidth, kPictureHeight);
        unsigned char* data = nullptr;
        ULONG size = 0;
        buffer->GetImageData(&data, &size);
        std::memset(data, PaintOf(number), size);
        buffer->SetTimeStamp(static_cast<uint64_t>(time));
        buffer->SetFull(0);
        if (status != S_OK)
            buffer->SetStatus(status);
    }
    ~CapturedFrame() { buffer->Release(); }
    CapturedFrame(const CapturedFrame&) = delete;
    CapturedFrame& operator=(const CapturedFrame&) = delete;
    static unsigned char PaintOf(int number) { return static_cast<unsigned char>(16 + number * 7 % 200); }
    std::vector<unsigned char> memory;
    IKQLHwBuffer* buffer;
};

} // namespace fennix_test
