// The image stores of the interactive render cache and the render controller,
// served by class from this module: an LRU store keyed by request time and
// parameters, a store keyed by data alias, both within a memory budget, and a
// controller that wraps an image with its frame, alpha flags, resolution,
// position and size.
#include <framework_host/framework_host.h>

#include <corbel/class_factory.h>
#include <corbel/image_caches.h>
#include <kestral/com_registration.h>
#include <oskel/oskel.h>
#include <platform/module.h>
#include <platform/simple_object.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <new>

using platform::ComPtr;

namespace {

// Live objects, factories and server locks; the factories count here through atomic_ref.
LONG g_objectCount = 0;
std::atomic_ref<LONG> g_objects(g_objectCount);

// 256 MiB, or 268435456 bytes, in force for each store until SetBudget replaces it.
constexpr ULONGLONG kDefaultBudget = 256ull << 20;

// What of a request decides whether an image answers it.
struct ParamKey {
    // The defaults matter: fields a request does not fill stay zero and so compare equal between
    // two such requests.
    GUID dataType{};
    GUID format{};
    GUID formatAlpha{};
    float world[4]{};
    LONG raster[2]{};
    LONG precision = 0;
    DWORD imageFlags = 0;

    explicit ParamKey(const tagKQGRAPHPARAM* param)
    {
        // A null parameter block gives the default key, so images added without parameters are
        // found by requests without them.
        if (!param)
            return;
        dataType = param->idDataType;
        // For other data types the type alone makes up the key. The cast below relies on this
        // check, as the larger structure is there when the id says so.
        if (param->idDataType != KQGRAPHDATATYPE_IMAGEPARAM)
            return;
        const auto* image = static_cast<const tagKQGRAPHIMAGEPARAM*>(param);
        format = image->idImageFormat;
        formatAlpha = image->idImageFormatAlpha;
        world[0] = image->fWorldWidth;
        world[1] = image->fWorldHeight;
        world[2] = image->fWorldX;
        world[3] = image->fWorldY;
        raster[0] = image->lRasterWidth;
        raster[1] = image->lRasterHeight;
        precision = image->lPrecision;
        imageFlags = image->dwImageFlags;
    }
    // The four floats are compared by their bits, not by value. A size must therefore be repeated
    // exactly to match, and 0.0 and -0.0 count as different.
    bool operator==(const ParamKey& other) const
    {
        return dataType == other.dataType && format == other.format && formatAlpha == other.formatAlpha &&
               std::memcmp(world, other.world, sizeof world) == 0 && raster[0] == other.raster[0] &&
               raster[1] == other.raster[1] && precision == other.precision && imageFlags == other.imageFlags;
    }
};

// Asked when an image enters a store and again when it leaves, so the running total balances as
// long as an image's buffer size does not change in between. An image that reports nothing counts
// as 0 bytes.
ULONGLONG SizeOf(IKQImage* image)
{
    ULONG bytes = 0;
    image->GetBufferSize(&bytes);
    return bytes;
}

// The reference count of the objects of this file, each counted among the module's live objects.
template <class... Faces> class CCounted : public platform::RefCounted<Faces...> {
public:
    // The constructor and destructor keep the count that DllCanUnloadNow reads, so the module
    // reports itself in use while one of these objects lives.
    CCounted() { ++g_objects; }
    ~CCounted() override { --g_objects; }
};

// The entries of one store, most recently used first; an entry's key is its
// time (seconds) and parameters, plus the content for the alias store.
struct Entry {
    double time;
    // GUID_NULL for entries of the LRU cache, which tells its images apart by time and parameters
    // alone.
    GUID content;
    ParamKey param;
    // The entry's own reference, which keeps the image alive until it is replaced, removed or
    // trimmed.
    ComPtr<IKQImage> image;
};

// The list and byte total behind both caches. Every public method takes m_lock for its whole run,
// which lets the caches forward calls without a lock of their own. The match functions passed in
// run under that lock, so they must not call back into the store.
class CImageStore {
public:
    HRESULT Add(double time, const GUID& content, const tagKQGRAPHPARAM* param, IKQImage* image)
    {
        if (!image)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        const ParamKey key(param);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            // An equal key replaces the old image, so a key has at most one entry and the search
            // can stop at the first hit. Times must be equal to the last bit.
            if (it->time == time && it->content == content && it->param == key) {
                // The size is subtracted before the erase, since erasing drops the entry's
                // reference to the image.
                m_used -= SizeOf(it->image.get());
                m_entries.erase(it);
                break;
            }
        }
        m_entries.push_front({time, content, key, ComPtr<IKQImage>(image)});
        m_used += SizeOf(image);
        // Runs after the new entry is at the front, so trimming takes older images and never the
        // one just added.
        Trim();
        return S_OK;
    }
    // The first entry (most recent first) that `match` accepts, moved to the front.
    template <class Match> HRESULT Fetch(const ParamKey& key, Match match, IKQImage** image)
    {
        if (!image)
            return E_POINTER;
        *image = nullptr;
        std::lock_guard hold(m_lock);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->param == key && match(*it)) {
                // Splicing relinks the node without copying the entry. The caller's reference is
                // added while the lock is held, so another thread cannot trim the image away
                // first.
                m_entries.splice(m_entries.begin(), m_entries, it);
                *image = m_entries.front().image.get();
                (*image)->AddRef();
                return S_OK;
            }
        }
        // A miss is S_FALSE with a null image. SUCCEEDED accepts that code, so callers have to
        // compare with S_OK or look at the pointer.
        return S_FALSE;
    }
    template <class Match> bool Any(Match match)
    {
        // A look without a fetch: the order of use stays as it was.
        std::lock_guard hold(m_lock);
        for (const Entry& entry : m_entries)
            if (match(entry))
                return true;
        return false;
    }
    template <class Match> void Remove(Match match)
    {
        std::lock_guard hold(m_lock);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (match(*it)) {
                m_used -= SizeOf(it->image.get());
                // Erasing returns the next entry, so the loop steps forward by hand in the other
                // branch alone.
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    void SetBudget(ULONGLONG bytes)
    {
        std::lock_guard hold(m_lock);
        m_budget = bytes;
        // A smaller budget takes effect at once and not at the next Add.
        Trim();
    }
    ULONG Count()
    {
        std::lock_guard hold(m_lock);
        return static_cast<ULONG>(m_entries.size());
    }
    ULONGLONG Used()
    {
        std::lock_guard hold(m_lock);
        return m_used;
    }

private:
    // The least recently used go first; the newest stays even when it alone
    // is over the budget.
    void Trim()
    {
        // Expects m_lock to be held by the caller; the mutex is not recursive, so locking here
        // would hang. With a budget of 100 and images of 60 (newest) and 50 bytes, the total of
        // 110 drops the older one and ends at 60.
        while (m_used > m_budget && m_entries.size() > 1) {
            m_used -= SizeOf(m_entries.back().image.get());
            m_entries.pop_back();
        }
    }

    std::mutex m_lock;
    // Front to back is the order of last use: Add and Fetch put entries at the front and Trim
    // takes them from the back.
    std::list<Entry> m_entries;
    // The sum of SizeOf over m_entries; each path that adds or removes an entry has to adjust it.
    ULONGLONG m_used = 0;
    ULONGLONG m_budget = kDefaultBudget;
};

// The span includes its start but not its stop: 1.0 to 2.0 holds 1.0 and 1.5 but not 2.0.
// Adjoining spans thus never share an image, and an empty span holds none.
bool Inside(const tagKQTIMESPAN* span, double time)
{
    const double start = span->start.seconds, stop = span->stop.seconds;
    return start <= time && time < stop;
}

// Puts the LRU interface over a CImageStore: the methods check their pointers, turn a time or span
// into a match function and leave locking and order to the store.
class CLRUImageCache final : public CCounted<IKQLRUImageCache> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQLRUImageCache)
            return E_NOINTERFACE;
        *out = static_cast<IKQLRUImageCache*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Add(const tagKQTIME* time, const tagKQGRAPHPARAM* param, IKQImage* image) override
    {
        return time ? m_store.Add(time->seconds, GUID_NULL, param, image) : E_POINTER;
    }
    // Looks at times alone, so TRUE does not promise that a later fetch with particular parameters
    // will succeed. A null span gives FALSE.
    STDMETHODIMP_(BOOL) Contains(const tagKQTIMESPAN* span) override
    {
        return span && m_store.Any([span](const Entry& e) { return Inside(span, e.time); });
    }
    STDMETHODIMP Invalidate(const tagKQTIMESPAN* span) override
    {
        if (!span)
            return E_POINTER;
        // Drops the images of every format and size whose time lies in the span.
        m_store.Remove([span](const Entry& e) { return Inside(span, e.time); });
        return S_OK;
    }
    STDMETHODIMP SetMemoryBudget(ULONGLONG bytes) override
    {
        m_store.SetBudget(bytes);
        return S_OK;
    }
    STDMETHODIMP GetNumImages(ULONG* count) override
    {
        if (!count)
            return E_POINTER;
        *count = m_store.Count();
        return S_OK;
    }
    STDMETHODIMP Fetch(const tagKQTIME* time, const tagKQGRAPHPARAM* param, IKQImage** image) override
    {
        if (!time)
            return E_POINTER;
        const double t = time->seconds;
        // The time must equal the stored one exactly; no nearest image is looked for.
        return m_store.Fetch(ParamKey(param), [t](const Entry& e) { return e.time == t; }, image);
    }
    STDMETHODIMP FetchAny(const tagKQTIMESPAN* span, const tagKQGRAPHPARAM* param, IKQImage** image) override
    {
        if (!span)
            return E_POINTER;
        // Of several images in the span, the one used last is returned, which need not be the
        // earliest or the closest to the start.
        return m_store.Fetch(ParamKey(param), [span](const Entry& e) { return Inside(span, e.time); }, image);
    }
    STDMETHODIMP GetMemoryUsed(ULONGLONG* bytes) override
    {
        if (!bytes)
            return E_POINTER;
        *bytes = m_store.Used();
        return S_OK;
    }
    STDMETHODIMP Clear() override
    {
        // Empties the store through Remove, so the byte total returns to 0 with the entries; the
        // budget stays as set.
        m_store.Remove([](const Entry&) { return true; });
        return S_OK;
    }
    STDMETHODIMP FlushRam() override { return Clear(); }

private:
    CImageStore m_store;
};

// The time an alias stands for: its place in its source, or none for
// content that does not change with time.
double AliasTime(double time, const tagKQGRAPHDATAALIAS* alias)
{
    // An infinite or NaN source position marks such content. Every request then maps to time 0, so
    // one image per content and parameter set serves all times.
    if (!std::isfinite(alias->dSource))
        return 0.0;
    // At time 12, a start of 10 and a source position of 3 give 5. Another alias of the same
    // content that starts at 100 from position 3 also gives 5 at time 102, so both share one
    // cached image.
    return time - alias->dStart + alias->dSource;
}

// Stores images by content and place in the source, so the same material is found again wherever
// it is used. It rests on the same CImageStore as the LRU cache, with the alias's content id
// filled in and the time translated by AliasTime in both Add and Fetch; the two must translate
// alike or nothing would match.
class CAliasImageCache final : public CCounted<IKQAliasImageCache> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQAliasImageCache)
            return E_NOINTERFACE;
        *out = static_cast<IKQAliasImageCache*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Add(const tagKQTIME* time, const tagKQGRAPHDATAALIAS* alias, const tagKQGRAPHPARAM* param,
                     IKQImage* image) override
    {
        if (!time || !alias)
            return E_POINTER;
        return m_store.Add(AliasTime(time->seconds, alias), alias->idContent, param, image);
    }
    STDMETHODIMP GetNumImages(ULONG* count) override
    {
        if (!count)
            return E_POINTER;
        *count = m_store.Count();
        return S_OK;
    }
    STDMETHODIMP Fetch(const tagKQTIME* time, const tagKQGRAPHDATAALIAS* alias, const tagKQGRAPHPARAM* param,
                       IKQImage** image) override
    {
        if (!time || !alias)
            return E_POINTER;
        const double t = AliasTime(time->seconds, alias);
        // Copied out so that the match function holds plain values and does not reach through the
        // caller's alias.
        const GUID content = alias->idContent;
        return m_store.Fetch(
            ParamKey(param), [t, content](const Entry& e) { return e.time == t && e.content == content; }, image);
    }
    STDMETHODIMP SetMemoryBudget(ULONGLONG bytes) override
    {
        m_store.SetBudget(bytes);
        return S_OK;
    }
    STDMETHODIMP GetMemoryUsed(ULONGLONG* bytes) override
    {
        if (!bytes)
            return E_POINTER;
        *bytes = m_store.Used();
        return S_OK;
    }
    STDMETHODIMP Clear() override
    {
        m_store.Remove([](const Entry&) { return true; });
        return S_OK;
    }
    STDMETHODIMP FlushRam() override { return Clear(); }

private:
    CImageStore m_store;
};

// Holds one image and the settings that go with it. SetImage fills resolution, position, size and
// format from the image, and the setters may then override them; calling SetImage again overwrites
// those overrides. GetData hands the image out and converts it if the format was changed. All of
// this state is guarded by m_lock.
class CRenderController final : public CCounted<IKQRenderController, IKQRTData> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // IUnknown goes through IKQRenderController each time, because both bases carry one and
        // COM identity needs a single answer.
        if (riid == IID_IUnknown || riid == IID_IKQRenderController)
            *out = static_cast<IKQRenderController*>(this);
        else if (riid == IID_IKQRTData)
            *out = static_cast<IKQRTData*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Pictures only: an expression in place of an image is not rendered here.
    STDMETHODIMP SetExpression(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    // The controller holds a reference; its resolution, position, size and
    // format start as the image's.
    STDMETHODIMP SetImage(IUnknown* object) override
    {
        if (!object)
            return E_POINTER;
        // The interface is asked for before the lock and before any change, so an object that is
        // not an image leaves the controller as it was.
        ComPtr<IKQImage> image;
        if (FAILED(object->QueryInterface(IID_IKQImage, image.put_void())))
            return E_NOINTERFACE;
        // One lock covers the image and the values read from it, so GetData cannot pair the new
        // image with the previous format.
        std::lock_guard hold(m_lock);
        m_image = image;
        image->GetSize(&m_res[0], &m_res[1]);
        // Zero stands in for whatever the image does not report. It reports doubles, which are
        // narrowed to the floats this interface uses.
        double x = 0, y = 0, w = 0, h = 0;
        image->GetPosition(&x, &y);
        image->GetAspect(&w, &h);
        m_pos[0] = static_cast<float>(x);
        m_pos[1] = static_cast<float>(y);
        m_size[0] = static_cast<float>(w);
        m_size[1] = static_cast<float>(h);
        image->GetFormat(&m_format);
        return S_OK;
    }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP SetOffset(LONG x, LONG y) override
    {
        std::lock_guard hold(m_lock);
        m_offset[0] = x;
        m_offset[1] = y;
        return S_OK;
    }
    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
    STDMETHODIMP SetFrame(LONGLONG frame) override
    {
        std::lock_guard hold(m_lock);
        m_frame = frame;
        return S_OK;
    }
    STDMETHODIMP GetFilledAlpha(LONG* filled) override { return Get(filled, m_filled); }
    STDMETHODIMP SetFilledAlpha(LONG filled) override { return Set(m_filled, filled); }
    STDMETHODIMP GetPremultAlpha(LONG* premultiplied) override { return Get(premultiplied, m_premultiplied); }
    STDMETHODIMP SetPremultAlpha(LONG premultiplied) override { return Set(m_premultiplied, premultiplied); }
    STDMETHODIMP GetRes(LONG* x, LONG* y) override
    {
        if (!x || !y)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        *x = m_res[0];
        *y = m_res[1];
        return S_OK;
    }
    STDMETHODIMP SetRes(LONG x, LONG y) override
    {
        std::lock_guard hold(m_lock);
        m_res[0] = x;
        m_res[1] = y;
        return S_OK;
    }
    STDMETHODIMP GetPos(float* x, float* y) override { return GetPair(m_pos, x, y); }
    STDMETHODIMP SetPos(float x, float y) override { return SetPair(m_pos, x, y); }
    STDMETHODIMP GetSize(float* w, float* h) override { return GetPair(m_size, w, h); }
    STDMETHODIMP SetSize(float w, float h) override { return SetPair(m_size, w, h); }
    STDMETHODIMP Reserved24() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved25() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved26() override { return E_NOTIMPL; }
    STDMETHODIMP SetFieldDominance(LONG dominance) override { return Set(m_dominance, dominance); }
    STDMETHODIMP GetFormat(GUID* format) override
    {
        if (!format)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        *format = m_format;
        return S_OK;
    }
    // Nothing is converted here: the format is noted, and GetData acts on it. GUID_NULL asks for
    // the image in its own format.
    STDMETHODIMP SetFormat(REFGUID format) override
    {
        std::lock_guard hold(m_lock);
        m_format = format;
        return S_OK;
    }

    // The image, converted into the controller's format when that differs.
    STDMETHODIMP GetData(IUnknown*, REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Held through the conversion as well, so other calls on the controller wait until it is
        // done.
        std::lock_guard hold(m_lock);
        // No image has been set yet. The output is already null at this point.
        if (!m_image)
            return E_UNEXPECTED;
        GUID own = GUID_NULL;
        m_image->GetFormat(&own);
        // No conversion is needed, so the caller gets an interface on the stored image itself and
        // not a copy.
        if (m_format == GUID_NULL || m_format == own)
            return m_image->QueryInterface(riid, out);
        // The result is not kept, so each call with a differing format converts again.
        return qbILConvertImage(m_image.get(), riid, out, m_format, qbILGetAllFlags(), QBIL_CHANNELS_ALL);
    }

private:
    // The field comes in by reference so that it is read after the lock is taken; passed by value,
    // it would be read before.
    HRESULT Get(LONG* out, const LONG& value)
    {
        if (!out)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        *out = value;
        return S_OK;
    }
    HRESULT Set(LONG& target, LONG value)
    {
        std::lock_guard hold(m_lock);
        target = value;
        return S_OK;
    }
    // Both values are copied under one lock, so a reader never gets one half of a SetPair and one
    // half of the pair before it.
    HRESULT GetPair(const float (&pair)[2], float* a, float* b)
    {
        if (!a || !b)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        *a = pair[0];
        *b = pair[1];
        return S_OK;
    }
    HRESULT SetPair(float (&pair)[2], float a, float b)
    {
        std::lock_guard hold(m_lock);
        pair[0] = a;
        pair[1] = b;
        return S_OK;
    }

    std::mutex m_lock;
    ComPtr<IKQImage> m_image;

    LONGLONG m_frame = 0;
    LONG m_filled = 0;
    LONG m_premultiplied = 0;
    LONG m_offset[2]{};
    LONG m_dominance = 0;
    LONG m_res[2]{};
    float m_pos[2]{};
    float m_size[2]{};
    GUID m_format = GUID_NULL;
};

template <class T> using CFactory = CKqClassFactory<T, 0, 0>;

// Finds the module from the address of a function inside it, which works whatever name the module
// was loaded under. The result is worked out once and kept.
HINSTANCE ThisModule()
{
    static HINSTANCE instance = [] {
        HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&ThisModule));
        // The handle names the module; the reference that finding it took is not kept.
        if (self)
            FreeLibrary(self);
        return static_cast<HINSTANCE>(self);
    }();
    return instance;
}

} // namespace

HRESULT KQFrameworkHostRegisterClasses()
{
    // Stops at the first failure and returns it; classes registered before that stay registered.
    for (auto [clsid, name] : {std::pair{&CLSID_KQLRUImageCache, L"KQ.LRUImageCache"},
                               std::pair{&CLSID_KQAliasImageCache, L"KQ.AliasImageCache"},
                               std::pair{&CLSID_KQRenderController, L"KQ.RenderController"}}) {
        const HRESULT hr = KSRegisterCOMObject(*clsid, ThisModule(), name);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Each factory receives the address of the plain counter, the same one that g_objects wraps
    // for the objects' own counting.
    IClassFactory* factory = nullptr;
    if (clsid == CLSID_KQLRUImageCache)
        factory = new (std::nothrow) CFactory<CLRUImageCache>(&g_objectCount);
    else if (clsid == CLSID_KQAliasImageCache)
        factory = new (std::nothrow) CFactory<CAliasImageCache>(&g_objectCount);
    else if (clsid == CLSID_KQRenderController)
        factory = new (std::nothrow) CFactory<CRenderController>(&g_objectCount);
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    if (!factory)
        return E_OUTOFMEMORY;
    // The query adds the caller's reference, and the release gives up the one from creation. If
    // the interface is not supported, that release destroys the factory and the error is passed
    // on.
    const HRESULT hr = factory->QueryInterface(riid, out);
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow()
{
    // The count covers factories and server locks as well as objects, so unloading is allowed once
    // none of them is left.
    return g_objects.load() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    return KQFrameworkHostRegisterClasses();
}

STDAPI DllUnregisterServer()
{
    HRESULT result = S_OK;
    // Unlike registration, this goes on after a failure so that as many classes as possible are
    // removed. If several fail, the last error is returned.
    for (const GUID* clsid : {&CLSID_KQLRUImageCache, &CLSID_KQAliasImageCache, &CLSID_KQRenderController}) {
        const HRESULT hr = KSUnregisterCOMObject(*clsid);
        if (FAILED(hr))
            result = hr;
    }
    return result;
}
