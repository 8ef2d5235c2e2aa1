// The "pnlstate.qdebuf.tally" group: the DME images item by item, one
// command per DME command group.  A channel image holds the groups one
// after the other, each group's items in the order of its sub-table.
#include <cstddef>
#include <cstring>

#include "duv_cmd/zvkbuf.h"
#include "pnlstate/pnlstate.h"

namespace {

// ---- row labels ---------------------------------------------------------------------
constexpr const char* kAP[] = {
    "AmbientIntensity", "BarLightAngle", "BarLightLocX", "BarLightLocY", "BarLightWidth", "BarShadeAngle",
    "BarShadeLocX", "BarShadeLocY", "BarShadeOffset", "BarShadeWidth", "BlurKeyH", "BlurKeyV", "BlurVideoH",
    "BlurVideoV", "CombineMix", "ContrastCGain", "ContrastYClip", "ContrastYGain", "ContrastYOffset",
    "KeyFrSrcClip", "KeyBkSrcClip", "CropBottom", "CropLeft", "CropRight", "CropTop", "DefocusKeyH",
    "DefocusKeyV", "DefocusVideoH", "DefocusVideoV", "EdgeBorderBottom", "EdgeBorderDensity",
    "EdgeBorderInnerSoft", "EdgeBorderLeft", "EdgeBorderOuterSoft", "EdgeBorderRight", "EdgeBorderTop",
    "EdgeSoft", "FrzFilm", "FrzStrobeDuration", "FrzStrobeLive", "LightIntensity", "LightSoft",
    "MosaicTileAspect", "MosaicTileSize", "MotionKeyDecay", "MotionVideoDecay", "MultimoveAspect",
    "MultimoveCtrX", "MultimoveCtrY", "MultimoveSize", "NonLinear00", "NonLinear01", "NonLinear02",
    "NonLinear03", "NonLinear04", "NonLinear05", "NonLinear06", "NonLinear07", "NonLinear08", "NonLinear09",
    "NonLinear10", "NonLinear11", "NonLinear12", "NonLinear13", "NonLinear14", "NonLinear15", "NonLinear16",
    "NonLinear17", "NonLinear18", "NonLinear19", "NonLinear20", "NonLinear21", "NonLinear22", "NonLinear23",
    "Poster", "SepiaMixC", "SepiaMixY", "ShadeIntensity", "ShadeSoft", "Solar", "TrailDecay", "TrailDust",
    "TrailDustAspect", "TrailDustSize", "TrailDustSoft", "TrailInterval", "TrailLive", "TrailMix",
    "BorderGroup", "CropGroup", "DefocusGroup", "MultiGroup", "ColorGroup", "MosaicGroup", "FreezeGroup",
    "NonLinearGroup", "LightingGroup", "TrailGroup", "BkgdGroup", "CombineGroup", "AllEffectGroup",
    "BorderHueGroup", "ColorHueGroup", "NonLinearHueGroup", "LightingHueGroup", "TrailHueGroup",
    "BkgdHueGroup", "ShadowHueGroup", "AllHueGroup",
};
// Labels are matched to items by position alone. The list repeats the first 88 names of kAP with
// twelve Brick entries inserted after MosaicTileAspect, so the two groups cannot share one list.
// The count of 100 stands separately in kGroups and must change together with the list.
constexpr const char* kAS[] = {
    "AmbientIntensity", "BarLightAngle", "BarLightLocX", "BarLightLocY", "BarLightWidth", "BarShadeAngle",
    "BarShadeLocX", "BarShadeLocY", "BarShadeOffset", "BarShadeWidth", "BlurKeyH", "BlurKeyV", "BlurVideoH",
    "BlurVideoV", "CombineMix", "ContrastCGain", "ContrastYClip", "ContrastYGain", "ContrastYOffset",
    "KeyFrSrcClip", "KeyBkSrcClip", "CropBottom", "CropLeft", "CropRight", "CropTop", "DefocusKeyH",
    "DefocusKeyV", "DefocusVideoH", "DefocusVideoV", "EdgeBorderBottom", "EdgeBorderDensity",
    "EdgeBorderInnerSoft", "EdgeBorderLeft", "EdgeBorderOuterSoft", "EdgeBorderRight", "EdgeBorderTop",
    "EdgeSoft", "FrzFilm", "FrzStrobeDuration", "FrzStrobeLive", "LightIntensity", "LightSoft",
    "MosaicTileAspect", "BrickHeight", "BrickOvlpF", "BrickOvlpH", "BrickOvlpV", "BrickSideHLeft",
    "BrickSideHRight", "BrickSideHTop", "BrickSideHBottom", "BrickSideVLeft", "BrickSideVRight",
    "BrickSideVTop", "BrickSideVBottom", "MosaicTileSize", "MotionKeyDecay", "MotionVideoDecay",
    "MultimoveAspect", "MultimoveCtrX", "MultimoveCtrY", "MultimoveSize", "NonLinear00", "NonLinear01",
    "NonLinear02", "NonLinear03", "NonLinear04", "NonLinear05", "NonLinear06", "NonLinear07", "NonLinear08",
    "NonLinear09", "NonLinear10", "NonLinear11", "NonLinear12", "NonLinear13", "NonLinear14", "NonLinear15",
    "NonLinear16", "NonLinear17", "NonLinear18", "NonLinear19", "NonLinear20", "NonLinear21", "NonLinear22",
    "NonLinear23", "Poster", "SepiaMixC", "SepiaMixY", "ShadeIntensity", "ShadeSoft", "Solar", "TrailDecay",
    "TrailDust", "TrailDustAspect", "TrailDustSize", "TrailDustSoft", "TrailInterval", "TrailLive",
    "TrailMix",
};
constexpr const char* kIS[] = {
    "CombineOrder2", "FieldId",
};
// Holds a Bias, a Continuity and a Tension entry for each of the first 27 names of kJP, in the
// same order, which makes 81. Entry 13 is 3 * 4 + 1, the Continuity of kJP entry 4, TrnsLLocY.
constexpr const char* kJA[] = {
    "TrnsLAxisLocInrXBias", "TrnsLAxisLocInrXContinuity", "TrnsLAxisLocInrXTension", "TrnsLAxisLocInrYBias",
    "TrnsLAxisLocInrYContinuity", "TrnsLAxisLocInrYTension", "TrnsLAxisLocInrZBias",
    "TrnsLAxisLocInrZContinuity", "TrnsLAxisLocInrZTension", "TrnsLLocXBias", "TrnsLLocXContinuity",
    "TrnsLLocXTension", "TrnsLLocYBias", "TrnsLLocYContinuity", "TrnsLLocYTension", "TrnsLLocZBias",
    "TrnsLLocZContinuity", "TrnsLLocZTension", "TrnsLRotXBias", "TrnsLRotXContinuity", "TrnsLRotXTension",
    "TrnsLRotYBias", "TrnsLRotYContinuity", "TrnsLRotYTension", "TrnsLRotZBias", "TrnsLRotZContinuity",
    "TrnsLRotZTension", "TrnsLSrcSpinXBias", "TrnsLSrcSpinXContinuity", "TrnsLSrcSpinXTension",
    "TrnsLSrcSpinYBias", "TrnsLSrcSpinYContinuity", "TrnsLSrcSpinYTension", "TrnsLSrcSpinZBias",
    "TrnsLSrcSpinZContinuity", "TrnsLSrcSpinZTension", "TrnsLTgtSpinXBias", "TrnsLTgtSpinXContinuity",
    "TrnsLTgtSpinXTension", "TrnsLTgtSpinYBias", "TrnsLTgtSpinYContinuity", "TrnsLTgtSpinYTension",
    "TrnsLTgtSpinZBias", "TrnsLTgtSpinZContinuity", "TrnsLTgtSpinZTension", "TrnsPersZBias",
    "TrnsPersZContinuity", "TrnsPersZTension", "TrnsPreAspectBias", "TrnsPreAspectContinuity",
    "TrnsPreAspectTension", "TrnsPreRateXBias", "TrnsPreRateXContinuity", "TrnsPreRateXTension",
    "TrnsPreRateYBias", "TrnsPreRateYContinuity", "TrnsPreRateYTension", "TrnsPreSizeBias",
    "TrnsPreSizeContinuity", "TrnsPreSizeTension", "TrnsPstLocXBias", "TrnsPstLocXContinuity",
    "TrnsPstLocXTension", "TrnsPstLocYBias", "TrnsPstLocYContinuity", "TrnsPstLocYTension", "TrnsPstSizeBias",
    "TrnsPstSizeContinuity", "TrnsPstSizeTension", "TrnsSkewXBias", "TrnsSkewXContinuity", "TrnsSkewXTension",
    "TrnsSkewYBias", "TrnsSkewYContinuity", "TrnsSkewYTension", "TrnsViewXBias", "TrnsViewXContinuity",
    "TrnsViewXTension", "TrnsViewYBias", "TrnsViewYContinuity", "TrnsViewYTension",
};
// The first 27 entries name single parameters and the last nine name groups. The order of those 27
// has to match the triplets in kJA if rows of the two dumps are to be compared.
constexpr const char* kJP[] = {
    "TrnsLAxisLocInrX", "TrnsLAxisLocInrY", "TrnsLAxisLocInrZ", "TrnsLLocX", "TrnsLLocY", "TrnsLLocZ",
    "TrnsLRotX", "TrnsLRotY", "TrnsLRotZ", "TrnsLSrcSpinX", "TrnsLSrcSpinY", "TrnsLSrcSpinZ", "TrnsLTgtSpinX",
    "TrnsLTgtSpinY", "TrnsLTgtSpinZ", "TrnsPersZ", "TrnsPreAspect", "TrnsPreRateX", "TrnsPreRateY",
    "TrnsPreSize", "TrnsPstLocX", "TrnsPstLocY", "TrnsPstSize", "TrnsSkewX", "TrnsSkewY", "TrnsViewX",
    "TrnsViewY", "TrnsPstLocXGroup", "TrnsLTgtLocXGroup", "TrnsLTgtRotXGroup", "TrnsViewXGroup",
    "TrnsLTgtSpinXGroup", "TrnsPreRateXGroup", "TrnsSkewXGroup", "TrnsLAxisLocXGroup", "TrnsLAllGroup",
};
// TrnsLAxisLocY and TrnsLAxisLoxY are separate entries with an item each. Dropping either would
// move the labels after it onto the wrong items.
constexpr const char* kJS[] = {
    "TrnsAspect", "TrnsDLSrcRotX", "TrnsDLSrcRotY", "TrnsDLSrcRotZ", "TrnsDLTgtRotX", "TrnsDLTgtRotY",
    "TrnsDLTgtRotZ", "TrnsLAxisLocInrX", "TrnsLAxisLocInrY", "TrnsLAxisLocInrZ", "TrnsLAxisLocX",
    "TrnsLAxisLocY", "TrnsLAxisLocZ", "TrnsLAxisLoxY", "TrnsLLocX", "TrnsLLocY", "TrnsLLocZ", "TrnsLRotX",
    "TrnsLRotY", "TrnsLRotZ", "TrnsLSrcAxisUioX", "TrnsLSrcAxisUioY", "TrnsLSrcAxisUioZ", "TrnsLSrcLocInrX",
    "TrnsLSrcLocInrY", "TrnsLSrcLocInrZ", "TrnsLSrcLocX", "TrnsLSrcLocY", "TrnsLSrcLocZ", "TrnsLSrcRotX",
    "TrnsLSrcRotY", "TrnsLSrcRotZ", "TrnsLSrcSpinX", "TrnsLSrcSpinY", "TrnsLSrcSpinZ", "TrnsLTgtLocX",
    "TrnsLTgtLocY", "TrnsLTgtLocZ", "TrnsLTgtRotX", "TrnsLTgtRotY", "TrnsLTgtRotZ", "TrnsLTgtSpinX",
    "TrnsLTgtSpinY", "TrnsLTgtSpinZ", "TrnsPersZ", "TrnsPreAspect", "TrnsPreLocX", "TrnsPreLocY",
    "TrnsPreRateX", "TrnsPreRateY", "TrnsPreSize", "TrnsPstLocX", "TrnsPstLocY", "TrnsPstSize", "TrnsSkewX",
    "TrnsSkewY", "TrnsViewX", "TrnsViewY",
};
// Used by two groups, MP with one-byte parameters and MS with 16-bit ones. An edit here changes
// the labels of both.
constexpr const char* kMP[] = {
    "BkgdHue", "BkgdHueSpeed", "BkgdLum", "BkgdSat", "EdgeBorderHue", "EdgeBorderHueSpeed", "EdgeBorderLum",
    "EdgeBorderSat", "LightHue", "LightHueSpeed", "LightLum", "LightSat", "NonLinearHue", "NonLinearHueSpeed",
    "NonLinearLum", "NonLinearSat", "SepiaHue", "SepiaHueSpeed", "SepiaLum", "SepiaSat", "ShadeHue",
    "ShadeHueSpeed", "ShadeLum", "ShadeSat", "TrailHue", "TrailHueSpeed", "TrailLum", "TrailSat",
};
constexpr const char* kPB[] = {
    "BkgdON", "BlurON", "CombineON", "ContrastCON", "ContrastYON", "CropON", "DefocusCleanON", "DefocusON",
    "EdgeBorderON", "EdgeBorderSoftON", "EdgeSoftON", "FrzFilmON", "FrzON", "FrzStrobeON", "HardFrzON",
    "LightON", "MonoON", "MosaicON", "MultimoveON", "NegaCON", "NegaYON", "NonLinear01", "NonLinear02",
    "NonLinear03", "NonLinear04", "NonLinear05", "NonLinear06", "NonLinear07", "NonLinear08", "NonLinearON",
    "PosterON", "SepiaON", "SolarON", "TrailErase", "TrailON", "XptBkInvertH", "XptBkInvertV", "XptFrInvertH",
    "XptFrInvertV", "XptSepSide",
};
constexpr const char* kSA[] = {
    "FilterCoefH", "FilterCoefV",
};
// Split into three runs in kGroups because entry 6, VideoFormat, has three parameter bytes while
// its neighbours have one. Moving an entry means adjusting the start positions given to L().
constexpr const char* kSC[] = {
    "Reset", "ResumeMode", "StartupInitStatus", "StartupSetupMode", "StoreDMESetup", "StoreSetup",
    "VideoFormat", "Simul", "ScreenFormat",
};
// The first three entries are one-byte items. The fourth, DEFAULT_DURATION, uses the eight-byte
// form and has a run of its own without a header, so its row continues the same block.
constexpr const char* kSS[] = {
    "EnbEditor", "EnbGPI", "AUTO_SAVE", "DEFAULT_DURATION",
};
constexpr const char* kST[] = {
    "BackKeyMode", "BkgdSource", "CombineOrder", "CombinePriority", "EdgeBorderSource", "FrontKeyMode",
    "FrzDelegatiON", "FrzKeyTiming", "FrzVideoTiming", "LightArea", "LightPattern", "LightSource",
    "NonLinear01", "NonLinear02", "NonLinear03", "NonLinear04", "NonLinear05", "NonLinear06", "NonLinear07",
    "NonLinear08", "NonLinearMode", "SepiaSource", "ShadeSource", "TrailPriority", "TrailSource",
    "AdaptiveMode", "BrickModeH", "BrickModeV", "BrickRotH", "BrickRotV", "CmixPtnSel", "CmixModMltInvSel",
    "WipePtnSel", "WipeModMltInvSel", "AntiMoireFilter",
};
constexpr const char* kUA[] = {
    "DarkClip", "GraphScale", "GraphWaitTime", "SuperBlack",
};
constexpr const char* kUS[] = {
    "GraphAutoEraseON", "GraphAxisNameON", "GraphAxisON", "GraphChIDON", "GraphGridON", "GraphLightON",
    "GraphScaleON", "GraphWireFrameON", "GraphicON", "XptHoldON",
};
constexpr const char* kXP[] = {
    "XptBkKey", "XptBkVideo", "XptFrKey", "XptFrVideo",
};
// Here each label has its own run, since neighbouring items differ in printer or header.
constexpr const char* kSNST[] = {"Status",   "CurReg",         "Exist",         "ExistT",   "Lock",
                                 "LockT",    "Label",          "LabelT",        "StoreUndo", "StoreUndoCount",
                                 "StoreUndoUsed", "EffDissT",  "EffDiss",       "DissDurT", "DissDur"};

// ---- items ------------------------------------------------------------------------------
constexpr int kHeadBytes = 5;  // bc, cm, cmd, 16-bit id
// Number of elements in an array item. Each element carries its own five-byte head, so an array
// item is 100 complete small items in a row.
constexpr int kArrayElems = 100;

// Row printers and the bytes of the item (or array element) each reads.
enum Printer : uint8_t { P1, P2, P3, P4, XPT, BMP, STATUS, P2LOOP, LABEL, DISS };
// Indexed by Printer, so the order must follow the enum. Each size is the five head bytes plus the
// parameters: 5 + 1 for P1, 5 + 8 for P4, 5 + 1 + 9 for LABEL. The sizes drive both the offsets
// and the stepping in group_disp(), so a wrong one shifts the data that follows.
constexpr int kItemBytes[] = {6, 7, 8, 13, 7, 18, 16, 7, 15, 14};
// Decides two things that must agree: whether the size is multiplied by 100 and whether
// group_disp() loops over elements.
constexpr bool is_array(Printer p) { return p == P2LOOP || p == LABEL || p == DISS; }
// Bytes one label occupies in the image: 6 for a P1 item, but 15 * 100 = 1500 for a LABEL item.
constexpr int item_bytes(Printer p) { return kItemBytes[p] * (is_array(p) ? kArrayElems : 1); }

// Header blocks: a dash line, a title line, the dash line again.
enum Header : uint8_t { H_NONE, H_PARAM, H_PARAM_ARR, H_XP, H_SNST, H_BMP, H_LABEL, H_DISS };
// The title is used as a print format with the group name as its argument, so it needs exactly one
// string conversion.
struct HeaderText {
  const char* dash;
  const char* title;  // "%-27s" takes the group name (blank below the first)
};
// Indexed by Header, in the order of the enum. The null entry stands for H_NONE, for which
// header() returns before reading it.
const HeaderText kHeaders[] = {
    {nullptr, nullptr},
    {"---------------------------+-----------------------------\n", "%-27s| bc  cm  cmd     id     param\n"},
    {"---------------------------+--------------------------------\n", "%-27s| bc  cm  cmd     id  param[]\n"},
    {"---------------------------+------------------------------------------------------\n",
     "%-27s| bc  cm  cmd     id  use_ksrc  high_tally  xpt_pair_id\n"},
    {"---------------------------+---------------------------------------------------------------------\n",
     "%-27s| bc  cm  cmd     id  curRegs[]                   exist  locked  doing\n"},
    {"---------------------------+--------------------------------------------------------------\n",
     "%-27s| bc  cm  cmd     id  regBmp[]\n"},
    {"---------------------------+---------------------------------------------------------\n",
     "%-27s| bc  cm  cmd     id  regNo  label[]\n"},
    {"---------------------------+------------------------------------------------------\n",
     "%-27s| bc  cm  cmd     id  regNo  DissDur[][]\n"},
};

// A run of rows: an optional header block before it, its printer, its
// item count and labels.
struct Run {
  // H_NONE lets a run with another printer continue under the previous header.
  Header header;
  Printer printer;
  // Zero marks the end of a group's runs; entries left out of the initialiser get it
  // automatically.
  int count;
  // Must point at no fewer than count texts. The length is not checked, and a short list would be
  // read past its end.
  const char* const* labels;
};
struct Group {
  const char* name;
  // Unused entries are zero-filled, so they add nothing to group_bytes() and stop the loop in
  // group_disp(). SNST, the longest group, fills 15 of the 16.
  Run runs[16];
};

// Lets a run start in the middle of a label list: L(kSC, 6) begins at VideoFormat.
constexpr const char* const* L(const char* const* labels, int from) { return labels + from; }

// Groups in the order of the channel image.
constexpr Group kGroups[] = {
    {"AP", {{H_PARAM, P1, 109, kAP}}},
    {"AS", {{H_PARAM, P2, 100, kAS}}},
    {"IS", {{H_PARAM, P4, 2, kIS}}},
    {"JA", {{H_PARAM, P2, 81, kJA}}},
    {"JP", {{H_PARAM, P1, 36, kJP}}},
    {"JS", {{H_PARAM, P4, 58, kJS}}},
    {"MP", {{H_PARAM, P1, 28, kMP}}},
    {"MS", {{H_PARAM, P2, 28, kMP}}},
    {"PB", {{H_PARAM, P1, 40, kPB}}},
    {"SA", {{H_PARAM, P2, 2, kSA}}},
    {"SC", {{H_PARAM, P1, 6, kSC}, {H_PARAM_ARR, P3, 1, L(kSC, 6)}, {H_PARAM, P1, 2, L(kSC, 7)}}},
    {"SNST",
     {{H_SNST, STATUS, 1, kSNST},
      {H_PARAM, P2, 1, L(kSNST, 1)},
      {H_BMP, BMP, 1, L(kSNST, 2)},
      {H_PARAM, P2LOOP, 1, L(kSNST, 3)},
      {H_BMP, BMP, 1, L(kSNST, 4)},
      {H_PARAM, P2LOOP, 1, L(kSNST, 5)},
      {H_LABEL, LABEL, 1, L(kSNST, 6)},
      {H_LABEL, LABEL, 1, L(kSNST, 7)},
      {H_PARAM_ARR, P3, 1, L(kSNST, 8)},
      {H_PARAM, P2, 1, L(kSNST, 9)},
      {H_PARAM, P2, 1, L(kSNST, 10)},
      {H_PARAM, P2LOOP, 1, L(kSNST, 11)},
      {H_PARAM, P2LOOP, 1, L(kSNST, 12)},
      {H_DISS, DISS, 1, L(kSNST, 13)},
      {H_DISS, DISS, 1, L(kSNST, 14)}}},
    {"SS", {{H_PARAM, P1, 3, kSS}, {H_NONE, P4, 1, L(kSS, 3)}}},
    {"ST", {{H_PARAM, P1, 35, kST}}},
    {"UA", {{H_PARAM, P2, 4, kUA}}},
    {"US", {{H_PARAM, P1, 10, kUS}}},
    {"XP", {{H_XP, XPT, 4, kXP}}},
};
// Derived from the table, so the range check in qdebuf_tally_disp() follows when a group is added.
constexpr int kGroupCount = sizeof kGroups / sizeof kGroups[0];

// Adds up the runs. SC gives 6 * 6 + 1 * 8 + 2 * 6 = 56 bytes.
constexpr int group_bytes(const Group& g) {
  int n = 0;
  for (const Run& r : g.runs) n += r.count * item_bytes(r.printer);
  return n;
}
// Sums the groups before this one: AP takes 109 * 6 = 654 bytes, so AS starts at 654 and IS at 654
// + 700 = 1354. Passing kGroupCount gives the size of a whole channel, which the check below
// relies on.
constexpr int group_offset(int group) {
  int n = 0;
  for (int g = 0; g < group; ++g) n += group_bytes(kGroups[g]);
  return n;
}
// The counts and sizes add up to 12,629 bytes, an eighth of the 101,032-byte image. A wrong count
// or item size that changes the sum stops the build, but two groups swapped in the table would go
// unnoticed because the sum stays the same.
static_assert(group_offset(kGroupCount) == static_cast<int>(kQdeChannelBytes), "the groups fill a channel image");

// ---- row printers -----------------------------------------------------------------------
uint16_t host16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
uint32_t host32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Prints the five head bytes shared by all item kinds. The first three are hex and the id is
// decimal. The field widths match the column titles in kHeaders, so change them together.
void item_head(const uint8_t* item, DbgPrintf_t pf) {
  pf("%02x  ", item[0]);
  pf("%02x  ", item[1]);
  pf(" %02x  ", item[2]);
  pf("%5d  ", host16(item + 3));
}
void row_start(const uint8_t* item, DbgPrintf_t pf, const char* label) {
  // 26 label columns and a blank put the bar in the column of the "+" in the dash lines. The label
  // TrnsLAxisLocInrXContinuity fills the 26 exactly; a longer one would be cut.
  pf("%-26.26s | ", label);
  item_head(item, pf);
}
void elem_start(const uint8_t* elem, DbgPrintf_t pf, const char* label, int index) {
  // 21 label columns, four for "[%2d]" and two blanks make 27, so the bar lines up with the plain
  // rows. Indices up to 99 keep the width.
  pf("%-21.21s", label);
  pf("[%2d]  | ", index);
  item_head(elem, pf);
}
// A blank follows each byte, the last one included, so two bytes print as {01 02 }.
void bytes(const uint8_t* p, int n, DbgPrintf_t pf) {
  pf("{");
  for (int i = 0; i < n; ++i) pf("%02x ", p[i]);
  pf("}");
}

}  // namespace

// The printers with external linkage take a pointer to the item's head, not to its parameter, and
// read as many bytes as kItemBytes lists for their kind. The caller must make sure that many bytes
// are readable.
void dmep_type_p1_disp(const uint8_t* item, DbgPrintf_t pf, const char* label) {
  if (!item) return;
  row_start(item, pf, label);
  pf("      %02x", item[kHeadBytes]);
  pf("\n");
}
// The parameter is one 16-bit value in host order, unlike the p3 form, which shows its bytes one
// by one in memory order.
void dmep_type_p2_disp(const uint8_t* item, DbgPrintf_t pf, const char* label) {
  if (!item) return;
  row_start(item, pf, label);
  pf("    %04x", host16(item + kHeadBytes));
  pf("\n");
}
void dmep_type_p3_disp(const uint8_t* item, DbgPrintf_t pf, const char* label) {
  if (!item) return;
  row_start(item, pf, label);
  bytes(item + kHeadBytes, 3, pf);
  pf("\n");
}
void dmep_type_p4_disp(const uint8_t* item, DbgPrintf_t pf, const char* label) {
  if (!item) return;
  row_start(item, pf, label);
  pf("%08x", host32(item + kHeadBytes));  // the first four of the eight parameter bytes
  pf("\n");
}
void dme_vk_cmd_disp(const uint8_t* item, DbgPrintf_t pf, const char* label) {
  if (!item) return;
  row_start(item, pf, label);
  const uint8_t b0 = item[kHeadBytes], b1 = item[kHeadBytes + 1];
  pf("%-8.8s  ", (b0 & 1u) ? "ON" : "OFF");
  pf("%-10.10s  ", (b0 & 2u) ? "ON" : "OFF");
  // The pair id is packed as in the switcher's AUX entries: six low bits above the two flags,
  // eight more in the next byte. Bytes 0x07 and 0x02 print ON, ON and 1 + 128 = 129.
  pf("      %5d", (b0 >> 2) | (unsigned(b1) << 6));
  pf("\n");
}
void dmep_type_reg_bmp_disp(const uint8_t* item, DbgPrintf_t pf, const char* label) {
  if (!item) return;
  row_start(item, pf, label);
  bytes(item + kHeadBytes, 13, pf);
  pf("\n");
}
// elem already points at the element; index is printed and not used to step through memory, so the
// caller has to advance the pointer.
void dmep_type_p2_disp_loop(const uint8_t* elem, DbgPrintf_t pf, const char* label, int index) {
  if (!elem) return;
  elem_start(elem, pf, label, index);
  pf("    %04x", host16(elem + kHeadBytes));
  pf("\n");
}
// One number byte comes first, then nine label bytes. They are shown as hex, so the label needs no
// terminator and unprintable bytes do no harm to the output.
void dmep_type_label_disp(const uint8_t* elem, DbgPrintf_t pf, const char* label, int index) {
  if (!elem) return;
  elem_start(elem, pf, label, index);
  pf("   %02x  ", elem[kHeadBytes]);
  bytes(elem + kHeadBytes + 1, 9, pf);
  pf("\n");
}
// Same shape as the label element but with eight bytes after the number, which makes 14 bytes per
// element instead of 15.
void dmep_type_diss_dur_disp(const uint8_t* elem, DbgPrintf_t pf, const char* label, int index) {
  if (!elem) return;
  elem_start(elem, pf, label, index);
  pf("   %02x  ", elem[kHeadBytes]);
  bytes(elem + kHeadBytes + 1, 8, pf);
  pf("\n");
}

namespace {

// Prints eight bytes in braces and then bytes 13, 14 and 15 under the exist, locked and doing
// columns, 16 bytes in total. There is no null check, as the pointer comes from group_disp(),
// which computes it from an image already checked.
void snst_status_disp(const uint8_t* item, DbgPrintf_t pf, const char* label) {
  row_start(item, pf, label);
  bytes(item + kHeadBytes, 8, pf);
  pf("  ");
  pf("   %02x  ", item[13]);
  pf("    %02x  ", item[14]);
  pf("   %02x", item[15]);
  pf("\n");
}

typedef void (*RowPrinter)(const uint8_t*, DbgPrintf_t, const char*);
typedef void (*ElemPrinter)(const uint8_t*, DbgPrintf_t, const char*, int);
// Indexed by the first seven Printer values, so the order must follow the enum. The array kinds
// lie beyond the end of this table, which is why group_disp() tests is_array() before indexing it.
const RowPrinter kRowPrinters[] = {dmep_type_p1_disp,      dmep_type_p2_disp, dmep_type_p3_disp, dmep_type_p4_disp,
                                   dme_vk_cmd_disp,        dmep_type_reg_bmp_disp, snst_status_disp};
ElemPrinter elem_printer(Printer p) {
  // Values other than P2LOOP and LABEL end up at the DISS printer, so the function may be called
  // just for array kinds.
  return p == P2LOOP ? dmep_type_p2_disp_loop : p == LABEL ? dmep_type_label_disp : dmep_type_diss_dur_disp;
}

void header(DbgPrintf_t pf, Header h, const char* name) {
  if (h == H_NONE) return;
  pf("%s", kHeaders[h].dash);
  // The title serves as the format here, unlike the dash lines. An empty name still fills its 27
  // columns with blanks and keeps the bar in place.
  pf(kHeaders[h].title, name);
  pf("%s", kHeaders[h].dash);
}

// One group of one channel image.
void group_disp(int group, const uint8_t* channel, DbgPrintf_t pf) {
  const Group& g = kGroups[group];
  // A single pointer walks through the whole group. Each step below has to advance it by the full
  // item size, or the later runs print the wrong bytes.
  const uint8_t* p = channel + group_offset(group);
  bool first = true;
  for (const Run& r : g.runs) {
    // Stops at the first unused run, before a header would be printed for it.
    if (r.count == 0) break;
    // The group name appears in the first header block and is left blank in later ones, which
    // marks them as parts of the same group.
    header(pf, r.header, first ? g.name : "");
    first = false;
    for (int i = 0; i < r.count; ++i) {
      if (is_array(r.printer)) {
        // The pointer moves on with each element, so after 100 elements it stands at the next item
        // and needs no further step. The label stays the same while the index counts up.
        for (int e = 0; e < kArrayElems; ++e, p += kItemBytes[r.printer]) elem_printer(r.printer)(p, pf, r.labels[i], e);
      } else {
        kRowPrinters[r.printer](p, pf, r.labels[i]);
        p += kItemBytes[r.printer];
      }
    }
  }
}

// A command handler receives just argc and argv, with no room for a group number. The template
// argument carries it instead, giving one function per group from a single body.
template <int G>
int32_t group_cmd(int argc, int32_t* argv) {
  return qdebuf_tally_disp(G, argc, argv, QdeBuf_Tally, DebuggerGetPrintf());
}

int32_t dbg_pnlstate_qdebuf_tally_help(int, int32_t*);

constexpr char kSel[] = "[0]:DMEP CM No. [1]:QDE No.";
// The number in group_cmd must be the position of the named group in kGroups. A mismatch would
// compile and show another group's data under this name. The null row must stay last, since no row
// count is passed along.
const DBG_FUNC pnlstate_qdebuf_tally_dbg_func[] = {
    {dbg_pnlstate_qdebuf_tally_help, "", "help"},
    {dbg_pnlstate_qdebuf_tally_help, "help", "help"},
    {group_cmd<0>, "AP", kSel},
    {group_cmd<1>, "AS", kSel},
    {group_cmd<2>, "IS", kSel},
    {group_cmd<3>, "JA", kSel},
    {group_cmd<4>, "JP", kSel},
    {group_cmd<5>, "JS", kSel},
    {group_cmd<6>, "MP", kSel},
    {group_cmd<7>, "MS", kSel},
    {group_cmd<8>, "PB", kSel},
    {group_cmd<9>, "SA", kSel},
    {group_cmd<10>, "SC", kSel},
    {group_cmd<11>, "SNST", kSel},
    {group_cmd<12>, "SS", kSel},
    {group_cmd<13>, "ST", kSel},
    {group_cmd<14>, "UA", kSel},
    {group_cmd<15>, "US", kSel},
    {group_cmd<16>, "XP", kSel},
    {nullptr, nullptr, nullptr},
};

int32_t dbg_pnlstate_qdebuf_tally_help(int, int32_t*) {
  DbgFuncDisplay(pnlstate_qdebuf_tally_dbg_func);
  return 0;
}

}  // namespace

int qdebuf_tally_disp(int group, int argc, const int32_t* argv, const uint8_t* images, DbgPrintf_t pf) {
  // The group is used as an index into kGroups, so it is checked here before any output; a bad
  // value returns 0 like a normal run.
  if (group < 0 || group >= kGroupCount || !images || !pf) return 0;
  // One channel / image when the argument names one, else all.
  const bool one_ch = argc >= 1 && argv && argv[0] >= 0 && argv[0] < 8;
  // argc is tested before argv[1] is read. A value outside the range selects the full set of
  // images, not image 0 as in the AUX dump.
  const bool one_img = argc >= 2 && argv && argv[1] >= 0 && argv[1] < kQdeSlots;
  // The ranges exclude their end. Argument 2 gives channels 2 to 3, so DME_CM3 alone is printed
  // for each selected image; arguments 9 and 1 give all eight channels of QDE2.
  const int ch0 = one_ch ? argv[0] : 0, ch1 = one_ch ? argv[0] + 1 : 8;
  const int im0 = one_img ? argv[1] : 0, im1 = one_img ? argv[1] + 1 : kQdeSlots;
  pf("************************\n");
  pf("***** QdeBuf_Tally *****\n");
  pf("************************\n");
  for (int im = im0; im < im1; ++im) {
    pf("QDE%d\n", im + 1);
    // The selected channel for every image, not only the first.
    for (int ch = ch0; ch < ch1; ++ch) {
      pf("DME_CM%d\n", ch + 1);
      // Images lie one after the other and hold their channels back to back. With 101,032-byte
      // images of eight channels, image 1 and channel 2 start at 101,032 + 2 * 12,629 = 126,290.
      // group_disp() then adds the offset of the group.
      group_disp(group, images + static_cast<size_t>(im) * kQdeBufSlotBytes + static_cast<size_t>(ch) * kQdeChannelBytes,
                 pf);
      pf("\n");
    }
    pf("\n");
  }
  return 0;
}

// Lives here because the table is local to this file; PnlstateDebugCommandInstall() calls it
// between the zvkbuf and pnlbuf registrations.
void PnlstateQdebufDebugCommandInstall() { DbgFuncRegister("pnlstate.qdebuf.tally", pnlstate_qdebuf_tally_dbg_func); }
