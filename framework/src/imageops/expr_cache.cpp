// Sub-expressions of extended image operators and the expression cache:
// one cache per image format, each a list of stretches with the expression
// that produces them, so that a later request inside a known stretch gets the
// cached tree, shifted when it starts later.
#include <pendra/image_oper_ex.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>

// Named (not anonymous): the cache record of the operator class holds one.
namespace pendra_expr_cache {

// The fields of an image request that make its format. Requests without the
// image form have the zero format.
struct ImageFormatKey {
    // The number of expression caches in the process that use this key. It is guarded by KeyLock
    // and is not part of the format, so SameFormat leaves it out.
    int uses = 0;
    DWORD imageFlags = 0;
    LONG precision = 0;
    DWORD extra = 0;
    LONG rasterWidth = 0;
    LONG rasterHeight = 0;
    float scale = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    GUID format{};
    GUID alternate{};

    // Floats are compared exactly: scales of 1.0 and 1.0001 are two formats, each with its own
    // cache.
    bool SameFormat(const ImageFormatKey& o) const
    {
        return imageFlags == o.imageFlags && precision == o.precision && extra == o.extra &&
               rasterWidth == o.rasterWidth && rasterHeight == o.rasterHeight && scale == o.scale && width == o.width &&
               height == o.height && x == o.x && y == o.y && format == o.format && alternate == o.alternate;
    }
};

} // namespace pendra_expr_cache

using pendra_expr_cache::ImageFormatKey;

namespace {

// The smallest cbSize at which a parameter record is read in its image form.
constexpr ULONG kImageParamSize = 184;

ImageFormatKey KeyOf(const tagKQGRAPHPARAM& param)
{
    ImageFormatKey key;
    // A shorter record does not have the image fields, so the cast below would read past its end.
    // It keeps the zero format, and all such requests share one cache.
    if (param.cbSize < kImageParamSize)
        return key;
    const auto& image = static_cast<const tagKQGRAPHIMAGEPARAM&>(param);
    key.imageFlags = image.dwImageFlags;
    key.precision = image.lPrecision;
    key.extra = image.dwExtra;
    key.rasterWidth = image.lRasterWidth;
    key.rasterHeight = image.lRasterHeight;
    key.scale = image.fCompressionRatio;
    key.width = image.fWorldWidth;
    key.height = image.fWorldHeight;
    key.x = image.fWorldX;
    key.y = image.fWorldY;
    key.format = image.idImageFormat;
    key.alternate = image.idImageFormatAlpha;
    return key;
}

// The process's keys, most recently found first; shared by every operator.
std::mutex& KeyLock()
{
    // As a local static, the mutex is made at its first use, whatever the order in which other
    // statics are set up.
    static std::mutex lock;
    return lock;
}

std::list<ImageFormatKey*>& Keys()
{
    static std::list<ImageFormatKey*> keys;
    return keys;
}

// A key equal to `wanted` with one more use, made when none exists.
ImageFormatKey* TakeKey(const ImageFormatKey& wanted)
{
    // Held over both the search and the insertion, so that two threads asking for the same new
    // format cannot each make a key.
    std::lock_guard<std::mutex> guard(KeyLock());
    auto& keys = Keys();
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if ((*it)->SameFormat(wanted)) {
            // The pointer is copied out first because erase makes the iterator invalid.
            ImageFormatKey* key = *it;
            keys.erase(it);
            keys.push_front(key);
            ++key->uses;
            return key;
        }
    }
    auto* key = new ImageFormatKey(wanted);
    key->uses = 1;
    keys.push_front(key);
    return key;
}

// Gives back one use taken by TakeKey. The last one removes the key from the list and deletes it,
// so the caller must not touch the key afterwards.
void DropKey(ImageFormatKey* key)
{
    std::lock_guard<std::mutex> guard(KeyLock());
    if (--key->uses > 0)
        return;
    Keys().remove(key);
    delete key;
}

// The whole units of a time in its own format (frames for frame formats).
LONGLONG Count(const CKQTime& time)
{
    return static_cast<long long>(time);
}

// A span's stop in the format and rate of its start.
CKQTime StopOf(const CKQTimeSpan& span)
{
    // Starting from a copy of the start makes the two counts comparable. At 30 frames per second,
    // a span of 1-2 s counts 30 and 60, so its length is 30.
    CKQTime stop = span.GetStart();
    stop.SetSeconds(span.GetStop().GetSeconds());
    return stop;
}

// The way back from Count: a time of the given count, in the format and rate of another time.
CKQTime TimeAt(const tagKQTIME& like, LONGLONG count)
{
    return CKQTime(like.format, static_cast<double>(count), like.ticksPerSecond);
}

// The common part of two spans, in the first one's format.
CKQTimeSpan Intersect(const CKQTimeSpan& a, const CKQTimeSpan& b)
{
    // Spans that do not meet come out with the stop before the start: 0-2 s and 5-7 s give 5 to 2.
    // The result is only meaningful for spans that overlap.
    CKQTimeSpan out = a;
    if (b.GetStart().GetSeconds() > out.GetStart().GetSeconds())
        out.GetStart().SetSeconds(b.GetStart().GetSeconds());
    if (b.GetStop().GetSeconds() < out.GetStop().GetSeconds())
        out.GetStop().SetSeconds(b.GetStop().GetSeconds());
    return out;
}

void WriteSpan(tagKQGRAPHPARAM* param, const CKQTimeSpan& span)
{
    param->tsSpan.start = span.GetStart();
    param->tsSpan.stop = StopOf(span);
}

} // namespace

// One cache: a format key and the stretches it knows, in start order.
struct CKQBaseImageOperEx::ExprCache {
    // Covers the counts from start up to, but not including, start + length, in the format of the
    // request that produced it.
    struct Stretch {
        LONGLONG start;
        LONGLONG length;
        IKQExpression* expression; // one reference
    };

    // Takes over the use of the key that TakeKey counted; the destructor returns it together with
    // the references of the stretches. A copy would give both back twice, hence no copying.
    explicit ExprCache(ImageFormatKey* k) : key(k) {}
    ~ExprCache()
    {
        for (Stretch& stretch : stretches)
            stretch.expression->Release();
        DropKey(key);
    }
    ExprCache(const ExprCache&) = delete;
    ExprCache& operator=(const ExprCache&) = delete;

    const Stretch* Find(LONGLONG count) const
    {
        // A stretch with start 10 and length 5 answers for 10 to 14, not 15. The pointer returned
        // is good only until the vector changes, so the caller keeps the property lock while using
        // it.
        for (const Stretch& stretch : stretches) {
            if (stretch.start <= count && count < stretch.start + stretch.length)
                return &stretch;
        }
        return nullptr;
    }
    // Drops every stretch that meets [start, start + length).
    void Remove(LONGLONG start, LONGLONG length)
    {
        const LONGLONG stop = start + length;
        auto gone = std::remove_if(stretches.begin(), stretches.end(), [&](const Stretch& s) {
            // A stretch is dropped whole, never trimmed, and one that only touches the range
            // stays: removing from 10 on leaves a stretch of 0 to 9. The predicate runs once for
            // each element, so each reference is released once.
            if (s.start < stop && start < s.start + s.length) {
                s.expression->Release();
                return true;
            }
            return false;
        });
        stretches.erase(gone, stretches.end());
    }
    // Takes over the stretch's reference. The caller first calls Remove for the same range; that
    // keeps the stretches from overlapping and lets Find stop at its first hit.
    void Add(const Stretch& stretch)
    {
        auto at =
            std::find_if(stretches.begin(), stretches.end(), [&](const Stretch& s) { return s.start > stretch.start; });
        stretches.insert(at, stretch);
    }

    ImageFormatKey* key;
    std::vector<Stretch> stretches;
};

// Counts the keys of the whole process, not those of this operator.
ULONG CKQBaseImageOperEx::GetNumImageFormatKeys()
{
    std::lock_guard<std::mutex> guard(KeyLock());
    return static_cast<ULONG>(Keys().size());
}

// Finds the cache for the request's format and moves it to the front, so that formats in use are
// found quickly. An unknown format gets a new, empty cache even if the caller only wants to look
// something up. Callers hold the property lock.
CKQBaseImageOperEx::ExprCache& CKQBaseImageOperEx::GetExprCache(const tagKQGRAPHPARAM& param)
{
    const ImageFormatKey wanted = KeyOf(param);
    for (size_t i = 0; i < m_exprCaches.size(); ++i) {
        if (m_exprCaches[i]->key->SameFormat(wanted)) {
            ExprCache* cache = m_exprCaches[i];
            m_exprCaches.erase(m_exprCaches.begin() + static_cast<std::ptrdiff_t>(i));
            m_exprCaches.insert(m_exprCaches.begin(), cache);
            return *cache;
        }
    }
    auto* cache = new ExprCache(TakeKey(wanted));
    m_exprCaches.insert(m_exprCaches.begin(), cache);
    return *cache;
}

void CKQBaseImageOperEx::FlushExprCache()
{
    PropLock();
    // Deleting a cache also releases its expressions and its use of the shared key.
    for (ExprCache* cache : m_exprCaches)
        delete cache;
    m_exprCaches.clear();
    PropUnLock();
}

HRESULT CKQBaseImageOperEx::OnInvalidateExpr(const CKQTimeSpan& span)
{
    PropLock();
    if (m_pContent) {
        const double rate = GetTicksPerSecond();
        CKQTimeSpan cut(KQTF_VIDEO_FRAMES, 0.0, 0.0, rate);
        // Negative times count as 0 and late ones end with CKQTimeSpan::Days. At 30 ticks per
        // second, -1 to 2 s becomes frames 0 to 60, and stretches meeting that range go from the
        // cache of every format.
        const double start = std::max(span.GetStart().GetSeconds(), 0.0);
        const double stop = std::min(span.GetStop().GetSeconds(), CKQTimeSpan::Days.GetStop().GetSeconds());
        cut.GetStart().SetSeconds(start);
        cut.GetStop().SetSeconds(stop);
        const LONGLONG first = Count(cut.GetStart());
        const LONGLONG last = Count(StopOf(cut));
        if (last > first) {
            for (ExprCache* cache : m_exprCaches)
                cache->Remove(first, last - first);
        }
    }
    PropUnLock();
    return S_OK;
}

// Returns the expression for the start of the requested span, with a reference for the caller, and
// narrows the span in param to the part it is good for; the caller asks again for the rest.
// S_FALSE means there is no expression for that part, and expression and type are then null.
HRESULT CKQBaseImageOperEx::GetSubExpression(tagKQGRAPHPARAM* param, IKQExpression*& expression, tagKQExprType*& type)
{
    CKQTimeSpan w(param->tsSpan);
    expression = nullptr;
    type = nullptr;
    auto fail = [&](HRESULT hr) {
        if (expression)
            expression->Release();
        expression = nullptr;
        type = nullptr;
        WriteSpan(param, w);
        return hr;
    };

    PropLock();
    HRESULT hr = OnValidateOutputAliases();
    if (FAILED(hr)) {
        PropUnLock();
        return fail(hr);
    }
    // Bit 0x10 in the request's flags turns the cache off for this one call, for reading as well
    // as storing.
    const bool useCache = (m_ulCachingMode & KQCACHING_EXPRESSIONS) && !(param->dwFlags & 0x10);
    bool beyond = false;
    double sliceStop = 0.0;
    const unsigned s = m_slices.FindIndexFromTime(w.GetStart());
    if (s != CKQTimeSpans::NotFound && s < m_slices.GetNumTimeSpans()) {
        const CKQTimeSpan& slice = m_slices[s];
        if (slice.GetStart().GetSeconds() <= w.GetStart().GetSeconds() + CKQTime::Epsilon &&
            w.GetStart().GetSeconds() < slice.GetStop().GetSeconds()) {
            sliceStop = slice.GetStop().GetSeconds();
            // Notes that the slice goes on after the request. For a request of 2-3 s in a slice of
            // 0-10 s the expression is then produced for 2-10 s, so a later request for 4-5 s can
            // be served from the cache. The caller still gets 2-3 s back.
            beyond = sliceStop > w.GetStop().GetSeconds() + CKQTime::Epsilon;
            w = Intersect(w, slice);
        }
    }
    if (m_outputAliases.FindAlias(w.GetStart().GetSeconds()) == KQPORT_NOTFOUND) {
        WriteSpan(param, w);
        PropUnLock();
        return S_FALSE;
    }
    const LONGLONG startCount = Count(w.GetStart());
    const LONGLONG lengthCount = Count(StopOf(w)) - startCount;
    bool found = false;
    // Assignment keeps a time's format: the stretch is counted in the request's.
    CKQTimeSpan cached = w;
    LONGLONG cachedStart = 0;
    if (useCache) {
        const ExprCache::Stretch* stretch = GetExprCache(*param).Find(startCount);
        if (stretch && stretch->start <= startCount + lengthCount) {
            cachedStart = stretch->start;
            cached = CKQTimeSpan(TimeAt(w.GetStart(), stretch->start),
                                 TimeAt(w.GetStart(), stretch->start + stretch->length));
            // The query adds a reference of the caller's own, so the expression survives if the
            // stretch is dropped once the lock is released. If it fails, the expression is
            // produced anew.
            found = SUCCEEDED(
                stretch->expression->QueryInterface(IID_IKQExpression, reinterpret_cast<void**>(&expression)));
        }
    } else {
        // Nothing will be stored, so producing more than was asked for would be wasted.
        beyond = false;
    }
    // The lock is not held while the expression is shifted or produced.
    PropUnLock();

    if (found) {
        // A stretch from 30 that serves a request from 45 is shifted by 15. The offset is never
        // negative, because Find only returns stretches that start at or before the request.
        const LONG offset = static_cast<LONG>(startCount - cachedStart);
        if (offset != 0) {
            hr = OffsetExpression(&expression, offset);
            if (FAILED(hr))
                return fail(hr);
        }
    } else {
        WriteSpan(param, w);
        if (beyond)
            param->tsSpan.stop.seconds = sliceStop;
        param->dwFlags |= 0x80;
        tagKQGRAPHDATA data;
        KQGraphDataInit(&data);
        CKQPortOut* port = GetMainOutputPortReference();
        hr = OnRequestData(port ? static_cast<IKQRequestData*>(port) : nullptr, param, &data);
        if (port)
            port->Release();
        auto dropData = [&] {
            if (data.pUnkResult)
                data.pUnkResult->Release();
            data.pUnkResult = nullptr;
        };
        if (hr == S_FALSE) {
            // The producer may have narrowed the span in param to the part its answer holds for;
            // the caller gets what that has in common with the request.
            const CKQTimeSpan left = Intersect(w, CKQTimeSpan(param->tsSpan));
            dropData();
            WriteSpan(param, left);
            return S_FALSE;
        }
        if (FAILED(hr)) {
            dropData();
            return fail(hr);
        }
        if (!data.pUnkResult)
            return fail(E_UNEXPECTED);
        hr = data.pUnkResult->QueryInterface(IID_IKQExpression, reinterpret_cast<void**>(&expression));
        dropData();
        if (FAILED(hr))
            return fail(hr);
        if (!expression)
            return fail(E_FAIL);
        // The stretch is taken from the span the producer left in param, which may be shorter than
        // the one requested.
        cached = CKQTimeSpan(param->tsSpan);
        if (useCache) {
            // This reference belongs to the cache; the one from the query goes to the caller.
            expression->AddRef();
            const ExprCache::Stretch stretch{Count(cached.GetStart()), Count(StopOf(cached)) - Count(cached.GetStart()),
                                             expression};
            PropLock();
            // Looked up again because the lock was free in the meantime and the caches may have
            // been flushed or reordered.
            ExprCache& cache = GetExprCache(*param);
            cache.Remove(stretch.start, stretch.length);
            cache.Add(stretch);
            PropUnLock();
        }
        hr = S_OK;
    }
    if (FAILED(expression->GetType(&type)) || !type)
        return fail(E_FAIL);
    WriteSpan(param, Intersect(w, cached));
    return hr;
}

// Replaces the expression by a copy shifted by the offset, operands included. The original may sit
// in a cache and serve other requests, so it is never changed. On success the caller's reference
// to the old one is exchanged for one to the new; on failure the caller's pointer and reference
// stay as they were.
HRESULT CKQBaseImageOperEx::OffsetExpression(IKQExpression** expression, LONG offset)
{
    IKQExpression* old = *expression;
    tagKQExprType* type = nullptr;
    old->GetType(&type);
    if (!type)
        return E_POINTER;
    // A source expression is not shifted: the caller keeps the same object.
    if (type->ulFlags & KQEXPR_FLAG_SOURCE)
        return S_OK;
    IUnknown* node = nullptr;
    old->GetNode(&node);
    CKQExpression* copy = nullptr;
    HRESULT hr = CKQExpression::CreateInstance(node, *type, &copy);
    if (node)
        node->Release();
    if (FAILED(hr))
        return hr;
    IUnknown* cache = nullptr;
    old->GetCache(&cache);
    copy->SetCache(cache);
    if (cache)
        cache->Release();
    tagKQExprType* copyType = nullptr;
    copy->GetType(&copyType);
    // Written through the pointer into the copy's own type: a storage offset of 30 with a shift of
    // 15 becomes 45.
    copyType->ulStgOffset += static_cast<ULONG>(offset);
    ULONG count = 0;
    old->GetNum(&count);
    for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
        IKQExpression* sub = nullptr;
        hr = old->GetAt(i, &sub);
        if (SUCCEEDED(hr) && sub) {
            hr = OffsetExpression(&sub, offset);
            if (SUCCEEDED(hr))
                hr = copy->Add(sub);
            // Drops the loop's reference, whether sub is still the original operand or already its
            // shifted copy.
            sub->Release();
        }
    }
    if (FAILED(hr)) {
        copy->Release();
        return hr;
    }
    old->Release();
    *expression = copy;
    return S_OK;
}

// True only if this expression and all those below it have at least one of the mode bits 0x2 and
// 0x4. Anything that cannot be read, a null operand included, counts as not playable.
bool CKQBaseImageOperEx::IsExprRtPlayable(IKQExpression* expression)
{
    if (!expression)
        return false;
    tagKQExprType* type = nullptr;
    if (FAILED(expression->GetType(&type)) || !type || !(type->ulMode & 0x6))
        return false;
    ULONG count = 0;
    if (FAILED(expression->GetNum(&count)))
        return false;
    for (ULONG i = 0; i < count; ++i) {
        IKQExpression* sub = nullptr;
        if (FAILED(expression->GetAt(i, &sub)) || !sub)
            return false;
        const bool playable = IsExprRtPlayable(sub);
        sub->Release();
        if (!playable)
            return false;
    }
    return true;
}
