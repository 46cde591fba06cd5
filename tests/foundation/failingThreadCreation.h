// Makes the platform's thread creation fail, for tests of the creation-failure path.
//
// failingThreadCreation.cpp defines pthread_create for the whole test binary: while failing, every
// creation answers EAGAIN; otherwise it hands the call on to the next definition (the C library's,
// or a sanitizer's that wraps it). The program itself has no such switch.
#pragma once

void failThreadCreation(bool fail);
