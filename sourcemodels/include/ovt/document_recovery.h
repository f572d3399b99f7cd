// Opening a project document with recovery: a document that is missing or
// damaged is replaced from its rolling backups ("backup\<base>_Bak<n><ext>"
// beside it, 0 the newest), damaged files are moved into the folder "damaged"
// beside it, and the user is told what happened. A document that loads is
// backed up after the load, so a backup always holds a generation that
// loaded. A damaged file that cannot be moved aside stays where it is and
// the open fails: nothing is ever deleted in its place.
#pragma once

#include <platform/persist.h>

// Failures that say nothing about the file's content (access, sharing,
// locks, open files, memory): the open gives them back at once.
bool OvtIsTransientOpenFailure(HRESULT hr);

// The document at `path` loaded by an object of its file's class through
// IPersistFile::Load(path, mode). S_OK once loaded, from the file or from a
// backup; the failure otherwise (E_FAIL when no failure code is left).
HRESULT OvtOpenDocumentWithRecovery(const wchar_t* path, DWORD mode, IPersistFile** out);

// Whether the document at `path` or one of its backups 0 to 6 exists.
bool OvtDocumentOrBackupExists(const wchar_t* path);
