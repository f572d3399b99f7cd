/*
 * Expands the family's version-block macro with this module's own description.
 */
#include <kestral/family_version.h>

KQ_FAMILY_VERSION_BLOCK(L"harlen media file parsers")
