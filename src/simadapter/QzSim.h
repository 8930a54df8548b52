// Extra exports of the simulated adapter library, for tests that operate the
// adapter in-process instead of through its control socket. The program
// itself uses only QzIpSysCall.
#pragma once

#include <cstdint>

extern "C" {

struct QzSimState {
    int32_t product;
    int32_t present;
    int32_t offHook;
    int32_t bell;
    int32_t lineMode;        // -1 not set, 0 PSTN, 1 VoIP
    int32_t pstnRinging;
    int32_t pstnLineBusy;
    int32_t displayOn;
    char display[16];        // 14 positions, zero-terminated
    int32_t markPos;         // -1 none
    int32_t lastKeyReport;
    int32_t keyReports;
    int32_t lastInjectedKey; // 0 to 255
    int32_t injectedKeys;
    int32_t chipConfigured;
    int32_t transfers;
    int32_t failedTransfers;
};

// A fresh adapter from the QZSIM_* environment; the control socket, if one
// was served, is closed and served again (QZSIM_SOCKET) from the next
// QzIpSysCall on. Not to be called while other threads use the library.
void QzSim_Reset(void);
// One control command ("lift", "dial 12#", "status", ...), as the socket
// takes it. Returns 1 when done; the reply goes to `reply` (may be null).
int32_t QzSim_Command(const char* line, char* reply, int32_t size);
// The adapter's time source in ms (null: the steady clock), so that paced
// keys and cadences follow a test's virtual clock.
void QzSim_SetClock(uint64_t (*nowMs)(void* context), void* context);
// Time one transfer takes, in microseconds.
void QzSim_SetTransferUs(uint32_t us);
void QzSim_SetFailPercent(uint32_t percent);
// Runs what is due at the current time.
void QzSim_Tick(void);
int32_t QzSim_GetState(struct QzSimState* state);
// Register contents without side effects (0 out of range).
int32_t QzSim_SlicReg(int32_t reg);
int32_t QzSim_SlicIndirect(int32_t reg);
int32_t QzSim_BridgeReg(int32_t reg);
// The first event after `afterSeq` into `text`; returns its sequence
// number, 0 when there is none.
uint64_t QzSim_ReadEvent(uint64_t afterSeq, char* text, int32_t size);

}  // extern "C"
