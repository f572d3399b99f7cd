#include <kestral/family_version.h>

KQ_FAMILY_VERSION_BLOCK(L"Kestral common base library")
