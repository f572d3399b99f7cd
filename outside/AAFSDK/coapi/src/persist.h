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

// The text of the last failure of this thread's open or save, naming what was wrong.
void SetErrorText(std::u16string text);
const std::u16string& ErrorText();

} // namespace aafimpl
