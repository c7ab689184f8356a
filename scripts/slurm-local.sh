#!/usr/bin/env bash
# A throwaway one-node Slurm cluster for tests: munged with its own key and
# socket, slurmctld and slurmd, all as the calling user, with configuration,
# state and logs in DIR. Nothing outside DIR is touched.
#
#   scripts/slurm-local.sh start DIR   # then: export SLURM_CONF=DIR/slurm.conf
#   scripts/slurm-local.sh stop DIR    # stops exactly the daemons started in DIR
#
# start exits 0 once the node is idle, 3 (with the reason on stderr) when the
# daemons are missing or cannot start here, and leaves nothing running then.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi

stop_pid_file() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file" 2>/dev/null || true)
  case $pid in '' | *[!0-9]*) return 0 ;; esac
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 30); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

stop() {
  if [ -f "$dir/slurm.conf" ] && command -v scontrol >/dev/null; then
    SLURM_CONF="$dir/slurm.conf" timeout 10 scontrol shutdown >/dev/null 2>&1 || true
  fi
  stop_pid_file "$dir/slurmd.pid"
  stop_pid_file "$dir/slurmctld.pid"
  if [ -f "$dir/munge/munged.pid" ]; then
    kill -TERM "$(cat "$dir/munge/munged.pid")" 2>/dev/null || true
    stop_pid_file "$dir/munge/munged.pid"
  fi
}

unavailable() {
  echo "slurm-local: $*" >&2
  stop
  exit 3
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

case $cmd in
  stop)
    stop
    exit 0
    ;;
  start) ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac

for tool in munged mungekey slurmctld slurmd sinfo scontrol sbatch; do
  command -v "$tool" >/dev/null || unavailable "$tool is not installed (scripts/install-deps.sh installs slurm-wlm and munge)"
done

mkdir -p "$dir/state" "$dir/spool" "$dir/munge"
chmod 700 "$dir/munge"
dir=$(cd "$dir" && pwd)
user=$(id -un)
rm -f "$dir/munge/munge.key"
mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null 2>&1 || unavailable "mungekey cannot create a key"
munged --force --socket="$dir/munge/socket" --pid-file="$dir/munge/munged.pid" \
  --key-file="$dir/munge/munge.key" --log-file="$dir/munge/munged.log" \
  --seed-file="$dir/munge/munged.seed" >/dev/null 2>&1 || unavailable "munged does not start (see $dir/munge/munged.log)"

cat >"$dir/slurm.conf" <<CONF
ClusterName=quenvale-test
SlurmctldHost=localhost
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$dir/munge/socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
MpiDefault=none
ReturnToService=2
KillWait=2
SchedulerParameters=sched_interval=1
NodeName=localhost CPUs=$(nproc) RealMemory=2000 State=UNKNOWN
PartitionName=main Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF

export SLURM_CONF="$dir/slurm.conf"
slurmctld -f "$SLURM_CONF" >/dev/null 2>&1 || unavailable "slurmctld does not start (see $dir/slurmctld.log)"
slurmd -f "$SLURM_CONF" -N localhost >/dev/null 2>&1 || unavailable "slurmd does not start (see $dir/slurmd.log)"
for _ in $(seq 1 150); do
  state=$(sinfo --noheader --format=%T 2>/dev/null || true)
  if [ "$state" = idle ]; then
    echo "export SLURM_CONF=$dir/slurm.conf"
    exit 0
  fi
  sleep 0.2
done
unavailable "the node did not come up idle within 30 s (last state: ${state:-none}; see $dir/slurmctld.log)"
