/*
 * Runs one JavaScript program in a Qt engine and serves the global functions it adds through
 * automation. SelectEngine creates the engine, a load evaluates the program and records its
 * functions, and GetScriptDispatch then hands out an object that forwards lookups and calls to the
 * host. Two parallel lists hold the functions and their descriptions: entry n - 1 of both belongs
 * to member identifier n. A dispatch object keeps the host alive, but Close empties the host at
 * once, and later calls get KQSCRIPTHOST_E_NOTREADY. Script failures are reported in the exception
 * record or in the thread's error information.
 */
#include "script_host.h"

#include <platform/error_info.h>
#include <platform/file.h>
#include <platform/simple_object.h>
#include <platform/text.h>

#include <QCoreApplication>
#include <QFile>
#include <QJSValueIterator>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <cmath>
#include <limits>
#include <new>

namespace scripthost {

namespace {

// The engine needs an application object. A program that has none (a console
// program) gets one while any engine of the host lives.
std::shared_ptr<void> HoldApplication()
{
    // The weak pointer lets hosts share one application object without keeping it alive after the
    // last of them.
    static std::weak_ptr<QCoreApplication> owned;
    // This has to come before the instance check, which would also find an application made here
    // and return a placeholder that does not keep it alive.
    if (auto held = owned.lock())
        return held;
    // The program has its own application object, so the caller gets a placeholder that owns
    // nothing of it.
    if (QCoreApplication::instance())
        return std::make_shared<int>(0);
    // QCoreApplication keeps referring to argc and argv as long as it lives, so they must not be
    // locals on the stack.
    static int argc = 1;
    static char name[] = "scripthost";
    static char* argv[] = {name, nullptr};
    auto created = std::make_shared<QCoreApplication>(argc, argv);
    owned = created;
    return created;
}

// The engine does not give a function's source back, so its declaration is
// found in the script: "function name(", "name = function (" or "name = (".
QString DeclarationOf(const QString& program, const QString& name)
{
    // A JavaScript name may contain "$", which means the end of the text in a pattern unless it is
    // escaped.
    const QString quoted = QRegularExpression::escape(name);
    const QString patterns[] = {
        QStringLiteral("\\bfunction\\s*\\*?\\s*%1\\s*\\(").arg(quoted),
        QStringLiteral("(?<![\\w$.])%1\\s*[=:]\\s*(?:async\\s+)?function\\b[^(]*\\(").arg(quoted),
        QStringLiteral("(?<![\\w$.])%1\\s*=\\s*(?:async\\s*)?\\(").arg(quoted),
        QStringLiteral("(?<![\\w$.])%1\\s*=\\s*(?:async\\s+)?[\\w$]+\\s*=>").arg(quoted),
    };
    // The patterns are tried in order, and the first one found anywhere in the program wins.
    for (const QString& pattern : patterns) {
        const QRegularExpressionMatch match = QRegularExpression(pattern).match(program);
        if (!match.hasMatch())
            continue;
        // From the opening parenthesis (or the single parameter before "=>") on.
        const qsizetype end = match.capturedEnd();
        // For "function add(a, b)" the match ends with the parenthesis, so the result starts with
        // "(a, b)".
        if (program.at(end - 1) == QLatin1Char('('))
            return program.mid(end - 1);
        // For "twice = x => 2 * x" the match is "twice = x =>", and what follows its first "=" is
        // " x =>".
        const QString text = match.captured();
        return text.mid(text.indexOf(QLatin1Char('=')) + 1);
    }
    // An empty text gives no parameter names; the function is still served.
    return QString();
}

QString ToQString(const wchar_t* text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

BSTR ToBstr(const QString& text)
{
    const std::wstring wide = text.toStdWString();
    // The length is passed along, so null characters inside the text survive. The caller frees the
    // string, which is null if memory runs out.
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Files come as UTF-16 with a byte-order mark or else as UTF-8.
QString DecodeScript(const QByteArray& bytes)
{
    // The mark is cut off before decoding so that it cannot end up as the first character of the
    // script.
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE)(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return QString::fromUtf8(bytes);
}

HRESULT ToScriptValue(const VARIANT& in, QJSValue& out)
{
    const VARIANT* v = &in;
    // An argument may be a reference to another variant; one such level is followed.
    if (v->vt == (VT_BYREF | VT_VARIANT)) {
        if (!v->pvarVal)
            return E_INVALIDARG;
        v = v->pvarVal;
    }
    switch (v->vt) {
    case VT_EMPTY: out = QJSValue(QJSValue::UndefinedValue); return S_OK;
    case VT_NULL: out = QJSValue(QJSValue::NullValue); return S_OK;
    case VT_BOOL: out = QJSValue(v->boolVal != VARIANT_FALSE); return S_OK;
    // A null BSTR counts as an empty string. The length comes from the BSTR, so null characters
    // inside it are kept.
    case VT_BSTR:
        out = QJSValue(
            QString::fromWCharArray(v->bstrVal ? v->bstrVal : L"", static_cast<int>(SysStringLen(v->bstrVal))));
        return S_OK;
    default: {
        VARIANT number;
        VariantInit(&number);
        // Other types have to convert to a double: a VT_I4 of 7 arrives as 7.0. What does not
        // convert is refused as a type mismatch.
        if (FAILED(VariantChangeType(&number, v, 0, VT_R8)))
            return DISP_E_TYPEMISMATCH;
        out = QJSValue(number.dblVal);
        return S_OK;
    }
    }
}

// Writes the script's value into a variant. The old content is overwritten and not freed, so the
// caller has to clear it first, as Call does.
HRESULT FromScriptValue(const QJSValue& in, VARIANT* out)
{
    VariantInit(out);
    // Undefined stays VT_EMPTY, which is what the initialization left.
    if (in.isUndefined())
        return S_OK;
    if (in.isNull()) {
        out->vt = VT_NULL;
    } else if (in.isBool()) {
        out->vt = VT_BOOL;
        out->boolVal = in.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (in.isNumber()) {
        const double number = in.toNumber();
        // Whole numbers that fit a LONG go out as VT_I4, the rest as VT_R8: 3 becomes VT_I4, while
        // 2.5, 3000000000 and NaN stay doubles. The range test comes before the cast, which would
        // be undefined for larger values.
        if (std::trunc(number) == number && number >= std::numeric_limits<LONG>::min() &&
            number <= std::numeric_limits<LONG>::max()) {
            out->vt = VT_I4;
            out->lVal = static_cast<LONG>(number);
        } else {
            out->vt = VT_R8;
            out->dblVal = number;
        }
    } else {
        // Strings, and the text form of anything else.
        out->bstrVal = ToBstr(in.toString());
        // The type is still VT_EMPTY here, so after a failed allocation the caller holds a variant
        // it can clear as usual.
        if (!out->bstrVal)
            return E_OUTOFMEMORY;
        out->vt = VT_BSTR;
    }
    return S_OK;
}

class CScriptDispatch final : public platform::SimpleObject<IDispatch, IID_IDispatch> {
public:
    explicit CScriptDispatch(CScriptHost* host) : m_host(host)
    {
        m_host->AddRef();
        ++ModuleLock();
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_INVALIDARG;
        *count = 1;
        return S_OK;
    }
    // One dispatch description: each function with its parameter names and a variant result.
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        platform::TypeDescription type;
        type.name = L"Script";
        type.kind = TKIND_DISPATCH;
        // Copying the descriptions allocates memory, and an exception must not leave a COM method.
        try {
            type.functions = m_host->Functions();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return platform::CreateTypeInfoFromDescription(type, info);
    }
    // JavaScript names are matched as they are written.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (!names || !ids || count == 0)
            return E_INVALIDARG;
        // All identifiers are set first, so that the caller finds defined values even when the
        // lookup fails.
        for (UINT i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        for (const auto& function : m_host->Functions())
            if (names[0] && function.name == names[0])
                ids[0] = function.memid;
        // Names after the first would be parameter names. Named arguments are not taken by Call,
        // so asking for them fails even if the function itself was found.
        return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override
    {
        // A plain property read is refused; a call flagged as both method and property read
        // passes.
        if (!(flags & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        return m_host->Call(member, params, result, exception, argError);
    }

private:
    ~CScriptDispatch() override
    {
        // The host may be destroyed by this release, so the module stays counted until that is
        // done.
        m_host->Release();
        --ModuleLock();
    }
    CScriptHost* m_host;
};

} // namespace

// Works in two steps: cut out the parameter list, then split it at its outer commas. "(a, b = f(1,
// 2), ...rest)" gives a, b and rest.
std::vector<std::wstring> ParameterNamesFromSource(const std::wstring& source)
{
    std::wstring list;
    const std::size_t open = source.find(L'(');
    const std::size_t arrow = source.find(L"=>");
    // A parenthesis after the arrow belongs to the body: "x => (x + 1)" has the list "x".
    if (open != std::wstring::npos && (arrow == std::wstring::npos || open < arrow)) {
        // All three kinds of bracket are counted, so a default value such as f(1, 2) does not end
        // the list early. Without a match the list runs to the end of the text.
        int depth = 0;
        std::size_t i = open;
        for (; i < source.size(); ++i) {
            if (source[i] == L'(' || source[i] == L'[' || source[i] == L'{')
                ++depth;
            else if ((source[i] == L')' || source[i] == L']' || source[i] == L'}') && --depth == 0)
                break;
        }
        list = source.substr(open + 1, i - open - 1);
    } else if (arrow != std::wstring::npos) {
        list = source.substr(0, arrow);
    }
    std::vector<std::wstring> names;
    int depth = 0;
    std::wstring current;
    auto finish = [&names](std::wstring text) {
        const std::size_t equals = text.find(L'=');
        if (equals != std::wstring::npos)
            text.resize(equals);
        // Dots are skipped at the front only, which takes off those of a rest parameter. An empty
        // piece, as from "()", adds no name.
        const auto first = text.find_first_not_of(L" \t\r\n.");
        if (first == std::wstring::npos)
            return;
        const auto last = text.find_last_not_of(L" \t\r\n");
        names.push_back(text.substr(first, last - first + 1));
    };
    for (wchar_t c : list) {
        if (c == L'(' || c == L'[' || c == L'{')
            ++depth;
        else if (c == L')' || c == L']' || c == L'}')
            --depth;
        // Commas inside brackets do not separate parameters, so a pattern such as "{ a, b }" stays
        // one entry.
        if (c == L',' && depth == 0) {
            finish(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // No comma follows the last parameter, so it is finished here.
    finish(current);
    return names;
}

CScriptHost::CScriptHost()
{
    ++ModuleLock();
}

CScriptHost::~CScriptHost()
{
    // The engine needs the application object and therefore goes first.
    m_engine.reset();
    m_application.reset();
    --ModuleLock();
}

// Starts over with a fresh engine: the old script and its functions are dropped, and a new one may
// be loaded. The file name set for errors is kept.
STDMETHODIMP CScriptHost::SelectEngine(REFCLSID engine)
{
    if (engine != CLSID_KQJavaScriptEngine)
        return KQSCRIPTHOST_E_LANGUAGENOTAVAILABLE;
    m_engine.reset();
    // The application object has to exist before the engine is created.
    m_application = HoldApplication();
    m_engine = std::make_unique<QJSEngine>();
    m_selected = true;
    m_loaded = false;
    m_functions.clear();
    m_described.clear();
    return S_OK;
}

STDMETHODIMP CScriptHost::AddNamedItem(const wchar_t*, IUnknown*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CScriptHost::Close()
{
    // The function values belong to the engine, so they are dropped before it, and the engine
    // before the application.
    m_functions.clear();
    m_described.clear();
    m_engine.reset();
    m_application.reset();
    m_loaded = false;
    m_selected = false;
    return S_OK;
}

STDMETHODIMP CScriptHost::GetScriptDispatch(const wchar_t* item, IDispatch** dispatch)
{
    if (!dispatch)
        return E_POINTER;
    *dispatch = nullptr;
    // There are no named items, so only the script as a whole can be asked for.
    if (item)
        return E_INVALIDARG;
    if (!m_loaded)
        return KQSCRIPTHOST_E_NOTREADY;
    *dispatch = new (std::nothrow) CScriptDispatch(this);
    return *dispatch ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CScriptHost::LoadScriptFile(const wchar_t* path, DWORD flags)
{
    if (!path)
        return E_POINTER;
    if (flags != 0)
        return E_INVALIDARG;
    if (!m_selected)
        return KQSCRIPTHOST_E_NOTREADY;
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return HRESULT_FROM_WIN32(error);
    QFile file(QString::fromStdString(native));
    // Whatever keeps the file from opening, the caller sees ERROR_FILE_NOT_FOUND.
    if (!file.open(QIODevice::ReadOnly))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // A name given through SetScriptFile beforehand stays the one that errors show.
    if (m_file.empty())
        m_file = path;
    return Load(DecodeScript(file.readAll()));
}

STDMETHODIMP CScriptHost::LoadScriptText(const wchar_t* text, DWORD flags)
{
    if (!text)
        return E_POINTER;
    if (flags != 0)
        return E_INVALIDARG;
    if (!m_selected)
        return KQSCRIPTHOST_E_NOTREADY;
    return Load(ToQString(text));
}

HRESULT CScriptHost::Load(const QString& program)
{
    if (m_loaded)
        return E_UNEXPECTED; // one script per host
    QJSValue global = m_engine->globalObject();
    // The names that exist before the script runs are remembered, so that only those it adds are
    // served.
    QSet<QString> before;
    for (QJSValueIterator it(global); it.hasNext();) {
        it.next();
        before.insert(it.name());
    }
    const QJSValue outcome = m_engine->evaluate(program, QString::fromStdWString(m_file), 1);
    if (m_engine->hasError() || outcome.isError()) {
        TakeError(outcome, nullptr);
        return KQSCRIPTHOST_E_SCRIPTERROR;
    }
    try {
        for (QJSValueIterator it(global); it.hasNext();) {
            it.next();
            if (before.contains(it.name()) || !it.value().isCallable())
                continue;
            platform::TypeFunctionDescription function;
            function.name = it.name().toStdWString();
            // Identifiers start at 1 because 0 is DISPID_VALUE, the default member. The size is
            // read before the function is added, so the first one gets 1.
            function.memid = static_cast<MEMBERID>(m_functions.size() + 1);
            function.result = VT_VARIANT;
            function.params = ParameterNamesFromSource(DeclarationOf(program, it.name()).toStdWString());
            m_functions.push_back(it.value());
            m_described.push_back(std::move(function));
        }
    } catch (const std::bad_alloc&) {
        // Memory may run out between the two additions above. Emptying both lists keeps them in
        // step.
        m_functions.clear();
        m_described.clear();
        return E_OUTOFMEMORY;
    }
    // Set only at the end, so after a failed load the host still answers that it is not ready.
    m_loaded = true;
    return S_OK;
}

STDMETHODIMP CScriptHost::Run()
{
    return E_NOTIMPL;
}

STDMETHODIMP CScriptHost::Stop()
{
    return E_NOTIMPL;
}

STDMETHODIMP CScriptHost::SetScriptFile(const wchar_t* path)
{
    m_file = path ? path : L"";
    return S_OK;
}

STDMETHODIMP CScriptHost::PrepareForCall()
{
    // Catching the error clears it in the engine; without an engine there is nothing to do, and
    // the call still succeeds.
    if (m_engine && m_engine->hasError())
        m_engine->catchError();
    return S_OK;
}

void CScriptHost::TakeError(const QJSValue& thrown, EXCEPINFO* exception)
{
    // A pending error takes precedence over the value passed in. Catching it also clears it, so
    // the next call does not fail because of it.
    const QJSValue error = m_engine->hasError() ? m_engine->catchError() : thrown;
    // An error object gives its message; any other thrown value gives its text form.
    QString message = error.isError() ? error.property(QStringLiteral("message")).toString() : error.toString();
    if (message.isEmpty())
        message = QStringLiteral("Script error");
    const QJSValue lineValue = error.property(QStringLiteral("lineNumber"));
    QString source = m_file.empty() ? QStringLiteral("script") : QString::fromStdWString(m_file);
    if (lineValue.isNumber())
        source += QLatin1Char(':') + QString::number(lineValue.toInt());
    // The strings in the record pass to the caller, who has to free them.
    if (exception) {
        *exception = EXCEPINFO{};
        exception->bstrDescription = ToBstr(message);
        exception->bstrSource = ToBstr(source);
        exception->scode = DISP_E_EXCEPTION;
        return;
    }
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create)))
        return;
    std::wstring text = message.toStdWString();
    std::wstring where = source.toStdWString();
    create->SetDescription(text.data());
    create->SetSource(where.data());
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        // The thread keeps its own reference to the error object, so the local ones are released.
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
}

HRESULT CScriptHost::Call(DISPID member, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError)
{
    if (!m_loaded)
        return KQSCRIPTHOST_E_NOTREADY;
    // With three functions, 1 to 3 are valid. Negative identifiers such as DISPID_UNKNOWN are
    // refused before the conversion to an unsigned type.
    if (member < 1 || static_cast<std::size_t>(member) > m_functions.size())
        return DISP_E_MEMBERNOTFOUND;
    if (params && params->cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    const UINT count = params ? params->cArgs : 0;
    if (count > 0 && !params->rgvarg)
        return E_INVALIDARG;
    QJSValueList args;
    // Arguments come last first.
    for (UINT i = 0; i < count; ++i) {
        QJSValue value;
        // For f(a, b) the array holds b at 0 and a at 1; with a count of 2, i = 0 reads index 1
        // and so appends a first.
        HRESULT hr = ToScriptValue(params->rgvarg[count - 1 - i], value);
        if (FAILED(hr)) {
            // The index reported is the place in the caller's array, not the position in the call.
            if (argError)
                *argError = count - 1 - i;
            return hr;
        }
        args.append(value);
    }
    const QJSValue outcome = m_functions[static_cast<std::size_t>(member - 1)].call(args);
    if (m_engine->hasError() || outcome.isError()) {
        // A caller without an exception record gets only the result code. The local record takes
        // the details, because a null one would send them to the thread's error information. If
        // the caller's record was filled instead, the local strings are null, which SysFreeString
        // accepts.
        EXCEPINFO local{};
        TakeError(outcome, exception ? exception : &local);
        SysFreeString(local.bstrDescription);
        SysFreeString(local.bstrSource);
        return DISP_E_EXCEPTION;
    }
    if (result) {
        // Frees what the variant held before, so the caller must pass an initialized one. With no
        // result variant the returned value is dropped.
        VariantClear(result);
        return FromScriptValue(outcome, result);
    }
    return S_OK;
}

} // namespace scripthost
