// The server's error sink of the converter: it ignores the message.
//
// A program that runs the converter and wants its messages defines RTCM3Error itself (the
// driver and the tests print or record them). This definition sits in an object of its own
// inside the static library, so the linker only takes it when no other definition of the
// symbol exists when the converter's reference is resolved; it is also weak, so that even
// when the object is linked in (whole-archive or object linking) a program's own strong
// definition wins instead of clashing. Both g++ and clang honour the attribute on ELF.
#include "rtcm3/glavmorticen.h"

__attribute__((weak)) void RTCM3Error(const char* /*message*/) {}
