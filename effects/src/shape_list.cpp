/*
 * Loads stored lists of shapes into a tree of objects and dumps them as text. A parser wraps the
 * bytes in a ZRKMemStream and settles its byte order, then loadList has the shape list load its
 * shapes, each of which loads its fields and then two vertex lists, the brush and the outline.
 * Objects join their owner's list as they are created and are disposed of with it, while their
 * owner pointers only point back. Bad data raises ZRKPayloadError deep in the tree, which the
 * parsers turn into a null result.
 */
#include "zrk/shape_list.h"

#include "zrk/zrk_base.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// One field of the stored shape record: its name (also its dump label), the
// version the shape must be above for the field to be stored (-1: always) and
// the member it lands in.
struct ShapeField {
    // Just one of the three member pointers is set in a row, and the one that is set tells Load
    // and dump which type to handle.
    const char* name;
    // Null when the dump should use name itself.
    const char* label;
    // With after 1 the field is present from version 2 on.
    int after;
    std::int32_t ZRKShape2DObj::*asLong;
    std::uint8_t ZRKShape2DObj::*asByte;
    double ZRKShape2DObj::*asDouble;
};

constexpr ShapeField longField(const char* name, int after, std::int32_t ZRKShape2DObj::*member)
{
    return {name, nullptr, after, member, nullptr, nullptr};
}
constexpr ShapeField byteField(const char* name, int after, std::uint8_t ZRKShape2DObj::*member)
{
    return {name, nullptr, after, nullptr, member, nullptr};
}
constexpr ShapeField doubleField(const char* name, int after, double ZRKShape2DObj::*member)
{
    return {name, nullptr, after, nullptr, nullptr, member};
}

// Making the name and the member pointer from one token keeps the label and the destination from
// drifting apart.
#define ZRK_LONG(name, after) longField(#name, after, &ZRKShape2DObj::name)
#define ZRK_BYTE(name, after) byteField(#name, after, &ZRKShape2DObj::name)
#define ZRK_DOUBLE(name, after) doubleField(#name, after, &ZRKShape2DObj::name)

// The shape record in stored order.
const ShapeField kShapeFields[] = {
    {"Version", "iVersion", -1, &ZRKShape2DObj::iVersion, nullptr, nullptr},
    ZRK_LONG(iUniqueID, -1),
    ZRK_LONG(iGroupID, 1),
    ZRK_LONG(iType, 2),
    ZRK_BYTE(iLocked, 1),
    ZRK_BYTE(iReverse, 4),
    ZRK_BYTE(iRotoscope, 4),
    ZRK_BYTE(iVisible, -1),
    ZRK_BYTE(iClosed, -1),
    ZRK_LONG(iCurvature, -1),
    ZRK_DOUBLE(iOpacity, -1),
    ZRK_DOUBLE(iSoftness_H, -1),
    ZRK_DOUBLE(iSoftness_V, -1),
    ZRK_BYTE(iSoftnessFixedAspect, 0),
    ZRK_BYTE(iAntialias, -1),
    ZRK_LONG(iSoftnessBias, 1),
    ZRK_LONG(iSFX, -1),
    ZRK_DOUBLE(iSFX_H, -1),
    ZRK_DOUBLE(iSFX_V, -1),
    ZRK_DOUBLE(iSFX_Pos_H, -1),
    ZRK_DOUBLE(iSFX_Pos_V, -1),
    ZRK_DOUBLE(iSFX_Angle, -1),
    ZRK_DOUBLE(iSFX_Amount, -1),
    ZRK_BYTE(iCC_Luma_Adjust_Enabled, 3),
    ZRK_BYTE(iCC_Luma_Invert, 3),
    ZRK_LONG(iCC_Luma_Brightness, 3),
    ZRK_LONG(iCC_Luma_Contrast, 3),
    ZRK_BYTE(iCC_Luma_Range_Enabled, 3),
    ZRK_LONG(iCC_Luma_Range, 3),
    ZRK_LONG(iCC_Luma_WPoint, 3),
    ZRK_LONG(iCC_Luma_BPoint, 3),
    ZRK_LONG(iCC_Luma_GPoint, 3),
    ZRK_BYTE(iCC_Luma_Clip_Enabled, 3),
    ZRK_LONG(iCC_Luma_WClip, 3),
    ZRK_LONG(iCC_Luma_BClip, 3),
    ZRK_BYTE(iCC_Chroma_Adjust_Enabled, 3),
    ZRK_BYTE(iCC_Chroma_Invert, 3),
    ZRK_LONG(iCC_Chroma_H, 3),
    ZRK_LONG(iCC_Chroma_S, 3),
    ZRK_BYTE(iCC_Color_Style_Enabled, 3),
    ZRK_LONG(iCC_Style_Posterize, 3),
    ZRK_LONG(iCC_Style_Solarize, 3),
    ZRK_BYTE(iCC_Color_Gain_Enabled, 3),
    ZRK_LONG(iCC_Gain_R, 3),
    ZRK_LONG(iCC_Gain_G, 3),
    ZRK_LONG(iCC_Gain_B, 3),
    ZRK_BYTE(iCC_Color_Match_Enabled, 3),
    ZRK_BYTE(iCC_Color_Match_Natural, 3),
    ZRK_LONG(iCC_Match_In_R, 3),
    ZRK_LONG(iCC_Match_In_G, 3),
    ZRK_LONG(iCC_Match_In_B, 3),
    ZRK_LONG(iCC_Match_Out_R, 3),
    ZRK_LONG(iCC_Match_Out_G, 3),
    ZRK_LONG(iCC_Match_Out_B, 3),
    ZRK_LONG(iFGColor_H, -1),
    ZRK_LONG(iFGColor_S, -1),
    ZRK_LONG(iFGColor_L, -1),
    ZRK_BYTE(iTargetColorEnabled, -1),
    ZRK_LONG(iTargetColor_H, -1),
    ZRK_LONG(iTargetColor_S, -1),
    ZRK_LONG(iTargetColor_L, -1),
    ZRK_LONG(iTargetColor_Gain, -1),
    ZRK_LONG(iTargetColor_Soft, -1),
    ZRK_DOUBLE(iPercentPath, -1),
    ZRK_DOUBLE(iBrushSize, -1),
    ZRK_DOUBLE(iBrushSoft, 0),
};

#undef ZRK_LONG
#undef ZRK_BYTE
#undef ZRK_DOUBLE

// Lists are walked with a 16-bit counter; a count that it cannot walk, or
// that promises more records than there are bytes, is refused.
std::int16_t checkedCount(ZRKMemStream& stream, const char* name)
{
    // The last test compares records with bytes, so it is only a coarse limit that stops absurd
    // counts early. A vertex takes 62 bytes: 100 vertices with 500 bytes left pass here, and the
    // ninth vertex then fails in its own read.
    const std::int32_t count = stream.ReadLong(name);
    if (count < 0 || count > std::numeric_limits<std::int16_t>::max() ||
        static_cast<std::uint32_t>(count) > stream.bytesLeft())
        throw ZRKPayloadError(std::string(name) + " is out of range");
    return static_cast<std::int16_t>(count);
}

void line(std::ostream& os, int indent, const char* label)
{
    zrkDumpIndent(indent, os);
    os << label << ": ";
}

// The owner list's transform; the identity for a vertex in no list.
struct Transform {
    double sx = 1.0, sy = 1.0, ox = 0.0, oy = 0.0;
};

Transform transformOf(const ZRKVertex2DObjList* list)
{
    return list ? Transform{list->xScale, list->yScale, list->xOffset, list->yOffset} : Transform{};
}

// Gives null for a negative index or one at or past the end, so callers can probe without checking
// the count.
template <typename T> T* nth(const std::vector<T*>& items, std::int16_t n)
{
    return n >= 0 && static_cast<std::size_t>(n) < items.size() ? items[static_cast<std::size_t>(n)] : nullptr;
}

// Takes the pointer out without disposing of the object; an item that is not in the list is
// ignored.
template <typename T> void unlink(std::vector<T*>& items, T* item)
{
    const auto found = std::find(items.begin(), items.end(), item);
    if (found != items.end())
        items.erase(found);
}

} // namespace

ZRKObject::~ZRKObject() = default;

// The object must have been created with new, and its pointer is dead after this call.
void ZRKObject::Dispose()
{
    delete this;
}

// Vertices.

ZRKVertex2DObj* ZRKVertex2DObj::New(ZRKVertex2DObjList* list)
{
    // The guard frees the vertex if joining the list throws. After release, a vertex with a list
    // belongs to that list and the caller only borrows it; one made with a null list belongs to
    // the caller.
    std::unique_ptr<ZRKVertex2DObj> vertex(new ZRKVertex2DObj);
    vertex->IZRKVertex2DObj(list);
    return vertex.release();
}

ZRKVertex2DObj::~ZRKVertex2DObj() = default;

void ZRKVertex2DObj::IZRKVertex2DObj(ZRKVertex2DObjList* list)
{
    owner = list;
    if (list)
        list->Add(this);
}

void ZRKVertex2DObj::Clear()
{
}

// Scales first, then shifts: with p.h 3, sx 2 and ox 10 the result is 16.
zrkFPoint ZRKVertex2DObj::GetXFormedPoint()
{
    const Transform t = transformOf(owner);
    return {t.sx * p.h + t.ox, t.sy * p.v + t.oy, 1.0};
}

// Control points are stored as offsets from p, so p is added before the transform and the result
// is a position. With src_h 1 and the same numbers as for the point, (1 + 3) * 2 + 10 gives 18.
zrkFPoint ZRKVertex2DObj::GetXFormedSrcCtlPoint()
{
    const Transform t = transformOf(owner);
    return {(src_h + p.h) * t.sx + t.ox, (src_v + p.v) * t.sy + t.oy, 1.0};
}

zrkFPoint ZRKVertex2DObj::GetXFormedDestCtlPoint()
{
    const Transform t = transformOf(owner);
    return {(dest_h + p.h) * t.sx + t.ox, (dest_v + p.v) * t.sy + t.oy, 1.0};
}

// Unlike the three getters above, this returns the control points as offsets from the transformed
// point, not as positions.
void ZRKVertex2DObj::GetXFormedData(zrkFPoint* point, double* srcH, double* srcV, double* destH, double* destV)
{
    const Transform t = transformOf(owner);
    *point = p;
    *srcH = src_h;
    *srcV = src_v;
    *destH = dest_h;
    *destV = dest_v;
    // Skipped when both scales are 1, so the stored values come back without rounding from the
    // detour through positions. With p.h 3, src_h 1 and sx 2, srcH goes 1, 4, 8 and, less the
    // scaled point 6, ends as 2.
    if (t.sx != 1.0 || t.sy != 1.0) {
        // The control points stay offsets from the point, scaled with it.
        *srcH += point->h;
        *destH += point->h;
        *srcV += point->v;
        *destV += point->v;
        point->h *= t.sx;
        *srcH *= t.sx;
        *destH *= t.sx;
        point->v *= t.sy;
        *srcV *= t.sy;
        *destV *= t.sy;
        *srcH -= point->h;
        *destH -= point->h;
        *srcV -= point->v;
        *destV -= point->v;
    }
    // Only the point moves, since a shift does not change an offset from it.
    if (t.ox != 0.0 || t.oy != 0.0) {
        point->h += t.ox;
        point->v += t.oy;
    }
}

// The record has a fixed layout, so the order of the reads is the format. The version is kept but
// does not change what is read, unlike in a shape. If a read throws, the fields after it keep
// their former values.
void ZRKVertex2DObj::Load(ZRKMemStream* stream)
{
    iVersion = stream->ReadLong("Version");
    iUniqueID = stream->ReadLong("iUniqueID");
    iVisible = stream->ReadUByte("iVisible");
    iLinear = stream->ReadUByte("iLinear");
    iLinkage = stream->ReadLong("iLinkage");
    p.h = stream->ReadDouble("p.h");
    p.v = stream->ReadDouble("p.v");
    src_h = stream->ReadDouble("src_h");
    src_v = stream->ReadDouble("src_v");
    dest_h = stream->ReadDouble("dest_h");
    dest_v = stream->ReadDouble("dest_v");
    // The third coordinate is not part of the record.
    p.w = 1.0;
}

void ZRKVertex2DObj::dump(int indent, std::ostream& os)
{
    const std::pair<const char*, std::int32_t> longs[] = {{"iVersion", iVersion}, {"iUniqueID", iUniqueID}};
    for (const auto& [label, value] : longs) {
        line(os, indent, label);
        zrkDumpInt32(value, indent, os, true);
    }
    line(os, indent, "iVisible");
    zrkDumpUInt8(iVisible, indent, os, true);
    line(os, indent, "iLinear");
    zrkDumpUInt8(iLinear, indent, os, true);
    line(os, indent, "iLinkage");
    zrkDumpInt32(iLinkage, indent, os, true);
    const std::pair<const char*, double> doubles[] = {{"p.h", p.h},      {"p.v", p.v},     {"p.w", p.w},
                                                      {"src_h", src_h},  {"src_v", src_v}, {"dest_h", dest_h},
                                                      {"dest_v", dest_v}};
    for (const auto& [label, value] : doubles) {
        line(os, indent, label);
        zrkDumpDouble(value, indent, os, true);
    }
}

// Vertex lists.

ZRKVertex2DObjList* ZRKVertex2DObjList::New(ZRKShape2DObj* shape)
{
    std::unique_ptr<ZRKVertex2DObjList> list(new ZRKVertex2DObjList);
    list->IZRKVertex2DObjList(shape);
    return list.release();
}

// Disposes of the vertices still in the list; those taken out by RemoveVertex are left alone.
ZRKVertex2DObjList::~ZRKVertex2DObjList()
{
    Clear();
}

void ZRKVertex2DObjList::IZRKVertex2DObjList(ZRKShape2DObj* shape)
{
    owner = shape;
}

// The list now owns the vertex. Its owner pointer is not set here but in IZRKVertex2DObj, which
// calls this.
void ZRKVertex2DObjList::Add(ZRKVertex2DObj* vertex)
{
    m_vertices.push_back(vertex);
}

unsigned long ZRKVertex2DObjList::GetNumItems() const
{
    return m_vertices.size();
}

// The list is emptied before the first vertex goes, so m_vertices holds no dead pointers while
// they are being disposed of.
void ZRKVertex2DObjList::DisposeItems()
{
    std::vector<ZRKVertex2DObj*> items;
    items.swap(m_vertices);
    for (ZRKVertex2DObj* vertex : items)
        vertex->Dispose();
}

void ZRKVertex2DObjList::Clear()
{
    for (ZRKVertex2DObj* vertex : m_vertices)
        vertex->Clear();
    DisposeItems();
}

// Hands the vertex over to the caller, who must dispose of it; its owner pointer still names this
// list.
void ZRKVertex2DObjList::RemoveVertex(ZRKVertex2DObj* vertex)
{
    unlink(m_vertices, vertex);
}

std::int16_t ZRKVertex2DObjList::NumVertices()
{
    // The count is narrowed to 16 bits. checkedCount limits one load to 32767 vertices, which just
    // fits.
    return static_cast<std::int16_t>(m_vertices.size());
}

ZRKVertex2DObj* ZRKVertex2DObjList::GetNth(std::int16_t n)
{
    return nth(m_vertices, n);
}

// If an identifier occurs twice, the earlier vertex is returned.
ZRKVertex2DObj* ZRKVertex2DObjList::FindVertexByID(std::int32_t id)
{
    for (ZRKVertex2DObj* vertex : m_vertices)
        if (vertex->iUniqueID == id)
            return vertex;
    return nullptr;
}

ZRKVertex2DObj* ZRKVertex2DObjList::AddNewVertex()
{
    return ZRKVertex2DObj::New(this);
}

// Adds to the vertices already present and does not clear them, which is why a shape loads into a
// new list.
void ZRKVertex2DObjList::Load(ZRKMemStream* stream)
{
    iVersion = stream->ReadLong("Version");
    const std::int16_t count = checkedCount(*stream, "numVertices");
    // The vertex is in the list before its fields are read, so if the read throws, the list still
    // owns it and frees it.
    for (std::int16_t i = 0; i < count; ++i)
        AddNewVertex()->Load(stream);
}

void ZRKVertex2DObjList::dump(int indent, std::ostream& os)
{
    line(os, indent, "iVersion");
    zrkDumpInt32(iVersion, indent, os, true);
    zrkDumpIndent(indent, os);
    os << "Vertices: [" << m_vertices.size() << "]:" << std::endl;
    for (std::size_t i = 0; i < m_vertices.size(); ++i) {
        zrkDumpIndent(indent + 1, os);
        os << "Vertex [" << i << "]:" << std::endl;
        m_vertices[i]->dump(indent + 5, os);
    }
}

// Shapes.

ZRKShape2DObj* ZRKShape2DObj::New(ZRKShape2DObjList* owner)
{
    // Ownership works as for a new vertex: a given list owns the shape, otherwise the caller does.
    std::unique_ptr<ZRKShape2DObj> shape(new ZRKShape2DObj);
    shape->IZRKShape2DObj(owner);
    return shape.release();
}

ZRKShape2DObj::~ZRKShape2DObj()
{
    Clear();
}

// Both vertex lists are made before the shape joins its owner, so a shape found in a list through
// this path has them.
void ZRKShape2DObj::IZRKShape2DObj(ZRKShape2DObjList* list)
{
    owner = list;
    brush = AddNewBrush();
    vertices = AddNewVertexList();
    if (list)
        list->Add(this);
}

ZRKVertex2DObjList* ZRKShape2DObj::AddNewBrush()
{
    return ZRKVertex2DObjList::New(this);
}

ZRKVertex2DObjList* ZRKShape2DObj::AddNewVertexList()
{
    return ZRKVertex2DObjList::New(this);
}

// The brush list exists even for a shape without a brush, so its vertices are counted as well.
bool ZRKShape2DObj::IsBrush()
{
    return brush && brush->NumVertices() > 0;
}

// The setting belongs to the whole list; a shape outside any list is not a matte.
bool ZRKShape2DObj::IsMatte()
{
    return owner && owner->IsMatte();
}

// Leaves both list pointers null, not pointing to empty lists, so code that may run afterwards has
// to test them, as IsBrush, IsValidPoly and dump do.
void ZRKShape2DObj::Clear()
{
    ClearBrush();
    ClearVertices();
}

// The pointer is reset so that a second call does nothing. That happens in normal use: the shape
// list clears its shapes before disposing of them, and the destructor clears again.
void ZRKShape2DObj::ClearBrush()
{
    if (brush) {
        brush->Clear();
        brush->Dispose();
        brush = nullptr;
    }
}

void ZRKShape2DObj::ClearVertices()
{
    if (vertices) {
        vertices->Clear();
        vertices->Dispose();
        vertices = nullptr;
    }
}

bool ZRKShape2DObj::IsVisible()
{
    return iVisible != 0;
}

bool ZRKShape2DObj::IsLocked()
{
    return iLocked != 0;
}

bool ZRKShape2DObj::IsGrouped()
{
    return iGroupID != 0;
}

bool ZRKShape2DObj::IsMarker()
{
    return iType == 1;
}

// A closed outline needs three vertices to enclose an area, an open one two to make a line.
bool ZRKShape2DObj::IsValidPoly()
{
    return vertices && vertices->NumVertices() >= (iClosed ? 3 : 2);
}

// Fields newer than the stored version are not in the stream and keep the value they had. Version
// 2, for example, reads iGroupID and iLocked, which need more than 1, but skips iType, which needs
// more than 2, and iReverse, which needs more than 4.
void ZRKShape2DObj::Load(ZRKMemStream* stream)
{
    for (const ShapeField& field : kShapeFields) {
        // Each condition tests the version just read, the first field.
        if (field.after >= 0 && iVersion <= field.after)
            continue;
        if (field.asLong)
            this->*field.asLong = stream->ReadLong(field.name);
        else if (field.asByte)
            this->*field.asByte = stream->ReadUByte(field.name);
        else
            this->*field.asDouble = stream->ReadDouble(field.name);
    }
    // The stream holds the brush list before the outline. Each gets a new list in place of the old
    // one, as loading only adds vertices; loading a shape twice thus does not pile them up.
    ClearBrush();
    brush = AddNewBrush();
    brush->Load(stream);
    ClearVertices();
    vertices = AddNewVertexList();
    vertices->Load(stream);
}

void ZRKShape2DObj::dump(int indent, std::ostream& os)
{
    // Uses the table and version test of Load, so a loaded shape prints the fields its record held
    // and none that were skipped.
    for (const ShapeField& field : kShapeFields) {
        if (field.after >= 0 && iVersion <= field.after)
            continue;
        line(os, indent, field.label ? field.label : field.name);
        if (field.asLong)
            zrkDumpInt32(this->*field.asLong, indent, os, true);
        else if (field.asByte)
            zrkDumpUInt8(this->*field.asByte, indent, os, true);
        else
            zrkDumpDouble(this->*field.asDouble, indent, os, true);
    }
    zrkDumpIndent(indent, os);
    os << "iBrush:" << std::endl;
    // Null after Clear, when only the heading is printed.
    if (brush)
        brush->dump(indent + 5, os);
    zrkDumpIndent(indent, os);
    os << "iVertices:" << std::endl;
    if (vertices)
        vertices->dump(indent + 5, os);
}

// Shape lists.

ZRKShape2DObjList* ZRKShape2DObjList::New()
{
    std::unique_ptr<ZRKShape2DObjList> list(new ZRKShape2DObjList);
    list->IZRKShape2DObjList();
    return list.release();
}

ZRKShape2DObjList::~ZRKShape2DObjList()
{
    Clear();
}

void ZRKShape2DObjList::IZRKShape2DObjList()
{
}

bool ZRKShape2DObjList::IsMatte()
{
    return matte != 0;
}

// Takes ownership, but leaves it to IZRKShape2DObj to set the shape's owner.
void ZRKShape2DObjList::Add(ZRKShape2DObj* shape)
{
    m_shapes.push_back(shape);
}

unsigned long ZRKShape2DObjList::GetNumItems() const
{
    return m_shapes.size();
}

// Empties the list before disposing of the shapes, as the vertex list does; each shape then frees
// its own two lists.
void ZRKShape2DObjList::DisposeItems()
{
    std::vector<ZRKShape2DObj*> items;
    items.swap(m_shapes);
    for (ZRKShape2DObj* shape : items)
        shape->Dispose();
}

void ZRKShape2DObjList::Clear()
{
    for (ZRKShape2DObj* shape : m_shapes)
        shape->Clear();
    DisposeItems();
}

// The shape is not disposed of: it passes to the caller and keeps its owner pointer.
void ZRKShape2DObjList::RemoveShape(ZRKShape2DObj* shape)
{
    unlink(m_shapes, shape);
}

std::int16_t ZRKShape2DObjList::NumShapes()
{
    return static_cast<std::int16_t>(m_shapes.size());
}

std::int16_t ZRKShape2DObjList::NumVisibleShapes()
{
    return static_cast<std::int16_t>(
        std::count_if(m_shapes.begin(), m_shapes.end(), [](const ZRKShape2DObj* s) { return s->iVisible != 0; }));
}

ZRKShape2DObj* ZRKShape2DObjList::GetNth(std::int16_t n)
{
    return nth(m_shapes, n);
}

// The first match wins, and null means that no shape has the identifier.
ZRKShape2DObj* ZRKShape2DObjList::FindShapeByID(std::int32_t id)
{
    for (ZRKShape2DObj* shape : m_shapes)
        if (shape->iUniqueID == id)
            return shape;
    return nullptr;
}

ZRKShape2DObj* ZRKShape2DObjList::AddNewShape()
{
    return ZRKShape2DObj::New(this);
}

// The stream holds two longs, the count and then the shape records one after another. The first
// long is read only to step over it.
void ZRKShape2DObjList::Load(ZRKMemStream* stream)
{
    stream->ReadLong("Magic");
    iVersion = stream->ReadLong("Version");
    const std::int16_t count = checkedCount(*stream, "NumShapes");
    // Each shape joins the list before it loads, so a failure halfway leaves it to be freed with
    // the list.
    for (std::int16_t i = 0; i < count; ++i)
        AddNewShape()->Load(stream);
}

void ZRKShape2DObjList::dump(int indent, std::ostream& os)
{
    line(os, indent, "iVersion");
    zrkDumpInt32(iVersion, indent, os, true);
    zrkDumpIndent(indent, os);
    os << "Shapes: [" << m_shapes.size() << "]:" << std::endl;
    for (std::size_t i = 0; i < m_shapes.size(); ++i) {
        zrkDumpIndent(indent + 1, os);
        os << "Shape [" << i << "]:" << std::endl;
        m_shapes[i]->dump(indent + 5, os);
    }
}

// Parsers.

namespace {

ZRKShape2DObjList* loadList(ZRKMemStream& stream)
{
    // On any way out other than release, the deleter disposes of the list together with what has
    // been loaded so far.
    std::unique_ptr<ZRKShape2DObjList, void (*)(ZRKShape2DObjList*)> list(ZRKShape2DObjList::New(),
                                                                          [](ZRKShape2DObjList* l) { l->Dispose(); });
    try {
        // Only payload errors become null; other exceptions, such as a failed allocation, go on to
        // the caller.
        list->Load(&stream);
    } catch (const ZRKPayloadError&) {
        return nullptr;
    }
    return list.release();
}

// The stream counts in 32 bits, so where unsigned long is wider, a larger length would be cut off
// by the cast.
bool fitsStream(unsigned long length)
{
    return length <= std::numeric_limits<std::uint32_t>::max();
}

} // namespace

// For data that begins directly with the list and has no header: the caller must know the byte
// order. The caller owns the result, which is null for data that cannot be read; bytes after the
// last shape are ignored.
ZRKShape2DObjList* ZRKParseShapeListOKFM(const unsigned char* data, unsigned long length, bool swapBytes)
{
    if (!fitsStream(length))
        return nullptr;
    ZRKMemStream stream(data, static_cast<std::uint32_t>(length));
    if (swapBytes)
        stream.setSwapBytes();
    else
        stream.clearSwapBytes();
    return loadList(stream);
}

// For data with an 18-byte header: class identifier 4, length 4, byte order 2, major version 2,
// minor version 2 and list size 4, then the list. The byte order comes from the data, so there is
// no swap argument. The caller owns the result, or gets null.
ZRKShape2DObjList* ZRKParseShapeListNFKM(const unsigned char* data, unsigned long length)
{
    if (!fitsStream(length))
        return nullptr;
    try {
        ZRKMemStream stream(data, static_cast<std::uint32_t>(length));
        stream.clearSwapBytes();
        std::uint8_t raw[4];
        // This value and the next share one scratch buffer, as they are read only to move past
        // them.
        stream.ReadBytes("ClassID", raw, 4, false);
        stream.ReadBytes("Length of Data", raw, 4, false);
        std::uint16_t order = 0;
        // Read as it stands, because the order is unknown until this value has been compared; one
        // that matches neither constant is refused.
        stream.ReadBytes("Byte Order", &order, 2, false);
        if (order != kZRKByteOrderLittle && order != kZRKByteOrderBig)
            return nullptr;
        if (order == zrkNativeByteOrder())
            stream.clearSwapBytes();
        else
            stream.setSwapBytes();
        // The byte order must be set by now, since this is the first value that depends on it. The
        // minor version is read but does not affect the result.
        if (stream.ReadUShort("MajorVersion") != 1)
            return nullptr;
        stream.ReadUShort("MinorVersion");
        // The byte count bounds the list: nothing past it is read.
        const std::int32_t bytes = stream.ReadLong("ShapeListBytes");
        // A size of zero is refused as well, as even an empty list has its three longs. The sign
        // test must come before the cast, which would turn a negative size into a large positive
        // one.
        if (bytes <= 0 || static_cast<std::uint32_t>(bytes) > stream.bytesLeft())
            return nullptr;
        // A substream does not take over the swap setting, so it is carried across by hand;
        // otherwise the list would be read in the wrong order.
        const bool swap = stream.swapBytes();
        ZRKMemStream body = stream.ReadSubstream(static_cast<std::uint32_t>(bytes));
        if (swap)
            body.setSwapBytes();
        return loadList(body);
    } catch (const ZRKPayloadError&) {
        return nullptr;
    }
}
