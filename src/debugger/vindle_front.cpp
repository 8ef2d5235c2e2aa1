// The language front end: input queue, lexer and a recursive-descent
// parser that compiles one top-level statement at a time into program
// cells for the stack machine.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "debugger/vindle.h"

// Goes up when a newline becomes a token, not when vindle_getc reads one, so code that skips to
// the end of a line itself has to add one, as vindle_warning does.
int lineno = 1;
int dbg_quit_flag = 0;

namespace {
constexpr int kEof = -1;
constexpr int kNameMax = 99;
constexpr int T_LEXERR = 1000;  // the lexer reported and gave up the statement
// Budget shared by the weights given to Nest. A parenthesis costs 2, so 100 nested ones pass and
// the next fails; if, while and for cost 4, so 50 of them fit.
constexpr int kDepthMax = 200;

// ---- input queue --------------------------------------------------------------------------
char myqueue[256];
// The unread part of the current line is myqueue[pin] up to myqueue[pout - 1]. When pin reaches
// pout, the next read asks the editor for a new line.
int pin = 0;
int pout = 0;
char buf[258];
// The last character handed out, kept even when it is pushed back. vindle_warning uses it to tell
// whether part of a line is still to be skipped; starting as a newline keeps an early message from
// waiting for input.
int current_char = '\n';

// One-shot switch: definition sets it before the parameter list is lexed, and yylex_core clears it
// at the opening parenthesis.
int ignore_arg = 0;
// Side results of the last token, copied into tok by peek. They are not cleared between tokens, so
// a symbol is meaningful after a name, number or string, and lex_num after T_ARGUMENT.
DBG_SYMBOL* lex_sym = nullptr;
int32_t lex_num = 0;

bool is_name_char(int c) { return isalnum(c) || c == '_' || c == '.'; }

int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// Reads digits up to the first other character, which goes back to the queue. Underscores are
// skipped, so 1_000 gives 1000. No digits give 0, and large values wrap: FFFFFFFF in base 16 gives
// -1.
int32_t scan_number(int base) {
  uint32_t v = 0;
  for (;;) {
    int c = vindle_getc();
    int d = base == 16 ? hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d >= 0) {
      v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    } else if (c != '_') {
      vindle_ungetc(c);
      return static_cast<int32_t>(v);
    }
  }
}

// Callers return this result as their token. peek then records P_QUIET, so give_up adds no second
// message.
int out_of_memory() {
  vindle_warning("out of debugger memory", nullptr);
  return T_LEXERR;
}

// Tells a one-character operator from its longer form. For "=5" the 5 goes back to the queue and
// the plain '=' is returned; for "==" both characters are used up.
int follow(int expect, int yes, int no) {
  int c = vindle_getc();
  if (c == expect) return yes;
  vindle_ungetc(c);
  return no;
}

int follow2(int e1, int t1, int e2, int t2, int no) {
  int c = vindle_getc();
  if (c == e1) return t1;
  if (c == e2) return t2;
  vindle_ungetc(c);
  return no;
}

int lex_name(int c) {
  char name[kNameMax + 1];
  int n = 0;
  while (is_name_char(c)) {
    // Checked before storing, so 99 characters fit and index 99 stays free for the terminating
    // zero.
    if (n >= kNameMax) {
      name[n] = 0;
      vindle_warning("name too long", name);
      return T_LEXERR;
    }
    name[n++] = static_cast<char>(c);
    c = vindle_getc();
  }
  vindle_ungetc(c);
  name[n] = 0;
  DBG_SYMBOL* s = vindle_lookup(name);
  // An unknown name gets a symbol at once, because the cells compiled for it must point at
  // something. If it is still undefined later and no definition uses it, vindle_symbol_gc removes
  // it.
  if (!s) s = vindle_install(name, T_UNDEF, 0);
  if (!s) return out_of_memory();
  lex_sym = s;
  // The symbol's kind doubles as the token code, which is how keywords, commands and defined
  // functions reach the parser. An undefined name passes as a variable so that it can be assigned
  // to; reading it is checked by verify at run time.
  return s->kind == T_UNDEF ? T_VARIABLE : s->kind;
}

int lex_string() {
  char text[kNameMax + 1];
  int n = 0;
  for (;;) {
    int c = vindle_getc();
    if (c == '"') break;
    if (c == '\n' || c == kEof) {
      vindle_warning("missing quote", nullptr);
      if (c == kEof) break;
    } else if (c == '\\') {
      c = vindle_getc();
      if (c == kEof) break;
      static const char kFrom[] = "bfnrt";
      static const char kTo[] = "\b\f\n\r\t";
      const char* e = strchr(kFrom, c);
      // strchr also finds the terminating zero of kFrom, hence the test of c itself. A character
      // not in the table stands for itself, so an escaped quote or backslash is stored as it is.
      if (e && c) c = kTo[e - kFrom];
    }
    if (n >= kNameMax) {
      text[n] = 0;
      vindle_warning("string too long", text);
      return T_LEXERR;
    }
    text[n++] = static_cast<char>(c);
  }
  text[n] = 0;
  // Each literal has its own nameless symbol with a heap copy of the text, since the local buffer
  // is gone by the time vindle_prstr runs.
  DBG_SYMBOL* s = vindle_install("", T_STRING, 0);
  if (!s) return out_of_memory();
  s->u.str = static_cast<char*>(emalloc(static_cast<size_t>(n) + 1));
  if (!s->u.str) {
    // Removes the half-built symbol, so that no string symbol without text stays in the table.
    vindle_uninstall(s);
    return out_of_memory();
  }
  memcpy(s->u.str, text, static_cast<size_t>(n) + 1);
  lex_sym = s;
  return T_STRING;
}

int lex_number(int32_t v) {
  // Numbers become nameless symbols too, because the operand of vindle_constpush is a symbol. They
  // live until vindle_symbol_gc finds no stored definition using them.
  DBG_SYMBOL* s = vindle_install("", T_NUMBER, v);
  if (!s) return out_of_memory();
  lex_sym = s;
  return T_NUMBER;
}

// Skips a parameter list up to its closing parenthesis (left for the
// parser).  A newline ends the skip and is the token.
int skip_parameters() {
  // Starts at 1 because the caller has consumed the opening parenthesis. For "(a, (b))" the depth
  // runs 1, 2, 1, 0, and the parser sees just "(" and ")".
  int depth = 1;
  for (;;) {
    int c = vindle_getc();
    if (c == kEof) return 0;
    if (c == '\n') {
      ++lineno;
      return '\n';
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) {
      vindle_ungetc(c);
      return '(';
    }
  }
}

int yylex_core() {
  for (;;) {
    int c;
    do c = vindle_getc();
    while (c == ' ' || c == '\t');
    if (c == kEof) return 0;
    // A backslash before a newline joins the two lines: the newline is counted but gives no token.
    // Before another character the backslash is dropped and that character is lexed.
    if (c == '\\') {
      c = vindle_getc();
      if (c == '\n') {
        ++lineno;
        continue;
      }
      if (c == kEof) return 0;
    }
    if (c == '(') {
      if (!ignore_arg) return '(';
      ignore_arg = 0;
      return skip_parameters();
    }
    if (c == '#') {
      while ((c = vindle_getc()) != '\n' && c != kEof) {
      }
      if (c == kEof) return 0;
      ++lineno;
      // A comment yields the newline that ends it, so the statement in front of it is still
      // terminated.
      return '\n';
    }
    if (isdigit(c)) {
      int n = vindle_getc();
      if (n == 'x') return lex_number(scan_number(16));
      // Last in, first out: the second character goes back before the first. For "42+" the scan
      // then reads 4 and 2 again and leaves the plus sign in the queue.
      vindle_ungetc(n);
      vindle_ungetc(c);
      return lex_number(scan_number(10));
    }
    if (c == '$') return lex_number(scan_number(16));
    if (isalpha(c) || c == '_' || c == '.') return lex_name(c);
    if (c == '@') {
      int n = vindle_getc();
      vindle_ungetc(n);
      // A bare @ means @0, the argument count; see arg_slot.
      lex_num = isdigit(n) ? scan_number(10) : 0;
      return T_ARGUMENT;
    }
    if (c == '"') return lex_string();
    switch (c) {
      case '!': return follow('=', T_NE, T_NOT);
      case '%': return follow('=', T_MODEQ, '%');
      case '&': return follow('&', T_AND, '&');
      case '*': return follow('=', T_MULEQ, '*');
      case '/': return follow('=', T_DIVEQ, '/');
      case '=': return follow('=', T_EQ, '=');
      case '|': return follow('|', T_OR, '|');
      case '+': return follow2('+', T_INC, '=', T_ADDEQ, '+');
      case '-': return follow2('-', T_DEC, '=', T_SUBEQ, '-');
      case '<': return follow2('<', T_LSHIFT, '=', T_LE, T_LT);
      case '>': return follow2('>', T_RSHIFT, '=', T_GE, T_GT);
      case '\n': ++lineno; return '\n';
      default: return c;
    }
  }
}

// ---- parser ---------------------------------------------------------------------------------
enum ParseError { P_OK, P_SYNTAX, P_QUIET, P_OVERFLOW };

struct Token {
  int code;
  DBG_SYMBOL* sym;
  int32_t num;
};
Token tok;
bool have_tok = false;
// The first error wins. Once it is set, peek returns T_LEXERR without reading on, so the nested
// parse functions unwind without asking for more input.
ParseError perr = P_OK;
int depth = 0;
bool quit = false;

// The definition being compiled: its name takes its old meaning back
// when the definition fails.
DBG_SYMBOL* def_sym = nullptr;
int32_t def_old_kind = 0;
decltype(DBG_SYMBOL::u) def_old_value{};

int peek() {
  if (perr) return T_LEXERR;
  if (!have_tok) {
    // Read as late as possible, because the lexer's answer depends on state the parser changes:
    // ignore_arg and the kinds of symbols.
    tok.code = yylex();
    tok.sym = lex_sym;
    tok.num = lex_num;
    have_tok = true;
    if (tok.code == T_LEXERR) perr = P_QUIET;
  }
  return tok.code;
}
void advance() { have_tok = false; }

bool syntax_error() {
  // Keeps an earlier cause, so an error that was already reported is not turned into a second
  // message.
  if (!perr) perr = P_SYNTAX;
  return false;
}

bool expect(int code) {
  if (peek() != code) return syntax_error();
  advance();
  return true;
}

// Nesting guard: deep input ends in a syntax error, never in a deep
// native stack.
struct Nest {
  int w;
  bool ok;
  explicit Nest(int weight) : w(weight) {
    depth += w;
    ok = depth <= kDepthMax;
    if (!ok && !perr) perr = P_OVERFLOW;
  }
  // Also runs on early returns, so the weight is handed back however the parse function ends.
  ~Nest() { depth -= w; }
};

void emit(Inst f) { vindle_code_inst(f); }
void emit(Inst f, DBG_SYMBOL* s) {
  vindle_code_inst(f);
  vindle_code_sym(s);
}
void emit_num(Inst f, int32_t n) {
  vindle_code_inst(f);
  vindle_code_num(n);
}
bool emitted() {
  // vindle_code has already printed its message and drops further cells. Callers may therefore
  // emit several cells and test once afterwards.
  if (vindle_code_full && !perr) perr = P_QUIET;  // "program too big"
  return !perr;
}

bool is_terminator(int t) { return t == '\n' || t == ';'; }

// Lets the parser tell a bare return from one with a value. It must list the same tokens that
// unary and primary accept; a token missing here would make its expression look like trailing
// text.
bool starts_expression(int t) {
  switch (t) {
    case T_NUMBER: case T_CONSTANT: case T_VARIABLE: case T_ARGUMENT: case T_FUNCTION: case T_COMMAND:
    case T_READ: case '(': case '-': case '+': case '~': case T_NOT: case T_INC: case T_DEC:
      return true;
    default:
      return false;
  }
}

// A higher level binds tighter. The comparisons share one level and group from the left, so 3 > 2
// == 1 is (3 > 2) == 1, which is 1.
struct BinOp {
  int token;
  int level;
  Inst inst;
};
// The logical operators are plain binary operators here: both operands are evaluated before the
// instruction runs, so the right side of 0 && f() still calls f.
const BinOp kBinOps[] = {
    {T_OR, 2, vindle_code_or},       {T_AND, 3, vindle_code_and},     {'|', 4, vindle_code_bit_or},
    {'^', 5, vindle_code_bit_xor},   {'&', 6, vindle_code_bit_and},   {T_GT, 7, vindle_gt},
    {T_GE, 7, vindle_ge},            {T_LT, 7, vindle_lt},            {T_LE, 7, vindle_le},
    {T_EQ, 7, vindle_eq},            {T_NE, 7, vindle_ne},            {T_LSHIFT, 8, vindle_left_shift},
    {T_RSHIFT, 8, vindle_right_shift}, {'+', 9, vindle_add},          {'-', 9, vindle_sub},
    {'*', 10, vindle_mul},           {'/', 10, vindle_divop},         {'%', 10, vindle_mod},
};
const BinOp* binop(int t) {
  for (const BinOp& b : kBinOps)
    if (b.token == t) return &b;
  return nullptr;
}

// Two instructions per operator, because a variable is reached through a reference on the stack
// and an argument through a number in the next cell.
struct AssignOp {
  int token;
  Inst var;
  Inst arg;
};
const AssignOp kAssignOps[] = {
    {'=', vindle_assign, vindle_argassign},     {T_ADDEQ, vindle_addeq, vindle_argaddeq},
    {T_SUBEQ, vindle_subeq, vindle_argsubeq},   {T_MULEQ, vindle_muleq, vindle_argmuleq},
    {T_DIVEQ, vindle_diveq, vindle_argdiveq},   {T_MODEQ, vindle_modeq, vindle_argmodeq},
};
const AssignOp* assignop(int t) {
  for (const AssignOp& a : kAssignOps)
    if (a.token == t) return &a;
  return nullptr;
}

bool expression(bool* assignment, int min_level = 2);
bool statement();

// Compiles the arguments from left to right, each leaving one value on the stack, and counts them.
// The caller must emit the count after the call, since the machine uses it to find the values.
bool arguments(int32_t* count) {
  Nest n(2);
  if (!n.ok) return false;
  *count = 0;
  if (!expect('(')) return false;
  if (peek() != ')') {
    for (;;) {
      bool a;
      if (!expression(&a)) return false;
      ++*count;
      if (peek() != ',') break;
      advance();
    }
  }
  return expect(')');
}

bool primary(bool* assignment) {
  *assignment = false;
  int t = peek();
  // Copied because the next peek overwrites tok, while the symbol or number is needed after the
  // right-hand side has been parsed.
  Token at = tok;
  switch (t) {
    case T_NUMBER:
    case T_CONSTANT:
      advance();
      emit(vindle_constpush, at.sym);
      return emitted();
    case T_VARIABLE:
    case T_ARGUMENT: {
      advance();
      int next = peek();
      if (const AssignOp* op = assignop(next)) {
        Nest n(2);
        if (!n.ok) return false;
        advance();
        bool a;
        // The right side starts again at the lowest level, so an assignment takes everything to
        // its right: 2 * x = 3 + 4 stores 7 in x and yields 14. It also makes a = b = 5 group from
        // the right.
        if (!expression(&a)) return false;
        if (t == T_VARIABLE) {
          // The value is already on the stack and the reference goes on top, the order in which
          // assign_op pops them.
          emit(vindle_varpush, at.sym);
          emit(op->var);
        } else {
          vindle_defnonly("$");
          emit_num(op->arg, at.num);
        }
        *assignment = true;
      } else if (t == T_ARGUMENT) {
        vindle_defnonly("$");
        emit_num(vindle_arg, at.num);
      } else if (next == T_INC || next == T_DEC) {
        advance();
        emit(next == T_INC ? vindle_postinc : vindle_postdec, at.sym);
      } else {
        emit(vindle_varpush, at.sym);
        emit(vindle_eval);
      }
      return emitted();
    }
    case T_FUNCTION:
    case T_COMMAND: {
      advance();
      int32_t count;
      if (!arguments(&count)) return false;
      if (t == T_FUNCTION) {
        // Compiles the symbol, not a position. vindle_call reads the position at run time, so a
        // recursive call can be compiled before vindle_define has set it, and a redefinition
        // reaches older callers.
        emit(vindle_call, at.sym);
      } else {
        emit(vindle_bltin);
        vindle_code_cmd(at.sym->u.func);
      }
      vindle_code_num(count);
      return emitted();
    }
    case T_READ: {
      advance();
      if (!expect('(')) return false;
      if (peek() != T_VARIABLE) return syntax_error();
      DBG_SYMBOL* s = tok.sym;
      advance();
      if (!expect(')')) return false;
      emit(vindle_varread, s);
      return emitted();
    }
    case '(': {
      Nest n(2);
      if (!n.ok) return false;
      advance();
      // The inner flag is dropped on purpose of the result kind: (x = 5) in parentheses counts as
      // a plain value, so top_item stores it in "_", unlike x = 5.
      bool a;
      return expression(&a) && expect(')');
    }
    default:
      return syntax_error();
  }
}

bool unary(bool* assignment) {
  struct Prefix {
    int token;
    Inst inst;
  };
  // A null instruction marks unary plus, which is parsed but compiles to nothing.
  static const Prefix kPrefix[] = {{'-', vindle_negate}, {'+', nullptr}, {'~', vindle_code_bit_not},
                                   {T_NOT, vindle_code_not}};
  int t = peek();
  for (const Prefix& p : kPrefix) {
    if (p.token != t) continue;
    Nest n(1);
    if (!n.ok) return false;
    advance();
    bool a;
    // The operand is compiled before its operator, so the innermost prefix applies first: -~1
    // takes ~1 = -2 and negates it to 2.
    if (!unary(&a)) return false;
    if (p.inst) emit(p.inst);
    *assignment = false;
    return emitted();
  }
  if (t == T_INC || t == T_DEC) {
    advance();
    if (peek() != T_VARIABLE) return syntax_error();
    emit(t == T_INC ? vindle_preinc : vindle_predec, tok.sym);
    advance();
    *assignment = false;
    return emitted();
  }
  return primary(assignment);
}

// Binary operators by precedence climbing; all levels group from the left.
bool expression(bool* assignment, int min_level) {
  bool a;
  if (!unary(&a)) return false;
  for (;;) {
    const BinOp* op = binop(peek());
    if (!op || op->level < min_level) break;
    advance();
    bool r;
    // Asking for a higher level on the right makes equal operators group from the left. In 10 - 3
    // - 2 the right side of the first minus is just 3, giving 7 and then 5.
    if (!expression(&r, op->level + 1)) return false;
    emit(op->inst);
    a = false;
  }
  *assignment = a;
  return emitted();
}

// "(" condition ")" : expression code and a stop cell.
bool condition(int close) {
  bool a;
  // An expression is required, so a for statement with an empty part is a syntax error.
  if (!expression(&a)) return false;
  vindle_code_stop();
  return expect(close) && emitted();
}

// Statement followed by its block end (a stop cell); the position after it.
bool body(int* next) {
  if (!statement()) return false;
  vindle_code_stop();
  *next = vindle_progp;
  return emitted();
}

// Turns an empty operand cell into a number. The tag matters as well as the value: vindle_code_if
// knows there is no else when that cell is still a stop cell.
void fill(int cell, int pos) {
  if (cell < 0 || cell >= kProgCells) return;
  vindle_prog[cell].tag = C_NUM;
  vindle_prog[cell].num = pos;
}

// The head cell, its empty operand cells (filled in at the end) and
// the opening parenthesis; -1 on failure.
int head_cells(Inst f, int empty) {
  int head = vindle_code_inst(f);
  for (int i = 0; i < empty; ++i) vindle_code_stop();
  return emitted() && expect('(') ? head : -1;
}

bool loop_while() {
  int head = head_cells(vindle_code_while, 2);
  if (head < 0 || !condition(')')) return false;
  // Example from cell 0, "while (x) break": cells 0 to 2 are the head, 3 to 6 the condition with
  // its stop, 7 to 10 the body. So start is 7, next is 11, and these go into cells 1 and 2.
  int start = vindle_progp, next;
  if (!body(&next)) return quit;
  fill(head + 1, start);
  fill(head + 2, next);
  // Inner loops are finished first, and their breaks already hold a number, so patching the outer
  // loop leaves them alone.
  setVindleBreakPC(start, next);
  return true;
}

bool loop_for() {
  int head = head_cells(vindle_code_for, 4);
  if (head < 0 || !condition(';')) return false;
  int cond = vindle_progp;
  if (!condition(';')) return false;
  // The step is compiled before the body but runs after it; the positions in the head cells give
  // the machine the real order.
  int step = vindle_progp;
  if (!condition(')')) return false;
  int start = vindle_progp, next;
  if (!body(&next)) return quit;
  fill(head + 1, cond);
  fill(head + 2, step);
  fill(head + 3, start);
  fill(head + 4, next);
  setVindleBreakPC(start, next);
  return true;
}

bool branch_if() {
  int head = head_cells(vindle_code_if, 3);
  if (head < 0 || !condition(')')) return false;
  int then_pc = vindle_progp, next;
  if (!body(&next)) return quit;
  // The else must follow the first branch directly. A newline or semicolon between them ends the
  // if statement without an else.
  if (peek() == T_ELSE) {
    advance();
    int else_pc = vindle_progp;
    if (!body(&next)) return quit;
    fill(head + 2, else_pc);
  }
  fill(head + 1, then_pc);
  fill(head + 3, next);
  return true;
}

bool block() {
  Nest n(2);
  if (!n.ok) return false;
  advance();
  for (;;) {
    int t = peek();
    if (t == '}') break;
    // Separators are skipped but not required between statements in a block.
    if (is_terminator(t)) {
      advance();
      continue;
    }
    if (!statement()) return false;
    if (quit) return true;
  }
  advance();
  return true;
}

bool print_list() {
  for (;;) {
    if (peek() == T_STRING) {
      emit(vindle_prstr, tok.sym);
      advance();
    } else {
      bool a;
      if (!expression(&a)) return false;
      emit(vindle_prexpr);
    }
    if (!emitted()) return false;
    if (peek() != ',') return true;
    advance();
  }
}

bool statement() {
  int t = peek();
  Token at = tok;
  switch (t) {
    case T_BREAK:
      advance();
      emit(vindle_code_break);
      // The first of these cells is the operand of the break. setVindleBreakPC fills it with the
      // end of the enclosing loop; if it stays a stop cell, vindle_code_break records that there
      // is no loop.
      vindle_code_stop();
      vindle_code_stop();
      return emitted();
    case T_DBG_QUIT:
      advance();
      if (!expect('(') || !expect(')')) return false;
      // Takes effect while parsing and emits no instruction, so a quit in the body of an if counts
      // whatever the condition would give.
      dbg_quit_flag = 1;
      quit = true;
      return true;
    case T_RETURN: {
      advance();
      bool value = starts_expression(peek());
      bool a;
      if (value && !expression(&a)) return false;
      vindle_defnonly("return");
      emit(value ? vindle_funcret : vindle_progret);
      return emitted();
    }
    // A procedure leaves no value, so it is accepted as a statement and not by primary.
    case T_PROCEDURE: {
      advance();
      int32_t count;
      if (!arguments(&count)) return false;
      emit(vindle_call, at.sym);
      vindle_code_num(count);
      return emitted();
    }
    case T_PRINT:
      advance();
      return print_list();
    case T_WHILE:
    case T_FOR:
    case T_IF: {
      Nest n(4);
      if (!n.ok) return false;
      advance();
      return t == T_WHILE ? loop_while() : t == T_FOR ? loop_for() : branch_if();
    }
    case '{':
      return block();
    default: {
      bool a;
      if (!expression(&a)) return false;
      // Drops the value to keep the stack level across loop passes. "_" is set by top_item's
      // expressions, not here.
      emit(vindle_xpop);
      return emitted();
    }
  }
}

// func/proc name () statement
bool definition() {
  bool is_func = peek() == T_FUNC;
  advance();
  int t = peek();
  if (t != T_VARIABLE && t != T_FUNCTION && t != T_PROCEDURE) return syntax_error();
  DBG_SYMBOL* s = tok.sym;
  advance();  // the parameter list must be lexed with ignore_arg set
  def_sym = s;
  def_old_kind = s->kind;
  def_old_value = s->u;
  // Changed before the body is lexed, so the name inside its own body arrives as a call and
  // recursion compiles.
  s->kind = is_func ? T_FUNCTION : T_PROCEDURE;
  vindle_indef = 1;
  ignore_arg = 1;
  if (!expect('(') || !expect(')') || !statement()) return false;
  if (quit) return false;
  // Ends a body that runs off its last statement. A procedure returns normally there; in a
  // function vindle_progret reports that no value was returned.
  emit(vindle_progret);
  if (!emitted()) return false;
  vindle_define(s);
  def_sym = nullptr;
  vindle_indef = 0;
  ignore_arg = 0;
  return true;
}

void restore_definition() {
  if (!def_sym) return;
  def_sym->kind = def_old_kind;
  def_sym->u = def_old_value;
  def_sym = nullptr;
  vindle_indef = 0;
}

int give_up() {
  restore_definition();
  // Leaves an empty program at the statement's start, so running from vindle_progbase after a
  // failed parse does nothing.
  if (vindle_progbase < kProgCells) vindle_prog[vindle_progbase].tag = C_STOP;
  ParseError e = perr;
  vindle_initcode();
  ignore_arg = 0;
  have_tok = false;
  // Comes after vindle_initcode, which clears the stop flag that vindle_execerror sets; the cause
  // was saved in e for errors not yet reported.
  if (e == P_SYNTAX || e == P_OVERFLOW) vindle_execerror("syntax error", nullptr);
  return e == P_OVERFLOW ? 2 : 1;
}

// One top-level item after the leading separators: 1 when a statement
// is ready to run, 0 to stop, -1 to go on (a definition was stored).
int top_item() {
  int t = peek();
  if (t == T_FUNC || t == T_PROC) {
    if (!definition()) {
      if (!quit) return give_up();
      restore_definition();
      return 0;
    }
    if (!is_terminator(peek())) {
      // The definition is already stored at this point and stays; the error concerns the text
      // after it.
      syntax_error();
      return give_up();
    }
    advance();
    return -1;
  }
  bool ok;
  Inst last = nullptr;
  switch (t) {
    case T_BREAK: case T_DBG_QUIT: case T_RETURN: case T_PROCEDURE: case T_PRINT:
    case T_WHILE: case T_FOR: case T_IF: case '{':
      ok = statement();
      if (quit) return 0;
      break;
    default: {
      bool a = false;
      ok = expression(&a);
      // "1 + 2 =" or "x ?" prints the value. An '=' right after a bare variable has already been
      // taken by primary as an assignment.
      if (ok && (peek() == '?' || peek() == '=')) {
        advance();
        last = vindle_printtop;
      } else {
        last = a ? vindle_xpop : vindle_ypop;
      }
    }
  }
  if (!ok) return quit ? 0 : give_up();
  if (!is_terminator(peek())) {
    syntax_error();
    return give_up();
  }
  // Nothing beyond the terminator is read, so the rest of "a = 1; b = 2" stays queued for the next
  // call, and a finished line does not wait for another.
  advance();
  if (last) emit(last);
  vindle_code_stop();
  if (!emitted()) return give_up();
  return 1;
}
}  // namespace

// ---- queue --------------------------------------------------------------------------------
int vindle_getc() {
  if (pin >= pout) {
    // With the session ending, nothing more is asked of the editor: a
    // statement waiting for more lines sees the end of input.
    if (isVindleExitFlag()) return kEof;
    const char* line = vindle_get_line(buf, sizeof buf);
    if (!line) return kEof;
    int q = 0;
    // Stops at 255 characters, which leaves one slot for the newline; the rest of a longer line is
    // dropped.
    for (const char* p = line; *p && q < static_cast<int>(sizeof myqueue) - 1; ++p) {
      // Backspace and delete remove the character before them: a, b, backspace, c is queued as
      // "ac".
      if (*p == 0x08 || *p == 0x7F) {
        if (q > 0) --q;
      } else {
        myqueue[q++] = *p;
      }
    }
    myqueue[q++] = '\n';
    pin = 0;
    pout = q;
  }
  // Going through unsigned char keeps bytes above 127 positive, so none looks like kEof and the
  // ctype functions accept them.
  current_char = static_cast<unsigned char>(myqueue[pin++]);
  return current_char;
}

int vindle_ungetc(int c) {
  // Succeeds for a character just read, because refilling starts at slot 0 and reading moves pin
  // past it. The end of input has no slot and is not pushed back.
  if (pin <= 0 || c == kEof) return -1;
  myqueue[--pin] = static_cast<char>(c);
  return c;
}

void vindle_input_reset() {
  pin = pout = 0;
  current_char = '\n';
  ignore_arg = 0;
}

// ---- messages -----------------------------------------------------------------------------
void vindle_warning(const char* msg, const char* detail) {
  xprintf("%s: %s", "Vindlewyrm", msg);
  if (detail) xprintf(" %s", detail);
  xprintf(" near line %d\n", lineno);
  // Skips the rest of the faulty line. If its newline was the last character read there is nothing
  // left to skip, and reading on would swallow the next line.
  if (current_char == '\n' || current_char == kEof) return;
  int c;
  while ((c = vindle_getc()) != '\n' && c != kEof) {
  }
  if (c == '\n') ++lineno;
}

void vindle_execerror(const char* msg, const char* detail) {
  vindle_warning(msg, detail);
  // The temporaries are released by the debugger loop once the statement
  // has unwound; the statement stops before its next instruction.
  DebuggerScriptBreak();
}

void vindle_defnonly(const char* word) {
  if (vindle_indef) return;
  vindle_warning(word, "used outside definition");
  vindle_compile_failed = 1;
  DebuggerScriptBreak();
}

void vindle_lineno_clear() { lineno = 1; }

// Reads from the same queue as the source text: what follows the statement's terminator on its
// line, or else the next line. A leading $ selects base 16, so $1F gives 31, and the rest of the
// line is dropped.
int32_t vindle_scannum() {
  int c;
  do c = vindle_getc();
  while (c == ' ' || c == '\t');
  int32_t v = 0;
  if (c == kEof) return 0;
  if (c == '$') {
    v = scan_number(16);
  } else {
    vindle_ungetc(c);
    v = scan_number(10);
  }
  do c = vindle_getc();
  while (c != '\n' && c != kEof);
  return v;
}

int yylex() { return yylex_core(); }

// Returns 0 at the end of input or on quit, 2 when nesting went too deep, and 1 otherwise. A
// reported error also gives 1, with an empty program left to run.
int yyparse2() {
  have_tok = false;
  perr = P_OK;
  depth = 0;
  quit = false;
  def_sym = nullptr;
  ignore_arg = 0;
  for (;;) {
    int t = peek();
    if (t == 0) return 0;
    if (is_terminator(t)) {
      advance();
      continue;
    }
    int r = top_item();
    if (r >= 0) return r;
  }
}
