// Outcome of the maths library's operations, shared with image operations
// elsewhere.
#pragma once

enum vemtStatus : int {
    VEMT_STATUS_OK = 1,
    VEMT_STATUS_FAILED = -1,
};
