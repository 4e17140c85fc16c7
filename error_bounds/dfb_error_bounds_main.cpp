/*
 * Entry point: hands the error-bounds run to run_program_main and returns its result as the exit
 * status.
 */
#include "error_bounds/error_bounds.h"
#include "textio/file_error.h"

int main() {
  return dfb::run_program_main([](std::ostream& out) { dfb::run_error_bounds(out); });
}
