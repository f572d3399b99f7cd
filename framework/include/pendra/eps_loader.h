// The EPS vector-shape loader: reads the painted paths of an EPS file as
// drawing programs write them and hands them back as coloured Bezier shapes.
#pragma once

#include <kestral/collections/typed_ptr_list.h>
#include <kestral/colour.h>
#include <platform/hresult.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class RaskPath2f;

// An operator found fewer operands on the stack than it takes.
constexpr HRESULT KQ_E_EPS_TOO_FEW_OPERANDS = MAKE_HRESULT(1, FACILITY_ITF, 0x0E01);
// The file is larger than the loader reads.
constexpr HRESULT KQ_E_EPS_TOO_LARGE = MAKE_HRESULT(1, FACILITY_ITF, 0x0E02);
// The file cannot be opened or read.
constexpr HRESULT KQ_E_EPS_UNREADABLE = MAKE_HRESULT(1, FACILITY_ITF, 0x0E03);

class CKQEPSShapeColorInfo {
public:
    CKQEPSShapeColorInfo() = default;
    CKQEPSShapeColorInfo(const CKQEPSShapeColorInfo&) = default;
    CKQEPSShapeColorInfo& operator=(const CKQEPSShapeColorInfo&) = default;
    virtual ~CKQEPSShapeColorInfo() = default;

    struct Rgb {
        double red = 0;
        double green = 0;
        double blue = 0;
    };
    bool m_bStroke = false;
    bool m_bFill = false;
    Rgb m_StrokeColor;
    Rgb m_FillColor;
    double m_dLineWidth = 1.0;
};

class CKQEPSShape {
public:
    CKQEPSShape() = default;
    // Copies own their own path.
    CKQEPSShape(const CKQEPSShape& other);
    CKQEPSShape& operator=(const CKQEPSShape& other);
    virtual ~CKQEPSShape();

    RaskPath2f* m_pPath = nullptr;
    CKQEPSShapeColorInfo m_ColorInfo;
};

class CKQEPSLoader {
public:
    class CKQEPSLoadInfo {
    public:
        class CEPSPoint {
        public:
            CEPSPoint() = default;
            CEPSPoint(int type, float x1, float y1, float x2 = 0, float y2 = 0, float x3 = 0, float y3 = 0)
                : m_nType(type), m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2), m_x3(x3), m_y3(y3)
            {
            }
            virtual ~CEPSPoint() = default;
            int m_nType = -1; // 0 moveto, 1 corner line, 2 smooth line, 3 corner curve, 4 smooth curve
            float m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0, m_x3 = 0, m_y3 = 0;
        };

        class CInternalShape {
        public:
            virtual ~CInternalShape() = default;
            // The closing element of a closed path is its last point.
            int EffectivePointCount() const;
            std::vector<std::unique_ptr<CEPSPoint>> m_Points;
            bool m_bClosed = false;
            CKQEPSShapeColorInfo m_ColorInfo;
        };

        class CPostScriptEnvironment;

        // One operator of the page description; Execute answers 0 when done,
        // 1 when operands or a path to act on are missing, a failure code else.
        class IPostScriptOperator {
        public:
            virtual ~IPostScriptOperator() = default;
            virtual HRESULT Execute(CPostScriptEnvironment& environment) = 0;
        };

        class CPostScriptEnvironment {
        public:
            explicit CPostScriptEnvironment(CKQEPSLoadInfo* loadInfo);
            virtual ~CPostScriptEnvironment();
            CPostScriptEnvironment(const CPostScriptEnvironment&) = delete;
            CPostScriptEnvironment& operator=(const CPostScriptEnvironment&) = delete;

            void Push(float value);
            bool Pop(std::size_t count, float* values); // values in file order
            void ClearOperands() { m_Operands.clear(); }
            HRESULT AddPoint(const CEPSPoint& point);
            HRESULT Paint(bool closed, bool stroke, bool fill);
            HRESULT StartNewShape();
            // Runs the named operator into result; false when no operator has that name.
            bool Run(const std::wstring& name, HRESULT& result);

            std::map<std::wstring, std::unique_ptr<IPostScriptOperator>> m_Operators;
            std::deque<float> m_Operands;
            CKQEPSLoadInfo* m_pLoadInfo = nullptr;
            std::unique_ptr<CInternalShape> m_pCurrentShape;
            float m_CurrentPoint[2] = {0, 0};
            bool m_bFillSet = false;
            bool m_bStrokeSet = false;
            qbILColor m_StrokeColor;
            qbILColor m_FillColor;
            double m_dLineWidth = 0;
        };

        virtual ~CKQEPSLoadInfo() = default;
        std::vector<std::unique_ptr<CInternalShape>> m_Shapes;
    };

    CKQEPSLoader() = default;
    CKQEPSLoader(const CKQEPSLoader&) = delete;
    CKQEPSLoader& operator=(const CKQEPSLoader&) = delete;
    virtual ~CKQEPSLoader();

    // Appends one new shape per painted path of the file to the list, which
    // then owns them; nothing is appended unless the whole file was read.
    HRESULT GetRaskPath2fsFromFile(const wchar_t* path, CKQTypedPtrList<CKQEPSShape*>& shapes);
    // The same for the file's bytes already in memory.
    HRESULT GetRaskPath2fsFromBytes(std::string_view bytes, CKQTypedPtrList<CKQEPSShape*>& shapes);

protected:
    // Reads the page description; lines may end in LF, CR or CR LF, and a
    // last line without a line end is read too.
    HRESULT ReadSplineData(std::string_view bytes);
    HRESULT Convert(CKQTypedPtrList<CKQEPSShape*>& shapes);

private:
    std::unique_ptr<CKQEPSLoadInfo> m_pLoadInfo;
};
