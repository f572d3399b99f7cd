/*
 * Keeps blocks of open files in one shared pool, found through a map by offset and handle and
 * ordered by last use in a linked list. Read and Write split a transfer at block boundaries and
 * get their blocks from GetBlock, which on a miss reuses the tail block. Written bytes reach the
 * file when their block is reused, or on FlushFile or Term, so a failed write-back is held per
 * handle until FlushFile reports it. One critical section guards pool, list, map and failures, and
 * the private helpers expect it to be held. Init must follow the first AddRef; the last Release
 * frees the pool.
 */
#include "io/file_cache.h"

#include "server/module_state.h"

#include <platform/file.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace harlen {

// Sets the handle's file pointer itself, so its earlier place does not matter. Reading at the end
// of the file succeeds with *done 0.
bool ReadAt(HANDLE file, ULONGLONG position, void* buffer, DWORD bytes, DWORD* done)
{
    *done = 0;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
        return false;
    return ReadFile(file, buffer, bytes, done, nullptr) != FALSE;
}

bool WriteAt(HANDLE file, ULONGLONG position, const void* buffer, DWORD bytes, DWORD* done)
{
    *done = 0;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
        return false;
    return WriteFile(file, buffer, bytes, done, nullptr) != FALSE;
}

} // namespace harlen

using harlen::kCacheBlockCount;
using harlen::kCacheBlockSize;

std::size_t CKQFileCacheManager::KeyHash::operator()(const Key& key) const
{
    const auto handle = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key.file));
    const auto low = static_cast<std::uint32_t>(key.offset);
    const auto high = static_cast<std::uint32_t>(key.offset >> 32);
    // This is the offset divided by 128 KB, added to the handle, so neighbouring blocks of a file
    // share a hash. Handle 0x10 and offset 0x40000 give 16 + 2 = 18, then (18 + 1) % 17 = 2.
    const std::uint32_t h = handle + ((high << 15) | (low >> 17));
    return (h + (h >> 4)) % 17;
}

CKQFileCacheManager& CKQFileCacheManager::Instance()
{
    // Never destroyed: chunk files may outlive static destruction order.
    static CKQFileCacheManager* manager = new CKQFileCacheManager;
    return *manager;
}

STDMETHODIMP CKQFileCacheManager::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQGeneric)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQGeneric*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQFileCacheManager::AddRef()
{
    const LONG refs = InterlockedIncrement(&m_refs);
    if (refs == 1)
        harlen::LockModule();
    return static_cast<ULONG>(refs);
}

// The object outlives its last reference; only the pool goes, and a later AddRef and Init bring it
// back.
STDMETHODIMP_(ULONG) CKQFileCacheManager::Release()
{
    const LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) {
        harlen::UnlockModule();
        Term();
    }
    return static_cast<ULONG>(refs);
}

// Returns S_OK for a new pool, S_FALSE when one exists and E_FAIL when memory is short, in which
// case neither array is kept. All blocks join the list at once, because GetBlock takes its victim
// from the tail without a null test.
STDMETHODIMP CKQFileCacheManager::Init()
{
    EnterCriticalSection(&m_lock);
    HRESULT hr = S_FALSE;
    if (!m_pool) {
        m_pool.reset(new (std::nothrow) BYTE[static_cast<std::size_t>(kCacheBlockSize) * kCacheBlockCount]);
        m_blocks.reset(new (std::nothrow) Block[kCacheBlockCount]);
        if (!m_pool || !m_blocks) {
            m_pool.reset();
            m_blocks.reset();
            hr = E_FAIL;
        } else {
            m_head = m_tail = nullptr;
            for (int i = 0; i < kCacheBlockCount; ++i) {
                m_blocks[i].buffer = m_pool.get() + static_cast<std::size_t>(i) * kCacheBlockSize;
                PushTail(&m_blocks[i]);
            }
            hr = S_OK;
        }
    }
    LeaveCriticalSection(&m_lock);
    return hr;
}

STDMETHODIMP CKQFileCacheManager::Term()
{
    EnterCriticalSection(&m_lock);
    if (m_pool) {
        // Each pass removes all blocks of one file from the map, so the loop ends. The map points
        // into m_blocks and must be empty before they are freed.
        while (!m_map.empty())
            FlushFileLocked(m_map.begin()->second->file);
        // No file is left to be told: a later file with the same handle value starts clean.
        m_failures.clear();
        m_head = m_tail = nullptr;
        m_blocks.reset();
        m_pool.reset();
    }
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

// A missing neighbour means the block is at an end of the list, so m_head or m_tail is moved
// instead.
void CKQFileCacheManager::Unlink(Block* block)
{
    (block->prev ? block->prev->next : m_head) = block->next;
    (block->next ? block->next->prev : m_tail) = block->prev;
    block->prev = block->next = nullptr;
}

void CKQFileCacheManager::PushHead(Block* block)
{
    block->prev = nullptr;
    block->next = m_head;
    (m_head ? m_head->prev : m_tail) = block;
    m_head = block;
}

// The tail is reused first, which is why freed blocks go here.
void CKQFileCacheManager::PushTail(Block* block)
{
    block->next = nullptr;
    block->prev = m_tail;
    (m_tail ? m_tail->next : m_head) = block;
    m_tail = block;
}

void CKQFileCacheManager::WriteBack(Block* block)
{
    // Only the valid bytes go back: the zeroes beyond them would lengthen the
    // file past its data. A failure may come while another file takes the
    // block, so it is kept for the file's own flush to tell.
    DWORD written = 0;
    if (harlen::WriteAt(block->file, block->offset, block->buffer, block->valid, &written) && written == block->valid)
        return;
    DWORD error = GetLastError();
    // A short write may come without an error code; 0 would turn into S_OK in FlushFile and hide
    // the loss.
    if (error == ERROR_SUCCESS)
        error = ERROR_WRITE_FAULT;
    m_failures.emplace(block->file, error);
}

// Needs the lock and an existing pool. It walks the array, not the list, so relinking blocks on
// the way is harmless. kMapped is tested first because free blocks have a null file and would
// match a null handle.
void CKQFileCacheManager::FlushFileLocked(HANDLE file)
{
    for (int i = 0; i < kCacheBlockCount; ++i) {
        Block* block = &m_blocks[i];
        if (!(block->flags & kMapped) || block->file != file)
            continue;
        m_map.erase(Key{block->offset, block->file});
        Unlink(block);
        if (block->flags & kDirty)
            WriteBack(block);
        block->flags = 0;
        block->valid = 0;
        block->file = nullptr;
        PushTail(block);
    }
}

HRESULT CKQFileCacheManager::FlushFile(HANDLE file)
{
    EnterCriticalSection(&m_lock);
    if (m_pool)
        FlushFileLocked(file);
    // Looked up even when nothing was left to write: the failure may date from a block reused
    // earlier. It is told once, then forgotten.
    HRESULT hr = S_OK;
    if (auto failed = m_failures.find(file); failed != m_failures.end()) {
        hr = HRESULT_FROM_WIN32(failed->second);
        m_failures.erase(failed);
    }
    LeaveCriticalSection(&m_lock);
    return hr;
}

// `offset` must be a multiple of the block size. The block returned may be given to other data by
// a later call, so it is used up before the next one.
CKQFileCacheManager::Block* CKQFileCacheManager::GetBlock(HANDLE file, ULONGLONG offset)
{
    Block* block = nullptr;
    if (auto it = m_map.find(Key{offset, file}); it != m_map.end()) {
        block = it->second;
        Unlink(block);
    } else {
        block = m_tail;
        Unlink(block);
        if (block->flags & kMapped) {
            if (block->flags & kDirty)
                WriteBack(block);
            m_map.erase(Key{block->offset, block->file});
        }
        block->offset = offset;
        block->file = file;
        block->flags = kMapped;
        DWORD read = 0;
        harlen::ReadAt(file, offset, block->buffer, kCacheBlockSize, &read);
        block->valid = read;
        // Clears what the previous owner left. A write that starts beyond the valid bytes then has
        // zeroes before it: 10 bytes at 100 in an empty block make 110 valid, the first 100 of
        // them 0.
        std::memset(block->buffer + read, 0, kCacheBlockSize - read);
        m_map.emplace(Key{offset, file}, block);
    }
    PushHead(block);
    return block;
}

// False means only that there is no pool, and the caller then reads the handle directly; a short
// read returns true with a smaller *done. 100 bytes starting 40 before a block boundary come as 40
// from one block and 60 from the next.
bool CKQFileCacheManager::Read(HANDLE file, ULONGLONG position, void* buffer, DWORD bytes, DWORD* done)
{
    *done = 0;
    EnterCriticalSection(&m_lock);
    if (!m_pool) {
        LeaveCriticalSection(&m_lock);
        return false;
    }
    ULONGLONG offset = position & ~static_cast<ULONGLONG>(kCacheBlockSize - 1);
    DWORD start = static_cast<DWORD>(position - offset);
    auto* out = static_cast<BYTE*>(buffer);
    DWORD remaining = bytes;
    while (remaining > 0) {
        Block* block = GetBlock(file, offset);
        if (start >= block->valid)
            break;
        const DWORD n = std::min(remaining, block->valid - start);
        std::memcpy(out, block->buffer + start, n);
        out += n;
        remaining -= n;
        // A partly filled block is taken as the end of the data, so the next one is not loaded.
        if (block->valid < kCacheBlockSize)
            break;
        offset += kCacheBlockSize;
        start = 0;
    }
    *done = bytes - remaining;
    LeaveCriticalSection(&m_lock);
    return true;
}

bool CKQFileCacheManager::Write(HANDLE file, ULONGLONG position, const void* buffer, DWORD bytes, DWORD* done)
{
    *done = 0;
    EnterCriticalSection(&m_lock);
    if (!m_pool) {
        LeaveCriticalSection(&m_lock);
        return false;
    }
    ULONGLONG offset = position & ~static_cast<ULONGLONG>(kCacheBlockSize - 1);
    DWORD start = static_cast<DWORD>(position - offset);
    const auto* in = static_cast<const BYTE*>(buffer);
    DWORD remaining = bytes;
    while (remaining > 0) {
        Block* block = GetBlock(file, offset);
        const DWORD n = std::min(remaining, kCacheBlockSize - start);
        std::memcpy(block->buffer + start, in, n);
        block->flags |= kDirty;
        // Valid bytes only grow, so rewriting the start of a block does not cut off the data
        // behind it.
        block->valid = std::max(block->valid, start + n);
        in += n;
        remaining -= n;
        offset += kCacheBlockSize;
        start = 0;
    }
    *done = bytes;
    LeaveCriticalSection(&m_lock);
    return true;
}

bool CKQFileCacheManager::HasPool()
{
    EnterCriticalSection(&m_lock);
    const bool has = m_pool != nullptr;
    LeaveCriticalSection(&m_lock);
    return has;
}

int CKQFileCacheManager::BlocksOf(HANDLE file)
{
    EnterCriticalSection(&m_lock);
    int count = 0;
    // The hash mixes in the offset, so one file's blocks cannot be looked up by handle and the
    // whole map is scanned.
    for (const auto& [key, block] : m_map)
        count += key.file == file;
    LeaveCriticalSection(&m_lock);
    return count;
}
