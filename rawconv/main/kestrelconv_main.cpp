// Kestrelconv: converts jobs in PJL raster form into the page language.
#include "rawconv/command_line.h"

int main(int argc, char* argv[])
{
    return Velbrook::RawConv::RunKestrelconv(argc, argv);
}
