// Exit confirmation and the help screen.
#pragma once

int confirm_exit();  // 1 = Enter or Alt-X
void show_help();
