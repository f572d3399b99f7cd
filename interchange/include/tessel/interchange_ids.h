// Identifier records of the two interchange toolkits, as the container layers
// hand them to the model: the AAF mob identifier (a basic UMID) and the OMF
// unique identifier.
#pragma once

#include <platform/guid.h>

using aafUID_t = GUID;

struct _aafMobID_t {
    BYTE SMPTELabel[12];
    BYTE length;
    BYTE instanceHigh;
    BYTE instanceMid;
    BYTE instanceLow;
    aafUID_t material;
};
using aafMobID_t = _aafMobID_t;

struct omfUID_t {
    std::int32_t prefix;
    std::uint32_t major;
    std::uint32_t minor;
};
