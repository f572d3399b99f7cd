// An integer box of an image: an offset (first column and row) and a size.
// A box whose width or height is 0 or less is null and covers nothing.
#pragma once

#include <kestral/vector2.h>

class qbILBbox2l {
public:
    qbILBbox2l(); // all zero
    qbILBbox2l(LONG offsetX, LONG offsetY, LONG width, LONG height);
    qbILBbox2l(const qbILBbox2l& other);
    virtual ~qbILBbox2l();
    std::unique_ptr<qbILBbox2l> Clone() const;
    void Copy(const qbILBbox2l& other);
    qbILBbox2l& operator=(const qbILBbox2l& other);

    qbILVector2l GetSize() const { return m_size; }
    qbILVector2l GetOffset() const { return m_offset; }
    LONG GetSizeX() const { return m_size.x; }
    LONG GetSizeY() const { return m_size.y; }
    LONG GetOffsetX() const { return m_offset.x; }
    LONG GetOffsetY() const { return m_offset.y; }
    void SetSize(const qbILVector2l& size) { m_size = size; }
    void SetSize(LONG width, LONG height) { m_size = qbILVector2l(width, height); }
    void SetOffset(const qbILVector2l& offset) { m_offset = offset; }
    void SetOffset(LONG x, LONG y) { m_offset = qbILVector2l(x, y); }

    BOOL IsNull() const;
    // The same four numbers (a null box equals only its exact copy).
    BOOL operator==(const qbILBbox2l& other) const;

    // Moving the offset; the size is kept.
    qbILBbox2l& operator+=(const qbILVector2l& move);
    qbILBbox2l& operator-=(const qbILVector2l& move);
    qbILBbox2l operator+(const qbILVector2l& move) const;
    qbILBbox2l operator-(const qbILVector2l& move) const;

    // Intersection: the all-zero box when the boxes do not overlap.
    qbILBbox2l operator&(const qbILBbox2l& other) const;
    qbILBbox2l& operator&=(const qbILBbox2l& other);
    // Union: the smallest box holding both; a null operand is ignored.
    qbILBbox2l operator|(const qbILBbox2l& other) const;
    qbILBbox2l& operator|=(const qbILBbox2l& other);

private:
    void Init();
    void Trash();
    const char* GetIlClassName() const;
    static const char mClassName[];

    qbILVector2l m_size;
    qbILVector2l m_offset;
};

// Cuts the frame of `outer` around `inner` into four pieces: the columns left
// of inner on inner's rows (first), the full-width rows after inner (second),
// the columns right of inner (third) and the full-width rows before inner
// (fourth). Nothing is clipped; a null inner gives first = outer and three
// all-zero boxes.
void vemtSplitBoxes(const qbILBbox2l& inner, const qbILBbox2l& outer, qbILBbox2l& first, qbILBbox2l& second,
                    qbILBbox2l& third, qbILBbox2l& fourth);
