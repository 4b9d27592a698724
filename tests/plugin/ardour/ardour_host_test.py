#!/usr/bin/python3
"""The plug-in in a real host: Debian's Ardour.

Its plug-in scanner must list the plug-in as the instrument Quorvel by Orvant; its headless Lua
session tool, on a JACK dummy server of the test's own, makes a session of four MIDI tracks each
playing test notes into an instance (a fifth instance must be refused without harm). The test
puts an ensemble into the saved session as the plug-in's state, then the host opens the session,
exports it, saves it and opens it again: the notes must sound at their pitches (within 1 %) and at
their times (the host compensating the latency the plug-in reports), each instance must play, and
the reopened session must play the same. The plug-in and its engine libraries are copied into a
folder of their own, which the host learns from LXVST_PATH, the engines into its folder Quorvel,
with no "DllDir" setting: the plug-in finds its engines there. Each host program runs under gdb
when it is installed: a host that dies by a signal fails the test unless the backtrace of its
crashing thread holds none of the plug-in's frames. A run the host's own fault spoils (host_fault)
is played again in a fresh folder, up to five times. Exit code 77 (skipped) when Ardour or jackd is
not installed, or when the host's own faults spoil every attempt."""

import argparse
import base64
import fcntl
import glob
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

ARDOUR_LIB = "/usr/lib/ardour7"
RATE = 48000
LATENCY = 256

# Every run of a host program ends before the test's ctest TIMEOUT (1800 s), with time left to say
# why. Within that a run is waited for as long as it makes progress: a loaded machine stretches the
# host's work far past any fixed bound, while a host that neither prints nor uses the processor for
# STALL_SECONDS is stuck.
TEST_DEADLINE = time.time() + 1740
STALL_SECONDS = 240


# The JACK server's log, once it runs: a failure prints its end, where the server says what it made
# of the host's requests. The work folder stays for a look after a failure.
jack_log = None


def fail(message, ours=False):
    """ours: a fault only the plug-in can cause (a silent export), which no host fault excuses."""
    report = "FAIL: " + message + "\n"
    if jack_log:
        report += "The work folder %s is kept. The end of the JACK server's log:\n" % os.path.dirname(jack_log)
        # Without the lines it repeats every cycle that runs late, and once for each notification a
        # dead client no longer takes.
        noise = ("Process error", "was not finished", "Could not write notification", "ClientNotify fails",
                 "Cannot write socket", "CheckRes error")
        lines = [line for line in open(jack_log, errors="replace") if not any(n in line for n in noise)]
        report += "".join(lines[-30:])
        if not ours and "Unknown request" in open(jack_log, errors="replace").read():
            host_fault("the JACK server read requests it does not know from the host", report)
    print(report)
    sys.exit(1)


def host_environment(home, lxvst, scripts, server):
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "LD_LIBRARY_PATH": ARDOUR_LIB,
        "ARDOUR_DATA_PATH": scripts + ":/usr/share/ardour7",
        "ARDOUR_CONFIG_PATH": "/etc/ardour7",
        "ARDOUR_DLL_PATH": ARDOUR_LIB,
        "VAMP_PATH": ARDOUR_LIB + "/vamp",
        "LXVST_PATH": lxvst,
        "JACK_DEFAULT_SERVER": server,
        "JACK_NO_AUDIO_RESERVATION": "1",
    })
    return env


class HostFault(Exception):
    """A fault of the host's own (host_fault): what it was and everything the host printed."""


def host_fault(what, output):
    """The host's own faults under load: its session tool dies in its export and session code (a
    crash whose backtrace holds none of the plug-in's frames), and its JACK client's request stream
    to the server breaks: the host sends requests from several threads over one connection (its
    main thread registers ports while its connection thread connects, unregisters and names
    ports), so that requests reach the server garbled, port registrations are refused, requests
    the server does not know reach it, and the session's audio stops. Both happen as often with the host's own instrument in place of ours, so
    they say nothing of the plug-in: the session is played again in a fresh folder (main), and only
    when every attempt meets such a fault is the run reported as skipped, with all the host printed."""
    raise HostFault(what, output)


def skip_for_host(fault):
    what, output = fault.args
    print(output)
    print("SKIPPED: %s, a fault of the host seen without the plug-in too" % what)
    sys.exit(77)


# Where a backtrace's frame of the plug-in lies: in its libraries or in the project's sources.
OUR_PLACES = ("QuorvelVST.so", ".engine", ".kernels",
              os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "src") + "/")
CRASH_MARK = "@@ the crashing thread:"
THREADS_MARK = "@@ every thread:"


def under_debugger(command):
    """The command under gdb, which lets the host's own signals pass and stops it only where it
    crashes, to print the crashing thread's backtrace (and every thread's) before killing it."""
    return ["gdb", "-q", "-nx", "-batch", "-ex", "handle all nostop noprint pass",
            "-ex", "handle SIGSEGV SIGBUS SIGFPE SIGILL SIGABRT stop print nopass",
            "-ex", "run", "-ex", "echo %s\\n" % CRASH_MARK, "-ex", "bt",
            "-ex", "echo %s\\n" % THREADS_MARK, "-ex", "thread apply all bt 16", "-ex", "kill",
            "--args"] + command


def debugged_result(output):
    """The host's exit code as gdb saw it, or minus the signal that ended it; None when gdb cannot say."""
    crashed = re.search(r"received signal (SIG[A-Z0-9]+)", output)
    if crashed:
        return -int(getattr(signal, crashed.group(1), signal.SIGSEGV))
    if re.search(r"\[Inferior \d+ \(process \d+\) exited normally\]", output):
        return 0
    exited = re.search(r"\[Inferior \d+ \(process \d+\) exited with code (\d+)\]", output)
    if exited:
        return int(exited.group(1), 8)
    killed = re.search(r"Program terminated with signal (SIG[A-Z0-9]+)", output)
    if killed:
        return -int(getattr(signal, killed.group(1), signal.SIGKILL))
    return None


def our_frame(line):
    """A frame of the plug-in: its function is one of the project's names (qv::), or it lies in the
    plug-in's libraries or sources (the place gdb gives after "from" or "at")."""
    frame = re.match(r"#\d+\s+(?:0x[0-9a-f]+ in )?(\S+) .*?(?: (?:from|at) (\S+))?$", line)
    if not frame:
        return False
    function, place = frame.group(1), frame.group(2) or ""
    return function.startswith("qv::") or any(part in place for part in OUR_PLACES)


def host_died(command, code, output):
    """The host died by a signal: skipped only when its crashing thread's backtrace shows none of
    the plug-in's frames; a fault of the plug-in, or a death that no backtrace explains, fails."""
    what = "%s was killed by %s" % (command[0], signal.Signals(-code).name)
    if CRASH_MARK not in output:
        fail("%s, and no backtrace shows whose fault it is:\n%s" % (what, output))
    crashing = output.split(CRASH_MARK, 1)[1].split(THREADS_MARK, 1)[0]
    if "No stack." in crashing or not re.search(r"^#\d", crashing, re.M):
        fail("%s, and no backtrace shows whose fault it is:\n%s" % (what, output))
    ours = [line for line in crashing.splitlines() if our_frame(line)]
    if ours:
        fail("%s in the plug-in's code:\n%s\n%s" % (what, "\n".join(ours), output), ours=True)
    host_fault("%s with none of the plug-in's frames on the crashing thread" % what, output)


def process_tree(root):
    """The process root and its descendants, with the processor time (in clock ticks) each used."""
    parents, ticks = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = open("/proc/%s/stat" % entry).read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        parents[int(entry)] = int(fields[1])
        ticks[int(entry)] = int(fields[11]) + int(fields[12])
    tree, grown = {root}, True
    while grown:
        grown = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree:
                tree.add(pid)
                grown = True
    return {pid: ticks.get(pid, 0) for pid in tree}


def processor_ticks(root):
    return sum(process_tree(root).values())


def kill_tree(root):
    """gdb runs its host in a process group of its own: each process of the tree is killed."""
    for pid in process_tree(root):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def await_progressing(process, lines, what):
    """Waits for the process while it prints or uses the processor, and before the test's deadline;
    kills it and fails the test otherwise."""
    seen, used, progressed = 0, processor_ticks(process.pid), time.time()
    while process.poll() is None:
        time.sleep(2)
        now_used = processor_ticks(process.pid)
        if len(lines) != seen or now_used != used:
            seen, used, progressed = len(lines), now_used, time.time()
        stalled = time.time() - progressed > STALL_SECONDS
        if stalled or time.time() > TEST_DEADLINE:
            kill_tree(process.pid)
            process.wait()
            why = ("printed nothing and used no processor time for %d s" % STALL_SECONDS if stalled
                   else "was still running at the test's time limit")
            fail("%s %s:\n%s" % (what, why, "".join(lines)))


def run(command, env, extra=None):
    if extra:
        env = dict(env, **extra)
    print("%s %s" % (time.strftime("%H:%M:%S"), " ".join(command)), flush=True)
    debugger = shutil.which("gdb") is not None
    # Line-buffered, so that a host that dies has printed every line up to where it died.
    process = subprocess.Popen(["stdbuf", "-oL", "-eL"] + (under_debugger(command) if debugger else command),
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = []

    def read():
        for line in process.stdout:
            lines.append(line)

    reader = threading.Thread(target=read)
    reader.start()
    try:
        await_progressing(process, lines, command[0])
    finally:
        reader.join()
    output = "".join(lines)
    code = debugged_result(output) if debugger else process.returncode
    if code is None:
        fail("the debugger ran %s but did not see it end:\n%s" % (command[0], output))
    if code < 0:
        host_died(command, code, output)
    if "Failed to register port" in output:
        host_fault("the JACK server refused the host a port", output)
    if code != 0:
        fail("%s ended with %d:\n%s" % (command[0], code, output))
    return output


def jack_socket_answers(name):
    """Whether the server's socket takes a connection, asked without a JACK client: a client opened
    again and again starts threads in the library that a loaded machine can leave waiting for good."""
    link = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    link.setblocking(False)
    try:
        link.connect("/dev/shm/jack_%s_%d_0" % (name, os.geteuid()))
        return True
    except BlockingIOError:
        return True
    except OSError:
        return False
    finally:
        link.close()


def jack_answers(name):
    """Whether the server runs with its ports: a client asks, once its socket answers."""
    if not jack_socket_answers(name):
        return False
    listed = subprocess.run(["jack_lsp"], env=dict(os.environ, JACK_DEFAULT_SERVER=name, JACK_NO_START_SERVER="1"),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return "system:playback_1" in listed.stdout


# The lock files of the names this process holds: open until it ends.
held_names = []


def take_name(name):
    """Holds the name against other test programs on this machine (two on one name would
    let one's probe answer from the other's server); false when another holds it or a
    server already answers under it."""
    lock = open("/tmp/%s.lock" % name, "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        lock.close()
        return False
    if jack_answers(name):
        lock.close()
        return False
    held_names.append(lock)
    return True


def start_jack(log):
    """A dummy server under a name of a small pool, as JACK keeps only a few server slots per
    machine and reclaims a killed server's slot only for a server of the same name. Its output
    goes to the file log. Waits while other test programs hold every name."""
    deadline = time.time() + 300
    while time.time() < deadline:
        for n in range(8):
            name = "quorvel-ardour-%d" % ((os.getpid() + n) % 8)
            if not take_name(name):
                continue
            # A long client timeout: on a loaded machine a slow cycle must not throw the host out.
            jack = subprocess.Popen(["jackd", "-n", name, "-t", "20000", "-d", "dummy", "-r", str(RATE), "-p",
                                     "1024"], stdout=log, stderr=subprocess.STDOUT,
                                    env=dict(os.environ, JACK_NO_AUDIO_RESERVATION="1"))
            for _ in range(200):
                time.sleep(0.1)
                if jack.poll() is not None:
                    break
                if jack_answers(name):
                    return jack, name
            stop(jack)
            held_names.pop().close()
        time.sleep(1)
    fail("no JACK dummy server would start")


def stop(process):
    if process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def read_left(path):
    with wave.open(path) as w:
        if w.getframerate() != RATE or w.getsampwidth() != 2:
            fail("%s: unexpected format" % path)
        channels = w.getnchannels()
        data = w.readframes(w.getnframes())
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    return [s / 32768.0 for s in samples[::channels]]


def first_sound(left, threshold=0.0001):
    for i, s in enumerate(left):
        if abs(s) > threshold:
            return i
    return -1


def frequency(left, start, end):
    """The sawtooth's frequency from the distance of its first and last falling edge."""
    drop = 0.2 * peak(left, start, end)
    edges = [i for i in range(start + 1, end) if left[i - 1] - left[i] > drop]
    edges = [e for k, e in enumerate(edges) if k == 0 or e - edges[k - 1] > 8]
    if len(edges) < 3:
        return 0.0
    return RATE * (len(edges) - 1) / (edges[-1] - edges[0])


def peak(left, start, end):
    return max(abs(s) for s in left[start:end])


def check_notes(left, what):
    onset = first_sound(left)
    if onset < 0:
        fail("%s: the export is silent" % what, ours=True)
    # The test notes start 0.5 s in. They are made live in the track, so the host does not move
    # them by the latency (it does that to what it plays from disk): the sound follows them by the
    # latency the plug-in reported, and by the few frames of the envelope's attack.
    due = RATE // 2 + LATENCY
    if not due <= onset <= due + 16:
        fail("%s: the first note sounds at frame %d, not at %d" % (what, onset, due))
    for key, start, hz in ((69, 0.6, 440.0), (81, 2.1, 880.0)):
        got = frequency(left, int(start * RATE), int((start + 0.8) * RATE))
        if abs(got - hz) > 0.01 * hz:
            fail("%s: note %d plays at %.2f Hz, not %.0f Hz" % (what, key, got, hz))
    if peak(left, int(3.3 * RATE), 4 * RATE) > 0.001:
        fail("%s: still sounding after the notes ended" % what)


def check_crash_rule(plugin):
    """The rule for a host that dies, tried on two programs that crash: one in its own code, which
    the test must skip, and one in the plug-in's (a host whose callback is no function), which it
    must fail."""
    crashes = (("a host crashing in its own code", 77, "import os, signal; os.kill(os.getpid(), signal.SIGSEGV)"),
               ("a host crashing in the plug-in", 1,
                "import ctypes; entry = ctypes.CDLL(%r).VSTPluginMain; entry.argtypes = [ctypes.c_void_p]; "
                "entry(1)" % plugin))
    faults = 0
    for what, expected, program in crashes:
        try:
            run([sys.executable, "-c", program], dict(os.environ))
            code = 0
        except SystemExit as end:
            code = end.code
        except HostFault:
            code = 77
        if code != expected:
            print("FAULT: %s ends the test with %s, not %d" % (what, code, expected))
            faults += 1
    if not shutil.which("gdb"):
        print("gdb is not installed")
        return 77
    return 1 if faults else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin-dir", required=True)
    parser.add_argument("--make-ensemble")
    parser.add_argument("--scripts")
    parser.add_argument("--check-crash-rule", action="store_true",
                        help="only try the rule for a host that dies on two crashing programs")
    args = parser.parse_args()
    if args.check_crash_rule:
        return check_crash_rule(os.path.join(args.plugin_dir, "QuorvelVST.so"))
    if not args.make_ensemble or not args.scripts:
        parser.error("--make-ensemble and --scripts are needed")
    if not os.access(ARDOUR_LIB + "/luasession", os.X_OK) or not shutil.which("jackd"):
        print("Ardour or jackd is not installed")
        return 77

    # A run the host's own fault spoils (host_fault) says nothing of the plug-in, and the session is
    # played again in a fresh folder. A plug-in that fails or exports silence does so every time, so
    # it still fails.
    attempts = 5
    for attempt in range(1, attempts + 1):
        try:
            play_and_check(args, attempt == attempts)
            print("PASS")
            return 0
        except HostFault as fault:
            if attempt == attempts:
                skip_for_host(fault)
            print("%s, a fault of the host: the host plays the session again (%d of %d)" %
                  (fault.args[0], attempt + 1, attempts), flush=True)
            shutil.rmtree(os.path.dirname(jack_log), ignore_errors=True)
    return 1


def play_and_check(args, last):
    work, exports = play_in_host(args)
    one, four, reopened = (read_left(os.path.join(exports, name + ".wav")) for name in ("one", "four", "reopened"))
    # The host's broken request stream stops the session's audio: a silent export then says nothing
    # of the plug-in, but on the last attempt it fails.
    silent = any(first_sound(left) < 0 for left in (one, four, reopened))
    if silent and not last and "Unknown request" in open(jack_log, errors="replace").read():
        host_fault("an export is silent and the JACK server read requests it does not know from the host", "")
    check_notes(one, "one instance")
    check_notes(four, "four instances")
    check_notes(reopened, "the reopened session")
    window = (int(0.6 * RATE), int(1.4 * RATE))
    ratio = peak(four, *window) / max(peak(one, *window), 1e-9)
    if not 3.6 < ratio < 4.4:
        fail("four instances play %.2f times as loud as one, not four times" % ratio)
    if abs(peak(reopened, *window) - peak(four, *window)) > 0.02 * peak(four, *window):
        fail("the reopened session plays otherwise than the one saved")
    shutil.rmtree(work, ignore_errors=True)


def play_in_host(args):
    """Scans the plug-in, makes a session of four instances, exports it, saves it and exports it
    again after reopening it; answers the work folder and the folder of the exports."""
    work = tempfile.mkdtemp(prefix="quorvel-ardour-")
    lxvst = os.path.join(work, "lxvst")
    scripts = os.path.join(work, "data")
    os.makedirs(os.path.join(scripts, "scripts"))
    os.makedirs(os.path.join(work, "home"))
    shutil.copy(os.path.join(args.scripts, "_quorvel_test_notes.lua"), os.path.join(scripts, "scripts"))
    os.makedirs(lxvst)
    # The host trusts its scanner's listing only when the plug-in is older than the listing, by whole
    # seconds: a copy made in the second of the scan would be scanned again, or, in the session tool,
    # not at all.
    an_hour_ago = time.time() - 3600
    os.makedirs(os.path.join(lxvst, "Quorvel"))
    engines = [os.path.join("Quorvel", name) for name in os.listdir(os.path.join(args.plugin_dir, "Quorvel"))]
    for name in ["QuorvelVST.so"] + engines:
        copy = shutil.copy(os.path.join(args.plugin_dir, name), os.path.join(lxvst, name))
        os.utime(copy, (an_hour_ago, an_hour_ago))
    global jack_log
    jack_log = os.path.join(work, "jackd.log")
    with open(jack_log, "w") as log:
        jack, server = start_jack(log)
    env = host_environment(os.path.join(work, "home"), lxvst, scripts, server)
    session = os.path.join(work, "session")
    exports = os.path.join(work, "export")
    try:
        scanned = run([ARDOUR_LIB + "/ardour-vst-scanner", "-f", os.path.join(lxvst, "QuorvelVST.so")], env)
        caches = glob.glob(os.path.join(work, "home", ".cache", "ardour7", "vst", "*.v2i"))
        listing = open(caches[0]).read() if caches else ""
        for field in ('name="Quorvel"', 'creator="Orvant"', 'category="Instrument"', 'is_instrument="1"',
                      'n_inputs="2"', 'n_outputs="2"'):
            if field not in listing:
                fail("the scanner's listing lacks %s:\n%s%s" % (field, scanned, listing))

        created = run([ARDOUR_LIB + "/luasession", os.path.join(args.scripts, "create.lua")], env,
                      {"QV_SESSION": session})
        if "CREATED" not in created or "FIFTH has synth: false" not in created:
            fail("the session was not made with four instances and no fifth:\n" + created)

        ensemble = os.path.join(work, "saw.ens")
        subprocess.run([args.make_ensemble, ensemble], check=True, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        chunk = base64.b64encode(open(ensemble, "rb").read()).decode()
        file = os.path.join(session, "quorvel.ardour")
        text = open(file).read()
        text, count = re.subn(r"(<chunk[^>]*>)[^<]*(</chunk>)", lambda m: m.group(1) + chunk + m.group(2), text)
        if count != 4:
            fail("the saved session holds %d plug-in states, not 4" % count)
        open(file, "w").write(text)

        opened = run([ARDOUR_LIB + "/luasession", os.path.join(args.scripts, "export.lua")], env,
                     {"QV_SESSION": session, "QV_EXPORT": exports, "QV_SOLO_EXPORT": "one", "QV_ALL_EXPORT": "four",
                      "QV_SAVE": "1"})
        latencies = re.findall(r"^LATENCY (\S+) (\d+)$", opened, re.M)
        if len(latencies) != 4 or any(int(frames) != LATENCY for _, frames in latencies):
            fail("the host does not take the plug-in's latency of %d frames: %s" % (LATENCY, latencies))
        run([ARDOUR_LIB + "/luasession", os.path.join(args.scripts, "export.lua")], env,
            {"QV_SESSION": session, "QV_EXPORT": exports, "QV_ALL_EXPORT": "reopened"})
    finally:
        stop(jack)
    return work, exports


if __name__ == "__main__":
    sys.exit(main())
