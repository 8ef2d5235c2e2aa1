// Store and recall of the working register, their one-level undo (the
// stored register's old contents in 254, the working register's in 253)
// and the recall's hand-over, dissolve and run preparation.
#pragma once
#include <cstdint>

struct KfStoreUndo {
  int16_t reg;    // register stored (1-250)
  uint8_t flags;  // bit 2 available, bit 1 wrote keyframes, bit 0 toggled by every undo
  uint8_t ch;
  int16_t index;
};
struct KfRecallUndo {
  float pos;
  int16_t curReg;
  uint8_t table;
  uint8_t flags;  // bit 2 available, bit 1 a used register was loaded, bit 0 toggled by every undo
  uint8_t ch;
  int16_t index;
};
extern KfStoreUndo StoreUndo[16];
extern KfRecallUndo RecallUndo[16];

// Register commands 1, 2 and 15, 13 and 14 (background).
bool kfcRegStore(int channel);
bool kfcRegRecall(int channel);
bool kfcRegStore_undo(int channel);
bool kfcRegRecall_undo(int channel);
// Hand-overs of a direct (0x21/0xC1) and a buffered (0x31/0xD0) recall:
// `table` is the control table, the entries {region, register} follow
// (`regionSize` bytes of region each).
void kfcRegRecallHandOver(int port, uint8_t code, const uint8_t* entries, int bytes, int regionSize, uint8_t table,
                          bool buffered);
void kfcRegPreRecall(int channel, int table, int reg);
void kfcRegPreRecallBuffer(int channel, int table, int reg);
void kfcRegRecallDissolve(int channel, int fromChannel, int fromReg);
void kfcRunIndependentRunAreaSet(int channel, int table);
void kfcRegWorkSet(int channel);
// The foreground's part of a finished command: a standby the background asked for.
void kfcRegStandbyPending(int channel);
// The position a recall runs to: the last keyframe, or the first pause
// point when the last keyframe is not before it.
int32_t kfcRegRecallEnd(int channel, int reg);
void KfRecall_ResetForTest();
