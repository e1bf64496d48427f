// Lorewell: the desktop program. Everything but the window and the plug-ins lives in the
// App library.

#include "host_main.h"

int main(int argc, char** argv) { return lw::host::runHost(argc, argv); }
