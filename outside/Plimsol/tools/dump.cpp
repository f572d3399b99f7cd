// plimsol-dump <file>: prints the store of a ".omf" file or of a wrapped WAVE
// or AIFF file as indented text, from the head down the references.
#include <plimsol/omf_toolkit.h>

#include "store.h"

#include <cstdio>
#include <set>
#include <string>

namespace {

using plimsol::detail::Kind;
using plimsol::detail::Value;

// Several properties share a text, such as "length" for both OMCPNTLength and OMMDFLLength, so the
// result suits display and can't be mapped back to a property. A property without a case gives
// nullptr, which Label turns into a number.
const char* PropertyName(omfProperty_t property)
{
    switch (property) {
    case OMATTBKind: return "attribute kind";
    case OMATTBName: return "attribute name";
    case OMATTBIntAttribute: return "integer";
    case OMATTBStringAttribute: return "string";
    case OMATTBObjAttribute: return "members";
    case OMATTRAttrRefs: return "attributes";
    case OMCPNTAttributes: return "attribute list";
    case OMHEADObjectSpine: return "object index";
    case OMMDESLocator: return "locators";
    case OMMDFLSampleRate: return "sample rate";
    case OMMDFLLength: return "length";
    case OMSMOBMediaDescription: return "media descriptor";
    case OMMOBJUserAttributes: return "attribute list";
    case OMTRAKPhysicalNum: return "physical number";
    case OMTRAKTrackComponent: return "segment";
    case OMTRKGTracks: return "inputs";
    case OMMOBJMobID: return "mob id";
    case OMWINLPathName: return "path";
    case OMHEADPrimaryMobs: return "primary mobs";
    case OMHEADMobs: return "mobs";
    case OMMOBJName: return "name";
    case OMMOBJSlots: return "tracks";
    case OMTRAKEditRate: return "edit rate";
    case OMTRAKLabel: return "track id";
    case OMTRAKName: return "track name";
    case OMTRAKOrigin: return "origin";
    case OMCPNTDatakind: return "data kind";
    case OMCPNTLength: return "length";
    case OMSEQUSequence: return "components";
    case OMSCLPSourceID: return "source mob";
    case OMSCLPSourceTrack: return "source track";
    case OMSCLPStartTime: return "start";
    case OMTCCPStartFrame: return "start frame";
    case OMTCCPFPS: return "fps";
    case OMTCCPDrop: return "drop";
    case OMSLCTSelected: return "selected";
    case OMSLCTAlternates: return "alternates";
    case OMEFFEEffectDef: return "effect definition";
    case OMEDEFEffectID: return "effect id";
    case OMEDEFName: return "effect name";
    case OMTXTLName: return "path text";
    case OMDDEFName: return "kind";
    case OMMDFLFrameIndex: return "frame index";
    case OMMDFLChannels: return "channels";
    case OMMDFLSampleBits: return "sample bits";
    default: return nullptr;
    }
}

std::string Label(omfProperty_t property)
{
    // The dynamic lookup comes first, so a name registered in the file wins over the table in
    // PropertyName. Its quotes tell such a name from a built-in one in the output.
    plimsol::detail::DynamicProperty dynamic;
    if (plimsol::detail::LookupDynamic(property, &dynamic))
        return "\"" + dynamic.name + "\"";
    const char* name = PropertyName(property);
    return name ? std::string(name) : "property " + std::to_string(property);
}

std::string UIDText(const omfUID_t& u)
{
    // Three 32-bit numbers and two dots take at most 33 characters, so the text fits with its
    // terminator.
    char text[48];
    std::snprintf(text, sizeof text, "%d.%u.%u", u.prefix, u.major, u.minor);
    return text;
}

// Turns a stored frame count into clock text, the reverse of the count ParseTimecode makes in
// wrap.cpp. Hours are not wrapped at 24, and a rate of zero or less gives "?" before any division
// by it.
std::string Timecode(std::int64_t frames, int fps, bool drop)
{
    if (fps <= 0)
        return "?";
    // Frame numbers skipped per dropping minute: 2 at 30 fps, 4 at 60. Below 15 fps the division
    // gives 0 and the count is used unchanged.
    const int dropped = drop ? fps / 15 : 0;
    if (dropped > 0) {
        // Back from a frame count to drop-frame numbers.
        const std::int64_t perTenMinutes = 600LL * fps - 9LL * dropped;
        // At 30 fps a dropping minute holds 1798 frames and ten minutes hold 17982, since the
        // first minute of each ten keeps all 1800.
        const std::int64_t perMinute = 60LL * fps - dropped;
        const std::int64_t tens = frames / perTenMinutes;
        const std::int64_t rest = frames % perTenMinutes;
        // Adds the skipped numbers back so that plain division works below. At 30 fps, frame 1800
        // has tens 0 and rest 1800, gains 2 * (1798 / 1798) = 2 and becomes 1802, shown as
        // 00:01:00;02. Frame 17982 has tens 1 and rest 0, gains 18 and becomes 18000, shown as
        // 00:10:00;00. Taking dropped off rest first makes the step fall at the end of the longer
        // first minute.
        frames += 9LL * dropped * tens + (rest > dropped ? dropped * ((rest - dropped) / perMinute) : 0);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%02lld", static_cast<long long>(frames / (3600LL * fps)),
                  static_cast<long long>(frames / (60LL * fps) % 60), static_cast<long long>(frames / fps % 60),
                  drop ? ';' : ':', static_cast<long long>(frames % fps));
    return text;
}

// Prints one object and recurses through its references, depth first. The caller passes the same
// set throughout, as it holds the numbers of the objects already expanded.
void Print(const omfFileRecord& file, const omfObjectRecord& object, int depth, std::set<std::uint32_t>& shown)
{
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    std::printf("%s%s #%u\n", indent.c_str(), object.tag.c_str(), object.number);
    // The heading is printed before this test, so a repeated object still appears as tag and
    // number, without its properties. Inserting before the recursion also ends cycles: an object
    // that leads back to itself stops here.
    if (!shown.insert(object.number).second)
        return;
    for (const auto& [property, value] : object.properties) {
        const std::string label = indent + "  " + Label(property) + ": ";
        switch (value.kind) {
        case Kind::Integer: std::printf("%s%lld\n", label.c_str(), static_cast<long long>(value.number)); break;
        case Kind::Rational:
            std::printf("%s%d/%d\n", label.c_str(), value.rational.numerator, value.rational.denominator);
            break;
        case Kind::UID: std::printf("%s%s\n", label.c_str(), UIDText(value.uid).c_str()); break;
        case Kind::Bytes:
            // The bytes kind carries both text and raw data, so the stored type decides. Raw data
            // is given as a size, which keeps binary content off the terminal.
            if (value.type == OMString || value.type == OMObjectTag)
                std::printf("%s\"%s\"\n", label.c_str(), value.bytes.c_str());
            else
                std::printf("%s%zu bytes\n", label.c_str(), value.bytes.size());
            break;
        case Kind::UIDs:
            std::printf("%s", label.c_str());
            for (const omfUID_t& u : value.uids)
                std::printf("%s ", UIDText(u).c_str());
            std::printf("\n");
            break;
        case Kind::Positions:
            std::printf("%s", label.c_str());
            for (std::int64_t p : value.positions)
                std::printf("%lld ", static_cast<long long>(p));
            std::printf("\n");
            break;
        case Kind::References:
            // Data kinds are shared by many components: their name is enough.
            if (property == OMCPNTDatakind) {
                // This branch does not go through Print, so the data kind is not entered in the
                // set. It is still printed in full if another property leads to it.
                const omfObjectRecord* kind = plimsol::detail::ObjectAt(file, value.references[0]);
                const auto found = kind->properties.find(OMDDEFName);
                std::printf("%s%s\n", label.c_str(),
                            found != kind->properties.end() ? found->second.bytes.c_str() : "?");
                break;
            }
            std::printf("%s\n", label.c_str());
            // Labels sit one level in from the object's heading, so referenced objects go two
            // levels deeper to fall under their label.
            for (std::uint32_t r : value.references)
                Print(file, *plimsol::detail::ObjectAt(file, r), depth + 2, shown);
            break;
        }
    }
    // The start frame is also listed above as a raw count; this adds it in readable form. With a
    // start of 107892 at 30 fps and drop set, the line reads 01:00:00;00. A missing drop property
    // counts as non-drop, but without a start or a rate no line is printed.
    if (object.tag == "TCCP") {
        const auto start = object.properties.find(OMTCCPStartFrame);
        const auto fps = object.properties.find(OMTCCPFPS);
        const auto drop = object.properties.find(OMTCCPDrop);
        if (start != object.properties.end() && fps != object.properties.end())
            std::printf("%s  timecode: %s\n", indent.c_str(),
                        Timecode(start->second.number, static_cast<int>(fps->second.number),
                                 drop != object.properties.end() && drop->second.number != 0)
                            .c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: plimsol-dump <file>\n");
        return 1;
    }
    omfHdl_t file = nullptr;
    const omfErr_t status = omfsOpenFile(argv[1], nullptr, &file);
    if (status != OM_ERR_NONE) {
        std::fprintf(stderr, "plimsol-dump: cannot read a store from %s (status %d)\n", argv[1],
                     static_cast<int>(status));
        return 1;
    }
    // The count covers the whole object table, while Print reaches what the head refers to,
    // directly or through other objects. The two can therefore differ.
    std::printf("revision %d, %zu objects\n", static_cast<int>(file->revision), file->objects.size());
    std::set<std::uint32_t> shown;
    Print(*file, *file->head, 0, shown);
    omfsCloseFile(file);
    return 0;
}
