// Classes of the persistence tests' server module.
#pragma once

#include <platform/com.h>

// {C0DE0101-0000-4000-8000-000000000001}: an object that saves one number
DEFINE_GUID(CLSID_TestCounter, 0xC0DE0101, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
// {C0DE0102-0000-4000-8000-000000000001}: an object whose Load fails
DEFINE_GUID(CLSID_TestBroken, 0xC0DE0102, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
