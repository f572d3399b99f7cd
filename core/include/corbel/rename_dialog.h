// A small modal dialog that asks the user for a new name (layouts and other
// named items).
#pragma once

#include <platform/variant.h>

// Shows the dialog with the caller's caption and the name to edit. OK (which
// is enabled only for a non-empty name) gives S_OK and the edited name as a
// BSTR the caller frees; otherwise E_FAIL and a null name. E_POINTER, without
// showing anything, when any argument is null.
HRESULT KQDisplayRenameDialog(const wchar_t* caption, const wchar_t* name, BSTR* newName);
