// quenvale farm: render over a Slurm cluster through its own commands. Its
// words before -- are parsed here; the scheduler's options among them and
// the render command after -- are passed on as they are.
#pragma once

namespace qb::cli {

// `argv` starts at the word "farm". Returns the exit code.
int RunFarmCommand(int argc, char** argv);

}  // namespace qb::cli
