// The DOS version, asked once at start-up and kept for the rules that depend on it.
#pragma once

int dos_version();  // major * 100 + minor, asked of DOS (INT 21h AH=30h) on first use
