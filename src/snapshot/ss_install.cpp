// The snapshot memories fill the slots they own.
#include "snapshot/ss_install.h"

#include "cmd_ctrl/zvkxcmd_ss_slots.h"
#include "snapshot/ss_zvkx.h"

void Snapshot_InstallHooks() {
  ZvkXSsSlots& s = ZvkXSsSlots_Get();
  s.zvkXCmd_dec_ss_undo = zvkXCmd_dec_ss_undo;
  s.zvkXCmd_dec_ss_empty = zvkXCmd_dec_ss_empty;
  s.zvkXCmd_dec_ss_lock = zvkXCmd_dec_ss_lock;
  s.zvkXCmd_dec_ss_label = zvkXCmd_dec_ss_label;
  s.zvkXCmd_dec_ss_curreg = zvkXCmd_dec_ss_curreg;
  s.zvkXCmd_dec_ss_empty_map = zvkXCmd_dec_ss_empty_map;
  s.zvkXCmd_dec_ss_lock_map = zvkXCmd_dec_ss_lock_map;
  s.zvkXCmd_dec_ss_dissolve = zvkXCmd_dec_ss_dissolve;
  s.zvkXCmd_dec_ss_gpi = zvkXCmd_dec_ss_gpi;
  s.zvkXCmd_dec_ss_autotrans = zvkXCmd_dec_ss_autotrans;
  s.zvkXCmd_dec_ss_xpt_hold = zvkXCmd_dec_ss_xpt_hold;
  s.zvkXCmd_dec_ss_diss_dur = zvkXCmd_dec_ss_diss_dur;
  s.zvkXCmd_enc_ss_undo = zvkXCmd_enc_ss_undo;
  s.zvkXCmd_enc_ss_empty = zvkXCmd_enc_ss_empty;
  s.zvkXCmd_enc_ss_lock = zvkXCmd_enc_ss_lock;
  s.zvkXCmd_enc_ss_label = zvkXCmd_enc_ss_label;
  s.zvkXCmd_enc_ss_cur_reg = zvkXCmd_enc_ss_cur_reg;
  s.zvkXCmd_enc_ss_empty_map = zvkXCmd_enc_ss_empty_map;
  s.zvkXCmd_enc_ss_lock_map = zvkXCmd_enc_ss_lock_map;
  s.zvkXCmd_enc_ss_dissolve = zvkXCmd_enc_ss_dissolve;
  s.zvkXCmd_enc_ss_gpi = zvkXCmd_enc_ss_gpi;
  s.zvkXCmd_enc_ss_autotrans = zvkXCmd_enc_ss_autotrans;
  s.zvkXCmd_enc_ss_xpt_hold = zvkXCmd_enc_ss_xpt_hold;
  s.zvkXCmd_enc_ss_diss_dur = zvkXCmd_enc_ss_diss_dur;
}
