#include "cli/farm_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/parse_errors.h"
#include "farm/farm.h"
#include "media/errors.h"

namespace qb::cli {

namespace {

using Json = nlohmann::json;
using Words = std::vector<std::string>;

constexpr char kFarmHelp[] = R"(quenvale farm: render over a Slurm cluster through its own commands.

  quenvale farm submit --slurm [--frames-per-task N | --tasks N] [--force]
                       [--simd-cycle T1,T2,...] [--json] [sbatch options] -- render ...
  quenvale farm status JOB [--json]
  quenvale farm resume JOB [--json] [sbatch options] [-- render ...]
  quenvale farm verify [--manifest FILE] -- render ...

submit writes one job script into the output folder's .quenvale/ (readable, and
resubmittable with sbatch by hand), submits it as a job array of chunks of the frames
(10 frames a task unless --frames-per-task or --tasks say otherwise) and a verification
job that runs once every task succeeded (--dependency=afterok). Options it does not know
go to sbatch as they are (-p main, --time=2:00:00, -c 8). Outputs must be on storage all
nodes share; folders under /tmp, /var/tmp, /dev/shm and /run are refused without --force.
--simd-cycle forces instruction-set targets task by task (to prove a mixed farm).

status shows frames done, running, failed and left, from the outputs and squeue (and
sacct where accounting works). resume resubmits the chunks with missing or stale frames;
with new render arguments (-- render ...) every frame whose settings changed renders again.
verify checks that every frame exists, reads back and carries the job's settings digest,
writes a manifest (default: quenvale-manifest.json beside the frames) and exits 3 listing
what is missing. JOB is a job id submitted from this account, or the job's record file
(OUTPUT_FOLDER/.quenvale/farm-JOB.json).
Exit codes: 0 done, 2 usage, 3 a file or the scheduler failed (squeue not answering
included: nothing is then counted or resubmitted), or frames are missing.)";

[[noreturn]] void Usage(const std::string& why) {
  throw media::UsageError("farm: " + why);
}

// The farm's words as the user gave them: before the first --, and the
// render command after it (`dashes`: there was a --).
struct FarmWords {
  Words own, render;
  bool dashes = false;
};

FarmWords FarmWordsOf(int argc, char** argv) {
  FarmWords w;
  for (int i = 1; i < argc; ++i) {
    if (!w.dashes && std::string(argv[i]) == "--") {
      w.dashes = true;
      continue;
    }
    (w.dashes ? w.render : w.own).push_back(argv[i]);
  }
  return w;
}

// A count of frames or tasks: a whole number from 1 to a million.
std::int64_t TaskCount(const std::string& name, const std::string& text) {
  std::size_t used = 0;
  long long v = 0;
  try {
    v = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || v < 1 || v > 1'000'000) {
    Usage(name + " takes a whole number from 1, got \"" + text.substr(0, 40) + "\"");
  }
  return v;
}

Words SimdCycle(const std::string& list) {
  Words targets;
  std::stringstream in(list);
  for (std::string t; std::getline(in, t, ',');) {
    static const std::set<std::string> known{"scalar", "sse2", "sse4", "avx2", "avx512", "auto"};
    if (known.count(t) == 0) Usage("--simd-cycle: \"" + t.substr(0, 20) + "\" is no target");
    targets.push_back(t);
  }
  return targets;
}

void Print(const Json& j) {
  std::printf("%s\n", j.dump(2).c_str());
}

// Notes of the work, one line each on stderr.
void Say(const std::vector<std::string>& notes) {
  for (const std::string& n : notes) std::fprintf(stderr, "quenvale: %s\n", n.c_str());
}

// The options of each farm command as given.
struct FarmOptions {
  std::optional<std::string> frames_per_task, tasks, simd_cycle;
  bool slurm = false, force = false, json = false;
  std::string job, manifest;
};

int Submit(const FarmOptions& o, const Words& sbatch, const FarmWords& w) {
  farm::SubmitRequest request;
  if (o.frames_per_task)
    request.frames_per_task = TaskCount("--frames-per-task", *o.frames_per_task);
  if (o.tasks) request.tasks = TaskCount("--tasks", *o.tasks);
  if (o.simd_cycle) request.simd_cycle = SimdCycle(*o.simd_cycle);
  if (!o.slurm) {
    Usage(
        "submit needs a scheduler: --slurm (other farm managers run quenvale render --chunk "
        "env; see the README)");
  }
  if (!w.dashes || w.render.empty())
    Usage("submit needs the render: ... -- render -o out.#.exr ...");
  if (request.frames_per_task != 0 && request.tasks != 0) {
    Usage("--frames-per-task or --tasks, not both");
  }
  request.render = w.render;
  request.sbatch = sbatch;
  request.force = o.force;
  const farm::Submitted s = farm::Submit(request);
  Say(s.notes);
  if (o.json) {
    Print({{"job", s.job},
           {"verify_job", s.verify_job},
           {"tasks", s.tasks},
           {"frames", s.frames},
           {"script", s.script},
           {"record", s.record}});
  } else {
    std::printf(
        "submitted job %s: %zu frames in %lld tasks; verification job %s runs when all succeed\n"
        "job script: %s\nprogress: quenvale farm status %s\n",
        s.job.c_str(), s.frames, static_cast<long long>(s.tasks), s.verify_job.c_str(),
        s.script.c_str(), s.job.c_str());
  }
  return kExitOk;
}

int Status(const FarmOptions& o) {
  if (o.job.empty()) Usage("status needs a job: quenvale farm status JOB");
  const farm::StatusReport t = farm::Status(o.job);
  if (o.json) {
    Json chunks = Json::array();
    for (const farm::ChunkRow& c : t.chunks) {
      chunks.push_back(
          {{"chunk", c.chunk}, {"state", c.state}, {"frames", c.frames}, {"done", c.done}});
    }
    Print({{"job", o.job},
           {"frames", t.frames},
           {"done", t.done},
           {"running", t.running},
           {"failed", t.failed},
           {"left", t.left},
           {"failed_chunks", t.failed_chunks},
           {"chunks", chunks},
           {"verify_job", t.verify_job},
           {"verify_state", t.verify_state}});
    return kExitOk;
  }
  std::printf("job %s: %zu frames in %lld chunks: %zu done, %zu running, %zu failed, %zu left\n",
              o.job.c_str(), t.frames, static_cast<long long>(t.tasks), t.done, t.running, t.failed,
              t.left);
  if (!t.failed_chunks.empty()) {
    std::printf(
        "chunks with missing or stale frames and no task queued: %s (quenvale farm resume "
        "%s)\n",
        farm::RangeList(t.failed_chunks).c_str(), o.job.c_str());
  }
  std::printf("verification job %s: %s\n", t.verify_job.c_str(), t.verify_state.c_str());
  return kExitOk;
}

int Resume(const FarmOptions& o, const Words& sbatch, const FarmWords& w) {
  if (o.job.empty()) Usage("resume needs a job: quenvale farm resume JOB");
  farm::ResumeRequest request{.job = o.job, .sbatch = sbatch, .render = std::nullopt};
  if (w.dashes && !w.render.empty()) request.render = w.render;
  const farm::Resumed r = farm::Resume(request);
  Say(r.notes);
  if (!r.resubmitted) {
    if (o.json) {
      Print({{"job", nullptr}, {"chunks", Json::array()}, {"done", r.done}});
    } else {
      std::printf("job %s: nothing to resume: %zu frames done, %zu in queued tasks\n",
                  o.job.c_str(), r.done, r.queued);
    }
    return kExitOk;
  }
  if (o.json) {
    Print({{"job", r.job}, {"verify_job", r.verify_job}, {"chunks", r.chunks}, {"done", r.done}});
  } else {
    std::printf("resubmitted chunks %s of job %s as job %s; verification job %s\n",
                farm::RangeList(r.chunks).c_str(), o.job.c_str(), r.job.c_str(),
                r.verify_job.c_str());
  }
  return kExitOk;
}

int Verify(const FarmOptions& o, const FarmWords& w) {
  if (!w.dashes || w.render.empty())
    Usage("verify needs the render: ... -- render -o out.#.exr ...");
  const farm::Verified v = farm::Verify(w.render, o.manifest);
  std::printf("verified %zu frames: manifest %s\n", v.frames, v.manifest.c_str());
  return kExitOk;
}

int Farm(int argc, char** argv) {
  const FarmWords w = FarmWordsOf(argc, argv);
  CLI::App app{"quenvale farm: render over a Slurm cluster through its own commands.",
               "quenvale farm"};
  // One command at most; a word after it that names another is its own.
  app.require_subcommand(0, 1);
  FarmOptions o;
  auto* submit = app.add_subcommand("submit", "Submit the render as a Slurm job array");
  submit->add_flag("--slurm", o.slurm, "Submit to Slurm (sbatch)");
  submit->add_option("--frames-per-task", o.frames_per_task, "About N frames a task (default 10)")
      ->type_name("N");
  submit->add_option("--tasks", o.tasks, "N tasks, the frames shared among them")->type_name("N");
  submit->add_flag("--force", o.force, "Outputs on node-local storage all the same");
  submit
      ->add_option("--simd-cycle", o.simd_cycle,
                   "Instruction-set targets forced task by task: scalar,avx2,...")
      ->type_name("T1,T2,...");
  submit->add_flag("--json", o.json, "As JSON");
  // Options it does not know, and their values, go to sbatch in their order.
  submit->allow_extras();
  submit->footer(
      "Options it does not know go to sbatch as they are (-p main, --time=2:00:00, -c 8); the "
      "render follows --:\n  quenvale farm submit --slurm -p main -- render -o out.#.exr "
      "--frames 1-100 ...");
  auto* status = app.add_subcommand("status", "Frames done, running, failed and left");
  status->add_option("job", o.job, "A job id submitted from this account, or its record file");
  status->add_flag("--json", o.json, "As JSON");
  auto* resume = app.add_subcommand("resume", "Resubmit the chunks with missing or stale frames");
  resume->add_option("job", o.job, "A job id submitted from this account, or its record file");
  resume->add_flag("--json", o.json, "As JSON");
  resume->allow_extras();
  resume->footer(
      "Options it does not know go to sbatch as they are (default: the job's own); new render "
      "words after -- render every frame whose settings changed again.");
  auto* verify = app.add_subcommand("verify", "Check every frame and write a manifest");
  verify->add_option("--manifest", o.manifest,
                     "Manifest to write (default: quenvale-manifest.json beside the frames)");
  verify->footer("The render follows --: quenvale farm verify -- render -o out.#.exr ...");
  auto* help = app.add_subcommand("help", "This help")->group("");
  help->allow_extras();
  // An option given twice counts as last given.
  for (CLI::App* sub : {submit, status, resume, verify}) {
    for (CLI::Option* opt : sub->get_options()) {
      if (!opt->get_positional()) opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
  }

  Words reversed(w.own.rbegin(), w.own.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    CLI::App* sub = app.get_subcommands().empty() ? nullptr : app.get_subcommands().front();
    if (sub != nullptr) {
      std::fputs(sub->help().c_str(), stdout);
    } else {
      std::printf("%s\n", kFarmHelp);
    }
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    return EndWithFailure(kExitUsage,
                          "farm: " + ParseErrorText(app, e, w.own) + " (see quenvale farm --help)");
  }
  if (*help) {
    std::printf("%s\n", kFarmHelp);
    return kExitOk;
  }
  if (*submit) return Submit(o, submit->remaining(), w);
  if (*status) {
    if (w.dashes) Usage("status: unexpected \"--\"");
    return Status(o);
  }
  if (*resume) return Resume(o, resume->remaining(), w);
  if (*verify) return Verify(o, w);
  Usage("what to do: submit, status, resume or verify (quenvale farm --help)");
}

}  // namespace

int RunFarmCommand(int argc, char** argv) {
  // Anything not of ours (a library's failure) is a file or the scheduler.
  return RunReportingFailures([&] { return Farm(argc, argv); }, kExitInputOutput);
}

}  // namespace qb::cli
