// Small shared utilities: series, sleep, directories and stamp files.
#pragma once
#include <sys/types.h>

int System_GetModel();
void System_SetSeries();
int System_GetSeries();
bool System_IsSameSeries(int n);
const char* System_GetSeriesName();
const char* System_GetSeriesNameOf(int n);

int System_Delay(unsigned long microseconds);

// These take the path as given: callers pass paths built by Sys_Path.
int Make_Directory(const char* path, mode_t mode);
int Make_Recursive_Directory(const char* path, mode_t mode);
void Update_Timestamp(const char* path);
