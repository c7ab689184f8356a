#!/usr/bin/env python3
"""The manual page and the bash completion of quenvale, from the program
itself: its help texts (every command's) and its parameter table (`quenvale
params --json`, straight from the module), so both follow the program.

usage: qb_manual.py man QUENVALE HELP2MAN OUT.1
       qb_manual.py completion QUENVALE OUT
"""
import json
import os
import re
import subprocess
import sys
import tempfile

COMMANDS_WITH_HELP = ["render", "farm", "params", "about", "look"]


def run(cmd):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, timeout=60,
                          env=dict(os.environ, COLUMNS="80")).stdout.decode()


def roff_text(text):
    """Preformatted roff: backslashes escaped, no line read as a request."""
    out = []
    for line in text.rstrip("\n").splitlines():
        line = line.replace("\\", "\\e")
        if line.startswith((".", "'")):
            line = "\\&" + line
        out.append(line)
    return "\n".join(out)


def manual(quenvale, help2man, out):
    sections = ["[NAME]",
                "quenvale \\- render images, sequences and movies through the Quenvale Blur "
                "effect", "", "[COMMANDS]"]
    for command in COMMANDS_WITH_HELP:
        sections += [f'.SS "quenvale {command}"', ".nf", roff_text(run([quenvale, command,
                                                                           "--help"])), ".fi"]
    sections += ["", "[FILES]", ".TP", ".I /usr/lib/frei0r-1/quenvale_blur.so",
                 "the frei0r filter (ffmpeg, melt, GStreamer, Kdenlive, Shotcut); "
                 "`quenvale look' prints a look as each of them takes it",
                 ".TP", ".I /usr/share/doc/quenvale-blur/README.md",
                 "the whole guide: parameters, formats, farm rendering, the frei0r hosts",
                 "", "[SEE ALSO]", ".BR ffmpeg (1),", ".BR melt (1),", ".BR sbatch (1)", ""]
    with tempfile.NamedTemporaryFile("w", suffix=".h2m", delete=False) as include:
        include.write("\n".join(sections))
    try:
        subprocess.run([help2man, "--no-info", "--no-discard-stderr", "--section", "1",
                        "--source", "Quenvale Blur", "--include", include.name, "--output",
                        out, quenvale], check=True, timeout=60,
                       env=dict(os.environ, COLUMNS="80"))
    finally:
        os.unlink(include.name)


def options_of(help_text):
    """Option names and, for options with a choice list ({a,b,c}), the choices."""
    names, choices = [], {}
    for line in help_text.splitlines():
        m = re.match(r"\s+((?:-{1,2}[\w-]+,?)+)(\s+\S+)?", line)
        if not m:
            continue
        spelled = m.group(1).split(",")
        names += [s for s in spelled if s]
        listed = re.search(r":\{([^}]*)\}", line)
        if listed:
            for s in spelled:
                if s:
                    choices[s] = listed.group(1).split(",")
    return names, choices


def subcommands_of(help_text):
    names, inside = [], False
    for line in help_text.splitlines():
        if line.strip() == "Subcommands:":
            inside = True
            continue
        if inside:
            m = re.match(r"  (\w[\w-]*)\s", line)
            if not m:
                break
            names.append(m.group(1))
    return names


def quoted(word):
    return "'" + word.replace("'", "'\\''") + "'"


def shell_words(words):
    """A bash array literal of words, each once, in order; every word single-quoted."""
    return "(" + " ".join(quoted(w) for w in dict.fromkeys(words)) + ")"


def completion(quenvale, out):
    top = run([quenvale, "--help"])
    commands = subcommands_of(top)
    global_options, choices = options_of(top)
    per_command = {}
    for c in commands:
        text = run([quenvale, c, "--help"])
        names, more = options_of(text)
        # farm's help is a synopsis: its options are the ones it spells.
        per_command[c] = names or re.findall(r"(?<![\w-])--[a-z][\w-]*", text)
        choices.update(more)
    farm = ["submit", "status", "resume", "verify"]
    params = json.loads(run([quenvale, "params", "--json"]))
    names = [p["key"] for p in params]
    values = {p["key"]: p["items"] for p in params if p.get("items")}
    values.update({p["key"]: ["on", "off"] for p in params if p["type"] == "Checkbox"})

    lines = ["# bash completion for quenvale; generated from the program's own help and",
             "# parameter table when it was built.", "",
             "_quenvale() {",
             "  local cur prev words cword",
             "  _init_completion -n =: || return",
             f"  local commands={shell_words(commands)}",
             f"  local farm_commands={shell_words(farm)}",
             f"  local global_options={shell_words(global_options)}",
             f"  local params={shell_words(names)}",
             "  local command='' w",
             "  for w in \"${words[@]:1:cword-1}\"; do",
             "    case \" ${commands[*]} \" in *\" $w \"*) command=$w; break ;; esac",
             "  done",
             "  case $prev in"]
    for option, listed in sorted(choices.items()):
        lines.append(f"    {option}) COMPREPLY=($(compgen -W {quoted(' '.join(listed))}"
                     " -- \"$cur\")); return ;;")
    lines += ["    -i|--input|-o|--output|--preset|--save-preset|--module|--manifest)",
              "      _filedir; return ;;",
              "    --set)",
              "      if [[ $cur == *=* ]]; then",
              "        local name=${cur%%=*} items=''",
              "        case $name in"]
    for name, items in sorted(values.items()):
        lines.append(f"          {quoted(name)}) items={quoted(' '.join(items))} ;;")
    lines += ["        esac",
              "        COMPREPLY=($(compgen -W \"$items\" -- \"${cur#*=}\"))",
              "        # Where = breaks words, the shell replaces only what follows it.",
              "        [[ $COMP_WORDBREAKS == *=* ]] || COMPREPLY=(\"${COMPREPLY[@]/#/$name=}\")",
              "      else",
              "        COMPREPLY=($(compgen -S = -W \"${params[*]}\" -- \"$cur\"))",
              "        compopt -o nospace",
              "      fi",
              "      return ;;",
              "  esac",
              "  local options=(\"${global_options[@]}\")",
              "  case $command in"]
    for c in commands:
        lines.append(f"    {c}) options={shell_words(per_command[c])} ;;")
    lines += ["  esac",
              "  if [[ $cur == -* ]]; then",
              "    COMPREPLY=($(compgen -W \"${options[*]}\" -- \"$cur\"))",
              "  elif [[ -z $command ]]; then",
              "    COMPREPLY=($(compgen -W \"${commands[*]}\" -- \"$cur\"))",
              "  elif [[ $command == farm && $prev == farm ]]; then",
              "    COMPREPLY=($(compgen -W \"${farm_commands[*]}\" -- \"$cur\"))",
              "  else",
              "    _filedir",
              "  fi",
              "}",
              "complete -F _quenvale quenvale", ""]
    with open(out, "w") as f:
        f.write("\n".join(lines))


def main():
    if sys.argv[1] == "man":
        manual(*sys.argv[2:5])
    else:
        completion(*sys.argv[2:4])


if __name__ == "__main__":
    main()
