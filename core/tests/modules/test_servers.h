// The stand-in outside servers of corbel's tests: an SPDL compiler that
// records what it was last asked to compile, and script engines.
#pragma once

#include <corbel/expression_links.h>
#include <corbel/spdl.h>

#include <platform/guid.h>

#include <string>
#include <vector>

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

// Script engines: A and B parse (B's identifier comes first in key order), C
// cannot parse and fails the probe.
// {0A000001-0000-0000-0000-00000000005C}
DEFINE_GUID(CLSID_TestEngineA, 0x0A000001, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5C);
// {0000000B-0000-0000-0000-00000000005C}
DEFINE_GUID(CLSID_TestEngineB, 0x0000000B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5C);
// {0C000001-0000-0000-0000-00000000005C}
DEFINE_GUID(CLSID_TestEngineC, 0x0C000001, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5C);

// How many engines were created, and how many of them were closed.
struct ScriptEngineCounts {
    int created = 0;
    int closed = 0;
};
using PFN_ScriptEngineCounts = ScriptEngineCounts* (*)();

// The expression undo service: records its calls in order ("open", "close
// complex", "connect <kind> <count> <node?> <names>", "input <kind> <count>",
// "flags <n>", "close input", "close event") and answers `closeAnswer` when an
// event is closed. Closing an input event names one new input per expression,
// from `newInputs` in turn.
struct ExpressionUndoRecord {
    std::vector<std::string> calls;
    std::vector<IUnknown*> expressions; // of the last connection event
    HRESULT closeAnswer = S_OK;
    std::vector<std::wstring> newInputs;
};
using PFN_ExpressionUndoRecord = ExpressionUndoRecord* (*)();
