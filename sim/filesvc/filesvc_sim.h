// Stand-in for the local file service, the peer of a panel's "File IF"
// thread.
//
// The service listens on TCP port 9500 (moved by KESMUND_PORT_OFFSET);
// each panel connects to it and announces its table name.  Lines are
// text, one request or answer per line:
//   service -> panel  "Request#<table>:<category>.<field>:<value>" + LF
//                     (or CR LF); field USER_ID (value: the user's id,
//                     a claim) or STATUS (value Get, Put or Standby)
//   panel -> service  "Connect#<table>\n" after every connect,
//                     "Notify#<table>:<category>.USER_ID:<holder>\n",
//                     "Notify#<table>:<category>.STATUS:<status>\n"
// The table name is "PNL<unit>.File".  A category's files are exchanged in
// "<root>/quen/tmp/file/<category>/PNL<unit>", where the panel lists each
// file it wrote or read in "result.lst" ("<name>,OK" or "<name>,NG: text").
// The panel mirrors each category's USER_ID and STATUS in the PostgreSQL
// table "PNL<unit>.File " (ending in a blank), which ReadFileTable reads.
//
// The framing and the decoders here are the service's own: they share no
// code with the panel side.  Single-threaded: the owner calls Pump() (or a
// Wait* call, which pumps) while it waits.  One panel at a time (the unit
// of the config): another connection waits in the listen queue until the
// current one is gone.
//
// A whole-process test, in short:
//   filesim::ServiceConfig c;  c.port = 0;  c.root = root;
//   filesim::FileService svc(c);
//   ASSERT_TRUE(svc.Listen());              // then start the panel on svc.port()
//   ASSERT_TRUE(svc.WaitConnect(30000));    // accept + "Connect#PNL1.File"
//   filesim::Answer a = svc.Claim("SETUP", "op1");   // a.ok, a.value == "op1"
//   a = svc.Get("SETUP");                   // "Notify#PNL1.File:SETUP.STATUS:Get"
//   filesim::ResultList list;
//   svc.ReadResultList("SETUP", &list);     // the files the panel wrote
//   a = svc.Standby("SETUP");               // STATUS Standby, then USER_ID Non
//   std::vector<filesim::TableRow> rows;
//   filesim::ReadFileTable(conninfo, 1, &rows, &error);
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace filesim {

// ---- protocol constants -----------------------------------------------------------
constexpr int kServicePort = 9500;
constexpr int kCategoryCount = 14;
// The categories in index order (the rows of the file-state table follow it).
extern const char* const kCategories[kCategoryCount];
// Index of a category name (exact, same length), or -1.
int CategoryIndex(std::string_view name);
// The longest line the service keeps from a panel; a longer one is dropped
// with a log line.  The panel's lines are under 100 bytes.
constexpr size_t kMaxLine = 256;
// The largest result list read (a list of 198 snapshot files is ~5 kB).
constexpr size_t kMaxResultList = 1 << 20;

// "PNL<unit>.File"
std::string TableName(int unit);
// "<root>/quen/tmp/file/<category>/PNL<unit>"
std::string ExchangeDir(const std::string& root, const std::string& category, int unit);
// The directory above plus "/result.lst".
std::string ResultListPath(const std::string& root, const std::string& category, int unit);
// KESMUND_ROOT and KESMUND_PORT_OFFSET of the environment ("" and 0 when unset).
std::string EnvRoot();
int EnvPortOffset();

// Where the service's log lines go (stderr with a "filesvc-sim: " prefix
// by default).
using LogFn = std::function<void(const std::string&)>;
void LogToStderr(const std::string& line);

// ---- line framing -------------------------------------------------------------------
// Cuts LF-terminated lines out of a byte stream; a CR before the LF is
// removed.  A line longer than `max_line` is dropped whole (up to its LF)
// with one log line; the lines after it are kept.  Bytes after the last
// LF wait for the rest of their line.
class LineCutter {
 public:
  explicit LineCutter(size_t max_line = kMaxLine, LogFn log = LogToStderr);
  void Append(const char* data, size_t n);
  // The next whole line, without its line end; false when none is complete.
  bool Next(std::string* line);
  size_t Pending() const { return buf_.size() - pos_; }
  size_t Dropped() const { return dropped_; }
  void Clear();

 private:
  size_t max_;
  LogFn log_;
  std::string buf_;
  size_t pos_ = 0;
  bool skipping_ = false;  // inside an overlong line, until its LF
  size_t dropped_ = 0;
};

// ---- the panel's lines ----------------------------------------------------------------
struct PanelLine {
  enum Kind { CONNECT, NOTIFY } kind = CONNECT;
  std::string table;     // "PNL1.File"
  int unit = 0;          // from the table name
  std::string category;  // NOTIFY only
  std::string field;     // "USER_ID" or "STATUS"
  std::string value;     // holder or status (may be empty: a holder never read)
  std::string text;      // the whole line as received
};
// Decodes one line (without its line end).  false with the reason in
// `error` when it is neither form, the table name is not "PNL<n>.File",
// the category is not one of the 14, or the field is another than
// USER_ID and STATUS.
bool ParsePanelLine(std::string_view line, PanelLine* out, std::string* error);

// "Request#<table>:<category>.<field>:<value>" with LF, or CR LF.
std::string BuildRequest(const std::string& table, const std::string& category, const std::string& field,
                         const std::string& value, bool crlf = false);

// ---- result lists ---------------------------------------------------------------------
struct ResultEntry {
  std::string name;  // the bare file name, e.g. PNL_0000.PST
  bool ok = false;
  std::string text;  // after "NG: " (empty for OK)
};
struct ResultList {
  std::vector<ResultEntry> entries;  // in file order
  std::vector<std::string> anomalies;  // "line N: reason" for each line skipped or cut off
};
// Parses the text of a result list.  Lines end in LF (a CR before it is
// removed); an empty line is skipped; a line without a comma, with an
// empty name or a status other than "OK", "NG" or "NG: text" is an
// anomaly and skipped; a last line without its LF is kept and noted.
void ParseResultList(std::string_view text, ResultList* out);
// Reads and parses a file.  false (with the reason in `error`) when it
// cannot be read or is larger than kMaxResultList.
bool ReadResultListFile(const std::string& path, ResultList* out, std::string* error);
// The names of the regular files in a directory, sorted; false when it
// cannot be read.
bool ListDir(const std::string& dir, std::vector<std::string>* names);

// ---- the file-state table --------------------------------------------------------------
struct TableRow {
  std::string category;
  std::string string_name;  // "USER_ID" or "STATUS"
  std::string value;
  std::string update;       // as PostgreSQL prints it
};
// Reads every row of "PNL<unit>.File " over its own connection (opened
// and closed in the call), ordered by category index, USER_ID before
// STATUS (rows of unknown categories last, by name).  false with the
// server's reason in `error`.
bool ReadFileTable(const std::string& conninfo, int unit, std::vector<TableRow>* rows, std::string* error);
// The value of one row, or nullptr.
const TableRow* FindRow(const std::vector<TableRow>& rows, const std::string& category,
                        const std::string& string_name);

// ---- the service ------------------------------------------------------------------------
struct ServiceConfig {
  int unit = 1;                  // the panel whose table name requests carry
  std::string host = "127.0.0.1";  // listen address
  int port = -1;                 // -1: 9500 + the offset; 0: any free port
  int port_offset = -1;          // -1: KESMUND_PORT_OFFSET
  std::string root;              // directory above /quen ("" : KESMUND_ROOT)
  bool crlf = false;             // end requests with CR LF
  size_t max_line = kMaxLine;
  LogFn log = LogToStderr;
};

struct ServiceReceived {
  std::vector<PanelLine> lines;        // every well-formed line, in order
  std::vector<std::string> anomalies;  // malformed lines and wrong tables
  int connects = 0;                    // connections accepted
  int announces = 0;                   // Connect# lines
  size_t dropped = 0;                  // overlong lines
};

// The outcome of one request: the answer lines arrived in time and in
// order (`ok`), the value of each and of the last one.
struct Answer {
  bool ok = false;
  std::string value;
  std::vector<std::string> values;
};

class FileService {
 public:
  explicit FileService(const ServiceConfig& cfg = ServiceConfig());
  ~FileService();
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  // Binds and listens.  false when the port is taken.
  bool Listen();
  int port() const { return port_; }
  const std::string& table() const { return table_; }
  const std::string& root() const { return root_; }

  // Accepts a panel (a new one replaces the current) within `timeout_ms`.
  bool Accept(int timeout_ms);
  // Waits until a panel is connected and has announced itself on this
  // connection ("Connect#"), accepting it when it is not yet.
  bool WaitConnect(int timeout_ms);
  bool Connected() const { return fd_ >= 0; }
  bool Announced() const { return fd_ >= 0 && announced_; }
  bool ClosedByPeer() const { return closed_by_peer_; }
  // Closes the panel's connection (the panel reconnects on its own).
  void Drop();

  // ---- out ----------------------------------------------------------------------
  bool SendRequest(const std::string& category, const std::string& field, const std::string& value);
  // Any bytes, in writes of `chunk` bytes `gap_us` apart (split lines).
  bool SendRaw(const std::string& bytes, size_t chunk = 0, int gap_us = 1000);

  // ---- the four requests, each waiting for its answer --------------------------------
  // Claim: the answer "USER_ID:<holder>"; granted when value == user.
  Answer Claim(const std::string& category, const std::string& user, int timeout_ms = 30000);
  // "Get" and "Put": the answer "STATUS:Get" / "STATUS:Put".
  Answer Get(const std::string& category, int timeout_ms = 60000);
  Answer Put(const std::string& category, int timeout_ms = 60000);
  // "Standby": "STATUS:Standby", then "USER_ID:Non", in this order
  // (`values` holds both).
  Answer Standby(const std::string& category, int timeout_ms = 30000);

  // ---- in ------------------------------------------------------------------------
  // Accepts a pending panel, reads what arrived within `timeout_ms` and
  // decodes it.  false when no panel is connected afterwards.
  bool Pump(int timeout_ms);
  template <typename Pred>
  bool WaitFor(Pred pred, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (pred(rx_)) return true;
      Pump(10);
    }
    return pred(rx_);
  }
  static constexpr size_t kNow = static_cast<size_t>(-1);
  // Index of the first Notify line of `category` and `field` from `from`
  // on (the lines received so far when kNow), or -1 after `timeout_ms`.
  int WaitNotify(const std::string& category, const std::string& field, int timeout_ms, size_t from = kNow);
  // Waits until the panel closes the connection.
  bool WaitClosed(int timeout_ms);

  // The category's result list, as the panel left it.
  bool ReadResultList(const std::string& category, ResultList* out, std::string* error = nullptr) const;
  std::string ExchangeDirOf(const std::string& category) const;

  const ServiceReceived& rx() const { return rx_; }
  void ClearReceived();  // keeps the connection counts

 private:
  bool AcceptPending(int timeout_ms);
  void Decode();
  // Sends a request and waits for the Notify lines of `answers` (fields),
  // in this order, each after the one before.
  Answer Ask(const std::string& category, const std::string& field, const std::string& value,
             const std::vector<std::string>& answers, int timeout_ms);

  ServiceConfig cfg_;
  std::string table_, root_;
  int port_ = -1;
  int lfd_ = -1, fd_ = -1;
  bool closed_by_peer_ = false;
  bool announced_ = false;
  LineCutter cutter_;
  ServiceReceived rx_;
};

}  // namespace filesim
