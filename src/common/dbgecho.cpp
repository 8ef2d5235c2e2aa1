// Debug echo masks: one bit per module tag, switched from the debugger.
#include <cstdio>
#include <cstdlib>

#include "common/dbgfunc.h"
#include "common/flog.h"

// Bit n belongs to the func_tbl_cmd row built from echo<n>. Bits 26 to 30 have no row, so only a
// call to echo_all or DbgEcho_Exec changes them after start-up.
volatile uint32_t DbgEchoFlag = 0;

namespace {
DbgPrintf_t pf_echo = printf;

int32_t echo_help(int argc, int32_t* argv);
int32_t echo_all(int argc, int32_t* argv);

// A table row has no place for a bit number, so the template argument carries it: the "file" row
// calls echo<3>, which passes bit 3.
template <int Bit>
int32_t echo(int argc, int32_t* argv) {
  return DbgEcho_Exec(argc, argv, Bit);
}

// The all-null last row must stay last, because table walks stop at the first null name.
const DBG_FUNC func_tbl_cmd[] = {
    {echo<0>, "sys", "0:off/1:on"},     {echo<1>, "mif", "0:off/1:on"},   {echo<2>, "sql", "0:off/1:on"},
    {echo<3>, "file", "0:off/1:on"},    {echo<4>, "mcro", "0:off/1:on"},  {echo<5>, "ss", "0:off/1:on"},
    {echo<6>, "sbox", "0:off/1:on"},    {echo<7>, "lg", "0:off/1:on"},    {echo<8>, "stup", "0:off/1:on"},
    {echo<9>, "conv", "0:off/1:on"},    {echo<10>, "pmp", "0:off/1:on"},  {echo<11>, "dcu", "0:off/1:on"},
    {echo<12>, "cmd", "0:off/1:on"},    {echo<13>, "tly", "0:off/1:on"},  {echo<14>, "node", "0:off/1:on"},
    {echo<15>, "pnl", "0:off/1:on"},    {echo<16>, "pnlv", "0:off/1:on"}, {echo<17>, "pnls", "0:off/1:on"},
    {echo<18>, "tl", "0:off/1:on"},     {echo<19>, "zvkx", "0:off/1:on"}, {echo<20>, "pnlc", "0:off/1:on"},
    {echo<21>, "kfst", "0:off/1:on"},   {echo<22>, "rlnk", "0:off/1:on"}, {echo<23>, "over", "0:off/1:on"},
    {echo<24>, "pbuf", "0:off/1:on"},   {echo<25>, "delg", "0:off/1:on"}, {echo<31>, "debug", "0:off/1:on"},
    {nullptr, nullptr, nullptr},
};

const DBG_FUNC func_tbl_help[] = {
    {echo_help, "help", ""},
    {echo_all, "all", "0:off/1:on"},
    {nullptr, nullptr, nullptr},
};

int32_t echo_help(int, int32_t*) {
  DbgFuncDisplay(func_tbl_help);
  DbgFuncDisplay(func_tbl_cmd);
  return 0;
}

// One argument sets or clears all 32 bits. Any other count lists the rows and returns the mask as
// signed, so a full mask comes back as -1.
int32_t echo_all(int argc, int32_t* argv) {
  if (argc == 1) {
    DbgEchoFlag = argv[0] ? 0xffffffffu : 0u;
    return 0;
  }
  // An argc of 0 makes each row report its bit without reading argv, which is why nullptr can be
  // passed.
  for (const DBG_FUNC* r = func_tbl_cmd; r->name; ++r)
    pf_echo("%-10.10s: %s\n", r->name, r->func(0, nullptr) ? "on" : "off");
  return static_cast<int32_t>(DbgEchoFlag);
}
}  // namespace

void DbgEcho_Initialize() {
  DbgFuncRegister("echo", func_tbl_help);
  DbgFuncRegister("echo", func_tbl_cmd);
  DbgEchoFlag = 0;
}

void DbgEcho_SetPrintFunc(DbgPrintf_t pf) { pf_echo = pf ? pf : printf; }

// Any argc other than 1 is a query that returns 1 or 0 and changes nothing. Masking with 31 keeps
// the shift within the word, so bit 33 acts on bit 1.
int DbgEcho_Exec(int argc, int32_t* argv, int bit) {
  uint32_t mask = 1u << (bit & 31);
  if (argc == 1) {
    if (argv[0])
      DbgEchoFlag = DbgEchoFlag | mask;
    else
      DbgEchoFlag = DbgEchoFlag & ~mask;
    return 0;
  }
  return (DbgEchoFlag & mask) ? 1 : 0;
}
