// Little-endian byte builder for hand-made clip-info blobs.
#pragma once

#include <platform/guid.h>
#include <platform/wintypes.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Each call appends to `bytes`, so the order of calls is the layout of the blob; nothing is padded
// or aligned.
struct BlobBytes {
    std::vector<BYTE> bytes;
    void U32(uint32_t v)
    {
        // 0x01020304 is stored as 04 03 02 01, whatever the byte order of the machine.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    void I64(int64_t v)
    {
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<BYTE>(static_cast<uint64_t>(v) >> (8 * i)));
    }
    void F64(double d)
    {
        // The bit pattern is copied, not the value converted, so fractions survive.
        uint64_t v;
        static_assert(sizeof v == sizeof d);
        std::memcpy(&v, &d, 8);
        I64(static_cast<int64_t>(v));
    }
    void Guid(const GUID& g)
    {
        U32(g.Data1);
        bytes.push_back(static_cast<BYTE>(g.Data2));
        bytes.push_back(static_cast<BYTE>(g.Data2 >> 8));
        bytes.push_back(static_cast<BYTE>(g.Data3));
        bytes.push_back(static_cast<BYTE>(g.Data3 >> 8));
        // The last eight bytes have no byte order and go in as they stand.
        bytes.insert(bytes.end(), g.Data4, g.Data4 + 8);
    }
    void Text(const std::wstring& s)
    {
        // The length counts characters, not bytes, and no terminator follows: L"V1" gives 02 00 00
        // 00 56 00 31 00.
        U32(static_cast<uint32_t>(s.size()));
        for (wchar_t c : s) {
            bytes.push_back(static_cast<BYTE>(c));
            bytes.push_back(static_cast<BYTE>(c >> 8));
        }
    }
    void Raw(const BYTE* p, std::size_t n) { bytes.insert(bytes.end(), p, p + n); }
    // Puts the chunk header in front of what was built.
    std::vector<BYTE> Chunk(uint32_t id, uint32_t version) const
    {
        BlobBytes head;
        head.U32(id);
        head.U32(version);
        // The size leaves out the 12 header bytes, so 5 bytes of content make a chunk of 17.
        head.U32(static_cast<uint32_t>(bytes.size()));
        head.bytes.insert(head.bytes.end(), bytes.begin(), bytes.end());
        return head.bytes;
    }
};
