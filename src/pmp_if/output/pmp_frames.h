// Device output frames: stored output records turned into module-link
// frames, and the panel-wide brightness and user colour frames.
#pragma once
#include <cstddef>
#include <cstdint>

// Largest frame built here (a character display with two full lines).
constexpr int PMP_FRAME_BUF = 512;

// Where finished frames go: the link's send path by default.  Returns
// false when a bound line did not take the whole frame.
typedef bool (*PmpFrameSink)(uint8_t* frame, int size);
void PmpFrame_SetSink(PmpFrameSink sink);  // null: back to the link
// Sends a finished frame through the sink; while the calling thread has
// a hold-back box open, copies it into the box instead (true).
bool PmpFrame_Send(uint8_t* frame, int size);

// Frames held back while their sender holds a lock, sent in order after
// it: "PMP Output" builds its frames under the output store lock and
// writes them to the link once it has let the lock go.  A frame that no
// longer fits sends the box's frames and itself at once (under the
// lock; with a log line), so that no frame is lost or reordered.
constexpr int PMP_HOLD_FRAMES = 512;
constexpr int PMP_HOLD_BYTES = 96 * 1024;
struct PmpFrameBox {
  uint8_t bytes[PMP_HOLD_BYTES];
  uint16_t size[PMP_HOLD_FRAMES];
  int frames;
  int used;
};
// Opens `box` (emptied) for the calling thread's frames.
void PmpFrame_HoldBegin(PmpFrameBox* box);
// Closes the calling thread's box and sends its frames.
void PmpFrame_HoldEnd();

// Encodes the 0x8001 frame of a stored record (kind = record[2]) for a
// unit with hardware code `hw_code`, with `brightness` for LED records.
// Returns the frame size, 0 when the record sends nothing (a character
// display in another mode, a kind outside the table).  Never reads past
// `record_size` bytes of the record.
int PmpFrame_EncodeDevice(uint8_t* frame, const uint8_t* record, int record_size, int hw_code, int brightness);

// Encodes and sends one record: the send result (1 sent, 0 failed), 0
// for a missing record or a character display in another mode, 1
// without sending for a kind outside the table.
int pmpSndDeviceMsg(int kind, const uint8_t* record);
// OLED brightness of every unit: 1, or 0 when a send failed.
int pmpSndOledBrightMsg();
// LCD brightness of every unit with LCD buttons: 1, or 0.
int pmpSndLcdBrightMsg();
// User colour frame (0x8004) of colour `number` 0 to 7.
int pmpOutputUserColor(int code, int number);
// The 5-byte panel-wide record {line, unit, kind, number, value} as a
// device frame (buzzer, touch beep).
int pmpSndExtDeviceMsg(const uint8_t* rec5);

int pmpGetDevBrightness(int kind);
// Brightness of one record: pmpGetDevBrightness, raised to 4 for a red
// LED button on high when the setup keeps red LEDs bright.
int pmpGetRecordBrightness(const uint8_t* record);
int pmpGetDevCount(int line, int unit, int kind);
// Character-display record of an LCD button: 1, or 0 when the source is
// no LCD button (the target then holds only the address).
int pmpConvPhsMsg(const uint8_t* lcd_record, uint8_t* target, int hw_code);
