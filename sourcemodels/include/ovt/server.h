// The source-model server's classes and its registry entries.
//
// Registration writes the five classes under their names, the source-model
// manager as a process-wide generic object, and the file types ".StdSrcMdl"
// ("KQ.Ovt_StdSourceModel") and ".TapeSrcMdl" ("KQ.Ovt_TapeSourceModel"; no
// class of this server registers that name).
#pragma once

#include <platform/com.h>

// {8AE89451-C726-11D0-B0A1-00AA0062942D}
DEFINE_GUID(CLSID_OvtMoniker, 0x8AE89451, 0xC726, 0x11D0, 0xB0, 0xA1, 0x00, 0xAA, 0x00, 0x62, 0x94, 0x2D);
// {D4D49D34-05B3-11CF-A4F5-00AA00A70F41}
DEFINE_GUID(CLSID_OvtTCMediaSource, 0xD4D49D34, 0x05B3, 0x11CF, 0xA4, 0xF5, 0x00, 0xAA, 0x00, 0xA7, 0x0F, 0x41);
// {D4D49D26-05B3-11CF-A4F5-00AA00A70F41}
DEFINE_GUID(CLSID_OvtQualityFactor, 0xD4D49D26, 0x05B3, 0x11CF, 0xA4, 0xF5, 0x00, 0xAA, 0x00, 0xA7, 0x0F, 0x41);
// {ACC95742-7023-11D1-9140-00A02429B9E8}
DEFINE_GUID(CLSID_OvtSourceModelMgr, 0xACC95742, 0x7023, 0x11D1, 0x91, 0x40, 0x00, 0xA0, 0x24, 0x29, 0xB9, 0xE8);
// {F69B61A2-012A-11CF-ADA7-00AA002CBB7B}
DEFINE_GUID(CLSID_OvtStdSourceModel, 0xF69B61A2, 0x012A, 0x11CF, 0xAD, 0xA7, 0x00, 0xAA, 0x00, 0x2C, 0xBB, 0x7B);

inline constexpr wchar_t OVT_STD_MODEL_EXTENSION[] = L".StdSrcMdl";
inline constexpr wchar_t OVT_TAPE_MODEL_EXTENSION[] = L".TapeSrcMdl";

// The standard exports of an in-process server (C linkage).
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
STDAPI DllCanUnloadNow();
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();
