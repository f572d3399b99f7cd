// The module's file cache: one process-wide pool of 128 blocks of 128 KB, each
// holding one aligned stretch of one file, kept in least-recently-used order
// and written back when dirty. Files opened without system buffering (shared
// drives) are read and written through it in whole aligned blocks only.
#pragma once

#include <harlen/parser_classes.h>

#include <corbel/generic_objects.h>

#include <platform/sync.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace harlen {

constexpr DWORD kCacheBlockSize = 0x20000;
constexpr int kCacheBlockCount = 128;

} // namespace harlen

class CKQFileCacheManager final : public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;

    // Writes back the file's dirty blocks and frees every block of it. A
    // write-back of the file's that failed, now or when its block was taken for
    // another file, gives the system's error of the first such failure, once.
    HRESULT FlushFile(HANDLE file);
    // The walks of a cached read and write at `position`; false when the pool
    // does not exist (the caller then goes to the file directly).
    bool Read(HANDLE file, ULONGLONG position, void* buffer, DWORD bytes, DWORD* done);
    bool Write(HANDLE file, ULONGLONG position, const void* buffer, DWORD bytes, DWORD* done);

    // For tests: whether the pool exists, and how many blocks of the file are mapped.
    bool HasPool();
    int BlocksOf(HANDLE file);

    // The module's one manager, which lives for the whole process.
    static CKQFileCacheManager& Instance();

private:
    struct Block {
        ULONGLONG offset = 0;
        HANDLE file = nullptr;
        DWORD valid = 0;
        DWORD flags = 0;
        BYTE* buffer = nullptr;
        Block* prev = nullptr;
        Block* next = nullptr;
    };
    struct Key {
        ULONGLONG offset;
        HANDLE file;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    static constexpr DWORD kMapped = 1;
    static constexpr DWORD kDirty = 4;

    Block* GetBlock(HANDLE file, ULONGLONG offset);
    void Unlink(Block* block);
    void PushHead(Block* block);
    void PushTail(Block* block);
    void WriteBack(Block* block);
    void FlushFileLocked(HANDLE file);

    CRITICAL_SECTION m_lock;
    std::unique_ptr<Block[]> m_blocks;
    std::unique_ptr<BYTE[]> m_pool;
    Block* m_head = nullptr;
    Block* m_tail = nullptr;
    std::unordered_map<Key, Block*, KeyHash> m_map;
    // The first write-back error of each file, until the file's flush tells it.
    std::unordered_map<HANDLE, DWORD> m_failures;
    volatile LONG m_refs = 0;
};

namespace harlen {

// Positioned transfers on a file handle; `done` receives the bytes moved.
bool ReadAt(HANDLE file, ULONGLONG position, void* buffer, DWORD bytes, DWORD* done);
bool WriteAt(HANDLE file, ULONGLONG position, const void* buffer, DWORD bytes, DWORD* done);

} // namespace harlen
