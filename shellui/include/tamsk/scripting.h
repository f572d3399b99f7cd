// What the script manager asks of the installed script languages: which are
// installed, their names and file extensions and back, a script exception
// as the thread's error information, whether the user asks to abort a
// running script, and a script file chosen by the user.
//
// Lists and texts handed out come from CoTaskMemAlloc and belong to the
// caller (the extension list: each text, then the array).
#pragma once

#include <platform/com.h>
#include <platform/variant.h>

// Fills the language cache once per process: S_OK the first time, S_FALSE
// once filled, a failure when it cannot be built.
HRESULT KQInitScriptingEngine();
// Every cached language in cache order; 0 and null on a failure.
HRESULT KQScriptingGetLanguages(ULONG* count, GUID** languages);
// S_OK when installed, S_FALSE when not.
HRESULT KQScriptingLanguageIsInstalled(REFGUID language);
// S_OK with null when the language has no name; E_INVALIDARG for a language not installed.
HRESULT KQScriptingLanguageGetName(REFGUID language, wchar_t** name);
// The first language of exactly that name (case matters); S_OK and a zero
// identifier when none has it.
HRESULT KQScriptingLanguageNameGetLanguage(const wchar_t* name, GUID* language);
// Copies of the language's extensions, with their dots, in lower case;
// S_FALSE with 0 and null when it has none.
HRESULT KQScriptingLanguageGetFileExtensions(REFGUID language, ULONG* count, wchar_t*** extensions);
// The language that lists the extension, in any case; S_FALSE and a zero identifier when none does.
HRESULT KQScriptingFileExtensionGetLanguage(const wchar_t* extension, GUID* language);
// The exception's description, help context, help file and source become
// the thread's error information; its codes are not used.
HRESULT KQScriptingErrInfoSetFromExcepInfo(const EXCEPINFO* exception);
// S_OK ("abort") when one of this application's windows is in front and
// F5, Ctrl and Alt are held down together; S_FALSE otherwise.
HRESULT KQScriptingIsScriptAborted();
// Lets the user choose a script file of the language (its type first in the
// list of types): S_OK with the path, S_FALSE (null) when cancelled. Without
// `startFile` the browser opens in the current project's "Scripts" folder,
// and the project manager's failure is returned when there is none.
// `reserved` is not read.
HRESULT KQScriptingFileBrowse(REFGUID language, BOOL open, ULONG reserved, const wchar_t* startFile, wchar_t** path);
