// Class identifiers of the parsers and helper objects this module builds.
#pragma once

#include <platform/guid.h>

// {655AADEC-D238-11D0-B5F0-00A0C906817C}: AIFF and AIFC files.
DEFINE_GUID(CLSID_KQAudioParserAIFF, 0x655AADEC, 0xD238, 0x11D0, 0xB5, 0xF0, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x7C);
// {08465D6A-DBB9-11D0-B5F0-00A0C906817C}: ZPW audio data files.
DEFINE_GUID(CLSID_KQMediaFileParserZPW, 0x08465D6A, 0xDBB9, 0x11D0, 0xB5, 0xF0, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x7C);
// {FBC68131-B490-46CA-B350-C4EE08D8185B}: the module's file cache manager.
DEFINE_GUID(CLSID_KQFileCacheManager, 0xFBC68131, 0xB490, 0x46CA, 0xB3, 0x50, 0xC4, 0xEE, 0x08, 0xD8, 0x18, 0x5B);
