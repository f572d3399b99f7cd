#pragma once

// The shapes a paint or matte effect stores: a shape list owns its shapes, a
// shape owns its brush and its outline (two vertex lists), and a vertex list
// owns its vertices. Objects are made by the static New functions and
// destroyed with Dispose; they are handled through pointers, never copied.

#include "zrk/mem_stream.h"

#include <cstdint>
#include <ostream>
#include <vector>

class ZRKShape2DObj;
class ZRKShape2DObjList;
class ZRKVertex2DObj;
class ZRKVertex2DObjList;

struct zrkFPoint {
    double h;
    double v;
    double w;
};

class ZRKObject {
public:
    ZRKObject() = default;
    ZRKObject(const ZRKObject&) = delete;
    ZRKObject& operator=(const ZRKObject&) = delete;
    virtual ~ZRKObject();
    // Destroys the object; the caller's pointer is no longer valid afterwards.
    virtual void Dispose();
    virtual void dump(int indent, std::ostream& os) = 0;
};

class ZRKObjectList : public ZRKObject {
public:
    virtual unsigned long GetNumItems() const = 0;
    virtual void DisposeItems() = 0;
};

class ZRKVertex2DObj : public ZRKObject {
public:
    static ZRKVertex2DObj* New(ZRKVertex2DObjList* list);
    ~ZRKVertex2DObj() override;
    void dump(int indent, std::ostream& os) override;
    virtual void IZRKVertex2DObj(ZRKVertex2DObjList* owner);
    virtual void Clear();
    virtual zrkFPoint GetXFormedPoint();
    virtual zrkFPoint GetXFormedSrcCtlPoint();
    virtual zrkFPoint GetXFormedDestCtlPoint();
    virtual void GetXFormedData(zrkFPoint* point, double* srcH, double* srcV, double* destH, double* destV);
    virtual void Load(ZRKMemStream* stream);

    ZRKVertex2DObjList* owner = nullptr;
    std::int32_t iVersion = 0;
    std::int32_t iUniqueID = 0;
    std::uint8_t iVisible = 1;
    std::uint8_t iLinear = 1;
    std::int32_t iLinkage = 0;
    zrkFPoint p{0.0, 0.0, 0.0};
    double src_h = 0.0;
    double src_v = 0.0;
    double dest_h = 0.0;
    double dest_v = 0.0;

protected:
    ZRKVertex2DObj() = default;
};

class ZRKVertex2DObjList : public ZRKObjectList {
public:
    static ZRKVertex2DObjList* New(ZRKShape2DObj* shape);
    ~ZRKVertex2DObjList() override;
    void dump(int indent, std::ostream& os) override;
    unsigned long GetNumItems() const override;
    void DisposeItems() override;
    virtual void IZRKVertex2DObjList(ZRKShape2DObj* owner);
    virtual void Clear();
    virtual void RemoveVertex(ZRKVertex2DObj* vertex);
    virtual std::int16_t NumVertices();
    virtual ZRKVertex2DObj* GetNth(std::int16_t n);
    virtual ZRKVertex2DObj* FindVertexByID(std::int32_t id);
    virtual ZRKVertex2DObj* AddNewVertex();
    virtual void Load(ZRKMemStream* stream);

    void Add(ZRKVertex2DObj* vertex);

    std::int32_t iVersion = 0;
    ZRKShape2DObj* owner = nullptr;
    double xScale = 1.0;
    double yScale = 1.0;
    double xOffset = 0.0;
    double yOffset = 0.0;

protected:
    ZRKVertex2DObjList() = default;

private:
    std::vector<ZRKVertex2DObj*> m_vertices;
};

class ZRKShape2DObj : public ZRKObject {
public:
    static ZRKShape2DObj* New(ZRKShape2DObjList* owner);
    ~ZRKShape2DObj() override;
    void dump(int indent, std::ostream& os) override;
    virtual void IZRKShape2DObj(ZRKShape2DObjList* owner);
    virtual ZRKVertex2DObjList* AddNewBrush();
    virtual bool IsBrush();
    virtual bool IsMatte();
    virtual void Clear();
    virtual void ClearBrush();
    virtual void ClearVertices();
    virtual bool IsVisible();
    virtual bool IsLocked();
    virtual bool IsGrouped();
    virtual bool IsValidPoly();
    virtual ZRKVertex2DObjList* AddNewVertexList();
    virtual void Load(ZRKMemStream* stream);
    virtual bool IsMarker();

    ZRKShape2DObjList* owner = nullptr;
    std::int32_t iVersion = 0;
    std::int32_t iUniqueID = 0;
    std::int32_t iGroupID = 0;
    std::int32_t iType = 0;
    std::uint8_t iLocked = 0;
    std::uint8_t iReverse = 0;
    std::uint8_t iRotoscope = 0;
    std::uint8_t iVisible = 1;
    std::uint8_t iClosed = 1;
    std::int32_t iCurvature = 4;
    double iOpacity = 100.0;
    double iSoftness_H = 0.0;
    double iSoftness_V = 0.0;
    std::uint8_t iSoftnessFixedAspect = 1;
    std::uint8_t iAntialias = 0;
    std::int32_t iSoftnessBias = 50;
    std::int32_t iSFX = 0;
    double iSFX_H = 20.0;
    double iSFX_V = 20.0;
    double iSFX_Pos_H = 0.0;
    double iSFX_Pos_V = 0.0;
    double iSFX_Angle = 135.0;
    double iSFX_Amount = 32.0;
    std::uint8_t iCC_Luma_Adjust_Enabled = 0;
    std::uint8_t iCC_Luma_Invert = 0;
    std::int32_t iCC_Luma_Brightness = 0;
    std::int32_t iCC_Luma_Contrast = 0;
    std::uint8_t iCC_Luma_Range_Enabled = 0;
    std::int32_t iCC_Luma_Range = 0;
    std::int32_t iCC_Luma_WPoint = 235;
    std::int32_t iCC_Luma_BPoint = 16;
    std::int32_t iCC_Luma_GPoint = 0;
    std::uint8_t iCC_Luma_Clip_Enabled = 0;
    std::int32_t iCC_Luma_WClip = 235;
    std::int32_t iCC_Luma_BClip = 16;
    std::uint8_t iCC_Chroma_Adjust_Enabled = 0;
    std::uint8_t iCC_Chroma_Invert = 0;
    std::int32_t iCC_Chroma_H = 0;
    std::int32_t iCC_Chroma_S = 0;
    std::uint8_t iCC_Color_Style_Enabled = 0;
    std::int32_t iCC_Style_Posterize = 0;
    std::int32_t iCC_Style_Solarize = 0;
    std::uint8_t iCC_Color_Gain_Enabled = 0;
    std::int32_t iCC_Gain_R = 100;
    std::int32_t iCC_Gain_G = 100;
    std::int32_t iCC_Gain_B = 100;
    std::uint8_t iCC_Color_Match_Enabled = 0;
    std::uint8_t iCC_Color_Match_Natural = 1;
    std::int32_t iCC_Match_In_R = 16;
    std::int32_t iCC_Match_In_G = 16;
    std::int32_t iCC_Match_In_B = 16;
    std::int32_t iCC_Match_Out_R = 16;
    std::int32_t iCC_Match_Out_G = 16;
    std::int32_t iCC_Match_Out_B = 16;
    std::int32_t iFGColor_H = 255;
    std::int32_t iFGColor_S = 255;
    std::int32_t iFGColor_L = 255;
    std::uint8_t iTargetColorEnabled = 0;
    std::int32_t iTargetColor_H = 255;
    std::int32_t iTargetColor_S = 255;
    std::int32_t iTargetColor_L = 127;
    std::int32_t iTargetColor_Gain = 32;
    std::int32_t iTargetColor_Soft = 32;
    // Kept with the record's defaults; the stored form does not carry them.
    std::int32_t iReserved1 = 0;
    std::int32_t iReserved2 = 0;
    std::int32_t iReserved3 = 4;
    double iPercentPath = 1.0;
    double iBrushSize = 1.0;
    double iBrushSoft = 0.0;
    double iReserved4 = 0.0;
    ZRKVertex2DObjList* brush = nullptr;
    ZRKVertex2DObjList* vertices = nullptr;

protected:
    ZRKShape2DObj() = default;
};

class ZRKShape2DObjList : public ZRKObjectList {
public:
    static ZRKShape2DObjList* New();
    ~ZRKShape2DObjList() override;
    void dump(int indent, std::ostream& os) override;
    unsigned long GetNumItems() const override;
    void DisposeItems() override;
    virtual void IZRKShape2DObjList();
    virtual bool IsMatte();
    virtual void Clear();
    virtual void RemoveShape(ZRKShape2DObj* shape);
    virtual std::int16_t NumShapes();
    virtual std::int16_t NumVisibleShapes();
    virtual ZRKShape2DObj* GetNth(std::int16_t n);
    virtual ZRKShape2DObj* FindShapeByID(std::int32_t id);
    virtual ZRKShape2DObj* AddNewShape();
    virtual void Load(ZRKMemStream* stream);

    void Add(ZRKShape2DObj* shape);

    std::int32_t iVersion = 0;
    std::uint8_t matte = 0;

protected:
    ZRKShape2DObjList() = default;

private:
    std::vector<ZRKShape2DObj*> m_shapes;
};

// Reads a bare shape list whose byte order the caller knows (swapBytes: the
// data is big-endian). Null when the data is malformed: a record running past
// the end, or a count that is negative, above 32767 or above the bytes left.
// An allocation failure disposes of the partial list and passes on.
ZRKShape2DObjList* ZRKParseShapeListOKFM(const unsigned char* data, unsigned long length, bool swapBytes);

// Reads a shape list behind its self-describing header ("II" or "MM", major
// version 1, a nonzero byte count that bounds the list). Null when the header
// is refused or the list is malformed.
ZRKShape2DObjList* ZRKParseShapeListNFKM(const unsigned char* data, unsigned long length);
