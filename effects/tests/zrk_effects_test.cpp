/*
 * Checks the effect and parameter registries, which map identifiers to definitions, and the
 * byte-order swaps and text dumps those definitions perform on raw value blocks. A field row knows
 * its parent row and its offset there, and a swap asked of a field converts the parent's whole
 * value. The user parameter has no layout of its own: it takes the layout from the effect passed
 * with it, so most block tests pair the two. Expected numbers are read back with memcpy as native
 * integers, which assumes a little-endian host. Tests share the process-wide registries, except
 * the threading test, which needs fresh ones.
 */
#include "zrk/effect_definitions.h"
#include "zrk/parameter_definitions.h"

#include "zrk_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <latch>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using zrktest::capture;
using zrktest::lines;
using zrktest::parseUID;

// Looks an effect up and, if it is missing, records a failure but still returns a usable
// reference, so the calling test runs on. EXPECT is used because ASSERT cannot return from a
// function with a result.
const ZRKEffectDefinition& effect(const char* id)
{
    const ZRKEffectDefinition* found = g_ZRKEffectDefs.Lookup(parseUID(id));
    EXPECT_NE(found, nullptr) << id;
    // Static, because the returned reference must outlive the call.
    static const ZRKEffectDefinition none(_aafUID_t{}, L"", "");
    return found ? *found : none;
}

const ZRKParameterDefinition& parameter(const char* id)
{
    const ZRKParameterDefinition* found = gZRKParameterDefs.Lookup(parseUID(id));
    EXPECT_NE(found, nullptr) << id;
    if (found == nullptr)
        throw std::runtime_error("parameter missing");
    return *found;
}

// Identifiers are written with braces here and without them in the map below; parseUID is used on
// both forms.
constexpr const char* kSMPTEWipe = "{0C3BEA44-FC05-11D2-8A29-0050040EF7D2}";
constexpr const char* kColorCorrect = "{F1DB0F31-8D64-11D3-80DF-006008143E6F}";
constexpr const char* kPaint = "{F1DB0F36-8D64-11D3-80DF-006008143E6F}";
constexpr const char* kSBlend = "{F1DB0F4B-8D64-11D3-80DF-006008143E6F}";
constexpr const char* k3DPIP = "{F1DB0F4C-8D64-11D3-80DF-006008143E6F}";
constexpr const char* kSBlendUltimatte = "{C23747BC-A74D-11D3-A05B-006094EB75CB}";
// The user parameter's bytes mean something only together with an effect; the same row is used
// below with 4-byte wipe blocks and 780-byte 3D blocks.
constexpr const char* kVornUserParam = "{8BC4273E-6BAB-11D3-80CF-006008143E6F}";
constexpr const char* kVornBounds = "{8BC4273C-6BAB-11D3-80CF-006008143E6F}";
// The two fields of the wipe block: each is a 16-bit integer, X in bytes 0 and 1, Y in bytes 2 and
// 3.
constexpr const char* kNumXBlocks = "{B8863428-91F3-4E2E-A30A-26EFF2948A97}";
constexpr const char* kNumYBlocks = "{7A726B01-0002-0001-504C-414345484C44}";

// The interchange layer's effect-number map: the registry's identifiers and
// 49 more that only the map knows.
const char* const kEffectNumberMapIds[] = {
    "1575E350-FCA3-11D2-8A2A-0050040EF7D2", "0C3BEA40-FC05-11D2-8A29-0050040EF7D2",
    "0C3BEA41-FC05-11D2-8A29-0050040EF7D2", "0C3BEA42-FC05-11D2-8A29-0050040EF7D2",
    "0C3BEA43-FC05-11D2-8A29-0050040EF7D2", "0C3BEA44-FC05-11D2-8A29-0050040EF7D2",
    "0A3C75E0-FD82-11D2-8A2B-0050040EF7D2", "9D2EA890-0968-11D3-8A38-0050040EF7D2",
    "9D2EA891-0968-11D3-8A38-0050040EF7D2", "9D2EA892-0968-11D3-8A38-0050040EF7D2",
    "9D2EA893-0968-11D3-8A38-0050040EF7D2", "9D2EA894-0968-11D3-8A38-0050040EF7D2",
    "9D2EA895-0968-11D3-8A38-0050040EF7D2", "8D896AD0-2261-11D3-8A4C-0050040EF7D2",
    "89D9B67E-5584-302D-9ABD-8BD330C46841", "624E04B0-8063-3D9F-8172-6EA7CF0BED6D",
    "33E767E7-0084-31C2-9E32-7A8DDD6E8810", "B91631F5-F4C9-38B9-AC1D-57C83A6D1909",
    "89100125-0C31-3ED3-BEC2-F7A50F6D321F", "38B60E2A-43BD-39AD-B6D3-054F504956E5",
    "80E833B1-2A65-3294-859D-3BD779568E3D", "01239A8D-74B7-312A-B48D-CD6D0F9A79EA",
    "43A52DF1-342F-3AFF-8AEF-9A393101C0AC", "C552DAB4-2DAC-307D-B663-5DF2491EF141",
    "DC2F72A0-AAA1-3A45-BD00-7D9E4A219989", "57D81C3D-2C01-3427-82D9-611FCBA3422E",
    "57CC1DC7-2EF2-36EC-ACE0-3A2658F38401", "6FD74186-6302-360A-8CD5-3E88851DC86A",
    "685FBE6F-0675-3706-9967-9CAA98849A7C", "E72BC1C7-9E99-3B66-AC70-256826181137",
    "EBF92B2B-F63F-3A4A-B0C4-F9539F2D539C", "5357C3DF-8A95-3397-87BF-8F9C3C988DD6",
    "6E570410-5E20-34AD-B014-3990FEED7B06", "0B40C262-00CB-3408-847B-A565108EA3A7",
    "452A2924-5369-3D84-B6F9-66943D102D7B", "E6790B38-8F4A-3DD9-B06B-6544646D34BF",
    "E3BC54CF-FE59-32C4-B03C-FADF3DEA6133", "92F6B4E9-0D2C-345D-BC7A-290C9AEF942E",
    "C6CBC566-600F-31D4-AC02-1C784DC3C150", "8F745548-52ED-394E-A320-BFF78BF39BFE",
    "226A96A0-6A6B-3B9F-8CA2-5EFEF7EAF43C", "767ACA47-C1FE-3C20-8489-36CD9B887746",
    "CEAF6CFA-732E-36EC-BC93-96E618CA11D4", "DA006ACB-BCB7-37CC-B57B-A37D7A9DE492",
    "C94C80DA-FD67-3E40-8775-6E867561C245", "55529F88-AF0E-36D7-AAFD-FEE8504AFA19",
    "91185CA3-F3D0-3099-978F-4158ABB3721A", "2D6C5555-B259-11D3-A064-006094EB75CB",
    "2D6C5556-B259-11D3-A064-006094EB75CB", "2D6C5557-B259-11D3-A064-006094EB75CB",
    "569C76D6-64BA-4552-9027-FFF19D726191", "66F0B8A3-E213-33CA-93A7-937D42E27FF3",
    "8C89BAAD-5EC4-3710-A20E-F46BF40F21ED", "E50DEE68-7EA8-3632-94F7-ED6EFBEA6EEA",
    "D94E75C2-6ADF-11D3-80CF-006008143E6F", "D94E75C4-6ADF-11D3-80CF-006008143E6F",
    "D94E75C7-6ADF-11D3-80CF-006008143E6F", "D94E75C8-6ADF-11D3-80CF-006008143E6F",
    "40354B09-153F-463F-834B-8018AD6A01ED", "F9FF09D2-CC85-3D29-A982-A8776842DAC0",
    "A3479FAE-4715-38B8-B020-907AE09E8769", "5E9010D1-2AB3-37BC-9166-5D74846558AC",
    "783B4810-7CF6-11D3-80D5-006008143E6F", "783B4811-7CF6-11D3-80D5-006008143E6F",
    "783B4812-7CF6-11D3-80D5-006008143E6F", "A56918AE-929D-3C9B-8212-12662590FF77",
    "614D8016-A43A-3350-8C3B-B5A9A05DD9E7", "E82F3415-BFE4-35B0-87FF-30F463AC8B4D",
    "783B4813-7CF6-11D3-80D5-006008143E6F", "783B4814-7CF6-11D3-80D5-006008143E6F",
    "783B4815-7CF6-11D3-80D5-006008143E6F", "783B4816-7CF6-11D3-80D5-006008143E6F",
    "783B4817-7CF6-11D3-80D5-006008143E6F", "783B4818-7CF6-11D3-80D5-006008143E6F",
    "783B4819-7CF6-11D3-80D5-006008143E6F", "783B481A-7CF6-11D3-80D5-006008143E6F",
    "783B481B-7CF6-11D3-80D5-006008143E6F", "783B481C-7CF6-11D3-80D5-006008143E6F",
    "783B481D-7CF6-11D3-80D5-006008143E6F", "783B481E-7CF6-11D3-80D5-006008143E6F",
    "783B481F-7CF6-11D3-80D5-006008143E6F", "783B4820-7CF6-11D3-80D5-006008143E6F",
    "783B4821-7CF6-11D3-80D5-006008143E6F", "E41C6CA4-5A5F-3521-977E-A34EB44E89C1",
    "D34ED984-5842-317F-AC94-7CF0D4E3D13A", "F9911BE9-A10C-35CA-9F26-188412DFADC0",
    "BD543495-5ADF-3FE0-B319-8119AF88FA74", "D6E5F7C4-495D-30A4-AC77-E4D69F767643",
    "52C2DE99-3CE6-3C69-B928-54403AB49CA4", "3C146FB7-6E3F-3054-B855-E8EB0A59EF11",
    "0FDD044D-1715-3C2F-B6A6-AA401625BC9E", "37E5B1CC-43D9-3B71-89F1-22ACE668535D",
    "E060B5B8-B437-3128-A1B8-09A506AB6881", "D72B1271-09C7-3393-9D4D-F0C3131DFB9B",
    "9FE6F325-C9D6-322E-89AC-3FBACD50661C", "0FEEB76E-9B0D-37AF-8055-ABC933FFA16F",
    "74B100F6-C92A-3D7D-8E49-728A57D40703", "132BC580-6EFC-3475-8CC7-FCD61775DA8F",
    "F1DB0F29-8D64-11D3-80DF-006008143E6F", "F1DB0F2A-8D64-11D3-80DF-006008143E6F",
    "F1DB0F2B-8D64-11D3-80DF-006008143E6F", "F1DB0F2C-8D64-11D3-80DF-006008143E6F",
    "F1DB0F2D-8D64-11D3-80DF-006008143E6F", "F1DB0F2E-8D64-11D3-80DF-006008143E6F",
    "F1DB0F2F-8D64-11D3-80DF-006008143E6F", "F1DB0F30-8D64-11D3-80DF-006008143E6F",
    "FE1B2508-A68C-329D-9D7B-C777D2B5B65A", "65D28B2D-7842-3B42-997F-18D9A3B43F86",
    "6E1B890E-2BE5-3A51-B658-60C800ED16BF", "370A4F0C-4276-3C7B-883B-D5145548457C",
    "4C2EBCE3-1D70-3015-8262-8D13703B7040", "2A43BE27-908E-30DB-B28C-D8E6CA016646",
    "23B8A997-0074-3863-B47F-E857BDBEB1A3", "EB3C2086-5F2B-3434-BB56-5ADD02D91CFA",
    "F1DB0F31-8D64-11D3-80DF-006008143E6F", "F1DB0F61-8D64-11D3-80DF-006008143E6F",
    "F1DB0F32-8D64-11D3-80DF-006008143E6F", "F1DB0F33-8D64-11D3-80DF-006008143E6F",
    "F1DB0F34-8D64-11D3-80DF-006008143E6F", "F1DB0F35-8D64-11D3-80DF-006008143E6F",
    "F1DB0F36-8D64-11D3-80DF-006008143E6F", "F1DB0F37-8D64-11D3-80DF-006008143E6F",
    "71872F8A-2A63-4DD8-AAAE-DD0EFD823FEE", "F1DB0F38-8D64-11D3-80DF-006008143E6F",
    "F1DB0F39-8D64-11D3-80DF-006008143E6F", "F1DB0F3A-8D64-11D3-80DF-006008143E6F",
    "F1DB0F3B-8D64-11D3-80DF-006008143E6F", "F1DB0F3D-8D64-11D3-80DF-006008143E6F",
    "F1DB0F3C-8D64-11D3-80DF-006008143E6F", "5E6C750F-A766-11D3-A05B-006094EB75CB",
    "5E6C7510-A766-11D3-A05B-006094EB75CB", "5E6C7511-A766-11D3-A05B-006094EB75CB",
    "BB39AAB2-5E61-3E54-91A2-4758DB7EBD31", "B9C8DABB-E216-420C-AEDE-BE698FB02001",
    "9CCF57AC-564D-31C1-A6CD-72E4375FF873", "451A0A83-89A2-3A9E-B8E5-CFC11E1B06DA",
    "429F4C1F-5795-33EB-BC7A-CA40BE038999", "61875CF7-FDEA-329F-8E71-152EF1599F39",
    "E48D1F45-C61A-476D-8E2D-C969B626650A", "FAD869D1-2D7C-4F51-9E58-AD9D406D6156",
    "0C9DB5BE-1DFF-3411-876B-47AED0BC2FAE", "80289ACF-0AE6-3A81-9CFB-528DEF339B6D",
    "C7C48E5E-6144-3621-AF97-CFC374BEC528", "F1DB0F3E-8D64-11D3-80DF-006008143E6F",
    "F1DB0F3F-8D64-11D3-80DF-006008143E6F", "F1DB0F40-8D64-11D3-80DF-006008143E6F",
    "F1DB0F41-8D64-11D3-80DF-006008143E6F", "F1DB0F42-8D64-11D3-80DF-006008143E6F",
    "F1DB0F43-8D64-11D3-80DF-006008143E6F", "F1DB0F44-8D64-11D3-80DF-006008143E6F",
    "F1DB0F45-8D64-11D3-80DF-006008143E6F", "F1DB0F46-8D64-11D3-80DF-006008143E6F",
    "29FB0416-387F-3D61-ABEA-14D8FE195798", "0C864774-E428-3B2D-8115-1C736806191A",
    "7AA7FCF7-F436-3880-818F-EA1A5A69B60F", "B654B779-8100-3B98-BFBD-864F89C96166",
    "C23747A0-A74D-11D3-A05B-006094EB75CB", "C23747A1-A74D-11D3-A05B-006094EB75CB",
    "C23747A2-A74D-11D3-A05B-006094EB75CB", "C23747A3-A74D-11D3-A05B-006094EB75CB",
    "C23747A4-A74D-11D3-A05B-006094EB75CB", "C23747A5-A74D-11D3-A05B-006094EB75CB",
    "C23747A6-A74D-11D3-A05B-006094EB75CB", "C23747A7-A74D-11D3-A05B-006094EB75CB",
    "54D55AE6-B05D-3975-95FC-A0AE5380242E", "9F524006-53B9-34F7-AA9B-57D46B8D9594",
    "01A2DA5C-D597-312E-9EA6-18BDD3306A66", "84DFCAE1-D3D3-30D7-AABB-BA9084BBD4F1",
    "701F7BB5-306A-3C02-B453-2930DBE7693A", "D40A66E8-3F16-3ACF-AB3E-24BB01310938",
    "65784144-964A-3C9E-A915-B58948C69C1C", "58BC2F88-5A67-3730-8648-02AF02B33341",
    "C23747A8-A74D-11D3-A05B-006094EB75CB", "C23747A9-A74D-11D3-A05B-006094EB75CB",
    "C23747AA-A74D-11D3-A05B-006094EB75CB", "C23747AB-A74D-11D3-A05B-006094EB75CB",
    "D244495E-BAA8-3BA1-BD15-998150F389A4", "E1F375D1-27A9-3246-9B6B-3353CA744E0F",
    "6F3AA183-BC05-3C44-8696-614083E44BEA", "7B3FFD78-7C4E-3543-AB1B-EDB930B4AF71",
    "C23747AC-A74D-11D3-A05B-006094EB75CB", "C23747AD-A74D-11D3-A05B-006094EB75CB",
    "C23747AE-A74D-11D3-A05B-006094EB75CB", "C23747AF-A74D-11D3-A05B-006094EB75CB",
    "C23747B0-A74D-11D3-A05B-006094EB75CB", "C23747B1-A74D-11D3-A05B-006094EB75CB",
    "C23747B2-A74D-11D3-A05B-006094EB75CB", "C23747B3-A74D-11D3-A05B-006094EB75CB",
    "493050FF-D06A-3FE6-890D-DB5A30B7D91A", "D1D80A33-9682-31F2-9A9B-DABC39E1D42A",
    "DBC7EDF2-5C61-3398-8E47-000C79D85CD9", "35594C3C-F330-3B5E-B333-D9794521F56F",
    "CA2C06CD-6840-3DC5-9CC2-17715B2B4D2B", "17106674-0D13-3EDB-9874-55032A62BCA1",
    "FA963786-7893-3CBA-88B1-BFA67228FD1E", "BC637814-27B3-3D74-8528-639188F736AB",
    "C23747B4-A74D-11D3-A05B-006094EB75CB", "C23747B5-A74D-11D3-A05B-006094EB75CB",
    "C23747B6-A74D-11D3-A05B-006094EB75CB", "C23747B7-A74D-11D3-A05B-006094EB75CB",
    "C23747B8-A74D-11D3-A05B-006094EB75CB", "C23747B9-A74D-11D3-A05B-006094EB75CB",
    "C23747BA-A74D-11D3-A05B-006094EB75CB", "C23747BB-A74D-11D3-A05B-006094EB75CB",
    "FB249F85-398B-32FE-917E-FE17B32EF20B", "49B324CC-70BA-32D7-80D1-A85F39A070B0",
    "2562044C-E6D8-3C86-92DB-31E542A424C3", "0CDCC463-3F52-33E5-BAED-5E3D16C0595C",
    "23ECB799-BB5D-3260-A9A4-2D7E3572257C", "201A98B3-42E7-3042-A14D-FB00967FF802",
    "4002BC46-BCA7-3980-A9C6-DEED0B665D22", "31F4E877-0DC6-37D3-A5CA-199BF8F84D42",
    "F1DB0F4B-8D64-11D3-80DF-006008143E6F", "F1DB0F4C-8D64-11D3-80DF-006008143E6F",
    "F1DB0F4D-8D64-11D3-80DF-006008143E6F", "F1DB0F4E-8D64-11D3-80DF-006008143E6F",
    "F1DB0F4F-8D64-11D3-80DF-006008143E6F", "F1DB0F50-8D64-11D3-80DF-006008143E6F",
    "F1DB0F51-8D64-11D3-80DF-006008143E6F", "F1DB0F52-8D64-11D3-80DF-006008143E6F",
    "F1DB0F53-8D64-11D3-80DF-006008143E6F", "F1DB0F54-8D64-11D3-80DF-006008143E6F",
    "F1DB0F55-8D64-11D3-80DF-006008143E6F", "F1DB0F56-8D64-11D3-80DF-006008143E6F",
    "F1DB0F57-8D64-11D3-80DF-006008143E6F", "F1DB0F58-8D64-11D3-80DF-006008143E6F",
    "C23747BC-A74D-11D3-A05B-006094EB75CB", "C23747BD-A74D-11D3-A05B-006094EB75CB",
    "BC231319-1C62-11D4-A008-0004AC969F50", "47052D96-EFFC-431A-B2FE-3B4291C5D8FD",
    "AD67C785-6B26-4501-BC21-A51A31FDC8FA", "12661125-408B-464B-ACED-8F0161052DCB",
    "3AB481A3-2856-4A06-B732-3AADED7ABEA4", "3E16FBDD-C41F-44C0-B17D-426EF89C025E",
    "41925C55-B17A-46CB-87E0-580904DC1390", "EB84FB3D-0302-4097-99D4-5E33C4F7990A",
    "7CF0CDA0-6B97-4758-9BCA-465E2B8D4E28", "13DCB9FC-8EB9-481F-8D0F-4ABB31F5E843",
    "F1DB0F59-8D64-11D3-80DF-006008143E6F", "F1DB0F5A-8D64-11D3-80DF-006008143E6F",
    "F1DB0F5B-8D64-11D3-80DF-006008143E6F", "F1DB0F5C-8D64-11D3-80DF-006008143E6F",
    "2D6C555B-B259-11D3-A064-006094EB75CB", "AD75A03F-8832-4C60-A34D-BF8687941572",
    "A82CFC26-A3EA-4EA6-A8FC-6C7A59C8A652", "D7DF9995-ED96-4931-9108-59E7BFEC6FA8",
    "2DB619EF-7210-4E89-95D7-970336D72E8C", "F1DB0F23-8D64-11D3-80DF-006008143E6F",
    "F1DB0F24-8D64-11D3-80DF-006008143E6F", "F1DB0F25-8D64-11D3-80DF-006008143E6F",
    "F1DB0F26-8D64-11D3-80DF-006008143E6F", "F1DB0F27-8D64-11D3-80DF-006008143E6F",
    "2D6C5558-B259-11D3-A064-006094EB75CB", "2D6C5559-B259-11D3-A064-006094EB75CB",
    "2D6C555A-B259-11D3-A064-006094EB75CB", "6B46DD7A-132D-4856-AB21-8B751D8462EC",
    "63424DF9-5AB5-49B4-ABDD-8789838EB136", "93994BD5-A81D-11D3-A05B-006094EB75CB",
    "F1DB0F5D-8D64-11D3-80DF-006008143E6F", "F1DB0F5E-8D64-11D3-80DF-006008143E6F",
    "F1DB0F5F-8D64-11D3-80DF-006008143E6F", "69FDD0D0-3DF7-4636-AF9A-F1392180BF76",
    "B4B2293F-A55A-4BBF-9877-FD1DE0028926",
};

// A heap buffer of exactly the given bytes, so that AddressSanitizer catches
// any access past its end.
std::unique_ptr<unsigned char[]> exactBuffer(const std::vector<unsigned char>& bytes)
{
    // An empty input still gives a valid zero-length array. The copy is skipped then because
    // data() of an empty vector may be null, which memcpy does not allow.
    auto buffer = std::make_unique<unsigned char[]>(bytes.size());
    if (!bytes.empty())
        std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return buffer;
}

// Makes a full 780-byte 3D block whose bytes show where each one has moved. The step 13 is odd, so
// bytes less than 256 places apart always differ past the magic, and a reversed field cannot pass
// for an untouched one. Byte 26, for example, holds 343 mod 256 = 87 and byte 33 holds 434 mod 256
// = 178.
std::vector<unsigned char> threeDBlockWithMagic()
{
    std::vector<unsigned char> block(780);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>(i * 13 + 5);
    // The magic is laid down most significant byte first, the state in which the swap still has
    // work to do.
    const unsigned char magic[4] = {'3', 'D', 'F', 'X'};
    std::memcpy(block.data(), magic, 4);
    return block;
}

TEST(ZrkEffectRegistry, HoldsExactlyTheEffectsOfTheInterchangeMap)
{
    // Counts how many map identifiers the registry knows. The dump below reports the same 214 as
    // its total, and the two together show that the registry holds nothing outside the map.
    int found = 0;
    for (const char* text : kEffectNumberMapIds) {
        const _aafUID_t id = parseUID(text);
        if (const ZRKEffectDefinition* definition = g_ZRKEffectDefs.Lookup(id)) {
            ++found;
            EXPECT_TRUE(definition->Id() == id) << text;
            // A second lookup must return the same address, because other code, such as the parent
            // checks below, compares definitions by pointer.
            EXPECT_EQ(g_ZRKEffectDefs.Lookup(id), definition);
        }
    }
    EXPECT_EQ(found, 214);

    // One header line and one line for each of the 214 effects make 215. The first and last rows
    // also pin down the order of the listing.
    const std::vector<std::string> dump = lines(capture([](std::ostream& o) { g_ZRKEffectDefs.dump(0, o); }));
    ASSERT_EQ(dump.size(), 215u);
    EXPECT_EQ(dump.front(), "Supported Effects: 214");
    EXPECT_EQ(dump[1], " ConcealBottomRight, EFF2_BLEND_CONCEAL_BOTTOMRIGHT, AUID: TBD");
    EXPECT_EQ(dump.back(), " PeelBottomLeft, EFF2_BLEND_PEEL_BOTTOMLEFT, AUID: TBD");

    // The indent applies to the header, and rows sit one space deeper: with 3, the header gets
    // three spaces and a row four.
    const std::vector<std::string> indented = lines(capture([](std::ostream& o) { g_ZRKEffectDefs.dump(3, o); }));
    EXPECT_EQ(indented[0], "   Supported Effects: 214");
    EXPECT_EQ(indented[1].substr(0, 5), "    C");
    // A negative indent counts as none, so the text starts at once with the header.
    EXPECT_EQ(capture([](std::ostream& o) { g_ZRKEffectDefs.dump(-2, o); }).substr(0, 10), "Supported ");
}

TEST(ZrkEffectRegistry, FindsRowsByIdentifierOnly)
{
    struct Case {
        const char* id;
        const wchar_t* name;
        const char* idString;
    };
    // Two rows share the display name X-Rotate and differ in identifier and id string, so a name
    // cannot serve as a key. Names are compared letter for letter as the registry holds them.
    const Case cases[] = {
        {kSMPTEWipe, L"SMPTE Wipe", "SMPTEWipe"},
        {"{B4B2293F-A55A-4BBF-9877-FD1DE0028926}", L"ZOT Unknown Effect", "EFF_ZOT_UNKNOWN"},
        {"{F1DB0F61-8D64-11D3-80DF-006008143E6F}", L"RGBColorCorrect", "EFF_RGB_COLOR_CORRECTION"},
        {"{783B4810-7CF6-11D3-80D5-006008143E6F}", L"X-Rotate", "EFF_BLEND_ROTATE_XROTATE"},
        {"{A56918AE-929D-3C9B-8212-12662590FF77}", L"X-Rotate", "EFF2_BLEND_ROTATE_XROTATE"},
        {"{F1DB0F5A-8D64-11D3-80DF-006008143E6F}", L"Rolling2dMatte", "EFF_ROLLING_2DMATTE"},
        {"{F1DB0F54-8D64-11D3-80DF-006008143E6F}", L"3DShapeBal", "EFF_3DSHAPE_BALL"},
        {"{40354B09-153F-463F-834B-8018AD6A01ED}", L"Picture-In-Picture_v2", "EFF2_BLEND_PIP"},
    };
    for (const Case& c : cases) {
        const ZRKEffectDefinition& definition = effect(c.id);
        EXPECT_EQ(definition.Name(), c.name);
        EXPECT_EQ(definition.IdStr(), c.idString);
    }
    // Even at indent 0 a single row begins with one space, as it does inside the full listing.
    EXPECT_EQ(capture([](std::ostream& o) { effect(kSMPTEWipe).dump(0, o); }), " SMPTE Wipe, SMPTEWipe, AUID: TBD\n");

    // Identifiers that must not be found: two that the map lists but the registry lacks, several
    // that sit next to registered ones, and, last, the SMPTE wipe's with only its final digit
    // changed, which fails if the comparison stops before the last byte.
    const char* const unregistered[] = {
        "{00000000-0000-0000-0000-000000000000}", "{0C3BEA42-FC05-11D2-8A29-0050040EF7D2}",
        "{9D2EA892-0968-11D3-8A38-0050040EF7D2}", "{D94E75C3-6ADF-11D3-80CF-006008143E6F}",
        "{F1DB0F28-8D64-11D3-80DF-006008143E6F}", "{F1DB0F60-8D64-11D3-80DF-006008143E6F}",
        "{783B4822-7CF6-11D3-80D5-006008143E6F}", "{0C3BEA44-FC05-11D2-8A29-0050040EF7D3}",
    };
    for (const char* id : unregistered)
        EXPECT_EQ(g_ZRKEffectDefs.Lookup(parseUID(id)), nullptr) << id;
}

TEST(ZrkParameterRegistry, FieldRowsFindTheirParents)
{
    // Parents are compared by address: a field must point at the very row that a lookup returns.
    // Offsets count bytes from the start of the parent's value, so the 8-byte top fills bytes 0 to
    // 7 and left starts at 8. A composite itself has no parent.
    const ZRKParameterDefinition& bounds = parameter(kVornBounds);
    const ZRKParameterDefinition& top = parameter("{36684101-4660-4D9F-8AB5-EE4A4FC33676}");
    const ZRKParameterDefinition& left = parameter("{F160B215-352F-4DB5-A310-3E56897BDE6C}");
    EXPECT_EQ(top.ParentParameterDef(), &bounds);
    EXPECT_EQ(top.Offset(), 0u);
    EXPECT_EQ(top.ValueSize(), 8u);
    EXPECT_EQ(left.ParentParameterDef(), &bounds);
    EXPECT_EQ(left.Offset(), 8u);
    EXPECT_EQ(left.Name(), L"BoundsLeft");
    EXPECT_EQ(bounds.ParentParameterDef(), nullptr);

    const ZRKParameterDefinition& cropLeft = parameter("{55E29A16-E7DD-4413-89A3-264D0B074002}");
    EXPECT_EQ(cropLeft.ParentParameterDef(), &parameter("{8BC42739-6BAB-11D3-80CF-006008143E6F}"));
    const ZRKParameterDefinition& userParam = parameter(kVornUserParam);
    // Size 0 stands for a value without a fixed length. Its fields still have sizes and offsets of
    // their own, such as NumYBlocks at byte 2.
    EXPECT_EQ(userParam.ValueSize(), 0u);
    EXPECT_EQ(parameter("{2B7426FB-017C-4950-97CA-C01395727B94}").ParentParameterDef(), &userParam);
    EXPECT_EQ(parameter("{8FEBF4A8-0EC2-4400-91E6-9AC400127F55}").ValueSize(), 2u);
    EXPECT_EQ(parameter(kNumYBlocks).Offset(), 2u);
    EXPECT_EQ(parameter(kNumYBlocks).Name(), L"NumYBlocks");

    // A field row's dump writes nothing at all.
    unsigned char value[48] = {1};
    EXPECT_EQ(capture([&](std::ostream& o) { top.dumpParam(2, o, nullptr, 48, value, true); }), "");
}

// A registry makes its definitions at its first use; threads whose first lookups
// meet find one set of definitions, the field rows' parents among them.
TEST(ZrkParameterRegistry, ThreadsThatLookUpFirstAtOnceFindOneSetOfDefinitions)
{
    // Local registries, because the process-wide ones may already have been filled by an earlier
    // test, and then there would be no first use left to race for.
    const ZRKParameterDefinitions parameters;
    const ZRKEffectDefinitions effects;
    // Parsed before the threads start, so that lookups are all they do once released.
    const _aafUID_t top = parseUID("{36684101-4660-4D9F-8AB5-EE4A4FC33676}");
    const _aafUID_t bounds = parseUID(kVornBounds);
    const _aafUID_t wipe = parseUID(kSMPTEWipe);
    constexpr int kThreads = 8;
    // What one thread saw. Each thread writes only its own element of a vector sized beforehand,
    // so no lock is needed.
    struct Found {
        const ZRKParameterDefinition* top = nullptr;
        const ZRKParameterDefinition* bounds = nullptr;
        const ZRKEffectDefinition* wipe = nullptr;
    };
    std::vector<Found> found(kThreads);
    // Holds every thread until all eight have arrived, so that their first lookups overlap as much
    // as possible.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads run.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Half the threads ask for the field first, half for its parent.
            if (t % 2 == 0) {
                found[t].top = parameters.Lookup(top);
                found[t].bounds = parameters.Lookup(bounds);
            } else {
                found[t].bounds = parameters.Lookup(bounds);
                found[t].top = parameters.Lookup(top);
            }
            // The effect registry is raced as well, though only after both parameter lookups.
            found[t].wipe = effects.Lookup(wipe);
        });
    // Joining comes before any read of found; it makes the threads' writes visible here.
    for (std::thread& thread : threads)
        thread.join();
    // Checked first because eight null pointers would also compare equal below, and because top is
    // dereferenced afterwards.
    ASSERT_NE(found[0].top, nullptr);
    ASSERT_NE(found[0].bounds, nullptr);
    ASSERT_NE(found[0].wipe, nullptr);
    for (const Found& f : found) {
        EXPECT_EQ(f.top, found[0].top);
        EXPECT_EQ(f.bounds, found[0].bounds);
        EXPECT_EQ(f.wipe, found[0].wipe);
    }
    // The registry's own parent row, not the process-wide registry's.
    EXPECT_EQ(found[0].top->ParentParameterDef(), found[0].bounds);
    EXPECT_NE(found[0].bounds, gZRKParameterDefs.Lookup(bounds));
    // A second filling that slipped through the race would show up as a larger total.
    EXPECT_EQ(lines(capture([&](std::ostream& o) { effects.dump(0, o); })).front(), "Supported Effects: 214");
}

TEST(ZrkReadingValues, WipeBlockThroughTheUserParameter)
{
    // The swap below is asked of the field, so the field must first lead to the user parameter.
    const ZRKParameterDefinition& numX = parameter(kNumXBlocks);
    const ZRKParameterDefinition& numY = parameter(kNumYBlocks);
    ASSERT_NE(numX.ParentParameterDef(), nullptr);
    EXPECT_TRUE(numX.ParentParameterDef()->Id() == parseUID(kVornUserParam));

    // The numbers 3 and 2, each in two bytes with the most significant first.
    auto block = exactBuffer({0x00, 0x03, 0x00, 0x02});
    // The stored flag says native, yet the block is still swapped: settings
    // blocks are stored most significant byte first.
    numX.swapParam(&effect(kSMPTEWipe), 4, block.get(), false);
    // One call on numX has converted the whole block: numY, at offset 2, now reads 2 without a
    // swap of its own. A second call for numY would turn both values back.
    std::int16_t x = 0, y = 0;
    std::memcpy(&x, block.get() + numX.Offset(), numX.ValueSize());
    std::memcpy(&y, block.get() + numY.Offset(), numY.ValueSize());
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 2);

    // The dump gets the block as stored and converts it for itself. The array is const, so writing
    // through the cast pointer would be undefined; the dump has to leave the caller's bytes alone.
    // A blank line closes the record.
    const unsigned char stored[4] = {0x00, 0x03, 0x00, 0x02};
    EXPECT_EQ(capture([&](std::ostream& o) {
                  parameter(kVornUserParam)
                      .dumpParam(2, o, &effect(kSMPTEWipe), 4, const_cast<unsigned char*>(stored), false);
              }),
              "  numXBlocks: 3\n  numYBlocks: 2\n\n");
}

TEST(ZrkReadingValues, ThreeDBlockDecidesByItsMagic)
{
    // The three effects share one block layout. Both flag values must give the same result, since
    // the magic found in the block tells whether it still needs converting.
    for (const char* id : {kSBlend, k3DPIP, kSBlendUltimatte}) {
        const std::vector<unsigned char> original = threeDBlockWithMagic();
        std::vector<unsigned char> block = original;
        for (bool flag : {false, true}) {
            // Start each round from the stored form; otherwise the second flag value would meet a
            // block that is already native.
            block = original;
            parameter(kVornUserParam).swapParam(&effect(id), block.size(), block.data(), flag);
            std::int32_t magic = 0;
            std::memcpy(&magic, block.data(), 4);
            EXPECT_EQ(magic, kZRK3DFXMagic) << id;
            // Doubles, Int32 and the Int16 reversed; single bytes, gaps and the tail untouched.
            for (std::size_t at : {8, 9, 130, 363, 575, 593, 758, 767, 768, 779})
                EXPECT_EQ(block[at], original[at]) << id << " byte " << at;
            // Each pair shows a field's first byte receiving its last: 26 to 33 is an 8-byte
            // double, 740 and 741 an Int16, 754 to 757 an Int32.
            EXPECT_EQ(block[26], original[33]);
            EXPECT_EQ(block[740], original[741]);
            EXPECT_EQ(block[754], original[757]);

            // Swapping again must do nothing, even with the flag set: the magic now reads as
            // native. Without that check a second call would put the block back into foreign
            // order.
            const std::vector<unsigned char> once = block;
            effect(id).swapUserParam(block.size(), block.data(), true);
            EXPECT_EQ(block, once) << id;
        }
    }
}

TEST(ZrkReadingValues, BoundsFieldAfterForeignOrderSwap)
{
    // Bytes 8 to 15 hold the rational 3/4 as two 32-bit numbers, most significant byte first. Byte
    // 35 is the lowest byte of the number at 32, which therefore reads 7 once swapped.
    std::vector<unsigned char> bounds(48, 0);
    const unsigned char leftBigEndian[8] = {0, 0, 0, 3, 0, 0, 0, 4};
    std::memcpy(bounds.data() + 8, leftBigEndian, 8);
    bounds[35] = 7; // Lvl2Xscale
    auto value = exactBuffer(bounds);
    const ZRKParameterDefinition& left = parameter("{F160B215-352F-4DB5-A310-3E56897BDE6C}");
    // Asked of the left field, the swap still covers all 48 bytes, as the number at offset 32
    // shows. No effect is needed, because the layout of the bounds is fixed.
    left.swapParam(nullptr, 48, value.get(), true);
    ZRKRational rational{};
    std::memcpy(&rational, value.get() + left.Offset(), left.ValueSize());
    // Numerator and denominator are reversed separately. Reversing all eight bytes as one unit
    // would exchange them and give 4/3.
    EXPECT_EQ(rational.numerator, 3);
    EXPECT_EQ(rational.denominator, 4);
    std::int32_t xscale = 0;
    std::memcpy(&xscale, value.get() + 32, 4);
    EXPECT_EQ(xscale, 7);

    // The same swap through the composite itself.
    auto again = exactBuffer(bounds);
    parameter(kVornBounds).swapParam(nullptr, 48, again.get(), true);
    EXPECT_EQ(std::memcmp(again.get(), value.get(), 48), 0);
}

TEST(ZrkUserParameters, RecordDumpsWriteEveryField)
{
    // One effect with its full block size and the number of lines its fields take up in the dump.
    struct Case {
        const char* effectId;
        std::size_t size;
        std::size_t fieldLines;
    };
    const Case cases[] = {{kSMPTEWipe, 4, 2}, {kColorCorrect, 40, 19}, {kSBlend, 780, 160}};
    for (const Case& c : cases) {
        // Bytes that are all 0x01 read the same in either order, so the result here cannot depend
        // on the swap.
        std::vector<unsigned char> block(c.size, 0x01);
        const std::vector<unsigned char> before = block;
        const std::vector<std::string> text = lines(capture(
            [&](std::ostream& o) { effect(c.effectId).dumpUserParam(1, o, block.size(), block.data(), true); }));
        // Fatal, because the loop below indexes the lines. The extra one is the blank line that
        // ends a record.
        ASSERT_EQ(text.size(), c.fieldLines + 1) << c.effectId;
        EXPECT_EQ(text.back(), "");
        for (std::size_t i = 0; i < c.fieldLines; ++i)
            EXPECT_EQ(text[i].substr(0, 1), " ");
        // The dump was told to swap, yet the caller's block must come out unchanged.
        EXPECT_EQ(block, before);
    }

    // Int8 fields are signed, UInt8 fields unsigned, never characters.
    std::vector<unsigned char> threeD(780, 0);
    // The same byte 0xFF in two single-byte fields: unsigned it prints as 255, signed as -1. A
    // stream would write either type as a character unless it is widened first.
    threeD[8] = 0xFF;   // ShapeEnabled
    threeD[363] = 0xFF; // DeepDefocusKeyblurOffset
    const std::string text =
        capture([&](std::ostream& o) { effect(kSBlend).dumpUserParam(0, o, threeD.size(), threeD.data(), true); });
    // The newline in front ties the match to the start of a line, so the tail of a longer field
    // name cannot satisfy it.
    EXPECT_NE(text.find("\nshape_enabled: 255\n"), std::string::npos);
    EXPECT_NE(text.find("\ndeep_defocus_keyblur_offset: -1\n"), std::string::npos);
    // A block whose magic is 0 is still printed field by field.
    EXPECT_EQ(text.substr(0, 9), "magic: 0\n");
}

TEST(ZrkUserParameters, ColorCorrectMagicLineEscapesItsCharacters)
{
    // The magic sits at offset 24. Read most significant byte first it is 0x434301FF = 1128464895.
    // The text shows the converted number's bytes in memory order, lowest first, hence FF, 01, C,
    // C, with the unprintable ones written as \x and two hex digits.
    std::vector<unsigned char> block(40, 0);
    const unsigned char magic[4] = {'C', 'C', 0x01, 0xFF};
    std::memcpy(block.data() + 24, magic, 4); // stored most significant byte first
    const std::string text =
        capture([&](std::ostream& o) { effect(kColorCorrect).dumpUserParam(0, o, block.size(), block.data(), true); });
    EXPECT_NE(text.find("\nmagic: 1128464895, \\xFF\\x01CC\n"), std::string::npos) << text;

    // A zero byte right after the A tests where the text stops.
    block[24] = 'A';
    block[25] = 0;
    // With the flag clear the effect reads the block as it stands: A comes first in memory and the
    // zero ends the text. Had the bytes been swapped, the text would begin with \xFF. Contrast the
    // wipe block dumped through the user parameter above, which is converted even with a clear
    // flag.
    const std::string stopped =
        capture([&](std::ostream& o) { effect(kColorCorrect).dumpUserParam(0, o, block.size(), block.data(), false); });
    EXPECT_NE(stopped.find("\nmagic: "), std::string::npos);
    EXPECT_NE(stopped.find(", A\n"), std::string::npos) << stopped;
}

TEST(ZrkUserParameters, BadBlocksKeepTheCallersBytes)
{
    // An effect and a block length that is too short for it.
    struct Case {
        const char* effectId;
        std::size_t length;
    };
    // Each shorter than what its swap needs; buffers are exactly that long.
    const Case cases[] = {{kSMPTEWipe, 3}, {kColorCorrect, 39}, {kSBlendUltimatte, 757}, {kSBlend, 3}, {k3DPIP, 0}};
    // The wipe and colour blocks are one byte short of 4 and 40. For the 3D layout 757 is one
    // short of the Int32 that ends at byte 757, even though the magic is intact; 3 does not even
    // hold the magic, and 0 is no data at all.
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = threeDBlockWithMagic();
        bytes.resize(c.length);
        auto block = exactBuffer(bytes);
        // Both routes to a swap are tried. A swap that converted fields until it ran out of bytes
        // would leave a half-converted block, so it has to be all or nothing.
        effect(c.effectId).swapUserParam(c.length, block.get(), true);
        parameter(kVornUserParam).swapParam(&effect(c.effectId), c.length, block.get(), true);
        const std::string text =
            capture([&](std::ostream& o) { effect(c.effectId).dumpUserParam(0, o, c.length, block.get(), true); });
        // A block that cannot be laid out still produces some text, even at length 0.
        EXPECT_FALSE(text.empty());
        // The empty case is settled first, because memcmp must not be given the possibly null
        // data() of an empty vector.
        EXPECT_TRUE(bytes.empty() || std::memcmp(block.get(), bytes.data(), c.length) == 0) << c.effectId;
    }

    // Without an effect the user parameter is neither swapped nor laid out.
    unsigned char raw[4] = {0, 3, 0, 2};
    // Four bytes would be a valid wipe block, but with no effect given there is nothing to choose
    // that layout by. The dump then writes its line without the indent of 4.
    parameter(kVornUserParam).swapParam(nullptr, 4, raw, true);
    EXPECT_EQ(raw[1], 3);
    EXPECT_EQ(capture([&](std::ostream& o) { parameter(kVornUserParam).dumpParam(4, o, nullptr, 4, raw, true); }),
              "TBD\n");
    // An effect without a layout: the block stays, the dump says so.
    const ZRKEffectDefinition& plasma = effect("{569C76D6-64BA-4552-9027-FFF19D726191}");
    // Here the effect is known but has no layout. Its dump does follow the indent, with two spaces
    // before TBD.
    plasma.swapUserParam(4, raw, true);
    EXPECT_EQ(raw[1], 3);
    EXPECT_EQ(capture([&](std::ostream& o) { plasma.dumpUserParam(2, o, 4, raw, true); }), "  TBD\n");

    // A paint block that does not decode writes one line and throws nothing.
    unsigned char paint[3] = {0, 0, 1};
    // Declared outside, because EXPECT_NO_THROW wraps its statement in a block of its own and the
    // text is needed after it.
    std::string paintText;
    EXPECT_NO_THROW(paintText = capture([&](std::ostream& o) {
                        parameter(kVornUserParam).dumpParam(1, o, &effect(kPaint), 3, paint, true);
                    }));
    // Exactly one line, indented by one space, and no half-printed fields before it.
    EXPECT_EQ(lines(paintText).size(), 1u);
    EXPECT_EQ(paintText.substr(0, 2), " S");
    effect(kPaint).swapUserParam(3, paint, true);
    EXPECT_EQ(paint[2], 1);
}

TEST(ZrkUserParameters, OpaqueRowsDumpTheirOwnWay)
{
    // This row's value is plain text, bounded by the length passed in. The buffer holds no
    // terminator, so reading on to find one would run past its end.
    const ZRKParameterDefinition& effectId = parameter("{93994BD6-A81D-11D3-A05B-006094EB75CB}");
    auto text = exactBuffer({'A', 'B', 'C'});
    EXPECT_EQ(capture([&](std::ostream& o) { effectId.dumpParam(2, o, nullptr, 3, text.get(), false); }), "  ABC\n");
    // A zero byte inside the length ends the text early: the Y is not printed.
    auto terminated = exactBuffer({'X', 0, 'Y'});
    EXPECT_EQ(capture([&](std::ostream& o) { effectId.dumpParam(0, o, nullptr, 3, terminated.get(), false); }), "X\n");
    const ZRKParameterDefinition& graphicFX = parameter("{1FDD2907-E48C-11D3-A078-006094EB75CB}");
    // The fixed message ignores both the value and the indent of 5.
    EXPECT_EQ(capture([&](std::ostream& o) { graphicFX.dumpParam(5, o, nullptr, 3, text.get(), false); }),
              "Define _DUMP_ATTR in zrk.dll to dump Graphic FX Attributes\n");
    // Both values vary in length, so neither row states a size.
    EXPECT_EQ(effectId.ValueSize(), 0u);
    EXPECT_EQ(graphicFX.ValueSize(), 0u);

    // Composite rows: VornColor swaps its count alone; the key frame leaves bytes 12 to 15.
    std::vector<unsigned char> colors(68);
    // Each byte holds its own index, so a moved byte tells where it came from.
    for (std::size_t i = 0; i < colors.size(); ++i)
        colors[i] = static_cast<unsigned char>(i);
    std::vector<unsigned char> swapped = colors;
    parameter("{8BC4273D-6BAB-11D3-80CF-006008143E6F}").swapParam(nullptr, 68, swapped.data(), true);
    // The count in bytes 0 to 3 is reversed, which brings the 3 to the front; everything from byte
    // 4 on must be as before.
    EXPECT_EQ(swapped[0], 3);
    EXPECT_TRUE(std::equal(swapped.begin() + 4, swapped.end(), colors.begin() + 4));
    // The first 16 bytes of the same ramp serve as a key frame value; only the number of lines is
    // checked, not the numbers in them.
    const ZRKParameterDefinition& keyFrame = parameter("{09997779-960E-11D3-A04E-006094EB75CB}");
    EXPECT_EQ(
        lines(capture([&](std::ostream& o) { keyFrame.dumpParam(0, o, nullptr, 16, colors.data(), true); })).size(),
        6u);
}

TEST(ZrkParameterRegistry, VornRowsDumpAndSwapByTheirTypes)
{
    // A parameter, a value in native order and the text expected for it.
    struct Case {
        const char* id;
        std::vector<unsigned char> value;
        const char* dump;
    };
    // The first three values read the same in either byte order: 0x80 is a single byte, -128 when
    // signed, and 0x4949 is 73 * 256 + 73 = 18761. The fourth does not: it is 1 and 2 in native
    // order, followed by the quotient.
    const Case cases[] = {
        {"{45312ED2-A1B8-11D3-A05A-006094EB75CB}", {0x80}, "-128\n"},
        {"{C0038672-A8CF-11D3-A05B-006094EB75CB}", {0x49, 0x49}, "18761\n"},
        {"{386E92F8-978E-11D3-80E1-006008143E6F}", {0xFF, 0xFF, 0xFF, 0xFF}, "-1\n"},
        {"{47C00F7E-FB55-11D3-9FF7-0004AC969F50}", {1, 0, 0, 0, 2, 0, 0, 0}, "{ 1, 2 } 0.5\n"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> value = c.value;
        EXPECT_EQ(capture([&](std::ostream& o) {
                      parameter(c.id).dumpParam(0, o, nullptr, value.size(), value.data(), true);
                  }),
                  c.dump);
        // For the first three rows any swap would leave these bytes alike. For the rational it
        // would not, so here the check shows that this row leaves its value alone even with the
        // flag set.
        parameter(c.id).swapParam(nullptr, value.size(), value.data(), true);
        EXPECT_EQ(value, c.value) << c.id;
    }

    // VornXPos reverses each Rational as two 32-bit units; a clear flag changes nothing.
    const ZRKParameterDefinition& xPos = parameter("{8BC42737-6BAB-11D3-80CF-006008143E6F}");
    // Three rationals in foreign order: 1/2, then 5/0, then 0/0. Each number's lowest byte is the
    // last of its four.
    std::vector<unsigned char> position(24, 0);
    position[3] = 1;
    position[7] = 2;
    position[11] = 5;
    const std::vector<unsigned char> stored = position;
    xPos.swapParam(nullptr, 24, position.data(), false);
    EXPECT_EQ(position, stored);
    xPos.swapParam(nullptr, 24, position.data(), true);
    // Each 1, 2 and 5 has moved to the front of its own four bytes. Reversing eight at a time
    // would have put the 1 at byte 4 instead.
    EXPECT_EQ(position[0], 1);
    EXPECT_EQ(position[4], 2);
    EXPECT_EQ(position[8], 5);
    // Dumped from the stored form, so the dump does its own conversion. Zero denominators are not
    // special: the quotient is a floating-point division, so 5/0 prints inf and 0/0 a NaN, whose
    // sign bit x86 sets, hence the minus.
    EXPECT_EQ(capture([&](std::ostream& o) {
                  xPos.dumpParam(1, o, nullptr, 24, const_cast<unsigned char*>(stored.data()), true);
              }),
              " pos: { 1, 2 } 0.5\n floor: { 5, 0 } inf\n ceiling: { 0, 0 } -nan\n");
}

} // namespace
