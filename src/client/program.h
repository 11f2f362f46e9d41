#pragma once
// The program itself: everything from the driver check to the farewell. Ends only by throwing
// end_of_run (through end_program), whose status main turns into the exit status.

namespace client {

[[noreturn]] void run_program();

}  // namespace client
