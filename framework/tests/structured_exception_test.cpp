/*
 * Raises real processor faults inside KQGuardedCall and checks that they arrive as C++ exceptions.
 * The translator installed for the current thread receives the code and the EXCEPTION_POINTERS and
 * decides what is thrown; the standard one throws CStructuredException or a class derived from it.
 * A thread therefore needs both a translator and a guarded call around the fault, otherwise the
 * process dies as usual. As translators belong to a thread, most tests run on a new one.
 */
#include <pendra/structured_exception.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <type_traits>

namespace {

// Volatile, so the compiler cannot work out the division in advance and drop the fault.
volatile int g_zero = 0;
// Volatile twice: the pointer is loaded at run time, and the read through it cannot be left out.
volatile int* volatile g_nowhere = nullptr;

// Kept out of the sanitizers, which would report the fault before the
// processor raises it.
__attribute__((noinline, no_sanitize("undefined", "address"))) int DivideByZero(int value)
{
    return value / g_zero;
}

__attribute__((noinline, no_sanitize("undefined", "address"))) int ReadNowhere()
{
    return *g_nowhere;
}

// Runs the body on a thread of its own, so that translators installed there
// do not stay with the test program's thread.
template <class Body> void OnFreshThread(Body body)
{
    std::thread thread(body);
    thread.join();
}

// Divides by zero in a guarded call and returns the code seen by a handler for Caught. A class
// outside CStructuredException gives 1, and 0 would mean that nothing was thrown.
template <class Caught> UINT CodeCaughtAs()
{
    UINT code = 0;
    OnFreshThread([&] {
        CStructuredExceptionTranslator translation;
        try {
            KQGuardedCall([] { DivideByZero(7); });
        } catch (const Caught& e) {
            // Decided at compile time, because std::exception has no _exception_code and the first
            // branch would not compile for it.
            if constexpr (std::is_base_of_v<CStructuredException, Caught>)
                code = e._exception_code();
            else
                code = 1;
        }
    });
    return code;
}

TEST(StructuredException, AnIntegerDivisionByZeroIsCaughtByEachOfItsClasses)
{
    EXPECT_EQ(CodeCaughtAs<CIntDivideByZeroException>(), EXCEPTION_INT_DIVIDE_BY_ZERO);
    EXPECT_EQ(CodeCaughtAs<CMathException>(), EXCEPTION_INT_DIVIDE_BY_ZERO);
    EXPECT_EQ(CodeCaughtAs<CStructuredException>(), EXCEPTION_INT_DIVIDE_BY_ZERO);
    EXPECT_EQ(CodeCaughtAs<std::exception>(), 1u) << "the classes are standard exceptions as well";
}

TEST(StructuredException, AnAccessViolationCarriesItsAddressAndTheRegisters)
{
    OnFreshThread([] {
        CStructuredExceptionTranslator translation;
        bool caught = false;
        try {
            KQGuardedCall([] { ReadNowhere(); });
        } catch (const CAccessViolationException& e) {
            caught = true;
            EXPECT_EQ(e._exception_code(), EXCEPTION_ACCESS_VIOLATION);
            // The address read was null, so a non-null value here is that of the faulting
            // instruction.
            EXPECT_NE(e.where(), nullptr);
            // A result of 0 from rfind with position 0 means that the text starts with this
            // prefix.
            EXPECT_EQ(std::string(e.what()).rfind("EXCEPTION_ACCESS_VIOLATION : ", 0), 0u);
            CONTEXT zero{};
            EXPECT_NE(std::memcmp(&e.GetContext(), &zero, sizeof zero), 0);
        }
        EXPECT_TRUE(caught);
        // The thread goes on after a translated fault, and a second one is translated too.
        EXPECT_EQ(CodeCaughtAs<CStructuredException>(), EXCEPTION_INT_DIVIDE_BY_ZERO);
    });
}

TEST(StructuredException, ACallWithoutAFaultRunsAndItsOwnExceptionsPass)
{
    OnFreshThread([] {
        CStructuredExceptionTranslator translation;
        int result = 0;
        // g_zero is 0, so this is 42 / 2 = 21.
        KQGuardedCall([&] { result = 42 / (g_zero + 2); });
        EXPECT_EQ(result, 21);
        EXPECT_THROW(KQGuardedCall([] { throw std::string("own"); }), std::string);
        // Guarded calls nest; the fault goes to the innermost.
        bool inner = false;
        KQGuardedCall([&] {
            try {
                KQGuardedCall([] { DivideByZero(1); });
            } catch (const CMathException&) {
                // The handler inside the outer call gets the fault, and the outer call then
                // returns normally.
                inner = true;
            }
        });
        EXPECT_TRUE(inner);
    });
}

TEST(StructuredException, UnknownCodesAndMissingRecords)
{
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0xE0434352;
    // Any recognisable address will do, and where() must return just this one.
    record.ExceptionAddress = &record;
    CONTEXT context{};
    // A pattern other than zero, so that a context left uncopied would show in the comparison
    // below.
    std::memset(&context, 0x5A, sizeof context);
    EXCEPTION_POINTERS pointers{&record, &context};
    try {
        CStructuredException::StandardTranslator(record.ExceptionCode, &pointers);
    } catch (const CStructuredException& e) {
        EXPECT_STREQ(e.what(), "Structured Exception");
        EXPECT_EQ(e._exception_code(), 0xE0434352u);
        EXPECT_EQ(e.where(), &record);
        EXPECT_EQ(std::memcmp(&e.GetContext(), &context, sizeof context), 0);
        CStructuredException copy(e);
        EXPECT_EQ(copy._exception_code(), e._exception_code());
        EXPECT_STREQ(copy.what(), e.what());
    }

    // Without pointers the reported code is 0, because it is read from the record. The text still
    // follows the code passed as first argument.
    const CStructuredException bare(EXCEPTION_STACK_OVERFLOW, nullptr);
    EXPECT_EQ(bare.where(), nullptr);
    EXPECT_EQ(bare._exception_code(), 0u);
    CONTEXT zero{};
    EXPECT_EQ(std::memcmp(&bare.GetContext(), &zero, sizeof zero), 0);
    EXPECT_STREQ(bare.what(), "EXCEPTION_STACK_OVERFLOW : The thread used up its stack.");
    // A context without a record gives code 0 too.
    EXCEPTION_POINTERS noRecord{nullptr, &context};
    EXPECT_EQ(CStructuredException(EXCEPTION_BREAKPOINT, &noRecord)._exception_code(), 0u);
}

// Throws the bare code, so a caught UINT tells that this translator ran and not the standard one.
void OwnTranslator(UINT code, EXCEPTION_POINTERS*)
{
    throw code;
}

TEST(StructuredException, InstallIsPerThreadAndTheScopePutsThePreviousBack)
{
    OnFreshThread([] {
        // Null asks for the standard translator, and the return value is the previous one. A new
        // thread has none, hence null here and the standard translator from the next call.
        EXPECT_EQ(CStructuredException::Install(nullptr), nullptr);
        EXPECT_EQ(CStructuredException::Install(&OwnTranslator), &CStructuredException::StandardTranslator);
        {
            CStructuredExceptionTranslator standard;
            EXPECT_THROW(KQGuardedCall([] { DivideByZero(3); }), CIntDivideByZeroException);
        }
        // Our own translator is back, and it decides what is thrown.
        EXPECT_THROW(KQGuardedCall([] { DivideByZero(3); }), UINT);
    });
    OnFreshThread([] {
        {
            // The scope found no translator when it began, so its end leaves the standard one
            // installed instead of none.
            CStructuredExceptionTranslator scope(&OwnTranslator);
        }
        // With none before, the standard translator stays.
        EXPECT_EQ(CStructuredException::Install(nullptr), &CStructuredException::StandardTranslator);
    });
}

// The fault has to kill the process, so each statement runs in a child process and the Install
// call does not touch this thread. The empty pattern accepts any output.
TEST(StructuredExceptionDeathTest, FaultsOutsideAGuardedCallOrWithoutATranslatorKeepTheDefault)
{
    // This style runs the test program anew for each death check instead of only forking, which
    // suits a program that has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A thread without a translator: the guarded call does not translate.
    EXPECT_DEATH(KQGuardedCall([] { DivideByZero(5); }), "");
    // A translating thread, but the fault is outside any guarded call.
    EXPECT_DEATH(
        {
            CStructuredException::Install(nullptr);
            KQGuardedCall([] {});
            DivideByZero(5);
        },
        "");
}

} // namespace
