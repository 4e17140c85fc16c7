/*
 * Entry point: one spectrum run, with the exit status from run_program_main.
 */
#include "calc_spectrum/calc_spectrum.h"
#include "textio/file_error.h"

int main() { return dfb::run_program_main([](std::ostream& out) { dfb::calc_spectrum_run(out); }); }
