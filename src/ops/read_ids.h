// Read IDs with their timing on timer channel 2.
#pragma once

void read_ids(int drive, int mfm, int head, int rate);
