/*
 * Expands the family version macro with the description string for corbel.
 */
#include <kestral/family_version.h>

KQ_FAMILY_VERSION_BLOCK(L"corbel core object model and system services")
