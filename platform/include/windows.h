// The device platform's main header.
#pragma once
#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "wingdi.h"
#include "winuser.h"
#ifndef RC_INVOKED
#include "wcrt.h"
#endif
