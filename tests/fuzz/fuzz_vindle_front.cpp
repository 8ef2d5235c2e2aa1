// The debugger language fed arbitrary bytes as typed keys: line editor,
// lexer, parser and stack machine must neither crash nor overrun, every
// statement ends (instruction cap), and "clear" gives the heap back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "debugger/debugger.h"
#include "debugger/vindle.h"

namespace {
class BytesIo : public DebuggerIo {
 public:
  BytesIo(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  int GetChar() override { return pos_ < n_ ? d_[pos_++] : -1; }
  void Write(const char*, size_t n) override { written_ += n; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
  size_t written_ = 0;
};

int32_t harmless(int argc, int32_t*) { return argc; }

// Commands that would sleep or touch process memory answer harmlessly.
const DBG_FUNC quiet_root[] = {
    {harmless, "wait", nullptr}, {harmless, "wait_msec", nullptr}, {nullptr, nullptr, nullptr}};
const DBG_FUNC quiet_mem[] = {
    {harmless, "", nullptr},       {harmless, "help", nullptr},     {harmless, "dump", nullptr},
    {harmless, "search", nullptr}, {harmless, "fill", nullptr},     {harmless, "compare", nullptr},
    {harmless, "verify", nullptr}, {harmless, "dump_data_write", nullptr},
    {harmless, "lread", nullptr},  {harmless, "lwrite", nullptr},   {harmless, "sread", nullptr},
    {harmless, "swrite", nullptr}, {harmless, "bread", nullptr},    {harmless, "bwrite", nullptr},
    {nullptr, nullptr, nullptr}};

class SilentIo : public DebuggerIo {
 public:
  int GetChar() override { return -1; }
  void Write(const char*, size_t) override {}
};
SilentIo silent;

uint32_t baseline() {
  static uint32_t b = [] {
    DebuggerInitialize();
    DbgFuncRegister("", quiet_root);
    DbgFuncRegister("mem", quiet_mem);
    vindle_set_step_limit(200000);
    Debugger_SetIo(&silent);
    DbgCmdExec("clear", 0, nullptr);
    Debugger_SetIo(nullptr);
    return emalloc_free_area_size_get();
  }();
  return b;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t base = baseline();
  BytesIo io(data, size);
  Debugger_SetIo(&io);
  vindle_input_reset();
  for (int runs = 0; runs < 64 && DebuggerLoop() != 0; ++runs) {
  }
  clearVindleExitFlag();
  resetVindleBreakFlag();
  int32_t dec = 10;
  DbgCmdExec("mode", 1, &dec);
  DbgCmdExec("completion", 1, &dec);
  DbgCmdExec("clear", 0, nullptr);
  Debugger_SetIo(nullptr);
  if (emalloc_free_area_size_get() != base) abort();  // the heap must come back whole
  return 0;
}
