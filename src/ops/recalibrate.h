// Head positioning: recalibrate (with a controller reset) and seek.
#pragma once

void recalibrate(int drive, int head, int rate_code, int pause);
void seek(int drive, int head, int cylinder, int rate_code);
