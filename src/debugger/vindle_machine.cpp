// The stack machine: program cells, operand stack, call frames and the
// instructions the compiler emits.  Values are 32-bit and wrap.
#include <atomic>
#include <climits>
#include <cstdio>

#include "debugger/vindle.h"

Cell* vindle_prog = nullptr;
// Cells below this index belong to stored definitions; those from here up to vindle_progp are the
// statement being compiled.
int vindle_progbase = 0;
int vindle_progp = 0;
int vindle_prhex = 10;
int vindle_indef = 0;
int vindle_compile_failed = 0;
int vindle_code_full = 0;

namespace {
int prog_cells = 0;
// Shared by the nested runs of vindle_execute. Instructions move it past their operands, and
// calls, returns, loops and branches set it to choose where the outer run goes on.
int pc = 0;

StackCell* scr_stk = nullptr;
int stk_cells = 0;
int scr_stkp = 0;  // next free cell

SCR_FRAME* scr_frm = nullptr;
int frm_count = 0;
int scr_frmp = 0;  // current frame; 0 is the base frame

int32_t param[kCmdArgs];
// Set by ret to unwind the nested runs inside a function body, and cleared by vindle_call once
// they have ended.
int returning = 0;
int breakpc = -1;  // -1: a break outside any loop
// This flag ends the innermost loop and is cleared in loop_end; force_break_flag ends the whole
// statement and stays set until it is reset, for example by vindle_initcode.
std::atomic<int> break_flag{0};
std::atomic<int> force_break_flag{0};
DBG_SYMBOL* underscore = nullptr;

int running = 0;  // nesting of vindle_execute
int clear_pending = 0;
// Largest number of instructions per statement; 0 means no limit.
uint32_t step_limit = 0;
uint32_t steps = 0;

constexpr StackCell kNoCell{0, nullptr};

// True for whatever must end the current run of cells, including a plain break or return. stopped
// leaves those two out and means that the whole statement is being abandoned.
bool halted() { return returning || break_flag.load(std::memory_order_relaxed) ||
                       force_break_flag.load(std::memory_order_relaxed) || isVindleExitFlag(); }
bool stopped() { return force_break_flag.load(std::memory_order_relaxed) || isVindleExitFlag(); }

// Operand cell at pc (advances); a stop cell when past the area.
Cell operand() {
  if (pc < 0 || pc >= prog_cells) return Cell{C_STOP, {nullptr}};
  return vindle_prog[pc++];
}

// On overflow the value is dropped and the statement told to stop, so the stack index stays within
// the area.
void push(StackCell c) {
  if (scr_stkp >= stk_cells) {
    vindle_execerror("stack too deep", nullptr);
    return;
  }
  scr_stk[scr_stkp++] = c;
}
void push_val(int32_t v) { push(StackCell{v, nullptr}); }

StackCell pop() {
  if (scr_stkp <= 0) {
    vindle_execerror("stack underflow", nullptr);
    // Gives callers a zero value and a null symbol to work with; they test stopped before using
    // the result.
    return kNoCell;
  }
  return scr_stk[--scr_stkp];
}

// Signed 32-bit arithmetic done in unsigned so that every result wraps.
int32_t wrap_add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t wrap_sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t wrap_mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

enum ArithOp { A_SET, A_ADD, A_SUB, A_MUL, A_DIV, A_MOD };

// a op b; false (and the message) on a zero divisor.  The one quotient
// that overflows, INT_MIN / -1, wraps to INT_MIN with remainder 0.
bool arith(ArithOp op, int32_t a, int32_t b, int32_t* out) {
  switch (op) {
    case A_SET: *out = b; return true;
    case A_ADD: *out = wrap_add(a, b); return true;
    case A_SUB: *out = wrap_sub(a, b); return true;
    case A_MUL: *out = wrap_mul(a, b); return true;
    case A_DIV:
    case A_MOD:
      if (b == 0) {
        vindle_execerror("division by zero", nullptr);
        return false;
      }
      if (a == INT32_MIN && b == -1)
        *out = op == A_DIV ? INT32_MIN : 0;
      else
        *out = op == A_DIV ? a / b : a % b;
      return true;
  }
  return false;
}

void print_value(int32_t v, const char* end) {
  // Handles bases 10, 16 and 2, the last as 32 digits with the highest bit first. With another
  // setting nothing is printed.
  switch (vindle_prhex) {
    case 10: xprintf("%d%s", v, end); break;
    case 16: xprintf("%x%s", static_cast<unsigned>(v), end); break;
    case 2: {
      char bits[33];
      for (int i = 0; i < 32; ++i) bits[i] = (static_cast<uint32_t>(v) >> (31 - i)) & 1u ? '1' : '0';
      bits[32] = 0;
      xprintf("%s%s", bits, end);
      break;
    }
    default: break;
  }
}

void store_underscore(int32_t v) {
  // The symbol is looked up late and cached; vindle_forget_underscore drops the cached pointer,
  // and the next result installs it again.
  if (!underscore) underscore = vindle_install("_", T_VARIABLE, 0);
  if (underscore) underscore->u.val = v;
}

bool verify(DBG_SYMBOL* s) {
  if (!s) return false;
  if (s->kind == T_VARIABLE) return true;
  vindle_execerror(s->kind == T_UNDEF ? "undefined variable" : "attempt to evaluate non-variable", s->name);
  return false;
}

bool assignable(DBG_SYMBOL* s) {
  if (!s) return false;
  // Undefined names are accepted here, unlike in verify, because an assignment is what turns them
  // into variables.
  if (s->kind == T_VARIABLE || s->kind == T_UNDEF) return true;
  vindle_execerror("assignment to non-variable", s->name);
  return false;
}

void assign_op(ArithOp op) {
  // The reference was pushed last, so it comes off first. For x -= 3 with x = 10 the call is
  // arith(A_SUB, 10, 3), which gives 7.
  StackCell ref = pop();
  StackCell v = pop();
  if (stopped() || !assignable(ref.sym)) return;
  int32_t r;
  if (!arith(op, ref.sym->u.val, v.val, &r)) return;
  ref.sym->u.val = r;
  ref.sym->kind = T_VARIABLE;
  // An assignment is itself a value, which a = b = 5 needs; a statement that does not want it pops
  // it.
  push_val(r);
}

void binary(int32_t (*f)(int32_t, int32_t)) {
  // The right operand is on top, so it is popped first; swapping these lines would turn 10 - 3
  // into 3 - 10.
  int32_t b = pop().val;
  int32_t a = pop().val;
  if (!stopped()) push_val(f(a, b));
}

void divide(ArithOp op) {
  int32_t b = pop().val;
  int32_t a = pop().val;
  int32_t r;
  if (!stopped() && arith(op, a, b, &r)) push_val(r);
}

void unary(int32_t (*f)(int32_t)) {
  int32_t a = pop().val;
  if (!stopped()) push_val(f(a));
}

void step_var(int32_t delta, bool post) {
  // Taken before the check, so pc has passed the operand cell whatever verify finds.
  DBG_SYMBOL* s = operand().sym;
  if (!verify(s)) return;
  int32_t old = s->u.val;
  s->u.val = wrap_add(old, delta);
  push_val(post ? old : s->u.val);
}

// Stack index of argument n of the current call, -1 for n = 0 (the
// count), -2 (and the message) when there is no such argument.
int arg_slot(int32_t n) {
  const SCR_FRAME& f = scr_frm[scr_frmp];
  if (scr_frmp == 0) {
    vindle_execerror("$", "used outside definition");
    return -2;
  }
  if (n == 0) return -1;
  if (n < 0 || n > f.nargs) {
    vindle_execerror(f.sp ? f.sp->name : "", "not enough arguments");
    return -2;
  }
  // argtop is the index of the last argument. With 3 arguments and argtop 7, argument 1 is at 7 -
  // (3 - 1) = 5 and argument 3 at 7.
  return f.argtop - (f.nargs - n);
}

void arg_op(ArithOp op) {
  int32_t n = operand().num;
  int32_t v = pop().val;
  if (stopped()) return;
  int slot = arg_slot(n);
  if (slot == -2) return;
  int32_t cur = slot >= 0 ? scr_stk[slot].val : scr_frm[scr_frmp].nargs;
  int32_t r;
  if (!arith(op, cur, v, &r)) return;
  // Argument 0 has no stack slot: its count is used in the arithmetic and the result is pushed,
  // but the count itself does not change.
  if (slot >= 0) scr_stk[slot].val = r;
  push_val(r);
}

// Return from the current call: drop its arguments (and anything left
// above them), make the caller's frame current, go on after the call.
void ret() {
  const SCR_FRAME& f = scr_frm[scr_frmp];
  // With 3 arguments and argtop 7 the stack is cut back to 5, the height before they were pushed.
  // Without arguments this is argtop + 1, the height at the call.
  int base = f.argtop - f.nargs + 1;
  if (base >= 0 && base <= scr_stkp) scr_stkp = base;
  pc = f.retpc;
  --scr_frmp;
  returning = 1;
}

bool in_call(const char* word) {
  if (scr_frmp > 0) return true;
  vindle_execerror(word, "used outside definition");
  return false;
}

// After a loop: a break goes on at its target; otherwise, unless the
// statement is stopping, go on at next.
void loop_end(int next) {
  // body_pass has already moved pc to the break target, so it must not be replaced by next. The
  // flag is cleared so that the code after the loop can run.
  if (break_flag.load() && breakpc >= 0 && !stopped()) {
    resetVindleBreakFlag();
    return;
  }
  if (!halted()) pc = next;
}

// Runs a condition; false when the statement stopped inside it.
bool condition(int start, int32_t* v) {
  vindle_execute(start);
  // Nothing is popped after a stop or return, since the expression may not have left its value.
  if (halted()) return false;
  *v = pop().val;
  return !stopped();
}

// One pass of a loop body; false when the loop ends.
bool body_pass(int body, bool say_break) {
  vindle_execute(body);
  if (returning) return false;
  if (stopped()) {
    if (say_break) xprintf("\nBreak!! ~>'')__-__/\n");
    return false;
  }
  if (break_flag.load()) {
    // The target comes from the break instruction that ran; loop_end sees the same value and
    // leaves pc there.
    if (breakpc >= 0) pc = breakpc;
    return false;
  }
  return true;
}
}  // namespace

// ---- areas and code ------------------------------------------------------------------
void VindleProgInitialize(Cell* area, size_t bytes) {
  vindle_prog = area;
  prog_cells = static_cast<int>(bytes / sizeof(Cell));
  vindle_progbase = vindle_progp = 0;
}
void VindleScrStkInitialize(StackCell* area, size_t bytes) {
  scr_stk = area;
  stk_cells = static_cast<int>(bytes / sizeof(StackCell));
}
void VindleScrFrmInitialize(SCR_FRAME* area, size_t bytes) {
  scr_frm = area;
  frm_count = static_cast<int>(bytes / sizeof(SCR_FRAME));
}

// Resets the machine for the next statement. Stored definitions survive because vindle_progp goes
// back to vindle_progbase, not to 0; leftover operands and frames of an abandoned statement are
// dropped.
void vindle_initcode() {
  returning = 0;
  vindle_indef = 0;
  vindle_compile_failed = 0;
  vindle_code_full = 0;
  vindle_progp = vindle_progbase;
  scr_stkp = 0;
  scr_frmp = 0;
  breakpc = -1;
  resetForceVindleTerminateFlag();
}

int vindle_code(Cell c) {
  if (vindle_progp >= prog_cells) {
    // The message is printed for the first cell that does not fit. Later cells are dropped
    // quietly, and -1 tells the compiler that no cell was written.
    if (!vindle_code_full) vindle_execerror("program too big", nullptr);
    vindle_code_full = 1;
    vindle_compile_failed = 1;
    return -1;
  }
  vindle_prog[vindle_progp] = c;
  return vindle_progp++;
}
int vindle_code_inst(Inst f) {
  Cell c{C_INST, {nullptr}};
  c.inst = f;
  return vindle_code(c);
}
int vindle_code_sym(DBG_SYMBOL* s) {
  Cell c{C_SYM, {nullptr}};
  c.sym = s;
  return vindle_code(c);
}
int vindle_code_num(int32_t n) {
  Cell c{C_NUM, {nullptr}};
  c.num = n;
  return vindle_code(c);
}
int vindle_code_cmd(DbgCmdFunc f) {
  Cell c{C_CMD, {nullptr}};
  c.cmd = f;
  return vindle_code(c);
}
int vindle_code_stop() { return vindle_code(Cell{C_STOP, {nullptr}}); }

void vindle_define(DBG_SYMBOL* sym) {
  sym->u.defn = vindle_progbase;
  // Raises the base over the new code so that later statements do not overwrite it. If a
  // definition fills cells 0 to 11, its start is 0 and the next statement compiles from 12.
  vindle_progbase = vindle_progp;
}

void vindle_code_reset() {
  vindle_progbase = vindle_progp = 0;
  underscore = vindle_install("_", T_VARIABLE, 0);
}

// Runs cells until a stop cell or a flag. Calls, loops and branches call it again for their parts,
// so one statement is a nest of runs, each ending at its own stop cell.
void vindle_execute(int start) {
  if (running == 0) steps = 0;  // the limit counts per statement
  ++running;
  pc = start;
  while (pc >= 0 && pc < prog_cells && vindle_prog[pc].tag != C_STOP && !halted()) {
    if (vindle_prog[pc].tag != C_INST) {  // never emitted: stop rather than guess
      DebuggerScriptBreak();
      break;
    }
    // Nested runs add to the same counter, so an endless loop or recursion is caught as well. With
    // a limit of 3, the fourth instruction is not executed.
    if (step_limit && ++steps > step_limit) {
      DebuggerScriptBreak();
      break;
    }
    Inst f = vindle_prog[pc++].inst;
    f();
  }
  --running;
}

int DebuggerIsRunning() { return running > 0; }

// Releases the temporaries (numbers, strings, undefined names) that no
// stored definition refers to.  Names a definition uses stay, so the
// definition never points at a released symbol.
void vindle_symbol_gc() {
  for (DBG_SYMBOL* s = vindle_symlist(); s; s = s->next) s->mark = 0;
  // Looks at stored definitions and not at the current statement, whose temporaries would be
  // released. It must therefore run after that statement has finished.
  for (int i = 0; i < vindle_progbase && i < prog_cells; ++i)
    if (vindle_prog[i].tag == C_SYM && vindle_prog[i].sym) vindle_prog[i].sym->mark = 1;
  DBG_SYMBOL* s = vindle_symlist();
  while (s) {
    // Saved first, because vindle_uninstall may release s.
    DBG_SYMBOL* next = s->next;
    if ((s->kind == T_NUMBER || s->kind == T_STRING || s->kind == T_UNDEF) && !s->mark) vindle_uninstall(s);
    s = next;
  }
}

void setVindleBreakPC(int start, int end) {
  for (int i = start; i + 1 < end && i + 1 < prog_cells; ++i) {
    // A stop cell after the break means that it has no target yet. Breaks of inner loops already
    // hold a number and are passed over.
    if (vindle_prog[i].tag == C_INST && vindle_prog[i].inst == vindle_code_break && vindle_prog[i + 1].tag == C_STOP) {
      vindle_prog[i + 1].tag = C_NUM;
      vindle_prog[i + 1].num = end;
    }
  }
}

int vindle_stack_depth() { return scr_stkp; }
int vindle_frame_depth() { return scr_frmp; }

void vindle_set_step_limit(uint32_t n) { step_limit = n; }

void vindle_clear_if_pending() {
  if (!clear_pending) return;
  clear_pending = 0;
  vindle_clear_now();
}

// "clear" while a statement runs would free the symbols its remaining
// cells use: it stops the statement and happens right after it.
int32_t vindle_clear_request() {
  if (!DebuggerIsRunning()) return vindle_clear_now();
  clear_pending = 1;
  DebuggerScriptBreak();
  return 0;
}

// Needed when the symbol table is emptied, so that store_underscore does not write through a
// pointer to a released symbol.
void vindle_forget_underscore() { underscore = nullptr; }

// ---- flags ------------------------------------------------------------------------------
void setVindleBreakFlag() { break_flag.store(1); }
void resetVindleBreakFlag() {
  xprintf("resetVindleBreakFlag\n");
  break_flag.store(0);
}
int isVindleBreakFlag() { return break_flag.load(); }
// Sets a flag and returns; the machine sees it before its next instruction, so the current one
// still runs to its end.
void DebuggerScriptBreak() { force_break_flag.store(1); }
void resetForceVindleTerminateFlag() { force_break_flag.store(0); }
int isForceVindleTerminateFlag() { return force_break_flag.load(); }

// ---- instructions ------------------------------------------------------------------------
void vindle_constpush() { push_val(operand().sym->u.val); }
// Pushes a reference, not a value. vindle_eval replaces it with the variable's value, while the
// assignment instructions write through it.
void vindle_varpush() { push(StackCell{0, operand().sym}); }
void vindle_eval() {
  StackCell r = pop();
  if (stopped() || !verify(r.sym)) return;
  push_val(r.sym->u.val);
}
void vindle_xpop() { pop(); }
// Ends a top-level expression that is not printed: its value is kept in "_". vindle_xpop, used
// after assignments, drops it instead.
void vindle_ypop() {
  StackCell v = pop();
  if (!stopped()) store_underscore(v.val);
}
void vindle_printtop() {
  StackCell v = pop();
  if (stopped()) return;
  print_value(v.val, "\n");
  store_underscore(v.val);
}
void vindle_prexpr() {
  StackCell v = pop();
  if (!stopped()) print_value(v.val, " ");
}
// Adds no space or newline of its own, unlike vindle_prexpr, which puts a space after each value.
void vindle_prstr() {
  DBG_SYMBOL* s = operand().sym;
  if (s && s->u.str) xprintf("%s", s->u.str);
}

void vindle_add() { binary(wrap_add); }
void vindle_sub() { binary(wrap_sub); }
void vindle_mul() { binary(wrap_mul); }
void vindle_divop() { divide(A_DIV); }
void vindle_mod() { divide(A_MOD); }
void vindle_code_bit_and() { binary([](int32_t a, int32_t b) { return a & b; }); }
void vindle_code_bit_or() { binary([](int32_t a, int32_t b) { return a | b; }); }
void vindle_code_bit_xor() { binary([](int32_t a, int32_t b) { return a ^ b; }); }
void vindle_left_shift() {
  // Masking keeps the count within 0 to 31, since a shift by 32 or more is undefined in C++. A
  // count of 33 acts as 1, so 1 << 33 gives 2.
  binary([](int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31)); });
}
void vindle_right_shift() { binary([](int32_t a, int32_t b) { return a >> (b & 31); }); }
void vindle_gt() { binary([](int32_t a, int32_t b) { return static_cast<int32_t>(a > b); }); }
void vindle_ge() { binary([](int32_t a, int32_t b) { return static_cast<int32_t>(a >= b); }); }
void vindle_lt() { binary([](int32_t a, int32_t b) { return static_cast<int32_t>(a < b); }); }
void vindle_le() { binary([](int32_t a, int32_t b) { return static_cast<int32_t>(a <= b); }); }
void vindle_eq() { binary([](int32_t a, int32_t b) { return static_cast<int32_t>(a == b); }); }
void vindle_ne() { binary([](int32_t a, int32_t b) { return static_cast<int32_t>(a != b); }); }
// Yields 0 or 1, not one of the operands: 5 && 3 gives 1.
void vindle_code_and() { binary([](int32_t a, int32_t b) { return static_cast<int32_t>(a != 0 && b != 0); }); }
void vindle_code_or() { binary([](int32_t a, int32_t b) { return static_cast<int32_t>(a != 0 || b != 0); }); }
void vindle_code_not() { unary([](int32_t a) { return static_cast<int32_t>(a == 0); }); }
void vindle_code_bit_not() { unary([](int32_t a) { return ~a; }); }
// Subtracting from 0 with wrapping keeps the smallest 32-bit value defined: its negation is
// itself.
void vindle_negate() { unary([](int32_t a) { return wrap_sub(0, a); }); }

void vindle_assign() { assign_op(A_SET); }
void vindle_addeq() { assign_op(A_ADD); }
void vindle_subeq() { assign_op(A_SUB); }
void vindle_muleq() { assign_op(A_MUL); }
void vindle_diveq() { assign_op(A_DIV); }
void vindle_modeq() { assign_op(A_MOD); }

void vindle_preinc() { step_var(1, false); }
void vindle_predec() { step_var(-1, false); }
// The flag selects the value pushed: with x = 5, x++ yields 5 and ++x yields 6, and x is 6 after
// either.
void vindle_postinc() { step_var(1, true); }
void vindle_postdec() { step_var(-1, true); }

void vindle_arg() {
  int32_t n = operand().num;
  int slot = arg_slot(n);
  if (slot == -2) return;
  push_val(slot >= 0 ? scr_stk[slot].val : scr_frm[scr_frmp].nargs);
}
void vindle_argassign() {
  int32_t n = operand().num;
  int32_t v = pop().val;
  if (stopped()) return;
  int slot = arg_slot(n);
  if (slot == -2) return;
  // An assignment to argument 0 stores nothing but still yields its value.
  if (slot >= 0) scr_stk[slot].val = v;
  push_val(v);
}
void vindle_argaddeq() { arg_op(A_ADD); }
void vindle_argsubeq() { arg_op(A_SUB); }
void vindle_argmuleq() { arg_op(A_MUL); }
void vindle_argdiveq() { arg_op(A_DIV); }
void vindle_argmodeq() { arg_op(A_MOD); }

void vindle_varread() {
  DBG_SYMBOL* s = operand().sym;
  if (!assignable(s)) return;
  int32_t v = vindle_scannum();
  if (stopped()) return;  // input ended: store nothing
  s->u.val = v;
  s->kind = T_VARIABLE;
  // The value of the read expression is 1 for success, not the number read; that goes into the
  // variable.
  push_val(1);
}

void vindle_bltin() {
  DbgCmdFunc f = operand().cmd;
  int32_t n = operand().num;
  if (n > kCmdArgs || n < 0) {
    vindle_execerror("parameters too many", nullptr);
    return;
  }
  // The last argument is on top, so the array is filled from the back: for arguments 7 and 9,
  // param[1] becomes 9 and then param[0] becomes 7.
  for (int i = n - 1; i >= 0; --i) param[i] = pop().val;
  if (stopped()) return;
  // Slots past the arguments read 0, never a previous call's values.
  for (int i = n; i < kCmdArgs; ++i) param[i] = 0;
  // A command without a function yields -1. The result is always pushed, because the compiler
  // treats a command as an expression.
  int32_t r = f ? f(n, param) : -1;
  push_val(r);
}

void vindle_call() {
  DBG_SYMBOL* sp = operand().sym;
  int32_t n = operand().num;
  if (!sp) return;
  // Checked at run time, because the symbol's kind may have changed since the call was compiled.
  if (sp->kind != T_FUNCTION && sp->kind != T_PROCEDURE) {
    vindle_execerror(sp->name, "undefined function");
    return;
  }
  // Frame 0 is the base frame, so an area of 8 frames allows 7 nested calls.
  if (scr_frmp >= frm_count - 1) {
    vindle_execerror(sp->name, "call nested too deeply");
    return;
  }
  if (n < 0 || n > scr_stkp) {
    vindle_execerror("stack underflow", nullptr);
    return;
  }
  SCR_FRAME& f = scr_frm[++scr_frmp];
  f.sp = sp;
  // pc has already passed the symbol and the count, so this is the instruction after the call.
  f.retpc = pc;
  f.argtop = scr_stkp - 1;
  f.nargs = n;
  vindle_execute(sp->u.defn);
  // Without this the caller's run would end as well; it goes on at the pc that ret restored.
  returning = 0;
}

void vindle_funcret() {
  if (!in_call("return")) return;
  const SCR_FRAME& f = scr_frm[scr_frmp];
  if (f.sp && f.sp->kind == T_PROCEDURE) {
    vindle_execerror(f.sp->name, "(proc) returns value");
    return;
  }
  // Popped before ret cuts the stack and pushed again afterwards, so the result takes the place of
  // the arguments.
  int32_t v = pop().val;
  if (stopped()) return;
  ret();
  push_val(v);
}

void vindle_progret() {
  if (!in_call("return")) return;
  const SCR_FRAME& f = scr_frm[scr_frmp];
  // A function must leave a value, because the compiled expression around the call will pop one.
  if (f.sp && f.sp->kind == T_FUNCTION) {
    vindle_execerror(f.sp->name, "(func) returns no value");
    return;
  }
  ret();
}

void vindle_code_break() {
  Cell t = operand();
  breakpc = t.tag == C_NUM ? t.num : -1;
  break_flag.store(1);
}

// [while][body][next][condition, stop][body, stop] next
void vindle_code_while() {
  int body = operand().num;
  int next = operand().num;
  // Reading both operands has moved pc to the first condition cell. It is saved because each run
  // of the condition or body moves pc again.
  int cond = pc;
  int32_t v;
  // The order of the tests matters: v is valid only when condition succeeds, and the body runs
  // only for a nonzero value.
  while (condition(cond, &v) && v != 0 && body_pass(body, true)) {
  }
  loop_end(next);
}

// [for][condition][step][body][next][initial, stop][condition, stop][step, stop][body, stop] next
void vindle_code_for() {
  int cond = operand().num;
  int step = operand().num;
  int body = operand().num;
  int next = operand().num;
  int32_t v;
  if (!condition(pc, &v)) return;  // the initial expression
  // The step runs after a body pass that ended normally, so a break skips it. Its value is popped
  // by condition and ignored.
  while (condition(cond, &v) && v != 0 && body_pass(body, false) && condition(step, &v)) {
  }
  loop_end(next);
}

// [if][then][else or empty][next][condition, stop][then, stop]([else, stop]) next
void vindle_code_if() {
  int then_pc = operand().num;
  // Kept as a whole cell because its tag is the answer: a number is the position of the else part,
  // and a stop cell means there is none.
  Cell else_cell = operand();
  int next = operand().num;
  int32_t v;
  if (!condition(pc, &v)) return;
  if (v != 0)
    vindle_execute(then_pc);
  else if (else_cell.tag == C_NUM)
    vindle_execute(else_cell.num);
  // Skips both branches. After a break or return pc must stay as it is, since the enclosing loop
  // or call decides where to go on.
  if (!halted()) pc = next;
}
