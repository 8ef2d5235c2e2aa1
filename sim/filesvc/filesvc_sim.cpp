// The local file service stand-in: framing, the panel's lines, result
// lists, the file-state table and the listening service.
#include "filesvc_sim.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace filesim {

const char* const kCategories[kCategoryCount] = {
    "SETUP", "INITSTAT", "KEYMEM", "VPROCMEM", "EFFECT", "SNAPSHOT", "WSNAP",
    "DSNAP", "KSNAP", "SHOTBOX", "MACRO", "MACROATC", "FRAMEMEM", "FMTHUMB",
};

int CategoryIndex(std::string_view name) {
  for (int i = 0; i < kCategoryCount; ++i)
    if (name == kCategories[i]) return i;
  return -1;
}

std::string TableName(int unit) { return "PNL" + std::to_string(unit) + ".File"; }

std::string ExchangeDir(const std::string& root, const std::string& category, int unit) {
  return root + "/quen/tmp/file/" + category + "/PNL" + std::to_string(unit);
}

std::string ResultListPath(const std::string& root, const std::string& category, int unit) {
  return ExchangeDir(root, category, unit) + "/result.lst";
}

std::string EnvRoot() {
  const char* v = getenv("KESMUND_ROOT");
  return v ? v : "";
}

int EnvPortOffset() {
  const char* v = getenv("KESMUND_PORT_OFFSET");
  return v ? atoi(v) : 0;
}

void LogToStderr(const std::string& line) { fprintf(stderr, "filesvc-sim: %s\n", line.c_str()); }

// ---- line framing -----------------------------------------------------------------------

LineCutter::LineCutter(size_t max_line, LogFn log) : max_(max_line), log_(std::move(log)) {}

void LineCutter::Append(const char* data, size_t n) {
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  buf_.append(data, n);
}

bool LineCutter::Next(std::string* line) {
  for (;;) {
    const size_t lf = buf_.find('\n', pos_);
    if (skipping_) {
      if (lf == std::string::npos) {  // still inside the overlong line
        buf_.clear();
        pos_ = 0;
        return false;
      }
      skipping_ = false;
      pos_ = lf + 1;
      continue;
    }
    if (lf == std::string::npos) {
      if (buf_.size() - pos_ > max_) {
        ++dropped_;
        if (log_) log_("line over " + std::to_string(max_) + " bytes dropped");
        skipping_ = true;
        buf_.clear();
        pos_ = 0;
      } else if (pos_ > 0) {
        buf_.erase(0, pos_);
        pos_ = 0;
      }
      return false;
    }
    size_t end = lf;
    if (end > pos_ && buf_[end - 1] == '\r') --end;
    if (end - pos_ > max_) {
      ++dropped_;
      if (log_) log_("line of " + std::to_string(end - pos_) + " bytes dropped (over " + std::to_string(max_) + ")");
      pos_ = lf + 1;
      continue;
    }
    line->assign(buf_, pos_, end - pos_);
    pos_ = lf + 1;
    return true;
  }
}

void LineCutter::Clear() {
  buf_.clear();
  pos_ = 0;
  skipping_ = false;
}

// ---- the panel's lines ---------------------------------------------------------------------

namespace {

constexpr std::string_view kConnect = "Connect#";
constexpr std::string_view kNotify = "Notify#";
constexpr std::string_view kRequest = "Request#";

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// "PNL<n>.File" with 1 to 4 digits, as "%d" writes them (no leading 0).
bool parse_table(std::string_view t, int* unit) {
  constexpr std::string_view pre = "PNL", post = ".File";
  if (!starts_with(t, pre) || t.size() <= pre.size() + post.size() || t.substr(t.size() - post.size()) != post)
    return false;
  const std::string_view digits = t.substr(pre.size(), t.size() - pre.size() - post.size());
  if (digits.size() > 4 || (digits.size() > 1 && digits[0] == '0')) return false;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *unit = n;
  return true;
}

}  // namespace

bool ParsePanelLine(std::string_view line, PanelLine* out, std::string* error) {
  *out = PanelLine();
  out->text.assign(line.data(), line.size());
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (starts_with(line, kConnect)) {
    const std::string_view table = line.substr(kConnect.size());
    if (!parse_table(table, &out->unit)) return fail("Connect: bad table name");
    out->kind = PanelLine::CONNECT;
    out->table.assign(table.data(), table.size());
    return true;
  }
  if (!starts_with(line, kNotify)) return fail("neither Connect# nor Notify#");
  std::string_view rest = line.substr(kNotify.size());
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return fail("Notify: no ':' after the table");
  const std::string_view table = rest.substr(0, colon);
  if (!parse_table(table, &out->unit)) return fail("Notify: bad table name");
  rest = rest.substr(colon + 1);
  const size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return fail("Notify: no '.' after the category");
  const std::string_view category = rest.substr(0, dot);
  if (CategoryIndex(category) < 0) return fail("Notify: unknown category");
  rest = rest.substr(dot + 1);
  const size_t colon2 = rest.find(':');
  if (colon2 == std::string_view::npos) return fail("Notify: no ':' after the field");
  const std::string_view field = rest.substr(0, colon2);
  if (field != "USER_ID" && field != "STATUS") return fail("Notify: field neither USER_ID nor STATUS");
  const std::string_view value = rest.substr(colon2 + 1);
  out->kind = PanelLine::NOTIFY;
  out->table.assign(table.data(), table.size());
  out->category.assign(category.data(), category.size());
  out->field.assign(field.data(), field.size());
  out->value.assign(value.data(), value.size());
  return true;
}

std::string BuildRequest(const std::string& table, const std::string& category, const std::string& field,
                         const std::string& value, bool crlf) {
  std::string s(kRequest);
  s += table + ":" + category + "." + field + ":" + value;
  s += crlf ? "\r\n" : "\n";
  return s;
}

// ---- result lists ---------------------------------------------------------------------------

void ParseResultList(std::string_view text, ResultList* out) {
  out->entries.clear();
  out->anomalies.clear();
  size_t pos = 0;
  for (int number = 1; pos < text.size(); ++number) {
    const size_t lf = text.find('\n', pos);
    const bool ended = lf != std::string_view::npos;
    std::string_view line = text.substr(pos, ended ? lf - pos : std::string_view::npos);
    pos = ended ? lf + 1 : text.size();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = "line " + std::to_string(number) + ": ";
    if (!ended) out->anomalies.push_back(where + "no line end");
    if (line.empty()) continue;
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos || comma == 0) {
      out->anomalies.push_back(where + (comma == 0 ? "empty file name" : "no comma"));
      continue;
    }
    ResultEntry e;
    e.name.assign(line.data(), comma);
    const std::string_view status = line.substr(comma + 1);
    if (status == "OK") {
      e.ok = true;
    } else if (status == "NG") {
      e.ok = false;
    } else if (starts_with(status, "NG: ")) {
      e.ok = false;
      e.text.assign(status.data() + 4, status.size() - 4);
    } else {
      out->anomalies.push_back(where + "status neither OK nor NG");
      continue;
    }
    out->entries.push_back(std::move(e));
  }
}

bool ReadResultListFile(const std::string& path, ResultList* out, std::string* error) {
  out->entries.clear();
  out->anomalies.clear();
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    if (error) *error = path + ": " + strerror(errno);
    return false;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    if (text.size() + n > kMaxResultList) {
      fclose(f);
      if (error) *error = path + ": larger than " + std::to_string(kMaxResultList) + " bytes";
      return false;
    }
    text.append(buf, n);
  }
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) {
    if (error) *error = path + ": read error";
    return false;
  }
  ParseResultList(text, out);
  return true;
}

bool ListDir(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  while (const dirent* e = readdir(d)) {
    struct stat st;
    const std::string path = dir + "/" + e->d_name;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names->push_back(e->d_name);
  }
  closedir(d);
  std::sort(names->begin(), names->end());
  return true;
}

// ---- the file-state table -------------------------------------------------------------------

bool ReadFileTable(const std::string& conninfo, int unit, std::vector<TableRow>* rows, std::string* error) {
  rows->clear();
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    if (error) *error = conn ? PQerrorMessage(conn) : "no connection object";
    PQfinish(conn);
    return false;
  }
  const std::string sql =
      "SELECT category, string_name, value, \"update\" FROM \"" + TableName(unit) + " \" ;";
  PGresult* res = PQexec(conn, sql.c_str());
  const bool ok = res && PQresultStatus(res) == PGRES_TUPLES_OK && PQnfields(res) == 4;
  if (ok) {
    for (int i = 0; i < PQntuples(res); ++i)
      rows->push_back({PQgetvalue(res, i, 0), PQgetvalue(res, i, 1), PQgetvalue(res, i, 2), PQgetvalue(res, i, 3)});
  } else if (error) {
    *error = PQerrorMessage(conn);
  }
  PQclear(res);
  PQfinish(conn);
  auto key = [](const TableRow& r) {
    int c = CategoryIndex(r.category);
    int n = r.string_name == "USER_ID" ? 0 : r.string_name == "STATUS" ? 1 : 2;
    return std::make_tuple(c < 0 ? kCategoryCount : c, r.category, n, r.string_name);
  };
  std::stable_sort(rows->begin(), rows->end(), [&](const TableRow& a, const TableRow& b) { return key(a) < key(b); });
  return ok;
}

const TableRow* FindRow(const std::vector<TableRow>& rows, const std::string& category,
                        const std::string& string_name) {
  for (const TableRow& r : rows)
    if (r.category == category && r.string_name == string_name) return &r;
  return nullptr;
}

// ---- the service --------------------------------------------------------------------------------

FileService::FileService(const ServiceConfig& cfg)
    : cfg_(cfg),
      table_(TableName(cfg.unit)),
      root_(cfg.root.empty() ? EnvRoot() : cfg.root),
      cutter_(cfg.max_line, cfg.log) {
  const int offset = cfg.port_offset >= 0 ? cfg.port_offset : EnvPortOffset();
  port_ = cfg.port >= 0 ? cfg.port : kServicePort + offset;
}

FileService::~FileService() {
  Drop();
  if (lfd_ >= 0) close(lfd_);
}

bool FileService::Listen() {
  if (lfd_ >= 0) return true;
  lfd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lfd_ < 0) return false;
  int one = 1;
  setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  if (inet_pton(AF_INET, cfg_.host.c_str(), &a.sin_addr) != 1 ||
      bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lfd_, 4) != 0) {
    if (cfg_.log) cfg_.log("cannot listen on " + cfg_.host + ":" + std::to_string(port_) + ": " + strerror(errno));
    close(lfd_);
    lfd_ = -1;
    return false;
  }
  socklen_t len = sizeof a;
  getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  return true;
}

bool FileService::AcceptPending(int timeout_ms) {
  if (lfd_ < 0) return false;
  pollfd p{lfd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  const int fd = accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  Drop();  // a new panel connection replaces the old one
  fd_ = fd;
  closed_by_peer_ = false;
  announced_ = false;
  cutter_.Clear();
  ++rx_.connects;
  return true;
}

bool FileService::Accept(int timeout_ms) { return AcceptPending(timeout_ms); }

bool FileService::WaitConnect(int timeout_ms) {
  return WaitFor([&](const ServiceReceived&) { return Announced(); }, timeout_ms);
}

void FileService::Drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  announced_ = false;
}

bool FileService::SendRequest(const std::string& category, const std::string& field, const std::string& value) {
  return SendRaw(BuildRequest(table_, category, field, value, cfg_.crlf));
}

bool FileService::SendRaw(const std::string& bytes, size_t chunk, int gap_us) {
  if (fd_ < 0) return false;
  if (chunk == 0) chunk = bytes.size();
  for (size_t off = 0; off < bytes.size();) {
    const size_t n = std::min(chunk, bytes.size() - off);
    const ssize_t w = send(fd_, bytes.data() + off, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<size_t>(w);
    if (off < bytes.size() && static_cast<size_t>(w) == n && chunk < bytes.size()) usleep(gap_us);
  }
  return true;
}

bool FileService::Pump(int timeout_ms) {
  pollfd p[2] = {{fd_, POLLIN, 0}, {lfd_, POLLIN, 0}};
  // Only look for a new panel while none is connected: a reconnect after
  // the panel closed is taken on the next pump.
  const nfds_t n = fd_ >= 0 ? 1 : 2;
  if (fd_ < 0) p[0].fd = -1;
  if (poll(p, n, timeout_ms) <= 0) return Connected();
  if (n == 2 && (p[1].revents & POLLIN)) AcceptPending(0);
  if (fd_ >= 0 && p[0].fd >= 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    char buf[4096];
    const ssize_t r = recv(fd_, buf, sizeof buf, 0);
    if (r > 0) {
      cutter_.Append(buf, static_cast<size_t>(r));
      Decode();
    } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
      closed_by_peer_ = r == 0;
      if (cfg_.log) {
        cfg_.log(r == 0 ? "panel closed the connection" : std::string("receive error: ") + strerror(errno));
        if (cutter_.Pending() > 0)
          cfg_.log(std::to_string(cutter_.Pending()) + " bytes without a line end dropped at the close");
      }
      Drop();
    }
  }
  return Connected();
}

void FileService::Decode() {
  std::string line, error;
  PanelLine pl;
  while (cutter_.Next(&line)) {
    if (!ParsePanelLine(line, &pl, &error)) {
      rx_.anomalies.push_back(error + ": " + line);
    } else if (pl.table != table_) {
      rx_.anomalies.push_back("table " + pl.table + " instead of " + table_ + ": " + line);
    } else {
      if (pl.kind == PanelLine::CONNECT) {
        ++rx_.announces;
        announced_ = true;
      }
      rx_.lines.push_back(std::move(pl));
      continue;
    }
    if (cfg_.log) cfg_.log(rx_.anomalies.back());
  }
  rx_.dropped = cutter_.Dropped();
}

int FileService::WaitNotify(const std::string& category, const std::string& field, int timeout_ms, size_t from) {
  if (from == kNow) from = rx_.lines.size();
  int found = -1;
  WaitFor(
      [&](const ServiceReceived& rx) {
        for (size_t i = from; i < rx.lines.size(); ++i) {
          const PanelLine& l = rx.lines[i];
          if (l.kind == PanelLine::NOTIFY && l.category == category && l.field == field) {
            found = static_cast<int>(i);
            return true;
          }
        }
        return false;
      },
      timeout_ms);
  return found;
}

Answer FileService::Ask(const std::string& category, const std::string& field, const std::string& value,
                        const std::vector<std::string>& answers, int timeout_ms) {
  Answer a;
  Pump(0);  // what the panel sent before the request is not its answer
  size_t pos = rx_.lines.size();
  if (!SendRequest(category, field, value)) return a;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (const std::string& want : answers) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    const int i = WaitNotify(category, want, std::max<int>(0, static_cast<int>(left.count())), pos);
    if (i < 0) return a;
    a.values.push_back(rx_.lines[i].value);
    a.value = rx_.lines[i].value;
    pos = static_cast<size_t>(i) + 1;
  }
  a.ok = true;
  return a;
}

Answer FileService::Claim(const std::string& category, const std::string& user, int timeout_ms) {
  return Ask(category, "USER_ID", user, {"USER_ID"}, timeout_ms);
}

Answer FileService::Get(const std::string& category, int timeout_ms) {
  return Ask(category, "STATUS", "Get", {"STATUS"}, timeout_ms);
}

Answer FileService::Put(const std::string& category, int timeout_ms) {
  return Ask(category, "STATUS", "Put", {"STATUS"}, timeout_ms);
}

Answer FileService::Standby(const std::string& category, int timeout_ms) {
  return Ask(category, "STATUS", "Standby", {"STATUS", "USER_ID"}, timeout_ms);
}

bool FileService::WaitClosed(int timeout_ms) {
  return WaitFor([&](const ServiceReceived&) { return !Connected(); }, timeout_ms);
}

std::string FileService::ExchangeDirOf(const std::string& category) const {
  return ExchangeDir(root_, category, cfg_.unit);
}

bool FileService::ReadResultList(const std::string& category, ResultList* out, std::string* error) const {
  return ReadResultListFile(ResultListPath(root_, category, cfg_.unit), out, error);
}

void FileService::ClearReceived() {
  rx_.lines.clear();
  rx_.anomalies.clear();
}

}  // namespace filesim
