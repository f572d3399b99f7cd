#!/usr/bin/env python3
"""The interface layout check on small planted trees: each planted difference of two
declarations of one identity fails it, naming both; agreeing declarations pass."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from small_tree import run_check  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'interface-layouts.py')

FACE = '''
    namespace corbel_host {
    // {6A1C0F52-3B7E-4D0A-9E21-7C5D8B0F1A00}
    DEFINE_GUID(IID_IFace, 0x6A1C0F52, 0x3B7E, 0x4D0A, 0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0x00);
    struct IFace : IUnknown {
        STDMETHOD(Read)(LONGLONG start, LONGLONG count, IUnknown** out) PURE;
        STDMETHOD(SetSize)(ULONG frames) PURE;
        STDMETHOD(Reserved5)() PURE;
        STDMETHOD(SetLayout)(const ULONG* channels, const ULONG* mask) PURE;
    protected:
        ~IFace() = default;
    };
    } // namespace corbel_host
'''

# A declaration of slot 6 that differs from IFace's, under an identity given by `{alias}`.
SINK = '''
    #include <face.h>
    {alias}
    struct ISink : IUnknown {{
        STDMETHOD(Reserved3)() PURE;
        STDMETHOD(Reserved4)() PURE;
        STDMETHOD(Reserved5)() PURE;
        STDMETHOD(SetLayouts)(ULONG a, ULONG b, ULONG c, ULONG d) PURE;
    }};
'''


# The tree's own type names, as its platform header gives them.
TYPES = '''
    using LONG = std::int32_t;
    using ULONG = std::uint32_t;
    using LONGLONG = std::int64_t;
    using HRESULT = LONG;
'''


def run(files):
    """The check's exit status and output over a tree of the given files."""
    return run_check(SCRIPT, dict(files, **{'platform/wintypes.h': TYPES}))


class Planted(unittest.TestCase):
    def fails_naming(self, files, *names):
        status, output = run(files)
        self.assertEqual(status, 1, output)
        for name in names:
            self.assertIn(name, output)
        self.assertNotIn('Traceback', output)

    def test_an_alias_to_an_interface_of_another_layout_fails_however_it_is_written(self):
        for alias in ('inline constexpr const GUID& IID_ISink = corbel_host::IID_IFace;',
                      'namespace corbel_host { inline constexpr const GUID& IID_ISink = IID_IFace; }',
                      'inline constexpr const GUID& IID_ISink = ::corbel_host::IID_IFace;',
                      '#define IID_ISink corbel_host::IID_IFace',
                      '#define SINK_ID corbel_host::IID_IFace\nconst GUID IID_ISink = SINK_ID;',
                      'const GUID IID_ISink{corbel_host::IID_IFace};',
                      'const GUID IID_ISink = {corbel_host::IID_IFace};',
                      'using namespace corbel_host;\nconst GUID IID_ISink(IID_IFace);'):
            with self.subTest(alias=alias):
                self.fails_naming({'a/include/face.h': FACE, 'b/include/sink.h': SINK.format(alias=alias)},
                                  'slot 6', 'IFace (a/include/face.h:', 'ISink (b/include/sink.h:',
                                  '{6A1C0F52-3B7E-4D0A-9E21-7C5D8B0F1A00}')

    def test_two_spellings_of_one_value_with_other_kinds_fail_however_it_is_written(self):
        for value in ('{0x6A1C0F52, 0x3B7E, 0x4D0A, {0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0x00}}',
                      '{0x6A1C0F52, 0x3B7E, 0x4D0A, {0x9E, 0x21, 0x7C, 0x5D, 0x8B, 15, 0x1A, 0}}',
                      '{0x6A1C0F52, 0x3B7E, 0x4D0A, 0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0}',
                      '#define VIEW_ID {0x6A1C0F52, 0x3B7E, 0x4D0A, {0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0}}\n'
                      'const IID IID_IView = VIEW_ID;'):
            declared = value if value.startswith('#') else f'const IID IID_IView = {value};'
            with self.subTest(value=value):
                self.fails_naming({
                    'a/face.h': FACE,
                    'b/view.h': declared + '''
                        struct IView : IUnknown {
                            STDMETHOD(Read)(double start, LONGLONG count, IUnknown** out) PURE;
                        };
                    '''}, 'slot 3', 'IFace', 'IView', 'double')

    def test_one_name_declared_twice_differently_fails(self):
        # A test's copy of an interface whose result differs from the shipped one's.
        self.fails_naming({
            'a/face.h': FACE,
            'a/tests/double.h': '''
                struct IFace : IUnknown {
                    STDMETHOD(Read)(LONGLONG, LONGLONG, IUnknown**) PURE;
                    STDMETHOD_(float, SetSize)(ULONG frames) PURE;
                };
            '''}, 'slot 4', 'a/face.h', 'a/tests/double.h', 'float SetSize')

    def test_a_difference_in_the_slots_of_a_base_fails(self):
        self.fails_naming({
            'a/face.h': FACE + '''
                namespace corbel_host {
                DEFINE_GUID(IID_IMore, 0x6A1C0F52, 0x3B7E, 0x4D0A, 0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0x02);
                struct IMore : IFace {
                    virtual HRESULT STDMETHODCALLTYPE Count(LONG*) { return E_NOTIMPL; }
                };
                }
            ''',
            'b/more.h': '''
                inline constexpr const GUID& IID_IMoreView = corbel_host::IID_IMore;
                struct IMoreView : IUnknown {
                    STDMETHOD(Read)(LONGLONG, LONGLONG, IUnknown**) PURE;
                    STDMETHOD(SetSize)(ULONG) PURE;
                    STDMETHOD(Reserved5)() PURE;
                    STDMETHOD(SetLayout)(const ULONG*, const ULONG*) PURE;
                    STDMETHOD(Count)(LONGLONG) PURE;
                };
            '''}, 'slot 7', 'IMore ', 'IMoreView', 'Count(int64)')

    def test_a_view_asked_for_through_a_constant_of_any_name_fails(self):
        # A file's own view of the interface, reached through a constant that is no IID_<name>.
        for asked in ('ComPtr<IFaceView> view;\n    Get(kFaceIid, view.put_void());',
                      'IFaceView* view = nullptr;\n    Get(kFaceIid, reinterpret_cast<void**>(&view));',
                      'IFaceView* view = nullptr;\n    Get(kFaceIid, (void**)&view);'):
            with self.subTest(asked=asked):
                self.fails_naming({'a/include/face.h': FACE, 'b/src/user.cpp': '''
                    #include <face.h>
                    namespace {
                    constexpr const GUID& kFaceIid = corbel_host::IID_IFace;
                    struct IFaceView : IUnknown {
                        STDMETHOD(Open)(IUnknown** out) PURE;
                    };
                    } // namespace
                    HRESULT Use()
                    {
                        ''' + asked.replace('\n', '\n' + ' ' * 24) + '''
                        return view->Open(nullptr);
                    }
                '''}, 'slot 3', 'IFace (a/include/face.h:', 'IFaceView (b/src/user.cpp:',
                                  '{6A1C0F52-3B7E-4D0A-9E21-7C5D8B0F1A00}')

    def test_agreeing_declarations_pass(self):
        # Reserved places, other names, other spellings of a type and a shorter
        # declaration all agree; an identifier of another namespace is another one.
        status, output = run({
            'a/face.h': FACE,
            'c/other.h': '''
                namespace other {
                DEFINE_GUID(IID_IFace, 0x11111111, 0x3B7E, 0x4D0A, 0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0x00);
                inline constexpr const GUID& IID_IOther = IID_IFace;
                struct IOther : IUnknown {
                    STDMETHOD(Count)(double) PURE;
                };
                }
            ''',
            'b/sink.h': '''
                enum Mode : LONG { kOne = 1 };
                inline constexpr const GUID& IID_IPart = corbel_host::IID_IFace;
                struct IPart : IUnknown {
                    STDMETHOD(Fetch)(__int64 from, std::int64_t count, IUnknown** out) PURE;
                    STDMETHOD(Unused4)(double) PURE;
                    STDMETHOD(Pick)(Mode mode) PURE;
                };
                class CPart : public IPart {
                    STDMETHODIMP Fetch(__int64, std::int64_t, IUnknown**) override { return S_OK; }
                };
            ''',
            # Asked for into a pointer of another interface: through a parameter of the
            # asking function, to see it refused, or with GUID_NULL beside the identity.
            'c/user.cpp': '''
                #include <face.h>
                const GUID& kFaceIid = corbel_host::IID_IFace;
                HRESULT Forward(IUnknown* from, REFIID kFaceIid)
                {
                    ComPtr<other::IOther> other;
                    return from->QueryInterface(kFaceIid, other.put_void());
                }
                void Refused(IUnknown* from)
                {
                    other::IOther* other = nullptr;
                    EXPECT_EQ(from->QueryInterface(corbel_host::IID_IFace, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
                    ComPtr<other::IOther> image;
                    Fetch(from, other::IID_IOther, GUID_NULL, image.put_void());
                }
            ''',
            'platform/guids.h': 'DEFINE_GUID(GUID_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);'})
        self.assertEqual(status, 0, output)
        self.assertIn('one layout for each identity', output)


if __name__ == '__main__':
    unittest.main()
