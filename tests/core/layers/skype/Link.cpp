// Reaches up into the main window's folder.
#include "app/KR615Dlg.h"
#include "core/CallState.h"
