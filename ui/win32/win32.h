// windows.h and the common controls for the Win32 toolkit, without the
// macros that would rename the toolkit's own operations (MessageBox,
// LoadBitmap, DrawText name members and functions of ours too).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>

#undef MessageBox
#undef LoadBitmap
#undef DrawText
#undef CreateDialog
#undef GetObject
