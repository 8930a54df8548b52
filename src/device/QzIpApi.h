// The binding to the driver library: loading, and one typed operation per
// function code of the call gate. Nothing else calls the entry point.
#pragma once

#include <cstdint>

#include "device/QzIpSysAbi.h"

// Loads the library and resolves its entry point: 1 on success; otherwise
// shows "Can't load qzipsys.dll. ..." and returns 0.
int LoadDriver();
// Frees the library if it is loaded.
void UnloadDriver();
// Tests: binds a call gate directly (nullptr unbinds) without a library.
void BindDriverEntryForTest(QzIpSysCallFn entry);
bool IsDriverBound();

// Code 0.
int32_t QueryProductId(int32_t* id);
// Code 1.
int32_t CloseDevice();
// Code 2, with the header bytes (offsets 0 to 9) given.
int32_t UsbTransfer(const uint8_t header[10], uint32_t length, uint8_t* buffer);
// Code 3: the byte read, 0 when nothing was stored.
uint8_t SlicReadReg(uint8_t reg);
// Code 3 with the driver's answer: 0 = the transfer failed and `value`
// (cleared first) tells nothing.
int32_t SlicReadRegChecked(uint8_t reg, uint8_t* value);
// Code 4.
int32_t SlicWriteReg(uint8_t reg, uint8_t value);
// Code 6.
int32_t SlicWriteIndirect(uint8_t reg, uint16_t value);
// Code 7.
int32_t GetPhoneEvent(int32_t* event);
// Code 14, twice: press (param 0) then release (param 1).
void InjectKey(uint8_t key);
// Code 16: 0 = a device can be opened at once.
int32_t RegisterWindow(QzWindowSink* window);
// Code 17.
int32_t UnregisterWindow();
// Code 18.
int32_t ForwardDeviceChange(uintptr_t wParam, intptr_t lParam);
// Code 20.
int32_t SelectAudioDevice(const char* name);
// Codes 22, 23, 24, 25.
int32_t SwitchOff();
int32_t SwitchOn();
int32_t PcpPrepare();
int32_t PcpSetLineMode(int32_t mode);
// Code 31, 32, 45.
int32_t OpenMixer(qz::MixerBlock* block);
int32_t CloseMixer();
int32_t ForwardMixerChange(uintptr_t wParam, intptr_t lParam);

// Register helpers of the USB bridge chip (code 2).
int32_t UsbReadReg(uint8_t reg, uint8_t* value);
int32_t UsbWriteReg(uint8_t reg, uint8_t value);
int32_t UsbWriteBurst(uint8_t reg, const uint8_t* data, uint8_t count);
int32_t UsbSetGpio(uint8_t mask, int on);
uint8_t UsbGetGpio(uint8_t mask);
