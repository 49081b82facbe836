#include "report/tasktitle.h"

void SetTaskTitle(int, const char*, int) {}
