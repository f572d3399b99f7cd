// The animatable value of a 3-D position: a static point, or a motion path
// whose nodes are its keys. Unlike the other variables it holds its
// animation itself, with no lock, owner or source node: a plain value.
#pragma once

#include <platform/com.h>
#include <platform/storage.h>
#include <rask/motion_path.h>

#include <memory>

// {0CD6DD97-F289-11D0-A5D7-00A0C90681AB}
DEFINE_GUID(KQTYPE_Kq3DMotionPathVar, 0x0CD6DD97, 0xF289, 0x11D0, 0xA5, 0xD7, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0xAB);

// The chunk of the stream form and its versions ("0100" has no saved duration).
constexpr ULONG KQMOTIONPATH_CHUNK = 0x0CD6DD97;
constexpr ULONG KQMOTIONPATH_VERSION = 0x30313031;     // "0101"
constexpr ULONG KQMOTIONPATH_VERSION_OLD = 0x30313030; // "0100"

// Where a time falls among the keys (GetTimeLocation).
enum MP_KEY_LOCATION : int {
    MP_KEY_BETWEEN = 0,
    MP_KEY_BEFORE_FIRST = 1,
    MP_KEY_AFTER_LAST = 2,
    MP_KEY_AT_LAST = 3,
    MP_KEY_AT_FIRST = 4, // also a one-key path's only key
    MP_KEY_NO_PATH = 5,
};

class CKq3DMotionPathVar {
public:
    using Point = RaskPoint3<double>;

    CKq3DMotionPathVar() = default;
    // The copy has its own path and starts clean.
    CKq3DMotionPathVar(const CKq3DMotionPathVar& other);
    // Keeps this variable's dirty flag.
    CKq3DMotionPathVar& operator=(const CKq3DMotionPathVar& other);
    ~CKq3DMotionPathVar() = default;

    BOOL IsA(REFGUID type) const;
    // With create, an empty path is made when there is none.
    RaskMotionPath3d* GetMotionPath(BOOL create);

    void SetVal(const Point& point) { m_point = point; }
    void GetVal(Point& point) const { point = m_point; }
    // The path's position at time when animated, else the static point.
    void Eval(double time, int second, Point& point, int flag) const;

    BOOL IsAnimated() const;
    ULONG GetNumKeys() const;
    MP_KEY_LOCATION GetTimeLocation(double time, double tolerance) const;
    HRESULT GetFirstKey(double& time) const;
    HRESULT GetLastKey(double& time) const;
    HRESULT GetPrevKey(double time, double tolerance, double& out) const;
    HRESULT GetNextKey(double time, double tolerance, double& out) const;
    BOOL IsKey(double time, double tolerance) const;
    HRESULT RemoveKey(double time, double tolerance);
    HRESULT RemoveAnimation();
    // mode (a KQANIMMODE) is accepted and not used; extra goes to the path's
    // node insertion.
    HRESULT SetKey(double time, const Point& point, LONG mode, double tolerance, double extra);
    // 3 smooth, 2 linear.
    HRESULT SetCurveType(int type);
    HRESULT GetState(double time, double tolerance, SHORT* state) const;

    HRESULT TrimStart(double delta, BOOL scale, double duration);
    HRESULT TrimEnd(double delta, BOOL scale, double duration);
    HRESULT Cut(double, double) { return S_OK; }

    // S_FALSE when no duration was saved.
    HRESULT GetSavedDuration(double& duration) const;
    HRESULT IsDirty() const { return m_dirty ? S_OK : S_FALSE; }

    // duration is written as the saved duration.
    HRESULT Save(IStream* stream, BOOL clearDirty, double duration);
    HRESULT Load(IStream* stream);
    HRESULT GetSize(ULARGE_INTEGER* size) const;

private:
    Point m_point;
    std::unique_ptr<RaskMotionPath3d> m_path;
    double m_savedDuration = 1.7976931348623157e308;
    ULONG m_dirty = 0;
};
