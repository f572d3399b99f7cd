/*
 * Evaluates an expression held as a tree of reference-counted nodes, and also works it backwards,
 * from a wanted result to the input that must change and from an input's time to the expression's
 * time. A tree keeps its variables in declaration order and one root; each evaluation first fills
 * the variables' cached values and then walks the root. Inputs reach the outside through an owner,
 * so SetOwner comes first, then BindInputs, which swaps names for numbers in mode 0, then
 * evaluation. Function-like nodes share argument storage, cloning and searching through one base
 * class and add their own arithmetic.
 */
#include "expressions/expression_tree.h"

#include <corbel/alias_correlator.h>
#include <corbel/alias_enumerator.h>
#include <corbel/content.h>
#include <kestral/span.h>
#include <kestral/time_value.h>
#include <platform/variant.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

namespace dovrik {

namespace {

bool isFinite(double v)
{
    return std::isfinite(v);
}

// Accepts a null list for callers that do not want the names. An input used several times is
// listed once, at its first place.
void addName(KQExpressionNameList* list, const std::wstring& name)
{
    if (list && std::find(list->begin(), list->end(), name) == list->end())
        list->push_back(name);
}

// An unknown identifier gives an empty string instead of null, so the ToText methods can append
// the result directly.
const wchar_t* rowName(const KQExpressionVocabularyTable& table, long identifier)
{
    const KQExpressionVocabularyRow* row = nullptr;
    return SUCCEEDED(KQExpressionLookupIdentifier(table, identifier, &row)) ? row->name : L"";
}

// Converts whatever type the property has to a double. `value` is written only on success, and
// both variants are cleared on every path.
HRESULT contentDouble(const wchar_t* name, double* value)
{
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = KQContentGetProperty(name, &v);
    if (SUCCEEDED(hr)) {
        VARIANT d;
        VariantInit(&d);
        hr = VariantChangeType(&d, &v, 0, VT_R8);
        if (SUCCEEDED(hr))
            *value = d.dblVal;
        VariantClear(&d);
    }
    VariantClear(&v);
    return hr;
}

// The project keeps its frame rate as a number that is taken directly as the time format. On
// failure `format` keeps the caller's value.
HRESULT projectFormat(tagKQTIMEFORMAT* format)
{
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = KQContentGetProperty(L"Project Frame Rate", &v);
    if (SUCCEEDED(hr)) {
        VARIANT l;
        VariantInit(&l);
        hr = VariantChangeType(&l, &v, 0, VT_I4);
        if (SUCCEEDED(hr))
            *format = static_cast<tagKQTIMEFORMAT>(l.lVal);
        VariantClear(&l);
    }
    VariantClear(&v);
    return hr;
}

// Merges `next` into `accumulated` the way an operator combines its inputs.
void mergeAliases(const CKQSpan& span, CKQDataAliasArray& accumulated, const CKQDataAliasArray& next)
{
    if (next.GetNumAliases() == 0)
        return;
    // The correlator runs only when both sides have aliases. With a single contributing argument
    // its aliases pass through unchanged.
    if (accumulated.GetNumAliases() == 0) {
        accumulated = next;
        return;
    }
    CKQDataAliasArray merged;
    CKQDataAliasDyadicCorrelator().CorrelateOutputAliases(span, accumulated, next, merged, 1);
    accumulated = merged;
}

// A null enumerator means that there are no aliases and is no error. If adding fails, the aliases
// added so far stay in `out`.
HRESULT enumToArray(IKQEnumGraphDataAliases* aliases, CKQDataAliasArray* out)
{
    if (!aliases)
        return S_OK;
    aliases->Reset();
    for (;;) {
        tagKQGRAPHDATAALIAS alias{};
        ULONG fetched = 0;
        if (aliases->Next(1, &alias, &fetched) != S_OK || fetched != 1)
            break;
        HRESULT hr = out->AddAlias(alias);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// The variables already copied while a tree is being copied (each entry
// holds one reference on the copy).
using VariableCloneMap = std::vector<std::pair<const CKQExpressionTreeVariableNode*, CKQExpressionTreeVariableNode*>>;
// Set only while CKQExpressionTree::Clone runs on this thread. Without it, a variable node that is
// cloned alone makes a separate copy on each call.
thread_local VariableCloneMap* t_cloneMap = nullptr;

// A function-like node's arguments evaluated at most this many.
constexpr ULONG kMaxArgs = 3;

// The random table: a fixed permutation of the 65536 steps of [0, 1], built
// by the compiler so that every build and run sees the same values.
struct RandomTable {
    double values[65536];
};

// Each step can be undone within 16 bits: multiplying by an odd number, adding, and xor with a
// right shift of the value itself. Different inputs therefore never meet, which is what makes the
// table a permutation. An even multiplier would break this. Input 0 comes out as 6624.
constexpr unsigned permute16(unsigned i)
{
    unsigned x = i & 0xFFFFu;
    x = (x * 40503u + 12345u) & 0xFFFFu;
    x ^= x >> 8;
    x = (x * 0x6A5Du) & 0xFFFFu;
    x ^= x >> 7;
    x = (x * 0x2C1Bu + 0x3A7u) & 0xFFFFu;
    x ^= x >> 9;
    return x;
}

// Dividing by 65535 rather than 65536 makes both ends reachable: 0 gives 0.0 and 65535 gives 1.0.
// Each step occurs exactly once.
constexpr RandomTable makeRandomTable()
{
    RandomTable table{};
    for (unsigned i = 0; i < 65536u; ++i)
        table.values[i] = static_cast<double>(permute16(i)) / 65535.0;
    return table;
}

constexpr RandomTable kRandomTable = makeRandomTable();

// The low 32 bits of a truncated double; the reduction first keeps the
// conversion defined for any value.
std::uint32_t truncatedLow32(double v)
{
    if (!isFinite(v))
        return 0;
    // Converting a double that is out of range to an integer is undefined, so the value is first
    // brought within 32 bits. fmod keeps the sign, and the last cast wraps: -1 becomes 4294967295.
    const double reduced = std::fmod(std::trunc(v), 4294967296.0);
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(reduced));
}

} // namespace

// ---- project rate and helpers ---------------------------------------------

HRESULT KQExpressionProjectRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    tagKQTIMEFORMAT format = KQTF_COMMON_TICKS;
    const HRESULT hr = projectFormat(&format);
    if (FAILED(hr))
        return hr;
    // These formats count with a rate of 1, so a frame number then equals the seconds. For the
    // others CKQTime supplies the ticks per second.
    if (format == KQTF_USER_UNITS || format == KQTF_AUDIO_SAMPLES || format == KQTF_VIDEO_FRAMES)
        *rate = 1.0;
    else
        *rate = CKQTime(format, 0.0, 1.0).GetTicksPerSecond();
    return S_OK;
}

// Counts `frames` in the project's format, which is read anew on every call, so a changed project
// rate takes effect at the next evaluation. The time modifier uses this to turn its frame result
// into seconds.
HRESULT KQExpressionFramesToSeconds(double frames, double* seconds)
{
    if (!seconds)
        return E_POINTER;
    tagKQTIMEFORMAT format = KQTF_COMMON_TICKS;
    const HRESULT hr = projectFormat(&format);
    if (FAILED(hr))
        return hr;
    *seconds = CKQTime(format, frames, 1.0).GetSeconds();
    return S_OK;
}

HRESULT KQExpressionSmpteToFrames(const wchar_t* text, double* frames)
{
    if (!text || !frames)
        return E_POINTER;
    tagKQTIMEFORMAT format = KQTF_COMMON_TICKS;
    HRESULT hr = projectFormat(&format);
    if (FAILED(hr))
        return hr;
    CKQTime time;
    // The text is read at the project's rate, so the same time code can give different frame
    // numbers in different projects. The LONG conversion makes the result a whole number.
    hr = time.ParseSMPTE(text, format, 1.0);
    if (FAILED(hr))
        return hr;
    *frames = static_cast<double>(static_cast<LONG>(time));
    return S_OK;
}

// The mask makes any index valid by wrapping it round the table.
double KQExpressionRandomValue(unsigned index)
{
    return kRandomTable.values[index & 0xFFFFu];
}

// A pure function of seed and frame: the same pair gives the same value on every call, so playback
// and repeated renders agree.
double KQExpressionRand01(double seed, double frame)
{
    // At frame -17 the factor would be 0 and every seed would give the same value; 7 stands in for
    // it there.
    double m = frame + 17.0;
    if (m == 0.0)
        m = 7.0;
    // The product is reduced before it is truncated: a large seed or frame
    // keeps a defined index with the same low 16 bits.
    const double product = (seed + 217.0) * m;
    const double reduced = isFinite(product) ? std::fmod(product, 65536.0) : 0.0;
    // The reduced product lies between -65536 and 65536, so the cast is defined; a negative sum
    // wraps through the mask. Seed 0 at frame 0 gives 217 * 17 = 3689 and index 5720.
    const int index = static_cast<int>(reduced) + 2031;
    return KQExpressionRandomValue(static_cast<unsigned>(index) & 0xFFFFu);
}

// Smooth noise: blends 27 table values around the cell that contains the point, three along each
// axis.
double KQExpressionNoise(double x, double y, double z)
{
    const double coords[3] = {x, y, z};
    std::uint32_t cell[3];
    double weights[3][3];
    for (int i = 0; i < 3; ++i) {
        // The shift makes truncation act as rounding down for coordinates from -39999.5 up, so `t`
        // lies in [0, 1) there. Coordinate 0 becomes 39999.5 and has t = 0.5. A coordinate that is
        // not finite counts as cell 0 with t = 0.
        const double shifted = coords[i] + 39999.5;
        const double whole = isFinite(shifted) ? std::trunc(shifted) : 0.0;
        cell[i] = truncatedLow32(whole);
        const double t = isFinite(shifted) ? shifted - whole : 0.0;
        // The three weights add up to 1. At t = 0 they are 0.5, 0.5, 0, and close to t = 1 they
        // approach 0, 0.5, 0.5, which is the same blend seen from the next cell, so the noise has
        // no jump at cell borders. At t = 0.5 they are 0.125, 0.75, 0.125.
        weights[i][0] = (1 - t) * (1 - t) / 2;
        weights[i][2] = t * t / 2;
        weights[i][1] = 1 - weights[i][0] - weights[i][2];
    }
    // The factors must equal those in the loop: one cell further along x adds 1341, exactly as i +
    // 1 does. Neighbouring cells thus read the same table entries for the points they share.
    const std::uint32_t h = 1341u * cell[0] + 719u * cell[1] + 2031u * cell[2];
    double sum = 0;
    for (std::uint32_t i = 0; i < 3; ++i)
        for (std::uint32_t j = 0; j < 3; ++j)
            for (std::uint32_t k = 0; k < 3; ++k)
                sum += weights[0][i] * weights[1][j] * weights[2][k] *
                       KQExpressionRandomValue((h + 1341u * i + 719u * j + 2031u * k) & 0xFFFFu);
    return sum;
}

// ---- base node ------------------------------------------------------------

ULONG CKQExpressionTreeBaseNode::Release()
{
    // The count is kept in a local because the node may be gone when the value is returned.
    const LONG left = --m_refs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

// The defaults below suit a node without arguments, inputs or any link to time; the other node
// classes override what differs for them.
HRESULT CKQExpressionTreeBaseNode::SetOwner(IKQPropertyExpressionTreeOwner*)
{
    return S_OK;
}

bool CKQExpressionTreeBaseNode::IsInvertible()
{
    return false;
}

// The default answer is that no input can be reached. An operator relies on this failure to rule
// out one operand and solve for the other.
HRESULT CKQExpressionTreeBaseNode::InvertValue(double* time, double* value, CKQExpressionTreeInputNode** input)
{
    if (!time || !value || !input)
        return E_POINTER;
    *input = nullptr;
    return E_FAIL;
}

// InvertValue for callers that want the input's number instead of the node. The reference that
// InvertValue hands out is released here, and the number is -1 on every failure.
HRESULT CKQExpressionTreeBaseNode::InvertToInput(double* time, double* value, LONG* number)
{
    if (!number)
        return E_POINTER;
    *number = -1;
    CKQExpressionTreeInputNode* input = nullptr;
    const HRESULT hr = InvertValue(time, value, &input);
    if (FAILED(hr))
        return hr;
    if (!input)
        return E_FAIL;
    *number = input->GetNumber();
    input->Release();
    return hr;
}

// Failing here means that the wanted input is not below this node, so the search goes on with the
// next argument.
HRESULT CKQExpressionTreeBaseNode::MapTimeToInput(CKQExpressionTreeBaseNode*, double* time)
{
    return time ? E_FAIL : E_POINTER;
}

bool CKQExpressionTreeBaseNode::IsTimeInvertible(bool* dependsOnTime)
{
    if (dependsOnTime)
        *dependsOnTime = false;
    return false;
}

HRESULT CKQExpressionTreeBaseNode::InvertTime(double* time, bool* dependsOnTime)
{
    if (!time || !dependsOnTime)
        return E_POINTER;
    *dependsOnTime = false;
    return E_FAIL;
}

bool CKQExpressionTreeBaseNode::UsesInput(LONG)
{
    return false;
}

bool CKQExpressionTreeBaseNode::IsAnimated(bool)
{
    return false;
}

HRESULT CKQExpressionTreeBaseNode::BindInputs(ULONG, KQExpressionNameList*, KQExpressionNameList*)
{
    return S_OK;
}

HRESULT CKQExpressionTreeBaseNode::RefreshNames()
{
    return S_OK;
}

// Succeeding without adding anything means that the node contributes no aliases.
HRESULT CKQExpressionTreeBaseNode::GetDataAliases(ULONG, double, double, double, CKQDataAliasArray* out)
{
    return out ? S_OK : E_POINTER;
}

bool CKQExpressionTreeBaseNode::IsConstant(bool)
{
    return false;
}

// ---- input ----------------------------------------------------------------

HRESULT CKQExpressionTreeInputNode::SetOwner(IKQPropertyExpressionTreeOwner* owner)
{
    // The owner is stored without a reference, so it must stay alive for as long as the node may
    // call it.
    m_owner = owner;
    return S_OK;
}

// An input whose source is fixed cannot take a new value and so does not count as a way back.
bool CKQExpressionTreeInputNode::IsInvertible()
{
    return m_owner && !m_owner->IsInputSourceFixed(m_number);
}

HRESULT CKQExpressionTreeInputNode::Evaluate(ULONG flags, double time, double* result)
{
    if (!result)
        return E_POINTER;
    if (!m_owner)
        return E_UNEXPECTED;
    return m_owner->EvaluateInput(flags, m_number, time, result);
}

// The end of the walk: the nodes above have already turned time and value into those for this
// input, so both stay as they are. The caller receives a reference to release.
HRESULT CKQExpressionTreeInputNode::InvertValue(double* time, double* value, CKQExpressionTreeInputNode** input)
{
    if (!time || !value || !input)
        return E_POINTER;
    if (!m_owner) {
        *input = nullptr;
        return E_UNEXPECTED;
    }
    AddRef();
    *input = this;
    return S_OK;
}

// Compares nodes, not names or numbers. At the input itself the two times are equal; time
// modifiers further up change the time on the way back.
HRESULT CKQExpressionTreeInputNode::MapTimeToInput(CKQExpressionTreeBaseNode* input, double* time)
{
    if (!time)
        return E_POINTER;
    return input == this ? S_OK : E_FAIL;
}

HRESULT CKQExpressionTreeInputNode::Clone(CKQExpressionTreeBaseNode** out)
{
    if (!out)
        return E_POINTER;
    auto* copy = new (std::nothrow) CKQExpressionTreeInputNode(m_name.c_str());
    if (!copy)
        return E_OUTOFMEMORY;
    // Copying number and owner makes the clone of a bound input usable at once, without another
    // BindInputs.
    copy->m_number = m_number;
    copy->m_owner = m_owner;
    *out = copy;
    return S_OK;
}

HRESULT CKQExpressionTreeInputNode::ToText(ULONG, std::wstring* text)
{
    if (!text)
        return E_POINTER;
    // An empty name with a valid number marks a bound input. The owner is asked for the current
    // name, so the text follows renames.
    if (m_name.empty() && m_owner && m_number >= 0) {
        BSTR name = nullptr;
        const HRESULT hr = m_owner->GetInputName(m_number, &name);
        if (FAILED(hr))
            return hr;
        *text = name ? name : L"";
        SysFreeString(name);
        return S_OK;
    }
    *text = m_name;
    return S_OK;
}

// With `withInputs` false the answer covers only the expression's own use of time, so an input
// counts as still. A query that fails also counts as not animated.
bool CKQExpressionTreeInputNode::IsAnimated(bool withInputs)
{
    BOOL animated = FALSE;
    return withInputs && m_owner && SUCCEEDED(m_owner->IsInputAnimated(m_number, &animated)) && animated;
}

// Looks the name up through the owner and sorts a failure into one of two lists, so that the
// caller can tell an existing but unconnected input from one that does not exist. Only mode 0
// changes the node; the other modes just check.
HRESULT CKQExpressionTreeInputNode::BindInputs(ULONG mode, KQExpressionNameList* missing,
                                               KQExpressionNameList* unconnected)
{
    if (!m_owner)
        return E_UNEXPECTED;
    LONG number = -1;
    const HRESULT hr = m_owner->ResolveInput(mode, m_name.c_str(), &number);
    if (hr == KQEXPR_E_INPUT_NOT_CONNECTED) {
        addName(unconnected, m_name);
        return hr;
    }
    if (FAILED(hr)) {
        addName(missing, m_name);
        return hr;
    }
    if (mode == 0) {
        // Only the number is kept, so the text follows later renames.
        m_number = number;
        m_name.clear();
    }
    return hr;
}

// Undoes the name clearing of a mode 0 bind by fetching the name for the stored number. BindInputs
// looks inputs up by name, so this has to run before a bound input is bound again.
HRESULT CKQExpressionTreeInputNode::RefreshNames()
{
    if (!m_owner)
        return E_UNEXPECTED;
    // A node that still has its name, or never received a number, needs nothing.
    if (!m_name.empty() || m_number < 0)
        return S_OK;
    BSTR name = nullptr;
    const HRESULT hr = m_owner->GetInputName(m_number, &name);
    if (SUCCEEDED(hr) && name)
        m_name = name;
    SysFreeString(name);
    return hr;
}

HRESULT CKQExpressionTreeInputNode::GetDataAliases(ULONG mode, double start, double stop, double rate,
                                                   CKQDataAliasArray* out)
{
    if (!out)
        return E_POINTER;
    if (!m_owner)
        return E_UNEXPECTED;
    IKQEnumGraphDataAliases* aliases = nullptr;
    HRESULT hr = m_owner->GetInputDataAliases(m_number, mode, start, stop, rate, &aliases);
    if (FAILED(hr))
        return hr;
    // The enumerator is released whether or not reading it succeeded.
    hr = enumToArray(aliases, out);
    if (aliases)
        aliases->Release();
    return hr;
}

// ---- string function ------------------------------------------------------

HRESULT CKQExpressionTreeStringFunctionNode::Evaluate(ULONG, double, double* result)
{
    if (!result)
        return E_POINTER;
    if (m_function != KQSTRFUNC_SMPTE_TO_FRAMES)
        return E_UNEXPECTED;
    // The text is parsed at each evaluation, so the frame number follows the project's current
    // rate.
    double frames = 0;
    const HRESULT hr = KQExpressionSmpteToFrames(m_text.c_str(), &frames);
    if (FAILED(hr))
        return hr;
    *result = isFinite(frames) ? frames : -KQEXPR_DBL_MAX;
    return S_OK;
}

HRESULT CKQExpressionTreeStringFunctionNode::Clone(CKQExpressionTreeBaseNode** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CKQExpressionTreeStringFunctionNode(m_function, m_text.c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKQExpressionTreeStringFunctionNode::ToText(ULONG, std::wstring* text)
{
    if (!text)
        return E_POINTER;
    *text = rowName(KQExpressionStringFunctions(), m_function);
    *text += L"( \"" + m_text + L"\" )";
    return S_OK;
}

// ---- variable -------------------------------------------------------------

CKQExpressionTreeVariableNode::~CKQExpressionTreeVariableNode()
{
    // Gives back the reference taken in Define.
    if (m_definition)
        m_definition->Release();
}

HRESULT CKQExpressionTreeVariableNode::SetOwner(IKQPropertyExpressionTreeOwner* owner)
{
    return m_definition ? m_definition->SetOwner(owner) : S_OK;
}

HRESULT CKQExpressionTreeVariableNode::Evaluate(ULONG flags, double time, double* result)
{
    if (!result)
        return E_POINTER;
    if (!m_definition)
        return E_UNEXPECTED;
    // A sub is evaluated again at the time it is asked for, while a var returns the value that
    // Compute stored. Under a time modifier that moves time 1 to time 5, a sub gives its value at
    // 5 and a var still its value at 1.
    if (m_kind == KQDECL_SUB)
        return m_definition->Evaluate(flags, time, result);
    *result = m_cached;
    return S_OK;
}

// Fills the cache that Evaluate reads for a var, so the tree calls it before walking the root; a
// sub has nothing to prepare. When the definition fails, the earlier cached value stays.
HRESULT CKQExpressionTreeVariableNode::Compute(double time)
{
    if (m_kind != KQDECL_VAR)
        return S_OK;
    if (!m_definition)
        return E_UNEXPECTED;
    double value = 0;
    const HRESULT hr = m_definition->Evaluate(0, time, &value);
    if (FAILED(hr))
        return hr;
    m_cached = value;
    return hr;
}

HRESULT CKQExpressionTreeVariableNode::Clone(CKQExpressionTreeBaseNode** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // During a tree copy, a variable that was copied already is handed out again with one more
    // reference. All uses in the new tree therefore share one node and one cached value.
    if (t_cloneMap) {
        for (auto& entry : *t_cloneMap) {
            if (entry.first == this) {
                entry.second->AddRef();
                *out = entry.second;
                return S_OK;
            }
        }
    }
    auto* copy = new (std::nothrow) CKQExpressionTreeVariableNode(m_kind);
    if (!copy)
        return E_OUTOFMEMORY;
    if (m_definition) {
        CKQExpressionTreeBaseNode* definition = nullptr;
        const HRESULT hr = m_definition->Clone(&definition);
        if (FAILED(hr)) {
            copy->Release();
            return hr;
        }
        // Define takes its own reference, so the one from Clone is released right after.
        copy->Define(m_name.c_str(), definition);
        definition->Release();
    } else {
        copy->m_name = m_name;
    }
    copy->m_cached = m_cached;
    if (t_cloneMap) {
        // This extra reference belongs to the map; the tree's Clone releases it when the copy is
        // done.
        copy->AddRef();
        t_cloneMap->emplace_back(this, copy);
    }
    *out = copy;
    return S_OK;
}

// Mode 1 writes the whole declaration, any other mode just the name. Operands ask with mode 0, so
// a use of a variable never repeats its definition.
HRESULT CKQExpressionTreeVariableNode::ToText(ULONG mode, std::wstring* text)
{
    if (!text)
        return E_POINTER;
    if (mode != 1) {
        *text = m_name;
        return S_OK;
    }
    std::wstring definition;
    if (m_definition) {
        const HRESULT hr = m_definition->ToText(0, &definition);
        if (FAILED(hr))
            return hr;
    }
    *text = rowName(KQExpressionDeclarations(), m_kind);
    *text += L" " + m_name + L" = " + definition + L";";
    return S_OK;
}

bool CKQExpressionTreeVariableNode::UsesInput(LONG number)
{
    return m_definition && m_definition->UsesInput(number);
}

bool CKQExpressionTreeVariableNode::IsAnimated(bool withInputs)
{
    return m_definition && m_definition->IsAnimated(withInputs);
}

HRESULT CKQExpressionTreeVariableNode::GetDataAliases(ULONG mode, double start, double stop, double rate,
                                                      CKQDataAliasArray* out)
{
    if (!out)
        return E_POINTER;
    // Keeps aliases from being counted twice or at the wrong time. A var contributes in mode 1,
    // when the tree asks each declaration, because it is computed at the unmodified time. A sub
    // contributes in mode 0, where it is used, so a time modifier above it can shift its aliases.
    // The definition itself is asked with mode 0: subs inside it are included, vars inside it have
    // their own turn.
    const bool pass = (mode == 1 && m_kind == KQDECL_VAR) || (mode == 0 && m_kind == KQDECL_SUB);
    if (!pass || !m_definition)
        return S_OK;
    return m_definition->GetDataAliases(0, start, stop, rate, out);
}

// The tree calls this for each declared variable, so unknown inputs are found even in a variable
// that the root never uses.
HRESULT CKQExpressionTreeVariableNode::BindDefinition(ULONG mode, KQExpressionNameList* missing,
                                                      KQExpressionNameList* unconnected)
{
    return m_definition ? m_definition->BindInputs(mode, missing, unconnected) : E_UNEXPECTED;
}

HRESULT CKQExpressionTreeVariableNode::RefreshDefinition()
{
    return m_definition ? m_definition->RefreshNames() : E_UNEXPECTED;
}

// A variable is defined once; a second call fails and changes nothing. The variable takes its own
// reference on the definition.
HRESULT CKQExpressionTreeVariableNode::Define(const wchar_t* name, CKQExpressionTreeBaseNode* definition)
{
    if (!name || !definition)
        return E_POINTER;
    if (m_definition)
        return E_UNEXPECTED;
    m_name = name;
    definition->AddRef();
    m_definition = definition;
    return S_OK;
}

// ---- constants ------------------------------------------------------------

HRESULT CKQExpressionTreeNumericConstantNode::Evaluate(ULONG, double, double* result)
{
    if (!result)
        return E_POINTER;
    *result = m_value;
    return S_OK;
}

// A constant can take part in solving for time but carries none itself. The operators need this
// distinction: exactly one of their sides may depend on time.
bool CKQExpressionTreeNumericConstantNode::IsTimeInvertible(bool* dependsOnTime)
{
    if (dependsOnTime)
        *dependsOnTime = false;
    return true;
}

// Puts the constant's value in place of the time, so that the operator above can use it as the
// known operand.
HRESULT CKQExpressionTreeNumericConstantNode::InvertTime(double* time, bool* dependsOnTime)
{
    if (!time || !dependsOnTime)
        return E_POINTER;
    *time = m_value;
    *dependsOnTime = false;
    return S_OK;
}

HRESULT CKQExpressionTreeNumericConstantNode::Clone(CKQExpressionTreeBaseNode** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CKQExpressionTreeNumericConstantNode(m_value);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKQExpressionTreeNumericConstantNode::ToText(ULONG, std::wstring* text)
{
    if (!text)
        return E_POINTER;
    // "%.20f" of the largest double needs 330 characters; the language keeps 313.
    char buffer[400];
    // Twenty decimals and then the trailing zeros removed: 2.5 gives "2.5", 3 gives "3" and 0.1
    // gives "0.10000000000000000555". A positive value too small for 20 decimals becomes "0".
    std::snprintf(buffer, sizeof buffer, "%.20f", m_value);
    std::string digits(buffer);
    // Zeros are stripped only behind a decimal point; without this test a 100 printed with no
    // point would shrink to 1.
    if (digits.find('.') != std::string::npos) {
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        if (!digits.empty() && digits.back() == '.')
            digits.pop_back();
    }
    if (digits.size() > 313)
        digits.resize(313);
    text->assign(digits.begin(), digits.end());
    return S_OK;
}

HRESULT CKQExpressionTreePredefinedConstantNode::Evaluate(ULONG, double time, double* result)
{
    if (!result)
        return E_POINTER;
    double rate = 0;
    HRESULT hr = S_OK;
    // FC is the frame count and T the time itself: at time 2 with a rate of 25, FC is 50 and T is
    // 2. FC, FR, FX and FY read the project at each evaluation and pass on its failure.
    switch (m_constant) {
    case KQCONST_FALSE: *result = 0; return S_OK;
    case KQCONST_TRUE: *result = 1; return S_OK;
    case KQCONST_PI: *result = KQEXPR_PI; return S_OK;
    case KQCONST_E: *result = KQEXPR_E; return S_OK;
    case KQCONST_FC:
        hr = KQExpressionProjectRate(&rate);
        if (SUCCEEDED(hr))
            *result = time * rate;
        return hr;
    case KQCONST_T: *result = time; return S_OK;
    case KQCONST_FR:
        hr = KQExpressionProjectRate(&rate);
        if (SUCCEEDED(hr))
            *result = rate;
        return hr;
    case KQCONST_FX: return contentDouble(L"Project Frame World Size (X)", result);
    case KQCONST_FY: return contentDouble(L"Project Frame World Size (Y)", result);
    default: return E_UNEXPECTED;
    }
}

bool CKQExpressionTreePredefinedConstantNode::IsTimeInvertible(bool* dependsOnTime)
{
    if (dependsOnTime)
        *dependsOnTime = m_constant == KQCONST_FC || m_constant == KQCONST_T;
    return true;
}

// Each constant replaces `time` by its own value at that time; at time 2 and rate 25, FC leaves
// 50. `dependsOnTime` tells the operator above whether this value carries the time or is the known
// operand.
HRESULT CKQExpressionTreePredefinedConstantNode::InvertTime(double* time, bool* dependsOnTime)
{
    if (!time || !dependsOnTime)
        return E_POINTER;
    *dependsOnTime = m_constant == KQCONST_FC || m_constant == KQCONST_T;
    double value = 0;
    const HRESULT hr = Evaluate(0, *time, &value);
    if (SUCCEEDED(hr))
        *time = value;
    return hr;
}

HRESULT CKQExpressionTreePredefinedConstantNode::Clone(CKQExpressionTreeBaseNode** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CKQExpressionTreePredefinedConstantNode(m_constant);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKQExpressionTreePredefinedConstantNode::ToText(ULONG, std::wstring* text)
{
    if (!text)
        return E_POINTER;
    *text = rowName(KQExpressionConstants(), m_constant);
    return S_OK;
}

bool CKQExpressionTreePredefinedConstantNode::IsAnimated(bool)
{
    return m_constant == KQCONST_FC || m_constant == KQCONST_T;
}

// With `ignoreTime` true FC and T count as constant too, which leaves the question whether
// anything besides time can change the value.
bool CKQExpressionTreePredefinedConstantNode::IsConstant(bool ignoreTime)
{
    return ignoreTime || !(m_constant == KQCONST_FC || m_constant == KQCONST_T);
}

// ---- function-like nodes --------------------------------------------------

CKQExpressionTreeBaseFunctionNode::~CKQExpressionTreeBaseFunctionNode()
{
    for (CKQExpressionTreeBaseNode* arg : m_args)
        arg->Release();
}

// Takes a reference and keeps the order, which is the operand order. The count is not checked
// here; the methods that need complete arguments ask HasValidArgs.
HRESULT CKQExpressionTreeBaseFunctionNode::AddArgument(CKQExpressionTreeBaseNode* argument)
{
    if (!argument)
        return E_POINTER;
    argument->AddRef();
    m_args.push_back(argument);
    return S_OK;
}

// Shared end of the Clone methods. It takes over `copy`, null included, so callers can pass the
// result of a failed allocation directly.
HRESULT CKQExpressionTreeBaseFunctionNode::CompleteClone(CKQExpressionTreeBaseFunctionNode* copy,
                                                         CKQExpressionTreeBaseNode** out) const
{
    if (!copy)
        return E_OUTOFMEMORY;
    HRESULT hr = copy->m_args.empty() ? S_OK : E_INVALIDARG;
    for (std::size_t i = 0; SUCCEEDED(hr) && i < m_args.size(); ++i) {
        CKQExpressionTreeBaseNode* arg = nullptr;
        hr = m_args[i]->Clone(&arg);
        // The clone's creation reference moves into the list, so AddArgument, which would add
        // another, is not used.
        if (SUCCEEDED(hr))
            copy->m_args.push_back(arg);
    }
    if (FAILED(hr)) {
        // Also frees the arguments cloned so far, through the copy's destructor.
        copy->Release();
        return hr;
    }
    *out = copy;
    return S_OK;
}

// Stops at kMaxArgs because `values` has that many elements. Entries beyond the last argument keep
// the zeros the callers put there. An operand that returns S_FALSE counts as success with the
// value it wrote.
HRESULT CKQExpressionTreeBaseFunctionNode::EvaluateArgs(ULONG flags, double time, double* values)
{
    for (ULONG i = 0; i < m_args.size() && i < kMaxArgs; ++i) {
        const HRESULT hr = m_args[i]->Evaluate(flags, time, &values[i]);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CKQExpressionTreeBaseFunctionNode::SetOwner(IKQPropertyExpressionTreeOwner* owner)
{
    if (!HasValidArgs())
        return E_UNEXPECTED;
    for (CKQExpressionTreeBaseNode* arg : m_args)
        arg->SetOwner(owner);
    return S_OK;
}

HRESULT CKQExpressionTreeBaseFunctionNode::MapTimeToInput(CKQExpressionTreeBaseNode* input, double* time)
{
    if (!time)
        return E_POINTER;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    for (CKQExpressionTreeBaseNode* arg : m_args) {
        // Each argument works on its own copy, so an unsuccessful search in one cannot disturb the
        // time given to the next.
        double mapped = *time;
        if (SUCCEEDED(arg->MapTimeToInput(input, &mapped))) {
            *time = mapped;
            return S_OK;
        }
    }
    return E_FAIL;
}

bool CKQExpressionTreeBaseFunctionNode::UsesInput(LONG number)
{
    return std::any_of(m_args.begin(), m_args.end(), [&](auto* arg) { return arg->UsesInput(number); });
}

bool CKQExpressionTreeBaseFunctionNode::IsAnimated(bool withInputs)
{
    return std::any_of(m_args.begin(), m_args.end(), [&](auto* arg) { return arg->IsAnimated(withInputs); });
}

// Goes on after a failure so that the lists name every input that has a problem, and returns the
// first failure.
HRESULT CKQExpressionTreeBaseFunctionNode::BindInputs(ULONG mode, KQExpressionNameList* missing,
                                                      KQExpressionNameList* unconnected)
{
    if (!HasValidArgs())
        return E_UNEXPECTED;
    HRESULT first = S_OK;
    for (CKQExpressionTreeBaseNode* arg : m_args) {
        const HRESULT hr = arg->BindInputs(mode, missing, unconnected);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

HRESULT CKQExpressionTreeBaseFunctionNode::RefreshNames()
{
    if (!HasValidArgs())
        return E_UNEXPECTED;
    HRESULT first = S_OK;
    for (CKQExpressionTreeBaseNode* arg : m_args) {
        const HRESULT hr = arg->RefreshNames();
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

HRESULT CKQExpressionTreeBaseFunctionNode::GetDataAliases(ULONG mode, double start, double stop, double rate,
                                                          CKQDataAliasArray* out)
{
    if (!out)
        return E_POINTER;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    const CKQSpan span(start, stop);
    for (CKQExpressionTreeBaseNode* arg : m_args) {
        // Collected per argument and then merged, because the correlator combines two complete
        // arrays.
        CKQDataAliasArray aliases;
        const HRESULT hr = arg->GetDataAliases(mode, start, stop, rate, &aliases);
        if (FAILED(hr))
            return hr;
        mergeAliases(span, *out, aliases);
    }
    return S_OK;
}

// A node without arguments counts as constant, since there is nothing that could vary.
bool CKQExpressionTreeBaseFunctionNode::IsConstant(bool ignoreTime)
{
    return std::all_of(m_args.begin(), m_args.end(), [&](auto* arg) { return arg->IsConstant(ignoreTime); });
}

// ---- operators ------------------------------------------------------------

bool CKQExpressionTreeOperator::IsValidArgCount(ULONG count) const
{
    return count == (IsUnary() ? 1u : 2u);
}

bool CKQExpressionTreeOperator::IsArithmetic() const
{
    return m_operator == KQOP_PLUS || m_operator == KQOP_MINUS || m_operator == KQOP_MULT || m_operator == KQOP_DIV;
}

// Exactly one operand may lead to an input that can be changed. Input1 + 3 qualifies; with two
// changeable inputs there would be no telling which one to set, and with none there is nothing to
// set.
bool CKQExpressionTreeOperator::IsInvertible()
{
    if (!HasValidArgs())
        return false;
    if (m_operator == KQOP_NEGATE)
        return m_args[0]->IsInvertible();
    if (!IsArithmetic())
        return false;
    return m_args[0]->IsInvertible() != m_args[1]->IsInvertible();
}

HRESULT CKQExpressionTreeOperator::Evaluate(ULONG flags, double time, double* result)
{
    if (!result)
        return E_POINTER;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    // The zeros also give `b` a defined value for the unary operators.
    double v[kMaxArgs] = {};
    HRESULT hr = EvaluateArgs(flags, time, v);
    if (FAILED(hr))
        return hr;
    const double a = v[0];
    const double b = v[1];
    double r = 0;
    switch (m_operator) {
    case KQOP_PLUS: r = a + b; break;
    case KQOP_MINUS: r = a - b; break;
    case KQOP_NEGATE: r = -a; break;
    case KQOP_MULT: r = a * b; break;
    // Division by zero gives the largest double instead of infinity, so it passes the finite test
    // below and returns S_OK.
    case KQOP_DIV: r = b == 0 ? KQEXPR_DBL_MAX : a / b; break;
    // Comparisons and logic give 1 or 0. Equality is exact, without a tolerance. Both operands
    // have been evaluated already, so `or` and `and` do not skip the second.
    case KQOP_EQUALTO: r = a == b; break;
    case KQOP_NOTEQUAL: r = a != b; break;
    case KQOP_SMALLER: r = a < b; break;
    case KQOP_SMALLEROREQUAL: r = a <= b; break;
    case KQOP_GREATER: r = a > b; break;
    case KQOP_GREATEROREQUAL: r = a >= b; break;
    case KQOP_OR: r = (a != 0 || b != 0); break;
    case KQOP_AND: r = (a != 0 && b != 0); break;
    case KQOP_NOT: r = a == 0; break;
    default: return E_UNEXPECTED;
    }
    // An overflow such as 1e308 * 10 gives 0 with S_FALSE. That is a success code, so nodes above
    // carry on with the 0.
    if (!isFinite(r)) {
        *result = 0;
        return S_FALSE;
    }
    *result = r;
    return S_OK;
}

// Solves the operation for each operand in turn, using the current value of the other, and accepts
// the result only if one operand alone leads to an input.
HRESULT CKQExpressionTreeOperator::InvertValue(double* time, double* value, CKQExpressionTreeInputNode** input)
{
    if (!time || !value || !input)
        return E_POINTER;
    *input = nullptr;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    if (m_operator == KQOP_NEGATE) {
        *value = -*value;
        return m_args[0]->InvertValue(time, value, input);
    }
    if (!IsArithmetic())
        return E_FAIL;
    // Both operands are needed at the given time, since either may turn out to be the known one.
    // Variables must have been computed before, which the tree's InvertValue does.
    double a = 0;
    double b = 0;
    HRESULT hr = m_args[0]->Evaluate(0, *time, &a);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = m_args[1]->Evaluate(0, *time, &b)))
        return hr;
    const double v = *value;

    // Solved for the first operand with the second's value b.
    double firstTime = *time;
    double firstValue = KQEXPR_DBL_MAX;
    bool firstSolved = true;
    // Input1 + 3 with a wanted 10 asks the first operand for 10 - 3 = 7.
    switch (m_operator) {
    case KQOP_PLUS: firstValue = v - b; break;
    case KQOP_MINUS: firstValue = v + b; break;
    case KQOP_MULT:
        // With a factor of 0 no value of the first operand can change the result, so there is
        // nothing to solve.
        firstSolved = b != 0;
        firstValue = firstSolved ? v / b : KQEXPR_DBL_MAX;
        break;
    // Division: a / b = v gives a = v * b, and b must not be 0.
    default:
        firstSolved = b != 0;
        firstValue = firstSolved ? v * b : KQEXPR_DBL_MAX;
        break;
    }
    CKQExpressionTreeInputNode* firstInput = nullptr;
    // Time and value go in as copies, because a nested call may change them before it fails, and
    // the second attempt must start from the original time.
    const bool firstOk = firstSolved && SUCCEEDED(m_args[0]->InvertValue(&firstTime, &firstValue, &firstInput));

    // Solved for the second operand with the first's value a.
    double secondTime = *time;
    double secondValue = KQEXPR_DBL_MAX;
    bool secondSolved = true;
    // The order matters for minus and division: 10 - Input1 with a wanted 4 gives 10 - 4 = 6, and
    // 12 / Input1 with a wanted 4 gives 12 / 4 = 3.
    switch (m_operator) {
    case KQOP_PLUS: secondValue = v - a; break;
    case KQOP_MINUS: secondValue = a - v; break;
    case KQOP_MULT:
        secondSolved = a != 0;
        secondValue = secondSolved ? v / a : KQEXPR_DBL_MAX;
        break;
    default:
        // A quotient of 0 cannot be solved for the divisor.
        secondSolved = v != 0;
        secondValue = secondSolved ? a / v : KQEXPR_DBL_MAX;
        break;
    }
    CKQExpressionTreeInputNode* secondInput = nullptr;
    const bool secondOk = secondSolved && SUCCEEDED(m_args[1]->InvertValue(&secondTime, &secondValue, &secondInput));

    // Two ways back are ambiguous, so neither is taken, and both references have to be returned.
    if (firstOk && secondOk) {
        firstInput->Release();
        secondInput->Release();
        return E_FAIL;
    }
    // The time is passed on as well as the value, since a time modifier below may have moved it to
    // the time at which the input is read.
    if (firstOk) {
        *time = firstTime;
        *value = firstValue;
        *input = firstInput;
        return S_OK;
    }
    if (secondOk) {
        *time = secondTime;
        *value = secondValue;
        *input = secondInput;
        return S_OK;
    }
    if (firstInput)
        firstInput->Release();
    if (secondInput)
        secondInput->Release();
    *value = KQEXPR_DBL_MAX;
    return E_FAIL;
}

bool CKQExpressionTreeOperator::IsTimeInvertible(bool* dependsOnTime)
{
    bool depends = false;
    bool invertible = false;
    if (HasValidArgs()) {
        if (m_operator == KQOP_NEGATE) {
            invertible = m_args[0]->IsTimeInvertible(&depends);
        } else if (IsArithmetic()) {
            bool d0 = false;
            bool d1 = false;
            // Both sides must be solvable and exactly one may carry the time: FC + 10 qualifies,
            // FC + FC and 3 + 4 do not.
            invertible = m_args[0]->IsTimeInvertible(&d0) && m_args[1]->IsTimeInvertible(&d1) && d0 != d1;
            if (invertible && (m_operator == KQOP_MULT || m_operator == KQOP_DIV)) {
                double other = 0;
                // The side without time must not be 0, because solving a product divides by it. As
                // it does not depend on time, evaluating it at time 0 is enough.
                invertible = SUCCEEDED(m_args[d0 ? 1 : 0]->Evaluate(0, 0.0, &other)) && other != 0;
            }
            depends = invertible;
        }
    }
    if (dependsOnTime)
        *dependsOnTime = invertible && depends;
    return invertible;
}

// Solves the operation for its time side. Each side first replaces its copy of the time: the side
// with time by what it solved, the other by its plain value.
HRESULT CKQExpressionTreeOperator::InvertTime(double* time, bool* dependsOnTime)
{
    if (!time || !dependsOnTime)
        return E_POINTER;
    *dependsOnTime = false;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    if (m_operator == KQOP_NEGATE) {
        double q = *time;
        bool d = false;
        const HRESULT hr = m_args[0]->InvertTime(&q, &d);
        if (FAILED(hr))
            return hr;
        *time = -q;
        *dependsOnTime = true;
        return S_OK;
    }
    if (!IsArithmetic())
        return E_UNEXPECTED;
    double p = *time;
    double q = *time;
    bool d0 = false;
    bool d1 = false;
    HRESULT hr = m_args[0]->InvertTime(&p, &d0);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = m_args[1]->InvertTime(&q, &d1)))
        return hr;
    // With time on both sides or on none there is no single side to solve for.
    if (d0 == d1)
        return E_UNEXPECTED;
    double r = 0;
    // Time on the left, known value `q` on the right: for FC + 10 with p = 100 and q = 10 the
    // result is 90, for FC / 2 with p = 50 it is 100.
    if (d0) {
        switch (m_operator) {
        case KQOP_PLUS: r = p - q; break;
        case KQOP_MINUS: r = p + q; break;
        case KQOP_MULT:
            if (q == 0)
                return E_FAIL;
            r = p / q;
            break;
        default: r = p * q; break;
        }
    } else {
        // Time on the right, known value `p` on the left: for 100 - FC with q = 30 the result is
        // 70. Division needs a second check here, because `q` becomes the divisor.
        switch (m_operator) {
        case KQOP_PLUS: r = q - p; break;
        case KQOP_MINUS: r = p - q; break;
        case KQOP_MULT:
            if (p == 0)
                return E_FAIL;
            r = q / p;
            break;
        default:
            if (q == 0)
                return E_FAIL;
            r = p / q;
            break;
        }
    }
    *time = r;
    *dependsOnTime = true;
    return S_OK;
}

HRESULT CKQExpressionTreeOperator::Clone(CKQExpressionTreeBaseNode** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return CompleteClone(new (std::nothrow) CKQExpressionTreeOperator(m_operator), out);
}

HRESULT CKQExpressionTreeOperator::ToText(ULONG, std::wstring* text)
{
    if (!text)
        return E_POINTER;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    const std::wstring name = rowName(KQExpressionOperators(), m_operator);
    std::wstring a;
    HRESULT hr = m_args[0]->ToText(0, &a);
    if (FAILED(hr))
        return hr;
    // The blank in front keeps a minus apart from an operator before it. CKQExpressionTree::ToText
    // removes the blank where it is one too many.
    if (IsUnary()) {
        *text = L" " + name + a;
        return S_OK;
    }
    // No brackets are added here; those of the source text are nodes of their own and write
    // themselves.
    std::wstring b;
    if (FAILED(hr = m_args[1]->ToText(0, &b)))
        return hr;
    *text = a + L" " + name + L" " + b;
    return S_OK;
}

// ---- functions ------------------------------------------------------------

bool CKQExpressionTreeFunctionNode::IsValidArgCount(ULONG count) const
{
    switch (m_function) {
    case KQFUNC_POW:
    case KQFUNC_FMOD:
    case KQFUNC_MIN:
    case KQFUNC_MAX: return count == 2;
    case KQFUNC_COND:
    case KQFUNC_RAND:
    case KQFUNC_NOISE: return count == 3;
    default: return count == 1;
    }
}

HRESULT CKQExpressionTreeFunctionNode::Evaluate(ULONG flags, double time, double* result)
{
    if (!result)
        return E_POINTER;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    // Every argument is evaluated, cond's two branches included.
    double v[kMaxArgs] = {};
    HRESULT hr = EvaluateArgs(flags, time, v);
    if (FAILED(hr))
        return hr;
    const double a = v[0];
    const double b = v[1];
    const double c = v[2];
    double rate = 0;
    // The project rate is read only for the functions that need it, so the others still work when
    // it cannot be read. For them `rate` and `frame` stay 0 and are not used.
    if (m_function == KQFUNC_SECONDS_TO_FRAMES || IsRandom()) {
        if (FAILED(hr = KQExpressionProjectRate(&rate)))
            return hr;
    }
    const double frame = time * rate;
    // A result that is not finite, such as the square root of -1, later becomes -KQEXPR_DBL_MAX
    // with S_OK; operators give 0 with S_FALSE instead.
    double r = 0;
    switch (m_function) {
    // Angles are in degrees in both directions: the sine of 90 is 1, and the inverse functions
    // return degrees.
    case KQFUNC_SIN: r = std::sin(a / 180 * KQEXPR_PI); break;
    case KQFUNC_COS: r = std::cos(a / 180 * KQEXPR_PI); break;
    case KQFUNC_TAN: r = std::tan(a / 180 * KQEXPR_PI); break;
    case KQFUNC_ASIN: r = std::asin(a) / KQEXPR_PI * 180; break;
    case KQFUNC_ACOS: r = std::acos(a) / KQEXPR_PI * 180; break;
    case KQFUNC_ATAN: r = std::atan(a) / KQEXPR_PI * 180; break;
    case KQFUNC_LOG: r = std::log(a); break;
    case KQFUNC_EXP: r = std::pow(KQEXPR_E, a); break;
    case KQFUNC_SQRT: r = std::sqrt(a); break;
    case KQFUNC_POW: r = std::pow(a, b); break;
    case KQFUNC_ABS: r = std::fabs(a); break;
    case KQFUNC_FLOOR: r = std::floor(a); break;
    case KQFUNC_CEIL: r = std::ceil(a); break;
    // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
    case KQFUNC_ROUND: r = std::floor(a + 0.5); break;
    case KQFUNC_FMOD: r = std::fmod(a, b); break;
    case KQFUNC_READONLY: r = a; break;
    case KQFUNC_MIN: r = a < b ? a : b; break;
    case KQFUNC_MAX: r = a > b ? a : b; break;
    // Any value other than 0 picks the second argument, 0 picks the third.
    case KQFUNC_COND: r = a == 0 ? c : b; break;
    case KQFUNC_SECONDS_TO_FRAMES: r = a * rate; break;
    case KQFUNC_RANDBOOL: r = KQExpressionRand01(a, frame) > 0.5 ? 1 : 0; break;
    case KQFUNC_RAND_0_1: r = KQExpressionRand01(a, frame); break;
    // The first argument is the seed, the other two are the bounds in either order: 10 and 2 give
    // the range from 2 to 10, like 2 and 10.
    case KQFUNC_RAND: {
        const double lo = b <= c ? b : c;
        const double hi = b <= c ? c : b;
        r = lo + KQExpressionRand01(a, frame) * (hi - lo);
        break;
    }
    case KQFUNC_NOISE: r = KQExpressionNoise(a, b, c); break;
    default: return E_UNEXPECTED;
    }
    *result = isFinite(r) ? r : -KQEXPR_DBL_MAX;
    return S_OK;
}

HRESULT CKQExpressionTreeFunctionNode::Clone(CKQExpressionTreeBaseNode** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return CompleteClone(new (std::nothrow) CKQExpressionTreeFunctionNode(m_function), out);
}

HRESULT CKQExpressionTreeFunctionNode::ToText(ULONG, std::wstring* text)
{
    if (!text)
        return E_POINTER;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    *text = rowName(KQExpressionFunctions(), m_function);
    *text += L"( ";
    for (ULONG i = 0; i < m_args.size(); ++i) {
        std::wstring arg;
        const HRESULT hr = m_args[i]->ToText(0, &arg);
        if (FAILED(hr))
            return hr;
        if (i)
            *text += L", ";
        *text += arg;
    }
    *text += L" )";
    return S_OK;
}

// Random values change with the frame, so these functions are animated even when all their
// arguments are constants. IsConstant below must exclude the same functions.
bool CKQExpressionTreeFunctionNode::IsAnimated(bool withInputs)
{
    return IsRandom() || CKQExpressionTreeBaseFunctionNode::IsAnimated(withInputs);
}

bool CKQExpressionTreeFunctionNode::IsConstant(bool ignoreTime)
{
    return !IsRandom() && CKQExpressionTreeBaseFunctionNode::IsConstant(ignoreTime);
}

// ---- time modifier --------------------------------------------------------

HRESULT CKQExpressionTreeParamModifierNode::SetArguments(CKQExpressionTreeBaseNode* expression,
                                                         CKQExpressionTreeBaseNode* timeExpression)
{
    // Both arguments have to be given together and only once. From here on the first is the
    // expression and the second its time.
    if (!expression || !timeExpression)
        return E_POINTER;
    if (!m_args.empty())
        return E_UNEXPECTED;
    AddArgument(expression);
    AddArgument(timeExpression);
    bool depends = false;
    // The time must really depend on time: a fixed frame such as 10 can be evaluated but not
    // undone. The answer is kept for MapTimeToInput and GetDataAliases.
    m_timeInvertible = timeExpression->IsTimeInvertible(&depends) && depends;
    // Both results are success codes; the second only tells the caller that times cannot be mapped
    // back.
    return m_timeInvertible ? S_OK : KQEXPR_S_TIME_NOT_INVERTIBLE;
}

// The second argument yields a frame number, not seconds. FC - 10 at time 2 and rate 25 gives
// frame 40, which is 1.6 seconds. Callers check HasValidArgs first, because the argument is used
// directly.
HRESULT CKQExpressionTreeParamModifierNode::ModifiedTime(ULONG flags, double time, double* modified)
{
    double frame = 0;
    const HRESULT hr = m_args[1]->Evaluate(flags, time, &frame);
    if (FAILED(hr))
        return hr;
    return KQExpressionFramesToSeconds(frame, modified);
}

// Only the value has to be inverted; the time is computed forwards, so a time that cannot be
// undone is no obstacle.
bool CKQExpressionTreeParamModifierNode::IsInvertible()
{
    return HasValidArgs() && m_args[0]->IsInvertible();
}

HRESULT CKQExpressionTreeParamModifierNode::Evaluate(ULONG flags, double time, double* result)
{
    if (!result)
        return E_POINTER;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    double modified = 0;
    const HRESULT hr = ModifiedTime(flags, time, &modified);
    if (FAILED(hr))
        return hr;
    // Subs and inputs below see the modified time, while vars keep the values the tree computed
    // beforehand.
    return m_args[0]->Evaluate(flags, modified, result);
}

HRESULT CKQExpressionTreeParamModifierNode::InvertValue(double* time, double* value, CKQExpressionTreeInputNode** input)
{
    if (!time || !value || !input)
        return E_POINTER;
    *input = nullptr;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    double modified = 0;
    const HRESULT hr = ModifiedTime(0, *time, &modified);
    if (FAILED(hr))
        return hr;
    *time = modified;
    return m_args[0]->InvertValue(time, value, input);
}

// Runs from the input outwards: first the inner expression maps its time, then this modifier is
// undone. With FC - 10 and rate 25, input time 1.6 is frame 40, solved to frame 50, which is time
// 2.
HRESULT CKQExpressionTreeParamModifierNode::MapTimeToInput(CKQExpressionTreeBaseNode* input, double* time)
{
    if (!time)
        return E_POINTER;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    if (!m_timeInvertible)
        return E_FAIL;
    double mapped = *time;
    HRESULT hr = m_args[0]->MapTimeToInput(input, &mapped);
    if (FAILED(hr))
        return hr;
    bool depends = false;
    if (FAILED(hr = m_args[1]->InvertTime(&mapped, &depends)))
        return hr;
    return KQExpressionFramesToSeconds(mapped, time);
}

HRESULT CKQExpressionTreeParamModifierNode::Clone(CKQExpressionTreeBaseNode** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* copy = new (std::nothrow) CKQExpressionTreeParamModifierNode(m_modifier, m_named);
    // Has to be copied by hand, because CompleteClone fills the arguments without going through
    // SetArguments, where this flag is worked out.
    if (copy)
        copy->m_timeInvertible = m_timeInvertible;
    return CompleteClone(copy, out);
}

HRESULT CKQExpressionTreeParamModifierNode::ToText(ULONG, std::wstring* text)
{
    if (!text)
        return E_POINTER;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    std::wstring expression;
    std::wstring timeExpression;
    HRESULT hr = m_args[0]->ToText(0, &expression);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = m_args[1]->ToText(0, &timeExpression)))
        return hr;
    // Writes back the form the source used: the modifier's name with two arguments, or the short
    // form with the time in brackets behind the expression.
    if (m_named)
        *text = std::wstring(rowName(KQExpressionModifiers(), m_modifier)) + L"( " + expression + L", " +
                timeExpression + L" )";
    else
        *text = expression + L"( " + timeExpression + L" )";
    return S_OK;
}

// Both parts must move: a fixed time freezes even an animated input, and a moving time over a
// constant changes nothing.
bool CKQExpressionTreeParamModifierNode::IsAnimated(bool withInputs)
{
    return HasValidArgs() && m_args[1]->IsAnimated(withInputs) && m_args[0]->IsAnimated(withInputs);
}

HRESULT CKQExpressionTreeParamModifierNode::GetDataAliases(ULONG mode, double start, double stop, double rate,
                                                           CKQDataAliasArray* out)
{
    if (!out)
        return E_POINTER;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    CKQDataAliasArray aliases;
    HRESULT hr = m_args[0]->GetDataAliases(mode, start, stop, rate, &aliases);
    if (FAILED(hr))
        return hr;
    const double hugeNegative = CKQTime::HugeNegative.GetSeconds();
    const double hugePositive = CKQTime::HugePositive.GetSeconds();
    // Without an inverse the single aliases cannot be placed in time, so one alias over the whole
    // span stands for all of them, with their contents combined. An expression without aliases
    // still yields none.
    if (!m_timeInvertible) {
        if (aliases.GetNumAliases() == 0)
            return S_OK;
        GUID content = GUID_NULL;
        CKQDataAliasMonadicCorrelator().CorrelateOutputAlias(aliases, content);
        tagKQGRAPHDATAALIAS whole{start, stop, std::nan(""), content};
        return out->AddAlias(whole);
    }
    // Each alias of the expression maps back through the inverse time.
    auto mapBack = [&](double t, double* mapped) {
        // The huge times mark an open end and are passed through, as arithmetic would turn them
        // into ordinary times.
        if (t <= hugeNegative || t >= hugePositive) {
            *mapped = t;
            return S_OK;
        }
        double frame = t;
        bool depends = false;
        HRESULT h = m_args[1]->InvertTime(&frame, &depends);
        return FAILED(h) ? h : KQExpressionFramesToSeconds(frame, mapped);
    };
    for (ULONG i = 0; i < aliases.GetNumAliases(); ++i) {
        tagKQGRAPHDATAALIAS alias = aliases.GetAlias(i);
        double a = 0;
        double b = 0;
        if (FAILED(hr = mapBack(alias.dStart, &a)) || FAILED(hr = mapBack(alias.dStop, &b)))
            return hr;
        // A time that runs backwards swaps the ends: under 100 - FC the frames 10 and 30 map to 90
        // and 70, and the alias must still start at the lower one.
        alias.dStart = std::min(a, b);
        alias.dStop = std::max(a, b);
        if (FAILED(hr = out->AddAlias(alias)))
            return hr;
    }
    return S_OK;
}

// ---- parenthesis ----------------------------------------------------------

bool CKQExpressionTreeParenthesis::IsInvertible()
{
    // A bracket pair changes no value and passes each question to its content. It exists as a node
    // so that ToText can write the brackets again.
    return HasValidArgs() && m_args[0]->IsInvertible();
}

HRESULT CKQExpressionTreeParenthesis::Evaluate(ULONG flags, double time, double* result)
{
    if (!result)
        return E_POINTER;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    return m_args[0]->Evaluate(flags, time, result);
}

HRESULT CKQExpressionTreeParenthesis::InvertValue(double* time, double* value, CKQExpressionTreeInputNode** input)
{
    if (!time || !value || !input)
        return E_POINTER;
    *input = nullptr;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    return m_args[0]->InvertValue(time, value, input);
}

bool CKQExpressionTreeParenthesis::IsTimeInvertible(bool* dependsOnTime)
{
    if (!HasValidArgs()) {
        if (dependsOnTime)
            *dependsOnTime = false;
        return false;
    }
    return m_args[0]->IsTimeInvertible(dependsOnTime);
}

HRESULT CKQExpressionTreeParenthesis::InvertTime(double* time, bool* dependsOnTime)
{
    if (!time || !dependsOnTime)
        return E_POINTER;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    return m_args[0]->InvertTime(time, dependsOnTime);
}

HRESULT CKQExpressionTreeParenthesis::Clone(CKQExpressionTreeBaseNode** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return CompleteClone(new (std::nothrow) CKQExpressionTreeParenthesis(), out);
}

HRESULT CKQExpressionTreeParenthesis::ToText(ULONG, std::wstring* text)
{
    if (!text)
        return E_POINTER;
    if (!HasValidArgs())
        return E_UNEXPECTED;
    // The blanks inside the brackets may double those of the content; the tree's ToText reduces
    // them.
    std::wstring inner;
    const HRESULT hr = m_args[0]->ToText(0, &inner);
    if (FAILED(hr))
        return hr;
    *text = L"( " + inner + L" )";
    return S_OK;
}

// ---- tree -----------------------------------------------------------------

CKQExpressionTree::~CKQExpressionTree()
{
    for (CKQExpressionTreeVariableNode* variable : m_variables)
        variable->Release();
    if (m_root)
        m_root->Release();
}

ULONG CKQExpressionTree::Release()
{
    const LONG left = --m_refs;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

// The root is set once and the tree takes its own reference; a second call fails and leaves the
// first root in place.
HRESULT CKQExpressionTree::SetRoot(CKQExpressionTreeBaseNode* root)
{
    if (!root)
        return E_POINTER;
    if (m_root)
        return E_UNEXPECTED;
    root->AddRef();
    m_root = root;
    return S_OK;
}

// Variables keep the order in which they are added, and ComputeVariables relies on it. var and sub
// share one set of names, so the second declaration of a name is refused.
HRESULT CKQExpressionTree::AddVariable(CKQExpressionTreeVariableNode* variable)
{
    if (!variable)
        return E_POINTER;
    if (IsDefined(variable->GetName().c_str()))
        return KQEXPR_E_ALREADY_DEFINED;
    variable->AddRef();
    m_variables.push_back(variable);
    return S_OK;
}

// The node comes back without an added reference; a caller that keeps it must take one. A null
// name counts as undeclared.
HRESULT CKQExpressionTree::FindVariable(const wchar_t* name, CKQExpressionTreeVariableNode** variable)
{
    if (!variable)
        return E_POINTER;
    *variable = nullptr;
    if (!name)
        return KQEXPR_E_UNDECLARED;
    for (CKQExpressionTreeVariableNode* v : m_variables) {
        if (v->GetName() == name) {
            *variable = v;
            return S_OK;
        }
    }
    return KQEXPR_E_UNDECLARED;
}

bool CKQExpressionTree::IsDefined(const wchar_t* name)
{
    CKQExpressionTreeVariableNode* variable = nullptr;
    return SUCCEEDED(FindVariable(name, &variable));
}

// Variables are given the owner directly, not just through the root, because ComputeVariables
// evaluates every var, including those the root never uses.
HRESULT CKQExpressionTree::SetOwner(IKQPropertyExpressionTreeOwner* owner)
{
    for (CKQExpressionTreeVariableNode* variable : m_variables)
        variable->SetOwner(owner);
    return m_root ? m_root->SetOwner(owner) : S_OK;
}

bool CKQExpressionTree::IsInvertible()
{
    return m_root && m_root->IsInvertible();
}

// Runs in declaration order, so a var can use the values of those declared before it. The first
// failure ends the whole evaluation, even if the root does not use that variable. The values live
// in the nodes, so one tree serves one evaluation at a time; a clone has its own.
HRESULT CKQExpressionTree::ComputeVariables(double time)
{
    for (CKQExpressionTreeVariableNode* variable : m_variables) {
        const HRESULT hr = variable->Compute(time);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CKQExpressionTree::Evaluate(ULONG flags, double time, double* result)
{
    if (!result)
        return E_POINTER;
    if (!m_root)
        return E_UNEXPECTED;
    const HRESULT hr = ComputeVariables(time);
    if (FAILED(hr))
        return hr;
    return m_root->Evaluate(flags, time, result);
}

// The variables are computed at the incoming time first, because operators evaluate their known
// operand while solving and would otherwise read values from an earlier time.
HRESULT CKQExpressionTree::InvertValue(double* time, double* value, CKQExpressionTreeInputNode** input)
{
    if (!time || !value || !input)
        return E_POINTER;
    *input = nullptr;
    if (!m_root)
        return E_UNEXPECTED;
    const HRESULT hr = ComputeVariables(*time);
    if (FAILED(hr))
        return hr;
    return m_root->InvertValue(time, value, input);
}

// Prepares the variables like InvertValue, then returns the input's number in place of a node, so
// the caller has no reference to release.
HRESULT CKQExpressionTree::InvertToInput(double* time, double* value, LONG* number)
{
    if (!time || !value || !number)
        return E_POINTER;
    *number = -1;
    if (!m_root)
        return E_UNEXPECTED;
    const HRESULT hr = ComputeVariables(*time);
    if (FAILED(hr))
        return hr;
    return m_root->InvertToInput(time, value, number);
}

// Looks at the root only: a variable matters here just when the root uses it.
bool CKQExpressionTree::IsAnimated(bool withInputs)
{
    return m_root && m_root->IsAnimated(withInputs);
}

bool CKQExpressionTree::UsesInput(LONG number)
{
    return m_root && m_root->UsesInput(number);
}

bool CKQExpressionTree::IsTimeInvertible(bool* dependsOnTime)
{
    if (!m_root) {
        if (dependsOnTime)
            *dependsOnTime = false;
        return false;
    }
    return m_root->IsTimeInvertible(dependsOnTime);
}

HRESULT CKQExpressionTree::MapTimeToInput(CKQExpressionTreeBaseNode* input, double* time)
{
    if (!time)
        return E_POINTER;
    return m_root ? m_root->MapTimeToInput(input, time) : E_UNEXPECTED;
}

HRESULT CKQExpressionTree::Clone(CKQExpressionTree** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* copy = new (std::nothrow) CKQExpressionTree();
    if (!copy)
        return E_OUTOFMEMORY;
    // Variable references in the root must reach the copied variables: while
    // the tree is copied, each variable is copied once and then shared.
    VariableCloneMap map;
    // The previous map is kept and put back afterwards, so a tree copy started during another one
    // on the same thread does not disturb it.
    VariableCloneMap* outer = t_cloneMap;
    t_cloneMap = &map;
    HRESULT hr = S_OK;
    // Variables are copied before the root and in order, so a definition that uses an earlier
    // variable finds its copy in the map.
    for (CKQExpressionTreeVariableNode* variable : m_variables) {
        CKQExpressionTreeBaseNode* clone = nullptr;
        if (FAILED(hr = variable->Clone(&clone)))
            break;
        // The cast holds because a variable's Clone only ever produces variable nodes. The
        // creation reference moves into the new tree.
        copy->m_variables.push_back(static_cast<CKQExpressionTreeVariableNode*>(clone));
    }
    if (SUCCEEDED(hr) && m_root) {
        CKQExpressionTreeBaseNode* root = nullptr;
        if (SUCCEEDED(hr = m_root->Clone(&root)))
            copy->m_root = root;
    }
    // Must happen on success and failure alike, since the map is a local and the thread's pointer
    // would outlive it.
    t_cloneMap = outer;
    // Gives back the map's own references; the new tree's references keep the copies alive.
    for (auto& entry : map)
        entry.second->Release();
    if (FAILED(hr)) {
        copy->Release();
        return hr;
    }
    *out = copy;
    return S_OK;
}

// Writes the declarations one to a line and then the root, in the order in which the parser needs
// them: a variable before its use.
HRESULT CKQExpressionTree::ToText(std::wstring* text)
{
    if (!text)
        return E_POINTER;
    std::wstring all;
    for (CKQExpressionTreeVariableNode* variable : m_variables) {
        std::wstring declaration;
        const HRESULT hr = variable->ToText(1, &declaration);
        if (FAILED(hr))
            return hr;
        all += declaration + L"\n";
    }
    if (m_root) {
        std::wstring root;
        const HRESULT hr = m_root->ToText(0, &root);
        if (FAILED(hr))
            return hr;
        all += root;
    }
    // Nodes write their blanks without knowing their neighbours: Input1 * -2 first comes out with
    // two blanks before the minus. One blank of a pair is removed at a time until no pair is left.
    for (std::size_t at; (at = all.find(L"  ")) != std::wstring::npos;)
        all.erase(at, 1);
    // Only blanks are trimmed, line ends stay. A text of nothing but blanks becomes empty.
    const std::size_t first = all.find_first_not_of(L" ");
    const std::size_t last = all.find_last_not_of(L" ");
    *text = first == std::wstring::npos ? std::wstring() : all.substr(first, last - first + 1);
    return S_OK;
}

// Definitions and root are all visited even after a failure, so the name lists are complete; the
// first failure is the result.
HRESULT CKQExpressionTree::BindInputs(ULONG mode, KQExpressionNameList* missing, KQExpressionNameList* unconnected)
{
    HRESULT first = S_OK;
    for (CKQExpressionTreeVariableNode* variable : m_variables) {
        const HRESULT hr = variable->BindDefinition(mode, missing, unconnected);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    if (m_root) {
        const HRESULT hr = m_root->BindInputs(mode, missing, unconnected);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

// Restores the names in definitions as well as in the root, and like BindInputs goes on after a
// failure.
HRESULT CKQExpressionTree::RefreshNames()
{
    HRESULT first = S_OK;
    for (CKQExpressionTreeVariableNode* variable : m_variables) {
        const HRESULT hr = variable->RefreshDefinition();
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    if (m_root) {
        const HRESULT hr = m_root->RefreshNames();
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

// Asks each variable with mode 1 and the root with mode 0. Together with the test in the variable
// node, a var's aliases come in through its declaration and a sub's through its use.
HRESULT CKQExpressionTree::GetDataAliasArray(double start, double stop, double rate, CKQDataAliasArray* out)
{
    if (!out)
        return E_POINTER;
    const CKQSpan span(start, stop);
    for (CKQExpressionTreeVariableNode* variable : m_variables) {
        CKQDataAliasArray aliases;
        const HRESULT hr = variable->GetDataAliases(1, start, stop, rate, &aliases);
        if (FAILED(hr))
            return hr;
        mergeAliases(span, *out, aliases);
    }
    if (m_root) {
        CKQDataAliasArray aliases;
        const HRESULT hr = m_root->GetDataAliases(0, start, stop, rate, &aliases);
        if (FAILED(hr))
            return hr;
        mergeAliases(span, *out, aliases);
    }
    return S_OK;
}

// Wraps the array in an enumerator for callers outside; `out` stays null on every failure.
HRESULT CKQExpressionTree::GetDataAliases(double start, double stop, double rate, IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQDataAliasArray aliases;
    const HRESULT hr = GetDataAliasArray(start, stop, rate, &aliases);
    if (FAILED(hr))
        return hr;
    auto* enumerator = new (std::nothrow) CKQEnumDataAliases(aliases);
    if (!enumerator)
        return E_OUTOFMEMORY;
    *out = enumerator;
    return S_OK;
}

} // namespace dovrik
