// What the window lab tests know of their display (WindowLabMain.cpp).
#pragma once

namespace windowlab {
// True when the tests run on their own virtual X server, false offscreen.
bool onVirtualDisplay();
}  // namespace windowlab
