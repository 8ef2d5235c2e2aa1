// The processor link's names for the common priority-inheritance mutexes.
#pragma once
#include "common/pi_mutex.h"

inline void duvPiMutexInit(pthread_mutex_t* m, bool recursive = false) { PiMutexInit(m, recursive); }
using DuvPiMutex = PiMutex;
using DuvPiRecursiveMutex = PiRecursiveMutex;
