// Maskwork: the edit-mask library. It parses dates with the same two-digit-
// year window as the runtime, which hands it over before every change.
#pragma once
#include <cstdint>

extern "C" {
// The four-digit-year state and the epoch (0 to 99) the library parses with.
void SendEpochToMaskwork(int32_t fourDigitState, int32_t epoch);
// The window last handed over (state 0 and epoch 30 before any).
void MaskworkGetEpoch(int32_t* fourDigitState, int32_t* epoch);
// Widens a two-digit year by the window: below the epoch 20xx, else 19xx;
// other years unchanged.
int32_t MaskworkWidenYear(int32_t year);
// Registers the masked-entry window classes "HEdit" and "HEdit_SS" (global
// classes) unless they exist; 1 when both exist afterwards, 0 without a
// window system. The runtime calls it before it registers the classes
// derived from them.
int32_t MaskworkRegisterClasses();
}
