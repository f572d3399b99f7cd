#include <sonvar/channel_config.h>

int CAudioChannelConfig::GetTrackFormat(const Layout& layout)
{
    const std::int32_t mask = layout.mask;
    switch (layout.channels) {
    case 1:
        return 1;
    case 2:
        return mask == 0 ? 10 : 2;
    case 3:
        return mask == 0 ? 15 : 11;
    case 4:
        return mask == 0 ? 5 : mask == 0x33 ? 3 : mask == 0x0F ? 12 : 4;
    case 5:
        return mask == 0 ? 16 : mask == 0x37 ? 14 : 13;
    case 6:
        return mask == 0 ? 17 : 6;
    case 7:
        return mask == 0 ? 18 : 7;
    case 8:
        return mask == 0 ? 9 : 8;
    default:
        return 0;
    }
}
