#include <kestral/maths_error.h>

const char vemtError::m_ClassName[] = "vemtError";
