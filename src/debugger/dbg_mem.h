// The block-access engine under the "mem" command group.  Accessors
// take (32-bit address, buffer, byte count) and return 0 or an error
// code, which the engine passes on.
#pragma once
#include <cstdint>

#include "common/dbgfunc.h"

typedef int32_t (*MemAccess)(uint32_t adr, void* buf, uint32_t n);

// Process memory, checked: an address that is not mapped (or not
// writable, for the writers) gives -1 instead of a fault.
int32_t mem_rd_1(uint32_t adr, void* buf, uint32_t n);
int32_t mem_rd_2(uint32_t adr, void* buf, uint32_t n);
int32_t mem_rd_4(uint32_t adr, void* buf, uint32_t n);
int32_t mem_rd_16(uint32_t adr, void* buf, uint32_t n);
int32_t mem_wr_1(uint32_t adr, void* buf, uint32_t n);
int32_t mem_wr_2(uint32_t adr, void* buf, uint32_t n);
int32_t mem_wr_4(uint32_t adr, void* buf, uint32_t n);
int32_t mem_wr_16(uint32_t adr, void* buf, uint32_t n);

// 4-byte units when the 4-byte accessor is given and address and count
// are multiples of 4, else 2-byte units likewise, else bytes.
int32_t dev_io_blk_read_4(uint32_t adr, void* buf, uint32_t count, MemAccess rd1, MemAccess rd2, MemAccess rd4);
int32_t dev_io_blk_write_4(uint32_t adr, void* buf, uint32_t count, MemAccess wr1, MemAccess wr2, MemAccess wr4);
// 16-byte units when both are multiples of 16, else as above.
int32_t dev_io_blk_read_16(uint32_t adr, void* buf, uint32_t count, MemAccess rd16, MemAccess rd1, MemAccess rd2,
                           MemAccess rd4);
int32_t dev_io_blk_write_16(uint32_t adr, void* buf, uint32_t count, MemAccess wr16, MemAccess wr1, MemAccess wr2,
                            MemAccess wr4);
int32_t mem_rd(uint32_t adr, void* buf, uint32_t count);
int32_t mem_wr(uint32_t adr, void* buf, uint32_t count);

int32_t mem_dump(uint32_t adr, uint32_t size, DbgPrintf_t pf, int flags);
int32_t mem_dump_less_support_selectable(uint32_t adr, uint32_t size, DbgPrintf_t pf, int flags);
int32_t dev_dump_4(uint32_t adr, uint32_t size, DbgPrintf_t pf, int flags);
int32_t dev_dump_2(uint32_t adr, uint32_t size, DbgPrintf_t pf, int flags);
int32_t dev_dump_1(uint32_t adr, uint32_t size, DbgPrintf_t pf, int flags);
int32_t dev_dump_16(uint32_t adr, uint32_t size, DbgPrintf_t pf, int flags, MemAccess rd16);
int32_t dev_search(uint32_t adr, uint32_t size, uint32_t val, int ptn, MemAccess read, uint32_t* found);
int32_t dev_fill(uint32_t adr, uint32_t size, uint32_t val, int ptn, MemAccess write);
int32_t dev_compare(uint32_t adr, uint32_t size, uint32_t val, int ptn, MemAccess read);
int32_t dev_verify(uint32_t adr, uint32_t size, uint32_t val, int ptn, MemAccess write, MemAccess read);
int32_t dev_dump_data_write(const char* line, int length, MemAccess write);

void MemDebuggerCommandInstall();
