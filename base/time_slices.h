#pragma once

namespace ryn {

// Asks the scheduler to run the calling thread in the shortest time slices it grants. A thread
// with short slices takes a busy core as soon as it wakes, where one with the usual slices may
// first wait out the few milliseconds of the task already running there. Meant for threads that
// sleep between short pieces of work each of which someone waits for, such as the ones that carry
// remote input. Linux grants slices of a thread's choosing from 6.12 on; older kernels, or a
// sandbox that refuses the call, leave the usual slices.
void askForShortTimeSlices();

} // namespace ryn
