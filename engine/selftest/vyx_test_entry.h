#pragma once

// The developer entry routines are exported by the engine library under their plain
// names (C linkage), so that a developer can call them from a debugger or a small
// program that opens the library. Nothing in the shipped system calls them.

#define VYX_TEST_ENTRY __attribute__((visibility("default")))
