// Kestrelconv: converts jobs in PJL raster form into the page language.
#include "rawconv/command_line.h"
#include "tintora_version.h"

// The program's version, for `strings` and package tools; its own texts
// stay as they are.
[[gnu::used]] static const char kVersionIdent[] = "@(#)Kestrelconv " TINTORA_VERSION;

int main(int argc, char* argv[])
{
    return Velbrook::RawConv::RunKestrelconv(argc, argv);
}
