// F-curves: keyed functions of one parameter (normally time) behind the
// animatable variables. Every operation that can fail answers an int that is
// non-zero on success. Times equal within 1e-9 name the same key.
#pragma once

#include <platform/guid.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Interpolation of the segment that leaves a key on a standard curve.
enum FSKind : int {
    FSK_Default = 0, // the curve's own kind (only as a key's segment kind)
    FSK_Constant = 1,
    FSK_Linear = 2,
    FSK_Cubic = 3, // cubic Hermite whose slopes come from the tangent handles
};

// Key sides: the incoming (left) and outgoing (right) value of a key.
constexpr int RASK_SIDE_LEFT = 1;
constexpr int RASK_SIDE_RIGHT = 2;

// Extrapolation outside the keys: hold the end value, follow the end tangent,
// repeat the keyed span, or repeat it offset by the span's rise each cycle.
constexpr int RASK_EXTRAPOLATE_CONSTANT = 1;
constexpr int RASK_EXTRAPOLATE_LINEAR = 2;
constexpr int RASK_EXTRAPOLATE_CYCLE = 3;
constexpr int RASK_EXTRAPOLATE_CYCLE_OFFSET = 4;

struct RaskPoint2 {
    double x = 0.0;
    double y = 0.0;

    RaskPoint2() = default;
    RaskPoint2(double px, double py) : x(px), y(py) {}
    bool operator==(const RaskPoint2& other) const = default;
};

// An axis-aligned box; empty until it holds a point.
class RaskExtent2 {
public:
    RaskExtent2() = default;
    RaskExtent2(double minX, double minY, double maxX, double maxY);

    bool IsEmpty() const { return m_empty; }
    void SetEmpty() { m_empty = true; }
    void Extend(const RaskPoint2& point);
    void Extend(const RaskExtent2& other);
    bool Contains(const RaskPoint2& point) const;
    // Moves a point onto the nearest point of a non-empty box.
    RaskPoint2 Clamp(const RaskPoint2& point) const;

    double MinX() const { return m_min.x; }
    double MinY() const { return m_min.y; }
    double MaxX() const { return m_max.x; }
    double MaxY() const { return m_max.y; }

private:
    bool m_empty = true;
    RaskPoint2 m_min;
    RaskPoint2 m_max;
};

class RaskDoubleArray {
public:
    RaskDoubleArray() = default;

    int GetSize() const { return static_cast<int>(m_values.size()); }
    bool IsEmpty() const { return m_values.empty(); }
    double operator[](int index) const { return m_values[static_cast<std::size_t>(index)]; }
    double& operator[](int index) { return m_values[static_cast<std::size_t>(index)]; }
    const double* GetData() const { return m_values.data(); }
    void Add(double value) { m_values.push_back(value); }
    void RemoveAll() { m_values.clear(); }
    bool operator==(const RaskDoubleArray& other) const = default;

private:
    std::vector<double> m_values;
};

// Whole-curve information, laid out as the curve-description record that
// callers read through their curve interfaces. The caller sets the first word
// (a field mask of its own) and the kit never writes it. 48 bytes.
struct FCurveInfo {
    std::uint32_t callerWord;
    std::int32_t kind; // RaskBaseFCurve::Kind
    double valueWhenNoKeys;
    std::int32_t numKeys;
    std::uint8_t attributes; // RaskBaseFCurve::Attribute bits (below 0x20)
    std::uint8_t reserved[3];
    double firstKeyParameter;         // 0 without keys
    double lastKeyParameter;          // 0 without keys
    std::int32_t extrapolationMethod; // 1 to 4
    std::int32_t defaultSegmentKind;  // FSKind of a standard curve, 0 for the others
};
static_assert(sizeof(FCurveInfo) == 48 && offsetof(FCurveInfo, numKeys) == 16 &&
              offsetof(FCurveInfo, attributes) == 20 && offsetof(FCurveInfo, extrapolationMethod) == 40);

// One key, laid out as the key record that callers read through their curve
// interfaces. The caller sets the first word; the kit never writes it. 72 bytes.
struct KeyInfo {
    std::uint32_t callerWord;
    std::uint32_t constraints; // RaskBaseFCurve::KeyConstraint bits
    double parameter;
    double leftValue;
    double rightValue;
    double leftTangent[2];    // the actual left handle (x, y), relative to the key
    double rightTangent[2];   // the actual right handle (x, y), relative to the key
    std::int32_t segmentKind; // of the segment leaving the key; 0: the curve's kind
    std::int32_t index;
};
static_assert(sizeof(KeyInfo) == 72 && offsetof(KeyInfo, parameter) == 8 && offsetof(KeyInfo, leftTangent) == 32 &&
              offsetof(KeyInfo, segmentKind) == 64);

class RaskBaseFCurve {
public:
    enum Kind : int {
        Boolean = 10,
        Integer = 15,
        Standard = 20,
        Raw = 30,
    };

    // Key constraints, one bit each.
    enum KeyConstraint : int {
        ParameterLocked = 1,          // the key's time does not move
        ValueLocked = 2,              // the key's values do not change
        TangentContinuityLocked = 4,  // setting one handle turns the other opposite to it
        TangentLengthLocked = 8,      // setting a handle keeps its former length
        LeftTangentLocked = 16,       // the left handle cannot be set
        RightTangentLocked = 32,      // the right handle cannot be set
        FlatTangents = 64,            // both handles horizontal
        LinearTangents = 128,         // each handle points at its neighbour key
        SmoothTangents = 256,         // handles follow the neighbours' slope
        ValueContinuityLocked = 8192, // the two sides keep one value
    };

    // Bits of FCurveInfo::attributes.
    enum Attribute : std::uint8_t {
        SteppedValues = 0x01,  // values change only at keys
        IntegralValues = 0x02, // values are whole numbers
        BooleanValues = 0x04,  // values are 0 or 1
        RawSamples = 0x08,     // keys are samples joined by straight lines
    };

    virtual ~RaskBaseFCurve();

    virtual int GetKind() const = 0;
    // An independent deep copy of the same class; the caller deletes it.
    virtual RaskBaseFCurve* Clone() const = 0;
    // The whole content of a curve of the same kind; 0 (and no change) for another kind.
    int Assign(const RaskBaseFCurve& other);
    bool operator==(const RaskBaseFCurve& other) const;

    // Buffer form: a little-endian 32-bit body length, then the body.
    std::size_t GetBufferSize() const;
    // Writes the buffer form; the bytes written, 0 when capacity is too small.
    std::size_t WriteToBuffer(void* buffer, std::size_t capacity) const;

    // Keys.
    int CreateKey(double parameter, double value);
    // Removes the keys of [low, high] (ends excluded as asked) and keys value at
    // parameter; with inheritAttributes the new key takes the constraints,
    // segment kind, handles and user data of the removed key nearest to it.
    int MergeAndCreateKey(double low, double high, double parameter, double value, int excludeLow, int excludeHigh,
                          int inheritAttributes);
    // A key at parameter carrying the curve's value there; with keepShape a
    // standard curve's new key takes the curve's slope so the shape stays.
    int CreateNonModifyingKey(double parameter, int keepShape);
    int RemoveKey(double parameter, double tolerance);
    // The number of keys removed.
    int RemoveKeys(double low, double high, int excludeLow, int excludeHigh);
    // The value of a curve without keys; 0 when the curve has keys.
    int SetValueWhenNoKeys(double value);
    double GetValueWhenNoKeys() const { return m_valueWhenNoKeys; }
    int GetKeyValues(double parameter, double& leftValue, double& rightValue, double tolerance) const;
    int SetKeyValue(double parameter, int side, double value, double tolerance);
    int GetNumKeys() const { return static_cast<int>(m_keys.size()); }
    int GetKeyParameter(int index, double& parameter) const;
    // Replaces keys with the key times of [low, high]; the count found.
    int GetKeyParameters(double low, double high, RaskDoubleArray& keys, int excludeLow, int excludeHigh) const;
    int IsKeyParameter(double parameter, double tolerance) const;
    // The first key after / last key before parameter (strictly).
    int GetNextKeyParameter(double parameter, double& next) const;
    int GetPrevKeyParameter(double parameter, double& previous) const;
    int GetNearestKeyParameter(double parameter, double& nearest) const;
    int GetNearestKeyParameterInCenteredInterval(double parameter, double halfWidth, double& nearest) const;
    int GetSmallestKeyParameter(double& parameter) const;
    int GetLargestKeyParameter(double& parameter) const;
    // The value at parameter; at a key, side 1 gives its left value and any
    // other side its right value.
    double Eval(double parameter, int side) const;

    // Edits.
    int ShiftParameters(double offset);
    // Scales key times (and handle widths) about 0; factor > 0.
    int ScaleParameterAxis(double factor);
    int ShiftValues(double offset);
    // Every value v becomes v · scale + shift (handle heights scale with
    // their keys), so the curve's shape maps by the same line.
    int ScaleAndShiftValues(double scale, double shift);
    // Puts the keys of source (same kind) at t0 + (key - source's first key).
    // t1 > t0 replaces the keys of [t0, t1]; t1 == t0 inserts, moving the keys
    // from t0 on by the source's span. The key at t0 keeps the curve's
    // incoming value, the key at the end its outgoing one.
    int Paste(const RaskBaseFCurve& source, double t0, double t1);
    // Removes keys of [start, end] whose removal moves the curve by at most tolerance.
    int ReduceNumKeys(double start, double end, double tolerance);
    // Replaces the keys of [start, end] by samples of the curve every step
    // (from start, or on multiples of step with alignToStep) and at end. A step
    // of a quarter of the range or more is refused. reserved must be 0.
    int ResampleSequence(double start, double end, double step, int alignToStep, int reserved);
    // Each key of [start, end] takes the weighted sum of its neighbours'
    // values by key index (count odd; the range's end keys repeat outward).
    int SmoothSequence(double start, double end, const double* weights, int count);

    // Constraints and locks.
    int SetConstraint(double parameter, KeyConstraint constraint, int on, double tolerance);
    // parameter receives the key's exact time.
    int GetConstraint(double& parameter, KeyConstraint constraint, int& set, double tolerance) const;
    int GetConstraint(double& parameter, KeyConstraint constraint, long& set, double tolerance) const;
    virtual int IsConstraintSupported(KeyConstraint constraint) const;
    int AreAnyValuesLockedInInterval(double low, double high, int excludeLow, int excludeHigh) const;
    int AreAnyParametersLockedInInterval(double low, double high, int excludeLow, int excludeHigh) const;

    int SetExtrapolationMethod(int method);
    int GetExtrapolationMethod() const { return m_extrapolation; }

    // Key user data: one block of bytes per GUID per key.
    int SetKeyUserData(double parameter, const GUID& id, const void* data, std::uint32_t size, double tolerance);
    // data points into the curve until its next change.
    int GetKeyUserData(double parameter, const GUID& id, const void*& data, std::uint32_t& size,
                       double tolerance) const;
    int RemoveKeyUserData(double parameter, const GUID& id, double tolerance);

    int GetFCurveInfo(FCurveInfo& info) const;
    int GetKeyInfoFromIndex(int index, KeyInfo& info) const;
    int GetKeyInfoFromParameter(double parameter, KeyInfo& info, double tolerance = 0.0) const;

protected:
    struct UserData {
        GUID id;
        std::vector<std::uint8_t> bytes;
        bool operator==(const UserData& other) const = default;
    };
    struct Key {
        double t = 0.0;
        double left = 0.0;
        double right = 0.0;
        std::uint32_t constraints = 0;
        int segmentKind = FSK_Default;
        bool manualHandles = false; // handles as set, not computed
        RaskPoint2 leftHandle{-1.0, 0.0};
        RaskPoint2 rightHandle{1.0, 0.0};
        std::vector<UserData> userData;
        bool operator==(const Key& other) const = default;
    };

    explicit RaskBaseFCurve(double valueWhenNoKeys);
    RaskBaseFCurve(const RaskBaseFCurve& other) = default;
    // The keys of [start, end] of other.
    RaskBaseFCurve(const RaskBaseFCurve& other, double start, double end);
    RaskBaseFCurve& operator=(const RaskBaseFCurve& other) = default;

    // A value as this class stores it (Boolean 0/1, integers rounded).
    virtual double NormalizeValue(double value) const { return value; }
    // The value on the segment from key index to the next (their times hold t).
    virtual double EvalSegment(std::size_t index, double t) const;
    // The handle of key index on a side as it acts: set by hand or computed.
    virtual RaskPoint2 ActualHandle(std::size_t index, int side) const;
    virtual int DefaultSegmentKind() const { return FSK_Default; }
    virtual std::uint8_t Attributes() const = 0;

    long FindKey(double parameter, double tolerance) const;
    void InsertKey(Key key);
    double EvalInside(double t, int side) const;

    std::vector<Key> m_keys; // sorted by time, times distinct
    double m_valueWhenNoKeys = 0.0;
    int m_extrapolation = RASK_EXTRAPOLATE_CONSTANT;

    friend class RaskFCurveKeyMover;
    friend class RaskFCurveCodec;
};

// Builds a curve of the stored class from a body of size bytes (the bytes
// after the length field). Refuses (0, curve null) a body that is short,
// longer than its content, or holds a bad kind, segment kind, extrapolation,
// count or value; never reads past size.
int RaskBaseFCurve_CreateFromBufferBody(const void* body, std::size_t size, RaskBaseFCurve** curve);
// The same from a whole buffer of available bytes, its length field first;
// consumed receives the buffer's length (may be null).
int RaskBaseFCurve_CreateFromBuffer(const void* buffer, std::size_t available, RaskBaseFCurve** curve,
                                    std::size_t* consumed);
// The largest body the kit writes or reads.
constexpr std::size_t RaskBaseFCurve_MaxBodySize = std::size_t{1} << 28;

class RaskStdFCurve : public RaskBaseFCurve {
public:
    explicit RaskStdFCurve(double valueWhenNoKeys = 0.0, FSKind kind = FSK_Cubic);
    RaskStdFCurve(const RaskStdFCurve& other) = default;
    RaskStdFCurve(const RaskStdFCurve& other, double start, double end);
    RaskStdFCurve& operator=(const RaskStdFCurve& other) = default;

    int GetKind() const override { return Standard; }
    RaskBaseFCurve* Clone() const override;
    int IsConstraintSupported(KeyConstraint constraint) const override;

    FSKind GetDefaultSegmentKind() const { return m_kind; }
    // kind receives the one kind of every segment; 0 when they differ.
    int HasUniformSegmentKind(FSKind& kind) const;
    int ConvertToUniformSegmentKind(FSKind kind);
    // The kind of the segment that holds parameter (leaving the key at or before it).
    FSKind GetSegmentKindAtParameter(double parameter) const;
    int SetSegmentKindAtParameter(double parameter, FSKind kind);
    // The segment leaving (side 2) or entering (side 1) the key at parameter.
    int SetSegmentKind(double parameter, int side, FSKind kind, double tolerance);

    // Handles are relative to the key: a left handle points back (x < 0), a right one forward (x > 0).
    int SetKeyTgtHandle(double parameter, int side, const RaskPoint2& handle, double tolerance);
    int SetKeyTgtHandles(double parameter, const RaskPoint2& left, const RaskPoint2& right, double tolerance);
    int GetActualKeyTgtHandles(double parameter, RaskPoint2& left, RaskPoint2& right, double tolerance = 0.0) const;
    int IsTangentContinuityLocked(double parameter, double tolerance) const;

protected:
    double EvalSegment(std::size_t index, double t) const override;
    RaskPoint2 ActualHandle(std::size_t index, int side) const override;
    int DefaultSegmentKind() const override { return m_kind; }
    std::uint8_t Attributes() const override;

private:
    FSKind m_kind;
    friend class RaskBaseFCurve;
    friend class RaskFCurveCodec;
};

// Values 0 and 1, held from key to key.
class RaskBooleanFCurve : public RaskBaseFCurve {
public:
    explicit RaskBooleanFCurve(double valueWhenNoKeys = 0.0);
    RaskBooleanFCurve(const RaskBooleanFCurve& other) = default;
    RaskBooleanFCurve(const RaskBooleanFCurve& other, double start, double end);
    RaskBooleanFCurve& operator=(const RaskBooleanFCurve& other) = default;

    int GetKind() const override { return Boolean; }
    RaskBaseFCurve* Clone() const override;

protected:
    double NormalizeValue(double value) const override;
    double EvalSegment(std::size_t index, double t) const override;
    std::uint8_t Attributes() const override { return SteppedValues | IntegralValues | BooleanValues; }
};

// Whole values, held from key to key.
class RaskIntegerFCurve : public RaskBaseFCurve {
public:
    explicit RaskIntegerFCurve(double valueWhenNoKeys = 0.0);
    RaskIntegerFCurve(const RaskIntegerFCurve& other) = default;
    RaskIntegerFCurve(const RaskIntegerFCurve& other, double start, double end);
    RaskIntegerFCurve& operator=(const RaskIntegerFCurve& other) = default;

    int GetKind() const override { return Integer; }
    RaskBaseFCurve* Clone() const override;

protected:
    double NormalizeValue(double value) const override;
    double EvalSegment(std::size_t index, double t) const override;
    std::uint8_t Attributes() const override { return SteppedValues | IntegralValues; }
};

// Samples joined by straight lines.
class RaskRawFCurve : public RaskBaseFCurve {
public:
    explicit RaskRawFCurve(double valueWhenNoKeys = 0.0);
    RaskRawFCurve(const RaskRawFCurve& other) = default;
    RaskRawFCurve(const RaskRawFCurve& other, double start, double end);
    RaskRawFCurve& operator=(const RaskRawFCurve& other) = default;

    int GetKind() const override { return Raw; }
    RaskBaseFCurve* Clone() const override;

protected:
    std::uint8_t Attributes() const override { return RawSamples; }
};

// Moves a set of keys interactively: every Update places them at their
// positions at construction plus a delta, inside the bound box.
class RaskFCurveKeyMover {
public:
    // keyTimes names the keys to move (times without a key are skipped);
    // boundBox limits their new times and values (empty: no limit); extent
    // further limits the new times (empty: none).
    RaskFCurveKeyMover(RaskBaseFCurve& curve, const RaskDoubleArray& keyTimes, const RaskExtent2& boundBox,
                       const RaskExtent2& extent);
    RaskFCurveKeyMover(const RaskFCurveKeyMover&) = delete;
    RaskFCurveKeyMover& operator=(const RaskFCurveKeyMover&) = delete;
    ~RaskFCurveKeyMover();

    int GetNumMovedKeys() const;
    // Moves the keys by delta from their starting positions. movedKeys receives
    // their new times; changedBefore and changedAfter are extended by the
    // keys' former and new positions. Locked keys keep their time or values.
    // Without allowReorder the time delta stops short of unmoved keys; with
    // it, a moved key replaces an unmoved key it lands on. Non-zero when the
    // curve changed.
    int Update(const RaskPoint2& delta, RaskDoubleArray& movedKeys, RaskExtent2& changedBefore,
               RaskExtent2& changedAfter, int allowReorder, int ignoreLocks);
    // Ends the move; later updates are refused.
    int Finalize();

private:
    RaskBaseFCurve& m_curve;
    std::vector<RaskBaseFCurve::Key> m_start; // the curve's keys at construction
    std::vector<std::size_t> m_moved;         // indices into m_start
    RaskExtent2 m_box;
    bool m_finalized = false;
};
