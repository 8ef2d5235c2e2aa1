/*
 * Declares the installer call that main makes before the system runs.
 */
#pragma once
void Kesmund_InstallSubsystems();
