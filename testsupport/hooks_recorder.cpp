// Program hooks of the test programs: record the call by throwing it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/hooks.h"
#include "testsupport/testing.h"

namespace {
[[noreturn]] void Throw(HookCall::Kind kind, const char* format, va_list args) {
  char text[4096] = "";
  if (format) vsnprintf(text, sizeof text, format, args);
  throw HookCall{kind, text, format != nullptr};
}

// A recorded call on a thread of the code under test that nothing catches
// (a worker thread has no test around it) ends the test program: it says
// which test and which call, where the runtime would only name the type.
[[noreturn]] void Unhandled() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string where = test ? std::string(test->test_suite_name()) + "." + test->name() : "(no test running)";
  std::string what = "an exception of unknown type";
  if (std::exception_ptr thrown = std::current_exception()) {
    try {
      std::rethrow_exception(thrown);
    } catch (const HookCall& call) {
      static const char* const KINDS[] = {"FatalExit", "ConfigError", "OutOfMemory"};
      what = std::string(KINDS[call.kind]) + "(\"" + call.message + "\")";
    } catch (const std::exception& e) {
      what = std::string("exception: ") + e.what();
    } catch (...) {
    }
  } else {
    what = "std::terminate without an exception";
  }
  fflush(stdout);
  fprintf(stderr,
          "\n[  FAILED  ] %s: %s was thrown where nothing catches it (a thread of the code under test); "
          "the test program ends\n",
          where.c_str(), what.c_str());
  fflush(stderr);
  _Exit(1);
}
[[maybe_unused]] const std::terminate_handler gRuntimeTerminate = std::set_terminate(Unhandled);
}  // namespace

void FatalExit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Throw(HookCall::FATAL, format, args);
}

void ConfigError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Throw(HookCall::CONFIG, format, args);
}

void OutOfMemory() { throw HookCall{HookCall::OUT_OF_MEMORY, "Out of memory", true}; }

void PasteThread(void*) {}
