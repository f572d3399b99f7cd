// The upper HAL's frame buffers: three pools sized from the current video
// format, buffers handed to the graph's nodes by client, and the buffers that
// the lower HAL and the stream reader may keep in flight shared fairly among
// registered clients. One instance serves the whole process.
#pragma once

#include <vintrel/attributes.h>
#include <vintrel/buffer_pool.h>

#include <corbel/hal_records.h>

#include <atomic>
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
    tagKQHwVideoFormat WorkingFormat() const;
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
    uint64_t m_peakMemory = 0;
};
