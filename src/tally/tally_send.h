// Command-queue senders of the tally subsystem: processor packets to the
// switchers and DCU packets to the DCUs.  Each returns 1 when queued, 0
// when refused or the queue is full or missing.
#pragma once
#include <cstdint>

// kind 2, target 1 or 2: a VUR2 packet (category 2); kind 8, target 1..4:
// a DCU packet (category 8).  The protocol byte is put before `data`.
int sendMess(int target, int kind, const uint8_t* data, int length);
// target 1 or 2, kind 2: an ROV3 packet (category 2).
int sendMess_rov3(int target, int kind, const uint8_t* data, int length);
// A read of one switcher's item to its own host slot 1 or 2 (an ROV3
// packet, category 2), never widened to both units: a read is answered
// into the image of the host that answers it.
int sendMess_rov3_host(int host, const uint8_t* data, int length);
// The output assignment of switcher output 1..48 (B3 fixed code above
// code 80, B4 bank and bus otherwise).
int tally_msgq_send_rov3_cmd_setup(int code, int output, const uint8_t data[3]);
