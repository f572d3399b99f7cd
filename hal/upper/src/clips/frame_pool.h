// The raw frame memory of a clip control: a reused set of page-aligned
// regions, each with 8192 bytes in front of its data address.
#pragma once

#include <corbel/hw_file_parser.h>
#include <platform/com.h>

#include <vector>

namespace fennix {

class CFrameMemoryPool {
public:
    static constexpr ULONG kLead = 8192;
    // Every block holds this much beyond the size asked for, so that a read
    // rounded out to the file's sectors still fits.
    static constexpr ULONG kSlack = 16384;

    struct Request {
        IKQHwFileParser* video = nullptr;
        IKQHwFileParser* alpha = nullptr;
        bool filesSizes = false;
        bool thisFrame = false;
        bool extraLinesOnly = false;
        GUID format{};
        LONGLONG frame = 0;
        LONG width = 0;
        LONG height = 0;
        // Outputs.
        BYTE* data = nullptr;
        ULONG size = 0;
        ULONG offset = 0;
        ULONG extraSize = 0;
    };

    CFrameMemoryPool() = default;
    ~CFrameMemoryPool() { Destroy(); }
    CFrameMemoryPool(const CFrameMemoryPool&) = delete;
    CFrameMemoryPool& operator=(const CFrameMemoryPool&) = delete;

    void AddUser() { ++m_users; }
    void RemoveUser();
    void Pin(const BYTE* data);
    void Free(const BYTE* data);
    void Destroy();
    // Sizes for reading one frame: the video's slot and data offset, plus the
    // alpha's slot or one separate-alpha frame, whichever is larger.
    static HRESULT ComputeReadSizes(IKQHwFileParser* video, IKQHwFileParser* alpha, LONGLONG frame, ULONG* total,
                                    ULONG* offset);
    static HRESULT ComputeMaxSizes(IKQHwFileParser* video, IKQHwFileParser* alpha, ULONG* total, ULONG* headroom);
    // Sizes the request and, when `wantData`, takes a block for it.
    HRESULT Allocate(Request* request, bool wantData = true);

    // For tests and diagnostics.
    DWORD Users() const { return m_users; }
    size_t BlockCount() const { return m_blocks.size(); }
    size_t BlockSize(size_t i) const { return m_blocks[i].size; }
    bool BlockInUse(size_t i) const { return m_blocks[i].inUse; }

private:
    struct Block {
        bool inUse = false;
        bool pinned = false;
        BYTE* base = nullptr;
        size_t size = 0;
        BYTE* data = nullptr;
    };
    static void Release(Block& block);

    DWORD m_users = 0;
    std::vector<Block> m_blocks;
};

} // namespace fennix
