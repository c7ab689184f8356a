// quenvale farm: a thin front end over a cluster scheduler's own commands.
// It splits a render into chunks (quenvale render --chunk), writes one job
// script beside the outputs, submits it as a job array with a dependent
// verification job, reports progress from the outputs and the queue, and
// resubmits the chunks whose frames are missing or stale.
#pragma once

#include <string>
#include <vector>

namespace qb::farm {

// `args` are the words after "farm". Returns the exit code.
int RunFarm(int argc, char** argv);

// A word for a POSIX shell script: single-quoted, with every ' as '\''.
std::string ShellQuote(const std::string& word);

// Outputs on node-local storage: /tmp, /var/tmp, /dev/shm, /run.
bool IsNodeLocal(const std::string& path);

}  // namespace qb::farm
