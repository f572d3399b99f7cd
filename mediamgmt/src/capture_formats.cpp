/*
 * Reduces capture formats to one member of their group, and frees arrays of file records with
 * everything they own.
 */
#include <vusk/capture_formats.h>

#include <platform/com.h>

// Formats 9, 10, 17 and 18 all give 10. Normalising a result again changes nothing.
uint32_t VUSKNormalizeCaptureVideoFormat(uint32_t format)
{
    switch (format) {
    case 7:
    case 15: return 7;
    case 8:
    case 16: return 8;
    case 9:
    case 10:
    case 17:
    case 18: return 10;
    case 13:
    case 14:
    case 32:
    case 33: return 14;
    case 19:
    case 20: return 19;
    case 21:
    case 22: return 22;
    case 23:
    case 24: return 24;
    case 25:
    case 26:
    case 27:
    case 28: return 26;
    case 29:
    case 30: return 30;
    default: return VUSK_NO_CAPTURE_FAMILY;
    }
}

void VUSKFreeHalFileRecords(uint32_t count, tagVUSKHalFileRecord** records)
{
    if (!records)
        return;
    // Only the low sixteen bits count: 0x10002 frees two records.
    const uint32_t n = count & 0xFFFFu;
    for (uint32_t i = 0; i < n; ++i) {
        if (records[i]) {
            CoTaskMemFree(records[i]->path);
            CoTaskMemFree(records[i]);
        }
    }
    CoTaskMemFree(records);
}
