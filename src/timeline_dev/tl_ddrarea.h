// The parts of a port's device block that the file and folder requests
// and the disk recorders' file extension keep (see tl_devfile.h and
// tl_ddr.h).  Plain data, laid into DcuDevArea_t.
#pragma once
#include <cstdint>

struct TlIdListEnt_t;

// Pending menu requests, their results and the folder list counters.
struct TlFileReqArea_t {
  uint8_t idListReq;          // bit 0: a menu list request is being served
  uint8_t nameMenuReq;        // bit 0: a menu file name request is pending
  uint8_t idListStartResult;  // 0 started, 1 busy, 2 not ready, 255 no such type
  uint64_t openDtb;           // the event that asked for the open (0 none)
  TlIdListEnt_t* folderList;
  uint16_t folderCount, folderSent, folderMax;
  uint8_t folderListResult, folderChangeResult;
  char folderChangeName[24];
  char curFolderName[24];
};

// One file the recorder has open.
constexpr int kDdrOpenMax = 32;
struct TlDdrOpenEnt_t {
  uint8_t handle;
  uint8_t state;  // 6 open
  char name[24];
  int16_t key;        // register; -1 opened from the menu or found at start-up
  uint64_t event;     // the device event that needed the file; 0 none
};

struct TlDdrArea_t {
  uint8_t portMode;
  uint8_t portInfo[4];
  uint8_t handleCount;
  uint8_t handleQueue[kDdrOpenMax];
  uint8_t curHandle, askHandle;
  TlDdrOpenEnt_t openList[kDdrOpenMax];
  uint8_t openCount;
  uint8_t openIndex;
  uint8_t openLoops;  // status requests of the running open
  uint8_t openCode, openState, openHandle;
  uint8_t nameCount;
  uint64_t nameFlags;
};
