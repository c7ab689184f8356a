#include "farm/job_words.h"

#include <algorithm>

namespace qb::farm {

namespace fs = std::filesystem;

const char kChunkFlag[] = "--chunk";
const char kChunkCountFlag[] = "--chunk-count";

namespace {

constexpr char kPlanFlag[] = "--plan";
constexpr char kSkipExistingFlag[] = "--skip-existing";

// The flag `word` spells, alone or as flag=value.
bool IsFlag(const std::string& word, const std::string& flag) {
  return word == flag || word.rfind(flag + "=", 0) == 0;
}

// sbatch with the farm's own options first, then the user's, then the
// script and its words.
Words Sbatch(const Words& own, const Words& sbatch, const Words& script) {
  Words argv{"sbatch", "--parsable"};
  for (const Words* w : {&own, &sbatch, &script}) argv.insert(argv.end(), w->begin(), w->end());
  return argv;
}

}  // namespace

std::string ShellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string JobScript(const JobScriptSpec& spec) {
  std::string render_words;
  for (const std::string& w : spec.render) {
    render_words += ' ';
    render_words += ShellQuote(w);
  }
  const std::string n = std::to_string(spec.tasks);
  std::string s = "#!/bin/sh\n";
  s += "# quenvale farm job: " + std::to_string(spec.frames) + " frames in " + n +
       " chunks; array task I renders chunk I,\n"
       "# skipping frames already complete with these settings. Written by quenvale farm\n"
       "# submit, resubmitted by quenvale farm resume; by hand:\n"
       "#   sbatch --array=1-" +
       n +
       " THIS_SCRIPT                 (or some chunks: --array=2,5)\n"
       "#   sbatch --dependency=afterok:JOB THIS_SCRIPT verify\n"
       "set -eu\n";
  s += "cd " + ShellQuote(spec.cwd) + "\n";
  s += "threads=${SLURM_CPUS_PER_TASK:-${SLURM_CPUS_ON_NODE:-}}\n"
       "if [ -n \"$threads\" ]; then OMP_NUM_THREADS=$threads; export OMP_NUM_THREADS; fi\n";
  s += "if [ \"${1-}\" = verify ]; then\n  exec " + ShellQuote(spec.self) + " farm verify --" +
       render_words + "\nfi\n";
  s += "task=${SLURM_ARRAY_TASK_ID:?run as a Slurm array job: sbatch --array=1-" + n + "}\n";
  if (!spec.simd_cycle.empty()) {
    s += "set --";
    for (const auto& t : spec.simd_cycle) {
      s += ' ';
      s += ShellQuote(t);
    }
    s += "\nshift $(( (task - 1) % " + std::to_string(spec.simd_cycle.size()) +
         " ))\nQUENVALE_SIMD=$1\nexport QUENVALE_SIMD\n";
  }
  // A render that asks for --skip-existing=content keeps it.
  const bool skips = std::any_of(spec.render.begin(), spec.render.end(),
                                 [](const std::string& w) { return IsFlag(w, kSkipExistingFlag); });
  s += "exec " + ShellQuote(spec.self) + render_words + " " + kChunkFlag + " \"$task/" + n + "\"" +
       (skips ? "" : std::string(" ") + kSkipExistingFlag) + " --json\n";
  return s;
}

std::string FarmOwnedRenderWord(const Words& render) {
  for (const std::string& w : render) {
    for (const char* own : {kChunkFlag, kChunkCountFlag, kPlanFlag}) {
      if (IsFlag(w, own)) return own;
    }
  }
  return "";
}

std::string FarmOwnedSbatchWord(const Words& sbatch) {
  for (const std::string& w : sbatch) {
    for (const char* own : {"--array", "-a", "--parsable", "--dependency", "-d", "--wrap"}) {
      if (IsFlag(w, own)) return own;
    }
  }
  return "";
}

Words PlanCommand(const std::string& self, const Words& render) {
  Words argv{self};
  argv.insert(argv.end(), render.begin(), render.end());
  argv.push_back(kPlanFlag);
  return argv;
}

Words SbatchArray(const fs::path& state, const fs::path& script, const std::string& array,
                  const Words& sbatch) {
  return Sbatch({"--array=" + array, "--job-name=quenvale", "--chdir=" + state.string(),
                 "--output=slurm-%A_%a.log"},
                sbatch, {script.string()});
}

Words SbatchVerify(const fs::path& state, const fs::path& script, const std::string& job,
                   const Words& sbatch) {
  return Sbatch(
      {"--dependency=afterok:" + job, "--kill-on-invalid-dep=yes", "--job-name=quenvale-verify",
       "--chdir=" + state.string(), "--output=verify-%j.log"},
      sbatch, {script.string(), "verify"});
}

Words SqueueStates(const std::string& user) {
  return {"squeue", "--noheader", "--array", "--user=" + user, "--format=%i|%T"};
}

Words SacctStates(const std::string& jobs) {
  return {"sacct",         "--noheader",     "--parsable2",
          "--allocations", "--jobs=" + jobs, "--format=JobID,State"};
}

}  // namespace qb::farm
