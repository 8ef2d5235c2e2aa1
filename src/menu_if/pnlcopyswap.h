// Copy and swap (general messages of sub-type 24): panel data copy
// between two panel units of one computer, run by the two panels'
// "Panel Main" threads over each other's menu queues with the file
// service saving and loading, and the crosspoint pad copy of the menu.
#pragma once
#include <cstdint>

int Pnlcmd_CopySwapCmd_Decode(int length, const uint8_t* data);

// {0x80, 0x00, from, to, bitmap} / {0x80, 0x01, from, to, result} to the
// own menu, and the finish posted to another panel's menu queue.
void encode_pnl_data_copy_start(const uint8_t* request);
void encode_pnl_data_copy_finish(const uint8_t* request, int result);
bool encode_pnl_data_copy_finish_other_pnlmain(const uint8_t* request, int result, int unit);

// Both units 1..4 (each one that is not is logged).
bool is_range_from_to_uid(int from, int to);
// Set code 0x00-0x05 -> 0-5, 0x40-0x45 -> 6-11, 0x81/0x82 -> 12/13, else 255.
int xptpad_conv_effect_address_no(int code);

void PnlCopySwap_InstallHooks();
// Tests: the post to another panel (default Pnlmain_SendMsg_CopySwap_OtherPnlmain).
void PnlCopySwap_SetPostForTest(bool (*post)(int length, const uint8_t* data, int unit));
