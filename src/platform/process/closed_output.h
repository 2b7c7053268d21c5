#pragma once
// A program that writes boards does not end because the program reading its
// output went away (`| head -1`): a write to a closed pipe then fails, the
// output is lost, and the run goes on to its end and its report.
namespace velmarin {

// Called first in each program, before any thread is made.
void KeepRunningWhenOutputCloses();

}  // namespace velmarin
