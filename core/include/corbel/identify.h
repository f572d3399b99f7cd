// The face through which an object answers what it is: the object behind an
// interface, for a class identifier it is (null for any other).
#pragma once

#include <platform/com.h>

// {EEE9A035-C997-4AB8-9FC7-969481D59176}
DEFINE_GUID(IID_IKQIdentify, 0xEEE9A035, 0xC997, 0x4AB8, 0x9F, 0xC7, 0x96, 0x94, 0x81, 0xD5, 0x91, 0x76);

struct IKQIdentify : IUnknown {
    virtual void* ClassCast(REFGUID clsid) = 0;

protected:
    ~IKQIdentify() = default;
};
