// Identifier records of the two interchange toolkits, as the container layers
// hand them to the model: the AAF mob identifier (a basic UMID, defined with
// the AAF library's value types) and the OMF unique identifier.
#pragma once

#include <aafsdk/aaf_types.h>
#include <platform/guid.h>

// The OMF toolkit's header declares the same record under the same guard.
#ifndef OMF_UID_T_DECLARED
#define OMF_UID_T_DECLARED
struct omfUID_t {
    std::int32_t prefix;
    std::uint32_t major;
    std::uint32_t minor;
};
#endif
