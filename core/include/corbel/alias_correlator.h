// Repeatable content identities. An operator names the data it produces
// with identifiers that change exactly when the data changes: the same
// inputs and parameters give the same identifier in every run and on every
// machine. Each identifier is the first 16 bytes of a SHA-1 digest of the
// bytes that describe the content.
//
// A parameter state is written into a CKQSimpleExecutionState, a compact
// byte string with a running checksum: every value is quantised (doubles to
// the 1e-9 grid and then to a float), laid out little-endian and run-length
// encoded. Runs are a control byte c and its data: 0..127 is c + 1 literal
// bytes, 128..255 one byte repeated c - 125 times (3 to 130).
#pragma once

#include <corbel/data_alias.h>
#include <corbel/fcurve.h>
#include <corbel/variant.h>
#include <kestral/span.h>
#include <platform/com.h>

#include <cstddef>

class RaskShape2f;

class CKQSimpleExecutionState {
public:
    CKQSimpleExecutionState() = default;
    CKQSimpleExecutionState(const CKQSimpleExecutionState& other);
    CKQSimpleExecutionState& operator=(const CKQSimpleExecutionState& other);
    virtual ~CKQSimpleExecutionState();

    void Reset();
    ULONG GetBlobSize() const { return m_size; }
    const BYTE* GetBlobData() const { return m_data; }
    LONG GetBlobChecksum() const { return m_checksum; }
    BYTE operator[](ULONG position) const { return m_data[position]; }
    // Both hold bytes, and the checksums, sizes and bytes are equal: a state
    // without bytes equals no state, not even another empty one.
    bool operator==(const CKQSimpleExecutionState& other) const;
    bool operator!=(const CKQSimpleExecutionState& other) const { return !(*this == other); }
    // Gives back spare room of 8 bytes or more.
    void FreeExtra();

    void StreamInt8(signed char value) { StreamRaw(1, &value); }
    void StreamUInt8(BYTE value) { StreamRaw(1, &value); }
    void StreamInt16(SHORT value) { StreamUInt16(static_cast<USHORT>(value)); }
    void StreamUInt16(USHORT value);
    void StreamInt32(LONG value) { StreamUInt32(static_cast<ULONG>(value)); }
    void StreamUInt32(ULONG value);
    void StreamUInt64(ULONGLONG value);
    // The float's 4 bytes, -0 as +0.
    void StreamFloat(float value);
    // The value quantised to the 1e-9 grid, as a float.
    void StreamDouble(double value);
    void StreamGUID(const GUID& value);
    void StreamRaw(ULONG count, const void* bytes);
    // Bytes that are already encoded: appended as they are, closing any open run.
    void StreamPreEncodedRaw(ULONG count, const void* bytes);
    // By type; types without a stable byte form add nothing.
    void StreamVariant(const VARIANT& value);
    void StreamKQVariant(const KQVARIANT& value);
    // The whole content of a stream; nothing for a null one or one that cannot be read.
    void StreamIStream(IStream* stream);
    // The shape's stream size as 32 bits, then its stream form.
    void StreamShape(const RaskShape2f& shape);
    // A curve's description and keys; nothing without IKQFCurveInfo.
    void StreamFCurve(IUnknown* curve);

private:
    void PutByte(BYTE b);
    // Room for `extra` more bytes; false when the block cannot grow.
    bool Reserve(ULONG extra);

    ULONG m_size = 0;
    ULONG m_capacity = 0;
    BYTE* m_data = nullptr;
    LONG m_checksum = 0;
    ULONG m_run = 0; // control byte of the open run; m_size when none is open
};

// Two input identities at one point of time and the output they make.
struct tagDYADICCORRELATION {
    GUID idFirst;
    GUID idSecond;
    GUID idOutput;
    double dFirstSource;
    double dSecondSource;
    double dOutputSource;
};

// The 36 bytes that name one segment of an animation curve.
struct tagKQFCURVESEGMENTDESCRIPTOR {
    ULONG ulKind;
    float fValue;
    float fReserved1;
    float fReserved2;
    float fFlaggedValue;
    BYTE reserved[16];
};
static_assert(sizeof(tagKQFCURVESEGMENTDESCRIPTOR) == 36);

// Names the output of one input alias array.
class CKQDataAliasMonadicCorrelator {
public:
    virtual ~CKQDataAliasMonadicCorrelator() = default;
    // Null for an array without aliases.
    void GenerateGUID(const CKQDataAliasArray& aliases, GUID& out) const;
    void CorrelateOutputAlias(const CKQDataAliasArray& aliases, GUID& out) const { GenerateGUID(aliases, out); }
};

// Combines two inputs span by span. Flag 1 passes the first input through
// where only it has aliases, flag 2 the second.
class CKQDataAliasDyadicCorrelator {
public:
    virtual ~CKQDataAliasDyadicCorrelator() = default;
    // Fills the record's output identifier and source time.
    void GenerateGUID(tagDYADICCORRELATION& record) const;
    void CorrelateOutputAliases(const CKQSpan& span, const CKQDataAliasArray& first, const CKQDataAliasArray& second,
                                CKQDataAliasArray& out, ULONG flags) const;

private:
    void CorrelateTwoAliases(const tagKQGRAPHDATAALIAS& first, const tagKQGRAPHDATAALIAS& second, double from,
                             double to, CKQDataAliasArray& out) const;
    static void PassThruAlias(const tagKQGRAPHDATAALIAS& alias, double from, double to, CKQDataAliasArray& out);
};

// Names a parameter state.
class CKQSimpleExecutionStateCorrelator {
public:
    virtual ~CKQSimpleExecutionStateCorrelator() = default;
    void GenerateGUID(const CKQSimpleExecutionState& state, GUID& out) const;
    void CorrelateOutputAlias(const CKQSimpleExecutionState& state, GUID& out) const { GenerateGUID(state, out); }
};

// Names the segments of an animation curve.
class CKQFCurveStateCorrelator {
public:
    virtual ~CKQFCurveStateCorrelator() = default;
    void GenerateGUID(const tagKQFCURVESEGMENTDESCRIPTOR& descriptor, GUID& out) const;
    // One alias over all time for a curve that keeps `value`; `flag` tells
    // such a constant from one of another kind.
    void CorrelateFCurveAliases(ULONG kind, double value, ULONG flag, CKQDataAliasArray& out) const;
    // The aliases a curve gives of itself over all time at `parameter`, in
    // place of what `out` held; nothing for a curve that gives none.
    void CorrelateFCurveAliases(ULONG kind, IUnknown* curve, double parameter, CKQDataAliasArray& out) const;

private:
    void GenerateAliasFromSegment(const tagKQFCURVESEGMENTDESCRIPTOR& descriptor, double start, double stop,
                                  double source, tagKQGRAPHDATAALIAS& out) const;
};

// The entry point the modules call; one correlator of each kind serves the process.
class CKQDataAliasCorrelator {
public:
    static void CorrelateOutputAlias(const CKQDataAliasArray& aliases, GUID& out)
    {
        m_oMonadicCorrelator.CorrelateOutputAlias(aliases, out);
    }
    static void CorrelateOutputAlias(const CKQSimpleExecutionState& state, GUID& out)
    {
        m_oExecStateCorrelator.CorrelateOutputAlias(state, out);
    }
    static void CorrelateOutputAliases(const CKQSpan& span, const CKQDataAliasArray& first,
                                       const CKQDataAliasArray& second, ULONG flags, CKQDataAliasArray& out)
    {
        m_oDyadicCorrelator.CorrelateOutputAliases(span, first, second, out, flags);
    }
    static void CorrelateOutputAliases(ULONG kind, double value, ULONG flag, CKQDataAliasArray& out)
    {
        m_oFCurveCorrelator.CorrelateFCurveAliases(kind, value, flag, out);
    }
    static void CorrelateOutputAliases(ULONG kind, IUnknown* curve, double parameter, CKQDataAliasArray& out)
    {
        m_oFCurveCorrelator.CorrelateFCurveAliases(kind, curve, parameter, out);
    }
    // Whether the curve names one content without source times over the span.
    static BOOL IsCurveConstant(ULONG kind, IUnknown* curve, double parameter, const CKQSpan& span);

    static const CKQDataAliasMonadicCorrelator m_oMonadicCorrelator;
    static const CKQDataAliasDyadicCorrelator m_oDyadicCorrelator;
    static const CKQSimpleExecutionStateCorrelator m_oExecStateCorrelator;
    static const CKQFCurveStateCorrelator m_oFCurveCorrelator;
};

// The first 16 bytes of the SHA-1 digest of `bytes`.
GUID KQDigestToGUID(const void* bytes, std::size_t count);
