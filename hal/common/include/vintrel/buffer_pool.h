// A pool of equally sized host-memory HAL buffers for one video format. Its
// size is the sum of the buffer counts its clients register per stream; a
// buffer comes back on its own when only the pool's reference is left.
#pragma once

#include <vintrel/hal_buffer.h>

#include <corbel/hal_records.h>

#include <map>
#include <mutex>
#include <set>
#include <vector>

using FairShareClient = ULONG;

struct tagKQBufferPoolCallbackInfo {
    void (*callback)(ULONG first, ULONG second);
    ULONG reserved;
    ULONG first;
    ULONG second;
};

// {5755445E-7714-4736-A345-8665D3C6B6A9}
DEFINE_GUID(KQHW_ALLOCATOR_POOL, 0x5755445E, 0x7714, 0x4736, 0xA3, 0x45, 0x86, 0x65, 0xD3, 0xC6, 0xB6, 0xA9);

class CHwBufferPool {
public:
    CHwBufferPool();
    ~CHwBufferPool();
    CHwBufferPool(const CHwBufferPool&) = delete;
    CHwBufferPool& operator=(const CHwBufferPool&) = delete;

    void SetName(const wchar_t* name);
    HRESULT SetBufferSize(const tagKQHwVideoFormat* format, int separateAlpha, ULONG vcid);
    HRESULT RegisterClient(FairShareClient client, ULONG stream, ULONG count);
    HRESULT UnregisterClients();
    // Allocates the sum of the registered counts when it differs from what the
    // pool holds (or always, with force); the allocation's result.
    HRESULT ReadyBuffers(int force, int useImageMemory);
    HRESULT GetHwBuffer(IKQLHwBuffer** out);
    HRESULT RegisterCallback(tagKQBufferPoolCallbackInfo* info);
    void UnregisterCallback(tagKQBufferPoolCallbackInfo* info);
    HRESULT DeallocateBuffers(int keepClients);

    ULONG NbrFreeBuffers();
    ULONG NbrInUseBuffers();
    ULONG NbrAllocatedBuffers();
    ULONG GetBufferSize();
    lhBufferFormat GetBufferFormat() const { return m_bufferFormat; }
    ULONG GetBufferAttributes() const { return m_bufferAttributes; }
    ULONG NbrStreams() const { return m_streams; }
    // The registered count of (client, stream), 0 when none.
    ULONG GetClientCount(FairShareClient client, ULONG stream);

private:
    struct ClientRecord {
        FairShareClient client;
        ULONG stream;
        ULONG count;
    };
    // Memory behind buffers: a virtual-memory block or an image object.
    struct Block {
        void* memory = nullptr;
        size_t bytes = 0;
        IUnknown* image = nullptr;
    };

    static void ReturnBuffer(ULONG remaining, int64_t user1, int64_t user2, int64_t user3);
    HRESULT CreateBuffers(ULONG count, int useImageMemory);
    HRESULT AllocateMemory(ULONG count);
    HRESULT AllocateILMemory(ULONG count);
    CKQHALHwBuffer* MakeBuffer(unsigned char* data, ULONG size, HRESULT* result);
    static void FreeBlocks(std::vector<Block>& blocks);

    std::map<ULONG, ClientRecord> m_clients;
    ULONG m_streams = 0;
    ULONG m_bufferSize = 0;
    lhBufferFormat m_bufferFormat = static_cast<lhBufferFormat>(1);
    HW_Domain m_domain = static_cast<HW_Domain>(1);
    ULONG m_bufferAttributes = 0;
    std::set<CKQHALHwBuffer*> m_inUse;
    std::vector<CKQHALHwBuffer*> m_free;
    std::vector<tagKQBufferPoolCallbackInfo> m_callbacks;
    std::recursive_mutex m_lock;
    std::vector<Block> m_blocks;
    int m_imageMemory = 0;
    GUID m_imageFormat{};
    ULONG m_width = 0;
    ULONG m_height = 0;
    wchar_t m_name[64]{};
    ULONG m_nextBufferId = 0;
    // Buffers still out at a reallocation keep their memory until the last comes back.
    std::set<CKQHALHwBuffer*> m_retired;
    std::vector<Block> m_retiredBlocks;
};
