// Byte areas, pointers over them and the re-assembly ring built from the
// two: the menu streams' receive re-assembly and the debug injection use
// them.
#pragma once
#include <cstdint>

// ---- byte area ----------------------------------------------------------------
// A byte area and its length; `owned` when Menu_UnsignedBuffer_new made it.
struct Menu_UnsignedBuffer {
  uint8_t* data;
  int length;
  bool owned;
};
// A new zeroed area of `size` bytes (4-byte aligned); null for a size
// below 1.
Menu_UnsignedBuffer* Menu_UnsignedBuffer_new(int size);
// Frees a buffer from Menu_UnsignedBuffer_new (and its area when owned).
void Menu_UnsignedBuffer_delete(Menu_UnsignedBuffer* b);
// Wraps an existing area (a negative length or no data gives length 0).
void Menu_UnsignedBuffer_init(Menu_UnsignedBuffer* b, uint8_t* data, int length);
int Menu_UnsignedBuffer_getLength(const Menu_UnsignedBuffer* b);

// ---- pointer over an area -------------------------------------------------------
struct Menu_UnsignedPointer {
  uint8_t* current;
  uint8_t* start;
  uint8_t* end;
};
// A new pointer at the buffer's start (free it with delete).
Menu_UnsignedPointer* Menu_UnsignedBuffer_createTopPtr(const Menu_UnsignedBuffer* b);
// Sets the caller's pointer to the buffer's start.
void Menu_UnsignedBuffer_getTopPtr(const Menu_UnsignedBuffer* b, Menu_UnsignedPointer* p);

// Each moves by min(n, bytes left) and returns that count; a negative n
// moves nothing.
int Menu_UnsignedPointer_progress(Menu_UnsignedPointer* p, int n);
int Menu_UnsignedPointer_writeAndProgress(Menu_UnsignedPointer* p, const void* source, int n);
int Menu_UnsignedPointer_readAndProgress(Menu_UnsignedPointer* p, void* destination, int n);
void Menu_UnsignedPointer_rewind(Menu_UnsignedPointer* p);
void Menu_UnsignedPointer_rewindToBack(Menu_UnsignedPointer* p);
bool Menu_UnsignedPointer_isEndOfBuffer(const Menu_UnsignedPointer* p);
int Menu_UnsignedPointer_getRest(const Menu_UnsignedPointer* p);
uint8_t* Menu_UnsignedPointer_getPtr(const Menu_UnsignedPointer* p);
// b's position minus a's position.
long Menu_UnsignedPointer_getDifference(const Menu_UnsignedPointer* a, const Menu_UnsignedPointer* b);

// ---- re-assembly ring --------------------------------------------------------------
struct Menu_Ringbuf {
  Menu_UnsignedBuffer* buffer;
  Menu_UnsignedPointer wr;
  Menu_UnsignedPointer rd;
  int state;  // 0 empty, 1 holding, 2 full
};
Menu_Ringbuf* Menu_Ringbuf_Create(int size);
void Menu_Ringbuf_Destroy(Menu_Ringbuf* r);
int Menu_Ringbuf_GetLength(const Menu_Ringbuf* r);
int Menu_Ringbuf_GetRemain(const Menu_Ringbuf* r);
// Copies all n bytes in, wrapping; false (nothing copied) when fewer are free.
bool Menu_Ringbuf_Add(Menu_Ringbuf* r, const void* data, int n);
// Copies n bytes out into `dst`; null when fewer are held.
void* Menu_Ringbuf_Take(Menu_Ringbuf* r, void* dst, int n);
bool Menu_Ringbuf_IsEmpty(const Menu_Ringbuf* r);
