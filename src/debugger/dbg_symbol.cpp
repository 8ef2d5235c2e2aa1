// The interpreter's symbol table, its name lookup through the search
// engines (constants first, then commands), and the constant registry.
#include <cstring>

#include "debugger/vindle.h"

namespace {
// vindle_lookup compares this many characters, so two longer names that agree in the first 128 are
// the same symbol.
constexpr int kNameCmp = 128;
constexpr int kMaxEngines = 8;
constexpr int kMaxConstTables = 64;

DBG_SYMBOL* symlist = nullptr;

DbgSearchFunc symsrhlist[kMaxEngines];  // [count-1] is the newest
int engine_count = 0;

const DBG_CNST* dbcnstlist[kMaxConstTables];  // [count-1] is the newest
int cnst_count = 0;

struct DBG_KEYWORD {
  const char* name;
  int32_t kind;
};
const DBG_KEYWORD keywords[] = {
    {"proc", T_PROC},   {"func", T_FUNC},   {"return", T_RETURN}, {"if", T_IF},
    {"else", T_ELSE},   {"while", T_WHILE}, {"for", T_FOR},       {"print", T_PRINT},
    {"read", T_READ},   {"break", T_BREAK}, {"dbg_quit", T_DBG_QUIT}, {nullptr, 0},
};

char* heap_copy(const char* s, size_t max) {
  size_t n = strnlen(s, max);
  char* p = static_cast<char*>(emalloc(n + 1));
  if (!p) return nullptr;
  memcpy(p, s, n);
  p[n] = 0;
  return p;
}

// Keeps the name pointer as given and does not free it on failure; that is left to the caller.
// Prepending makes the newest record of a name the one found.
DBG_SYMBOL* new_record(char* name, int32_t kind, int32_t value) {
  auto* s = static_cast<DBG_SYMBOL*>(emalloc(sizeof(DBG_SYMBOL)));
  if (!s) return nullptr;
  s->name = name;
  s->kind = kind;
  s->mark = 0;
  s->u.val = value;
  s->next = symlist;
  symlist = s;
  return s;
}

// Must agree with how names are stored: these kinds have a heap copy, while keywords and table
// constants point at text that efree must not get. A new kind with a copied name belongs in this
// list.
bool owns_name(int32_t kind) {
  switch (kind) {
    case T_NUMBER: case T_STRING: case T_VARIABLE: case T_COMMAND: case T_UNDEF:
    case T_FUNCTION: case T_PROCEDURE:
      return true;
    default:
      return false;
  }
}
}  // namespace

DBG_SYMBOL* vindle_symlist() { return symlist; }

DBG_SYMBOL* vindle_install(const char* name, int32_t kind, int32_t value) {
  char* copy = heap_copy(name ? name : "", 1024);
  if (!copy) return nullptr;
  DBG_SYMBOL* s = new_record(copy, kind, value);
  if (!s) efree(copy);
  return s;
}

DBG_SYMBOL* vindle_install_bltin(const char* name, int32_t kind, int32_t value) {
  return new_record(const_cast<char*>(name), kind, value);
}

// Searches the known symbols first, then asks the engines, newest first, and installs a hit. So a
// lookup can allocate: the first "HEX" adds a T_CONSTANT record with 16, the next finds it in the
// list.
DBG_SYMBOL* vindle_lookup(const char* name) {
  if (!name) return nullptr;
  for (DBG_SYMBOL* s = symlist; s; s = s->next)
    if (strncmp(s->name, name, kNameCmp) == 0) return s;
  for (int i = engine_count - 1; i >= 0; --i) {
    DBG_SEARCH_RESULT r{};
    symsrhlist[i](name, &r);
    if (r.kind == 1) return vindle_install_bltin(r.cname, T_CONSTANT, r.value);
    if (r.kind == 2) {
      if (!r.name) return nullptr;  // heap full
      DBG_SYMBOL* s = new_record(r.name, T_COMMAND, 0);
      if (!s) {
        efree(r.name);
        return nullptr;
      }
      s->u.func = r.func;
      return s;
    }
  }
  return nullptr;
}

// Walks with the address of the link, so the head needs no special case. If sym is not in the
// list, the function returns before reading it.
void vindle_uninstall(DBG_SYMBOL* sym) {
  if (!sym) return;
  DBG_SYMBOL** pp = &symlist;
  while (*pp && *pp != sym) pp = &(*pp)->next;
  if (!*pp) return;
  *pp = sym->next;
  if (sym->kind == T_STRING) efree(sym->u.str);
  if (owns_name(sym->kind)) efree(sym->name);
  efree(sym);
}

void vindle_uninstall_all() {
  while (symlist) vindle_uninstall(symlist);
}

// Compares addresses only and never reads through p, so p may point at a record already freed.
int vindle_contain_symbol(const void* p) {
  for (DBG_SYMBOL* s = symlist; s; s = s->next)
    if (s == p) return 1;
  return 0;
}

int vindle_register_search_engine(DbgSearchFunc f) {
  if (!f || engine_count >= kMaxEngines) return -1;
  symsrhlist[engine_count++] = f;
  return 0;
}

void vindle_init_machine() {
  for (const DBG_KEYWORD* k = keywords; k->name; ++k) vindle_install_bltin(k->name, k->kind, 0);
}

// On a full heap kind is still 2 but name is null, which lets vindle_lookup tell this from an
// unknown command. The caller owns the name.
void vindle_lookup_dbfunc_tbl(const char* name, DBG_SEARCH_RESULT* result) {
  DbgCmdFunc f = DbgFunc_Lookup(name);
  if (!f) return;
  result->kind = 2;
  result->func = f;
  result->name = heap_copy(name, kNameCmp);
}

// Goes from the newest table to the oldest, so a later table can redefine a constant of an earlier
// one.
void vindle_lookup_dbcnst_tbl(const char* name, DBG_SEARCH_RESULT* result) {
  for (int i = cnst_count - 1; i >= 0; --i) {
    for (const DBG_CNST* c = dbcnstlist[i]; c->name; ++c) {
      if (strcmp(c->name, name) == 0) {
        result->kind = 1;
        result->value = c->value;
        result->cname = c->name;
        return;
      }
    }
  }
}

int DbgConstRegister(const DBG_CNST* table) {
  if (!table || cnst_count >= kMaxConstTables) return -1;
  dbcnstlist[cnst_count++] = table;
  return 0;
}

// Same order as the lookup; a visitor that returns false ends the walk.
void DbgConst_ForEachTable(DbgCnstVisitor v, void* ctx) {
  for (int i = cnst_count - 1; i >= 0; --i)
    if (!v(dbcnstlist[i], ctx)) return;
}
