#include "pixel_format_table.h"

#include "guid_literal.h"

#include <kestral/line_planar_formats.h>

#include <algorithm>
#include <array>

namespace kestral::pixel {
namespace {

// One row per identifier: name, GUID, descriptor, pixel size, pixel alignment,
// channel alignment, number of channels, sample writer, layout of
// vemtGetColorInFormat, split field. Identifiers absent from the size columns'
// groups carry 0, 1, 1, 0.
// clang-format off
#define KESTRAL_PIXEL_FORMATS(X) \
    X(RGBA_RAW_32, "{0CB9135C-5A29-11CE-BABC-00AA00629284}", 0x02110181, 4, 1, 1, 4, As32, Direct, None) \
    X(RGBA_RAW_32_VIDEO, "{255057E6-48E1-4111-AE69-456A915A563D}", 0x02110281, 4, 1, 1, 4, As32, Direct, None) \
    X(DIB_RAW_32, "{0654EA71-E3EA-11CF-885E-00AA006D38F7}", 0x02110182, 4, 1, 1, 4, As32, Bgra, None) \
    X(BGRA_RAW_32, "{E8077D07-478C-11D4-9C07-0090275055DE}", 0x02210182, 4, 1, 1, 4, As32, Bgra, None) \
    X(BGRA_RAW_32_VIDEO, "{034ACB1A-0C9F-45E8-9BB9-894F82F8397B}", 0x02210282, 4, 1, 1, 4, As32, Bgra, None) \
    X(RGB_10BE, "{FB990475-759A-4A3A-A500-C0BD62A0EB04}", 0x0C210101, 4, 1, 3, 3, None, None, None) \
    X(RGBA_10BE, "{669F56BE-D013-40B9-8AAA-055255F92189}", 0x0C290181, 16, 3, 3, 4, None, None, None) \
    X(RGB_10LE, "{6ECF2983-4226-46FC-BB8F-4ABF2C2B7B97}", 0x0D210101, 4, 1, 3, 3, None, None, None) \
    X(RGBA_10LE, "{CEBE0F7B-F105-4C46-8519-A7343A04CA3F}", 0x0D290181, 16, 3, 3, 4, None, None, None) \
    X(RGBA_S2_14, "{7B91DB1A-994C-4817-9822-B096413B9A60}", 0x0E210381, 8, 1, 1, 4, AsS2_14, Direct, None) \
    X(BGRA_S2_14, "{C1555785-E7B8-46F3-99E4-849CE22A684A}", 0x0E210382, 8, 1, 1, 4, AsS2_14, Bgra, None) \
    X(RGBA_10_6, "{76C44351-76A3-47F3-B31A-50355D3D0428}", 0x0F210281, 8, 1, 1, 4, As10_6, Direct, None) \
    X(BGRA_10_6, "{68BCABDA-0555-42D7-A018-7EEA747AEB8A}", 0x0F210282, 8, 1, 1, 4, As10_6, Bgra, None) \
    X(RGBA_HALF, "{6084D9D8-B562-4D87-8074-E65CDFCBE976}", 0x09210381, 8, 1, 1, 4, None, None, None) \
    X(BGRA_HALF, "{38BFD803-08FD-45CB-B6B6-C52BD3378656}", 0x09210382, 8, 1, 1, 4, None, None, None) \
    X(RGBA_FLOAT, "{D5A8D4D7-B400-49A2-8BD2-63AF42779B69}", 0x07210381, 16, 1, 1, 4, AsFloat, Direct, None) \
    X(CbYCrY_16, "{DE438CF2-E948-11D3-901A-00A024190344}", 0x02210203, 2, 1, 1, 3, As32, Pair422, None) \
    X(CbYCrY_16_FR, "{B29018C7-3F67-41A0-BAD9-FA6449C61101}", 0x02210103, 2, 1, 1, 3, None, None, None) \
    X(CbYCrY_16_SF_TFL, "{DE438CF3-E948-11D3-901A-00A024190344}", 0x02230203, 2, 1, 1, 3, As32, Pair422, Even) \
    X(CbYCrY_16_SF_TFF, "{DE438CF4-E948-11D3-901A-00A024190344}", 0x02220203, 2, 1, 1, 3, As32, Pair422, Odd) \
    X(CbYCrY709_16_SF_TFL, "{DE438CF6-E948-11D3-901A-00A024190344}", 0x02230204, 2, 1, 1, 3, As32, Pair422, Even) \
    X(CbYCrY709_16_SF_TFF, "{DE438CF7-E948-11D3-901A-00A024190344}", 0x02220204, 2, 1, 1, 3, As32, Pair422, Odd) \
    X(CbYCrYA_24, "{C299BB08-F46D-11D3-A296-0800360443CA}", 0x02290283, 3, 1, 1, 4, As32, Pair422, None) \
    X(CbYCrYA_24_FR, "{EFA1F154-A2B2-47ED-8029-84EAE89E2E27}", 0x02290183, 3, 1, 1, 4, None, None, None) \
    X(CbYCrY_V210, "{BA0F88E2-C8A8-4C29-BA08-92236A0F054D}", 0x0B210203, 8, 3, 3, 3, None, None, None) \
    X(CbYCrYA_V210, "{297DF4C2-0420-4082-A0CE-AAC814A904A5}", 0x0B290283, 12, 3, 3, 4, None, None, None) \
    X(CbYCrY_S2_14, "{D76630FA-E63B-4060-94C9-BA927FA3D25E}", 0x0E210203, 4, 1, 1, 3, AsS2_14, Pair422, None) \
    X(CbYCrYA_S2_14, "{0671C4AB-88A4-4BD6-9DED-A21302F4AACF}", 0x0E290283, 6, 1, 1, 4, AsS2_14, Pair422, None) \
    X(CbYCrY_FLOAT, "{D986CD46-B26F-4A68-A8AB-D6C4751283FE}", 0x07210203, 8, 1, 1, 3, AsFloat, Pair422, None) \
    X(CbYCrYA_FLOAT, "{4F1BEF7E-492E-4608-AABB-3922DB6B449D}", 0x07290283, 12, 1, 1, 4, AsFloat, Pair422, None) \
    X(CbYCrY709_16, "{DE438CF5-E948-11D3-901A-00A024190344}", 0x02210204, 2, 1, 1, 3, As32, Pair422, None) \
    X(CbYCrY709_16_FR, "{FF54E6C7-CE86-4766-8794-A6357D484E2A}", 0x02210104, 2, 1, 1, 3, None, None, None) \
    X(CbYCrY709A_24, "{C299BB07-F46D-11D3-A296-0800360443CA}", 0x02290284, 3, 1, 1, 4, As32, Pair422, None) \
    X(CbYCrY709A_24_FR, "{6E8D8C6F-C730-4AC9-A44E-679571CC6E68}", 0x02290184, 3, 1, 1, 4, None, None, None) \
    X(CbYCrY709_V210, "{4C2C3657-FB76-4D89-93CF-3FF57F4E143B}", 0x0B210204, 8, 3, 3, 3, None, None, None) \
    X(CbYCrY709A_V210, "{505FA08D-DD4B-4F34-B811-41B37B2D6C47}", 0x0B290284, 12, 3, 3, 4, None, None, None) \
    X(CbYCrY709_S2_14, "{486259A1-F752-42EA-A9D5-51D666FEEE89}", 0x0E210204, 4, 1, 1, 3, AsS2_14, Pair422, None) \
    X(CbYCrY709A_S2_14, "{A7185024-3ABC-41C7-96E6-903F5B5E7FB2}", 0x0E290284, 6, 1, 1, 4, AsS2_14, Pair422, None) \
    X(YCbCr_422_10_LP, "{F26F48E0-2464-4895-BB16-4CA48AE7B81E}", 0x04210205, 4, 1, 1, 3, None, None, None) \
    X(YCbCr709_422_10_LP, "{8ADA3501-E058-4906-A29A-C6104C226DBA}", 0x04210206, 4, 1, 1, 3, None, None, None) \
    X(CbYCrY709_FLOAT, "{87ADFA2B-3A48-4190-AF81-7EA8E0F26821}", 0x07210204, 8, 1, 1, 3, AsFloat, Pair422, None) \
    X(CbYCrY709A_FLOAT, "{643C83FE-9B9E-41BC-AC99-6434761964AD}", 0x07290284, 12, 1, 1, 4, AsFloat, Pair422, None) \
    X(MONO_RAW_8, "{0CB9135D-5A29-11CE-BABC-00AA00629284}", 0x02100109, 1, 1, 1, 1, As8, Direct, None) \
    X(MONO_RAW_8_TD, "{F33908D9-EE75-4835-B963-14645E088C70}", 0x02200109, 1, 1, 1, 1, As8, Direct, None) \
    X(MONO_RAW_16, "{0CB91360-5A29-11CE-BABC-00AA00629284}", 0x04100109, 2, 1, 1, 1, As16, Direct, None) \
    X(MONO_RAW_16_TD, "{BE22E1EF-2648-4F0F-BCD9-336F682053E4}", 0x04200109, 2, 1, 1, 1, As16, Direct, None) \
    X(MONO_V210, "{856FFCBF-58A6-4B3A-8BF5-F9670FD838C5}", 0x0B200109, 4, 3, 3, 1, None, None, None) \
    X(MONO_10BE, "{9009498A-FFA4-4672-A8B5-EF60D220A595}", 0x0C200109, 4, 3, 3, 1, None, None, None) \
    X(MONO_10LE, "{C0D6BB29-0765-4587-82B0-53FBC57EDC4E}", 0x0D200109, 4, 3, 3, 1, None, None, None) \
    X(MONO_S2_14, "{9E9F6BE8-659D-48A6-91C3-639B6354C063}", 0x0E200309, 2, 1, 1, 1, AsMonoS2_14, Direct, None) \
    X(MONO_FLOAT, "{8B30CA61-7A58-49B9-8E21-B6AFAD802353}", 0x07200309, 4, 1, 1, 1, AsMonoFloat, Direct, None) \
    X(MONO_RAW_10, "{37E557C2-7819-4BC1-B307-08EFA6C6A7CD}", 0x0A200109, 0, 1, 1, 0, None, None, None) \
    X(CbYCrY_20, "{1D1EC771-4777-40C4-A6D5-A3FB7CAB5225}", 0x0A210203, 0, 1, 1, 0, None, None, None) \
    X(CbYCrY_20_FR, "{F9E5A65E-7611-4430-8A2D-374944BE6CF2}", 0x0A210103, 0, 1, 1, 0, None, None, None) \
    X(CbYCrY709_20, "{3CA47663-A62B-4C05-829E-1A43F6697883}", 0x0A210204, 0, 1, 1, 0, None, None, None) \
    X(CbYCrY709_20_FR, "{CD05443D-6D8D-4390-8581-3E100BAD606E}", 0x0A210104, 0, 1, 1, 0, None, None, None) \
    X(CbYCrYA_30, "{EBE0026A-5BB7-46F4-95BE-E34F77521070}", 0x0A290283, 0, 1, 1, 0, None, None, None) \
    X(CbYCrYA_30_FR, "{12E58092-1BC0-4A4C-9697-B6066D59A63F}", 0x0A290183, 0, 1, 1, 0, None, None, None) \
    X(CbYCrY709A_30, "{944214E3-1D58-436D-AF0A-B70164B65FF4}", 0x0A290284, 0, 1, 1, 0, None, None, None) \
    X(CbYCrY709A_30_FR, "{92C04A52-5745-4715-A38B-F9C8ABE0CB31}", 0x0A290184, 0, 1, 1, 0, None, None, None) \
    X(CbYCrY_10_6, "{6943ACDF-EA53-412D-8383-542C2AB77D1B}", 0x0F210203, 4, 1, 1, 3, As10_6, Pair422, None) \
    X(CbYCrY709_10_6, "{BD8718FD-28A0-4BCD-85B6-63FCA7EB6480}", 0x0F210204, 4, 1, 1, 3, As10_6, Pair422, None) \
    X(CbYCrY_10_6_FR, "{81BD0802-2753-4C53-B233-EA979629C962}", 0x0F210103, 4, 1, 1, 3, As10_6, Pair422, None) \
    X(CbYCrY709_10_6_FR, "{55E7256C-6D22-4388-A5BB-4A2B06752847}", 0x0F210104, 4, 1, 1, 3, As10_6, Pair422, None) \
    X(CbYCrYA_10_6, "{205EBCB0-5C6B-4703-B9B2-A43AF42C5FC2}", 0x0F290283, 6, 1, 1, 4, As10_6, Pair422, None) \
    X(CbYCrY709A_10_6, "{9CC2B1D8-6212-4E6E-AE51-BF6E9730B653}", 0x0F290284, 6, 1, 1, 4, As10_6, Pair422, None) \
    X(CbYCrYA_10_6_FR, "{A022AE0A-E85B-49CD-8F7C-506A7045CA4E}", 0x0F290183, 6, 1, 1, 4, As10_6, Pair422, None) \
    X(CbYCrY709A_10_6_FR, "{058E0387-05BC-4969-B20C-4B2514260D40}", 0x0F290184, 6, 1, 1, 4, As10_6, Pair422, None) \
    X(CbYCrA_8_4444, "{59A659B1-3D04-4A3F-8947-A34F8E6DDBB5}", 0x02210287, 4, 1, 1, 4, As32, Quad4444, None) \
    X(CbYCr709A_8_4444, "{84CA65FB-0E6D-49B3-8AE7-0D1CB778EB22}", 0x02210288, 4, 1, 1, 4, As32, Quad4444, None) \
    X(CbYCrA_10_6_4444, "{039FB590-A8BB-4BA5-8FD0-C03E4F995512}", 0x0F210287, 8, 1, 1, 4, As10_6, Quad4444, None) \
    X(CbYCr709A_10_6_4444, "{5FB601B1-6CB0-49AB-BACE-CC94EF0FB79E}", 0x0F210288, 8, 1, 1, 4, As10_6, Quad4444, None) \
    X(CbYCrA_FLOAT_4444, "{C02994DD-EA03-4F45-9FD4-6CDEA9A6AB6E}", 0x07210287, 16, 1, 1, 4, AsFloat, Quad4444, None) \
    X(CbYCr709A_FLOAT_4444, "{688C7BC8-1E22-4AB0-8770-E2D098798A0B}", 0x07210288, 16, 1, 1, 4, AsFloat, Quad4444, None) \
    X(CbYCrA_S2_14_4444, "{29DE40BE-FF62-45CA-BCBC-F793A6BB1F25}", 0x0E210287, 8, 1, 1, 4, AsS2_14, Quad4444, None) \
    X(CbYCr709A_S2_14_4444, "{6E122004-4E0C-4B23-ABA8-EB6A1EE273A3}", 0x0E210288, 8, 1, 1, 4, AsS2_14, Quad4444, None) \
    X(RGB_RAW_24, "{05D2ABB1-747C-11D0-90F7-00A02429B9E8}", 0x02110101, 3, 1, 1, 3, None, None, None) \
    X(RGB_S2_14, "{18BEC754-2B94-44BD-878E-F18FEF3EE076}", 0x0E210301, 6, 1, 1, 3, None, None, None) \
    X(RGB_FLOAT, "{99174F64-D8C3-4A5C-937D-663DD5F4A877}", 0x07210301, 12, 1, 1, 3, None, None, None) \
    X(YCC_422_16, "{408FA7C1-E26D-11D0-8F9B-00A024190344}", 0x02210205, 2, 1, 1, 3, As32, Pair422, None) \
    X(YCC_422_16_SF_NTSC, "{6C48CE31-E1C6-11D0-8F9A-00A024190344}", 0x02220205, 2, 1, 1, 3, As32, Pair422, Even) \
    X(YCC_422_16_SF_PAL, "{0CFB5961-E91B-11D0-8F9D-00A024190344}", 0x02230205, 2, 1, 1, 3, As32, Pair422, Odd) \
    X(YCCA_24, "{3F401463-3AA7-4DE9-B291-5DF0C0704F41}", 0x02290285, 3, 1, 1, 4, None, None, None) \
    X(YCC709_422_16, "{5A3169B5-8BF5-11D3-8B11-080036043475}", 0x02210206, 2, 1, 1, 3, As32, Pair422, None) \
    X(YCC709_422_16_SF_EVEN, "{5A3169B6-8BF5-11D3-8B11-080036043475}", 0x02220206, 2, 1, 1, 3, As32, Pair422, Even) \
    X(YCC709_422_16_SF_ODD, "{5A3169B7-8BF5-11D3-8B11-080036043475}", 0x02230206, 2, 1, 1, 3, As32, Pair422, Odd) \
    X(YCC709A_24, "{CE5DD184-F239-4F9F-93CE-DBA1A7CA8690}", 0x02290286, 3, 1, 1, 4, None, None, None) \
    X(RGBA_RAW_64, "{0CB9135E-5A29-11CE-BABC-00AA00629284}", 0x04110181, 8, 1, 1, 4, As64, Direct, None) \
    X(MONO_RAW_32, "{0CB9136A-5A29-11CE-BABC-00AA00629284}", 0x06100109, 4, 1, 1, 1, None, None, None) \
    X(BGR_RAW_24, "{29C1AE01-52B3-11D4-963E-0090275055DE}", 0x02200102, 3, 1, 1, 3, None, None, None) \
    X(DIB_RAW_24, "{05D2ABB2-747C-11D0-90F7-00A02429B9E8}", 0x02110102, 3, 1, 1, 0, None, None, None) \
    X(HLSA_RAW_32, "{599171A2-8B9F-11CE-8B97-00AA00629455}", 0x0211018A, 4, 1, 1, 4, None, None, None) \
    X(HLSA_RAW_64, "{599171A3-8B9F-11CE-8B97-00AA00629455}", 0x0411018A, 8, 1, 1, 4, None, None, None) \
    X(RGB_RAW_INDEX_8, "{0CB91364-5A29-11CE-BABC-00AA00629284}", 0x02101101, 1, 1, 1, 1, None, None, None) \
    X(RGB_JPEG_32_T2K_KQ, "{2CCF7DB3-7C2F-11CF-B4C2-00AA006294A2}", 0x02202101, 4, 1, 1, 1, None, None, None) \
    X(MONO_JPEG_8, "{0CB91367-5A29-11CE-BABC-00AA00629284}", 0x02102109, 0, 1, 1, 0, None, None, None) \
    X(YCCA_RAW_32, "{599171A0-8B9F-11CE-8B97-00AA00629455}", 0x02110283, 4, 1, 1, 4, As32, Direct, None) \
    X(YCCA_RAW_64, "{599171A1-8B9F-11CE-8B97-00AA00629455}", 0x04110283, 8, 1, 1, 4, As64, Direct, None) \
    X(GENERIC, "{0CB91362-5A29-11CE-BABC-00AA00629284}", 0x00000000, 0, 1, 1, 0, None, None, None)
// clang-format on

} // namespace
} // namespace kestral::pixel

using kestral::detail::GuidLiteral;

// The header declares these extern, so the definitions below are exported
// although constexpr.
constexpr GUID VEMTUID_NULL = GuidLiteral("{00000000-0000-0000-0000-000000000000}");
constexpr GUID VEMTUID_RGB_JPEG_24 = GuidLiteral("{0CB91366-5A29-11CE-BABC-00AA00629284}");
constinit const GUID MFIF_RGB_JPEG_24 = VEMTUID_RGB_JPEG_24;

#define KESTRAL_DEFINE_FORMAT(name, text, ...)                                                                         \
    constexpr GUID VEMTUID_##name = GuidLiteral(text);                                                                 \
    constinit const GUID MFIF_##name = VEMTUID_##name;
KESTRAL_PIXEL_FORMATS(KESTRAL_DEFINE_FORMAT)
#undef KESTRAL_DEFINE_FORMAT

namespace kestral::pixel {
namespace {

#define KESTRAL_FORMAT_ROW(name, text, descriptor, pixelSize, pixelAlign, channelAlign, channels, writer, layout,      \
                           split)                                                                                      \
    FormatRow{#name,    VEMTUID_##name, descriptor,     pixelSize,         pixelAlign,      channelAlign,              \
              channels, Writer::writer, Layout::layout, SplitField::split, &VEMTUID_##name, &MFIF_##name},
constexpr FormatRow kRows[] = {KESTRAL_PIXEL_FORMATS(KESTRAL_FORMAT_ROW)};
#undef KESTRAL_FORMAT_ROW

constexpr std::size_t kRowCount = sizeof kRows / sizeof kRows[0];

// The rows ordered by identifier for binary search; built by the compiler, so
// the table is complete before any code of the library runs and never changes.
constexpr std::array<const FormatRow*, kRowCount> kById = [] {
    std::array<const FormatRow*, kRowCount> a{};
    for (std::size_t i = 0; i < kRowCount; ++i)
        a[i] = &kRows[i];
    std::sort(a.begin(), a.end(), [](const FormatRow* x, const FormatRow* y) { return x->id < y->id; });
    return a;
}();

constexpr bool IdsAreDistinct()
{
    for (std::size_t i = 1; i < kRowCount; ++i)
        if (kById[i - 1]->id == kById[i]->id)
            return false;
    return true;
}
static_assert(IdsAreDistinct(), "two pixel formats share an identifier");

} // namespace

const FormatRow* vemtIFDHelper::Find(const GUID& format)
{
    auto it = std::lower_bound(kById.begin(), kById.end(), format,
                               [](const FormatRow* row, const GUID& id) { return row->id < id; });
    return it != kById.end() && (*it)->id == format ? *it : nullptr;
}

ULONG vemtIFDHelper::Descriptor(const GUID& format)
{
    const FormatRow* row = Find(format);
    return row ? row->descriptor : 0;
}

std::span<const FormatRow> vemtIFDHelper::Rows()
{
    return kRows;
}

} // namespace kestral::pixel
