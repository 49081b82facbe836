// main.cc: the program's entry. Everything else is QuillmarkMain's.
#include "app/lifecycle.h"
#include "platform/pm.h"

int main(int argc, char** argv) { DosExit((ULONG)QuillmarkMain(argc, argv)); }
