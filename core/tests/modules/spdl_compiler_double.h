// What the stand-in SPDL compiler of the tests was last asked to compile.
#pragma once

#include <corbel/spdl.h>

#include <string>

struct RecordedSpdlRequest {
    int calls = 0;
    GUID pset{};
    std::string text;      // up to its first zero
    bool twoZeros = false; // an unconverted text: the two bytes after its end are zero
    std::wstring path;
    DWORD size = 0;
    DWORD reservedOr = 0xFFFFFFFF; // the three reserved fields or-ed together
    HRESULT answer = S_OK;         // what Compile answers
};

// Exported by the module; the test finds it by name.
using PFN_SpdlCompilerRecord = RecordedSpdlRequest* (*)();
