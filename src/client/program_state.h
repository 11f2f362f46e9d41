#pragma once
// Every piece of program-wide state, back to how the program starts: for tests, benchmarks and
// fuzz targets that run the program, or parts of it, many times in one process.

namespace client {

void reset_program_state();

}  // namespace client
