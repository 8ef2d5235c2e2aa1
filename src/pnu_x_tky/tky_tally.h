// The ten-key's node tallies: once per field on "Panel Status" they set
// the ten-key objects' motion and global modes from the active node,
// light the mode keys and draw the display objects.
#pragma once
#include <cstdint>

struct _NODE_BODY;

void devTly_nu_ss(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_ss_recall(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_ss_store(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_ss_select(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_ss_storeundo(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_master_ss_recall(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_master_ss_store(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_master_ss_select(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_eff(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_eff_recall(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_eff_store(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_eff_select(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_eff_storeundo(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_master_eff_recall(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_master_eff_store(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_master_eff_select(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_sb_disp(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_sb_recall(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_sb_select(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_macro(_NODE_BODY* node, uint8_t* status, int arg);
void devTly_nu_macro_storeundo(_NODE_BODY* node, uint8_t* status, int arg);

// Binds every tally above (and the leaves that draw nothing) by id.
void NU_TenKey_bindTallies();
