// The upper HAL's frame buffers: three pools sized from the current video
// format, buffers handed to the graph's nodes by client, and the buffers that
// the lower HAL and the stream reader may keep in flight shared fairly among
// registered clients. One instance serves the whole process.
#pragma once

#include <vintrel/attributes.h>
#include <vintrel/buffer_pool.h>

#include <corbel/hal_records.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

// Client kinds; a client's key is kind | index << 16.
enum FENNIXPoolClient : ULONG {
    kPoolClientStreamReader = 1,
    kPoolClientImageSource = 2,
    kPoolClientDisplay = 3,
    kPoolClientEffect = 5,
    kPoolClientDecoder = 6,
    kPoolClientEncoder = 7,
    kPoolClientConverter = 8,
    kPoolClientSequence = 9,
    kPoolClientVideoInput = 10,
    kPoolClientLut = 11,
};

// A buffer requirement as a lower HAL enumerates it.
struct FENNIXPoolRequirement {
    ULONG index;
    ULONG kind;
    ULONG attributes;
    int64_t count;
    BOOL allClients;
};

class CFENNIXBufferPools {
public:
    static CFENNIXBufferPools& Instance();

    CFENNIXBufferPools();
    ~CFENNIXBufferPools();
    CFENNIXBufferPools(const CFENNIXBufferPools&) = delete;
    CFENNIXBufferPools& operator=(const CFENNIXBufferPools&) = delete;

    // S_OK when the pools were sized again, S_FALSE when nothing changed.
    HRESULT SetFormat(const tagKQHwVideoFormat* format, ULONG vcid);
    // The format the pools are sized for (8-bit RGB held as 2.14), and its compression id.
    tagKQHwVideoFormat CurrentFormat(ULONG* vcid = nullptr);
    HRESULT AllocateBuffers(int ready);
    void RequireSequenceBuffers(ULONG count, int force);
    // A multiplier of -1 makes the client want whatever is left over after the others.
    HRESULT RequireClient(ULONG client, ULONG index, ULONG count, ULONG multiplier);
    // The count the client registered with its pool, 0 when none.
    ULONG RegisteredCount(ULONG client, ULONG index);
    HRESULT AddClient(ULONG client, ULONG index);
    HRESULT RemoveClient(ULONG client, ULONG index, int force);
    HRESULT GetHwBuffer(ULONG client, ULONG index, IKQLHwBuffer** out);
    ULONG NbrFreeBuffers(ULONG client, ULONG index);
    HRESULT RegisterCallback(ULONG client, ULONG index, tagKQBufferPoolCallbackInfo* info);
    HRESULT UnregisterCallback(ULONG client, ULONG index, tagKQBufferPoolCallbackInfo* info);
    void Reset(int resetGpu);
    void AddRequirement(const FENNIXPoolRequirement& entry);
    void ClearAllocations();
    bool HasRequirements();
    int64_t GetAllotment(ULONG client, ULONG index, ULONG requirementKind, ULONG requirementIndex, int firstAllClients);
    void AddFloatUser(bool add);
    ULONG NbrFreeSequenceBuffers();
    ULONG NbrInUseBuffers();
    uint64_t PeakMemory();

    // The hardware control's working resolutions: while float users exist,
    // the working pool takes the first one offered for the format. Not owned;
    // the control forgets itself (null) before it goes.
    void SetWorkingResolutions(IKQHwWorkingResolutions* source);
    // The working resolution for a format: the format itself when its first
    // field is 1, else the one entry the working resolutions give for it at
    // compression 1 and rate 1.0; S_FALSE (nothing written) without one.
    HRESULT GetWorkingResolutionFormat(const tagKQHwVideoFormat& format, tagKQHwVideoFormat* out);

    HRESULT CreatePBOBuffer(int flag, const GUID& format, IKQLHwBuffer** out);
    HRESULT CreatePBOBufferFor(int flag, AttrColorModel model, AttrComponentFormat component,
                               AttrPixelFormat pixelFormat, IKQLHwBuffer** out);
    HRESULT CreateGPUBuffer(const GUID& format, IKQLHwBuffer** out);
    HRESULT CreateGPUBufferFor(AttrColorModel model, AttrComponentFormat component, AttrPixelFormat pixelFormat,
                               IKQLHwBuffer** out);

private:
    struct Share {
        ULONG kind;
        ULONG index;
        bool fixed;
        int64_t minimum;
        int64_t wanted;
        bool participates;
        std::map<ULONG, FENNIXPoolRequirement> allotments;
    };

    CHwBufferPool* SelectPool(ULONG key);
    // The working pool's format for a format; it may ask the hardware
    // control, so it is never called under m_lock.
    tagKQHwVideoFormat WorkingFormatFor(const tagKQHwVideoFormat& format);
    void Distribute();
    HRESULT FinishGpuBuffer(CKQHALGPUBuffer* buffer, const GUID& format, IKQLHwBuffer** out);
    HRESULT FormatFor(AttrColorModel model, AttrComponentFormat component, AttrPixelFormat pixelFormat, GUID* out);

    std::map<ULONG, FENNIXPoolRequirement> m_requirements;
    std::map<ULONG, Share> m_shares;
    CHwBufferPool m_sequencePool;
    CHwBufferPool m_workingPool;
    CHwBufferPool m_streamReaderPool;
    std::map<ULONG, LONG> m_requiredClients;
    std::map<ULONG, LONG> m_workingClients;
    // One lock over the maps, the pools' requests, the format and the shares.
    std::recursive_mutex m_lock;
    tagKQHwVideoFormat m_format{};
    ULONG m_vcid = 0;
    ULONG m_sequenceBuffers = 0;
    std::atomic<LONG> m_floatUsers{0};
    // The working resolutions and the calls to them in flight, apart from
    // m_lock; no lock is held during a call, and a change waits for none in flight.
    std::mutex m_resolutionsLock;
    std::condition_variable m_resolutionsIdle;
    IKQHwWorkingResolutions* m_resolutions = nullptr;
    int m_resolutionCalls = 0;
    uint64_t m_peakMemory = 0;
};
