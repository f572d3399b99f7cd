/*
 * Expands the family's shared version macro with this parser's description text.
 */
#include <kestral/family_version.h>

KQ_FAMILY_VERSION_BLOCK(L"Olvaris OpenEXR parser")
