// Resource numbers of velmora.exe.
#pragma once

#define IDI_VELMORA 1
