// Framed pop-up windows with a drop shadow; one save slot for the whole program.
#pragma once

constexpr int POPUP_OPEN = 1;
constexpr int POPUP_CLOSE = 2;

void popup(int mode, int left, int top, int right, int bottom, int frame_colour, int back_colour);
inline void popup_open(int left, int top, int right, int bottom, int frame_colour, int back_colour) {
    popup(POPUP_OPEN, left, top, right, bottom, frame_colour, back_colour);
}
inline void popup_close(int left, int top, int right, int bottom) {
    popup(POPUP_CLOSE, left, top, right, bottom, 0, 0);
}
