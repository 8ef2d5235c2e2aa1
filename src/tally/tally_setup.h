// The tally setup: the working image `fldata` that the Tally thread reads
// every field, its place in the setup master, the tables derived from it
// after a change, the validity of the two switchers, the serial tally
// lines, and the tally setup and router name file images.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/pi_mutex.h"
#include "setup/setup_layout.h"

namespace tally_setup {
// The image and the tally section payload (offsets within the payload).
constexpr size_t kFlSize = 41488;
constexpr size_t kPayGpiMaster = 47190;   // GPI master, tally master, own unit
constexpr size_t kPaySerKind = 47194;     // 6 x 4-byte kind
constexpr size_t kPaySerSrc1 = 47218;     // 6 x 128 sources 1..128
constexpr size_t kPaySerSize = 53206;     // 6 size bytes
constexpr size_t kPaySerSrc2 = 53212;     // 6 x 128 sources 129..256
constexpr size_t kPayParout34 = 55996;    // DCU 2 and 3 parallel outputs
constexpr size_t kParout34Size = 6480;
constexpr size_t kPaySerNet = 62476;      // network setting of lines 0, 1
constexpr size_t kFileData = 62608;       // bytes carried by the file
constexpr size_t kFileHead = 128;         // file header before the data
constexpr size_t kFileRestored = 62480;   // bytes restored from the file
// Offsets inside fldata.
constexpr size_t kGpiCode = 0;
constexpr size_t kEnableList = 22;        // 128 x 16-bit
constexpr size_t kCopy = 278;             // 1,024 x {src, dst}
constexpr size_t kWiring = 4374;          // 8,192 x 16-bit
constexpr size_t kWiringCount = 8192;
constexpr size_t kParout = 20758;         // 2 x 324 x 10
constexpr size_t kOddCount = 27754, kOddTable = 27762;
constexpr size_t kEvenCount = 33906, kEvenTable = 33914;
constexpr size_t kEnableRec = 40058;      // 128 x 8
constexpr size_t kOptFlag = 41082;
constexpr size_t kBoxes0 = 41084;         // boxes 0..3
constexpr size_t kOptValue = 41132;
constexpr size_t kDestBitmapA = 41134;
constexpr size_t kPreXpt = 41262;
constexpr size_t kBoxes4 = 41264;         // boxes 4..11
constexpr size_t kDestBitmapB = 41360;
constexpr int kOutputs = 324;
constexpr int kParoutRec = 10;
constexpr int kEnableRecords = 128;
constexpr int kBoxes = 12;
constexpr int kSerialLines = 6;
constexpr int kQwNumbers = 9999;
// The live-system network tally section (offsets within its payload).
constexpr size_t kQwFlag = 0, kQwCopy = 2, kQwWiring = 39998, kQwEnable = 359966;
constexpr size_t kQwUsed = 361246;
// Master offsets of the router description names.
constexpr size_t kNameHeader = setup_layout::kRouterOff;  // header of the name section
constexpr size_t kNameGroup0 = setup_layout::kRouterNamesOff;
constexpr size_t kNameSelected = setup_layout::kRouterSecondNamesOff;
constexpr size_t kAliasGroup = setup_layout::kRouterDescGroupOff, kAliasSelected = setup_layout::kRouterSecondGroupOff;
constexpr size_t kQwRouter = setup_layout::kQWRouterOff + setup_layout::kHeaderSize;
constexpr size_t kQwAliasGroup = kQwRouter + 1;
// The network's alias names of the chosen group (319,968 bytes).
constexpr size_t kQwAliasNames = kQwRouter + 2;
static_assert(kQwAliasNames + 319968 == kQwRouter + setup_layout::kQWRouterPayload);
constexpr size_t kNameBytes = setup_layout::kRouterNameTableBytes;
}  // namespace tally_setup

// The per-switcher view of the image: offsets of its fields in `fldata`
// and its two width types.
struct FldataSw {
  size_t level, src_count, dst_count, dst_offset, src_offset, dst_bitmap;
  uint8_t src_width_type, dst_width_type;
};

// One parallel-output tally record.
struct ParOutRec {
  uint8_t map;
  uint16_t address;
  uint8_t level, router, dcu;
  uint16_t output;
};

struct ExtBox {
  uint16_t box_address, first_output, first_bit;
};

// Accessors of one serial tally line (pointers into the master or into a
// generated table).
struct SerialTallyLine {
  uint8_t* kind;
  uint8_t* src1;   // sources 1..128, 16-bit each, least significant first
  uint8_t* size;
  uint8_t* src2;   // sources 129..256
};

extern uint8_t fldata[tally_setup::kFlSize];
extern uint8_t fldata_parout_inf_34[tally_setup::kParout34Size];
extern FldataSw fldataSW[2];
// Derived tables.
extern uint8_t tallygp_bit_assign;
extern uint16_t wkswerA_offsetd, wkswerA_offsets, wkswerB_offsetd, wkswerB_offsets;
extern uint8_t sw_level_bit[2];
extern uint16_t tallydata_copy[tally_setup::kQwNumbers][2];
extern ParOutRec wk_parout_inf[4][tally_setup::kOutputs];
extern ExtBox tallyExtBox[tally_setup::kBoxes];
extern uint8_t Swer_Validity[2];
extern uint16_t slow_set_counter, swcherA_set_counter, swcherA_dest_counter, swcherB_set_counter,
    swcherB_dest_counter;
// Serial tally lines.
extern SerialTallyLine SerialTallyConfigAccessor[tally_setup::kSerialLines];
extern uint8_t* p_SerialTallyConfig;
extern uint8_t* p_SerialTallyConfig2;
extern uint8_t SerialTallySouceMode[tally_setup::kSerialLines];
// Flags.
extern uint16_t tally_set_configure_mode;
extern uint8_t tallySetDataSram_flg, tallysetup_flg, tallysetup_timer, tallysetup_receive, tallysetupWrite_flag,
    setup_check;
extern uint8_t ROUTER_PREXPT_TIME_MAX, ROUTER_XPT_WAIT_TIME_MAX;
// The processor host slot index (0 = host slot 1, 1 = host slot 2, 255
// none) that carries switcher unit 1 (entry 0) and 2 (entry 1) while the
// host is active; read from other threads.
extern std::atomic<uint8_t> tallyZvkID[2];

// Recomputation bits of tally_set_configure_mode.
enum : uint16_t {
  TSC_GPI_BITS = 0x01,
  TSC_LAYOUT = 0x02,
  TSC_ENABLE = 0x04,
  TSC_COPY = 0x08,
  TSC_PAROUT = 0x10,
  TSC_EXTBOX = 0x20,
  TSC_DEST_BITMAP = 0x40,
};

// 16-bit fields of the image, least significant byte first.
void tally_put16(uint8_t* p, uint16_t v);
// A 16-bit value of the image or the payloads, least significant byte first.
inline uint16_t tally_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Offset of external box 0..11 in the image (boxes 0..3, then 4..11).
size_t tally_box_offset(int box);
uint16_t fldata_get16(size_t offset);
void fldata_set16(size_t offset, uint16_t value);

void fldata_ptr_set();
void fldata_set_src_width_type(int sw);
void fldata_set_dis_width_type(int sw);
// Width type 0..5, or -1.
int fldata_get_src_width_type(int sw);
int fldata_get_dis_width_type(int sw);

// Applies the pending recomputations (when the setup timer has run out).
void tallySetup_configure();
// What the crosspoint tallies read of the applied image from their own
// thread: a copy published by the Tally thread at the end of each
// configure, read without a lock.  The destination of name set 0..1
// (false when not set) and wiring entry 0..8,191 (0xFFFF none).
void tallySetup_PublishShared();
bool tallySetup_SharedDest(int set, int* offset, int* width_type);
int tallySetup_SharedWiring(int index);
// What the router bus reads of the applied image from its own thread,
// published with the copy above: switcher position 0..1's level bit,
// router offsets (0xFFFF not set) and widths.  False for another position.
struct TallyRouterWiring {
  uint8_t level_bit;
  uint16_t dst_offset, dst_width, src_offset, src_width;
  // Model columns 0..5 of the two widths (0xFF none).
  uint8_t src_width_type, dst_width_type;
};
bool tallySetup_SharedRouter(int sw, TallyRouterWiring* out);
// The payload of the live-system network tally section (null without a
// setup master).
uint8_t* tallySetup_QwPayload();
// The payload of the tally section (null without a setup master).
uint8_t* tallySetup_Payload();
// Writes the image and the DCU 2 and 3 records into the master, under
// the image and GPI setup locks, flushing outside them.  Call it without
// those locks held.
void tallySetup_SRAMfromfldata();
// The image's write into the master that a holder of the image lock (the
// Tally pass, a load, the start-up) asked for, made once it let go: the
// section's flushes never run under a lock the field threads take.
void tallySetup_WriteDue();
// Setup sections opened for a write for the holder's scope (see
// SetupSection_OpenWrite).  Taken before the image or GPI setup lock: a
// guarded write of one of them on this thread under the lock only
// copies, and the flushes run as the scope opens and closes.
class TallySetupWriteScope {
 public:
  enum { kTally = 1, kNames = 2, kQwRouter = 4 };
  // The section a change of the alias group writes (the network router
  // setup with the network, else the router names).
  static int AliasSections();
  explicit TallySetupWriteScope(int sections);
  ~TallySetupWriteScope();
  TallySetupWriteScope(const TallySetupWriteScope&) = delete;
  TallySetupWriteScope& operator=(const TallySetupWriteScope&) = delete;

 private:
  uint8_t* hdr_[3] = {};
  size_t payload_[3] = {};
};
// Start-up load from the master.
// Held by the Tally thread for its whole pass and by every load that
// rewrites the tally image (start-up, a tally setup file on the File IF
// thread), taken before the GPI setup lock: the pass sees the image and
// its pending-setup flags before or after a load, never half written.
// A file load decodes its data aside first and holds it for the copy in
// and the rebuild only.
// The menu's tally setup items take it on the Tally thread too, each for
// its own item before the pass: Panel Main hands them over
// (tallyStupCmd_Post) and never waits for it.
PiRecursiveMutex& tallySetup_ImageLock();
void tallySetup_fldatafromSRAM();
// Normalises loaded data and rebuilds the GPI and serial tally tables.
void adjustTallySetup();
void setup_data_init();
void SwerValidityCheck(int keep_unset);
void SwerValidityCheckSW(int index, uint8_t id, uint8_t other_id, int keep_unset);
void tallySetup_QWUpdateEnableType();
void tallySetup_QWUpdateExternalBox();
void tallySetup_QWUpdateEnableNumber();

// Serial tally lines.
void constructTallySetup_SerialTally();
void constructTallySetup_SerialTallySource();
void setTallySetup_SerialTallyData(int line, const uint8_t values[512]);
uint16_t getTallySetup_SerialTallyNetwork(int line);
// The network settings of lines 0 and 1 to every DCU.
void tallySetup_SendNetworkConfig();
// Source i (0..255) of a line as it stands.
uint16_t tallySetup_SerialTallySource(int line, int index);

// Tally setup file: the first 62,608 payload bytes out; an image of the
// file (a 128-byte header, then the data) in.  Set answers 1 when loaded,
// 0 when refused.
void tallySetup_TallySetupDataGen(uint8_t* dst);
int tallySetup_TallySetupDataSet(size_t size, const uint8_t* image);
// Router description names.
void tallySetup_DescriptNamefromSRAM();
void tallySetup_SRAMfromDescriptName();
// The menu's alias group, written whole under the section's guard:
// without the network group 0..7 (1..7 first take their names into the
// selected-group area), the description names then reloaded; with it
// group 1..8, whose network names go into the network router setup.
void tallySetup_SetAliasGroup(int group);
void tallySetup_DescriptNameDataGen(uint8_t* dst);
int tallySetup_DescriptNameDataSet(size_t size, const uint8_t* data);
void tallySetup_QWRouterGen();
void tallySetup_QWRouterSet();

// The factory payload of the tally section (its defaults).
void tallySetup_FactoryPayload(uint8_t* payload, size_t size);

// Test hook: called between the two halves of a guarded image write.
void tallySetup_SetWriteHookForTest(void (*hook)());
// Test hook: called by a tally setup file load once its data is decoded
// aside, before it takes the image lock.
void tallySetup_SetDecodedHookForTest(void (*hook)());
// Every table and flag back to its start state (tests only).
void tallySetup_ResetForTest();
