"""What /proc tells about a running program's process tree: the processes (WebKit's
helpers run under bwrap, two levels down), their CPU time, memory and sockets.
bench/lib/proc.ts reads the same for the TypeScript benchmarks."""
import os


def read_stat(pid):
    """(ppid, comm, user + system CPU in clock ticks) of a process, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    # The name sits in parentheses and may itself hold spaces or parentheses.
    comm = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    # After the name: state(3) ppid(4) ... utime(14) stime(15), counted from 1.
    return int(fields[1]), comm, int(fields[11]) + int(fields[12])


def descendants(root):
    """Every process below `root` that is still running."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = read_stat(int(entry))
            if stat:
                children.setdefault(stat[0], []).append(int(entry))
    found, stack = [], [root]
    while stack:
        for child in children.get(stack.pop(), []):
            found.append(child)
            stack.append(child)
    return found


def process_name(pid):
    """The kernel's short name (at most 15 characters: "WebKitWebProces"), or None."""
    stat = read_stat(pid)
    return stat[1] if stat else None


def web_processes(root):
    """The WebKit web processes below the program."""
    return [pid for pid in descendants(root) if (process_name(pid) or "").startswith("WebKitWebProces")]


def memory_kb(pid):
    """{"pss", "uss"} of one process in kB, or None once it has gone. USS (the pages
    only this process holds) does not move when other programs on this shared machine
    map the same libraries; PSS, which splits shared pages among their users, does."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in ("Pss", "Private_Clean", "Private_Dirty"):
                    fields[name] = int(rest.split()[0])
    except OSError:
        return None
    return {"pss": fields.get("Pss", 0), "uss": fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)}


def uss_kb(pid):
    memory = memory_kb(pid)
    return memory["uss"] if memory else None


def tree_memory_kb(root):
    """PSS and USS of the program and every process below it, in kB."""
    total = {"pss": 0, "uss": 0}
    for pid in [root, *descendants(root)]:
        for key, value in (memory_kb(pid) or {}).items():
            total[key] += value
    return total


def tree_cpu_ticks(root):
    """User plus system CPU time of the program and every running process below it, in clock ticks."""
    return sum(stat[2] for stat in map(read_stat, [root, *descendants(root)]) if stat)


def thread_cpu_ns(pid, thread_name):
    """CPU time so far of the program's thread named `thread_name`, in nanoseconds
    (schedstat; 0 before the thread exists or after the program has ended)."""
    task_dir = f"/proc/{pid}/task"
    try:
        tids = os.listdir(task_dir)
    except OSError:
        return 0
    for tid in tids:
        try:
            with open(f"{task_dir}/{tid}/comm") as f:
                if f.read().strip() != thread_name:
                    continue
            with open(f"{task_dir}/{tid}/schedstat") as f:
                return int(f.read().split()[0])
        except OSError:
            continue
    return 0


def socket_counts(root):
    """Socket descriptors (of any kind) of the program and its WebKit helpers, by
    "<program file name>.<pid>"."""
    counts = {}
    for pid in [root, *descendants(root)]:
        try:
            with open(f"/proc/{pid}/cmdline") as f:
                name = os.path.basename(f.read().split("\0")[0])
            fds = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        if pid != root and not name.startswith("WebKit"):
            continue
        sockets = 0
        for fd in fds:
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:"):
                    sockets += 1
            except OSError:
                pass
        counts[f"{name}.{pid}"] = sockets
    return counts
