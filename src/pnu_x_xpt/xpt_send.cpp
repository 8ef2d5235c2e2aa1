/*
 * Holds one writable table of send functions that callers fetch by reference, so a replaced entry
 * counts from the next call on.
 */
#include "pnu_x_xpt/xpt_send.h"

#include "pnlmain/pnlmain.h"
#include "pnlmain/pnlmain_send.h"

namespace {
// The order must follow the fields of XptSendFns.
constexpr XptSendFns kReal = {pnlMain_sendMessPID_ME, pnlMain_sendMessPID_ME_U, pnlMain_sendMessPID_Dual,
                              pnlMain_send_pageSwMsg, Pnlmain_SendMsg_Operate, pnlMain_sendMessPID,
                              pnlMain_send_genMsg};
}  // namespace

XptSendFns& Xpt_Send() {
  static XptSendFns fns = kReal;
  return fns;
}
void Xpt_SendResetForTest() { Xpt_Send() = kReal; }
