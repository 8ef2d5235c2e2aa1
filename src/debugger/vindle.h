// Inside the debugger: heap, symbols, program cells, stack machine,
// front end and line editor.  Only the debugger's own files and its
// tests include this header.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/dbgfunc.h"
#include "debugger/debugger.h"

// ---- heap ----------------------------------------------------------------------------
constexpr int kDbgHeapBytes = 16384;
constexpr int kDbgHeapUnit = 16;
void emalloc_initialize(void* area, size_t size);
void* emalloc(size_t bytes);
void efree(void* body);
uint32_t emalloc_free_area_size_get();
// Number of free blocks (tests).
int emalloc_free_block_count();

// ---- symbols ---------------------------------------------------------------------------
enum : int32_t {
  T_NUMBER = 257,
  T_CONSTANT = 258,
  T_STRING = 259,
  T_PRINT = 260,
  T_VARIABLE = 261,
  T_COMMAND = 262,
  T_UNDEF = 263,
  T_WHILE = 265,
  T_FOR = 266,
  T_IF = 267,
  T_ELSE = 268,
  T_BREAK = 269,
  T_DBG_QUIT = 270,
  T_FUNCTION = 271,
  T_PROCEDURE = 272,
  T_RETURN = 273,
  T_FUNC = 274,
  T_PROC = 275,
  T_READ = 276,
  T_ARGUMENT = 277,
  T_ADDEQ = 278,
  T_SUBEQ = 279,
  T_MULEQ = 280,
  T_DIVEQ = 281,
  T_MODEQ = 282,
  T_OR = 283,
  T_AND = 284,
  T_GT = 285,
  T_GE = 286,
  T_LT = 287,
  T_LE = 288,
  T_EQ = 289,
  T_NE = 290,
  T_LSHIFT = 291,
  T_RSHIFT = 292,
  T_NOT = 294,
  T_INC = 295,
  T_DEC = 296,
};

struct DBG_SYMBOL {
  char* name;
  int32_t kind;
  int32_t mark;  // used while releasing temporaries
  union {
    int32_t val;     // number, constant, variable
    DbgCmdFunc func;  // command
    char* str;       // string constant
    int32_t defn;    // function / procedure: start cell
  } u;
  DBG_SYMBOL* next;
};

struct DBG_SEARCH_RESULT {
  char* name;
  int32_t kind;  // 0 not found, 1 constant, 2 command
  int32_t value;
  DbgCmdFunc func;
  const char* cname;  // constant: the table's own name text
};
typedef void (*DbgSearchFunc)(const char* name, DBG_SEARCH_RESULT* result);

DBG_SYMBOL* vindle_symlist();
DBG_SYMBOL* vindle_install(const char* name, int32_t kind, int32_t value);
DBG_SYMBOL* vindle_install_bltin(const char* name, int32_t kind, int32_t value);
DBG_SYMBOL* vindle_lookup(const char* name);
void vindle_uninstall(DBG_SYMBOL* sym);
void vindle_uninstall_all();
int vindle_contain_symbol(const void* p);
int vindle_register_search_engine(DbgSearchFunc f);
void vindle_init_machine();
void vindle_lookup_dbfunc_tbl(const char* name, DBG_SEARCH_RESULT* result);
void vindle_lookup_dbcnst_tbl(const char* name, DBG_SEARCH_RESULT* result);
typedef bool (*DbgCnstVisitor)(const DBG_CNST* table, void* ctx);
void DbgConst_ForEachTable(DbgCnstVisitor v, void* ctx);

// ---- program cells and machine ---------------------------------------------------------
typedef void (*Inst)();
enum CellTag : uint8_t { C_STOP = 0, C_INST, C_SYM, C_NUM, C_POS, C_CMD };
struct Cell {
  CellTag tag;
  union {
    Inst inst;
    DBG_SYMBOL* sym;
    int32_t num;
    DbgCmdFunc cmd;
  };
};
constexpr int kProgCells = 1024;
constexpr int kStackCells = 256;
constexpr int kFrames = 37;  // frame 0 is the base frame
constexpr int kCmdArgs = 10;

// Operand stack cell: a value or a reference to a symbol.
struct StackCell {
  int32_t val;
  DBG_SYMBOL* sym;
};
struct SCR_FRAME {
  DBG_SYMBOL* sp;  // the function or procedure called
  int32_t retpc;   // cell to go on at after the return
  int32_t argtop;  // stack index of the last argument
  int32_t nargs;
};

struct DEBUGGER_RESOURCE {
  void* heap;
  size_t heap_size;
  Cell* prog;
  size_t prog_size;
  StackCell* stack;
  size_t stack_size;
  SCR_FRAME* frames;
  size_t frame_size;
};
int DebuggerResourceInitialize(const DEBUGGER_RESOURCE* r);

extern Cell* vindle_prog;
extern int vindle_progbase;
extern int vindle_progp;
extern int vindle_prhex;
extern int vindle_indef;
extern int vindle_compile_failed;  // "used outside definition" or "program too big": not run
extern int vindle_code_full;       // "program too big" was reported for this statement

void vindle_initcode();
int vindle_code(Cell c);  // position used, or -1 when the area is full
int vindle_code_inst(Inst f);
int vindle_code_sym(DBG_SYMBOL* s);
int vindle_code_num(int32_t n);
int vindle_code_cmd(DbgCmdFunc f);
int vindle_code_stop();
void vindle_execute(int start);
void vindle_define(DBG_SYMBOL* sym);
void VindleProgInitialize(Cell* area, size_t bytes);
void VindleScrStkInitialize(StackCell* area, size_t bytes);
void VindleScrFrmInitialize(SCR_FRAME* area, size_t bytes);
void vindle_code_reset();
void vindle_symbol_gc();
void setVindleBreakPC(int start, int end);
int vindle_stack_depth();
int vindle_frame_depth();
// Runs the pending "clear" asked for while a statement was running.
void vindle_clear_if_pending();
// "clear": at once, or right after the running statement.
int32_t vindle_clear_request();
void vindle_forget_underscore();
// Test hook: stop a statement after this many instructions (0: no limit).
void vindle_set_step_limit(uint32_t n);

// Instructions (also used by the parser to emit code).
void vindle_constpush();
void vindle_varpush();
void vindle_eval();
void vindle_xpop();
void vindle_ypop();
void vindle_printtop();
void vindle_prexpr();
void vindle_prstr();
void vindle_add();
void vindle_sub();
void vindle_mul();
void vindle_divop();
void vindle_mod();
void vindle_code_bit_and();
void vindle_code_bit_or();
void vindle_code_bit_xor();
void vindle_left_shift();
void vindle_right_shift();
void vindle_gt();
void vindle_ge();
void vindle_lt();
void vindle_le();
void vindle_eq();
void vindle_ne();
void vindle_code_and();
void vindle_code_or();
void vindle_code_not();
void vindle_code_bit_not();
void vindle_negate();
void vindle_assign();
void vindle_addeq();
void vindle_subeq();
void vindle_muleq();
void vindle_diveq();
void vindle_modeq();
void vindle_preinc();
void vindle_predec();
void vindle_postinc();
void vindle_postdec();
void vindle_arg();
void vindle_argassign();
void vindle_argaddeq();
void vindle_argsubeq();
void vindle_argmuleq();
void vindle_argdiveq();
void vindle_argmodeq();
void vindle_varread();
void vindle_bltin();
void vindle_call();
void vindle_funcret();
void vindle_progret();
void vindle_code_break();
void vindle_code_while();
void vindle_code_for();
void vindle_code_if();

// ---- front end ---------------------------------------------------------------------------
extern int lineno;
extern int dbg_quit_flag;
int yyparse2();
int yylex();
int vindle_getc();
int vindle_ungetc(int c);
void vindle_input_reset();  // forgets what is left of the input line
void vindle_warning(const char* msg, const char* detail);
void vindle_execerror(const char* msg, const char* detail);
void vindle_defnonly(const char* word);
void vindle_lineno_clear();
int32_t vindle_scannum();

// ---- line editor --------------------------------------------------------------------------
char* vindle_get_line(char* buffer, int size);
int vindle_lookup_func_complement(char* word, int size, int limit);
int vindle_lookup_const_complement(char* word, int size, int limit);
const char* DebuggerPromptGet();
void vindle_editor_reset_for_test();  // history, kill buffer, completion on

// ---- I/O ------------------------------------------------------------------------------------
void DebuggerIo_Initialize();  // the wake-up pipe of the exit flag
void DebuggerIo_Sleep(int64_t ms);  // ends early when the exit flag is raised

// ---- shell --------------------------------------------------------------------------------
int32_t vindle_clear_now();
void my_msleep(int64_t ms);
int DebuggerIsRunning();  // a statement is being run
