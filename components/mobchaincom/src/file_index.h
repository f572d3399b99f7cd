// The file index's key, identifier and description of a chain's channel,
// exposed for the tests.
#pragma once

#include "server.h"

#include <array>
#include <map>
#include <vector>

namespace pirvel {

constexpr std::size_t kFileIndexKeySize = 592;
using FileIndexKey = std::array<BYTE, kFileIndexKeySize>;

// The first 16 bytes of the key's SHA-1 digest, byte for byte.
HRESULT ComputeFileIdentifier(const FileIndexKey* key, GUID* identifier);

// Builds the key of one video (videoIndex >= 0) or audio channel of the chain
// and the entry it would be stored as; S_FALSE when it cannot be described.
HRESULT DescribeChannel(IMobChainInfo* chain, LONG videoIndex, LONG audioIndex, GUID* identifier, FileIndexEntry* entry,
                        FileIndexKey* keyOut = nullptr);

class CFileIndex final : public CPirvelObject, public IFileIndex {
public:
    using CPirvelObject::CPirvelObject;
    PIRVEL_DELEGATE_UNKNOWN
    HRESULT QueryFace(REFIID iid, void** out) override;
    IUnknown* FirstFace() override { return static_cast<IFileIndex*>(this); }

    STDMETHODIMP IndexFolder(const wchar_t* folder) override;
    STDMETHODIMP Clear() override;
    STDMETHODIMP FindMatches(IMobChainInfo* chain, LONG videoIndex, LONG audioIndex, FileIndexEntry** entries,
                             ULONG* count) override;

    // Describing a media file for the index is not provided.
    HRESULT AddFile(const wchar_t* path) { return path ? E_NOTIMPL : E_POINTER; }

private:
    std::map<std::array<BYTE, 16>, std::vector<FileIndexEntry>> m_index;
};

} // namespace pirvel
