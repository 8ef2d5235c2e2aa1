// Default ThreadSanitizer options of every program in the KESMUND_TSAN
// build, so a test run by hand and the processes the tests start use the
// same suppressions as the test command.
extern "C" const char* __tsan_default_options() {
  return "suppressions=" KESMUND_TSAN_SUPP " second_deadlock_stack=1 history_size=4";
}
