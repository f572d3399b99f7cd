// Source and consumer records: release, copy, the path of a clip file, the
// conversions to and from the source models' consumer, and the "CONS" chunk.
#include <pendra/image_oper_ex.h>
#include <pendra/sources.h>

#include <corbel/content.h>
#include <corbel/graph_puller_settings.h>

#include <corbel/dictionary.h>
#include <corbel/storage_helpers.h>
#include <corbel/variant.h>
#include <ovt/clip_properties.h>
#include <pendra/expression.h>
#include <platform/file.h>
#include <platform/text.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// The clip file's property set
const GUID kClipPropertySet = FMTID_KQClipProperties;
// Stored in ulSize by the functions that fill a record from scratch, as fixed numbers and not as
// sizeof.
constexpr ULONG kConsumerSize = 56;
constexpr ULONG kSourceSize = 20;
// Length of the channel name field, terminator included; both conversions below use it.
constexpr size_t kOvtTextChars = 64;

// The caller owns the returned reference and must Release it. Null means that no manager could be
// had, and each caller decides what it can do without one.
IKQProjectManager* ProjectManager()
{
    IKQProjectManager* manager = nullptr;
    if (FAILED(KQGetIKQProjectManager(&manager)))
        return nullptr;
    return manager;
}

// Copies by stored length, so embedded null characters survive. Null gives null, and so does a
// failed allocation; KQInitSequenceSource tests for the latter.
BSTR CopyOf(BSTR text)
{
    return text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
}

// A clip identifier becomes one name inside the project folder, never a path.
bool IsPlainName(const wchar_t* name)
{
    // The name must not be null; KQGetPathToSource tests that first.
    const std::wstring text = name;
    // Refuses an empty name, either kind of slash, a lone dot and two dots anywhere, so "a..b" is
    // refused along with "..".
    return !text.empty() && text.find(L'/') == std::wstring::npos && text.find(L'\\') == std::wstring::npos &&
           text != L"." && text.find(L"..") == std::wstring::npos;
}

} // namespace

// Frees what the record owns and sets each pointer to null, so a second call finds nothing to
// free. ulSize and ulMask keep their values.
HRESULT KQReleaseSource(KQSOURCE* source)
{
    if (!source)
        return E_POINTER;
    SysFreeString(source->bstrName);
    source->bstrName = nullptr;
    // A link belongs to the project manager and can only be given back through it.
    if (source->pLink) {
        if (IKQProjectManager* manager = ProjectManager()) {
            manager->FreeProjectLink(source->pLink);
            manager->Release();
        }
        source->pLink = nullptr;
    }
    source->ulType = 0;
    return S_OK;
}

HRESULT KQReleaseConsumer(KQCONSUMER* consumer)
{
    if (!consumer)
        return E_POINTER;
    // The order matters: source and text must be freed while their pointers are still there, since
    // the zeroing below wipes the whole record, size and mask included.
    const HRESULT hr = KQReleaseSource(&consumer->source);
    SysFreeString(consumer->bstrChannelText);
    std::memset(static_cast<void*>(consumer), 0, sizeof *consumer);
    return hr;
}

// The destination's old content is overwritten and not freed, so the caller passes an empty or
// already released record. Afterwards the destination owns its own name and link.
HRESULT KQCopySource(KQSOURCE* destination, KQSOURCE* const source)
{
    if (!destination || !source)
        return E_POINTER;
    // Copying a record onto itself would replace its strings with copies and lose the originals.
    if (destination == source)
        return S_OK;
    destination->ulSize = source->ulSize;
    destination->ulMask = source->ulMask;
    destination->ulType = source->ulType;
    destination->bstrName = CopyOf(source->bstrName);
    // Null first, so that without a manager the copy has no link. Sharing the source's pointer
    // would let two releases free one link.
    destination->pLink = nullptr;
    if (source->pLink) {
        if (IKQProjectManager* manager = ProjectManager()) {
            manager->CopyProjectLink(&destination->pLink, source->pLink);
            manager->Release();
        }
    }
    return S_OK;
}

HRESULT KQCopyConsumer(KQCONSUMER* destination, KQCONSUMER* const source)
{
    if (!destination || !source)
        return E_POINTER;
    if (destination == source)
        return S_OK;
    // The result needs no test: this call fails only on null pointers, and both addresses are
    // valid here.
    KQCopySource(&destination->source, &source->source);
    destination->lChannelKind = source->lChannelKind;
    destination->ulChannelWord = source->ulChannelWord;
    destination->dStart = source->dStart;
    destination->dDuration = source->dDuration;
    destination->bstrChannelText = CopyOf(source->bstrChannelText);
    return S_OK;
}

HRESULT KQGetPathToSource(KQSOURCE* const source, wchar_t* buffer, ULONG capacity)
{
    if (!source || !buffer)
        return E_POINTER;
    if (capacity == 0)
        return E_INVALIDARG;
    // Emptied before the remaining tests, so each later failure leaves an empty string in the
    // buffer.
    buffer[0] = 0;
    constexpr ULONG needed = KQSOURCE_TYPE | KQSOURCE_LINK | KQSOURCE_NAME;
    // All three fields must be marked as present, the link included, because the folder is looked
    // up from it.
    if ((source->ulMask & needed) != needed)
        return E_INVALIDARG;
    if (source->ulType != KQSOURCE_SEQUENCE)
        return E_NOTIMPL;
    // The name comes from a record that may have been loaded from a file, and it is about to
    // become the last part of a path.
    if (!source->bstrName || !IsPlainName(source->bstrName))
        return E_INVALIDARG;
    IKQProjectManager* manager = ProjectManager();
    if (!manager)
        return E_FAIL;
    BSTR folder = nullptr;
    const HRESULT hr = manager->GetProjectPath(source->pLink, &folder);
    // Released before the result is looked at, so both outcomes are covered.
    manager->Release();
    if (FAILED(hr)) {
        SysFreeString(folder);
        return hr;
    }
    const std::wstring path = platform::JoinPath(folder ? folder : L"", source->bstrName);
    // The length must be read before the folder string is freed. With a folder of 5 characters and
    // a name of 6, the capacity must be at least 5 + 6 + 2 = 13; the second test covers the string
    // as it was really joined.
    const size_t folderLength = folder ? SysStringLen(folder) : 0;
    SysFreeString(folder);
    // The folder, one separator, the name and the terminator must fit.
    if (capacity < folderLength + SysStringLen(source->bstrName) + 2 || capacity < path.size() + 1)
        return E_INVALIDARG;
    // The extra character is the terminator.
    std::wmemcpy(buffer, path.c_str(), path.size() + 1);
    return S_OK;
}

HRESULT KQConsumerToOvtConsumer(const KQCONSUMER* consumer, OVT_CONSUMER* ovt)
{
    if (!consumer || !ovt)
        return E_POINTER;
    // Zeroed, not released, so an old sourceName must be freed beforehand. The record also stays
    // zeroed when the consumer is refused below.
    std::memset(static_cast<void*>(ovt), 0, sizeof *ovt);
    // Only operator sources convert, and every bit of the operator mask must be set; one missing
    // bit is enough for E_INVALIDARG.
    if ((consumer->source.ulMask & KQCONSUMER_OPERATOR_MASK) != KQCONSUMER_OPERATOR_MASK ||
        consumer->source.ulType != KQSOURCE_OPERATOR)
        return E_INVALIDARG;
    // A new string that the owner of the converted record must free.
    ovt->sourceName = CopyOf(consumer->source.bstrName);
    ovt->start = consumer->dStart;
    ovt->length = consumer->dDuration;
    // Only kinds 1 and 2 pass in this direction. OvtConsumerToKQConsumer also accepts 4, 8 and 16,
    // so those three become 0 on the way back.
    ovt->channel.type = consumer->lChannelKind == 1 || consumer->lChannelKind == 2 ? consumer->lChannelKind : 0;
    // The field holds 63 characters and the terminator; a longer text is cut.
    const std::wstring text = consumer->bstrChannelText ? std::wstring(consumer->bstrChannelText) : std::wstring();
    // A text of 70 characters keeps its first 63. A missing text gives an empty name.
    platform::CopyTextToField(std::wstring_view(text).substr(0, kOvtTextChars - 1), ovt->channel.name);
    return S_OK;
}

HRESULT OvtConsumerToKQConsumer(const OVT_CONSUMER* ovt, KQCONSUMER* consumer)
{
    if (!ovt || !consumer)
        return E_POINTER;
    // Zeroed without being released. ulChannelWord and pLink have no counterpart in the conversion
    // and stay 0 and null.
    std::memset(static_cast<void*>(consumer), 0, sizeof *consumer);
    consumer->source.ulSize = kConsumerSize;
    consumer->source.ulMask = KQCONSUMER_OPERATOR_MASK;
    consumer->source.ulType = KQSOURCE_OPERATOR;
    consumer->source.bstrName = CopyOf(ovt->sourceName);
    consumer->dStart = ovt->start;
    consumer->dDuration = ovt->length;
    const LONG kind = ovt->channel.type;
    // Single kinds only: 4 is kept, while 3 or 32 becomes 0.
    consumer->lChannelKind = kind == 1 || kind == 2 || kind == 4 || kind == 8 || kind == 16 ? kind : 0;
    // An empty field still allocates an empty string, so null here means that the allocation
    // failed.
    consumer->bstrChannelText = SysAllocString(platform::TextOfField(ovt->channel.name, kOvtTextChars).c_str());
    return S_OK;
}

HRESULT KQInitSequenceSource(KQSOURCE* source, const wchar_t* clipFile)
{
    if (!source || !clipFile)
        return E_POINTER;
    // The record is made complete before anything can fail, so the caller may release it after an
    // error. Its former content is overwritten, not freed.
    source->ulSize = kSourceSize;
    // The link is marked as present although it stays null, since KQGetPathToSource insists on all
    // three bits.
    source->ulMask = KQSOURCE_TYPE | KQSOURCE_LINK | KQSOURCE_NAME;
    source->ulType = KQSOURCE_SEQUENCE;
    source->pLink = nullptr;
    source->bstrName = nullptr;
    IStorage* storage = nullptr;
    HRESULT hr = KQGetRootStorageForRead(clipFile, &storage);
    if (FAILED(hr))
        return hr;
    CKQDictionary properties;
    hr = KQLoadPropertySet(storage, kClipPropertySet, properties);
    // The properties are in the dictionary by now, so the storage is closed before the result is
    // tested.
    storage->Release();
    if (FAILED(hr))
        return hr;
    CKQVariant value;
    // The source's name is the identifier kept in the clip file, not the name of the file.
    hr = properties.GetProperty(L"KQClipProp-ClipGuid", value);
    if (FAILED(hr))
        return hr;
    VARIANT text;
    VariantInit(&text);
    hr = value.GetOleVariant(&text);
    if (SUCCEEDED(hr) && text.vt == VT_BSTR && text.bstrVal) {
        // Copied because VariantClear below frees the variant's own string.
        source->bstrName = CopyOf(text.bstrVal);
        hr = source->bstrName ? S_OK : E_OUTOFMEMORY;
    } else if (SUCCEEDED(hr)) {
        // The property exists but is not a string, or is a null one.
        hr = E_FAIL;
    }
    VariantClear(&text);
    return hr;
}

// Writes the mask and then just the fields whose bits are set. KQLoadConsumerFromStream reads them
// back in the same order, so a change to the order or the conditions has to be made in both.
HRESULT KQSaveConsumerToStream(KQStreamHelper& stream, const KQCONSUMER& consumer, const tagKQGRAPHDATAALIAS& alias)
{
    HRESULT hr = stream.ChunkWriteOpen(KQCHUNK_CONS, KQVERSION_CONS_0101);
    if (FAILED(hr))
        return hr;
    static const GUID kNone{};
    ULONG mask = consumer.source.ulMask;
    // An alias without a content id is not stored. Its bit must be cleared before the mask is
    // written, or the reader would look for an alias array that is not there.
    if (alias.idContent == kNone)
        mask &= ~KQCONSUMER_ALIAS;
    stream.PutUInt32(mask);
    if (mask & KQSOURCE_TYPE)
        stream.PutUInt32(consumer.source.ulType);
    if (mask & KQSOURCE_LINK) {
        if (IKQProjectManager* manager = ProjectManager()) {
            manager->SaveProjectLink(static_cast<IStream*>(stream), consumer.source.pLink);
            manager->Release();
        }
    }
    if (mask & KQSOURCE_NAME)
        stream.PutBSTR(consumer.source.bstrName);
    if (mask & KQCONSUMER_CHANNELKIND)
        stream.PutInt32(consumer.lChannelKind);
    if (mask & KQCONSUMER_CHANNELWORD)
        stream.PutUInt32(consumer.ulChannelWord);
    if (mask & KQCONSUMER_TIMES) {
        stream.PutDouble(consumer.dStart);
        stream.PutDouble(consumer.dDuration);
    }
    if (mask & KQCONSUMER_CHANNELTEXT)
        stream.PutBSTR(consumer.bstrChannelText);
    if (mask & KQCONSUMER_ALIAS) {
        CKQDataAliasArray one;
        // A single alias is stored as an array of one, because the reader loads an array.
        one.AddAlias(alias);
        one.Save(static_cast<IStream*>(stream), TRUE);
    }
    return stream.ChunkWriteClose();
}

HRESULT KQSaveConsumerToStream(KQStreamHelper& stream, const KQCONSUMER& consumer)
{
    // The empty content id makes the other overload drop the alias bit.
    const tagKQGRAPHDATAALIAS none{0.0, 0.0, std::numeric_limits<double>::quiet_NaN(), GUID{}};
    return KQSaveConsumerToStream(stream, consumer, none);
}

HRESULT KQLoadConsumerFromStream(KQStreamHelper& stream, KQCONSUMER& consumer, CKQDataAliasArray& aliases)
{
    // The record is zeroed, not released, so pass an empty one. A load that fails later may
    // already have read strings or a link into it; KQReleaseConsumer frees them.
    std::memset(static_cast<void*>(&consumer), 0, sizeof consumer);
    consumer.source.ulSize = kConsumerSize;
    ULONG version = 0;
    HRESULT hr = stream.ChunkReadOpen(KQCHUNK_CONS, &version);
    if (FAILED(hr))
        return hr;
    ULONG mask = 0;
    stream.GetUInt32(&mask);
    // The mask is kept as read, alias bit included, even when no aliases are loaded below.
    consumer.source.ulMask = mask;
    if (mask & KQSOURCE_TYPE)
        stream.GetUInt32(&consumer.source.ulType);
    if (mask & KQSOURCE_LINK) {
        if (IKQProjectManager* manager = ProjectManager()) {
            manager->LoadProjectLink(static_cast<IStream*>(stream), &consumer.source.pLink);
            manager->Release();
        }
    }
    if (mask & KQSOURCE_NAME)
        stream.GetBSTR(&consumer.source.bstrName);
    if (mask & KQCONSUMER_CHANNELKIND)
        stream.GetInt32(&consumer.lChannelKind);
    if (mask & KQCONSUMER_CHANNELWORD)
        stream.GetUInt32(&consumer.ulChannelWord);
    if (mask & KQCONSUMER_TIMES) {
        stream.GetDouble(&consumer.dStart);
        stream.GetDouble(&consumer.dDuration);
    }
    if (mask & KQCONSUMER_CHANNELTEXT)
        stream.GetBSTR(&consumer.bstrChannelText);
    // Chunks of an earlier version carry no alias array here, and after a read error the position
    // in the stream means nothing, so in both cases the array is not read.
    if ((mask & KQCONSUMER_ALIAS) && version >= KQVERSION_CONS_0101 && SUCCEEDED(stream.GetStatus())) {
        const HRESULT loaded = aliases.Load(static_cast<IStream*>(stream));
        if (FAILED(loaded))
            hr = loaded;
    }
    // The chunk is closed even if the aliases failed to load. Of several errors the caller sees
    // the aliases' first, then the close, then the stream's status.
    const HRESULT closed = stream.ChunkReadClose();
    if (FAILED(hr))
        return hr;
    if (FAILED(closed))
        return closed;
    return FAILED(stream.GetStatus()) ? stream.GetStatus() : S_OK;
}

HRESULT KQLoadConsumerFromStream(KQStreamHelper& stream, KQCONSUMER& consumer)
{
    CKQDataAliasArray dropped;
    return KQLoadConsumerFromStream(stream, consumer, dropped);
}

// ---------------------------------------------------------------- the consumer walk

namespace {

// A plain source expression
const GUID kPlainSourceExpression = KQEXPR_StreamReaderSource;

} // namespace

// Walks the overlap of span and the project window piece by piece, gathering the consumers each
// piece's expression reports and the time regions that match the type test. Either output may be
// null. S_OK means that at least one consumer was added; S_FALSE means none, even if region grew.
HRESULT KQRequestConsumerData(IKQRequestData* node, const CKQTimeSpan& span, std::vector<tagKQConsumerAlias>* consumers,
                              CKQTimeRegn* region)
{
    if (!node)
        return E_POINTER;
    HRESULT result = S_FALSE;
    LONG format = KQTF_SECONDS;
    VARIANT rate;
    VariantInit(&rate);
    // Seconds serve as the format unless the project holds a frame rate stored as a 32-bit
    // integer.
    if (SUCCEEDED(KQContentGetProperty(L"Project Frame Rate", &rate)) && rate.vt == VT_I4)
        format = rate.lVal;
    VariantClear(&rate);
    CKQTimeSpan window(static_cast<tagKQTIMEFORMAT>(format), CKQTimeSpan::Days, 1.0);
    // Both ends can only move inwards, so a span larger than the window is clipped. A span wholly
    // outside leaves start past stop, and the loop does not run.
    if (span.GetStart().GetSeconds() > window.GetStart().GetSeconds())
        window.GetStart().SetSeconds(span.GetStart().GetSeconds());
    if (span.GetStop().GetSeconds() < window.GetStop().GetSeconds())
        window.GetStop().SetSeconds(span.GetStop().GetSeconds());

    tagKQGRAPHIMAGEPARAM param{};
    CKQGraphPullerSettings().GetImageParams(param);
    // Set after GetImageParams so that its defaults cannot replace the request.
    param.idRequest = KQREQUEST_Expression;
    param.idDataType = KQREQUEST_Expression;
    VARIANT rendering;
    VariantInit(&rendering);
    if (SUCCEEDED(KQContentGetProperty(L"Project Rendering Type", &rendering)) && rendering.vt == VT_I4 &&
        rendering.lVal == 1)
        param.dwFlags |= 2;
    VariantClear(&rendering);

    bool firstRequest = true;
    while (window.GetStart().GetSeconds() < window.GetStop().GetSeconds()) {
        // Each turn asks for all that remains of the window. The node may narrow tsSpan to the
        // piece its answer covers, which is why the span is read back afterwards. The stop is
        // copied from the start to take over its format, and only its seconds are changed.
        param.tsSpan.start = window.GetStart();
        param.tsSpan.stop = window.GetStart();
        param.tsSpan.stop.seconds = window.GetStop().GetSeconds();
        tagKQGRAPHDATA data;
        KQGraphDataInit(&data);
        const HRESULT hr = node->RequestData(nullptr, &param, &data);
        // A failure after the first request ends the walk, but keeps what was gathered and the
        // result so far.
        if (FAILED(hr)) {
            if (data.pUnkResult)
                data.pUnkResult->Release();
            // The failure of the first request is the caller's to see.
            if (firstRequest)
                result = hr;
            break;
        }
        firstRequest = false;
        const double s0 = param.tsSpan.start.seconds;
        const double s1 = param.tsSpan.stop.seconds;
        const double w0 = window.GetStart().GetSeconds();
        const double w1 = window.GetStop().GetSeconds();
        // The piece must lie inside the window and have a length. With a window of 10 to 20, 10 to
        // 15 goes on and 8 to 15 ends the walk. The negated test also catches NaN, for which every
        // comparison is false.
        if (s0 < w0 || s0 >= w1 || s1 <= w0 || s1 > w1 || !(s0 < s1)) {
            if (data.pUnkResult)
                data.pUnkResult->Release();
            break;
        }
        CKQTime first(param.tsSpan.start);
        CKQTime last(param.tsSpan.start);
        last.SetSeconds(s1);
        // Rounded outwards, so the piece asked of the cache covers the whole answered span.
        first = first.Floor();
        last = last.Ceil();
        // Nothing left after rounding: step on by 1.0, as otherwise the same request would repeat
        // without end.
        if (!(first.GetSeconds() < last.GetSeconds() - CKQTime::Epsilon)) {
            if (data.pUnkResult)
                data.pUnkResult->Release();
            window.GetStart() += 1.0;
            continue;
        }
        IKQExpression* expression = nullptr;
        // Other success codes such as S_FALSE give no expression. The piece then adds nothing, but
        // the window still moves on.
        if (hr == S_OK && data.pUnkResult)
            data.pUnkResult->QueryInterface(IID_IKQExpression, reinterpret_cast<void**>(&expression));
        if (consumers && expression) {
            IUnknown* cache = nullptr;
            ICachePlug* plug = nullptr;
            // The plug is a reference of its own, so the cache can be released right after the
            // query.
            if (expression->GetCache(&cache) == S_OK && cache)
                cache->QueryInterface(IID_ICachePlug, reinterpret_cast<void**>(&plug));
            if (cache)
                cache->Release();
            if (plug) {
                std::vector<tagKQConsumerAlias> found;
                // A failed call may have filled some entries, and these are released here. On
                // success the entries are copied as they are and not released, so the strings and
                // links now belong to the caller's vector.
                if (FAILED(plug->GetConsumers(first.GetSeconds(), last.GetSeconds(), &found))) {
                    for (tagKQConsumerAlias& entry : found)
                        KQReleaseConsumer(&entry.consumer);
                } else if (!found.empty()) {
                    consumers->insert(consumers->end(), found.begin(), found.end());
                    result = S_OK;
                }
                plug->Release();
            }
        }
        if (region && expression) {
            tagKQExprType* type = nullptr;
            const bool unread = FAILED(expression->GetType(&type)) || !type;
            // An unreadable type counts as a match, and testing it first keeps type from being
            // used while null. Otherwise the plain source expression matches, or a type with a low
            // mode bit set whose kind is not 4: mode 1 with kind 2 is added, mode 1 with kind 4 is
            // not.
            if (unread || type->idType == kPlainSourceExpression || ((type->ulMode & 0x3) != 0 && type->ulKind != 4))
                *region |= CKQTimeSpan(first, last);
        }
        if (expression)
            expression->Release();
        if (data.pUnkResult)
            data.pUnkResult->Release();
        // Goes on from the rounded end, so time that this piece already covered is not asked for
        // again.
        window.GetStart().SetSeconds(last.GetSeconds());
    }
    return result;
}
