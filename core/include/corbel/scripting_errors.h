// A script engine's exception record turned into the thread's error information.
#pragma once

#include <platform/variant.h>

// Makes an error record with the exception's description, help context, help
// file and source (in that order) the calling thread's error information;
// S_OK or the first failure. The record's error codes are not used.
// E_POINTER for a null record.
HRESULT KQScriptingErrInfoSetFromExcepInfo(const EXCEPINFO* exception);
