// version.h: the program's version, as `--version` of quillmark and of
// quillmark-watch print it. Any file may include it.
#pragma once

#define QUILLMARK_VERSION "0.31"
