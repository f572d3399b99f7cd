// A file of a format the parsers know, of a kind they do not read (a depth, a
// colour model or a coding the format allows): the format query and the read
// fail with this code and leave the reason on the calling thread's error
// information (`GetErrorInfo`), e.g. "TIFF YCbCr pictures of 3 x 16-bit
// samples are not read", so that the file can be named with it.
#pragma once

#include <platform/hresult.h>

namespace harlen {

constexpr HRESULT KQ_E_KIND_NOT_READ = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

} // namespace harlen
