// The SDK's module object: made when the library is loaded, it starts the
// framework module for this library, registers the window messages the
// frames handle by name, and keeps the library's own handle, through which
// the frames find their strings and pictures.
#pragma once

#include <platform/wintypes.h>

class CBasesdkApp {
public:
    CBasesdkApp();
    virtual ~CBasesdkApp();
    CBasesdkApp(const CBasesdkApp&) = delete;
    CBasesdkApp& operator=(const CBasesdkApp&) = delete;

    // Starts the framework module and stores the library's handle; TRUE.
    virtual BOOL InitInstance();
    virtual int ExitInstance();
};

// The library's handle from load to unload, null before and after.
HINSTANCE NornikGetInstance();

// The library's texts by number: 3 "No visual.", 4 "Too many objects.",
// 5 "No help.", 6 "Help"; empty for other numbers.
const wchar_t* NornikString(UINT id);
