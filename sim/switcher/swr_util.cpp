#include "switcher/swr_util.h"

namespace {
constexpr uint8_t kVur2 = 0x03, kSdp = 0x08, kSetup = 0x20, kDmeSetup = 0x82;

// A VUR2 item of the setup group: its path after the group (answer form)
// and the index byte of the safe titles.
enum class Item { None, Remote, Gpi, SafeTitle, Override };
struct Vur2Item {
  Item item;
  int index;  // safe title k, else 0
  size_t value_at;
};

// The item of a VUR2 status or write (`mark` 0x80) or read request (0).
Vur2Item vur2_item(const uint8_t* p, size_t size, uint8_t mark, bool with_value) {
  const size_t extra = with_value ? 1 : 0;
  if (!p || size < 4 || p[0] != kVur2 || p[2] != kSetup || size != size_t(p[1]) + 2) return {Item::None, 0, 0};
  const uint8_t c = p[3];
  if (c == (0x00 | mark) && size == 4 + extra) return {Item::Remote, 0, 4};
  if (c == (0x09 | mark) && size == 4 + extra) return {Item::Gpi, 0, 4};
  if (c == (0x02 | mark) && size == 6 + extra && p[4] == 0x06 && p[5] < SwrUtil::kSafeTitles)
    return {Item::SafeTitle, p[5], 6};
  if (c == (0x52 | mark) && size == 5 + extra && p[4] == 0x00) return {Item::Override, 0, 5};
  return {Item::None, 0, 0};
}

// Item slot (0 edit enable, 1 GPI enable) of an SDP packet of group 82
// (`group` 0x82 status or write, 0x02 read request); -1 none.
int sdp_item(const uint8_t* p, size_t size, uint8_t group, bool with_value) {
  const size_t want = with_value ? 7 : 6;
  if (!p || size != want || p[0] != kSdp || p[1] != want - 2 || p[3] != group || p[4] != 0x00) return -1;
  if (p[5] == 0x00) return 0;
  if (p[5] == 0x02) return 1;
  return -1;
}
}  // namespace

int SwrUtil::DmeItem(int code, int channel) const {
  if (channel < 0 || channel >= kChannels || (code != 0 && code != 2)) return 0;
  return dme_[code / 2][channel];
}

bool SwrUtil::Take(const uint8_t* p, size_t size, uint8_t channels, Bytes* report) {
  const Vur2Item v = vur2_item(p, size, 0x80, true);
  if (v.item != Item::None) {
    const uint8_t value = p[v.value_at];
    switch (v.item) {
      case Item::Remote: remote_ = value; break;
      case Item::Gpi: gpi_ = value; break;
      case Item::SafeTitle: safe_[v.index] = value; break;
      case Item::Override: override_ = value; break;
      case Item::None: break;
    }
    if (report) report->assign(p, p + size);
    return true;
  }
  const int slot = sdp_item(p, size, kDmeSetup, true);
  const uint8_t taken = p && size > 2 ? static_cast<uint8_t>(p[2] & channels) : 0;
  if (slot < 0 || taken == 0) return false;
  for (int ch = 0; ch < kChannels; ++ch)
    if (taken & (1u << ch)) dme_[slot][ch] = p[6];
  if (report) {
    report->assign(p, p + size);
    (*report)[2] = taken;
  }
  return true;
}

bool SwrUtil::Answer(const uint8_t* req, size_t size, uint8_t channels, std::vector<Bytes>* out) const {
  const Vur2Item v = vur2_item(req, size, 0x00, false);
  if (v.item != Item::None) {
    uint8_t value = 0;
    switch (v.item) {
      case Item::Remote: value = remote_; break;
      case Item::Gpi: value = gpi_; break;
      case Item::SafeTitle: value = safe_[v.index]; break;
      case Item::Override: value = override_; break;
      case Item::None: break;
    }
    Bytes a(req, req + size);
    a[3] |= 0x80;
    a.push_back(value);
    a[1] = static_cast<uint8_t>(a.size() - 2);
    if (out) out->push_back(a);
    return true;
  }
  const int slot = sdp_item(req, size, kDmeSetup & 0x7F, false);
  if (slot < 0) return false;
  const uint8_t asked = static_cast<uint8_t>(req[2] & channels);
  // One answer per value among the channels asked, with their map.
  uint8_t done = 0;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!(asked & (1u << ch)) || (done & (1u << ch))) continue;
    uint8_t map = 0;
    for (int k = ch; k < kChannels; ++k)
      if ((asked & (1u << k)) && dme_[slot][k] == dme_[slot][ch]) map |= static_cast<uint8_t>(1u << k);
    done |= map;
    if (out) out->push_back(Bytes{kSdp, 0x05, map, kDmeSetup, 0x00, req[5], dme_[slot][ch]});
  }
  return true;
}
