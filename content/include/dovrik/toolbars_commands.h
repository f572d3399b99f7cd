// The toolbar commands: the command-map client of the command toolbars'
// customisation command. Running it checks the command and, once the
// command-map server keeps it checked, opens the host's own customisation of
// toolbars. A single generic object of the module.
#pragma once

#include <platform/com.h>
#include <platform/guid.h>

// {C5D896C4-5738-494D-8649-70601D841084}
DEFINE_GUID(CLSID_KQToolbarsCommands, 0xC5D896C4, 0x5738, 0x494D, 0x86, 0x49, 0x70, 0x60, 0x1D, 0x84, 0x10, 0x84);
// {58F2F2C0-333D-11D0-B9B0-00A024191B70}: the host's customisation of
// toolbars, a command of its old command-map face (the desktop's).
DEFINE_GUID(KQCMD_LegacyCustomizeToolbars, 0x58F2F2C0, 0x333D, 0x11D0, 0xB9, 0xB0, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
