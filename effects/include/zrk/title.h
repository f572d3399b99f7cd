#pragma once

// Titles made with the editing system's title tool travel as pictures in the
// classic Macintosh picture format, version 2. The drawing is not read; the
// title's objects, its version text and the text of a Brindle title travel
// in long comments signed "VORN", which these parsers find and decode.

#include "zrk/title_stream.h"

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <vector>

struct zrkTitleHeader_t {
    std::uint16_t picSize;
    zrkRect_t picFrame;
    std::int16_t versionOp;
    std::int16_t version;
    std::int16_t headerOp;
    std::int16_t headerVersion;
    std::int16_t headerReserved;
    zrkFixedRect_t bounds; // version 2 header
    std::int32_t hRes;     // extended version 2 header
    std::int32_t vRes;
    zrkRect_t srcRect;
    std::int32_t reserved;
};

struct zrkTitleVersionInfo {
    std::int32_t versionNumber;
    char versionWord1[32];
    char versionWord2[32];
    std::int32_t generation; // 0 before a successful parse, then 1 or 2
};

// Tells which generation a title belongs to from its version comment. Works
// on a copy of the stream: the caller's position does not move. False for a
// bad header, no signed comment, a comment longer than the picture, a version
// other than 0, 1 or 2, or a version word longer than 31 characters.
bool ZRKParseTitleVersion(const ZRKTitleStream& stream, zrkTitleHeader_t& header, zrkTitleVersionInfo& info);

// Writes the text comments of a Brindle title to text, in picture order, and
// sets value from its last value comment.
bool ZRKParseBrindleTitle(ZRKTitleStream& stream, zrkTitleHeader_t& header, double& value, std::ostream& text);

struct zrkTitlePaint {
    zrkRGBColor_t color;
    std::uint8_t blendcolorflag;
    zrkRGBColor_t blendcolor;
    std::int16_t blendcolordir;
    std::int16_t transp;
    std::uint8_t blendtranspflag;
    std::int16_t blendtransp;
    std::int16_t blendtranspdir;
};

class ZRKTitleGroup;

class ZRKTitleObject {
public:
    ZRKTitleObject() = default;
    ZRKTitleObject(const ZRKTitleObject&) = delete;
    ZRKTitleObject& operator=(const ZRKTitleObject&) = delete;
    virtual ~ZRKTitleObject();
    // Applies one attribute record; false when the class does not know the tag.
    virtual bool InitializeParam(std::int16_t tag, std::int16_t length, ZRKTitleStream& data);
    virtual void Dump(FILE* file);

    // Reads attribute records until at most 4 bytes remain.
    void InitializeFromTitleStream(ZRKTitleStream& stream);
    virtual bool IsGroup() const { return false; }

    std::int32_t objID = 0;
    std::int32_t parentObjID = 0;
    zrkRect_t bounds{};
    std::uint8_t auxFlag = 0;
    std::uint32_t flags = 0;
    ZRKTitleGroup* parent = nullptr;
};

class ZRKTitleGraphic : public ZRKTitleObject {
public:
    bool InitializeParam(std::int16_t tag, std::int16_t length, ZRKTitleStream& data) override;
    void Dump(FILE* file) override;

    zrkTitlePaint fill{};
    zrkTitlePaint line{};
    zrkTitlePaint shadow{};
    std::int16_t outlineWidth = 0;
    std::int16_t shadowDepth = 0;
    std::int16_t shType = 0;
    std::int16_t shXoffset = 0;
    std::int16_t shYoffset = 0;
    std::int16_t shadowSoftness = 0;
};

class ZRKTitleLine : public ZRKTitleGraphic {
public:
    bool InitializeParam(std::int16_t tag, std::int16_t length, ZRKTitleStream& data) override;
    void Dump(FILE* file) override;

    zrkPoint_t pt1{};
    zrkPoint_t pt2{};
    std::int16_t lineWidth = 0;
    std::int16_t arrowType = 0;
    double arrowLen = 0.0;
    double arrowWid = 0.0;
};

class ZRKTitleRectangle : public ZRKTitleGraphic {
public:
    bool InitializeParam(std::int16_t tag, std::int16_t length, ZRKTitleStream& data) override;
    void Dump(FILE* file) override;

    std::int16_t cornerDiameter = 0;
};

class ZRKTitleOval : public ZRKTitleGraphic {
public:
    void Dump(FILE* file) override;
};

struct zrkTitleStyleRun {
    std::int32_t start;
    std::int16_t height;
    std::int16_t ascent;
    std::int16_t fontId;
    std::uint8_t style;
    std::uint8_t pad;
    std::int16_t size;
    zrkRGBColor_t runColor;
};

class ZRKTitleText : public ZRKTitleGraphic {
public:
    ~ZRKTitleText() override;
    bool InitializeParam(std::int16_t tag, std::int16_t length, ZRKTitleStream& data) override;
    void Dump(FILE* file) override;

    // The text in code page 1252, terminated.
    char* textString = nullptr;
    // The untranslated text in the wide form of a multibyte ANSI code page.
    // The ANSI code page here is code page 1252, a single-byte one, so this
    // stays null.
    wchar_t* textWide = nullptr;
    std::int16_t textStringlen = 0;
    std::int16_t textWideLen = 0;
    std::int16_t textStyle = 0;
    std::int16_t textJustify = 0;
    std::int16_t textKern = 0;
    std::int16_t textLeading = 0;
    std::int8_t* textManKerning = nullptr;
    std::int16_t textManKerningCount = 0;
    zrkTitleStyleRun* textStyles = nullptr;
    std::int16_t textStylesCount = 0;

private:
    void readText(ZRKTitleStream& data);
    void readKerning(ZRKTitleStream& data);
};

class ZRKTitleGroup : public ZRKTitleObject {
public:
    ~ZRKTitleGroup() override;
    void Dump(FILE* file) override;
    bool IsGroup() const override { return true; }

    // Appends the object and takes ownership of it.
    void AddSubtitle(ZRKTitleObject* object);
    // Writes the tree below this group to "title.txt" in the "KQLog" folder
    // of the user's home folder. False, with nothing written, when there is
    // no home folder or the file cannot be written.
    bool Dump();

    std::vector<ZRKTitleObject*> subtitles;
};

struct zrkTitleFontEntry {
    char name[256];
    std::int32_t fontId;
};

class ZRKTitlePage : public ZRKTitleGroup {
public:
    using ZRKTitleGroup::Dump;
    ~ZRKTitlePage() override;
    bool InitializeParam(std::int16_t tag, std::int16_t length, ZRKTitleStream& data) override;
    void Dump(FILE* file) override;

    std::uint8_t useBkgColor = 0;
    zrkTitlePaint bkg{};
    std::int32_t fontMapCount = 0;
    zrkTitleFontEntry* fontMap = nullptr;
};

// The root group of a title (its page), or null for a bad header or a title
// without a parentless page or group. The caller owns the whole tree. Counts
// and sizes in the data that are negative or exceed what remains make the
// whole title null; nothing is leaked.
ZRKTitleGroup* ZRKParseTitle(ZRKTitleStream& stream, zrkTitleHeader_t& header);

// Mac OS Roman (in its form before the euro sign) to code page 1252, for the
// bytes from 0x80 up.
std::uint8_t zrkMacRomanToWindows1252(std::uint8_t byte);
