// Test double of the debugger's I/O object: feeds bytes, captures output.
#pragma once
#include <string>

#include "debugger/debugger.h"
#include "debugger/vindle.h"

class StringIo : public DebuggerIo {
 public:
  explicit StringIo(std::string in = "") : in_(std::move(in)) {}
  int GetChar() override {
    if (pos_ >= in_.size()) return -1;
    return static_cast<unsigned char>(in_[pos_++]);
  }
  void Write(const char* data, size_t n) override { out_.append(data, n); }
  void Feed(const std::string& s) { in_ += s; }
  std::string Take() {
    std::string s;
    s.swap(out_);
    return s;
  }
  size_t Left() const { return in_.size() - pos_; }

 private:
  std::string in_;
  size_t pos_ = 0;
  std::string out_;
};

// Installs a StringIo for the life of the object.
struct IoScope {
  StringIo io;
  explicit IoScope(std::string in = "") : io(std::move(in)) { Debugger_SetIo(&io); }
  ~IoScope() { Debugger_SetIo(nullptr); }
};

inline const std::string kPrompt = "~>'')__-__/> ";

// Runs one debugger session over the script (LF-ended lines) and
// returns everything it printed.
inline std::string RunSession(const std::string& script) {
  IoScope s(script);
  vindle_input_reset();
  Debugger();
  clearVindleExitFlag();
  return s.io.Take();
}

// What the statements printed: the session's output without the start
// line, without each prompt with the echo of its line, and without the
// end of the session (from the prompt that met the end of input on).
inline std::string Results(const std::string& script) {
  std::string out = RunSession(script);
  const std::string start = "Vindlewyrm start.   ~>'')__-__/\n";
  if (out.compare(0, start.size(), start) == 0) out.erase(0, start.size());
  size_t tail = out.rfind(kPrompt + "vindlewyrm exit!\n");
  if (tail != std::string::npos) out.erase(tail);
  std::string r;
  size_t i = 0;
  while (i < out.size()) {
    size_t p = out.find(kPrompt, i);
    if (p == std::string::npos) {
      r += out.substr(i);
      break;
    }
    r += out.substr(i, p - i);
    size_t nl = out.find('\n', p);
    i = nl == std::string::npos ? out.size() : nl + 1;
  }
  return r;
}
