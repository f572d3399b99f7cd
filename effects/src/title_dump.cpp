// The title objects as plain text, field by field: a diagnostic view of what
// the title parser made of a title.
#include "zrk/title.h"

#include <platform/file.h>
#include <platform/text.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The long rule opens the parts of a dump that start a drawn object or a page; the short one opens
// the base parts and groups. An oval therefore prints a long rule, its name, then a short rule
// with the ZRKTitleGraphic fields and another short rule with the ZRKTitleObject fields.
const char* const kShortSeparator = "--------------------------------\n";
const char* const kLongSeparator =
    "\n--------------------------------------------------------------------------------\n";

// Colours print as the high byte of each 16-bit component.
int high(std::uint16_t component)
{
    // 0xFFFF gives 255 and 0x8000 gives 128; the low byte is dropped, so two colours that differ
    // only there print alike.
    return component >> 8;
}

// Writes one paint as eight lines that start with name, so the fill, line and shadow of a graphic
// can be told apart. Only the two colours are reduced to 8 bits; flags, directions and
// transparencies print as stored.
void zrkDumpPaint(const char* name, const zrkTitlePaint& paint, FILE* file)
{
    std::fprintf(file, "%s color:          %d, %d, %d\n", name, high(paint.color.red), high(paint.color.green),
                 high(paint.color.blue));
    std::fprintf(file, "%s blendcolorflag: %d\n", name, int(paint.blendcolorflag));
    std::fprintf(file, "%s blendcolor:     %d, %d, %d\n", name, high(paint.blendcolor.red),
                 high(paint.blendcolor.green), high(paint.blendcolor.blue));
    std::fprintf(file, "%s blendcolordir:  %d\n", name, int(paint.blendcolordir));
    std::fprintf(file, "%s transp:         %d\n", name, int(paint.transp));
    std::fprintf(file, "%s blendtranspflag:%d\n", name, int(paint.blendtranspflag));
    std::fprintf(file, "%s blendtransp:    %d\n", name, int(paint.blendtransp));
    std::fprintf(file, "%s blendtranspdir: %d\n", name, int(paint.blendtranspdir));
}

} // namespace

// Last link of the chain: each derived Dump prints its own fields first and then calls its base,
// so these lines close the description of an object. The stream stays open and belongs to the
// caller.
void ZRKTitleObject::Dump(FILE* file)
{
    std::fputs(kShortSeparator, file);
    std::fputs("ZRKTitleObject\n", file);
    std::fprintf(file, "objID: %" PRId32 "\n", objID);
    std::fprintf(file, "parentObjID: %" PRId32 "\n", parentObjID);
    std::fprintf(file, "bounds: (%d, %d) - (%d, %d)\n", int(bounds.left), int(bounds.top), int(bounds.right),
                 int(bounds.bottom));
    std::fprintf(file, "flags: %" PRIx32 "d\n", flags);
}

void ZRKTitleGraphic::Dump(FILE* file)
{
    std::fputs(kShortSeparator, file);
    std::fputs("ZRKTitleGraphic\n", file);
    zrkDumpPaint("fill", fill, file);
    zrkDumpPaint("line", line, file);
    zrkDumpPaint("shadow", shadow, file);
    std::fprintf(file, "outlineWidth: %d\n", int(outlineWidth));
    std::fprintf(file, "shadowDepth: %d\n", int(shadowDepth));
    std::fprintf(file, "shType: %d\n", int(shType));
    std::fprintf(file, "shXoffset: %d\n", int(shXoffset));
    std::fprintf(file, "shYoffset: %d\n", int(shYoffset));
    std::fprintf(file, "shadowSoftness: %d\n", int(shadowSoftness));
    // The class name in front matters: a plain Dump(file) here would pick this class's own method
    // again, or an override of it, and recurse without end.
    ZRKTitleObject::Dump(file);
}

void ZRKTitleLine::Dump(FILE* file)
{
    std::fputs(kLongSeparator, file);
    std::fputs("ZRKTitleLine\n", file);
    // Points print vertical first, then horizontal, unlike the bounds line of ZRKTitleObject,
    // which prints left before top.
    std::fprintf(file, "pt1: %d, %d\n", int(pt1.v), int(pt1.h));
    std::fprintf(file, "pt2: %d, %d\n", int(pt2.v), int(pt2.h));
    std::fprintf(file, "lineWidth: %d\n", int(lineWidth));
    std::fprintf(file, "arrowType: %d\n", int(arrowType));
    // Eight columns with four decimals: 1.5 prints as two spaces and 1.5000.
    std::fprintf(file, "arrowLen: %8.4f\n", arrowLen);
    std::fprintf(file, "arrowWid: %8.4f\n", arrowWid);
    ZRKTitleGraphic::Dump(file);
}

void ZRKTitleRectangle::Dump(FILE* file)
{
    std::fputs(kLongSeparator, file);
    std::fputs("ZRKTitleRectangle\n", file);
    std::fprintf(file, "cornerDiameter: %d\n", int(cornerDiameter));
    ZRKTitleGraphic::Dump(file);
}

void ZRKTitleOval::Dump(FILE* file)
{
    std::fputs(kLongSeparator, file);
    std::fputs("ZRKTitleOval\n", file);
    ZRKTitleGraphic::Dump(file);
}

void ZRKTitleText::Dump(FILE* file)
{
    std::fputs(kLongSeparator, file);
    std::fputs("ZRKTitleText\n", file);
    // A null string prints as empty text, since passing null to %s is undefined.
    std::fprintf(file, "textString: %s\n", textString ? textString : "");
    std::fprintf(file, "textStringlen: %d\n", int(textStringlen));
    std::fprintf(file, "textStyle: %d\n", int(textStyle));
    std::fprintf(file, "textJustify: %d\n", int(textJustify));
    std::fprintf(file, "textKern: %d\n", int(textKern));
    std::fprintf(file, "textLeading: %d\n", int(textLeading));
    // Four lines for each style run, numbered from 0; a count of zero prints none.
    for (int i = 0; i < textStylesCount; ++i) {
        std::fprintf(file, "textStyles[%d].start:  %" PRId32 "\n", i, textStyles[i].start);
        std::fprintf(file, "textStyles[%d].fontId: %d\n", i, int(textStyles[i].fontId));
        std::fprintf(file, "textStyles[%d].style:  %d\n", i, int(textStyles[i].style));
        std::fprintf(file, "textStyles[%d].size:   %d\n", i, int(textStyles[i].size));
    }
    std::fprintf(file, "textManKerning %d entries:", int(textManKerningCount));
    for (int i = 0; i < textManKerningCount; ++i)
        std::fprintf(file, "%d ", int(textManKerning[i]));
    std::fputs("\n", file);
    ZRKTitleGraphic::Dump(file);
}

// Prints the group, then its children in list order. A child that is itself a group prints its own
// children before the next sibling, so the text follows the tree depth first. Entries of subtitles
// must not be null.
void ZRKTitleGroup::Dump(FILE* file)
{
    std::fputs(kShortSeparator, file);
    std::fputs("ZRKTitleGroup\n", file);
    ZRKTitleObject::Dump(file);
    for (ZRKTitleObject* child : subtitles)
        child->Dump(file);
}

void ZRKTitlePage::Dump(FILE* file)
{
    std::fputs(kLongSeparator, file);
    std::fputs("ZRKTitlePage\n", file);
    std::fprintf(file, "useBkgColor: %d\n", int(useBkgColor));
    std::fprintf(file, "bkg.color: %d, %d, %d\n", high(bkg.color.red), high(bkg.color.green), high(bkg.color.blue));
    std::fprintf(file, "fontMap[%" PRId32 "]:\n", fontMapCount);
    for (std::int32_t i = 0; i < fontMapCount; ++i)
        std::fprintf(file, "%" PRId32 ": %s\n", fontMap[i].fontId, fontMap[i].name);
    ZRKTitleGroup::Dump(file);
}

bool ZRKTitleGroup::Dump()
{
    const char* home = std::getenv("HOME");
    // An empty HOME would otherwise turn the folder into /KQLog at the root of the file system.
    if (home == nullptr || *home == 0)
        return false;
    const std::string folder = std::string(home) + "/KQLog";
    // A folder left by an earlier dump is fine. errno has to be read straight after the call,
    // before anything else can change it.
    if (!platform::MakeFolder(folder) && errno != EEXIST)
        return false;
    // Written into a file of its own making beside its final name and renamed into place
    // when whole; a link laid under either name is never followed.
    platform::WholeFileWriter out(platform::FromUtf8(folder + "/title.txt"));
    FILE* file = out.OpenStream();
    if (file == nullptr)
        return false;
    Dump(file);
    // The error flag is read before fclose, which ends the life of file. fclose stands first in
    // the return so that it runs even after a failed write, and its own result counts because it
    // flushes what is still buffered. Commit is reached only when both went well.
    const bool written = std::ferror(file) == 0;
    return std::fclose(file) == 0 && written && out.Commit();
}
