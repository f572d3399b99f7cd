// The "Save Preset" dialog that asks for a preset's file name and comments.
#pragma once

#include <platform/variant.h>

class QWidget;

// Shows the dialog with the initial name (fully selected) and comments. OK is
// enabled only while the name is a valid file name. OK gives S_OK with the
// name (trailing white space trimmed) and the comments as BSTRs the caller
// frees; Cancel gives S_FALSE with both null. E_POINTER for a null output.
// `thirdText` is kept by the dialog beside name and comments; callers pass null.
// The desktop host, when there is one, is told that a modal dialog runs.
HRESULT KQDoModalPresetName(const wchar_t* initialName, const wchar_t* initialComments, BSTR* name, BSTR* comments,
                            const wchar_t* thirdText, QWidget* owner);
