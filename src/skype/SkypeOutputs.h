// What the notification handling does to the telephone and the speakers:
// the bell and the error sound.
#pragma once

// Switches the bell off through a gateway model made for the purpose; only
// while a device is open (g_deviceLock exists).
void StopBell();
// "error.wav" on the adapter's wave device, waiting for its end.
void PlayErrorSound();
