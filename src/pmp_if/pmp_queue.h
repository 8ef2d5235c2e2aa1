// Queue offsets and message categories the module link uses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/msgq.h"

constexpr int PMP_QUEUE_OUTPUT = MSGQ_PMP_OUTPUT;       // "PMP Output"
constexpr int PMP_QUEUE_PNLMAIN = MSGQ_PANEL_MAIN;      // "Panel Main": switch events
constexpr int PMP_QUEUE_PNLMAIN_V = MSGQ_PANEL_MAIN_V;  // "Panel Main V": analogue events

constexpr int32_t PMP_CAT_PHS_DEV = STDMSG_CAT_PHS_DEV;
constexpr int32_t PMP_CAT_VD = STDMSG_CAT_VD;
constexpr int32_t PMP_CAT_TIMER = STDMSG_CAT_TIMER;
constexpr int32_t PMP_SUB_PHS_EV = STDMSG_PHS_EV;
constexpr int32_t PMP_SUB_PHS_STS = STDMSG_PHS_STS;

// Posts a message body to this unit's queue at `offset` without blocking
// and without creating the queue.  0 when posted, 1 when the queue does
// not exist (nothing posted), -1 when the post failed.
int PmpQueue_PostByKey(int offset, const void* body, size_t size);
