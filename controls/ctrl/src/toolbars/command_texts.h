// The library's own helpers behind the command functions of toolbar_utils.h:
// texts of a command and the copying of a toolbar's properties into a
// command's arguments.
#pragma once

#include <corbel/command_maps.h>
#include <corbel/dictionary.h>

#include <platform/cstring.h>

// The tooltip text (its tooltip, else its name) followed by "   (mapping)"
// when the command has a key; E_UNEXPECTED when both texts are empty. A
// failed mapping lookup is answered with the text already holding the name.
HRESULT GetCmdToolTipText(REFGUID map, REFGUID command, CString& text);
// The name followed by a tab and the mapping.
HRESULT GetCmdMenuText(REFGUID map, REFGUID command, CString& text);
// The argument dictionary an execution context holds; *arguments cleared first.
HRESULT GetExecArguments(IUnknown* context, IUnknown** arguments);
// Sets every entry of the toolbar's dictionary in the argument dictionary:
// S_OK, or the code of the last entry that could not be read.
HRESULT CopyDictionaryToArguments(const CKQDictionary* source, IUnknown* arguments);
