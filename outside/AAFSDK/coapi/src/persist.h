// The KLV (MXF OP-Atom) file kind: the object store written to and read from a
// random-access raw storage, which the library uses only through ReadAt,
// WriteAt, GetSize and Synchronize.
#pragma once

#include "store.h"

namespace aafimpl {

// What the first bytes of a storage hold.
enum class StoredKind { Empty, Klv, StructuredStorage, Unknown };
StoredKind KindOfStorage(IAAFRandomRawStorage* storage);

// A new file on the storage: nothing is written before the first essence write or Save.
HRESULT AttachNewFile(const std::shared_ptr<FileCtx>& ctx, IAAFRandomRawStorage* storage);
// Reads an existing file into a new context; writable files may be saved back in place.
HRESULT ReadExistingFile(IAAFRandomRawStorage* storage, bool writable, std::shared_ptr<FileCtx>& out);
// Writes the object store to the file's storage.
HRESULT SaveFile(const std::shared_ptr<FileCtx>& ctx);

// The stream property extension: which of the file's streams a value is, its
// label (the key written before it) and number (its partition's KAG), and where
// the file placed it.
HRESULT SetStreamLabel(FileCtx& ctx, const Value* stream, const aafUID_t& label);
HRESULT SetStreamNumber(FileCtx& ctx, const Value* stream, std::uint32_t number);
// Whether the object is the essence data whose streams the file places.
bool IsFileEssence(FileCtx& ctx, const ObjNode* obj);
// The label and number a placed stream has now; 0x801200CF for a stream the file does not place.
HRESULT GetStreamLabel(FileCtx& ctx, const Value* stream, aafUID_t& label);
HRESULT GetStreamNumber(FileCtx& ctx, const Value* stream, aafUInt32& number);
// The number and the stream's identifier (BodySID 1 for the essence, IndexSID 2 for its index).
HRESULT SetStreamValues(FileCtx& ctx, const Value* stream, std::uint32_t kag, std::uint32_t streamID);
// Item 0: the file offset of the stream's first byte; extended item 0: the key and length bytes before it.
void StreamItems(FileCtx& ctx, const Value* stream, std::vector<std::uint64_t>& items, std::vector<std::int32_t>& extended);

// The text of the last failure of this thread's open or save, naming what was wrong.
void SetErrorText(std::u16string text);
const std::u16string& ErrorText();

} // namespace aafimpl
