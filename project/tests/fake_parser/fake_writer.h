// The transcode tests' output parser, served by the scan test parser's module.
#pragma once

#include <platform/com.h>
#include <platform/module.h>

HRESULT FakeWriterClassObject(REFCLSID clsid, REFIID riid, void** out);
bool FakeWritersAlive();
HRESULT RegisterFakeWriter(HMODULE module);
HRESULT UnregisterFakeWriter(HMODULE module);
