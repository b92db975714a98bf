"""What a process's threads cost, read from /proc: context switches (each one
a wake-up or a preemption) and CPU time, per thread and in all."""

import os
import time

HZ = os.sysconf("SC_CLK_TCK")


def _status_switches(path):
    """All context switches of a thread, and the voluntary ones alone (the
    thread waited: its own wake-ups, not preemption by a busy machine)."""
    total = voluntary = 0
    with open(path) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
            if line.startswith("voluntary_ctxt_switches"):
                voluntary = int(line.split()[1])
    return total, voluntary


def _cpu_ms(task_dir):
    """CPU time of one thread in ms: the scheduler's ns-exact figure where the
    kernel shows it, else utime + stime in clock ticks."""
    try:
        with open(os.path.join(task_dir, "sched")) as f:
            for line in f:
                if line.startswith("se.sum_exec_runtime"):
                    return float(line.split(":")[1])
    except OSError:
        pass
    with open(os.path.join(task_dir, "stat")) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / HZ


def _comm(task_dir):
    try:
        with open(os.path.join(task_dir, "comm")) as f:
            return f.read().strip()
    except OSError:
        return "?"


def sample(pid):
    """{tid: (name, switches, cpu_ms)} for every thread of `pid` alive now."""
    out = {}
    base = "/proc/%d/task" % pid
    for tid in os.listdir(base):
        d = os.path.join(base, tid)
        try:
            out[int(tid)] = (_comm(d), _status_switches(os.path.join(d, "status")), _cpu_ms(d))
        except (OSError, ValueError, IndexError):
            continue  # the thread ended while being read
    return out


def measure(pid, seconds):
    """Wake-ups per second and CPU ms per second of `pid` over `seconds`, in
    all and for the busiest thread. Threads that start or end in the window
    count for what is seen of them."""
    before = sample(pid)
    t0 = time.monotonic()
    time.sleep(seconds)
    after = sample(pid)
    return _figures(before, after, time.monotonic() - t0)


def _figures(before, after, span):
    threads = []
    for tid, (name, (sw, vol), cpu) in after.items():
        (sw0, vol0), cpu0 = (before[tid][1], before[tid][2]) if tid in before else ((0, 0), 0.0)
        threads.append({"tid": tid, "name": name, "wakeups_per_s": (sw - sw0) / span,
                        "own_wakeups_per_s": (vol - vol0) / span,
                        "cpu_ms_per_s": (cpu - cpu0) / span})
    threads.sort(key=lambda t: -t["cpu_ms_per_s"])
    return {
        "seconds": span,
        "wakeups_per_s": sum(t["wakeups_per_s"] for t in threads),
        "cpu_ms_per_s": sum(t["cpu_ms_per_s"] for t in threads),
        "threads": threads,
    }


def measure_many(pids, seconds):
    """measure() for several processes over the same window."""
    before = [sample(p) for p in pids]
    t0 = time.monotonic()
    time.sleep(seconds)
    after = [sample(p) for p in pids]
    span = time.monotonic() - t0
    return [_figures(b, a, span) for b, a in zip(before, after)]
