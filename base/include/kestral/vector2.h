// Two-dimensional vectors that image positions, sizes and offsets travel in
// between modules: double, float and 32-bit integer components. Conversions
// to the integer vector truncate toward zero.
#pragma once

#include <platform/wintypes.h>

#include <memory>

// Declared ahead because the classes name one another in their assignment and arithmetic
// operators.
class qbILVector2d;
class qbILVector2f;
class qbILVector2l;

// The virtual destructor gives each object a hidden table pointer besides its components, so an
// array of these is not a packed list of coordinate pairs and must not be copied or reinterpreted
// as one.
class qbILVector2d {
public:
    qbILVector2d();
    qbILVector2d(double x, double y);
    qbILVector2d(const qbILVector2d& other);
    virtual ~qbILVector2d();
    // Not virtual: the static type of the caller decides, and a class derived from this one would
    // be cloned as a plain qbILVector2d.
    std::unique_ptr<qbILVector2d> Clone() const;

    void Copy(const qbILVector2d& other);
    qbILVector2d& operator=(const qbILVector2d& other);
    qbILVector2d& operator=(double both);
    // Conversion between the vector types exists only as assignment. No constructor takes another
    // vector type, so create the target first and then assign to it.
    qbILVector2d& operator=(const qbILVector2l& other);
    qbILVector2d& operator=(const qbILVector2f& other);

    qbILVector2d& operator+=(const qbILVector2d& other);
    qbILVector2d& operator-=(const qbILVector2d& other);
    // Mixed arithmetic accepts the integer vector but not the float one; assign a qbILVector2f to
    // a qbILVector2d before adding it.
    qbILVector2d& operator+=(const qbILVector2l& other);
    qbILVector2d& operator-=(const qbILVector2l& other);
    qbILVector2d operator+(const qbILVector2d& other) const;
    qbILVector2d operator-(const qbILVector2d& other) const;
    qbILVector2d operator+(const qbILVector2l& other) const;
    qbILVector2d operator-(const qbILVector2l& other) const;
    qbILVector2d operator*(double scale) const;
    double operator*(const qbILVector2d& other) const; // dot product

    // 0 is x, any other index y.
    double& operator[](int index);
    const double& operator[](int index) const;

    // Order matters: swapping the operands flips the sign. (3,1) with (2,4) gives 3·4 − 2·1 = 10,
    // and parallel vectors give 0.
    double CrossProduct(const qbILVector2d& other) const; // x·y' − x'·y

    double x;
    double y;

private:
    void Init();
    void Trash();
    const char* GetIlClassName() const;
    static const char mClassName[];
};

class qbILVector2f {
public:
    qbILVector2f();
    qbILVector2f(float x, float y);
    qbILVector2f(const qbILVector2f& other);
    virtual ~qbILVector2f();
    std::unique_ptr<qbILVector2f> Clone() const;

    void Copy(const qbILVector2f& other);
    qbILVector2f& operator=(const qbILVector2f& other);
    qbILVector2f& operator=(float both);
    // A float holds 24 significant bits, so integer components beyond 16,777,216 in magnitude may
    // be rounded.
    qbILVector2f& operator=(const qbILVector2l& other);
    qbILVector2f& operator=(const qbILVector2d& other);

    qbILVector2f& operator+=(const qbILVector2f& other);
    qbILVector2f& operator-=(const qbILVector2f& other);
    qbILVector2f& operator+=(const qbILVector2l& other);
    qbILVector2f& operator-=(const qbILVector2l& other);
    qbILVector2f operator+(const qbILVector2f& other) const;
    qbILVector2f operator-(const qbILVector2f& other) const;
    qbILVector2f operator+(const qbILVector2l& other) const;
    qbILVector2f operator-(const qbILVector2l& other) const;
    // The scale must stand on the right; the free operator at the end of the header serves the
    // integer vector only.
    qbILVector2f operator*(float scale) const;
    float operator*(const qbILVector2f& other) const; // dot product

    // 0 is x, any other index y.
    float& operator[](int index);
    const float& operator[](int index) const;

    float x;
    float y;

private:
    void Init();
    void Trash();
    const char* GetIlClassName() const;
    static const char mClassName[];
};

class qbILVector2l {
public:
    qbILVector2l();
    qbILVector2l(LONG x, LONG y);
    qbILVector2l(const qbILVector2l& other);
    virtual ~qbILVector2l();
    std::unique_ptr<qbILVector2l> Clone() const;

    void Copy(const qbILVector2l& other);
    qbILVector2l& operator=(const qbILVector2l& other);
    // Integers also pass through float here, so assigning 16777217 delivers 16777216.
    qbILVector2l& operator=(const float& both);         // truncated
    qbILVector2l& operator=(const qbILVector2f& other); // truncated
    // Toward zero is not floor: -2.9 becomes -2, so negative positions shift toward the origin.
    qbILVector2l& operator=(const qbILVector2d& other); // truncated

    qbILVector2l& operator+=(const qbILVector2l& other);
    qbILVector2l& operator-=(const qbILVector2l& other);
    // Each float component is truncated before it is added.
    qbILVector2l& operator+=(const qbILVector2f& other);
    qbILVector2l& operator-=(const qbILVector2f& other);
    qbILVector2l operator+(const qbILVector2l& other) const;
    qbILVector2l operator-(const qbILVector2l& other) const;
    // Returns a float vector and keeps the fraction, unlike the in-place form. With -3 and 1.7, +=
    // adds 1 and gives -2, while assigning this sum of -1.3 back gives -1.
    qbILVector2f operator+(const qbILVector2f& other) const;
    qbILVector2f operator-(const qbILVector2f& other) const;
    // (3,5) scaled by 0.5 is (1.5,2.5); the fraction is lost only when the result is assigned to
    // an integer vector.
    qbILVector2f operator*(float scale) const;
    float operator*(const qbILVector2l& other) const; // dot product, the integer sum as a float
    // There is no matching operator!=, so write inequality as !(a == b).
    BOOL operator==(const qbILVector2l& other) const;
    // The lowest 32-bit value has no positive counterpart, so components must stay above it.
    qbILVector2l operator-() const;

    // 0 is x, any other index y.
    LONG& operator[](int index);
    const LONG& operator[](int index) const;

    LONG x;
    LONG y;

private:
    void Init();
    void Trash();
    const char* GetIlClassName() const;
    static const char mClassName[];
};

qbILVector2f operator*(float scale, const qbILVector2l& v);
