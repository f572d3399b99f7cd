// Where media management gets a new mob chain from; the tests hand in their own.
#pragma once

#include <vusk/file_names.h>

#include <pirvel/mob_chain.h>

namespace vusk {

using MobChainCreator = HRESULT (*)(IMobChainInfo** out);

// A MobChainInfo object of the mob-chain server.
HRESULT CreateServerMobChain(IMobChainInfo** out);

HRESULT GetMXFMediaTypeWith(MobChainCreator create, const wchar_t* path, ULONG* mediaType, IMobChainInfo* chain);

HRESULT ParseFileNameWith(MobChainCreator create, const wchar_t* path, const wchar_t* root, wchar_t* clipName,
                          ULONG clipNameSize, ULONG ownerSize, ULONG* planes, ULONG* found, BYTE** blob,
                          ULONG* blobSize, tagKQHwStorageFormat* format, KQStorageFileType* type, ULONGLONG* mediaStart,
                          wchar_t* owner);

} // namespace vusk
